// Published properties: each class declares, next to itself, the properties
// that run-time type information finds by name. A property has a name, a
// type (whose kind decides its text form) and accessors. Reading and writing
// any property by name as text goes through GetPropText and SetPropText.
//
// Declaring a class:
//   class TEdit : public TCustomEdit {
//     KEEPWISE_PUBLISHED_CLASS(TEdit)
//    public:
//     std::string Text() const;
//     void SetText(const std::string& text);
//   };
//   KEEPWISE_PUBLISH_CLASS(TEdit, TCustomEdit,
//     Prop("Text", &TEdit::Text, &TEdit::SetText))
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <keepwise/platform/core/object.h>
#include <keepwise/platform/core/property_kinds.h>

namespace keepwise::platform {

struct TPropInfo {
  std::string name;
  const TTypeInfo* type = nullptr;
  std::function<TValue(const TObject&)> get;         // empty when the kind has no value to read
  std::function<void(TObject&, const TValue&)> set;  // empty for read-only properties
  // False for a property that text read from a store must never change: one
  // that chooses where settings are kept, or the name an object is found by.
  // The program itself still sets it as any other.
  bool loadable = true;
};

struct KEEPWISE_EXPORT TClassInfo {
  std::string name;
  const TClassInfo* parent = nullptr;
  std::vector<TPropInfo> properties;

