#include <keepwise/platform/core/case_fold.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <keepwise/platform/core/utf.h>

namespace keepwise::platform {

namespace {

struct TCaseFoldPair {
  char16_t from;
  char16_t to;
};

constexpr TCaseFoldPair kCaseFoldPairs[] = {
#include "case_fold_table.inc"
};

constexpr bool SortedByCharacter() {
  for (size_t i = 1; i < std::size(kCaseFoldPairs); ++i) {
    if (kCaseFoldPairs[i - 1].from >= kCaseFoldPairs[i].from) return false;
  }
  return true;
}
static_assert(SortedByCharacter(), "FoldCase searches the table by halves");

}  // namespace

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + ('a' - 'A')) : c;
  const TCaseFoldPair* end = std::end(kCaseFoldPairs);
  const TCaseFoldPair* found =
      std::lower_bound(kCaseFoldPairs, end, c, [](const TCaseFoldPair& pair, char16_t code) { return pair.from < code; });
  return (found != end && found->from == c) ? found->to : c;
}

namespace {

// The folded character at `text[pos]`, advancing `pos`: a character of the
// BMP as its folding; any other byte (of a character beyond the BMP, or of
// none) as itself, above every character so that the two never meet.
constexpr char32_t kRawByte = 0x110000;

char32_t NextFolded(std::string_view text, size_t& pos) {
  unsigned char byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return FoldCase(byte);
  }
  size_t start = pos;
  char32_t code = 0;
  if (DecodeUtf8(text, pos, code) && code < 0x10000) return FoldCase(static_cast<char16_t>(code));
  pos = start + 1;
  return kRawByte + byte;
}

}  // namespace

std::string FoldedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // most names are ASCII: no decoding for them
      out += static_cast<char>(FoldCase(byte));
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t code = 0;
    if (DecodeUtf8(text, pos, code) && code < 0x10000) {
      AppendUtf8(out, FoldCase(static_cast<char16_t>(code)));
    } else {
      // Beyond the BMP, or no character: kept as it is.
      if (pos == start) ++pos;
      out += text.substr(start, pos - start);
    }
  }
  return out;
}

bool SameTextAnyCase(std::string_view a, std::string_view b) {
  // Names are mostly looked up as they are spelled: one comparison of the
  // bytes settles those.
  if (a == b) return true;
  // Character by character, without building the folded texts: a lookup
  // compares names far more often than it folds one.
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

int CompareTextAnyCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = NextFolded(a, i);
    const char32_t y = NextFolded(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

size_t FoldedTextHash(std::string_view text) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the folded characters
  for (size_t pos = 0; pos < text.size();) hash = (hash ^ NextFolded(text, pos)) * 0x100000001B3ull;
  return static_cast<size_t>(hash ^ (hash >> 32));
}

}  // namespace keepwise::platform
