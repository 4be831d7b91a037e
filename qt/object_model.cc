/*
 * Resolves property paths against the tree of objects below an owner and moves values between
 * those properties and text. The constructor records the named objects once, so a model describes
 * the tree as it was then, and a name given later is not found. Find turns a path into an object
 * through that record; ReadText and WriteText then look the property up with propertyOf and throw
 * std::runtime_error with a readable reason when they cannot go on. ProblemOf follows the same
 * lookups but returns the reason, or an empty text for a good path.
 */
#include <keepwise/qt/object_model.h>

#include <stdexcept>

#include <QtCore/QByteArray>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariant>

#include <keepwise/qt/property_text.h>
#include <keepwise/qt/state_property.h>
#include <keepwise/qt/widget_states.h>
#include <keepwise/qt/window_geometry.h>

namespace keepwise::qt::detail {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string classNameOf(const QObject& object) { return object.metaObject()->className(); }

// The name an object is found by, and where the component keeps its
// settings, may only be chosen by the program: a line planted in a store
// must not rename an object or point the next save at another file.
// storeTarget only picks one of the two stores the program set up.
bool neverLoaded(const QObject& object, const QMetaProperty& meta, const QMetaObject& component) {
  if (qstrcmp(meta.name(), "objectName") == 0) return true;
  // inherits() also holds for the class itself, so this covers the component and classes derived
  // from it: iniFile is refused, storeTarget is let through.
  return object.metaObject()->inherits(&component) && qstrcmp(meta.name(), "storeTarget") != 0;
}

// The first obstacle met is the answer. Here readable means that none was found: the property can
// be read, written and loaded.
TPropertyAccess accessOf(const QObject& object, const QMetaProperty& meta, const QMetaObject& component) {
  if (!meta.isReadable()) return TPropertyAccess::notReadable;
  if (!meta.isWritable()) return TPropertyAccess::readOnly;
  if (neverLoaded(object, meta, component)) return TPropertyAccess::neverLoaded;
  return TPropertyAccess::readable;
}

// A text as the trace quotes it: whole when short, its start otherwise.
std::string quoted(std::string_view text) {
  // Counted in bytes of UTF-8, not in characters: a text of 60 bytes is quoted whole, one of 61 is
  // cut to 60 and gets the dots.
  constexpr size_t kLongest = 60;
  if (text.size() <= kLongest) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, kLongest)) + "...'";
}

}  // namespace

// Why a name finds no property on `object`, with what the writer probably
// meant: a dynamic property of that name, which is never stored, or a
// property spelled in another letter case.
std::string ObjectModel::noProperty(const QObject& object, const QString& name) const {
  std::string reason = classNameOf(object) + " has no property named " + utf8(name);
  if (object.dynamicPropertyNames().contains(name.toUtf8())) {
    return reason + " (it has a dynamic property of that name, and only Q_PROPERTYs are stored)";
  }
  const QMetaObject* meta = object.metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    if (name.compare(QLatin1String(meta->property(i).name()), Qt::CaseInsensitive) == 0) {
      return reason + " (it has " + meta->property(i).name() + ": names are told apart by letter case)";
    }
  }
  // A name such as font.bold gets a reason of its own when the part before its first dot, font, is
  // itself a property of the object.
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0 && propertyOf(object, utf8(name.left(dot))).found()) return InsideAProperty(reason);
  return reason;
}

// The name comes as the path holds it, in UTF-8, which is how Qt's meta
// objects spell property names too.
ObjectModel::Property ObjectModel::propertyOf(const QObject& object, const std::string& name) const {
  Property property;
  const QString text = qstring(name);
  // The first match wins, so a geometry name or a widget state hides a Q_PROPERTY of the same
  // name. Geometry names count for the owner alone.
  if (&object == &owner_ && geometry_) property.state = geometry_->find(text);
  if (!property.state) property.state = findWidgetState(object, text);
  if (property.state) return property;
  // indexOfProperty knows declared properties, inherited ones included, and gives -1 for other
  // names, dynamic properties among them.
  const int index = object.metaObject()->indexOfProperty(name.c_str());
  if (index >= 0) property.meta = object.metaObject()->property(index);
  return property;
}

ObjectModel::ObjectModel(QObject& owner, WindowGeometry* geometry, const QMetaObject& component)
    : owner_(owner), geometry_(geometry), component_(component) {
  byName_.reserve(owner.children().size());
  index(owner);
}

// Walks the objects below `parent` as they are, without a list of them.
void ObjectModel::index(const QObject& parent) {
  for (QObject* object : parent.children()) {
    const QString name = object->objectName();
    if (!name.isEmpty()) {
      Named& named = byName_[name];
      // The first object with a name is kept and later ones only raise the count, by which
      // target() and noObject() tell an ambiguous name. The reference must not be used after the
      // recursion below, which may insert entries and move this one.
      if (named.count++ == 0) named.object = object;
    }
    // Objects without a name are walked too, since named ones may lie below them.
    index(*object);
  }
}

