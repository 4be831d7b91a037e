#include <keepwise/persistence/keepwise.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string_view>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/locale_settings.h>
#include <keepwise/platform/core/property_kinds.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>

namespace keepwise {

using platform::TComponent;
using platform::TStringList;

// What is saved and where may only be chosen by the program: loaded text
// choosing the file or key the next save writes to could make a planted
// settings file write into any file the user may write. StoreTarget stays
// loadable, but only for a program that lists it (see LoadEntry): it only
// picks one of the two stores the program set up, yet a line planted in one
// store would otherwise turn the next save to the other, emptying a key that
// another program may share and leaving this file never written again.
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

  // Whether `other` names the same property, as the owner resolves names:
  // without regard to ASCII letter case.
  bool SameAs(const TPropertyPath& other) const {
    return platform::SameText(component, other.component) && platform::SameText(property, other.property);
  }

  // The object the path names, or null when the owner owns no such component.
  platform::TPersistent* Target(TComponent& owner) const {
    if (component.empty()) return &owner;
    return owner.FindComponent(component);
  }
  const platform::TPersistent* Target(const TComponent& owner) const {
    if (component.empty()) return &owner;
    return owner.FindComponent(component);
  }
};

// One call's view of the chosen store, opened for the owner.
class TStore {
 public:
  virtual ~TStore() = default;
  // Calls `load(name, text)` for each stored entry, in the store's order,
  // where text() reads the entry's text; the store must not change until
  // the visit returns.
  using TLoad = std::function<void(const std::string& name, const std::function<std::string()>& text)>;
  virtual void VisitEntries(const TLoad& load) = 0;
  virtual void Empty() = 0;
  virtual void Write(const std::string& name, const std::string& value) = 0;
  virtual void Close() = 0;
  // Where the store is, in words, for the trace.
  virtual std::string Where() const = 0;
  // What the store did that the user should hear of (a lock gone without, a
  // link not followed), each once.
  virtual std::vector<std::string> TakeNotes() = 0;
};

