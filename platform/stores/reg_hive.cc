#include <keepwise/platform/stores/reg_hive.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_text.h>

namespace keepwise::platform {

// ---- names and data -------------------------------------------------------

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

bool IsValidKeyName(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos || HoldsLineBreakOrNul(name)) return false;
  return name.size() <= kMaxKeyNameLength || Utf16Length(name) <= kMaxKeyNameLength;
}

bool IsValidValueName(std::string_view name) {
  if (HoldsLineBreakOrNul(name)) return false;
  return name.size() <= kMaxValueNameLength || Utf16Length(name) <= kMaxValueNameLength;
}

bool IsValidKeyPath(const std::vector<std::string>& path) {
  if (path.empty() || path.size() > kMaxKeyDepth) return false;
  // "[-ROOT\..." is how the format deletes a key tree: a root spelled with a
  // leading "-" could be written but would read back as a deletion.
  if (!path.front().empty() && path.front().front() == '-') return false;
  for (const std::string& name : path) {
    if (!IsValidKeyName(name)) return false;
  }
  return true;
}

std::string TextToRegData(std::string_view text) {
  std::string data = AnsiToUtf16Le(text);
  data.append(2, '\0');
  return data;
}

std::string RegDataToText(std::string_view data) {
  size_t end = 0;  // the first zero unit, or the last whole unit's end
  while (end + 1 < data.size() && (data[end] != '\0' || data[end + 1] != '\0')) end += 2;
  return Utf16LeToAnsi(data.substr(0, end));
}

// ---- keys -----------------------------------------------------------------

namespace {

// Values and names up to this size share blocks of kArenaBlock bytes; a
// larger one gets a block of its own, so that a block wastes little.
constexpr size_t kArenaBlock = 1 << 16;
constexpr size_t kArenaShared = kArenaBlock / 8;

// The names the index finds sub keys by.
constexpr auto kKeyName = [](std::list<TRegKey>::iterator key) -> std::string_view { return key->Name(); };

}  // namespace

char* TByteArena::Room(size_t size) {
  if (size > kArenaShared) {
    // Put before the shared block in use, which stays the last.
    auto own = std::make_unique_for_overwrite<char[]>(size);
    char* room = own.get();
    blocks_.insert(blocks_.empty() ? blocks_.end() : std::prev(blocks_.end()), std::move(own));
    return room;
  }
  if (blocks_.empty() || used_ + size > size_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kArenaBlock));
    used_ = 0;
    size_ = kArenaBlock;
  }
  char* room = blocks_.back().get() + used_;
  used_ += size;
  return room;
}

std::string_view TByteArena::Keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* room = Room(bytes.size());
  std::copy(bytes.begin(), bytes.end(), room);
  return std::string_view(room, bytes.size());
}

std::string_view TByteArena::KeepTyped(uint32_t type, std::string_view data) {
  const size_t size = 4 + data.size();
  char* room = Room(size);
  for (int i = 0; i < 4; ++i) room[i] = static_cast<char>((type >> (8 * i)) & 0xFF);
  std::copy(data.begin(), data.end(), room + 4);
  return std::string_view(room, size);
}

static_assert(sizeof(TRegValueRecord) == 24, "a key of many values holds a record per value");

uint32_t TRegValueRecord::Type() const {
  switch (kind) {
    case Text:
    case SetText:
      return REG_SZ;
    case Dword:
      return REG_DWORD;
    case Hex:
      return reg_text::HexType(Kept()).value_or(REG_BINARY);
    case Raw: {
      uint32_t type = 0;
      for (int i = 0; i < 4; ++i) type |= uint32_t{static_cast<unsigned char>(data_[i])} << (8 * i);
      return type;
    }
    case Deleted:
      break;
  }
  return 0;
}

std::string_view TRegValueRecord::Data() const {
  if (kind == Hex) return Kept().substr(Kept().find(':') + 1);
  if (kind == Raw) return Kept().substr(4);
  return Kept();
}

