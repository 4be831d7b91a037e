#include <keepwise/platform/core/property_kinds.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/number_text.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>

namespace keepwise::platform {

namespace {

TTypeInfo Basic(TTypeKind kind, std::string name) {
  TTypeInfo t;
  t.kind = kind;
  t.name = std::move(name);
  return t;
}

}  // namespace

TTypeInfo IntegerType(std::string name, TOrdType ordType, int64_t minValue, int64_t maxValue) {
  TTypeInfo t = Basic(TTypeKind::tkInteger, std::move(name));
  t.ordType = ordType;
  t.minValue = minValue;
  t.maxValue = maxValue;
  return t;
}

TTypeInfo CharType(std::string name, TTypeKind kind) {
  TTypeInfo t = Basic(kind, std::move(name));
  t.ordType = kind == TTypeKind::tkChar ? TOrdType::otUByte : TOrdType::otUWord;
  t.minValue = 0;
  t.maxValue = kind == TTypeKind::tkChar ? 255 : 65535;
  return t;
}

TTypeInfo Int64Type(std::string name) {
  TTypeInfo t = Basic(TTypeKind::tkInt64, std::move(name));
  t.minValue = INT64_MIN;
  t.maxValue = INT64_MAX;
  return t;
}

TTypeInfo EnumType(std::string name, std::vector<std::string> identifiers) {
  TTypeInfo t = Basic(TTypeKind::tkEnumeration, std::move(name));
  t.ordType = TOrdType::otUByte;
  t.minValue = 0;
  t.maxValue = static_cast<int64_t>(identifiers.size()) - 1;
  t.enumNames = std::move(identifiers);
  return t;
}

TTypeInfo SetType(std::string name, const TTypeInfo& members) {
  TTypeInfo t = Basic(TTypeKind::tkSet, std::move(name));
  t.compType = &members;
  return t;
}

TTypeInfo FloatType(std::string name, TFloatType floatType) {
  TTypeInfo t = Basic(TTypeKind::tkFloat, std::move(name));
  t.floatType = floatType;
  return t;
}

TTypeInfo ShortStringType(std::string name, int maxLength) {
  TTypeInfo t = Basic(TTypeKind::tkString, std::move(name));
  t.maxLength = maxLength;
  return t;
}

TTypeInfo StringType(std::string name, TTypeKind kind) { return Basic(kind, std::move(name)); }

TTypeInfo NamedType(std::string name, TTypeKind kind) { return Basic(kind, std::move(name)); }

// ---------------------------------------------------------------------------
// Text conversions

namespace {

// Limits of the 64-bit integer range as doubles: -2^63 is exact, and every
// double at or above 2^63 is out of range.
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;

bool FitsInt64(double value) { return value >= kInt64Low && value < kInt64End; }

[[noreturn]] void InvalidPropertyType(const TTypeInfo& type) {
  throw EPropertyError(Format("Invalid property type: %s", {type.name}));
}

// A value whose alternative does not match its kind is a programming error in
// a property declaration; it fails like any other value that has no text.
template <class T>
const T& ValueAs(const TValue& value) {
  const T* held = std::get_if<T>(&value);
  if (!held) throw EPropertyError("Invalid property value");
  return *held;
}

const std::string& Identifier(const TTypeInfo& enumeration, int64_t ordinal) {
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(enumeration.enumNames.size())) {
    throw EPropertyError("Invalid property value");
  }
  return enumeration.enumNames[static_cast<size_t>(ordinal)];
}

// The ordinal of `identifier` among the enumeration's identifiers, ASCII
// letter case ignored; -1 when it names none.
int64_t OrdinalOf(const TTypeInfo& enumeration, std::string_view identifier) {
  for (size_t i = 0; i < enumeration.enumNames.size(); ++i) {
    if (SameText(enumeration.enumNames[i], identifier)) return static_cast<int64_t>(i);
  }
  return -1;
}

constexpr int kSetBits = 32;

std::string SetToText(const TTypeInfo& type, int64_t bits) {
  if (bits < 0 || bits > UINT32_MAX) throw EPropertyError("Invalid property value");
  std::string text;
  for (int ordinal = 0; ordinal < kSetBits; ++ordinal) {
    if (!((bits >> ordinal) & 1)) continue;
    if (!text.empty()) text += ',';
    text += Identifier(*type.compType, ordinal);
  }
  return text;
}

bool IsSetSeparator(char c) { return IsSetBlank(c) || c == ',' || c == ']'; }

int64_t TextToSet(const TTypeInfo& type, std::string_view text) {
  text = LeftTrimmedOf(text, IsSetBlank);
  size_t pos = 0;
  if (pos < text.size() && text[pos] == '[') ++pos;
  int64_t bits = 0;
  while (pos < text.size()) {
    if (IsSetSeparator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !IsSetSeparator(text[end])) ++end;
    std::string_view identifier = text.substr(pos, end - pos);
    int64_t ordinal = OrdinalOf(*type.compType, identifier);
    if (ordinal < 0 || ordinal >= kSetBits) {
      throw EConvertError(Format("Invalid property element: %s", {identifier}));
    }
    bits |= int64_t{1} << ordinal;
    pos = end;
  }
  return bits;
}

std::string VariantToText(const TVariant& variant) {
  struct TVisitor {
    std::string operator()(TVariant::Empty) const { return ""; }
    std::string operator()(TVariant::Null) const {
      throw EVariantError("Could not convert variant of type (Null) into type (String)");
    }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return IntToStr(i); }
    std::string operator()(double d) const { return FloatToStrGeneral(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(TVisitor{}, variant.value);
}

// Any number ReadNumber reads, cut toward zero: a double holds every whole
// number only up to 2^53, so this serves the texts that are more than digits.
std::optional<TScaledNumber> ReadTruncatedNumber(std::string_view text) {
  std::optional<double> number = ReadNumber(text);
  if (!number) return std::nullopt;
  double whole = std::trunc(*number);
  if (!FitsInt64(whole)) return TScaledNumber{0, false};
  return TScaledNumber{static_cast<int64_t>(whole), true};
}

// Integers of every width, characters (their code) and 64-bit integers: the
// number read, cut toward zero, within the type's bounds. Digits are read
// exactly, so that every integer written as text reads back as it was.
int64_t TextToOrdinal(const TTypeInfo& type, std::string_view text) {
  std::optional<TScaledNumber> whole = ReadInteger(text);
  if (!whole) whole = ReadTruncatedNumber(text);
  if (!whole) throw EConvertError(Format("'%s' is not a valid integer value", {text}));
  if (!whole->fits || whole->scaled < type.minValue || whole->scaled > type.maxValue) {
    throw ERangeError(
        Format("Value must be between %d and %d", {IntToStr(type.minValue), IntToStr(type.maxValue)}));
  }
  return whole->scaled;
}

[[noreturn]] void FloatOutOfRange(double low, double high) {
  TFormatSettings plain;
  throw ERangeError(
      Format("Value must be between %s and %s", {FloatToStrGeneral(low, plain), FloatToStrGeneral(high, plain)}));
}

// Halfway between the largest single and the next power of two: from here on
// a double rounds to an infinite single.
constexpr double kSingleOverflow = 0x1.ffffffp127;

// Currency keeps four decimals in a 64-bit integer.
constexpr int kCurrencyDecimals = 4;

// Read from the text's digits, not through a double: at fifteen or more
// digits a double cannot hold every ten-thousandth.
TCurrency TextToCurrency(std::string_view text) {
  std::optional<TScaledNumber> number = ReadScaledNumber(text, kCurrencyDecimals);
  if (!number) throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
  // The bounds as text: no double holds them exactly.
  if (!number->fits) throw ERangeError("Value must be between -922337203685477.5808 and 922337203685477.5807");
  return TCurrency{number->scaled};
}

// Floats of every width: the number read, kept at the property's own width.
double TextToFloat(const TTypeInfo& type, std::string_view text) {
  std::optional<double> number = ReadNumber(text);
  if (!number) throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
  switch (type.floatType) {
    case TFloatType::ftSingle:
      // A number that rounds to the largest single fits: the text written
      // for that value, at fifteen digits, lies just above it.
      if (!(std::fabs(*number) < kSingleOverflow)) FloatOutOfRange(-FLT_MAX, FLT_MAX);
      return std::clamp(*number, -double{FLT_MAX}, double{FLT_MAX});
    case TFloatType::ftComp: {
      double whole = std::nearbyint(*number);
      if (!FitsInt64(whole)) FloatOutOfRange(kInt64Low, kInt64End);
      return whole;
    }
    case TFloatType::ftCurr:  // read by TextToCurrency
    case TFloatType::ftDouble:
    case TFloatType::ftExtended:
      break;
  }
  return *number;
}

// `text` cut to at most `maxLength` bytes. A cut through a character would
// leave a broken byte sequence in the stored text, so the cut moves back to
// the start of that character.
std::string CutToLength(std::string_view text, int maxLength) {
  return std::string(text.substr(0, Utf8CutLength(text, static_cast<size_t>(std::max(maxLength, 0)))));
}

}  // namespace

std::string ValueToText(const TTypeInfo& type, const TValue& value) {
  switch (type.kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkInt64:
      return IntToStr(ValueAs<int64_t>(value));
    case TTypeKind::tkEnumeration:
      return Identifier(type, ValueAs<int64_t>(value));
    case TTypeKind::tkSet:
      return SetToText(type, ValueAs<int64_t>(value));
    case TTypeKind::tkFloat:
      return FloatToStrGeneral(ValueAs<double>(value));
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
      return ValueAs<std::string>(value);
    case TTypeKind::tkWString:
      return WideToAnsi(ValueAs<std::u16string>(value));
    case TTypeKind::tkVariant:
      return VariantToText(ValueAs<TVariant>(value));
    case TTypeKind::tkClass:
      return IntToStr(static_cast<int64_t>(reinterpret_cast<intptr_t>(ValueAs<const TObject*>(value))));
    case TTypeKind::tkMethod:
      return type.name;
    case TTypeKind::tkArray:
    case TTypeKind::tkRecord:
    case TTypeKind::tkInterface:
    case TTypeKind::tkDynArray:
      break;
  }
  InvalidPropertyType(type);
}

TValue TextToValue(const TTypeInfo& type, std::string_view text) {
  switch (type.kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkInt64:
      return TextToOrdinal(type, text);
    case TTypeKind::tkEnumeration: {
      int64_t ordinal = OrdinalOf(type, text);
      if (ordinal < 0) throw EConvertError("Invalid property value");
      return ordinal;
    }
    case TTypeKind::tkSet:
      return TextToSet(type, text);
    case TTypeKind::tkFloat:
      if (type.floatType == TFloatType::ftCurr) return TextToCurrency(text);
      return TextToFloat(type, text);
    case TTypeKind::tkString:
      return CutToLength(text, type.maxLength);
    case TTypeKind::tkLString:
      return std::string(text);
    case TTypeKind::tkWString:
      return AnsiToWide(text);
    case TTypeKind::tkVariant:
      return TVariant{std::string(text)};
    case TTypeKind::tkClass:
    case TTypeKind::tkMethod:
      throw EPropertyError("Invalid property value");
    case TTypeKind::tkArray:
    case TTypeKind::tkRecord:
    case TTypeKind::tkInterface:
    case TTypeKind::tkDynArray:
      break;
  }
  InvalidPropertyType(type);
}

const char* KindWithoutTextForm(TTypeKind kind) {
  switch (kind) {
    case TTypeKind::tkClass: return "an object reference";
    case TTypeKind::tkMethod: return "an event";
    case TTypeKind::tkArray: return "an array";
    case TTypeKind::tkRecord: return "a record";
    case TTypeKind::tkInterface: return "an interface";
    case TTypeKind::tkDynArray: return "a dynamic array";
    default: return nullptr;
  }
}

}  // namespace keepwise::platform
