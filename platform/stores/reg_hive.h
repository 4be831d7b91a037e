// A registry hive as a document: a tree of keys, each with its values in
// order, read from and written to the text format of .reg files. The hive does
// no I/O; it turns text into a tree and a tree into text, so that anything can
// feed it bytes (a file, a test, a fuzzer).
//
// A hive is read to be changed in one key or a few, so it keeps the text it
// was given and only a view of each key header's path in it; a key's values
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
// Values are given and taken as TRegValue (reg_text.h), with their data raw
// as the registry keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/stores/reg_text.h>
#include <keepwise/platform/stores/reg_types.h>
#include <keepwise/platform/stores/store_file.h>

namespace keepwise::platform {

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

class TRegKey {
 public:
  // The value index's nodes come from `pool`, which must outlive the key (a
  // hive gives its keys one pool of its own).
  explicit TRegKey(std::string name, std::pmr::memory_resource* pool = std::pmr::get_default_resource())
      : name_(std::move(name)), places_(pool) {}
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  // Moving keeps the indexes valid: a moved list keeps its nodes, and the
  // value index keeps its pool. (Assigning would have to move the index's
  // nodes into another pool.)
  TRegKey(TRegKey&&) = default;
  TRegKey& operator=(TRegKey&&) = delete;

  const std::string& Name() const { return name_; }

  // The opened sub key of that name, or nullptr.
  const TRegKey* FindSubKey(std::string_view name) const;
  // The sub keys opened so far (all of them once TRegHive::Roots() was
  // asked), in the order they were opened.
  const std::list<TRegKey>& SubKeys() const { return subKeys_; }

  // The value of that name, decoded.
  TFoundValue FindValue(std::string_view name) const;
  bool HasValue(std::string_view name) const { return places_.contains(name); }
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
    for (const std::optional<TValue>& value : values_) {
      if (value) visit(std::string_view(value->name), TextOf(*value));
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
  // the next change.
  std::string_view NameAt(size_t place) const { return values_[place]->name; }
  // False when there is no value of that name.
  bool DeleteValue(std::string_view name) {
    return DeleteValue(name, [](std::string_view) {});
  }
  // The same, calling `before` with the key's own spelling of the value
  // (valid until the next change) once it is found and before it is
  // deleted, in one lookup. A throw from `before` leaves the value as it was.
  template <class Before>
  bool DeleteValue(std::string_view name, const Before& before) {
    const auto found = places_.find(name);
    if (found == places_.end()) return false;
    before(std::string_view(values_[found->second]->name));
    Remove(found);
    return true;
  }
  // The values, decoded, in the hive's order (the file's order, new ones
  // appended).
  std::vector<TRegValue> Values() const;
  size_t ValueCount() const { return places_.size(); }
  // Calls `visit` with each value's name, in the same order.
  template <class Visit>
  void ForEachValueName(Visit&& visit) const {
    for (const std::optional<TValue>& value : values_) {
      if (value) visit(std::string_view(value->name));
    }
  }

 private:
  friend class TRegHive;
  friend class TRegHiveWriter;

  // A value as the key holds it: a TRegValue, but a REG_SZ value that came
  // as a text (a quoted line read, or SetText) keeps that text in `data`
  // (`isText`) and makes its UTF-16 data only when asked: programs read and
  // write texts, most of them short enough to need no memory of their own.
  struct TValue {
    std::string name;
    uint32_t type = 0;
    std::string data;
    bool isText = false;

    TRegValue Decoded() const;
  };

  // The index of the values by name, in any letter case, to their places.
  using TPlaces = std::pmr::unordered_map<std::string, size_t, TAnyCaseHash, TAnyCaseEqual>;
  using TSubKeyIndex = std::unordered_map<std::string, std::list<TRegKey>::iterator, TAnyCaseHash, TAnyCaseEqual>;

  TRegKey* FindSubKey(std::string_view name);
  // The sub key of that name, appended with this spelling when missing; a
  // new one comes at `order` in its parent when the hive is written.
  TRegKey& AddSubKey(std::string_view name, size_t order);
  // Removes the sub key with everything below it; false when it is missing.
  bool RemoveSubKey(std::string_view name);
  // Makes room for `count` more values, so that adding them grows nothing.
  void ReserveValues(size_t count);
  // Sets the value `value.name` to `value`: an existing one keeps its place
  // and spelling, a new one is appended with this spelling. Returns its place.
  size_t Put(TValue value);
  // Deletes the value that `found` indexes.
  void Remove(TPlaces::iterator found);
  void CloseUpIfSparse();
  const TValue* Find(std::string_view name) const;
  static TText TextOf(const TValue& value);

  std::string name_;
  // Where the key stands among its siblings when written: the place of its
  // first header in the text, or after every key read for a key made anew.
  size_t order_ = 0;
  // True once the values of the text's headers of this key are decoded into
  // values_; a key that is only a parent of an opened one is not opened.
  bool opened_ = false;
  std::list<TRegKey> subKeys_;  // a list, so that a key stays where it is while its siblings change
  TSubKeyIndex subKeyIndex_;
  // The values in order; a deleted one leaves an empty place, and the empty
  // places close up when they outnumber the values (see CloseUpIfSparse).
  std::vector<std::optional<TValue>> values_;
  TPlaces places_;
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
  TRegHive();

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
  const std::string& Bytes() const { return utf16_ ? utf16Bytes_ : *text_; }

 private:
  // The lines of the key header whose path is `path` (a view of it in
  // text_): those after its header line, up to the next key line.
  reg_text::TKeyBody BodyOf(std::string_view path) const;
  // Calls `visit` with each readable value line of `body`, in order.
  void ForEachValueLine(const reg_text::TKeyBody& body,
                        const std::function<void(const reg_text::TValueLine&)>& visit) const;
  TRegKey* ExistingKey(const std::vector<std::string>& path);
  TRegKey* OpenKey(const std::vector<std::string>& path, bool create);
  struct TFollowed {
    TRegKey* key;  // the key reached
    size_t depth;  // how many names of the header's path were followed
    bool whole;    // all of them
  };
  template <class Follows>
  TFollowed Follow(size_t i, const Follows& follow);
  void DecodeInto(std::string_view path, TRegKey& key) const;

  // The UTF-8 text that the headers view, held by pointer so that a move of
  // the hive leaves it where it is.
  std::unique_ptr<const std::string> text_;
  bool utf16_ = false;      // the bytes given were UTF-16LE, text_ their conversion
  std::string utf16Bytes_;  // those bytes
  bool ansiTexts_ = false;  // REGEDIT4: hex texts are in the ANSI code page
  // The paths of the text's key headers not opened yet, in the text's order
  // (a key header is one view: a hive of millions of keys holds one per
  // key); empty once the key is opened or removed.
  std::vector<std::string_view> headers_;
  // Where every key's value index takes its nodes, one node per value: a key
  // saved again gives every node back and takes it again, and the nodes lie
  // together instead of wherever the heap has room. One pool for the whole
  // hive, since a pool costs kilobytes of its own and a hive may hold many
  // small keys. Held by pointer, so that a move of the hive leaves it where
  // the keys' indexes know it; declared before the keys, which go first.
  std::unique_ptr<std::pmr::unsynchronized_pool_resource> pool_;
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

}  // namespace keepwise::platform
