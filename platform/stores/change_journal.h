// The journals of the two stores: one design for both. A store takes its
// file's lock at the first change and holds it until the save, but a save can
// still meet a file that another process replaced since it was read (the lock
// was let go after a failed save, for instance). So each change is also
// recorded, in order, and when the file turns out replaced, the save reads it
// again under the lock and makes the recorded changes on it, instead of
// overwriting what the other process saved.
//
// A journal is short: an entry names what changed (a section or key and the
// places written in it), and the texts themselves stay in the document the
// changes were made on, which the replay reads them from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keepwise::platform {

class TIniDocument;
class TRegHive;
class TRegKey;

// The changes of a TIniFile: sections erased, and the keys written by their
// place in their section (as TIniDocument::Write() gives it); a run of
// consecutive places in one section is one entry.
class TIniJournal {
 public:
  void RecordErase(std::string_view section);
  void RecordWrite(std::string_view section, size_t key);

  // Makes the recorded changes on `target` in the order they were made,
  // each written key with the name and value it has in `source` now. Returns
  // the journal of the changes as made on `target`, which stands in for this
  // one once `target` stands in for `source`.
  TIniJournal ReplayOn(TIniDocument& source, TIniDocument& target) const;

  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string section;
    bool erase = false;
    size_t firstKey = 0, keyCount = 0;  // a write: the places written
  };
  std::vector<Entry> entries_;
};

// The changes of a TRegistry to its open key: the key created, values set,
// values deleted, by name; a run of sets or of deletes is one entry.
class TRegJournal {
 public:
  void RecordCreateKey();
  void RecordSet(std::string_view name);
  void RecordDelete(std::string_view name);

  // Makes the recorded changes on the key at `path` in `target`, in the order
  // they were made, each value set with the type and data it has in `source`
  // (the open key the changes were made on) now.
  void ReplayOn(const TRegKey& source, TRegHive& target, const std::vector<std::string>& path) const;

  bool Empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    enum Kind { CreateKey, SetValues, DeleteValues } kind;
    std::string names;  // each name followed by a NUL, which no value name holds
  };
  void Record(Entry::Kind kind, std::string_view name);
  std::vector<Entry> entries_;
};

}  // namespace keepwise::platform
