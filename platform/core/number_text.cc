#include <keepwise/platform/core/number_text.h>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <keepwise/platform/core/ascii.h>

namespace keepwise::platform {

namespace {

// ---------------------------------------------------------------------------
// Writing

constexpr int kSignificantDigits = 15;
// Enough digits to decide the rounding at the fifteenth in all but the rare
// near-tie cases; 767 digits after the first are the exact expansion of any
// double.
constexpr int kDecidingDigits = 40;
constexpr int kExactDigits = 767;
// Fixed notation covers rounded magnitudes from 1E-4 up to (not including) 1E15.
constexpr int kLowestFixedExponent = -4;
constexpr int kFirstScientificExponent = 15;

// A positive finite number as its decimal digits d1 d2 d3 ... and the power of
// ten of d1: the value is d1.d2d3... * 10^exponent.
struct TDecimalDigits {
  std::string digits;
  int exponent = 0;
};

TDecimalDigits ScientificDigits(double magnitude, int digitsAfterFirst) {
  std::string buffer(static_cast<size_t>(digitsAfterFirst) + 32, '\0');
  // to_chars ignores the C library's locale, so the text is always "d.ddde+xx".
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                              std::chars_format::scientific, digitsAfterFirst);
  std::string_view text(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  size_t e = text.find('e');
  TDecimalDigits out;
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') out.digits += c;
  }
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent[0] == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
  return out;
}

bool OnlyZeros(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

// The digits of `magnitude` rounded half up at the fifteenth significant digit,
// judged on the double's exact decimal value. A printed "5000..." after the
// fifteenth digit may itself be a rounded "4999...", so only then is the exact
// expansion consulted.
TDecimalDigits RoundedDigits(double magnitude) {
  TDecimalDigits d = ScientificDigits(magnitude, kDecidingDigits);
  std::string_view tail = std::string_view(d.digits).substr(kSignificantDigits);
  if (tail[0] == '5' && OnlyZeros(tail.substr(1))) {
    d = ScientificDigits(magnitude, kExactDigits);
    tail = std::string_view(d.digits).substr(kSignificantDigits);
  }
  bool roundUp = tail[0] >= '5';
  d.digits.resize(kSignificantDigits);
  if (roundUp) {
    int i = kSignificantDigits - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    }
  }
  size_t last = d.digits.find_last_not_of('0');
  d.digits.resize(last + 1);
  return d;
}

std::string FixedNotation(const TDecimalDigits& d, const std::string& separator) {
  if (d.exponent < 0) {
    return "0" + separator + std::string(static_cast<size_t>(-d.exponent - 1), '0') + d.digits;
  }
  size_t integerDigits = static_cast<size_t>(d.exponent) + 1;
  if (d.digits.size() <= integerDigits) {
    return d.digits + std::string(integerDigits - d.digits.size(), '0');
  }
  return d.digits.substr(0, integerDigits) + separator + d.digits.substr(integerDigits);
}

std::string ScientificNotation(const TDecimalDigits& d, const std::string& separator) {
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += separator + d.digits.substr(1);
  return text + "E" + std::to_string(d.exponent);
}

// ---------------------------------------------------------------------------
// Reading

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }
bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