void TRegValueRecord::SetName(std::string_view name) {
  if (name.size() > UINT16_MAX) throw std::length_error("a registry value name longer than any valid one");
  name_ = name.data();
  nameSize_ = static_cast<uint16_t>(name.size());
}

void TRegValueRecord::SetKept(std::string_view kept) {
  // A larger value is more than a hive could hold.
  if (kept.size() > UINT32_MAX) throw std::bad_alloc();
  data_ = kept.data();
  dataSize_ = static_cast<uint32_t>(kept.size());
}

TRegKey* TRegKey::FindSubKey(std::string_view name) {
  const auto found = subKeyIndex_.Find(name, kKeyName);
  return found ? &**found : nullptr;
}

const TRegKey* TRegKey::FindSubKey(std::string_view name) const {
  return const_cast<TRegKey*>(this)->FindSubKey(name);
}

TRegKey& TRegKey::AddSubKey(std::string_view name, size_t order) {
  if (TRegKey* found = FindSubKey(name)) return *found;
  TRegKey& added = subKeys_.emplace_back(std::string(name));
  added.order_ = order;
  try {
    subKeyIndex_.Insert(std::prev(subKeys_.end()), added.name_, kKeyName);
  } catch (...) {
    subKeys_.pop_back();
    throw;
  }
  return added;
}

bool TRegKey::RemoveSubKey(std::string_view name) {
  const auto found = subKeyIndex_.Find(name, kKeyName);
  if (!found) return false;
  const auto place = *found;
  subKeyIndex_.Erase(name, kKeyName, [place](std::list<TRegKey>::iterator indexed) { return indexed == place; });
  subKeys_.erase(place);
  return true;
}

const TRegKey::TRecord* TRegKey::Find(std::string_view name) const {
  const auto found = valueIndex_.Find(name, [this](uint32_t place) { return records_[place].Name(); });
  return found ? &records_[*found] : nullptr;
}

TFoundValue TRegKey::FindValue(std::string_view name) const {
  const TRecord* record = Find(name);
  return record ? TFoundValue(reg_text::Decoded(*record)) : TFoundValue();
}

bool TRegKey::HasValue(std::string_view name) const { return Find(name) != nullptr; }

// What ReadText() gives for the value `record` holds.
TRegKey::TText TRegKey::TextOf(const TRecord& record) {
  if (record.kind != TRecord::Text && record.kind != TRecord::SetText) {
    const TRegValue value = reg_text::Decoded(record);
    const bool isText = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
    return TText{value.type, !value.data.empty(), isText ? RegDataToText(value.data) : ""};
  }
  // Printable ASCII is its own text; any other goes through UTF-16 as its
  // data would, so that it reads the same as the data.
  std::string text = reg_text::TextOf(record);
  if (!reg_text::IsPrintableAscii(text)) text = RegDataToText(TextToRegData(text));
  return TText{REG_SZ, true, std::move(text)};
}

std::optional<TRegKey::TText> TRegKey::ReadText(std::string_view name) const {
  const TRecord* record = Find(name);
  if (!record) return std::nullopt;
  return TextOf(*record);
}

size_t TRegKey::SetText(std::string_view name, std::string_view text) {
  return Set(TRecord{name, bytes_.Keep(text), TRecord::SetText}, true);
}

// Where a value set anew goes. A program saves a key by deleting its values
// and setting them again. Once every value is deleted, new ones take the
// places of the deleted ones from the first on, which keeps them in the
// order they are set and reuses the room; else the records of deleted values
// go before the first new value is added, when they are most of the key.
uint32_t TRegKey::PlaceForNewValue() {
  if (reuseFrom_ == kNoReuse && ValueCount() == 0 && !records_.empty()) {
    reuseFrom_ = 0;
  } else if (SetMovesPlaces()) {
    Compact();
  }
  return static_cast<uint32_t>(reuseFrom_ != kNoReuse ? reuseFrom_ : records_.size());
}

