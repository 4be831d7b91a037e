#include <keepwise/persistence/component_store.h>

#include <string_view>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>

namespace keepwise {

namespace {

class TIniStore : public TComponentStore {
 public:
  TIniStore(const std::string& fileName, std::string section) : ini_(fileName), section_(std::move(section)) {}
  void VisitEntries(const TLoad& load) override {
    ini_.VisitSection(section_, [&](std::string_view name, std::string_view value) {
      load(std::string(name), [&] { return std::string(value); });
    });
  }
  void Empty() override { ini_.EraseSection(section_); }
  void Write(const std::string& name, const std::string& value) override { ini_.WriteString(section_, name, value); }
  void Close() override { ini_.UpdateFile(); }
  std::vector<std::string> TakeNotes() override { return ini_.TakeNotes(); }
  std::string Where() const override {
    return "INI file " + ini_.ServingFileName() + ", section [" + section_ + "]";
  }

 private:
  platform::TIniFile ini_;
  std::string section_;
};

class TRegistryStore : public TComponentStore {
 public:
  explicit TRegistryStore(const std::string& key) : key_(key) { opened_ = registry_.OpenKey(key, true); }
  void VisitEntries(const TLoad& load) override {
    registry_.VisitValueNames([&](std::string_view visited) {
      const std::string name(visited);
      load(name, [&] { return registry_.ReadString(name); });
    });
  }
  // The names are gathered before the first delete, which changes what a
  // visit walks: in one string, each followed by a NUL (no value name holds
  // one), a third of what a list of them holds at the size of a large save.
  void Empty() override {
    if (!opened_) {
      throw platform::ERegistryException(
          platform::Format("Failed to open or create the registry key %s", {"HKEY_CURRENT_USER\\" + key_}));
    }
    std::string names;
    registry_.VisitValueNames([&](std::string_view name) {
      names += name;
      names += '\0';
    });
    for (std::string_view rest = names; !rest.empty();) {
      const size_t end = rest.find('\0');
      registry_.DeleteValue(std::string(rest.substr(0, end)));
      rest.remove_prefix(end + 1);
    }
  }
  void Write(const std::string& name, const std::string& value) override { registry_.WriteString(name, value); }
  void Close() override { registry_.CloseKey(); }
  std::vector<std::string> TakeNotes() override { return registry_.TakeNotes(); }
  std::string Where() const override {
    return "registry hive " + platform::CurrentUserHivePath() + ", key HKEY_CURRENT_USER\\" + key_;
  }

 private:
  platform::TRegistry registry_{platform::KEY_ALL_ACCESS};
  std::string key_;
  bool opened_ = false;
};

// A relative IniFile lies in the program's folder; an absolute one (a file
// below $XDG_CONFIG_HOME, say) is used as it stands, since appending it to
// the program's folder would name a file that no one meant.
std::string IniFilePath(const std::string& iniFile) {
  if (!iniFile.empty() && (iniFile.front() == '/' || iniFile.front() == '\\')) return iniFile;
  return platform::ExtractFilePath(platform::ExeFileName()) + iniFile;
}

}  // namespace

std::unique_ptr<TComponentStore> OpenComponentStore(TStoreTarget target, const std::string& iniFile,
                                                    const std::string& regKey, const std::string& ownerName) {
  if (target == stRegistry) return std::make_unique<TRegistryStore>(regKey + "\\" + ownerName);
  return std::make_unique<TIniStore>(IniFilePath(iniFile), ownerName);
}

}  // namespace keepwise
