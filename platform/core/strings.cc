#include <keepwise/platform/core/strings.h>

#include <cstdint>
#include <cstring>

#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TStrings, TPersistent)
KEEPWISE_PUBLISH_CLASS(TStringList, TStrings)

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

size_t SameTextHash(std::string_view text) {
  // ASCII upper and lower case letters differ only in bit 0x20, so hashing
  // the bytes with that bit cleared gives texts that SameText calls equal
  // the same hash (other bytes that differ only there merely share buckets).
  // That works on eight bytes at a time and needs no copy of the text.
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t hash = text.size() * kMultiplier;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    hash = (hash ^ (word & ~kCaseBits)) * kMultiplier;
    hash ^= hash >> 29;
  }
  // The last bytes: a text of eight or more reads its last eight again
  // (a fixed-size load is far cheaper than copying a tail of any length),
  // a shorter one is gathered byte by byte.
  uint64_t tail = 0;
  if (text.size() >= 8) {
    std::memcpy(&tail, text.data() + text.size() - 8, 8);
  } else {
    for (size_t j = 0; j < text.size(); ++j) tail |= uint64_t{static_cast<unsigned char>(text[j])} << (8 * j);
  }
  hash = (hash ^ (tail & ~kCaseBits)) * kMultiplier;
  return static_cast<size_t>(hash ^ (hash >> 32));
}

std::string Trim(std::string_view text) {
  auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

int TStrings::IndexOf(std::string_view value) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(Get(i), value)) return i;
  }
  return -1;
}

void TStrings::Assign(const TStrings* source) {
  if (!source) throw EStringListError(Format("Cannot assign a %s to a %s", {"nil", ClassName()}));
  if (source == this) return;
  Clear();
  for (int i = 0; i < source->Count(); ++i) Add(source->Get(i));
}

std::string TStrings::Text() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

void TStrings::SetText(std::string_view text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      Add(std::string(text.substr(start)));
      break;
    }
    Add(std::string(text.substr(start, end - start)));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

TStringList::TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

void TStringList::FailIndex(int index) {
  throw EStringListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) FailIndex(index);
}

void TStringList::Put(int index, std::string value) {
  CheckIndex(index);
  lines_[static_cast<size_t>(index)] = std::move(value);
}

int TStringList::Add(std::string value) {
  lines_.push_back(std::move(value));
  return Count() - 1;
}

void TStringList::SetCapacity(int capacity) {
  if (capacity > 0) lines_.reserve(static_cast<size_t>(capacity));
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  lines_.erase(lines_.begin() + index);
}

}  // namespace keepwise::platform
