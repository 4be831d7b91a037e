#include <keepwise/platform/core/number_text.h>

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <system_error>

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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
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
    if (AtEnd() || !IsBlank(text_[pos_])) return false;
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

std::string OctalToHex(std::string_view octal) {
  std::string bits;
  for (char c : octal) {
    int v = c - '0';
    bits += (v & 4) ? '1' : '0';
    bits += (v & 2) ? '1' : '0';
    bits += (v & 1) ? '1' : '0';
  }
  bits.insert(0, (4 - bits.size() % 4) % 4, '0');
  std::string hex;
  for (size_t i = 0; i < bits.size(); i += 4) {
    int v = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
    hex += "0123456789abcdef"[v];
  }
  return hex;
}

// "&H1F" and "&O17": integers in hexadecimal or octal, as "0x..." text.
bool TakeRadixInteger(TCursor& c, std::string& cText) {
  if (!c.Take('&')) return false;
  char radix = c.AtEnd() ? '\0' : c.Next();
  std::string digits;
  if (radix == 'H' || radix == 'h') {
    if (c.TakeWhile(IsHexDigit, digits) == 0) return false;
    cText += "0x" + digits;
    return true;
  }
  if (radix == 'O' || radix == 'o') {
    if (c.TakeWhile(IsOctalDigit, digits) == 0) return false;
    cText += "0x" + OctalToHex(digits);
    return true;
  }
  return false;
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
std::optional<double> ReadLocaleNumber(std::string_view text, const TFormatSettings& settings) {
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
  if (!(radix ? TakeRadixInteger(c, body) : TakeLocaleDecimal(c, settings, body))) return std::nullopt;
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
  return ConvertCText(((negative || parenOpen) ? "-" : "") + body);
}

// The plain reader: blanks, sign, digits, decimal separator and digits,
// exponent, blanks, nothing else.
std::optional<double> ReadPlainNumber(std::string_view text, const TFormatSettings& settings) {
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
  return ConvertCText(cText);
}

// Text made of one optional sign and decimal digits reads the same under
// every locale's settings; the number it stands for, or std::nullopt for any
// other text.
std::optional<double> ReadSignedDigits(std::string_view text) {
  size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (digits == text.size()) return std::nullopt;
  for (size_t i = digits; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  return ConvertCText((text[0] == '-' ? "-" : "") + std::string(text.substr(digits)));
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
  if (std::optional<double> value = ReadLocaleNumber(text, settings)) return value;
  return ReadPlainNumber(text, settings);
}

// The common stored integer needs no settings, so the user's locale is asked
// only for text that could read differently under another one.
std::optional<double> ReadNumber(std::string_view text) {
  if (std::optional<double> value = ReadSignedDigits(text)) return value;
  return ReadNumber(text, CurrentFormatSettings());
}

}  // namespace keepwise::platform
