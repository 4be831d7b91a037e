#include <keepwise/platform/stores/reg_hive.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_text.h>

namespace keepwise::platform {

// ---- key paths ----------------------------------------------------------

std::string_view WithoutTrailingBackslashes(std::string_view path) {
  return path.substr(0, path.find_last_not_of('\\') + 1);
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  path = WithoutTrailingBackslashes(path);
  std::vector<std::string> names;
  if (path.empty()) return names;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('\\', start);
    names.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

// ---- keys -----------------------------------------------------------------

TRegValue TRegKey::TValue::Decoded() const {
  return TRegValue{name, type, isText ? TextToRegData(data) : data};
}

TRegKey* TRegKey::FindSubKey(std::string_view name) {
  const auto found = subKeyIndex_.find(name);
  return found == subKeyIndex_.end() ? nullptr : &*found->second;
}

const TRegKey* TRegKey::FindSubKey(std::string_view name) const {
  return const_cast<TRegKey*>(this)->FindSubKey(name);
}

TRegKey& TRegKey::AddSubKey(std::string_view name, size_t order) {
  if (TRegKey* found = FindSubKey(name)) return *found;
  TRegKey& added = subKeys_.emplace_back(std::string(name), places_.get_allocator().resource());
  added.order_ = order;
  try {
    subKeyIndex_.emplace(name, std::prev(subKeys_.end()));
  } catch (...) {
    subKeys_.pop_back();
    throw;
  }
  return added;
}

bool TRegKey::RemoveSubKey(std::string_view name) {
  const auto found = subKeyIndex_.find(name);
  if (found == subKeyIndex_.end()) return false;
  subKeys_.erase(found->second);
  subKeyIndex_.erase(found);
  return true;
}

const TRegKey::TValue* TRegKey::Find(std::string_view name) const {
  const auto found = places_.find(name);
  return found == places_.end() ? nullptr : &*values_[found->second];
}

TFoundValue TRegKey::FindValue(std::string_view name) const {
  const TValue* value = Find(name);
  return value ? TFoundValue(value->Decoded()) : TFoundValue();
}

// What ReadText() gives for `value`.
TRegKey::TText TRegKey::TextOf(const TValue& value) {
  if (!value.isText) {
    const bool isText = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
    return TText{value.type, !value.data.empty(), isText ? RegDataToText(value.data) : ""};
  }
  // Printable ASCII is its own text; any other goes through UTF-16 as its
  // data would, so that it reads the same as the data.
  if (reg_text::IsPrintableAscii(value.data)) return TText{REG_SZ, true, value.data};
  return TText{REG_SZ, true, RegDataToText(TextToRegData(value.data))};
}

std::optional<TRegKey::TText> TRegKey::ReadText(std::string_view name) const {
  const TValue* value = Find(name);
  if (!value) return std::nullopt;
  return TextOf(*value);
}

size_t TRegKey::SetText(std::string_view name, std::string_view text) {
  return Put(TValue{std::string(name), REG_SZ, std::string(text), true});
}

size_t TRegKey::SetValue(std::string_view name, uint32_t type, std::string_view data) {
  return Put(TValue{std::string(name), type, std::string(data), false});
}

size_t TRegKey::Put(TValue value) {
  CloseUpIfSparse();
  const auto [indexed, added] = places_.try_emplace(value.name, values_.size());
  if (!added) {
    std::optional<TValue>& existing = values_[indexed->second];
    value.name = std::move(existing->name);  // the first spelling stays
    existing = std::move(value);
    return indexed->second;
  }
  try {
    values_.push_back(std::move(value));
  } catch (...) {
    places_.erase(indexed);
    throw;
  }
  return values_.size() - 1;
}

void TRegKey::Remove(TPlaces::iterator found) {
  values_[found->second].reset();
  places_.erase(found);
  // A program saves a key by deleting every value and setting them again:
  // a key emptied holds no places.
  if (places_.empty()) values_.clear();
}

// The places of deleted values close up before a value is set once they
// are more than the values, so each closing moves fewer values than were
// deleted since the last.
void TRegKey::CloseUpIfSparse() {
  if (values_.size() - places_.size() <= places_.size()) return;
  std::erase_if(values_, [](const std::optional<TValue>& value) { return !value; });
  for (size_t place = 0; place < values_.size(); ++place) places_.find(values_[place]->name)->second = place;
}

// Grows by at least half again, so that a key whose values come under many
// headers of its name, a few at a time, is not moved whole at each header.
void TRegKey::ReserveValues(size_t count) {
  const size_t needed = values_.size() + count;
  if (needed > values_.capacity()) values_.reserve(std::max(needed, values_.capacity() + values_.capacity() / 2));
  places_.reserve(places_.size() + count);
}

std::vector<TRegValue> TRegKey::Values() const {
  std::vector<TRegValue> decoded;
  decoded.reserve(ValueCount());
  for (const std::optional<TValue>& value : values_) {
    if (value) decoded.push_back(value->Decoded());
  }
  return decoded;
}

// ---- the hive ---------------------------------------------------------------

TRegHive::TRegHive()
    : text_(std::make_unique<const std::string>()),
      pool_(std::make_unique<std::pmr::unsynchronized_pool_resource>()),
      top_("", pool_.get()) {}

reg_text::TKeyBody TRegHive::BodyOf(std::string_view path) const {
  const std::string_view text = *text_;
  const size_t lineEnd = text.find('\n', static_cast<size_t>(path.data() - text.data()));
  return reg_text::KeyBodyAt(text, lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
}

void TRegHive::ForEachValueLine(const reg_text::TKeyBody& body,
                                const std::function<void(const reg_text::TValueLine&)>& visit) const {
  const size_t start = static_cast<size_t>(body.lines.data() - text_->data());
  reg_text::TLineReader lines(*text_, start, start + body.lines.size());
  reg_text::TLogicalLine line;
  while (lines.Next(line)) {
    const std::string_view trimmed = reg_text::TrimBlanks(line.text);
    if (trimmed.empty() || !reg_text::TLineReader::IsValueLine(trimmed)) continue;
    // What cannot be read was recorded as unreadable when the text was read.
    if (const std::optional<reg_text::TValueLine> read = reg_text::ScanValueLine(trimmed)) visit(*read);
  }
}

// Decodes the values of one header of the text into `key`, in their order.
void TRegHive::DecodeInto(std::string_view path, TRegKey& key) const {
  const reg_text::TKeyBody body = BodyOf(path);
  // Sizing the key's values and index once is cheaper than growing them;
  // blank, comment and damaged lines are not counted, or a file of empty
  // lines would buy room of that size.
  key.ReserveValues(body.valueLines);
  ForEachValueLine(body, [&](const reg_text::TValueLine& read) {
    if (read.kind == reg_text::TValueLine::Deleted) {
      key.DeleteValue(reg_text::Unescaped(read.name));
    } else if (read.kind == reg_text::TValueLine::Text) {
      key.Put(TRegKey::TValue{reg_text::Unescaped(read.name), REG_SZ, reg_text::Unescaped(read.data), true});
    } else {
      TRegValue value = reg_text::DecodeValue(read, ansiTexts_);
      key.Put(TRegKey::TValue{std::move(value.name), value.type, std::move(value.data), false});
    }
  });
}

// The key at `path` as opened or made so far, or nullptr.
TRegKey* TRegHive::ExistingKey(const std::vector<std::string>& path) {
  TRegKey* key = &top_;
  for (const std::string& name : path) {
    key = key->FindSubKey(name);
    if (!key) return nullptr;
  }
  return key;
}

// Opens the key at `path`: every header of the text below which it lies
// gives the keys on its way (with their first spelling and place), and the
// headers of the key itself give its values, in the text's order.
TRegKey* TRegHive::OpenKey(const std::vector<std::string>& path, bool create) {
  if (path.empty()) return nullptr;
  if (TRegKey* key = ExistingKey(path); key && key->opened_) return key;
  for (size_t i = 0; i < headers_.size(); ++i) {
    if (headers_[i].empty()) continue;
    const TFollowed followed = Follow(i, [&](size_t depth, std::string_view name) {
      return depth < path.size() && SameTextAnyCase(name, path[depth]);
    });
    if (followed.whole && followed.depth == path.size()) {
      DecodeInto(headers_[i], *followed.key);
      headers_[i] = {};
    }
  }
  TRegKey* key = ExistingKey(path);
  if (!key && !create) return nullptr;
  if (!key) {
    key = &top_;
    for (const std::string& name : path) key = &key->AddSubKey(name, headers_.size() + keysMade_++);
  }
  key->opened_ = true;
  return key;
}

TRegKey* TRegHive::FindKey(const std::vector<std::string>& path) { return OpenKey(path, false); }

TRegKey& TRegHive::AddKey(const std::vector<std::string>& path) { return *OpenKey(path, true); }

bool TRegHive::RemoveKey(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  bool removed = false;
  for (std::string_view& header : headers_) {
    if (header.empty()) continue;
    reg_text::TPathNames names(header);
    std::string_view name;
    size_t depth = 0;
    while (depth < path.size() && names.Next(name) && SameTextAnyCase(name, path[depth])) ++depth;
    if (depth < path.size()) continue;
    header = {};
    removed = true;
  }
  std::vector<std::string> parentPath(path.begin(), path.end() - 1);
  TRegKey* parent = parentPath.empty() ? &top_ : ExistingKey(parentPath);
  return (parent && parent->RemoveSubKey(path.back())) || removed;
}

const std::list<TRegKey>& TRegHive::Roots() {
  for (size_t i = 0; i < headers_.size(); ++i) {
    if (headers_[i].empty()) continue;
    TRegKey& key = *Follow(i, [](size_t, std::string_view) { return true; }).key;
    DecodeInto(headers_[i], key);
    key.opened_ = true;
    headers_[i] = {};
  }
  return top_.SubKeys();
}

// Walks the names of the path of header `i` from the root for as long as
// `follow(depth, name)` agrees, making the keys on the way as the header
// spells them and placing new ones where the header stands.
template <class Follows>
TRegHive::TFollowed TRegHive::Follow(size_t i, const Follows& follow) {
  reg_text::TPathNames names(headers_[i]);
  std::string_view name;
  TFollowed followed{&top_, 0, true};
  while (names.Next(name)) {
    if (!follow(followed.depth, name)) {
      followed.whole = false;
      break;
    }
    followed.key = &followed.key->AddSubKey(name, i);
    ++followed.depth;
  }
  return followed;
}

// ---- reading ----------------------------------------------------------------

// Reads the lines of .reg text into the key headers of a hive, checking every
// line so that what cannot be understood is known before anything is written.
class TRegHiveReader {
 public:
  explicit TRegHiveReader(TRegHive& hive) : hive_(hive), text_(*hive.text_) {}

  void Read(size_t begin) {
    ReserveHeaders(begin);
    reg_text::TLineReader lines(text_, begin, text_.size());
    reg_text::TLogicalLine line;
    bool headerSeen = false;
    while (lines.Next(line)) {
      std::string_view trimmed = reg_text::TrimBlanks(line.text);
      if (trimmed.empty()) continue;
      if (!headerSeen) {
        headerSeen = true;
        if (ReadHeader(trimmed)) continue;
        Unreadable(line.number, line.text);  // no header: keep what the lines say, but the file is damaged
      }
      if (trimmed.front() == ';') continue;
      if (trimmed.front() == '[') {
        inKey_ = ReadKeyLine(trimmed);
        if (!inKey_) Unreadable(line.number, line.text);
        continue;
      }
      const bool readable = inKey_ && reg_text::TLineReader::IsValueLine(trimmed) && reg_text::ScanValueLine(trimmed);
      if (!readable) Unreadable(line.number, line.text);
    }
  }

 private:
  bool ReadHeader(std::string_view line) {
    // Letter case is a typing slip in a hand-edited file, not damage.
    if (SameText(line, reg_text::kHeaderVersion5)) return true;
    if (SameText(line, reg_text::kHeaderVersion4)) {
      hive_.ansiTexts_ = true;
      return true;
    }
    return false;
  }

  // One view per key line, reserved at once: a vector grown by doubling
  // would hold up to three times the views while it moves them.
  void ReserveHeaders(size_t begin) {
    hive_.headers_.reserve(reg_text::CountLinesStartingWith(text_.substr(begin), [](char c) { return c == '['; }));
  }

  bool ReadKeyLine(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') return false;
    std::string_view inner = WithoutTrailingBackslashes(line.substr(1, line.size() - 2));
    // "[-key]" deletes a key tree when a .reg file is imported. This program
    // never writes one into a hive, so one found there is damage: obeying it
    // would drop a whole key at the next save with nothing kept of it.
    if (!reg_text::IsValidKeyPathText(inner)) return false;
    hive_.headers_.push_back(inner);
    return true;
  }

  void Unreadable(size_t lineNumber, std::string_view line) {
    if (hive_.unreadable_.size() == kMaxUnreadableLines) return;
    hive_.unreadable_.push_back(TRegUnreadableLine{lineNumber, std::string(line.substr(0, kMaxUnreadableText))});
  }

  TRegHive& hive_;
  const std::string_view text_;
  bool inKey_ = false;  // the last key line was read, so values may follow
};

TRegHive TRegHive::Parse(std::string bytes) {
  TRegHive hive;
  size_t begin = 0;
  if (bytes.substr(0, reg_text::kUtf16LeMark.size()) == reg_text::kUtf16LeMark) {
    // The registry editor writes UTF-16LE; the headers view UTF-8.
    hive.text_ = std::make_unique<const std::string>(
        Utf16LeToAnsi(std::string_view(bytes).substr(reg_text::kUtf16LeMark.size())));
    hive.utf16_ = true;
    hive.utf16Bytes_ = std::move(bytes);
  } else {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") begin = 3;
    hive.text_ = std::make_unique<const std::string>(std::move(bytes));
  }
  TRegHiveReader reader(hive);
  reader.Read(begin);
  return hive;
}

}  // namespace keepwise::platform
