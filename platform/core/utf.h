// UTF-8 and UTF-16 text. This platform keeps text in UTF-8, its ANSI code
// page; wide strings and the registry's text data are UTF-16. Every
// conversion between the two, and every rule about where a UTF-8 character
// starts and ends, lives here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

// True for the bytes that continue a UTF-8 character (10xxxxxx).
KEEPWISE_EXPORT bool IsUtf8Continuation(unsigned char c);

// Length of the UTF-8 sequence that `lead` starts; 1 for anything else.
KEEPWISE_EXPORT size_t Utf8SequenceLength(unsigned char lead);

// The largest length of at most `maxBytes` at which `text` can be cut without
// leaving part of a well-formed character behind.
KEEPWISE_EXPORT size_t Utf8CutLength(std::string_view text, size_t maxBytes);

// Decodes the well-formed UTF-8 character at `text[pos]`, advancing `pos`;
// false (and `pos` unchanged) when the bytes there are none.
KEEPWISE_EXPORT bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& code);
// Appends the UTF-8 form of `code` (a surrogate gets its three-byte form).
KEEPWISE_EXPORT void AppendUtf8(std::string& out, char32_t code);

KEEPWISE_EXPORT bool IsHighSurrogate(char16_t c);
KEEPWISE_EXPORT bool IsLowSurrogate(char16_t c);

// Wide strings and UTF-8. A lone surrogate becomes "?"; each byte that
// starts no well-formed UTF-8 character becomes U+FFFD.
KEEPWISE_EXPORT std::string WideToAnsi(std::u16string_view text);
KEEPWISE_EXPORT std::u16string AnsiToWide(std::string_view text);

// The number of UTF-16 code units AnsiToWide(utf8) has, without making it.
KEEPWISE_EXPORT size_t Utf16Length(std::string_view utf8);

// The same conversions between UTF-8 and UTF-16LE bytes, without the wide
// string between them: AnsiToUtf16Le(t) is UnitsToUtf16Le(AnsiToWide(t)),
// Utf16LeToAnsi(b) is WideToAnsi(Utf16LeToUnits(b)).
KEEPWISE_EXPORT std::string AnsiToUtf16Le(std::string_view text);
KEEPWISE_EXPORT std::string Utf16LeToAnsi(std::string_view bytes);
// The code unit at `index` of UTF-16LE `bytes` (which hold at least
// 2 * index + 2 bytes).
inline char16_t Utf16LeUnit(std::string_view bytes, size_t index) {
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * index]) |
                               (static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
}
// UTF-16LE bytes and code units. An odd last byte has no unit and is dropped.
KEEPWISE_EXPORT std::u16string Utf16LeToUnits(std::string_view bytes);
KEEPWISE_EXPORT std::string UnitsToUtf16Le(std::u16string_view units);

// UTF-16LE bytes and generalized UTF-8 (as WTF-8 has it), without loss
// either way for anything UTF-16 can hold: paired surrogates become one
// four-byte character, a lone surrogate its own three-byte form, and that
// form turns back into the same unit. An odd last byte has no unit and is
// dropped; bytes of `text` that start no character become U+FFFD each.
KEEPWISE_EXPORT std::string Utf16LeToGeneralizedUtf8(std::string_view bytes);
KEEPWISE_EXPORT std::string GeneralizedUtf8ToUtf16Le(std::string_view text);

}  // namespace keepwise::platform
