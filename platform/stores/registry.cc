#include <keepwise/platform/stores/registry.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/change_log.h>
#include <keepwise/platform/stores/file_io.h>
#include <keepwise/platform/stores/reg_hive.h>
#include <keepwise/platform/stores/store_file.h>

namespace keepwise::platform {

namespace {

constexpr const char* kRootName = "HKEY_CURRENT_USER";
// The hive is the user's private data: only its owner may read it.
constexpr TStoreFileOptions kHiveFileOptions{0600, 0700};
// How many numbered names a damaged hive's copy may try before giving up.
constexpr int kMaxBackupNumber = 999;

// Copies a hive that held lines this program could not read to a new file
// beside it ("<hive>.bak", or "<hive>.bak.N" when that exists), so that
// rewriting the hive loses nothing the user had. Throws ERegistryException
// when no copy can be made; the hive must then not be replaced.
void SetDamagedHiveAside(const std::string& hivePath, std::string_view bytes) {
  for (int number = 0; number <= kMaxBackupNumber; ++number) {
    std::string path = hivePath + ".bak" + (number == 0 ? "" : "." + std::to_string(number));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    bool written = WriteAll(fd, bytes, 0) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written) return;
    unlink(path.c_str());
    break;
  }
  throw ERegistryException(Format("Unable to keep a copy of the damaged hive %s", {hivePath}));
}

// The hive in `file` now, empty when there is no file. A hive too large for
// the memory at hand fails as one that cannot be read (EFileError), so that
// nothing is loaded from it and nothing is written over it.
std::unique_ptr<TRegHive> ReadHive(TStoreFile& file) {
  try {
    std::optional<std::string> bytes = file.Read();
    return std::make_unique<TRegHive>(TRegHive::Parse(bytes ? std::move(*bytes) : std::string()));
  } catch (const std::bad_alloc&) {
    throw EFileError(Format("Unable to read %s (too large for the memory at hand)", {file.Path()}));
  }
}

}  // namespace

std::string CurrentUserHivePath() {
  std::string folder = CurrentUserConfigFolder();
  if (folder.empty()) return "";
  return folder + "/keepwise/" + kRootName + ".reg";
}

TRegistry::TRegistry(uint32_t access) : TRegistry(access, "") {}

TRegistry::TRegistry(uint32_t access, std::string hivePath)
    : access_(access), hivePath_(std::move(hivePath)), changes_(std::make_unique<TChangeLog>()) {}

std::string TRegistry::HivePath() const { return hivePath_.empty() ? CurrentUserHivePath() : hivePath_; }

TRegistry::~TRegistry() {
  try {
    CloseKey();
  } catch (const std::exception&) {
    // A destructor must not throw; whoever needs to know calls CloseKey().
  }
}

bool TRegistry::CanSetValues() const { return (access_ & KEY_SET_VALUE) != 0; }

std::vector<std::string> TRegistry::FullPath(std::string_view key) {
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  std::vector<std::string> fullPath = SplitKeyPath(key);
  fullPath.insert(fullPath.begin(), kRootName);
  return fullPath;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  std::string_view path = key;
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  std::vector<std::string> fullPath = FullPath(key);
  if (!IsValidKeyPath(fullPath)) return false;

  std::string hivePath = HivePath();
  if (hivePath.empty()) return false;
  auto file = std::make_unique<TStoreFile>(hivePath, kHiveFileOptions);
  std::unique_ptr<TRegHive> hive;
  try {
    hive = ReadHive(*file);
  } catch (const EFileError&) {
    return false;
  }
  hive->AddKey({kRootName});  // the root is always there, whether the file names it or not
  TRegKey* found = hive->FindKey(fullPath);
  if (!found && !canCreate) return false;

  file_ = std::move(file);
  hive_ = std::move(hive);
  if (!found) {
    try {
      LockForChange();
    } catch (const ERegistryException&) {
      Reset();
      return false;
    }
    changes_->Add("");
    found = &hive_->AddKey(fullPath);
  }
  open_ = true;
  currentPath_ = std::string(path);
  keyPath_ = std::move(fullPath);
  key_ = found;
  return true;
}

void TRegistry::CloseKey() {
  if (!open_ && !file_) return;
  try {
    Save();
  } catch (const std::exception& error) {
    std::string keyName = std::string(kRootName) + (currentPath_.empty() ? "" : "\\" + currentPath_);
    std::string hivePath = file_->Path();
    Reset();
    throw ERegistryException(
        Format("Failed to save the registry key %s to %s: %s", {keyName, hivePath, error.what()}));
  }
  Reset();
}

void TRegistry::Reset() {
  open_ = false;
  lockFailure_.clear();
  currentPath_.clear();
  keyPath_.clear();
  key_ = nullptr;
  changes_->Clear();
  hive_.reset();
  if (file_) {
    for (std::string& note : file_->TakeNotes()) notes_.push_back(std::move(note));
  }
  file_.reset();  // releases the lock
}

std::vector<std::string> TRegistry::TakeNotes() {
  std::vector<std::string> notes = std::exchange(notes_, {});
  if (file_) {
    for (std::string& note : file_->TakeNotes()) notes.push_back(std::move(note));
  }
  return notes;
}

