// Property kinds, their type information, and the one place where a property
// value becomes text and text becomes a value. Every published property of
// every class goes through ValueToText and TextToValue, so a kind's text form
// is the same wherever it is stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

class TObject;

enum class TTypeKind {
  tkInteger,      // 8-, 16- and 32-bit integers, subranges, colours
  tkChar,         // 8-bit character
  tkWChar,        // 16-bit character
  tkInt64,
  tkEnumeration,  // Boolean included
  tkSet,
  tkFloat,        // every width, currency and date-time included
  tkString,       // string of fixed maximum length
  tkLString,      // string
  tkWString,      // wide (UTF-16) string
  tkVariant,
  tkClass,        // object reference
  tkMethod,       // event
  tkArray,
  tkRecord,
  tkInterface,
  tkDynArray,
};

enum class TOrdType { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum class TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TTypeInfo {
  TTypeKind kind;
  std::string name;
  TOrdType ordType = TOrdType::otSLong;
  // Bounds of integers, characters, 64-bit integers and enumerations
  // (an enumeration's ordinals run from 0 to its number of identifiers - 1).
  int64_t minValue = 0;
  int64_t maxValue = 0;
  std::vector<std::string> enumNames;   // enumerations: identifiers in ordinal order
  const TTypeInfo* compType = nullptr;  // sets: the enumeration of their members
  TFloatType floatType = TFloatType::ftDouble;
  int maxLength = 0;                    // tkString: maximum length in bytes
};

KEEPWISE_EXPORT TTypeInfo IntegerType(std::string name, TOrdType ordType, int64_t minValue, int64_t maxValue);
KEEPWISE_EXPORT TTypeInfo CharType(std::string name, TTypeKind kind);  // tkChar or tkWChar
KEEPWISE_EXPORT TTypeInfo Int64Type(std::string name);
KEEPWISE_EXPORT TTypeInfo EnumType(std::string name, std::vector<std::string> identifiers);
KEEPWISE_EXPORT TTypeInfo SetType(std::string name, const TTypeInfo& members);
KEEPWISE_EXPORT TTypeInfo FloatType(std::string name, TFloatType floatType);
KEEPWISE_EXPORT TTypeInfo ShortStringType(std::string name, int maxLength);
KEEPWISE_EXPORT TTypeInfo StringType(std::string name, TTypeKind kind);  // tkLString or tkWString
KEEPWISE_EXPORT TTypeInfo NamedType(std::string name, TTypeKind kind);   // variant, class, method, and the kinds with no text form

// Native types that stand for the platform's special numeric types.
struct TComp { int64_t value = 0; };             // 64-bit integer kept as a float kind
struct TCurrency { int64_t scaled = 0; };        // fixed point, four decimals: value * 10000
struct TDateTime { double days = 0; };           // day number since 1899-12-30, time as fraction

// A set of up to 32 members of enumeration E, one bit per ordinal.
template <class E>
struct TSet {
  uint32_t bits = 0;
  bool Contains(E member) const { return (bits >> static_cast<unsigned>(member)) & 1u; }
  TSet& Include(E member) { bits |= 1u << static_cast<unsigned>(member); return *this; }
  TSet& Exclude(E member) { bits &= ~(1u << static_cast<unsigned>(member)); return *this; }
  friend bool operator==(TSet, TSet) = default;
};

// The value of a variant property: empty, Null, or a simple value.
struct TVariant {
  struct Empty { friend bool operator==(Empty, Empty) = default; };
  struct Null { friend bool operator==(Null, Null) = default; };
  std::variant<Empty, Null, bool, int64_t, double, std::string> value;
  friend bool operator==(const TVariant&, const TVariant&) = default;
};

// A property value on its way between an object and its text:
// ordinals (integers, characters, enumerations, sets as bit masks) as int64_t;
// floats of every width as double, except that text read for a Currency
// property arrives as TCurrency, exact to its last decimal; strings; wide
// strings; variants; object references. Methods and the kinds with no text
// form carry nothing.
using TValue = std::variant<std::monostate, int64_t, double, std::string, std::u16string,
                            TVariant, const TObject*, TCurrency>;

// The value text of `value`, a value of type `type`. Floats (and variants
// holding one) are written in general format with the decimal separator of
// CurrentFormatSettings(); no other kind asks for the settings. Throws
// EPropertyError for a kind that has no text form (or a value its type has no
// identifier for) and EVariantError for a Null variant.
KEEPWISE_EXPORT std::string ValueToText(const TTypeInfo& type, const TValue& value);

// The value of type `type` that `text` stands for. Numbers are read with
// ReadNumber, which asks for the current format settings only when the text
// is more than a sign and digits. Integers written in digits alone are read
// exactly over the whole 64-bit range, other numbers for integers are cut
// toward zero; floats are kept at the type's width (Comp to a whole number;
// Currency to four decimals, exactly, from the text's digits). A string of fixed maximum length is cut
// to at most that many bytes, never inside a UTF-8 character. Throws
// EConvertError for text that does not convert, ERangeError for a number
// outside the type's bounds, EPropertyError for a kind that cannot be
// written from text.
KEEPWISE_EXPORT TValue TextToValue(const TTypeInfo& type, std::string_view text);

// The kind in words ("an object reference", "an event") when a value of
// `kind` cannot be saved as text and loaded back from it; null for the kinds
// that can. An object reference is written as an address, which no later run
// can load, and an event as its type's name, which never loads.
KEEPWISE_EXPORT const char* KindWithoutTextForm(TTypeKind kind);

}  // namespace keepwise::platform
