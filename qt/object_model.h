// Qt's objects as the component's rules see them: "windowTitle" names a
// property of the owner, "nameEdit.text" a property of the one object below
// the owner, at any depth, whose objectName is nameEdit. A property name is
// looked up, for the owner, among the window's geometry first, then among
// the states a widget keeps outside its properties, then among the object's
// real (static) Q_PROPERTYs. A dynamic property is never read or written,
// and a missing one never becomes one.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QMetaProperty>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <keepwise/persistence/stored_props.h>

namespace keepwise::qt::detail {

class WindowGeometry;
struct StateProperty;

class ObjectModel : public TObjectModel {
 public:
  // Looks at the objects below `owner` once: the model serves one load,
  // save or check, during which no object is renamed. `geometry` is the
  // owner window's, null for an owner that is no window. `component` is the
  // class of the component that remembers the properties, whose own
  // settings a store must not change.
  ObjectModel(QObject& owner, WindowGeometry* geometry, const QMetaObject& component);

  std::string OwnerName() const override;
  std::string OwnerClassName() const override;
  TObjectRef Find(const TPropertyPath& path) const override;
  std::string ProblemOf(const TPropertyPath& path) const override;
  // A window's position may be unknown now (under Wayland).
  bool KnowsEveryValue() const override { return geometry_ == nullptr; }
  // Only listed entries load at all.
  std::string LoadsOnlyWhenListed(TObjectRef, const TPropertyPath&) const override { return ""; }
  std::string WhyKept(TObjectRef object, const TPropertyPath& path) const override;
  std::string ReadText(TObjectRef object, const TPropertyPath& path) const override;
  void WriteText(TObjectRef object, const TPropertyPath& path, std::string_view text) override;

 private:
  // The property a name finds on one object: a value kept outside the
  // object's Q_PROPERTYs (the owner window's geometry, a widget's state), or
  // a real Q_PROPERTY.
  struct Property {
    const StateProperty* state = nullptr;
    QMetaProperty meta;
    bool found() const { return state || meta.isValid(); }
  };
  Property propertyOf(const QObject& object, const std::string& name) const;
  void index(const QObject& parent);
  QObject* target(const TPropertyPath& path) const;
  static QObject& objectOf(TObjectRef object) { return *static_cast<QObject*>(object.object); }
  std::string noObject(const QString& name) const;
  std::string noProperty(const QObject& object, const QString& name) const;

  QObject& owner_;
  WindowGeometry* geometry_;
  const QMetaObject& component_;
  // The objects below the owner by objectName: the first of each name and
  // how many share it. A pointer that notices when its object goes, for an
  // object that a property assigned during a load deletes.
  struct Named {
    QPointer<QObject> object;
    int count = 0;
  };
  QHash<QString, Named> byName_;
};

}  // namespace keepwise::qt::detail
