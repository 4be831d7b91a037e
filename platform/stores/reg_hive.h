// A registry hive as a document: a tree of keys, each with its values in
// order, read from and written to the text format of .reg files. The hive does
// no I/O; it turns text into a tree and a tree into text, so that anything can
// feed it bytes (a file, a test, a fuzzer).
//
// A hive is read to be changed in one key or a few, so it keeps the text it
// was given and only a small record per key header over it; a key's values
// are decoded when the key is opened (FindKey, AddKey), and the keys never
// opened are written back from the text. So a hive of many keys costs little
// more memory than its text, and writing it never holds the whole new text.
//
// Key and value names are matched in any letter case, as Windows matches them
// (Unicode simple case folding, case_fold.h), and keep the spelling they were
// first given. The first name of a key path is the
// root's name (HKEY_CURRENT_USER); the tree itself does not care which roots
// it holds, so a hive with other roots keeps them.
//
// Value data is kept raw, as the registry keeps it: REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ as UTF-16LE with their terminating zeros, REG_DWORD as four
// little-endian bytes, anything else as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/name_index.h>
#include <keepwise/platform/stores/reg_types.h>
#include <keepwise/platform/stores/store_file.h>

namespace keepwise::platform {

// Limits of registry names, in UTF-16 code units.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// The deepest key path (root included) that a hive accepts, as the registry
// limits it; it also bounds the recursion over the tree.
constexpr size_t kMaxKeyDepth = 512;

struct TRegValue {
  std::string name;  // "" is the key's unnamed (default) value
  uint32_t type = 0;
  std::string data;
};

// A value that FindValue() found, decoded; compares equal to nullptr when
// there was none, so that it reads like the pointer a lookup gives.
class TFoundValue {
 public:
  TFoundValue() = default;
  explicit TFoundValue(TRegValue value) : value_(std::move(value)) {}
  const TRegValue* operator->() const { return &*value_; }
  const TRegValue& operator*() const { return *value_; }
  bool operator==(std::nullptr_t) const { return !value_; }
  explicit operator bool() const { return value_.has_value(); }

 private:
  std::optional<TRegValue> value_;
};

// Bytes kept for as long as their owner lives, in blocks that never move, so
// that views of them stay valid; nothing is given back before the owner goes.
class TByteArena {
 public:
  std::string_view Keep(std::string_view bytes);
  // `type` as four little-endian bytes, followed by `data`.
  std::string_view KeepTyped(uint32_t type, std::string_view data);

 private:
  // Room for `size` bytes, at least one.
  char* Room(size_t size);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // of the last block
  size_t size_ = 0;  // of the last block
};

// A value as a key keeps it: as its line in the hive's text gives it (Text:
// the quoted text with its escapes; Dword: the hex digits; Hex: the data as
// written, "hex:" or "hex(type):" and the byte list), decoded only when
// asked, or as a program set it (SetText: a REG_SZ value's text; Raw: the
// type as four little-endian bytes, then the data). The views lie in the
// hive's text or in bytes the key keeps. Deleted marks a value deleted, and
// a line read that removes one ("name"=-).
// The type is not kept beside the data, which says it, and the views are
// kept as pointers with 32- and 16-bit lengths, so that a record is 24
// bytes: a key of many values holds one per value.
struct TRegValueRecord {
  enum TKind : uint8_t { Text, SetText, Dword, Hex, Raw, Deleted };
  TRegValueRecord() = default;
  TRegValueRecord(std::string_view name, std::string_view kept, TKind kind) : kind(kind) {
    SetName(name);
    SetKept(kept);
  }
  std::string_view Name() const { return {name_, nameSize_}; }  // unescaped once kept by a key
  // The value's type, and its data as kept without the type's part (Hex: the
  // byte list; Raw: the data itself).
  uint32_t Type() const;
  std::string_view Data() const;
  void SetName(std::string_view name);
  void SetKept(std::string_view kept);

 private:
  std::string_view Kept() const { return {data_, dataSize_}; }

