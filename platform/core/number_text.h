// Numbers as text: the general float format in which floats are stored, and
// the reader that turns stored text back into a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <keepwise/platform/core/locale_settings.h>

namespace keepwise::platform {

// `value` in general format: at most 15 significant digits, rounded half up
// at the fifteenth, trailing zeros dropped; fixed notation when the rounded
// magnitude is at least 0.0001 and below 1E15, otherwise scientific (1E15,
// 1.5E-7: no "+", no leading zeros in the exponent). Zero is "0"; infinities
// are "INF" and "-INF", not-a-number "NAN". The decimal separator is taken
// from `settings`.
KEEPWISE_EXPORT std::string FloatToStrGeneral(double value, const TFormatSettings& settings);
KEEPWISE_EXPORT std::string FloatToStrGeneral(double value);  // with CurrentFormatSettings()

// Signed decimal, no grouping.
KEEPWISE_EXPORT std::string IntToStr(int64_t value);

// The number that `text` stands for, read first the way the locale-aware
// text-to-double conversion reads it (blanks around, signs before or after,
// parentheses for negative, currency symbol, grouping after the first digit,
// exponent; "&H" and "&O" literals as 32-bit values), and when that finds no
// number, by the plain reader (blanks, sign, digits, decimal separator and
// digits, exponent, blanks). std::nullopt when neither reads a finite number;
// INF and NAN never read.
KEEPWISE_EXPORT std::optional<double> ReadNumber(std::string_view text, const TFormatSettings& settings);
// With CurrentFormatSettings(), asked only when `text` is more than a sign
// and decimal digits with blanks around.
KEEPWISE_EXPORT std::optional<double> ReadNumber(std::string_view text);

// A number read as ReadNumber reads it, times 10 to the power `decimals` and
// rounded to a whole number (ties to even), worked out on the text's decimal
// digits rather than through a double: a text with up to `decimals` decimals
// gives its exact scaled value, however many digits it has. `fits` is false
// when the result lies outside the 64-bit range (`scaled` is then 0).
struct TScaledNumber {
  int64_t scaled = 0;
  bool fits = true;
};
// std::nullopt for the texts that ReadNumber reads no number from.
KEEPWISE_EXPORT std::optional<TScaledNumber> ReadScaledNumber(std::string_view text, int decimals,
                                                              const TFormatSettings& settings);
// With CurrentFormatSettings(), asked only when `text` is more than a sign
// and decimal digits with blanks around.
KEEPWISE_EXPORT std::optional<TScaledNumber> ReadScaledNumber(std::string_view text, int decimals);

// The whole number that `text` writes in decimal digits alone, with an
// optional sign and blanks around ("42", " -9223372036854775808 "), read
// from its digits rather than through a double, so that every 64-bit integer
// comes back exactly (`scaled` is the number itself; `fits` is false beyond
// the 64-bit range). Such text reads the same under every locale's settings,
// so none are asked. std::nullopt for any other text, and for digits too many
// for ReadNumber to read a finite number from: those are left to ReadNumber.
KEEPWISE_EXPORT std::optional<TScaledNumber> ReadInteger(std::string_view text);

}  // namespace keepwise::platform
