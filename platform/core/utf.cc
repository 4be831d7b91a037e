/*
 * Converts between UTF-8 and UTF-16, the latter as code units or as little-endian bytes. Decoding
 * goes through DecodeCharacter and encoding of code points through AppendUtf8, so the conversions
 * agree on what a character is. The ordinary conversions replace malformed input, with U+FFFD
 * towards UTF-16 and a question mark towards UTF-8; the generalized pair instead carries lone
 * surrogates through in three-byte form.
 */
#include <keepwise/platform/core/utf.h>

namespace keepwise::platform {

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Returns 1 also for bytes that can start no character: continuation bytes, C0 and C1 (overlong
// forms only) and F5 upwards (beyond U+10FFFF). Callers must tell these from ASCII themselves.
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

size_t Utf8CutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t cut = maxBytes;
  // The byte at `cut` exists because the text is longer than maxBytes. If it is no continuation
  // byte, the cut splits nothing.
  if (!IsUtf8Continuation(static_cast<unsigned char>(text[cut]))) return cut;
  for (size_t back = 1; back <= 3 && back <= cut; ++back) {
    unsigned char c = static_cast<unsigned char>(text[cut - back]);
    if (IsUtf8Continuation(c)) continue;
    // Moves back only when the character really reaches past the cut. For 61 E2 82 AC and maxBytes
    // 3, the lead E2 at index 1 needs bytes up to index 4, so the cut becomes 1. Stray
    // continuation bytes without such a lead leave the cut at maxBytes.
    if (cut - back + Utf8SequenceLength(c) > cut) cut -= back;
    break;
  }
  return cut;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Does not check `code`, which must not exceed 0x10FFFF. Surrogates are encoded like any other
// three-byte value; Utf16LeToGeneralizedUtf8 depends on that.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

// Decodes the UTF-8 character at `text[pos]`, advancing `pos`; false (and
// `pos` unchanged) when the bytes there are not one. A surrogate's
// three-byte form counts as a character only when `surrogates`.
bool DecodeCharacter(std::string_view text, size_t& pos, char32_t& code, bool surrogates) {
  // The caller must ensure that `pos` is inside the text.
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length = Utf8SequenceLength(lead);
  if (length == 1) {
    if (lead >= 0x80) return false;
    code = lead;
    ++pos;
    return true;
  }
  if (pos + length > text.size()) return false;
  // Keeps the payload bits of the lead: the mask is 1F, 0F or 07 for lengths 2, 3 and 4. E2 82 AC
  // thus goes from 2 through 82 to 20AC.
  char32_t value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[pos + i]);
    if (!IsUtf8Continuation(c)) return false;
    value = (value << 6) | (c & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, indexed by length: E0 80 80 yields 0, below the 0x800 that three bytes
  // must reach.
  if (value < kSmallest[length] || value > 0x10FFFF) return false;
  if (!surrogates && value >= 0xD800 && value <= 0xDFFF) return false;
  code = value;
  pos += length;
  return true;
}

}  // namespace

bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& code) {
  return DecodeCharacter(text, pos, code, false);
}

namespace {

// Calls `unit(c)` for each UTF-16 code unit of the UTF-8 `text`, the way
// AnsiToWide converts it.
template <class UnitSink>
void ForEachUtf16Unit(std::string_view text, UnitSink unit) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    if (!DecodeUtf8(text, pos, code)) {
      unit(u'\uFFFD');  // each byte that starts no character stands for one unknown character
      // Skips a single byte, so a text ending in the incomplete E2 82 gives two U+FFFD units.
      ++pos;
    } else if (code < 0x10000) {
      unit(static_cast<char16_t>(code));
    } else {
      // The 20 bits left after the subtraction are split in halves: 1F600 leaves F600, giving D83D
      // and DE00.
      code -= 0x10000;
      unit(static_cast<char16_t>(0xD800 | (code >> 10)));
      unit(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
    }
  }
}

}  // namespace

namespace {

void AppendUnit(std::string& bytes, char16_t unit) {
  bytes += static_cast<char>(unit & 0xFF);
  bytes += static_cast<char>(unit >> 8);
}

// The UTF-8 of `count` UTF-16 code units, the i-th of which `unitAt(i)` gives,
// the way WideToAnsi converts them.
template <class UnitAtIndex>
std::string UnitsToAnsi(size_t count, const UnitAtIndex& unitAt) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char16_t c = unitAt(i);
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(unitAt(i + 1))) {
      AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{unitAt(i + 1)} - 0xDC00));
      // The low surrogate has been consumed with the high one.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out += '?';  // a lone surrogate is no character and has no UTF-8 form
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::string WideToAnsi(std::u16string_view text) {
  return UnitsToAnsi(text.size(), [text](size_t i) { return text[i]; });
}

std::string Utf16LeToAnsi(std::string_view bytes) {
  // The division drops an odd last byte.
  return UnitsToAnsi(bytes.size() / 2, [bytes](size_t i) { return Utf16LeUnit(bytes, i); });
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  ForEachUtf16Unit(text, [&out](char16_t c) { out += c; });
  return out;
}

std::string AnsiToUtf16Le(std::string_view text) {
  // Each byte of `text` gives at most one unit, so the units fit in place.
  std::string bytes(text.size() * 2, '\0');
  size_t end = 0;
  ForEachUtf16Unit(text, [&](char16_t unit) {
    bytes[end++] = static_cast<char>(unit & 0xFF);
    bytes[end++] = static_cast<char>(unit >> 8);
  });
  // Cuts off the space that multi-byte characters did not need.
  bytes.resize(end);
  return bytes;
}

size_t Utf16Length(std::string_view utf8) {
  size_t length = 0;
  // Counts units, not characters: one above U+FFFF counts twice, matching the length of
  // AnsiToWide's result.
  ForEachUtf16Unit(utf8, [&length](char16_t) { ++length; });
  return length;
}

std::u16string Utf16LeToUnits(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size() / 2; ++i) units += Utf16LeUnit(bytes, i);
  return units;
}

std::string UnitsToUtf16Le(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16LeToGeneralizedUtf8(std::string_view bytes) {
  std::string out;
  // One two-byte unit becomes at most three bytes, so this room is enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t count = bytes.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    char16_t unit = Utf16LeUnit(bytes, i);
    if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(Utf16LeUnit(bytes, i + 1))) {
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{Utf16LeUnit(bytes, i + 1)} - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);  // a lone surrogate too: it keeps its own three-byte form
    }
  }
  return out;
}

std::string GeneralizedUtf8ToUtf16Le(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    // Accepts surrogates, so ED A0 80 returns to the unit D800 that Utf16LeToGeneralizedUtf8
    // wrote.
    if (!DecodeCharacter(text, pos, code, true)) {
      AppendUnit(bytes, u'\uFFFD');  // as in AnsiToWide
      ++pos;
    } else if (code < 0x10000) {
      AppendUnit(bytes, static_cast<char16_t>(code));
    } else {
      code -= 0x10000;
      AppendUnit(bytes, static_cast<char16_t>(0xD800 | (code >> 10)));
      AppendUnit(bytes, static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
    }
  }
  return bytes;
}

}  // namespace keepwise::platform