void TRegistry::LockForChange() {
  // Waiting again at every change would stretch one stuck program's hold into
  // a wait as long as the number of changes.
  if (!lockFailure_.empty()) throw ERegistryException(lockFailure_);
  try {
    file_->Lock();
  } catch (const EFileError& error) {
    lockFailure_ = error.what();
    throw ERegistryException(lockFailure_);
  }
}

void TRegistry::Save() {
  // Changes that failed for want of the lock are lost: the caller must hear
  // so even though nothing else is left to write.
  if (!lockFailure_.empty()) throw ERegistryException(lockFailure_);
  if (changes_->Empty()) return;
  if (file_->ChangedSinceRead()) {
    // Another program saved the hive since it was read: make this object's
    // changes again on what is there now, so that its changes are kept too.
    std::unique_ptr<TRegHive> fresh = ReadHive(*file_);
    ReplayOn(*changes_, *fresh, keyPath_);
    hive_ = std::move(fresh);
    key_ = nullptr;
  }
  if (!hive_->UnreadableLines().empty()) SetDamagedHiveAside(file_->Path(), hive_->Bytes());
  file_->Replace([this](TContentSink& sink) { hive_->Write(sink); });
}

void TRegistry::GetValueNames(TStrings& names) {
  names.Clear();
  if (!open_) return;
  // Sized once, as the INI store's ReadSection does: a list grown by doubling
  // holds up to twice the room its names need.
  if (key_->ValueCount() <= static_cast<size_t>(INT_MAX)) names.SetCapacity(static_cast<int>(key_->ValueCount()));
  VisitValueNames([&](std::string_view name) { names.Add(std::string(name)); });
}

void TRegistry::VisitValueNames(const std::function<void(std::string_view)>& visit) {
  if (!open_) return;
  key_->ForEachValueName(visit);
}

bool TRegistry::ValueExists(const std::string& name) { return open_ && key_->HasValue(name); }

void TRegistry::GetKeyNames(TStrings& names) {
  names.Clear();
  if (!open_) return;
  // Sub keys are known once the whole hive is read into keys; the open key
  // stays where it is.
  hive_->Roots();
  for (const TRegKey& subKey : key_->SubKeys()) names.Add(subKey.Name());
}

namespace {

void AddKeyTree(const TRegKey& key, const std::string& path, std::vector<TRegFileKey>& keys) {
  TRegFileKey read{path, false, {}};
  for (TRegValue& value : key.Values()) read.values.push_back(TRegFileValue{std::move(value.name), value.type, std::move(value.data), false});
  keys.push_back(std::move(read));
  for (const TRegKey& subKey : key.SubKeys()) AddKeyTree(subKey, path + "\\" + subKey.Name(), keys);
}

}  // namespace

std::vector<TRegFileKey> TRegistry::ReadKeyTree() {
  std::vector<TRegFileKey> keys;
  if (!open_) return keys;
  hive_->Roots();  // every key below the open one is known then
  // The path spelled as the hive spells its keys, whatever case OpenKey had.
  std::string path = kRootName;
  for (size_t depth = 2; depth <= keyPath_.size(); ++depth) {
    path += "\\" + hive_->FindKey(std::vector<std::string>(keyPath_.begin(), keyPath_.begin() + depth))->Name();
  }
  AddKeyTree(*key_, path, keys);
  return keys;
}

bool TRegistry::ReadData(const std::string& name, uint32_t& type, std::string& data) {
  if (!open_) return false;
  const TFoundValue value = key_->FindValue(name);
  if (!value) return false;
  type = value->type;
  data = value->data;
  return true;
}

namespace {

// Why the value `name`, read as `value`, is no string, in the words of the
// error; "" when it is one. A value without data reads as empty text
// whatever its type says, as Windows' string reader reports it: there is
// nothing to misread.
std::string NoStringReason(std::string_view name, const TRegKey::TText& value) {
  if (!value.hasData || value.type == REG_SZ || value.type == REG_EXPAND_SZ) return "";
  return Format("Invalid data type for '%s'", {std::string(name)});
}

}  // namespace

std::string TRegistry::ReadString(const std::string& name) {
  if (!open_) return "";
  std::optional<TRegKey::TText> value = key_->ReadText(name);
  if (!value) return "";
  if (std::string reason = NoStringReason(name, *value); !reason.empty()) throw ERegistryException(reason);
  return std::move(value->text);
}

void TRegistry::VisitStrings(const TStringVisit& visit) {
  if (!open_) return;
  key_->ForEachText([&](std::string_view name, const TRegKey::TText& value) {
    const std::string reason = NoStringReason(name, value);
    if (reason.empty()) {
      visit(name, value.text, nullptr);
    } else {
      visit(name, {}, std::make_exception_ptr(ERegistryException(reason)));
    }
  });
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  BeginSet(name);
  RecordSet(key_->SetText(name, value), LoggedRegText(value));
}

void TRegistry::WriteData(const std::string& name, TRegDataType type, const std::string& data) {
  BeginSet(name);
  RecordSet(key_->SetValue(name, type, data), LoggedRegValue(type, data));
}