// Puts `record` at `place` (from PlaceForNewValue) and gives back what was
// there: a deleted value's record, or none at the end.
TRegKey::TRecord TRegKey::Occupy(uint32_t place, const TRecord& record) {
  if (place == reuseFrom_) return std::exchange(records_[place], record);
  records_.push_back(record);
  return TRecord{};
}

// Undoes Occupy().
void TRegKey::Vacate(uint32_t place, const TRecord& replaced) {
  if (place == reuseFrom_) {
    records_[place] = replaced;
  } else {
    records_.pop_back();
  }
}

size_t TRegKey::Set(TRecord record, bool keepName) {
  const auto nameOf = [this](uint32_t place) { return records_[place].Name(); };
  const uint32_t place = PlaceForNewValue();
  const TRecord replaced = Occupy(place, record);
  std::pair<uint32_t, bool> indexed;
  try {
    indexed = valueIndex_.FindOrInsert(place, record.Name(), nameOf);
    // The index compares names only while it probes; a new record's own name
    // must outlive the caller's. The deleted value's spelling serves when it
    // is the same, as it is when a key is saved again.
    if (indexed.second && keepName) {
      const bool sameSpelling = place == reuseFrom_ && replaced.Name() == record.Name();
      records_[place].SetName(sameSpelling ? replaced.Name() : bytes_.Keep(record.Name()));
    }
  } catch (...) {
    if (valueIndex_.Find(record.Name(), nameOf) == place) valueIndex_.Remove(record.Name(), nameOf);
    Vacate(place, replaced);
    throw;
  }
  if (!indexed.second) {
    Vacate(place, replaced);
    record.SetName(records_[indexed.first].Name());  // the first spelling stays
    records_[indexed.first] = record;
    return indexed.first;
  }
  if (place == reuseFrom_) {
    --deleted_;
    if (++reuseFrom_ == records_.size()) reuseFrom_ = kNoReuse;
  }
  return place;
}

size_t TRegKey::SetValue(std::string_view name, uint32_t type, std::string_view data) {
  return Set(TRecord{name, bytes_.KeepTyped(type, data), TRecord::Raw}, true);
}

void TRegKey::ReserveValues(size_t count) {
  records_.reserve(records_.size() + count);
  valueIndex_.Reserve(valueIndex_.Count() + count);
}

// Drops the records of deleted values and indexes the rest again.
void TRegKey::Compact() {
  std::erase_if(records_, [](const TRecord& record) { return record.kind == TRecord::Deleted; });
  deleted_ = 0;
  valueIndex_.Clear();
  const auto nameOf = [this](uint32_t place) { return records_[place].Name(); };
  for (uint32_t place = 0; place < records_.size(); ++place) valueIndex_.Insert(place, records_[place].Name(), nameOf);
}

std::vector<TRegValue> TRegKey::Values() const {
  std::vector<TRegValue> values;
  for (const TRecord& record : records_) {
    if (record.kind != TRecord::Deleted) values.push_back(reg_text::Decoded(record));
  }
  return values;
}

// ---- the hive ---------------------------------------------------------------

std::string_view TRegHive::PathOf(const TKeyRecord& record) const {
  return std::string_view(text_).substr(record.pathStart, record.pathLength);
}

// The lines after a key's header line, up to the next header.
std::string_view TRegHive::BodyOf(const TKeyRecord& record) const {
  const std::string_view text = text_;
  size_t lineEnd = text.find('\n', record.pathStart);
  size_t start = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
  return text.substr(start, record.bodyLength);
}