  const char* name_ = nullptr;
  const char* data_ = nullptr;
  // A valid name is at most 16,383 UTF-16 units, 49,149 bytes of UTF-8; a
  // hive's text lies in records of 32-bit lengths.
  uint32_t dataSize_ = 0;
  uint16_t nameSize_ = 0;

 public:
  TKind kind = Deleted;  // after the lengths, so that it takes no room of its own
};

class TRegKey {
 public:
  explicit TRegKey(std::string name) : name_(std::move(name)) {}
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  // Moving keeps the indexes valid: they hold places, not addresses.
  TRegKey(TRegKey&&) = default;
  TRegKey& operator=(TRegKey&&) = default;

  const std::string& Name() const { return name_; }

  // The opened sub key of that name, or nullptr.
  const TRegKey* FindSubKey(std::string_view name) const;
  // The sub keys opened so far (all of them once TRegHive::Roots() was
  // asked), in the order they were opened.
  const std::list<TRegKey>& SubKeys() const { return subKeys_; }

  // The value of that name, decoded.
  TFoundValue FindValue(std::string_view name) const;
  bool HasValue(std::string_view name) const;
  // What a reader of texts needs of the value `name`, decoding no more than
  // its text: its type and whether it has data, and for REG_SZ and
  // REG_EXPAND_SZ its text up to its first zero character (RegDataToText).
  // std::nullopt when there is no such value.
  struct TText {
    uint32_t type = 0;
    bool hasData = false;
    std::string text;
  };
  std::optional<TText> ReadText(std::string_view name) const;
  // Calls `visit(name, text)` with each value's name and what ReadText()
  // gives for it, in the hive's order: one pass, without a lookup by name.
  template <class Visit>
  void ForEachText(Visit&& visit) const {
    for (const TRecord& record : records_) {
      if (record.kind != TRecord::Deleted) visit(record.Name(), TextOf(record));
    }
  }
  // Sets type and data of the value; a new value is appended with this
  // spelling, an existing one keeps its place and its spelling. Returns the
  // value's place (see NameAt).
  size_t SetValue(std::string_view name, uint32_t type, std::string_view data);
  // Sets the value to REG_SZ data for `text` (TextToRegData), keeping the
  // text as it is until the data is asked for. Returns the value's place.
  size_t SetText(std::string_view name, std::string_view text);
  // The name of the value set at `place`, as the key spells it; valid until
  // the next set.
  std::string_view NameAt(size_t place) const { return records_[place].Name(); }
  // False when there is no value of that name.
  bool DeleteValue(std::string_view name) {
    return DeleteValue(name, [](std::string_view) {});
  }
  // The same, calling `before` with the key's own spelling of the value
  // (in the hive's text or in bytes the key keeps, so valid while the key
  // lives) once it is found and before it is deleted, in one lookup. A throw
  // from `before` leaves the value as it was.
  template <class Before>
  bool DeleteValue(std::string_view name, const Before& before) {
    const auto nameOf = [this](uint32_t place) { return records_[place].Name(); };
    const auto removed = valueIndex_.Remove(name, nameOf, [&](uint32_t place) { before(records_[place].Name()); });
    if (!removed) return false;
    records_[*removed].kind = TRecord::Deleted;
    ++deleted_;
    return true;
  }
  // The values, decoded, in the hive's order (the file's order, new ones
  // appended).
  std::vector<TRegValue> Values() const;
  size_t ValueCount() const { return records_.size() - deleted_; }
  // Calls `visit` with each value's name, in the same order.
  template <class Visit>
  void ForEachValueName(Visit&& visit) const {
    for (const TRecord& record : records_) {
      if (record.kind != TRecord::Deleted) visit(record.Name());
    }
  }

 private:
  friend class TRegHive;
  friend class TRegHiveWriter;

  using TRecord = TRegValueRecord;

  // True when the next set of a new value drops the deleted values first,
  // which moves the places of the values after them, or gives it the place
  // of a deleted value (see Set).
  bool SetMovesPlaces() const {
    if (reuseFrom_ != kNoReuse) return false;  // only places no set has named since
    if (ValueCount() == 0) return !records_.empty();
    return deleted_ > 16 && deleted_ * 2 > records_.size();
  }

