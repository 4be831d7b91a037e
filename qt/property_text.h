// The text forms of Qt values: the one place where a property's value becomes
// the text a settings file holds and that text becomes a value again. Every
// form is readable and editable by hand, independent of the locale, and exact
// both ways: the text of a value reads back as an equal value.
#pragma once

#include <optional>

#include <QtCore/QMetaProperty>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace keepwise::qt::detail {

// The text form of `value` for `property` (enums and flags by their QMetaEnum
// identifiers). std::nullopt when the property's type has no text form, or
// when this one value has none (a date outside the years 0 to 9999).
std::optional<QString> textOf(const QMetaProperty& property, const QVariant& value);
// The value of `property`'s type that `text` reads as; std::nullopt when the
// text does not convert.
std::optional<QVariant> valueOf(const QMetaProperty& property, const QString& text);
// Empty when the property's type has a text form; otherwise why not, in
// words, e.g. "a QVariantMap has no text form".
QString whyNoTextForm(const QMetaProperty& property);

// The same for a value of `type` that is no property (a widget's state).
// An enumeration declared with Q_ENUM or Q_FLAG is found through `type`.
std::optional<QString> textOf(QMetaType type, const QVariant& value);
std::optional<QVariant> valueOf(QMetaType type, const QString& text);
QString whyNoTextForm(QMetaType type);

}  // namespace keepwise::qt::detail