std::string ObjectModel::OwnerName() const { return utf8(owner_.objectName()); }
std::string ObjectModel::OwnerClassName() const { return classNameOf(owner_); }

QObject* ObjectModel::target(const TPropertyPath& path) const {
  if (path.object.empty()) return &owner_;
  auto found = byName_.constFind(qstring(path.object));
  // A name shared by two objects gives null just as an unknown one does, so that neither a load
  // nor a save picks one of them by chance.
  if (found == byName_.constEnd() || found->count != 1) return nullptr;
  return found->object.data();
}

TObjectRef ObjectModel::Find(const TPropertyPath& path) const { return {target(path)}; }

std::string ObjectModel::WhyKept(TObjectRef object, const TPropertyPath& path) const {
  if (&objectOf(object) != &owner_ || !geometry_) return "";
  return utf8(geometry_->whyKept(qstring(path.property)));
}

std::string ObjectModel::noObject(const QString& name) const {
  auto found = byName_.constFind(name);
  if (found != byName_.constEnd() && found->count > 1) {
    return "the owner has " + std::to_string(found->count) + " children named " + utf8(name) +
           ", and a path must name one";
  }
  std::string reason = "the owner has no child named " + utf8(name);
  // An object name that is really a property of the owner suggests a path into that property, such
  // as font.bold.
  if (propertyOf(owner_, utf8(name)).found()) return InsideAProperty(reason);
  for (auto other = byName_.constBegin(); other != byName_.constEnd(); ++other) {
    if (other.key().compare(name, Qt::CaseInsensitive) == 0) {
      return reason + " (it has a child named " + utf8(other.key()) + ": names are told apart by letter case)";
    }
  }
  return reason;
}

std::string ObjectModel::ProblemOf(const TPropertyPath& path) const {
  const QObject* object = target(path);
  if (!object) return noObject(qstring(path.object));
  const Property property = propertyOf(*object, path.property);
  if (!property.found()) return noProperty(*object, qstring(path.property));
  // The checks below need a meta property, which propertyOf does not set for a state.
  if (property.state) return "";
  if (const QString why = whyNoTextForm(property.meta); !why.isEmpty()) return utf8(why);
  return AccessProblem(accessOf(*object, property.meta, component_), property.meta.name(), classNameOf(*object));
}

std::string ObjectModel::ReadText(TObjectRef found, const TPropertyPath& path) const {
  const QObject& object = objectOf(found);
  const Property property = propertyOf(object, path.property);
  if (!property.found()) throw std::runtime_error(noProperty(object, qstring(path.property)));
  if (property.state) return utf8(property.state->read(object));
  // Only readability is asked for here: objectName or a read-only property still gives its text,
  // and it is WriteText that refuses them.
  if (!property.meta.isReadable()) {
    throw std::runtime_error(AccessProblem(TPropertyAccess::notReadable, property.meta.name(), classNameOf(object)));
  }
  const std::optional<QString> text = textOf(property.meta, property.meta.read(&object));
  if (!text) {
    // An empty reason means that the type has a text form and only this value has none.
    const QString why = whyNoTextForm(property.meta);
    throw std::runtime_error(why.isEmpty() ? "this value of " + std::string(property.meta.name()) + " has no text form"
                                           : utf8(why));
  }
  return utf8(*text);
}

void ObjectModel::WriteText(TObjectRef found, const TPropertyPath& path, std::string_view text) {
  QObject& object = objectOf(found);
  const Property property = propertyOf(object, path.property);
  if (!property.found()) throw std::runtime_error(noProperty(object, qstring(path.property)));
  if (property.state) {
    if (!property.state->write(object, qstring(text))) {
      throw std::runtime_error(quoted(text) + " is not a valid value of " + path.property);
    }
    return;
  }
  // Checked before the text is converted, so a refused property is reported as such even when its
  // text is invalid too.
  if (const TPropertyAccess access = accessOf(object, property.meta, component_); access != TPropertyAccess::readable) {
    throw std::runtime_error(AccessProblem(access, property.meta.name(), classNameOf(object)));
  }
  const std::optional<QVariant> value = valueOf(property.meta, qstring(text));
  if (!value) throw std::runtime_error(quoted(text) + " is not a valid " + property.meta.typeName());
  if (!property.meta.write(&object, *value)) {
    throw std::runtime_error("the property " + std::string(property.meta.name()) + " of " + classNameOf(object) +
                             " did not take " + quoted(text));
  }
}

}  // namespace keepwise::qt::detail
