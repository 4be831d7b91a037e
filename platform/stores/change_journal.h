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
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keepwise::platform {

class TIniDocument;
class TRegHive;
class TRegKey;

// The changes of a TIniFile: sections erased, the keys written by their
// place in their section (as TIniDocument::Write() gives it), a run of
// consecutive places in one section being one entry, and keys deleted, by
// name.
class TIniJournal {
 public:
  void RecordErase(std::string_view section);
  void RecordWrite(std::string_view section, size_t key);
  // `key` was deleted from `section`, where ListKeys gave it at `place`.
  void RecordDelete(std::string_view section, std::string_view key, size_t place);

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
    std::string deletedKey{};           // a delete, when keyCount is 0 and not erase
  };
  std::vector<Entry> entries_;
};

// The changes of a TRegistry to its open key: the key created, values set,
// values deleted. A run of deletes is one entry: a name that lies in the
// hive's text is kept as its place there, any other is copied. Sets are recorded by
// the place of the value in the key (TRegKey::SetValue returns it), and a run
// of consecutive places is one entry: a save sets every value anew, and its
// names, copied, cost the memory of the names a second time.
class TRegJournal {
 public:
  void RecordCreateKey();
  // The value at `place` in the open key was set.
  void RecordSet(size_t place);
  // `name` is the open key's own spelling of the value deleted; when it lies
  // in `text` (the hive's text, which outlives the journal) between a value
  // line's quotes, only its place there is kept.
  void RecordDelete(std::string_view name, std::string_view text);
  // Turns the places recorded into the names at them in `key`; called before
  // a set moves the key's places (TRegKey::SetMovesPlaces).
  void NamePlaces(const TRegKey& key);

  // Makes the recorded changes on the key at `path` in `target`, in the order
  // they were made, each value set with the type and data it has in `source`
  // (the open key the changes were made on) now.
  void ReplayOn(const TRegKey& source, TRegHive& target, const std::vector<std::string>& path) const;

  bool Empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    enum Kind { CreateKey, SetPlaces, SetValues, DeleteValues } kind;
    std::string names;  // SetValues, DeleteValues: each name followed by a NUL, which no value name holds
    size_t firstPlace = 0, placeCount = 0;  // SetPlaces
    // DeleteValues: names in `text`, each by its offset there (4 bytes a
    // name). A name in the hive's text is the one between a value line's
    // quotes, without escapes, so it ends at the next quote.
    std::vector<uint32_t> inText{};
    std::string_view text{};
  };
  void Record(Entry::Kind kind, std::string_view name);
  std::vector<Entry> entries_;
};

}  // namespace keepwise::platform
