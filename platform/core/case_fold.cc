#include <keepwise/platform/core/case_fold.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

namespace {

constexpr uint64_t kEachByte = 0x0101010101010101ull;

// Up to eight bytes as one word, the first in the lowest byte. Eight are one
// load (a loop of loads was a third of the hash's time).
uint64_t LoadLittleEndian(const char* bytes, size_t count) {
  uint64_t word = 0;
  if (count == 8) {
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  for (size_t i = 0; i < count; ++i) word |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return word;
}

// A word of ASCII bytes with A-Z folded to a-z, all eight at once: a byte's
// top bit is set after adding 0x80 - 'A' when it is 'A' or more, after
// adding 0x80 - 'Z' - 1 when it is above 'Z' (no sum carries into the next
// byte, every byte being below 0x80).
uint64_t FoldAsciiWord(uint64_t word) {
  const uint64_t fromA = word + kEachByte * (0x80 - 'A');
  const uint64_t aboveZ = word + kEachByte * (0x80 - 'Z' - 1);
  const uint64_t upper = fromA & ~aboveZ & (kEachByte * 0x80);
  return word | (upper >> 2);  // 0x80 >> 2 is the 0x20 that makes a letter small
}

}  // namespace

size_t FoldedTextHash(std::string_view text) {
  // The hash is a function of the folded characters alone, so that texts
  // that fold alike hash alike whatever their bytes: ASCII characters are
  // packed eight to a word, any other character mixed in on its own. Where
  // eight bytes of the text are ASCII and a word is about to start, they are
  // read and folded at once: most names are ASCII, and one step for eight
  // of their bytes does the work of eight steps of a byte each.
  uint64_t hash = 0xCBF29CE484222325ull;
  const auto mix = [&hash](uint64_t value) {
    hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  };
  uint64_t word = 0;  // ASCII characters packed so far, the first in the lowest byte
  size_t packed = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (packed == 0) {
      const size_t count = std::min<size_t>(8, text.size() - pos);
      const uint64_t bytes = LoadLittleEndian(text.data() + pos, count);
      if ((bytes & (kEachByte * 0x80)) == 0) {
        word = FoldAsciiWord(bytes);
        packed = count;
        pos += count;
        if (packed == 8) mix(word), word = 0, packed = 0;
        continue;
      }
    }
    const char32_t folded = NextFolded(text, pos);
    if (folded < 0x80) {
      word |= uint64_t{folded} << (8 * packed);
      if (++packed == 8) mix(word), word = 0, packed = 0;
      continue;
    }
    if (packed != 0) mix(word), word = 0, packed = 0;
    mix(uint64_t{folded} << 8 | 0x80);  // 0x80 in the low byte: no word of ASCII ends so
  }
  if (packed != 0) mix(word);
  return static_cast<size_t>(hash ^ (hash >> 32));
}

}  // namespace keepwise::platform
