/*
 * Gives run-time access to published properties by name. A name is resolved by walking a class's
 * property list and then its ancestors' lists; the property's type converts between text and
 * TValue, and its stored accessor touches the object. Class and type descriptions are
 * function-local statics, built at first use and referred to by address afterwards, which is what
 * lets properties and parent links hold plain pointers.
 */
#include <keepwise/platform/core/published.h>

#include <cmath>
#include <limits>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

const std::string& TObject::ClassName() const { return ClassInfo().name; }

// The null parent marks the root: it ends the walks in FindProperty and InheritsFrom.
const TClassInfo& TObject::StaticClassInfo() {
  static const TClassInfo info{"TObject", nullptr, {}};
  return info;
}

const TClassInfo& TPersistent::StaticClassInfo() {
  // Asking for the parent through its function builds it first, whatever the initialization order
  // of other files.
  static const TClassInfo info{"TPersistent", &TObject::StaticClassInfo(), {}};
  return info;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  // Starts at the class itself, so a property published again in a derived class hides the
  // ancestor's entry, including its accessors and its loadable flag.
  for (const TClassInfo* c = this; c; c = c->parent) {
    for (const TPropInfo& p : c->properties) {
      if (SameText(p.name, name)) return &p;
    }
  }
  return nullptr;
}

bool TClassInfo::InheritsFrom(const TClassInfo& ancestor) const {
  for (const TClassInfo* c = this; c; c = c->parent) {
    // Compares addresses, not names, which relies on one TClassInfo object per class. A class
    // counts as inheriting from itself.
    if (c == &ancestor) return true;
  }
  return false;
}

namespace {

const TPropInfo& RequireProperty(const TObject& object, std::string_view name) {
  const TPropInfo* prop = object.ClassInfo().FindProperty(name);
  if (!prop) throw EPropertyError(Format("Property %s does not exist", {name}));
  return *prop;
}

void AssignText(TObject& object, const TPropInfo& prop, std::string_view text) {
  // Conversion comes before the read-only check, so unusable text for a read-only property reports
  // the conversion error. Either failure happens before the setter runs.
  TValue value = TextToValue(*prop.type, text);
  if (!prop.set) throw EPropertyError(Format("Property %s is read-only", {prop.name}));
  prop.set(object, value);
}

}  // namespace

std::string GetPropText(const TObject& object, std::string_view name) {
  const TPropInfo& prop = RequireProperty(object, name);
  // Without a getter, a default TValue is passed on and the type alone has to determine the text,
  // as for an Event.
  TValue value = prop.get ? prop.get(object) : TValue{};
  return ValueToText(*prop.type, value);
}

void SetPropText(TObject& object, std::string_view name, std::string_view text) {
  AssignText(object, RequireProperty(object, name), text);
}

void LoadPropText(TObject& object, std::string_view name, std::string_view text) {
  const TPropInfo& prop = RequireProperty(object, name);
  // Checked before any conversion, so the refusal does not depend on the text.
  if (!prop.loadable) throw EPropertyError(Format("Property %s cannot be loaded from a store", {prop.name}));
  AssignText(object, prop, text);
}

TCurrency ValueTraits<TCurrency>::FromValue(const TValue& v) {
  if (const TCurrency* money = std::get_if<TCurrency>(&v)) return *money;
  // A double is scaled to ten-thousandths and rounded: 1.5 becomes 15000. In the default rounding
  // mode ties go to the even number, so 0.03125 gives 312, not 313.
  return TCurrency{static_cast<int64_t>(std::nearbyint(std::get<double>(v) * 10000.0))};
}

// The pointer parameter only selects the overload and is never read; TypeInfoOf passes null.
#define KEEPWISE_NATIVE_TYPE(T, make)                  \
  const TTypeInfo& TypeInfoFor(T*) {          \
    static const TTypeInfo info = make;       \
    return info;                              \
  }

KEEPWISE_NATIVE_TYPE(int8_t, IntegerType("ShortInt", TOrdType::otSByte, INT8_MIN, INT8_MAX))
KEEPWISE_NATIVE_TYPE(uint8_t, IntegerType("Byte", TOrdType::otUByte, 0, UINT8_MAX))
KEEPWISE_NATIVE_TYPE(int16_t, IntegerType("SmallInt", TOrdType::otSWord, INT16_MIN, INT16_MAX))
KEEPWISE_NATIVE_TYPE(uint16_t, IntegerType("Word", TOrdType::otUWord, 0, UINT16_MAX))
KEEPWISE_NATIVE_TYPE(int32_t, IntegerType("Integer", TOrdType::otSLong, INT32_MIN, INT32_MAX))
KEEPWISE_NATIVE_TYPE(uint32_t, IntegerType("Cardinal", TOrdType::otULong, 0, UINT32_MAX))
KEEPWISE_NATIVE_TYPE(int64_t, Int64Type("Int64"))
KEEPWISE_NATIVE_TYPE(char, CharType("AnsiChar", TTypeKind::tkChar))
KEEPWISE_NATIVE_TYPE(char16_t, CharType("WideChar", TTypeKind::tkWChar))
KEEPWISE_NATIVE_TYPE(bool, EnumType("Boolean", {"False", "True"}))
KEEPWISE_NATIVE_TYPE(float, FloatType("Single", TFloatType::ftSingle))
KEEPWISE_NATIVE_TYPE(double, FloatType("Double", TFloatType::ftDouble))
KEEPWISE_NATIVE_TYPE(long double, FloatType("Extended", TFloatType::ftExtended))
KEEPWISE_NATIVE_TYPE(TComp, FloatType("Comp", TFloatType::ftComp))
KEEPWISE_NATIVE_TYPE(TCurrency, FloatType("Currency", TFloatType::ftCurr))
KEEPWISE_NATIVE_TYPE(TDateTime, FloatType("TDateTime", TFloatType::ftDouble))
KEEPWISE_NATIVE_TYPE(std::string, StringType("AnsiString", TTypeKind::tkLString))
KEEPWISE_NATIVE_TYPE(std::u16string, StringType("WideString", TTypeKind::tkWString))
KEEPWISE_NATIVE_TYPE(TVariant, NamedType("Variant", TTypeKind::tkVariant))

#undef KEEPWISE_NATIVE_TYPE

namespace publishing {

// With no setter, AssignText can never store anything here.
TPropInfo Event(std::string name, const TTypeInfo& type) { return TPropInfo{std::move(name), &type, nullptr, nullptr}; }
// Works on its own copy and keeps the accessors: LoadPropText refuses the property while
// SetPropText still assigns it.
TPropInfo NotLoadable(TPropInfo info) {
  info.loadable = false;
  return info;
}
TPropInfo Opaque(std::string name, const TTypeInfo& type) { return TPropInfo{std::move(name), &type, nullptr, nullptr}; }

}  // namespace publishing
}  // namespace keepwise::platform