  TRegKey* FindSubKey(std::string_view name);
  // The sub key of that name, appended with this spelling when missing; a
  // new one comes at `order` in its parent when the hive is written.
  TRegKey& AddSubKey(std::string_view name, size_t order);
  // Removes the sub key with everything below it; false when it is missing.
  bool RemoveSubKey(std::string_view name);
  // Makes room for `count` more values, so that adding them grows nothing.
  void ReserveValues(size_t count);
  // Sets the value `record.name` to `record` (a new one goes where
  // PlaceForNewValue says, with that spelling, kept by bytes_ when
  // `keepName`); returns its place.
  size_t Set(TRecord record, bool keepName);
  uint32_t PlaceForNewValue();
  TRecord Occupy(uint32_t place, const TRecord& record);
  void Vacate(uint32_t place, const TRecord& replaced);
  const TRecord* Find(std::string_view name) const;
  static TText TextOf(const TRecord& record);
  void Compact();

  using TSubKeyIndex = TNameIndex<std::list<TRegKey>::iterator, TAnyCaseHash, TAnyCaseEqual>;
  // Places in records_, found by name in any letter case.
  using TValueIndex = TNameIndex<uint32_t, TAnyCaseHash, TAnyCaseEqual>;

  std::string name_;
  // Where the key stands among its siblings when written: the place of its
  // first header in the text, or after every key read for a key made anew.
  size_t order_ = 0;
  // True once the values of the text's headers of this key are decoded into
  // records_; a key that is only a parent of an opened one is not opened.
  bool opened_ = false;
  std::list<TRegKey> subKeys_;
  TSubKeyIndex subKeyIndex_;
  std::vector<TRecord> records_;
  TValueIndex valueIndex_;
  size_t deleted_ = 0;  // records marked Deleted
  // While new values take the places of deleted ones (see Set): the next
  // such place. Every record from it on is a deleted value's.
  static constexpr size_t kNoReuse = SIZE_MAX;
  size_t reuseFrom_ = kNoReuse;
  TByteArena bytes_;    // names and data the program set, names that held escapes
};

// A line of .reg text that could not be understood and was skipped.
struct TRegUnreadableLine {
  size_t lineNumber = 0;  // 1 for the first line
  std::string text;       // its first kMaxUnreadableText bytes
};

// How much a hive keeps of its unreadable lines: enough to show what is wrong,
// and never more memory than the file itself, however much of it is damaged.
constexpr size_t kMaxUnreadableLines = 100;
constexpr size_t kMaxUnreadableText = 256;

class TRegHive {
 public:
  TRegHive() : top_("") {}

  // Reads .reg text: version 5 ("Windows Registry Editor Version 5.00") or
  // "REGEDIT4", in UTF-8 with or without a byte order mark, or in UTF-16LE
  // with its byte order mark as the Windows registry editor saves it; lines
  // end with LF or CR LF. Reading is lenient: whatever cannot be understood
  // (a line that is neither a key, a value, a comment nor blank, a value
  // before any key or after a key line that could not be read, a name that
  // breaks the limits) is skipped, recorded in UnreadableLines() (the first
  // kMaxUnreadableLines of them), and the rest is kept. A missing or unknown header is recorded as its line being
  // unreadable, and the lines after it are read all the same (as version 5).
  // A hex value continues over lines that end in "\"; ";" starts a comment
  // line, and may follow hex and dword data. A key line's "\"s at its end
  // are dropped (WithoutTrailingBackslashes). "name"=- removes a value read
  // so far, as on import; a key deletion line "[-key]" is unreadable: it is
  // skipped, and the keys it names are kept.
  // Empty text is an empty hive, with nothing unreadable. The hive keeps
  // `bytes` (taken, not copied) for as long as it lives.
  static TRegHive Parse(std::string bytes);

