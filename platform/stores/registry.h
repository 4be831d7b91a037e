// The per-user registry: HKEY_CURRENT_USER kept as one hive file,
// $XDG_CONFIG_HOME/keepwise/HKEY_CURRENT_USER.reg (~/.config when
// XDG_CONFIG_HOME is unset, empty or not absolute), in the text format of .reg
// files so that a person can read and edit it (see reg_hive.h): UTF-8, or
// UTF-16LE with its byte order mark for a hive read so, as the registry
// editor exports one, so that it still imports there. The hive's
// location is asked of the environment each time a TRegistry opens a key. The
// hive is the user's private data: its folder is created with mode 0700 and
// the file with 0600.
//
// A TRegistry reads the hive once, when it opens a key, and writes it back
// whole and atomically, under the hive's lock, when the key is closed and
// something changed; the lock is taken at the first change. When another
// program saved the hive in between, it is read again under the lock and this
// object's changes (keys created, values set, values deleted) are made again
// on it, so that two programs saving different keys lose nothing. When the
// lock cannot be had (another program holds it past the timeout, or the hive
// or its folder cannot be written), that change fails and so does every
// further change at once, without waiting again, until the key is closed;
// closing then reports that the changes were not saved.
//
// A hive with lines that cannot be understood is read leniently: what can be
// understood is used and the rest skipped. Such a hive is never overwritten
// silently: before it is replaced, its bytes are copied unchanged to
// "<hive>.bak" (or "<hive>.bak.1", ".bak.2", ... when that name is taken), and
// when no copy can be made the save fails and the hive stays as it was.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/reg_file.h>
#include <keepwise/platform/stores/reg_types.h>

