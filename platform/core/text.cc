#include <keepwise/platform/core/text.h>

#include <cstdint>
#include <cstring>

#include <keepwise/platform/core/ascii.h>

namespace keepwise::platform {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly looked up as they are spelled; comparing the bytes
  // first settles those at memcmp's speed.
  if (a == b) return true;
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
  // The last bytes: a text of eight or more reads its last eight again (a
  // load of a fixed size is one instruction, a copy of a tail of any length
  // a loop), a shorter one is gathered byte by byte.
  uint64_t tail = 0;
  if (text.size() >= 8) {
    std::memcpy(&tail, text.data() + text.size() - 8, 8);
  } else {
    for (size_t j = 0; j < text.size(); ++j) tail |= uint64_t{static_cast<unsigned char>(text[j])} << (8 * j);
  }
  hash = (hash ^ (tail & ~kCaseBits)) * kMultiplier;
  return static_cast<size_t>(hash ^ (hash >> 32));
}

std::string Trim(std::string_view text) { return std::string(TrimmedOf(text, IsTrimmedSpace)); }

}  // namespace keepwise::platform