  // The hive as version 5 .reg text with CR LF line ends, in UTF-8, or in
  // UTF-16LE with its byte order mark when the text read was (the registry
  // editor saves so, and such a file must still import into it): the
  // header, then every key (empty keys and parents included) in tree order,
  // each as a blank line and its bracketed full path, followed by its values
  // in their written form (a key never opened: the readable value lines of
  // its headers in the text, in their order). Texts that a quoted
  // line cannot hold (control characters, no terminating zero, zeros inside)
  // are written in hex, so Parse(Serialize()) gives back the same tree as
  // long as every name in it is valid (IsValidKeyName, IsValidValueName).
  // Write() gives the text to `sink` in pieces; Serialize() returns it whole.
  void Write(TContentSink& sink) const;
  std::string Serialize() const;

  // Opens the key at `path` (names from the root's name on): its values are
  // decoded, and it stays open; nullptr when there is no such key. An empty
  // path finds nothing.
  TRegKey* FindKey(const std::vector<std::string>& path);
  // The key at `path`, opened, and created with any missing parents; `path`
  // must not be empty and its names must be valid key names, at most
  // kMaxKeyDepth of them (the caller checks; see IsValidKeyPath).
  TRegKey& AddKey(const std::vector<std::string>& path);
  // Removes the key at `path` with everything below it; false when missing.
  bool RemoveKey(const std::vector<std::string>& path);

  // The roots (the first names of the key paths), with every key of the hive
  // opened below them, for whoever walks a whole hive; this costs a decoded
  // tree of the whole text.
  const std::list<TRegKey>& Roots();

  const std::vector<TRegUnreadableLine>& UnreadableLines() const { return unreadable_; }

  // The bytes given to Parse().
  const std::string& Bytes() const { return utf16_ ? utf16Bytes_ : text_; }

 private:
  // A key header of the text that is not opened yet: where its path lies and
  // how long the lines after it are, up to the next header.
  struct TKeyRecord {
    uint64_t pathStart = 0;
    uint32_t pathLength = 0;  // 0 once the key is opened or removed
    uint32_t bodyLength = 0;
  };

  std::string_view PathOf(const TKeyRecord& record) const;
  std::string_view BodyOf(const TKeyRecord& record) const;
  TRegKey* ExistingKey(const std::vector<std::string>& path);
  TRegKey* OpenKey(const std::vector<std::string>& path, bool create);
  struct TFollowed {
    TRegKey* key;  // the key reached
    size_t depth;  // how many names of the record's path were followed
    bool whole;    // all of them
  };
  template <class Follows>
  TFollowed Follow(size_t i, const Follows& follow);
  void DecodeInto(const TKeyRecord& record, TRegKey& key) const;

  std::string text_;        // the UTF-8 text the records point into
  bool utf16_ = false;      // the bytes given were UTF-16LE, text_ their conversion
  std::string utf16Bytes_;  // those bytes
  bool ansiTexts_ = false;  // REGEDIT4: hex texts are in the ANSI code page
  std::vector<TKeyRecord> records_;  // in the text's order
  TRegKey top_;  // holds the roots; has no name and no values of its own
  size_t keysMade_ = 0;  // keys made anew so far, which come after every key read
  std::vector<TRegUnreadableLine> unreadable_;

  friend class TRegHiveReader;
  friend class TRegHiveWriter;
};

// `path` without the "\"s at its end, which name no key: Windows opens
// "Software\App\" and "Software\App\\" as "Software\App", and its registry
// editor imports a key line that ends in "\" as the key without it.
std::string_view WithoutTrailingBackslashes(std::string_view path);

// Splits `path` at every "\", once the "\"s at its end are dropped; an empty
// path gives no names.
std::vector<std::string> SplitKeyPath(std::string_view path);

// True when `name` may name a key: 1 to 255 characters, no "\", no line
// break or zero character (those could not be written as a bracketed line).
bool IsValidKeyName(std::string_view name);
// True when `name` may name a value: up to 16,383 characters, no line break
// or zero character.
bool IsValidValueName(std::string_view name);

// True when `path` has 1 to kMaxKeyDepth names and each is a valid key name.
bool IsValidKeyPath(const std::vector<std::string>& path);

// REG_SZ data for `text`: UTF-16LE with the terminating zero.
std::string TextToRegData(std::string_view text);
// The text of REG_SZ / REG_EXPAND_SZ data up to its first zero character (a
// trailing odd byte is ignored).
std::string RegDataToText(std::string_view data);

}  // namespace keepwise::platform