namespace keepwise::platform {

class TChangeLog;
class TRegHive;
class TRegKey;
class TStoreFile;

// Where HKEY_CURRENT_USER's hive lies now; "" when neither XDG_CONFIG_HOME
// nor a home folder is known.
KEEPWISE_EXPORT std::string CurrentUserHivePath();

class KEEPWISE_EXPORT TRegistry {
 public:
  explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
  // Works on the hive file `hivePath` instead of the current user's, as a
  // tool that looks after another hive does; "" is the current user's.
  TRegistry(uint32_t access, std::string hivePath);
  ~TRegistry();  // closes the key as CloseKey() does, losing a failure
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens `key` below HKEY_CURRENT_USER (a single leading "\" is dropped, and
  // every "\" at its end, as Windows drops them; the path is always taken
  // from the root). With `canCreate`, the key and any missing parents are
  // created (a change, written when the key is closed).
  // A key that is open is closed first, as CloseKey() does. False when the key
  // does not exist and may not be created, a name in the path is empty,
  // longer than 255 characters or holds a line break, or the hive cannot be
  // read (for instance its path is a folder) or, to create the key, locked;
  // no key is open then. An empty path opens the root itself.
  bool OpenKey(const std::string& key, bool canCreate);
  bool HasOpenKey() const { return open_; }
  // The open key's path below the root, as given to OpenKey.
  const std::string& CurrentPath() const { return currentPath_; }

  // Writes the hive if anything changed, then closes the key. Throws
  // ERegistryException naming the key and the hive file when the hive cannot
  // be written or a change failed because its lock could not be had (the key
  // is closed and its changes dropped all the same).
  void CloseKey();

  // Closes the key without saving the changes made since it was opened (the
  // key's creation among them), letting the hive's lock go.
  void DiscardChanges() { Reset(); }

  // Replaces the contents of `names` by the names of all values of the open
  // key, in the hive's order (as in the file, new values last), spelled as
  // stored; empty when no key is open. Names are matched in any letter case
  // everywhere (see reg_hive.h).
  void GetValueNames(TStrings& names);
  // Calls `visit` with each of those names, in the same order, without
  // copying them (the key must not be changed until the visit returns).
  void VisitValueNames(const std::function<void(std::string_view)>& visit);
  // Calls `visit(name, text, refusal)` with each value of the open key, in
  // the same order and in one pass (the key must not be changed until the
  // visit returns): `text` as ReadString() reads the value, or, for a value
  // that ReadString() refuses, "" with the exception it throws as `refusal`
  // (null for a value it reads). Visits nothing when no key is open.
  using TStringVisit =
      std::function<void(std::string_view name, std::string_view text, const std::exception_ptr& refusal)>;
  void VisitStrings(const TStringVisit& visit);
  bool ValueExists(const std::string& name);
  // Replaces the contents of `names` by the names of the open key's sub keys
  // in the hive's order, spelled as stored; empty when no key is open.
  void GetKeyNames(TStrings& names);

  // The open key and every key below it, in tree order (each key before its
  // sub keys), with their values as stored and their full paths from the
  // root's name, read from the hive as it was when the key was opened; empty
  // when no key is open.
  std::vector<TRegFileKey> ReadKeyTree();

  // The type and raw data of the value `name`, as WriteData() takes them;
  // false, leaving both as they were, when no key is open or there is no
  // such value.
  bool ReadData(const std::string& name, uint32_t& type, std::string& data);

  // The text of a REG_SZ or REG_EXPAND_SZ value, as stored (not expanded), up
  // to its first zero character; "" when no key is open or the value is
  // missing or empty. Throws ERegistryException for any other type.
  std::string ReadString(const std::string& name);

  // Sets a REG_SZ value (an empty text is stored as one zero character). An
  // existing value keeps its place and its spelling. Throws
  // ERegistryException when no key is open, the object may not set values
  // (KEY_READ), the name is longer than 16,383 characters or holds a line
  // break, or the hive cannot be locked.
  void WriteString(const std::string& name, const std::string& value);
  // Sets a value of any type from its raw data (REG_SZ and REG_EXPAND_SZ as
  // UTF-16LE with the terminating zero, REG_DWORD as 4 little-endian bytes).
  // Fails as WriteString() does.
  void WriteData(const std::string& name, TRegDataType type, const std::string& data);

  // False when no key is open, the value does not exist, the object may not
  // set values, or the hive cannot be locked.
  bool DeleteValue(const std::string& name);
  // Deletes every value of the open key, each as DeleteValue() does (the
  // sub keys stay). False when no key is open or the object may not set
  // values; a value the hive's lock kept from being deleted stays, and
  // CloseKey() then fails.
  bool DeleteValues();

  // Deletes `key` (a path as OpenKey() takes it, not empty) with all its
  // values and every key below it, closing the open key first as CloseKey()
  // does. The hive is read under its lock and written before the lock is
  // let go, so no program's save in between can be lost. False when there
  // is no such key; throws ERegistryException naming the key and the hive
  // when the object may not set values or the hive cannot be read, locked
  // or written (the hive is then as it was).
  bool DeleteKey(const std::string& key);

  // Makes the keys and values of a .reg file (see reg_file.h) in one save,
  // in their order: keys made with their parents, values set, and keys and
  // values marked `remove` deleted. Paths start with the root's name,
  // HKEY_CURRENT_USER in any letter case. Closes the open key first, and
  // saves as DeleteKey() does. Throws ERegistryException, changing nothing,
  // for a key elsewhere or a name no hive line can hold, or when the object
  // may not set values or the hive cannot be read, locked or written.
  void ImportKeys(const std::vector<TRegFileKey>& keys);

  // What the hive's file did since the last call that its user should hear
  // of (TStoreFile::TakeNotes), also for a key closed since.
  std::vector<std::string> TakeNotes();

 private:
  bool CanSetValues() const;
  // Takes the hive's lock (at the first change); throws ERegistryException
  // when the lock cannot be had, or could not be had at an earlier change
  // since the key was opened.
  void LockForChange();
  // Checks that the value may be set; throws ERegistryException as
  // WriteString() says.
  void BeginSet(const std::string& name);
  // Logs the set of the value at `place` in the open key to `logged`
  // (LoggedRegValue, LoggedRegText).
  void RecordSet(size_t place, std::string_view logged);
  void Save();
  void Reset();
  // Reads the hive under its lock, makes `change` on it and writes it before
  // the lock is let go; false, writing nothing, when `change` returns false
  // (it changed nothing). Throws ERegistryException "Failed to <what> in
  // <hive>: <reason>".
  bool ChangeUnderLock(const std::string& what, const std::function<bool(TRegHive&)>& change);
  // The full path of `key` (as OpenKey() takes it), root name first.
  static std::vector<std::string> FullPath(std::string_view key);

  // The hive file to use now: hivePath_, or the current user's.
  std::string HivePath() const;

  uint32_t access_;
  std::string hivePath_;
  bool open_ = false;
  std::string currentPath_;
  std::vector<std::string> keyPath_;  // the open key's full path, root name first
  TRegKey* key_ = nullptr;            // the open key inside hive_
  std::unique_ptr<TStoreFile> file_;
  std::unique_ptr<TRegHive> hive_;  // holds the file's bytes as read
  // The changes to the open key, to make again on a hive saved meanwhile.
  std::unique_ptr<TChangeLog> changes_;
  std::string lockFailure_;  // why the hive could not be locked for a change; "" while it could
  std::vector<std::string> notes_;  // the notes of hive files closed since the last TakeNotes()
};

}  // namespace keepwise::platform