class TCursor {
 public:
  explicit TCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  char Next() { return text_[pos_++]; }
  bool Take(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Take(std::string_view s) {
    if (s.empty() || text_.substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }
  bool TakeSign(bool& negative) {
    if (Take('-')) negative = true;
    else if (!Take('+')) return false;
    return true;
  }
  bool TakeBlank() {
    if (AtEnd() || !IsNumberBlank(text_[pos_])) return false;
    ++pos_;
    return true;
  }
  void SkipBlanks() {
    while (TakeBlank()) {}
  }
  // Appends the run of characters for which `accept` holds; their count.
  template <class F>
  size_t TakeWhile(F accept, std::string& out) {
    size_t start = pos_;
    while (!AtEnd() && accept(Peek())) out += Next();
    return pos_ - start;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Converts "C"-locale text (decimal, or hexadecimal with "0x") to the nearest
// double, whatever locale the C library has been switched to. An overflow is
// no number; an underflow reads as the tiny or zero value it rounds to.
std::optional<double> ConvertCText(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end = nullptr;
  double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  if (std::isinf(value) || std::isnan(value)) return std::nullopt;
  return value;
}

// "&H" and "&O" literals are 32-bit values with rules of their own, as the
// locale-aware conversion reads them: leading zeros mean nothing; a value up
// to 7FFFFFFF stands for itself, 80000000 for -2147483648 (the lowest 32-bit
// number), and every larger value is an overflow; a sign or parentheses
// around the literal are accepted and change nothing.
constexpr uint64_t kHighestRadixValue = 0x7FFFFFFF;
constexpr uint64_t kLowestRadixPattern = 0x80000000;

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// "&H1F" and "&O17" as the decimal text of their 32-bit value; false when
// no digit follows or the value overflows.
bool TakeRadixInteger(TCursor& c, std::string& cText) {
  if (!c.Take('&')) return false;
  char radix = c.AtEnd() ? '\0' : c.Next();
  std::string digits;
  if (radix == 'H' || radix == 'h') {
    if (c.TakeWhile(IsHexDigit, digits) == 0) return false;
  } else if (radix == 'O' || radix == 'o') {
    if (c.TakeWhile(IsOctalDigit, digits) == 0) return false;
  } else {
    return false;
  }
  const uint64_t base = (radix | 0x20) == 'h' ? 16 : 8;
  uint64_t value = 0;
  for (char digit : digits) {
    value = value * base + static_cast<uint64_t>(DigitValue(digit));
    // Past the lowest pattern every value overflows; stopping here keeps
    // any number of digits from overflowing the arithmetic itself.
    if (value > kLowestRadixPattern) return false;
  }
  cText += value == kLowestRadixPattern ? "-2147483648" : std::to_string(value);
  return true;
}

// Digits with the decimal separator at most once (also first) and, after the
// first digit, the thousands separator anywhere; then an optional exponent.
bool TakeLocaleDecimal(TCursor& c, const TFormatSettings& settings, std::string& cText) {
  bool anyDigit = false;
  bool decimalSeen = false;
  for (;;) {
    if (!c.AtEnd() && IsDigit(c.Peek())) {
      cText += c.Next();
      anyDigit = true;
    } else if (!decimalSeen && c.Take(settings.decimalSeparator)) {
      cText += '.';
      decimalSeen = true;
    } else if (!(anyDigit && c.Take(settings.thousandSeparator))) {
      break;
    }
  }
  if (!anyDigit) return false;
  if (c.Take('e') || c.Take('E')) {
    cText += 'e';
    bool negative = false;
    if (c.TakeSign(negative) && negative) cText += '-';
    if (c.TakeWhile(IsDigit, cText) == 0) return false;
  }
  return true;
}

// The locale-aware reader: blanks, one sign, one "(" and one currency symbol
// in any order before the number; blanks, a sign (when none came before),
// the currency symbol (when not before) and the closing ")" after it.
std::optional<std::string> ReadLocaleNumber(std::string_view text, const TFormatSettings& settings) {
  TCursor c(text);
  bool negative = false;
  bool signSeen = false;
  bool parenOpen = false;
  bool currencySeen = false;
  for (;;) {
    if (c.TakeBlank()) continue;
    if (!signSeen && c.TakeSign(negative)) {
      signSeen = true;
      continue;
    }
    if (!parenOpen && c.Take('(')) {
      parenOpen = true;
      continue;
    }
    if (!currencySeen && c.Take(settings.currencyString)) {
      currencySeen = true;
      continue;
    }
    break;
  }
  std::string body;
  bool radix = c.Peek() == '&';
  // A literal in hex or octal is no amount: no currency symbol goes with it.
  if (radix && currencySeen) return std::nullopt;
  if (!(radix ? TakeRadixInteger(c, body) : TakeLocaleDecimal(c, settings, body))) return std::nullopt;
  if (radix) currencySeen = true;  // none after it either
  bool parenClosed = false;
  for (;;) {
    if (c.TakeBlank()) continue;
    if (!signSeen && c.TakeSign(negative)) {
      signSeen = true;
      continue;
    }
    if (!currencySeen && c.Take(settings.currencyString)) {
      currencySeen = true;
      continue;
    }
    if (parenOpen && !parenClosed && c.Take(')')) {
      parenClosed = true;
      continue;
    }
    break;
  }
  if (!c.AtEnd() || parenOpen != parenClosed) return std::nullopt;
  // The sign of a hex or octal literal is in its bits, not in the text.
  if (radix) return body;
  return ((negative || parenOpen) ? "-" : "") + body;
}

// The plain reader: blanks, sign, digits, decimal separator and digits,
// exponent, blanks, nothing else.
std::optional<std::string> ReadPlainNumber(std::string_view text, const TFormatSettings& settings) {
  TCursor c(text);
  std::string cText;
  c.SkipBlanks();
  bool negative = false;
  if (c.TakeSign(negative) && negative) cText += '-';
  if (c.TakeWhile(IsDigit, cText) == 0) return std::nullopt;
  if (c.Take(settings.decimalSeparator)) {
    cText += '.';
    if (c.TakeWhile(IsDigit, cText) == 0) return std::nullopt;
  }
  if (c.Take('e') || c.Take('E')) {
    cText += 'e';
    bool negativeExponent = false;
    if (c.TakeSign(negativeExponent) && negativeExponent) cText += '-';
    if (c.TakeWhile(IsDigit, cText) == 0) return std::nullopt;
  }
  c.SkipBlanks();
  if (!c.AtEnd()) return std::nullopt;
  return cText;
}

// The "C" text of the number that `text` stands for, from the first reader
// that reads a finite number from it.
std::optional<std::string> NumberCText(std::string_view text, const TFormatSettings& settings) {
  for (auto reader : {ReadLocaleNumber, ReadPlainNumber}) {
    std::optional<std::string> cText = reader(text, settings);
    if (cText && ConvertCText(*cText)) return cText;
  }
  return std::nullopt;
}

// Beyond this many powers of ten any number is far outside every scaled
// range, and far below its smallest step; a longer exponent changes nothing.
constexpr int64_t kExponentLimit = 1000000000;
constexpr int kMostScaledDigits = 19;  // 10^19 - 1 still fits in 64 unsigned bits
constexpr uint64_t kHighestScaled = INT64_MAX;

// `cText` (sign, digits with at most one ".", exponent) times 10^`decimals`,
// rounded half to even, computed on the decimal digits themselves.
TScaledNumber ScaleCText(std::string_view cText, int decimals) {
  bool negative = !cText.empty() && cText.front() == '-';
  if (negative) cText.remove_prefix(1);
  size_t e = cText.find('e');
  std::string_view mantissa = cText.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = cText.substr(e + 1);
    bool negativeExponent = !digits.empty() && digits.front() == '-';
    if (negativeExponent) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
    if (negativeExponent) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  std::string digits(mantissa.substr(0, point));
  if (point != std::string_view::npos) digits += mantissa.substr(point + 1);
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return TScaledNumber{0, true};
  std::string_view significant = std::string_view(digits).substr(first);
  // How many of the significant digits stand before the point of the scaled value.
  int64_t wholeDigits = static_cast<int64_t>(point == std::string_view::npos ? mantissa.size() : point) -
                        static_cast<int64_t>(first) + exponent + decimals;
  if (wholeDigits > kMostScaledDigits) return TScaledNumber{0, false};
  uint64_t whole = 0;
  for (int64_t i = 0; i < wholeDigits; ++i) {
    size_t at = static_cast<size_t>(i);
    whole = whole * 10 + (at < significant.size() ? static_cast<uint64_t>(significant[at] - '0') : 0);
  }
  if (wholeDigits >= 0 && static_cast<size_t>(wholeDigits) < significant.size()) {
    std::string_view rest = significant.substr(static_cast<size_t>(wholeDigits));
    bool beyondHalf = rest.find_first_not_of('0', 1) != std::string_view::npos;
    if (rest[0] > '5' || (rest[0] == '5' && (beyondHalf || whole % 2 == 1))) ++whole;
  }
  if (whole > kHighestScaled + (negative ? 1 : 0)) return TScaledNumber{0, false};
  return TScaledNumber{negative ? static_cast<int64_t>(0 - whole) : static_cast<int64_t>(whole), true};
}

// Text made of decimal digits with an optional sign and blanks around reads
// the same under every locale's settings; the number it stands for, or
// std::nullopt for any other text.
std::optional<std::string> IntegerCText(std::string_view text) {
  TCursor c(text);
  c.SkipBlanks();
  bool negative = false;
  c.TakeSign(negative);
  std::string cText = negative ? "-" : "";
  if (c.TakeWhile(IsDigit, cText) == 0) return std::nullopt;
  c.SkipBlanks();
  if (!c.AtEnd()) return std::nullopt;
  return cText;
}

std::optional<double> ReadIntegerAsDouble(std::string_view text) {
  std::optional<std::string> cText = IntegerCText(text);
  if (!cText) return std::nullopt;
  return ConvertCText(*cText);
}

}  // namespace

std::string FloatToStrGeneral(double value, const TFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  TDecimalDigits d = RoundedDigits(std::fabs(value));
  bool fixed = d.exponent >= kLowestFixedExponent && d.exponent < kFirstScientificExponent;
  std::string text = fixed ? FixedNotation(d, settings.decimalSeparator)
                           : ScientificNotation(d, settings.decimalSeparator);
  return value < 0 ? "-" + text : text;
}

std::string FloatToStrGeneral(double value) { return FloatToStrGeneral(value, CurrentFormatSettings()); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::optional<double> ReadNumber(std::string_view text, const TFormatSettings& settings) {
  std::optional<std::string> cText = NumberCText(text, settings);
  if (!cText) return std::nullopt;
  return ConvertCText(*cText);
}

// The common stored integer needs no settings, so the user's locale is asked
// only for text that could read differently under another one.
std::optional<double> ReadNumber(std::string_view text) {
  if (std::optional<double> value = ReadIntegerAsDouble(text)) return value;
  return ReadNumber(text, CurrentFormatSettings());
}

std::optional<TScaledNumber> ReadScaledNumber(std::string_view text, int decimals,
                                              const TFormatSettings& settings) {
  std::optional<std::string> cText = NumberCText(text, settings);
  if (!cText) return std::nullopt;
  return ScaleCText(*cText, decimals);
}

std::optional<TScaledNumber> ReadScaledNumber(std::string_view text, int decimals) {
  // As in ReadNumber: sign and digits read the same under any settings.
  if (std::optional<std::string> cText = IntegerCText(text); cText && ConvertCText(*cText)) {
    return ScaleCText(*cText, decimals);
  }
  return ReadScaledNumber(text, decimals, CurrentFormatSettings());
}

std::optional<TScaledNumber> ReadInteger(std::string_view text) {
  std::optional<std::string> cText = IntegerCText(text);
  // Digits beyond every double are no number to ReadNumber either; they stay
  // unreadable rather than becoming a number out of range.
  if (!cText || !ConvertCText(*cText)) return std::nullopt;
  return ScaleCText(*cText, 0);
}

}  // namespace keepwise::platform