class TIniStore : public TStore {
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

class TRegistryStore : public TStore {
 public:
  explicit TRegistryStore(const std::string& key) : key_(key) { opened_ = registry_.OpenKey(key, true); }
  bool Opened() const { return opened_; }
  const std::string& Key() const { return key_; }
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

std::unique_ptr<TStore> OpenStore(TStoreTarget target, const TKeepwise& keepwise, const TComponent& owner) {
  if (target == stRegistry) return std::make_unique<TRegistryStore>(keepwise.RegKey() + "\\" + owner.Name());
  return std::make_unique<TIniStore>(IniFilePath(keepwise.IniFile()), owner.Name());
}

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

// Why `path` names nothing that SaveProps can write and LoadProps can load
// back; empty when it names a published property, readable and writable,
// with a text form. Finds the component and the property exactly as loading
// and saving do.
std::string ProblemOf(const TPropertyPath& path, const TComponent& owner) {
  const platform::TPersistent* object = path.Target(owner);
  if (!object) {
    std::string reason = "the owner has no component named " + path.component;
    if (owner.ClassInfo().FindProperty(path.component)) {
      return "a path cannot reach inside a property (" + reason + ")";
    }
    if (const TComponent* unnamed = UnnamedWithProperty(owner, path.property)) {
      reason += " (it owns a " + unnamed->ClassName() + " that publishes " + path.property +
                " but has no Name, and only its Name finds a component)";
    }
    return reason;
  }
  if (path.property.empty()) return "the path names no property after the \".\"";
  const platform::TPropInfo* prop = object->ClassInfo().FindProperty(path.property);
  if (!prop) {
    size_t dot = path.property.find('.');
    if (dot != std::string::npos && object->ClassInfo().FindProperty(path.property.substr(0, dot))) {
      return "a path cannot reach inside a property (" + object->ClassName() + " publishes no property named " +
             path.property + ")";
    }
    return object->ClassName() + " publishes no property named " + path.property;
  }
  if (const char* kind = platform::KindWithoutTextForm(prop->type->kind)) {
    return std::string(kind) + " has no text form";
  }
  if (!prop->get) return "the property " + prop->name + " of " + object->ClassName() + " cannot be read";
  if (!prop->set) {
    return "the property " + prop->name + " of " + object->ClassName() +
           " is read-only: it would be saved and never loaded";
  }
  if (!prop->loadable) {
    return "the property " + prop->name + " of " + object->ClassName() +
           " is never loaded from a store: it would be saved and never loaded";
  }
  return "";
}

// Problems of the component itself, which every line shares.
std::string ProblemOfOwner(const TComponent* owner) {
  if (!owner) return "the component has no owner whose properties it could remember";
  if (owner->Name().empty()) {
    return "the owner, a " + owner->ClassName() +
           ", has no Name: its entries would go to a section or key without a name";
  }
  return "";
}

// The trace that a developer turns on with KEEPWISE_TRACE: each line on
// standard error, whole, so lines from one call stay apart from others.
class TTrace {
 public:
  TTrace(const char* operation, const TComponent* owner) : on_(Wanted()) {
    if (!on_) return;
    prefix_ = std::string("keepwise: ") + operation;
    if (!owner) return;
    prefix_ += " of " + (owner->Name().empty() ? "a " + owner->ClassName() + " without a Name" : owner->Name());
  }
  bool On() const { return on_; }
  void Say(std::string_view text) const {
    if (!on_) return;
    std::string line = prefix_ + ": " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  void PassOver(std::string_view entry, std::string_view why) const {
    if (on_) Say("passes over " + std::string(entry) + ": " + std::string(why));
  }
  // Why an entry failed: what is wrong with its path when something is,
  // otherwise what the failure said (a text that does not convert).
  void PassOver(const TPropertyPath& path, const TComponent& owner, const std::exception& failure) const {
    if (!on_) return;
    std::string why = ProblemOf(path, owner);
    PassOver(path.StoredName(), why.empty() ? std::string(failure.what()) : why);
  }

 private:
  static bool Wanted() {
    const char* value = std::getenv("KEEPWISE_TRACE");
    return value && *value && std::string_view(value) != "0";
  }

  bool on_;
  std::string prefix_;
};

// Whether a line of `storedProps` names `path`, taken as SaveProps takes it.
bool Lists(const platform::TStrings& storedProps, const TPropertyPath& path) {
  for (int i = 0; i < storedProps.Count(); ++i) {
    if (TPropertyPath(platform::Trim(storedProps[i])).SameAs(path)) return true;
  }
  return false;
}

// Whether `property` of `object` chooses which store a TKeepwise uses.
bool ChoosesTheStore(const platform::TPersistent& object, const std::string& property) {
  return object.ClassInfo().InheritsFrom(TKeepwise::StaticClassInfo()) && platform::SameText(property, "StoreTarget");
}

// A failure in words for the trace: its message, and its reason where the
// message is the system's own text and says no more.
std::string Described(const std::exception& failure) {
  const auto* platformError = dynamic_cast<const platform::Exception*>(&failure);
  if (!platformError || platformError->Reason().empty()) return failure.what();
  return std::string(failure.what()) + " (" + platformError->Reason() + ")";
}

void SayNotes(TStore& store, const TTrace& trace) {
  for (const std::string& note : store.TakeNotes()) trace.Say(note);
}

// Runs one step of a save; when it fails, the trace hears what the store
// noted and, after `onFailure`, why it failed, and the failure goes on.
void TracedStep(TStore& store, const TTrace& trace, const std::string& onFailure, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& failure) {
    SayNotes(store, trace);
    trace.Say(onFailure + Described(failure));
    throw;
  }
}

// Loads one stored entry into the property it names; an entry that names
// nothing or does not apply is passed over.
void LoadEntry(const std::string& name, const std::function<std::string()>& readText, TComponent& owner,
               const platform::TStrings& storedProps, const TTrace& trace) {
  if (name.empty()) {
    trace.PassOver("an entry without a name", "it names no property");
    return;
  }
  TPropertyPath path(name);
  platform::TPersistent* object = path.Target(owner);
  if (!object) {
    if (trace.On()) trace.PassOver(name, ProblemOf(path, owner));
    return;
  }
  if (ChoosesTheStore(*object, path.property) && !Lists(storedProps, path)) {
    trace.PassOver(name, "it chooses the store, which a stored entry may change only when StoredProps lists " +
                               path.StoredName());
    return;
  }
  try {
    std::string text = readText();
    if (!text.empty()) platform::LoadPropText(*object, path.property, text);
    else trace.PassOver(name, "the stored text is empty, so nothing is assigned");
  } catch (const std::exception& failure) {
    // One entry that does not apply must not keep the others from loading.
    trace.PassOver(path, owner, failure);
  }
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
  const TTrace trace("LoadProps", owner);
  if (storedProps_->Count() == 0 || !owner) {
    trace.Say(owner ? "StoredProps is empty: nothing is loaded" : "the component has no owner: nothing is loaded");
    return;
  }
  const TStoreTarget target = storeTarget_;
  // One answer from the user's locale for every value this load converts.
  platform::TFormatSettingsScope formatSettings;
  try {
    std::unique_ptr<TStore> store = OpenStore(target, *this, *owner);
    if (trace.On()) trace.Say("reads " + store->Where());
    // The entries are visited where the store keeps them: a list of their
    // names would be the largest block of memory a large load holds.
    store->VisitEntries([&](const std::string& name, const std::function<std::string()>& text) {
      LoadEntry(name, text, *owner, *storedProps_, trace);
    });
    SayNotes(*store, trace);
    store->Close();
  } catch (const std::exception& failure) {
    // Loading restores what it can; a store that cannot be read or created
    // leaves the owner as designed.
    trace.Say(std::string("loads nothing more: ") + failure.what());
  }
}

void TKeepwise::SaveProps() {
  TComponent* owner = Owner();
  const TTrace trace("SaveProps", owner);
  if (storedProps_->Count() == 0) {
    trace.Say("StoredProps is empty: nothing is saved and the store keeps what it holds");
    return;
  }
  if (!owner) throw platform::EComponentError(platform::Format("%s has no owner whose properties it could save", {Name()}));
  const TStoreTarget target = storeTarget_;
  std::unique_ptr<TStore> store = OpenStore(target, *this, *owner);
  if (auto* registry = dynamic_cast<TRegistryStore*>(store.get()); registry && !registry->Opened()) {
    trace.Say("writes nothing: the key cannot be opened, " + store->Where());
    throw platform::ERegistryException(
        platform::Format("Failed to open or create the registry key %s", {"HKEY_CURRENT_USER\\" + registry->Key()}));
  }
  // One answer from the user's locale for every value this save converts.
  platform::TFormatSettingsScope formatSettings;
  TracedStep(*store, trace, "writes nothing: ", [&] { store->Empty(); });
  // Said once the store has chosen the file it writes: the per-user copy,
  // when the program's own file cannot be written.
  if (trace.On()) trace.Say("writes " + store->Where());
  const int count = storedProps_->Count();
  for (int i = 0; i < count; ++i) {
    std::string line = platform::Trim((*storedProps_)[i]);
    if (line.empty()) {
      trace.PassOver("line " + std::to_string(i + 1) + " of StoredProps", "it is blank");
      continue;
    }
    TPropertyPath path(line);
    const platform::TPersistent* object = path.Target(*owner);
    if (!object) {
      if (trace.On()) trace.PassOver(line, ProblemOf(path, *owner));
      continue;
    }
    try {
      store->Write(path.StoredName(), platform::GetPropText(*object, path.property));
      if (trace.On()) {
        std::string problem = ProblemOf(path, *owner);
        if (!problem.empty()) trace.Say("writes " + path.StoredName() + ", which will never load: " + problem);
      }
    } catch (const std::exception& failure) {
      // A property that has no text form, or one entry that cannot be
      // written, must not keep the other entries from being saved.
      trace.PassOver(path, *owner, failure);
    }
  }
  TracedStep(*store, trace, "fails: ", [&] { store->Close(); });
  SayNotes(*store, trace);
}

std::vector<std::string> TKeepwise::CheckStoredProps() const {
  std::vector<std::string> problems;
  const TComponent* owner = Owner();
  if (std::string problem = ProblemOfOwner(owner); !problem.empty()) problems.push_back(problem);
  if (!owner) return problems;
  for (int i = 0; i < storedProps_->Count(); ++i) {
    std::string line = platform::Trim((*storedProps_)[i]);
    if (line.empty()) continue;
    if (std::string problem = ProblemOf(TPropertyPath(line), *owner); !problem.empty()) {
      problems.push_back(line + ": " + problem);
    }
  }
  return problems;
}

}  // namespace keepwise
