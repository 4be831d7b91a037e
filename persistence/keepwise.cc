#include <keepwise/persistence/keepwise.h>

#include <exception>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/locale_settings.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>

namespace keepwise {

using platform::TComponent;
using platform::TStrings;
using platform::TStringList;

// What is saved and where may only be chosen by the program: loaded text
// choosing the file or key the next save writes to could make a planted
// settings file write into any file the user may write. StoreTarget stays
// loadable: it only picks one of the two stores the program set up.
KEEPWISE_PUBLISH_CLASS(TKeepwise, platform::TComponent,
              NotLoadable(Prop("StoredProps", &TKeepwise::StoredProps, &TKeepwise::SetStoredProps)),
              NotLoadable(Field("RegKey", &TKeepwise::regKey_)),
              NotLoadable(Field("IniFile", &TKeepwise::iniFile_)),
              Field("StoreTarget", &TKeepwise::storeTarget_))

namespace {

// A property path split at its first ".": the owned component's name (empty
// for the owner itself) and the property name, passed on whole.
struct TPropertyPath {
  std::string component;
  std::string property;

  explicit TPropertyPath(const std::string& path) {
    size_t dot = path.find('.');
    if (dot == std::string::npos) {
      property = path;
    } else {
      component = path.substr(0, dot);
      property = path.substr(dot + 1);
    }
  }

  std::string StoredName() const { return component.empty() ? property : component + "." + property; }

  // The object the path names, or null when the owner owns no such component.
  platform::TPersistent* Target(TComponent& owner) const {
    if (component.empty()) return &owner;
    return owner.FindComponent(component);
  }
};

// One call's view of the chosen store, opened for the owner.
class TStore {
 public:
  virtual ~TStore() = default;
  virtual void ListNames(TStrings& names) = 0;
  virtual std::string Read(const std::string& name) = 0;
  virtual void Empty() = 0;
  virtual void Write(const std::string& name, const std::string& value) = 0;
  virtual void Close() = 0;
};

class TIniStore : public TStore {
 public:
  TIniStore(const std::string& fileName, std::string section) : ini_(fileName), section_(std::move(section)) {}
  void ListNames(TStrings& names) override { ini_.ReadSection(section_, names); }
  std::string Read(const std::string& name) override { return ini_.ReadString(section_, name, ""); }
  void Empty() override { ini_.EraseSection(section_); }
  void Write(const std::string& name, const std::string& value) override { ini_.WriteString(section_, name, value); }
  void Close() override { ini_.UpdateFile(); }

 private:
  platform::TIniFile ini_;
  std::string section_;
};

class TRegistryStore : public TStore {
 public:
  explicit TRegistryStore(const std::string& key) : key_(key) { opened_ = registry_.OpenKey(key, true); }
  bool Opened() const { return opened_; }
  const std::string& Key() const { return key_; }
  void ListNames(TStrings& names) override { registry_.GetValueNames(names); }
  std::string Read(const std::string& name) override { return registry_.ReadString(name); }
  void Empty() override {
    TStringList names;
    registry_.GetValueNames(names);
    for (int i = 0; i < names.Count(); ++i) registry_.DeleteValue(names[i]);
  }
  void Write(const std::string& name, const std::string& value) override { registry_.WriteString(name, value); }
  void Close() override { registry_.CloseKey(); }

 private:
  platform::TRegistry registry_{platform::KEY_ALL_ACCESS};
  std::string key_;
  bool opened_ = false;
};

std::unique_ptr<TStore> OpenStore(TStoreTarget target, const TKeepwise& keepwise, const TComponent& owner) {
  if (target == stRegistry) return std::make_unique<TRegistryStore>(keepwise.RegKey() + "\\" + owner.Name());
  return std::make_unique<TIniStore>(platform::ExtractFilePath(platform::ExeFileName()) + keepwise.IniFile(),
                                     owner.Name());
}

}  // namespace

TKeepwise::TKeepwise(TComponent* owner)
    : TComponent(owner),
      storeTarget_(stIniFile),
      iniFile_("Settings.ini"),
      regKey_("Software\\My Company\\My Program"),
      storedProps_(std::make_unique<TStringList>()) {}

TKeepwise::~TKeepwise() = default;

void TKeepwise::LoadProps() {
  TComponent* owner = Owner();
  if (storedProps_->Count() == 0 || !owner) return;
  const TStoreTarget target = storeTarget_;
  // One answer from the user's locale for every value this load converts.
  platform::TFormatSettingsScope formatSettings;
  try {
    std::unique_ptr<TStore> store = OpenStore(target, *this, *owner);
    TStringList names;
    store->ListNames(names);
    const int count = names.Count();
    for (int i = 0; i < count; ++i) {
      const std::string& name = names[i];
      if (name.empty()) continue;
      TPropertyPath path(name);
      platform::TPersistent* object = path.Target(*owner);
      if (!object) continue;
      try {
        std::string text = store->Read(name);
        if (!text.empty()) platform::LoadPropText(*object, path.property, text);
      } catch (const std::exception&) {
        // One entry that does not apply must not keep the others from loading.
      }
    }
    store->Close();
  } catch (const std::exception&) {
    // Loading restores what it can; a store that cannot be read or created
    // leaves the owner as designed.
  }
}

void TKeepwise::SaveProps() {
  TComponent* owner = Owner();
  if (storedProps_->Count() == 0) return;
  if (!owner) throw platform::EComponentError(platform::Format("%s has no owner whose properties it could save", {Name()}));
  const TStoreTarget target = storeTarget_;
  std::unique_ptr<TStore> store = OpenStore(target, *this, *owner);
  if (auto* registry = dynamic_cast<TRegistryStore*>(store.get()); registry && !registry->Opened()) {
    throw platform::ERegistryException(
        platform::Format("Failed to open or create the registry key %s", {"HKEY_CURRENT_USER\\" + registry->Key()}));
  }
  // One answer from the user's locale for every value this save converts.
  platform::TFormatSettingsScope formatSettings;
  store->Empty();
  const int count = storedProps_->Count();
  for (int i = 0; i < count; ++i) {
    std::string line = platform::Trim((*storedProps_)[i]);
    if (line.empty()) continue;
    TPropertyPath path(line);
    const platform::TPersistent* object = path.Target(*owner);
    if (!object) continue;
    try {
      store->Write(path.StoredName(), platform::GetPropText(*object, path.property));
    } catch (const std::exception&) {
      // A property that has no text form, or one entry that cannot be
      // written, must not keep the other entries from being saved.
    }
  }
  store->Close();
}

}  // namespace keepwise
