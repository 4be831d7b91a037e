// The change log of both stores. A store takes its file's lock at the first
// change and holds it until the save, but a save can still meet a file that
// another process replaced since it was read (the lock was let go after a
// failed save, for instance). So each change is also recorded, in order, and
// when the file turns out replaced, the save reads it again under the lock
// and makes the recorded changes on it through a THandler, instead of
// overwriting what the other process saved.
//
// A record is a change by name and value, in a scope (an INI section; the
// registry's open key, which needs no name): a set, a delete, an erase of the
// whole scope, or the scope made. The log copies what it is given, so nothing
// in it depends on the document the changes were made on.
//
// A replay leaves out what later records undo: the sets of a name that a
// later delete of it follows, and every record of a scope that a later erase
// of it follows. So replaying the log makes a name that was set and then
// deleted nowhere (not even its scope). A set of the name and scope of the
// record before it takes that record's place, so a program that sets one
// value over and over logs one record. Names and scopes are matched in any
// ASCII letter case, the INI rule; the registry records every name as its key
// spells it, so that rule matches its names exactly.
//
// The records lie one after the other in one string, as a tag and the
// lengths and bytes of the scope, the name and the value, so that recording a
// change costs an append and no lookup: a registry save records every entry,
// and a replay is rare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keepwise::platform {

class TIniDocument;
class TRegHive;

class TChangeLog {
 public:
  // What a replay does with each record, in the order they were made.
  class THandler {
   public:
    virtual ~THandler() = default;
    virtual void Set(std::string_view scope, std::string_view name, std::string_view value) = 0;
    virtual void Delete(std::string_view scope, std::string_view name) = 0;
    virtual void Erase(std::string_view scope) = 0;
    virtual void Add(std::string_view scope) = 0;
  };

  // `name` in `scope` was set to `value`.
  void Set(std::string_view scope, std::string_view name, std::string_view value);
  // `name` was deleted from `scope`.
  void Delete(std::string_view scope, std::string_view name);
  // `scope` was erased with everything in it.
  void Erase(std::string_view scope);
  // `scope` was made, empty.
  void Add(std::string_view scope);

  // Calls `handler` with each record a replay needs, in the order they were
  // made.
  void Iterate(THandler& handler) const;

  bool Empty() const { return rep_.empty(); }
  void Clear();

 private:
  enum class TKind : char { Set, Delete, Erase, Add };
  struct TRecord {
    TKind kind;
    std::string_view scope, name, value;
  };

  void Append(TKind kind, std::string_view scope, std::string_view name, std::string_view value);
  // The record `rep` begins with, taken off its front.
  static TRecord TakeRecord(std::string_view& rep);
  std::vector<TRecord> Records() const;
  // For each of `records`, whether a later one undoes it.
  static std::vector<bool> Undone(const std::vector<TRecord>& records);

  std::string rep_;
  size_t lastStart_ = 0;  // where the last record begins in rep_
};

// The replays of the two stores.

// Makes the changes of `log` (a TIniFile's: sections by name, keys spelled as
// their document spells them) on `target`, in order. Returns the log of the
// changes as made on `target`, its keys spelled as `target` spells them,
// which stands in for `log` once `target` stands in for the document the
// changes were made on.
// A section made anew after its erase (an Add record) is copied from
// `madeAnewIn`, the document the changes were made on, as it holds the
// section now; without it an Add does nothing.
TChangeLog ReplayOn(const TChangeLog& log, TIniDocument& target, TIniDocument* madeAnewIn = nullptr);

// A registry value as the log records it: a form byte, then for a value set
// by type and data its type as four little-endian bytes and its data, for a
// REG_SZ value set from its text (TRegKey::SetText) that text, which is
// turned into data only if the log is replayed.
std::string LoggedRegValue(uint32_t type, std::string_view data);
std::string LoggedRegText(std::string_view text);
// Makes the changes of `log` (a TRegistry's to its open key) on the key at
// `path` in `target`, in order.
void ReplayOn(const TChangeLog& log, TRegHive& target, const std::vector<std::string>& path);

}  // namespace keepwise::platform