// Decodes the values of one header of the text into `key`, in their order.
void TRegHive::DecodeInto(const TKeyRecord& record, TRegKey& key) const {
  const std::string_view body = BodyOf(record);
  const size_t bodyStart = static_cast<size_t>(body.data() - text_.data());
  // Sizing the key's records and index for its value lines once is cheaper
  // than growing them; blank, comment and damaged lines are not counted, or
  // a file of empty lines would buy room of that size.
  key.ReserveValues(reg_text::CountLinesStartingWith(body, [](char c) { return c == '"' || c == '@'; }));
  reg_text::TLineReader lines(text_, bodyStart, bodyStart + body.size());
  reg_text::TLogicalLine line;
  while (lines.Next(line)) {
    const std::string_view trimmed = reg_text::TrimBlanks(line.text);
    if (trimmed.empty() || !reg_text::TLineReader::IsValueLine(trimmed)) continue;
    std::optional<reg_text::TValueLine> read = reg_text::ScanValueLine(trimmed);
    if (!read) continue;  // recorded as unreadable when the text was read
    // A view of the line stays valid unless the line was joined from
    // several; such a value, and a name with escapes, is kept decoded.
    const bool joined = line.text.data() < text_.data() || line.text.data() >= text_.data() + text_.size();
    const bool escaped = read->Name().find('\\') != std::string_view::npos;
    const std::string name = escaped ? reg_text::Unescaped(read->Name()) : std::string();
    const std::string_view spelled = escaped ? std::string_view(name) : read->Name();
    if (read->kind == reg_text::TValueLine::Deleted) {
      key.DeleteValue(spelled);
    } else if (joined || (ansiTexts_ && read->kind == reg_text::TValueLine::Hex)) {
      const TRegValue value = reg_text::DecodeValue(*read, ansiTexts_);
      key.SetValue(spelled, value.type, value.data);
    } else {
      read->SetName(spelled);
      key.Set(*read, escaped);
    }
  }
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
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].pathLength == 0) continue;
    const TFollowed followed = Follow(i, [&](size_t depth, std::string_view name) {
      return depth < path.size() && SameTextAnyCase(name, path[depth]);
    });
    if (followed.whole && followed.depth == path.size()) {
      DecodeInto(records_[i], *followed.key);
      records_[i].pathLength = 0;
    }
  }
  TRegKey* key = ExistingKey(path);
  if (!key && !create) return nullptr;
  if (!key) {
    key = &top_;
    for (const std::string& name : path) key = &key->AddSubKey(name, records_.size() + keysMade_++);
  }
  key->opened_ = true;
  return key;
}

TRegKey* TRegHive::FindKey(const std::vector<std::string>& path) { return OpenKey(path, false); }

TRegKey& TRegHive::AddKey(const std::vector<std::string>& path) { return *OpenKey(path, true); }

bool TRegHive::RemoveKey(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  bool removed = false;
  for (TKeyRecord& record : records_) {
    if (record.pathLength == 0) continue;
    reg_text::TPathNames names(PathOf(record));
    std::string_view name;
    size_t depth = 0;
    while (depth < path.size() && names.Next(name) && SameTextAnyCase(name, path[depth])) ++depth;
    if (depth < path.size()) continue;
    record.pathLength = 0;
    removed = true;
  }
  std::vector<std::string> parentPath(path.begin(), path.end() - 1);
  TRegKey* parent = parentPath.empty() ? &top_ : ExistingKey(parentPath);
  return (parent && parent->RemoveSubKey(path.back())) || removed;
}

const std::list<TRegKey>& TRegHive::Roots() {
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].pathLength == 0) continue;
    TRegKey& key = *Follow(i, [](size_t, std::string_view) { return true; }).key;
    DecodeInto(records_[i], key);
    key.opened_ = true;
    records_[i].pathLength = 0;
  }
  return top_.SubKeys();
}

