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
// Only what a replay still needs is kept: a later set of a name takes the
// place of the earlier one's value, a delete drops the earlier sets of its
// name, and an erase every earlier record of its scope. So replaying the log
// makes a name that was set and then deleted nowhere (not even its scope),
// and the log of a program that sets one value over and over stays one
// record long. Names and scopes are matched in any ASCII letter case, the
// INI rule; the registry records every name as its key spells it, so that
// rule matches its names exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

class TIniDocument;
class TRegHive;

class TChangeLog {
 public:
  TChangeLog() = default;
  // Not copied: the index views the records' keys where they lie. A move
  // leaves them there.
  TChangeLog(const TChangeLog&) = delete;
  TChangeLog& operator=(const TChangeLog&) = delete;
  TChangeLog(TChangeLog&&) = default;
  TChangeLog& operator=(TChangeLog&&) = default;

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

  // Calls `handler` with each record kept, in the order they were made.
  void Iterate(THandler& handler) const;

  bool Empty() const { return live_ == 0; }
  void Clear();

 private:
  enum class TKind : char { Set, Delete, Erase, Add, Dropped };
  struct TRecord {
    TKind kind;
    std::string key;  // the scope, a NUL (which neither holds) and the name
    size_t scopeSize;
    std::string value;
    std::string_view Scope() const { return std::string_view(key).substr(0, scopeSize); }
    std::string_view Name() const { return std::string_view(key).substr(scopeSize + 1); }
  };

  void Append(TKind kind, std::string_view scope, std::string_view name, std::string_view value);
  void Drop(TRecord& record);

  // A deque, so that the keys the index views never move.
  std::deque<TRecord> records_;
  size_t live_ = 0;  // records not dropped
  // The set of each scope and name that is still kept, by its key.
  std::unordered_map<std::string_view, size_t, TSameTextHash, TSameTextEqual> sets_;
};

// The replays of the two stores.

// Makes the changes of `log` (a TIniFile's: sections by name, keys spelled as
// their document spells them) on `target`, in order. Returns the log of the
// changes as made on `target`, its keys spelled as `target` spells them,
// which stands in for `log` once `target` stands in for the document the
// changes were made on.
TChangeLog ReplayOn(const TChangeLog& log, TIniDocument& target);

// A registry value as the log records it: its type as four little-endian
// bytes, then its data.
std::string LoggedRegValue(uint32_t type, std::string_view data);
// Makes the changes of `log` (a TRegistry's to its open key) on the key at
// `path` in `target`, in order.
void ReplayOn(const TChangeLog& log, TRegHive& target, const std::vector<std::string>& path);

}  // namespace keepwise::platform