void TRegistry::RecordSet(size_t place, std::string_view logged) {
  // Recorded as the key spells the value, which a replay keeps.
  changes_->Set("", key_->NameAt(place), logged);
}

void TRegistry::BeginSet(const std::string& name) {
  if (!open_ || !CanSetValues() || !IsValidValueName(name)) {
    throw ERegistryException(Format("Failed to set data for '%s'", {name}));
  }
  LockForChange();
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!open_ || !CanSetValues()) return false;
  // The lock is taken only when there is a value to delete: a program that
  // deletes nothing keeps no other program from saving.
  try {
    return key_->DeleteValue(name, [this](std::string_view kept) {
      LockForChange();
      changes_->Delete("", kept);
    });
  } catch (const ERegistryException&) {
    return false;
  }
}

bool TRegistry::DeleteValues() {
  if (!open_ || !CanSetValues()) return false;
  // The names are gathered before the first delete, which changes what a
  // visit walks: in one string, each followed by a NUL (no value name holds
  // one), a third of what a list of them holds at the size of a large save.
  std::string names;
  key_->ForEachValueName([&](std::string_view name) {
    names += name;
    names += '\0';
  });
  for (std::string_view rest = names; !rest.empty();) {
    const size_t end = rest.find('\0');
    DeleteValue(std::string(rest.substr(0, end)));
    rest.remove_prefix(end + 1);
  }
  return true;
}

bool TRegistry::ChangeUnderLock(const std::string& what, const std::function<bool(TRegHive&)>& change) {
  CloseKey();
  const std::string hivePath = HivePath();
  const auto failure = [&](const std::string& reason) {
    return ERegistryException(Format("Failed to %s in %s: %s", {what, hivePath, reason}));
  };
  if (!CanSetValues()) throw failure("the registry was opened for reading only");
  if (hivePath.empty()) throw failure("neither XDG_CONFIG_HOME nor a home folder is known");
  TStoreFile file(hivePath, kHiveFileOptions);
  // What the file did is for TakeNotes() also when the change fails.
  struct TNotesKept {
    TStoreFile& file;
    std::vector<std::string>& notes;
    ~TNotesKept() {
      for (std::string& note : file.TakeNotes()) notes.push_back(std::move(note));
    }
  } notesKept{file, notes_};
  try {
    // The change is first made on the hive read without the lock, so that a
    // change that finds nothing to do keeps no program from saving.
    std::unique_ptr<TRegHive> hive = ReadHive(file);
    if (!change(*hive)) return false;
    file.Lock();
    if (file.ChangedSinceRead()) {
      hive = ReadHive(file);
      if (!change(*hive)) return false;
    }
    if (!hive->UnreadableLines().empty()) SetDamagedHiveAside(hivePath, hive->Bytes());
    file.Replace([&](TContentSink& sink) { hive->Write(sink); });
  } catch (const EFileError& error) {
    throw failure(error.what());
  } catch (const ERegistryException& error) {
    throw failure(error.what());
  } catch (const std::bad_alloc&) {
    // The tree made from the hive or its new text did not fit in memory;
    // the file is as it was.
    throw failure("the hive is too large for the memory at hand");
  }
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::vector<std::string> fullPath = FullPath(key);
  std::string keyName = fullPath.front();
  for (size_t i = 1; i < fullPath.size(); ++i) keyName += "\\" + fullPath[i];
  // The root itself is no key that can be deleted.
  if (fullPath.size() < 2 || !IsValidKeyPath(fullPath)) {
    CloseKey();
    return false;
  }
  return ChangeUnderLock("delete the registry key " + keyName,
                         [&](TRegHive& hive) { return hive.RemoveKey(fullPath); });
}

void TRegistry::ImportKeys(const std::vector<TRegFileKey>& keys) {
  std::vector<std::vector<std::string>> paths;
  for (const TRegFileKey& key : keys) {
    std::vector<std::string> path = SplitKeyPath(key.path);
    const bool belowRoot = !path.empty() && SameTextAnyCase(path.front(), kRootName) && (path.size() > 1 || !key.remove);
    if (!belowRoot || !IsValidKeyPath(path)) {
      throw ERegistryException(Format("Failed to import the registry key %s: it is no key below %s", {key.path, kRootName}));
    }
    for (const TRegFileValue& value : key.values) {
      if (!IsValidValueName(value.name)) {
        throw ERegistryException(Format("Failed to import the value '%s' of the registry key %s", {value.name, key.path}));
      }
    }
    path.front() = kRootName;  // the root as the hive spells it
    paths.push_back(std::move(path));
  }
  ChangeUnderLock("import registry keys", [&](TRegHive& hive) {
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].remove) {
        hive.RemoveKey(paths[k]);
        continue;
      }
      TRegKey& key = hive.AddKey(paths[k]);
      for (const TRegFileValue& value : keys[k].values) {
        if (value.remove) {
          key.DeleteValue(value.name);
        } else {
          key.SetValue(value.name, value.type, value.data);
        }
      }
    }
    return true;
  });
}

}  // namespace keepwise::platform
