// The rules of a component that remembers listed properties of its owner,
// written once for every object model it serves: how a line of the list is
// trimmed and split into a path, which entries are passed over and why, the
// order of loading, what the failure of one entry does to the others, the
// trace that KEEPWISE_TRACE turns on, and the check of the list.
//
// An object model (TKeepwise's components, Qt's objects) only finds the
// object a path names and reads or writes one property of it as text; where
// two components differ by design, the difference is a TComponentDesign.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <keepwise/persistence/store_target.h>
#include <keepwise/platform/core/export.h>

namespace keepwise {

// A line of the list, blanks around it dropped, split at its first ".": the
// name of the object below the owner (empty for the owner itself) and the
// property name, passed on whole.
struct KEEPWISE_EXPORT TPropertyPath {
  std::string object;
  std::string property;

  explicit TPropertyPath(std::string_view path);
  // The name of the path's entry in the store: the path as it is spelled,
  // without a "." in front.
  std::string StoredName() const;
};

// An object that a path finds, as its object model knows it: the rules only
// hand it back to the model, so that a path is looked up once per entry.
struct TObjectRef {
  void* object = nullptr;
  explicit operator bool() const { return object != nullptr; }
};

// What one object model does for the rules. Each function may throw a
// std::exception whose what() says, in words, why it failed.
class KEEPWISE_EXPORT TObjectModel {
 public:
  virtual ~TObjectModel();

  // The owner's name, which names its INI section or registry key; empty
  // when it has none.
  virtual std::string OwnerName() const = 0;
  // The owner's class, for texts about an owner without a name.
  virtual std::string OwnerClassName() const = 0;

  // The object the path names (one object: a name that two objects share
  // finds none); empty when there is none.
  virtual TObjectRef Find(const TPropertyPath& path) const = 0;
  // Why the path names nothing that a save can write and a load can assign
  // back; empty when it names such a property. Asked for paths that do not
  // find their object and for paths with a property name. Only looks.
  virtual std::string ProblemOf(const TPropertyPath& path) const = 0;

  // False when some value may be one the owner cannot know now (see
  // WhyKept); a save then first reads what the store holds for such values.
  virtual bool KnowsEveryValue() const { return true; }

  // The functions below are given the object that Find gave for the path.
  //
  // A non-empty reason when the property may change from a stored entry only
  // where the list names it, even for a component that assigns every stored
  // entry (the choice of store is such a property).
  virtual std::string LoadsOnlyWhenListed(TObjectRef object, const TPropertyPath& path) const = 0;
  // A non-empty reason when the object cannot know the property's value now
  // (a window's position, which some sessions never tell a program): a load
  // then leaves the property, and a save keeps what the store holds for it.
  virtual std::string WhyKept(TObjectRef, const TPropertyPath&) const { return ""; }
  // The text of the property the path names.
  virtual std::string ReadText(TObjectRef object, const TPropertyPath& path) const = 0;
  // Assigns `text` to that property, which keeps its value on failure; for a
  // property that a stored entry may change.
  virtual void WriteText(TObjectRef object, const TPropertyPath& path, std::string_view text) = 0;
};

// How a component differs from another by design, and the names it uses in
// the trace and the check.
struct TComponentDesign {
  const char* loadName;       // "LoadProps"
  const char* saveName;       // "SaveProps"
  const char* listName;       // "StoredProps"
  const char* ownerNameWord;  // "Name": the property that names the owner
  const char* aOwnerNameWord;  // "a Name", with its article
  // Which stored entries a load assigns: every entry of the owner's section
  // or key (then a load restores also what a list no longer names), or only
  // those that the list names (then a line planted in the store for any
  // other property changes nothing).
  enum TEntries { everyStoredEntry, listedEntriesOnly } entries;
  // What a load does with a stored empty text: passes it over (a designed
  // text comes back where the user emptied it) or assigns it (a field the
  // user cleared stays cleared).
  enum TEmptyText { passOverEmptyText, assignEmptyText } emptyText;
};

// The list of paths as a component holds it, read line by line where it
// lies, so that a call copies no list of its own.
class KEEPWISE_EXPORT TStoredLines {
 public:
  virtual ~TStoredLines();
  virtual size_t Count() const = 0;
  // Line `index` (below Count()) as the program set it.
  virtual std::string Line(size_t index) const = 0;
};

// Lines held in a vector of their own.
class KEEPWISE_EXPORT TLineVector : public TStoredLines {
 public:
  explicit TLineVector(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  size_t Count() const override { return lines_.size(); }
  std::string Line(size_t index) const override { return lines_[index]; }

 private:
  std::vector<std::string> lines_;
};

// What a component holds when it loads or saves.
struct TStoredPropsSettings {
  const TStoredLines& lines;  // the list, as the program set it
  TStoreTarget storeTarget = stIniFile;
  std::string iniFile;
  std::string regKey;
  std::string componentName;  // for the failure of a save without an owner
};

// Assigns the stored entries that `design` loads, in the order of the store;
// an entry that names nothing, does not apply or does not convert is passed
// over. Does nothing when the list is empty or `owner` is null. No failure
// leaves it.
KEEPWISE_EXPORT void LoadStoredProps(const TComponentDesign& design, const TStoredPropsSettings& settings,
                                     TObjectModel* owner);

// Replaces what the store holds for the owner by the text of every property
// the list names, in the order of the list; a property that cannot be read
// or written is passed over, and one the owner cannot know now keeps the
// entry the store holds. Does nothing when the list is empty. Throws
// EIniFileException or ERegistryException when the store cannot be written
// (as TKeepwise::SaveProps says), EComponentError when `owner` is null.
KEEPWISE_EXPORT void SaveStoredProps(const TComponentDesign& design, const TStoredPropsSettings& settings,
                                     TObjectModel* owner);

// What is wrong with the list, as "<line>: <reason>" for each line that names
// nothing a save can write and a load can assign back, after a text for a
// missing owner or an owner without a name. Only looks.
KEEPWISE_EXPORT std::vector<std::string> CheckStoredProps(const TComponentDesign& design,
                                                          const TStoredLines& lines,
                                                          const TObjectModel* owner);

// The words of the reasons that every object model gives alike, so that a
// mistake reads the same whatever the objects are.
enum class TPropertyAccess { readable, notReadable, readOnly, neverLoaded };
// Why `property` of `className` cannot serve; empty for a property both
// read and assigned from a store.
KEEPWISE_EXPORT std::string AccessProblem(TPropertyAccess access, const std::string& property,
                                          const std::string& className);
// `reason` for a path that tries to reach inside a property ("Font.Size").
KEEPWISE_EXPORT std::string InsideAProperty(const std::string& reason);

// A failure in words for a person: its message, and its reason where the
// message is the system's own text and says no more ("Unable to write to
// /x/Settings.ini (rename: No space left on device)").
KEEPWISE_EXPORT std::string FailureText(const std::exception& failure);

}  // namespace keepwise
