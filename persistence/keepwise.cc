#include <keepwise/persistence/keepwise.h>

#include <optional>
#include <string_view>

#include <keepwise/persistence/stored_props.h>
#include <keepwise/platform/core/property_kinds.h>
#include <keepwise/platform/core/text.h>

namespace keepwise {

using platform::TComponent;
using platform::TStringList;

// What is saved and where may only be chosen by the program: loaded text
// choosing the file or key the next save writes to could make a planted
// settings file write into any file the user may write. StoreTarget stays
// loadable, but only for a program that lists it (see LoadsOnlyWhenListed):
// it only picks one of the two stores the program set up, yet a line planted
// in one store would otherwise turn the next save to the other, emptying a
// key that another program may share and leaving this file never written
// again.
KEEPWISE_PUBLISH_CLASS(TKeepwise, platform::TComponent,
              NotLoadable(Prop("StoredProps", &TKeepwise::StoredProps, &TKeepwise::SetStoredProps)),
              NotLoadable(Field("RegKey", &TKeepwise::regKey_)),
              NotLoadable(Field("IniFile", &TKeepwise::iniFile_)),
              Field("StoreTarget", &TKeepwise::storeTarget_))

namespace {

// TKeepwise assigns every entry of the owner's section, so that a load also
// restores what the list no longer names, and passes over a stored empty
// text, so that a text box the user emptied shows its designed text again.
constexpr TComponentDesign kDesign{"LoadProps", "SaveProps", "StoredProps", "Name", "a Name",
                                   TComponentDesign::everyStoredEntry, TComponentDesign::passOverEmptyText};

// An owned component without a Name whose class publishes `property`: the
// one a path probably means, since no path can find a component without a
// Name. Null when there is none.
const TComponent* UnnamedWithProperty(const TComponent& owner, const std::string& property) {
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    const TComponent* component = owner.Components(i);
    if (component->Name().empty() && component->ClassInfo().FindProperty(property)) return component;
  }
  return nullptr;
}

// The owner and the components it owns, found by Name, with their published
// properties.
class TComponentModel : public TObjectModel {
 public:
  explicit TComponentModel(TComponent& owner) : owner_(owner) {}

  std::string OwnerName() const override { return owner_.Name(); }
  std::string OwnerClassName() const override { return owner_.ClassName(); }
  TObjectRef Find(const TPropertyPath& path) const override { return {Target(path)}; }
  std::string ProblemOf(const TPropertyPath& path) const override;
  std::string LoadsOnlyWhenListed(TObjectRef object, const TPropertyPath& path) const override {
    const bool choosesTheStore = platform::SameText(path.property, "StoreTarget") &&
                                 ObjectOf(object).ClassInfo().InheritsFrom(TKeepwise::StaticClassInfo());
    return choosesTheStore ? "it chooses the store" : "";
  }
  std::string ReadText(TObjectRef object, const TPropertyPath& path) const override {
    return platform::GetPropText(ObjectOf(object), path.property);
  }
  void WriteText(TObjectRef object, const TPropertyPath& path, std::string_view text) override {
    platform::LoadPropText(ObjectOf(object), path.property, text);
  }

 private:
  // The object the path names, or null when the owner owns no such component.
  platform::TPersistent* Target(const TPropertyPath& path) const {
    if (path.object.empty()) return &owner_;
    return owner_.FindComponent(path.object);
  }
  static platform::TPersistent& ObjectOf(TObjectRef object) {
    return *static_cast<platform::TPersistent*>(object.object);
  }
  std::string NoComponent(const TPropertyPath& path) const;

  TComponent& owner_;
};

std::string TComponentModel::NoComponent(const TPropertyPath& path) const {
  std::string reason = "the owner has no component named " + path.object;
  if (owner_.ClassInfo().FindProperty(path.object)) return InsideAProperty(reason);
  if (const TComponent* unnamed = UnnamedWithProperty(owner_, path.property)) {
    reason += " (it owns a " + unnamed->ClassName() + " that publishes " + path.property +
              " but has no Name, and only its Name finds a component)";
  }
  return reason;
}

std::string TComponentModel::ProblemOf(const TPropertyPath& path) const {
  const platform::TPersistent* object = Target(path);
  if (!object) return NoComponent(path);
  const platform::TPropInfo* prop = object->ClassInfo().FindProperty(path.property);
  if (!prop) {
    size_t dot = path.property.find('.');
    if (dot != std::string::npos && object->ClassInfo().FindProperty(path.property.substr(0, dot))) {
      return InsideAProperty(object->ClassName() + " publishes no property named " + path.property);
    }
    return object->ClassName() + " publishes no property named " + path.property;
  }
  if (const char* kind = platform::KindWithoutTextForm(prop->type->kind)) {
    return std::string(kind) + " has no text form";
  }
  const TPropertyAccess access = !prop->get        ? TPropertyAccess::notReadable
                                 : !prop->set      ? TPropertyAccess::readOnly
                                 : !prop->loadable ? TPropertyAccess::neverLoaded
                                                   : TPropertyAccess::readable;
  return AccessProblem(access, prop->name, object->ClassName());
}

}  // namespace

TKeepwise::TKeepwise(TComponent* owner)
    : TComponent(owner),
      storeTarget_(stIniFile),
      iniFile_("Settings.ini"),
      regKey_("Software\\My Company\\My Program"),
      storedProps_(std::make_unique<TStringList>()) {}

TKeepwise::~TKeepwise() = default;

namespace {

// StoredProps as the rules read it.
class TListLines : public TStoredLines {
 public:
  explicit TListLines(const platform::TStrings& list) : list_(list) {}
  size_t Count() const override { return static_cast<size_t>(list_.Count()); }
  std::string Line(size_t index) const override { return list_[static_cast<int>(index)]; }

 private:
  const platform::TStrings& list_;
};

// The owner as the rules see it; none without an owner.
std::optional<TComponentModel> ModelOf(TComponent* owner) {
  if (!owner) return std::nullopt;
  return TComponentModel(*owner);
}

}  // namespace

void TKeepwise::LoadProps() {
  std::optional<TComponentModel> owner = ModelOf(Owner());
  const TListLines lines(*storedProps_);
  LoadStoredProps(kDesign, {lines, storeTarget_, iniFile_, regKey_, Name()}, owner ? &*owner : nullptr);
}

void TKeepwise::SaveProps() {
  std::optional<TComponentModel> owner = ModelOf(Owner());
  const TListLines lines(*storedProps_);
  SaveStoredProps(kDesign, {lines, storeTarget_, iniFile_, regKey_, Name()}, owner ? &*owner : nullptr);
}

std::vector<std::string> TKeepwise::CheckStoredProps() const {
  const std::optional<TComponentModel> owner = ModelOf(Owner());
  return keepwise::CheckStoredProps(kDesign, TListLines(*storedProps_), owner ? &*owner : nullptr);
}

}  // namespace keepwise