  // The property `name` (ASCII letter case ignored) of this class or, failing
  // that, of its nearest ancestor that publishes it; null when none does.
  const TPropInfo* FindProperty(std::string_view name) const;
  bool InheritsFrom(const TClassInfo& ancestor) const;
};

// Publishes Class, which declared KEEPWISE_PUBLISHED_CLASS(Class) (object.h),
// with the properties listed; in one .cc file.
#define KEEPWISE_PUBLISH_CLASS(Class, Parent, ...)                                                               \
  static_assert(std::is_same_v<Class::KeepwisePublishedClass, Class>,                                           \
                "KEEPWISE_PUBLISH_CLASS(Class, ...) needs KEEPWISE_PUBLISHED_CLASS(Class) at the start of the " \
                "class's declaration");                                                                         \
  static_assert(std::is_base_of_v<Parent, Class>,                                                               \
                "KEEPWISE_PUBLISH_CLASS(Class, Parent, ...): Parent must be a base class of Class");            \
  const ::keepwise::platform::TClassInfo& Class::KeepwiseClassInfo_add_KEEPWISE_PUBLISH_CLASS_to_one_cc_file() { \
    using namespace ::keepwise::platform::publishing;                                                           \
    static const ::keepwise::platform::TClassInfo info{#Class, &Parent::StaticClassInfo(), {__VA_ARGS__}};       \
    return info;                                                                                                \
  }

// The value text of property `name` of `object`. Throws EPropertyError when the
// class publishes no such property, and what ValueToText throws otherwise.
KEEPWISE_EXPORT std::string GetPropText(const TObject& object, std::string_view name);

// Assigns `text`, converted to the property's type, to property `name` of
// `object`. Throws EPropertyError for an unknown or read-only property, and
// what TextToValue or the property's setter throws otherwise; on any failure
// the property keeps its value.
KEEPWISE_EXPORT void SetPropText(TObject& object, std::string_view name, std::string_view text);

// Assigns as SetPropText does, for text that came from a store, which anyone
// who can write the store may have put there: a property published with
// NotLoadable is refused with EPropertyError and keeps its value.
KEEPWISE_EXPORT void LoadPropText(TObject& object, std::string_view name, std::string_view text);

// ---------------------------------------------------------------------------
// Type information of native types. An enumeration publishes its identifiers
// next to its declaration with KEEPWISE_PUBLISH_ENUM; other types map as below.

KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(int8_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(uint8_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(int16_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(uint16_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(int32_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(uint32_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(int64_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(char*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(char16_t*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(bool*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(float*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(double*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(long double*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(TComp*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(TCurrency*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(TDateTime*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(std::string*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(std::u16string*);
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(TVariant*);

template <class T>
const TTypeInfo& TypeInfoOf();

template <class E>
const TTypeInfo& TypeInfoFor(TSet<E>*) {
  static const TTypeInfo info = SetType("set of " + TypeInfoOf<E>().name, TypeInfoOf<E>());
  return info;
}

template <class C>
  requires std::is_base_of_v<TObject, C>
const TTypeInfo& TypeInfoFor(C**) {
  static const TTypeInfo info = NamedType(C::StaticClassName(), TTypeKind::tkClass);
  return info;
}

// Whether type information for T can be found: a native type above, a class
// derived from TObject, or an enumeration published with KEEPWISE_PUBLISH_ENUM.
template <class T>
concept HasTypeInfo = requires(T* p) { TypeInfoFor(p); };

template <class T>
const TTypeInfo& TypeInfoOf() {
  if constexpr (HasTypeInfo<T>) {
    return TypeInfoFor(static_cast<T*>(nullptr));
  } else {
    static_assert(!std::is_enum_v<T>,
                  "an enumeration used as a published property needs its identifiers: add "
                  "KEEPWISE_PUBLISH_ENUM(E, \"first\", \"second\", ...) after its declaration, in its namespace");
    static_assert(std::is_enum_v<T>,
                  "this type has no property kind: publish it with a type of its own, "
                  "Prop(name, type, getter, setter) or Field(name, type, field)");
    return TypeInfoFor(static_cast<int32_t*>(nullptr));  // not reached: one assertion above fails
  }
}

// Declares the identifiers of enumeration E, in ordinal order, in E's own
// namespace: KEEPWISE_PUBLISH_ENUM(TStoreTarget, "stIniFile", "stRegistry")
#define KEEPWISE_PUBLISH_ENUM(E, ...)                                                   \
  inline const ::keepwise::platform::TTypeInfo& TypeInfoFor(E*) {                        \
    static const ::keepwise::platform::TTypeInfo info = ::keepwise::platform::EnumType(#E, {__VA_ARGS__}); \
    return info;                                                               \
  }

// ---------------------------------------------------------------------------
// How native values travel as TValue.

template <class T, class = void>
struct ValueTraits;

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
  static TValue ToValue(T v) {
    if constexpr (std::is_same_v<T, char>) return int64_t{static_cast<unsigned char>(v)};
    else return static_cast<int64_t>(v);
  }
  static T FromValue(const TValue& v) { return static_cast<T>(std::get<int64_t>(v)); }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static TValue ToValue(T v) { return static_cast<double>(v); }
  static T FromValue(const TValue& v) {
    // A float property declared with the Currency type gets the text's exact value.
    if (const TCurrency* money = std::get_if<TCurrency>(&v)) return static_cast<T>(money->scaled) / T{10000};
    return static_cast<T>(std::get<double>(v));
  }
};

template <class E>
struct ValueTraits<TSet<E>> {
  static TValue ToValue(TSet<E> v) { return static_cast<int64_t>(v.bits); }
  static TSet<E> FromValue(const TValue& v) { return TSet<E>{static_cast<uint32_t>(std::get<int64_t>(v))}; }
};

template <>
struct ValueTraits<TComp> {
  static TValue ToValue(TComp v) { return static_cast<double>(v.value); }
  static TComp FromValue(const TValue& v) { return TComp{static_cast<int64_t>(std::get<double>(v))}; }
};

template <>
struct KEEPWISE_EXPORT ValueTraits<TCurrency> {
  static TValue ToValue(TCurrency v) { return static_cast<double>(v.scaled) / 10000.0; }
  // TextToValue gives the exact TCurrency, rounded and range-checked.
  static TCurrency FromValue(const TValue& v);
};

template <>
struct ValueTraits<TDateTime> {
  static TValue ToValue(TDateTime v) { return v.days; }
  static TDateTime FromValue(const TValue& v) { return TDateTime{std::get<double>(v)}; }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string> ||
                                       std::is_same_v<T, TVariant>>> {
  static TValue ToValue(const T& v) { return v; }
  static T FromValue(const TValue& v) { return std::get<T>(v); }
};

template <class C>
struct ValueTraits<C*, std::enable_if_t<std::is_base_of_v<TObject, std::remove_const_t<C>>>> {
  static TValue ToValue(const C* v) { return static_cast<const TObject*>(v); }
  static C* FromValue(const TValue& v) {
    return dynamic_cast<C*>(const_cast<TObject*>(std::get<const TObject*>(v)));
  }
};

// ---------------------------------------------------------------------------
// Property declarations, used inside KEEPWISE_PUBLISH_CLASS.

namespace publishing {

template <class T>
using Bare = std::remove_cvref_t<T>;

// A property read and written through accessor methods; its type comes from
// the getter's result unless given.
template <class C, class G, class D, class S>
TPropInfo Prop(std::string name, const TTypeInfo& type, G (C::*get)() const, void (D::*set)(S)) {
  using T = Bare<G>;
  TPropInfo info{std::move(name), &type, nullptr, nullptr};
  info.get = [get](const TObject& o) { return ValueTraits<T>::ToValue((static_cast<const C&>(o).*get)()); };
  info.set = [set](TObject& o, const TValue& v) { (static_cast<D&>(o).*set)(ValueTraits<T>::FromValue(v)); };
  return info;
}

template <class C, class G, class D, class S>
TPropInfo Prop(std::string name, G (C::*get)() const, void (D::*set)(S)) {
  return Prop(std::move(name), TypeInfoOf<Bare<G>>(), get, set);
}

// A read-only property.
template <class C, class G>
TPropInfo ReadOnlyProp(std::string name, G (C::*get)() const) {
  using T = Bare<G>;
  TPropInfo info{std::move(name), &TypeInfoOf<T>(), nullptr, nullptr};
  info.get = [get](const TObject& o) { return ValueTraits<T>::ToValue((static_cast<const C&>(o).*get)()); };
  return info;
}

// A property with plain field access.
template <class C, class T>
TPropInfo Field(std::string name, const TTypeInfo& type, T C::*field) {
  TPropInfo info{std::move(name), &type, nullptr, nullptr};
  info.get = [field](const TObject& o) { return ValueTraits<T>::ToValue(static_cast<const C&>(o).*field); };
  info.set = [field](TObject& o, const TValue& v) { static_cast<C&>(o).*field = ValueTraits<T>::FromValue(v); };
  return info;
}

template <class C, class T>
TPropInfo Field(std::string name, T C::*field) {
  return Field(std::move(name), TypeInfoOf<T>(), field);
}

// An event: a method property whose value text is its method type's name.
// `type` is a method type made with NamedType(name, TTypeKind::tkMethod).
KEEPWISE_EXPORT TPropInfo Event(std::string name, const TTypeInfo& type);

// Marks a property as one that a store's text may not change (see
// TPropInfo::loadable): NotLoadable(Field("IniFile", &TKeepwise::iniFile_)).
KEEPWISE_EXPORT TPropInfo NotLoadable(TPropInfo info);

// A property of a kind that has no text form (array, record, interface,
// dynamic array): found by name, never read or written as text.
KEEPWISE_EXPORT TPropInfo Opaque(std::string name, const TTypeInfo& type);

}  // namespace publishing
}  // namespace keepwise::platform