// Walks the names of the path of record `i` from the root for as long as
// `follow(depth, name)` agrees, making the keys on the way as the record
// spells them and placing new ones where the record stands.
template <class Follows>
TRegHive::TFollowed TRegHive::Follow(size_t i, const Follows& follow) {
  reg_text::TPathNames names(PathOf(records_[i]));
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

// Reads the lines of .reg text into the records of a hive, checking every
// line so that what cannot be understood is known before anything is written.
class TRegHiveReader {
 public:
  explicit TRegHiveReader(TRegHive& hive) : hive_(hive) {}

  void Read(size_t begin) {
    ReserveRecords(begin);
    reg_text::TLineReader lines(hive_.text_, begin, hive_.text_.size());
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
        EndBody(line.start);
        if (!ReadKeyLine(trimmed, std::min(lines.Pos(), hive_.text_.size()))) Unreadable(line.number, line.text);
        continue;
      }
      const bool readable = inKey_ && reg_text::TLineReader::IsValueLine(trimmed) && reg_text::ScanValueLine(trimmed);
      if (!readable) Unreadable(line.number, line.text);
    }
    EndBody(hive_.text_.size());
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

  // One record per key line, reserved at once: a vector grown by doubling
  // would hold up to three times the records while it moves them.
  void ReserveRecords(size_t begin) {
    const std::string_view text = std::string_view(hive_.text_).substr(begin);
    hive_.records_.reserve(reg_text::CountLinesStartingWith(text, [](char c) { return c == '['; }));
  }

  // The lines of the key read last end where the line at `pos` starts.
  void EndBody(size_t pos) {
    if (!inKey_) return;
    TRegHive::TKeyRecord& record = hive_.records_.back();
    const size_t length = pos - bodyStart_;
    // The record keeps a body's length in 32 bits; a key with 4 GB of lines
    // is more than any memory could hold decoded.
    if (length > UINT32_MAX) throw std::bad_alloc();
    record.bodyLength = static_cast<uint32_t>(length);
    inKey_ = false;
  }

  bool ReadKeyLine(std::string_view line, size_t bodyStart) {
    if (line.size() < 2 || line.back() != ']') return false;
    std::string_view inner = WithoutTrailingBackslashes(line.substr(1, line.size() - 2));
    // "[-key]" deletes a key tree when a .reg file is imported. This program
    // never writes one into a hive, so one found there is damage: obeying it
    // would drop a whole key at the next save with nothing kept of it.
    if (!reg_text::IsValidKeyPathText(inner)) return false;
    TRegHive::TKeyRecord record;
    record.pathStart = static_cast<uint64_t>(inner.data() - hive_.text_.data());
    record.pathLength = static_cast<uint32_t>(inner.size());
    hive_.records_.push_back(record);
    inKey_ = true;
    bodyStart_ = bodyStart;
    return true;
  }

  void Unreadable(size_t lineNumber, std::string_view line) {
    if (hive_.unreadable_.size() == kMaxUnreadableLines) return;
    hive_.unreadable_.push_back(TRegUnreadableLine{lineNumber, std::string(line.substr(0, kMaxUnreadableText))});
  }

  TRegHive& hive_;
  bool inKey_ = false;  // the last key line was read, so values may follow
  size_t bodyStart_ = 0;
};

TRegHive TRegHive::Parse(std::string bytes) {
  TRegHive hive;
  size_t begin = 0;
  if (bytes.substr(0, reg_text::kUtf16LeMark.size()) == reg_text::kUtf16LeMark) {
    // The registry editor writes UTF-16LE; the records point into UTF-8.
    hive.text_ = Utf16LeToAnsi(std::string_view(bytes).substr(reg_text::kUtf16LeMark.size()));
    hive.utf16_ = true;
    hive.utf16Bytes_ = std::move(bytes);
  } else {
    hive.text_ = std::move(bytes);
    if (hive.text_.substr(0, 3) == "\xEF\xBB\xBF") begin = 3;
  }
  TRegHiveReader reader(hive);
  reader.Read(begin);
  return hive;
}

}  // namespace keepwise::platform
