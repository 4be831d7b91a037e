/*
 * Turns a choice of store into one object through which an owner's entries are visited, emptied
 * and written, whether they lie in an INI section or under a registry key. OpenComponentStore
 * builds the store, and each store then passes its calls on to the platform object it holds. A
 * save needs Empty first, then the Writes, then Close.
 */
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
  void VisitEntries(const TVisit& visit) override {
    // Each INI entry is plain text, so the refusal passed on is null.
    ini_.VisitSection(section_, [&](std::string_view name, std::string_view text) { visit(name, text, nullptr); });
  }
  void Empty() override { ini_.EraseSection(section_); }
  void Write(const std::string& name, const std::string& value) override { ini_.WriteString(section_, name, value); }
  // No destructor in this class calls UpdateFile, so a caller that has written must call Close
  // itself.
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
  // A failed open is only remembered in opened_, so a store opened just for reading is still
  // built.
  explicit TRegistryStore(const std::string& key) : key_(key) { opened_ = registry_.OpenKey(key, true); }
  void VisitEntries(const TVisit& visit) override {
    registry_.VisitStrings(visit);
  }
  void Empty() override {
    // Write makes no such check, so calling Empty first is what reports a key that failed to open.
    if (!opened_) {
      throw platform::ERegistryException(
          platform::Format("Failed to open or create the registry key %s", {"HKEY_CURRENT_USER\\" + key_}));
    }
    registry_.DeleteValues();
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
  // Nothing is put between folder and name, so the folder must end in its separator.
  return platform::ExtractFilePath(platform::ExeFileName()) + iniFile;
}

}  // namespace

std::unique_ptr<TComponentStore> OpenComponentStore(TStoreTarget target, const std::string& iniFile,
                                                    const std::string& regKey, const std::string& ownerName) {
  // With regKey "Software\My Program" and owner "Form1" the key is "Software\My Program\Form1".
  // Any target other than stRegistry gets the INI file.
  if (target == stRegistry) return std::make_unique<TRegistryStore>(regKey + "\\" + ownerName);
  return std::make_unique<TIniStore>(IniFilePath(iniFile), ownerName);
}

}  // namespace keepwise
