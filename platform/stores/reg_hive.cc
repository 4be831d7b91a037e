#include <keepwise/platform/stores/reg_hive.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>

namespace keepwise::platform {

namespace {

constexpr std::string_view kHeaderVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderVersion4 = "REGEDIT4";
// The registry editor keeps hex lines within 80 columns; so do we, so that a
// long value stays readable in an editor.
constexpr size_t kHexLineWidth = 80;

std::string_view TrimBlanks(std::string_view text) { return TrimmedOf(text, IsRegBlank); }
std::string_view TrimLeft(std::string_view text) { return LeftTrimmedOf(text, IsRegBlank); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Parses 1 to `maxDigits` hex digits making up all of `text`.
std::optional<uint32_t> ParseHex(std::string_view text, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

// ---- names and data -------------------------------------------------------

std::vector<std::string> SplitKeyPath(std::string_view path) {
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

// ---- lines ------------------------------------------------------------------

namespace {

// One logical line: a value continued over lines that end in "\" counts as
// one, its lines joined.
struct TLogicalLine {
  std::string_view text;
  size_t start = 0;   // where its first line starts in the text
  size_t number = 0;  // its first line's number, 1 for the text's first line
};

// Gives the logical lines of text[pos, end). A key line never continues a
// value: a truncated value must not pull the next key's header into itself,
// so every logical line lies between two key lines.
class TLineReader {
 public:
  TLineReader(std::string_view text, size_t pos, size_t end) : text_(text.substr(0, end)), pos_(pos) {}

  bool Next(TLogicalLine& line) {
    if (pos_ >= text_.size()) return false;
    line.start = pos_;
    line.number = ++lineNumber_;
    line.text = NextLine();
    // The next line's indentation is no part of the value.
    joined_.clear();
    while (IsValueLine(line.text) && EndsWithContinuation(line.text) && pos_ < text_.size() && !NextLineOpensKey()) {
      if (joined_.empty()) joined_ = line.text;
      joined_.resize(joined_.find_last_not_of(" \t"));  // drops the "\" and the blanks after it
      joined_ += TrimLeft(NextLine());
      line.text = joined_;
      ++lineNumber_;
    }
    return true;
  }

  // Where the next line starts.
  size_t Pos() const { return pos_; }

  static bool IsValueLine(std::string_view line) {
    line = TrimLeft(line);
    return !line.empty() && (line.front() == '"' || line.front() == '@');
  }

 private:
  std::string_view NextLine() {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  bool NextLineOpensKey() const {
    size_t end = text_.find('\n', pos_);
    std::string_view next = TrimLeft(text_.substr(pos_, end == std::string_view::npos ? end : end - pos_));
    return !next.empty() && next.front() == '[';
  }

  static bool EndsWithContinuation(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.back() == '\\';
  }

  std::string_view text_;
  size_t pos_;
  size_t lineNumber_ = 0;
  std::string joined_;  // the lines of a continued value, put together
};

// How many lines of `text` start, after their blanks, with a character
// `starts` accepts: an upper bound of the keys or values the lines hold.
template <class Starts>
size_t CountLinesStartingWith(std::string_view text, const Starts& starts) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimLeft(text.substr(pos, end - pos));
    if (!line.empty() && starts(line.front())) ++count;
    pos = end + 1;
  }
  return count;
}

// A value line as it lies in the text, checked but not decoded (its name
// still escaped): reading a hive checks every line, and decoding the lines of
// keys never opened would be work thrown away.
using TValueLine = TRegValueRecord;

// The data of a Dword line: its number as four little-endian bytes.
std::string DwordData(std::string_view digits) {
  const uint32_t number = ParseHex(digits, 8).value_or(0);
  std::string data;
  for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>((number >> shift) & 0xFF);
  return data;
}

// Finds the end of a quoted text starting at line[pos]: `text` gets what lies
// between the quotes, and `pos` moves past the closing one. A backslash
// before a quote or a backslash escapes it; before anything else it is a
// backslash, which is what a person typing a path by hand means.
bool ScanQuoted(std::string_view line, size_t& pos, std::string_view& text) {
  if (pos >= line.size() || line[pos] != '"') return false;
  for (size_t i = pos + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      text = line.substr(pos + 1, i - pos - 1);
      pos = i + 1;
      return true;
    }
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) ++i;
  }
  return false;
}

// True when every character of `text` is printable ASCII: such a text is
// what its REG_SZ data reads back as, and what a quoted line writes.
bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A quoted text's content with its escapes undone.
std::string Unescaped(std::string_view quoted) {
  std::string text;
  text.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\' && i + 1 < quoted.size() && (quoted[i + 1] == '\\' || quoted[i + 1] == '"')) c = quoted[++i];
    text += c;
  }
  return text;
}

bool OnlyCommentFollows(std::string_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == ';';
}

// Calls `add` with each byte of a hex byte list ("01,ff,..", a comment after
// it allowed); false when the list is not one.
template <class Add>
bool ForEachHexByte(std::string_view list, Add&& add) {
  list = TrimBlanks(list.substr(0, list.find(';')));
  if (!list.empty() && list.back() == ',') list.remove_suffix(1);  // a trailing comma is harmless
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::optional<uint32_t> value = ParseHex(TrimBlanks(list.substr(0, comma)), 2);
    if (!value) return false;
    add(static_cast<char>(*value));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    if (list.empty()) return false;  // two commas at the end
  }
  return true;
}

// The type that hex data as written ("hex:...", "hex(type):...") names, or
// std::nullopt when it names none.
std::optional<uint32_t> HexType(std::string_view data) {
  if (StartsWithNoCase(data, "hex:")) return REG_BINARY;
  if (!StartsWithNoCase(data, "hex(")) return std::nullopt;
  const size_t close = data.find("):");
  if (close == std::string_view::npos) return std::nullopt;
  return ParseHex(data.substr(4, close - 4), 8);
}

bool ScanData(std::string_view data, TValueLine& line) {
  if (!data.empty() && data.front() == '"') {
    size_t pos = 0;
    line.kind = TValueLine::Text;
    std::string_view text;
    const bool read = ScanQuoted(data, pos, text) && OnlyCommentFollows(data.substr(pos));
    line.SetKept(text);
    return read;
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = data.substr(6);
    line.kind = TValueLine::Dword;
    line.SetKept(TrimBlanks(digits.substr(0, digits.find(';'))));
    return ParseHex(line.Data(), 8).has_value();
  }
  line.kind = TValueLine::Hex;
  line.SetKept(data);
  return HexType(data) && ForEachHexByte(line.Data(), [](char) {});
}

// Reads a trimmed value line; nullopt when it cannot be understood.
std::optional<TValueLine> ScanValueLine(std::string_view line) {
  TValueLine read;
  size_t pos = 0;
  if (line.front() == '@') {
    pos = 1;
  } else {
    std::string_view name;
    if (!ScanQuoted(line, pos, name)) return std::nullopt;
    if (name.find('\\') == std::string_view::npos ? !IsValidValueName(name) : !IsValidValueName(Unescaped(name))) {
      return std::nullopt;
    }
    read.SetName(name);
  }
  std::string_view rest = TrimLeft(line.substr(pos));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  rest = TrimBlanks(rest.substr(1));
  if (rest == "-") {
    read.kind = TValueLine::Deleted;
    return read;
  }
  if (!ScanData(rest, read)) return std::nullopt;
  return read;
}

// The text of a Text or SetText record.
std::string TextOf(const TRegValueRecord& record) {
  return record.kind == TRegValueRecord::Text ? Unescaped(record.Data()) : std::string(record.Data());
}

// The value a record holds, decoded, named as the record spells it.
TRegValue Decoded(const TRegValueRecord& record) {
  TRegValue value{std::string(record.Name()), record.Type(), ""};
  switch (record.kind) {
    case TRegValueRecord::Text:
    case TRegValueRecord::SetText:
      value.data = TextToRegData(TextOf(record));
      break;
    case TRegValueRecord::Dword:
      value.data = DwordData(record.Data());
      break;
    case TRegValueRecord::Hex:
      ForEachHexByte(record.Data(), [&](char byte) { value.data += byte; });
      break;
    case TRegValueRecord::Raw:
    case TRegValueRecord::Deleted:
      value.data = record.Data();
      break;
  }
  return value;
}

// The value a checked value line sets. The older format (`ansiTexts`) keeps
// hex texts in the ANSI code page; the registry keeps them in UTF-16.
TRegValue DecodeValue(const TValueLine& line, bool ansiTexts) {
  TRegValue value = Decoded(line);
  value.name = Unescaped(line.Name());
  const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
  if (ansiTexts && line.kind == TValueLine::Hex && text) value.data = UnitsToUtf16Le(AnsiToWide(value.data));
  return value;
}

// The names of a key path written as text, split at every "\\".
class TPathNames {
 public:
  explicit TPathNames(std::string_view path) : rest_(path), done_(path.empty()) {}
  // The next name; false after the last.
  bool Next(std::string_view& name) {
    if (done_) return false;
    const size_t slash = rest_.find('\\');
    name = rest_.substr(0, slash);
    done_ = slash == std::string_view::npos;
    if (!done_) rest_.remove_prefix(slash + 1);
    return true;
  }

 private:
  std::string_view rest_;
  bool done_;
};

// The number of names in a key path written as text.
size_t NameCount(std::string_view path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1; }

// The `index`th name of a key path written as text.
std::string_view NameAt(std::string_view path, size_t index) {
  TPathNames names(path);
  std::string_view name;
  for (size_t i = 0; i <= index && names.Next(name); ++i) {
  }
  return name;
}

// IsValidKeyPath for a path written as text, without splitting it.
bool IsValidKeyPathText(std::string_view path) {
  if (path.empty() || path.front() == '-') return false;
  TPathNames names(path);
  std::string_view name;
  size_t count = 0;
  while (names.Next(name)) {
    if (++count > kMaxKeyDepth || !IsValidKeyName(name)) return false;
  }
  return true;
}

}  // namespace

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
      return HexType(Kept()).value_or(REG_BINARY);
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
  return record ? TFoundValue(Decoded(*record)) : TFoundValue();
}

bool TRegKey::HasValue(std::string_view name) const { return Find(name) != nullptr; }

std::optional<std::string_view> TRegKey::KeptName(std::string_view name) const {
  const TRecord* record = Find(name);
  return record ? std::optional<std::string_view>(record->Name()) : std::nullopt;
}

std::optional<TRegKey::TText> TRegKey::ReadText(std::string_view name) const {
  const TRecord* record = Find(name);
  if (!record) return std::nullopt;
  if (record->kind != TRecord::Text && record->kind != TRecord::SetText) {
    const TRegValue value = Decoded(*record);
    const bool isText = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
    return TText{value.type, !value.data.empty(), isText ? RegDataToText(value.data) : ""};
  }
  // Printable ASCII is its own text; any other goes through UTF-16 as its
  // data would, so that it reads the same as the data.
  std::string text = TextOf(*record);
  if (!IsPrintableAscii(text)) text = RegDataToText(TextToRegData(text));
  return TText{REG_SZ, true, std::move(text)};
}

size_t TRegKey::SetText(std::string_view name, std::string_view text) {
  return Set(TRecord{name, bytes_.Keep(text), TRecord::SetText}, true);
}

size_t TRegKey::Set(TRecord record, bool keepName) {
  const auto nameOf = [this](uint32_t place) { return records_[place].Name(); };
  // A program saves a key by deleting its values and setting them again.
  // Once every value is deleted, new ones take the places of the deleted
  // ones from the first on, which keeps them in the order they are set and
  // reuses the room; else the records of deleted values go before the first
  // new value is added, when they are most of the key.
  if (reuseFrom_ == kNoReuse && ValueCount() == 0 && !records_.empty()) {
    reuseFrom_ = 0;
  } else if (SetMovesPlaces()) {
    Compact();
  }
  const bool reuse = reuseFrom_ != kNoReuse;
  const uint32_t place = static_cast<uint32_t>(reuse ? reuseFrom_ : records_.size());
  const TRecord replaced = reuse ? records_[place] : TRecord{};  // a deleted value's
  const auto giveBackPlace = [&] {
    if (reuse) {
      records_[place] = replaced;
    } else {
      records_.pop_back();
    }
  };
  if (reuse) {
    records_[place] = record;
  } else {
    records_.push_back(record);
  }
  std::pair<uint32_t, bool> indexed;
  try {
    indexed = valueIndex_.FindOrInsert(place, record.Name(), nameOf);
    // The index compares names only while it probes; a new record's own name
    // must outlive the caller's. The deleted value's spelling serves when it
    // is the same, as it is when a key is saved again.
    if (indexed.second && keepName) {
      const bool sameSpelling = reuse && replaced.Name() == record.Name();
      records_[place].SetName(sameSpelling ? replaced.Name() : bytes_.Keep(record.Name()));
    }
  } catch (...) {
    if (valueIndex_.Find(record.Name(), nameOf) == place) valueIndex_.Remove(record.Name(), nameOf);
    giveBackPlace();
    throw;
  }
  if (!indexed.second) {
    giveBackPlace();
    record.SetName(records_[indexed.first].Name());  // the first spelling stays
    records_[indexed.first] = record;
    return indexed.first;
  }
  if (reuse) {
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
    if (record.kind != TRecord::Deleted) values.push_back(Decoded(record));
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
  key.ReserveValues(CountLinesStartingWith(body, [](char c) { return c == '"' || c == '@'; }));
  TLineReader lines(text_, bodyStart, bodyStart + body.size());
  TLogicalLine line;
  while (lines.Next(line)) {
    const std::string_view trimmed = TrimBlanks(line.text);
    if (trimmed.empty() || !TLineReader::IsValueLine(trimmed)) continue;
    std::optional<TValueLine> read = ScanValueLine(trimmed);
    if (!read) continue;  // recorded as unreadable when the text was read
    // A view of the line stays valid unless the line was joined from
    // several; such a value, and a name with escapes, is kept decoded.
    const bool joined = line.text.data() < text_.data() || line.text.data() >= text_.data() + text_.size();
    const bool escaped = read->Name().find('\\') != std::string_view::npos;
    const std::string name = escaped ? Unescaped(read->Name()) : std::string();
    const std::string_view spelled = escaped ? std::string_view(name) : read->Name();
    if (read->kind == TValueLine::Deleted) {
      key.DeleteValue(spelled);
    } else if (joined || (ansiTexts_ && read->kind == TValueLine::Hex)) {
      const TRegValue value = DecodeValue(*read, ansiTexts_);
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
    TPathNames names(PathOf(record));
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
  TPathNames names(PathOf(records_[i]));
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
    TLineReader lines(hive_.text_, begin, hive_.text_.size());
    TLogicalLine line;
    bool headerSeen = false;
    while (lines.Next(line)) {
      std::string_view trimmed = TrimBlanks(line.text);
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
      const bool readable = inKey_ && TLineReader::IsValueLine(trimmed) && ScanValueLine(trimmed);
      if (!readable) Unreadable(line.number, line.text);
    }
    EndBody(hive_.text_.size());
  }

 private:
  bool ReadHeader(std::string_view line) {
    // Letter case is a typing slip in a hand-edited file, not damage.
    if (SameText(line, kHeaderVersion5)) return true;
    if (SameText(line, kHeaderVersion4)) {
      hive_.ansiTexts_ = true;
      return true;
    }
    return false;
  }

  // One record per key line, reserved at once: a vector grown by doubling
  // would hold up to three times the records while it moves them.
  void ReserveRecords(size_t begin) {
    const std::string_view text = std::string_view(hive_.text_).substr(begin);
    hive_.records_.reserve(CountLinesStartingWith(text, [](char c) { return c == '['; }));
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
    std::string_view inner = line.substr(1, line.size() - 2);
    // "[-key]" deletes a key tree when a .reg file is imported. This program
    // never writes one into a hive, so one found there is damage: obeying it
    // would drop a whole key at the next save with nothing kept of it.
    if (!IsValidKeyPathText(inner)) return false;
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
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    // The registry editor writes UTF-16LE; the records point into UTF-8.
    hive.text_ = WideToAnsi(Utf16LeToUnits(std::string_view(bytes).substr(2)));
    hive.utf16Bytes_ = std::move(bytes);
  } else {
    hive.text_ = std::move(bytes);
    if (hive.text_.substr(0, 3) == "\xEF\xBB\xBF") begin = 3;
  }
  TRegHiveReader reader(hive);
  reader.Read(begin);
  return hive;
}

// ---- writing ----------------------------------------------------------------

namespace {


void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  // Runs without a quote or backslash go in whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' && text[i] != '"') continue;
    out.append(text, run, i - run);
    out += '\\';
    run = i;
  }
  out.append(text, run);
  out += '"';
}

// True when REG_SZ data can be written as a quoted text and read back the
// same: one terminating zero and none before it, no control characters
// (a line break would end the line), no unpaired surrogates.
bool FitsQuotedText(std::string_view data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const size_t count = data.size() / 2 - 1;  // the units before the terminating zero
  if (Utf16LeUnit(data, count) != u'\0') return false;
  for (size_t i = 0; i < count; ++i) {
    char16_t unit = Utf16LeUnit(data, i);
    if (unit < 0x20) return false;
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= count || !IsLowSurrogate(Utf16LeUnit(data, i + 1))) return false;
      ++i;
    } else if (IsLowSurrogate(unit)) {
      return false;
    }
  }
  return true;
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

void AppendHexData(std::string& out, size_t lineStart, uint32_t type, std::string_view data) {
  if (type == REG_BINARY) {
    out += "hex:";
  } else {
    out += "hex(";
    std::string number;
    AppendHex(number, type, 8);
    size_t first = number.find_first_not_of('0');
    out += first == std::string::npos ? "0" : number.substr(first);
    out += "):";
  }
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) {
      out += ',';
      // Room for the next byte, its comma and the continuation mark.
      if (out.size() - lineStart + 4 > kHexLineWidth) {
        out += "\\\r\n  ";
        lineStart = out.size() - 2;
      }
    }
    AppendHex(out, static_cast<unsigned char>(data[i]), 2);
  }
}

void AppendValue(std::string& out, const TRegValue& value) {
  size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, value.name);
  }
  out += '=';
  if (value.type == REG_SZ && FitsQuotedText(value.data)) {
    AppendQuoted(out, RegDataToText(value.data));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
    out += "dword:";
    AppendHex(out, number, 8);
  } else {
    AppendHexData(out, lineStart, value.type, value.data);
  }
  out += "\r\n";
}


// Writes a REG_SZ value of printable ASCII text as AppendValue would write
// its data, without going through UTF-16; false, writing nothing, for any
// other text.
bool AppendPlainText(std::string& out, std::string_view name, std::string_view text) {
  if (!IsPrintableAscii(text)) return false;
  if (name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, name);
  }
  out += '=';
  AppendQuoted(out, text);
  out += "\r\n";
  return true;
}

void AppendRemoval(std::string& out, std::string_view name) {
  if (name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, name);
  }
  out += "=-\r\n";
}

// Writing goes to the sink in pieces of about this size.
constexpr size_t kWritePiece = 1 << 16;

}  // namespace

// Writes a hive in tree order: each key after its parent, the sub keys of a
// key in the order they first appear in the text (keys made anew last, in the
// order made). The keys to write are the records not opened and the opened
// keys; they are sorted by their paths in any letter case (compared in place,
// without copies), so that every key's headers and every sub tree lie
// together, and each level is then put in the order of first appearance.
class TRegHiveWriter {
 public:
  TRegHiveWriter(const TRegHive& hive, TContentSink& sink) : hive_(hive), sink_(sink) {}

  void Write() {
    out_ = kHeaderVersion5;
    out_ += "\r\n";
    std::vector<uint32_t> entries;
    entries.reserve(CountRecordsLeft() + CountKeys(hive_.top_));
    for (uint32_t i = 0; i < hive_.records_.size(); ++i) {
      if (hive_.records_[i].pathLength != 0) entries.push_back(i);
    }
    std::string path;
    AddKeys(hive_.top_, path, entries);
    std::sort(entries.begin(), entries.end(), [this](uint32_t a, uint32_t b) { return Before(a, b); });
    WriteChildren(entries.data(), entries.data() + entries.size(), 0);
    sink_.Put(out_);
  }

 private:
  // An opened or made key, with its full path.
  struct TKeyEntry {
    std::string path;
    const TRegKey* key;
  };

  size_t CountRecordsLeft() const {
    return static_cast<size_t>(std::count_if(hive_.records_.begin(), hive_.records_.end(),
                                             [](const TRegHive::TKeyRecord& r) { return r.pathLength != 0; }));
  }

  static size_t CountKeys(const TRegKey& parent) {
    size_t count = 0;
    for (const TRegKey& key : parent.SubKeys()) count += 1 + CountKeys(key);
    return count;
  }

  void AddKeys(const TRegKey& parent, std::string& path, std::vector<uint32_t>& entries) {
    for (const TRegKey& key : parent.SubKeys()) {
      const size_t length = path.size();
      if (!path.empty()) path += '\\';
      path += key.Name();
      entries.push_back(static_cast<uint32_t>(hive_.records_.size() + keys_.size()));
      keys_.push_back(TKeyEntry{path, &key});
      AddKeys(key, path, entries);
      path.resize(length);
    }
  }

  bool IsKey(uint32_t entry) const { return entry >= hive_.records_.size(); }
  const TKeyEntry& KeyOf(uint32_t entry) const { return keys_[entry - hive_.records_.size()]; }

  std::string_view PathOf(uint32_t entry) const {
    return IsKey(entry) ? std::string_view(KeyOf(entry).path) : hive_.PathOf(hive_.records_[entry]);
  }

  size_t OrderOf(uint32_t entry) const { return IsKey(entry) ? KeyOf(entry).key->order_ : entry; }

  // Paths name by name in any letter case, a parent before its sub keys;
  // one key's entries in the order they came.
  bool Before(uint32_t a, uint32_t b) const {
    TPathNames namesA(PathOf(a));
    TPathNames namesB(PathOf(b));
    std::string_view nameA;
    std::string_view nameB;
    for (;;) {
      const bool moreA = namesA.Next(nameA);
      const bool moreB = namesB.Next(nameB);
      if (!moreA || !moreB) {
        if (moreA != moreB) return moreB;
        break;
      }
      if (nameA == nameB) continue;
      if (const int order = CompareTextAnyCase(nameA, nameB); order != 0) return order < 0;
    }
    const size_t orderA = OrderOf(a);
    const size_t orderB = OrderOf(b);
    return orderA != orderB ? orderA < orderB : a < b;
  }

  // The keys one level below a key: entries [begin, end) share their first
  // `depth` names and have more than that. A group is one such key, its
  // entries and those of its sub keys; kept small, as a key may have
  // millions of sub keys.
  struct TGroup {
    uint32_t begin;  // places in the entries of WriteChildren
    uint32_t end;
    uint32_t first;  // the entry that appeared first, which gives the spelling and the place
  };

  void WriteChildren(uint32_t* begin, uint32_t* end, size_t depth) {
    auto sameKey = [&](const uint32_t* a, const uint32_t* b) {
      return SameTextAnyCase(NameAt(PathOf(*a), depth), NameAt(PathOf(*b), depth));
    };
    size_t count = 0;
    for (uint32_t* at = begin; at != end; ++at) count += (at == begin || !sameKey(at - 1, at)) ? 1 : 0;
    std::vector<TGroup> groups;
    groups.reserve(count);  // sized once: growing it would hold up to three times the groups
    for (uint32_t* at = begin; at != end; ++at) {
      const uint32_t place = static_cast<uint32_t>(at - begin);
      if (at == begin || !sameKey(at - 1, at)) groups.push_back(TGroup{place, place, *at});
      TGroup& group = groups.back();
      group.end = place + 1;
      if (OrderOf(*at) < OrderOf(group.first)) group.first = *at;
    }
    std::sort(groups.begin(), groups.end(),
              [this](const TGroup& a, const TGroup& b) { return OrderOf(a.first) < OrderOf(b.first); });
    for (const TGroup& group : groups) WriteGroup(begin + group.begin, begin + group.end, group.first, depth);
  }

  // Writes the key of the entries [begin, end) (its own first, then those
  // below it), spelled as `first` spells it, with every key below it.
  void WriteGroup(uint32_t* begin, uint32_t* end, uint32_t first, size_t depth) {
    const size_t length = path_.size();
    if (depth > 0) path_ += '\\';
    path_ += NameAt(PathOf(first), depth);
    out_ += "\r\n[";
    out_ += path_;
    out_ += "]\r\n";
    PassOn();
    // The entries of this key itself come first: a parent sorts before its sub keys.
    uint32_t* at = begin;
    for (; at != end && NameCount(PathOf(*at)) == depth + 1; ++at) WriteValuesOf(*at);
    if (at != end) WriteChildren(at, end, depth + 1);
    path_.resize(length);
  }

  void WriteValuesOf(uint32_t entry) {
    if (IsKey(entry)) {
      for (const TRegKey::TRecord& record : KeyOf(entry).key->records_) {
        if (record.kind == TRegKey::TRecord::Deleted) continue;
        const bool isText = record.kind == TRegKey::TRecord::Text || record.kind == TRegKey::TRecord::SetText;
        if (!isText || !AppendPlainText(out_, record.Name(), TextOf(record))) {
          AppendValue(out_, Decoded(record));
        }
        PassOn();
      }
      return;
    }
    // A key never opened: its readable value lines, each in its written
    // form; what could not be read is left out, so the new hive is sound.
    const std::string_view body = hive_.BodyOf(hive_.records_[entry]);
    const size_t start = static_cast<size_t>(body.data() - hive_.text_.data());
    TLineReader lines(hive_.text_, start, start + body.size());
    TLogicalLine line;
    while (lines.Next(line)) {
      const std::string_view trimmed = TrimBlanks(line.text);
      if (trimmed.empty() || !TLineReader::IsValueLine(trimmed)) continue;
      std::optional<TValueLine> read = ScanValueLine(trimmed);
      if (!read) continue;
      if (read->kind == TValueLine::Text && AppendPlainText(out_, Unescaped(read->Name()), Unescaped(read->Data()))) {
        PassOn();
        continue;
      }
      const TRegValue value = DecodeValue(*read, hive_.ansiTexts_);
      if (read->kind == TValueLine::Deleted) {
        AppendRemoval(out_, value.name);
      } else {
        AppendValue(out_, value);
      }
      PassOn();
    }
  }

  void PassOn() {
    if (out_.size() < kWritePiece) return;
    sink_.Put(out_);
    out_.clear();
  }

  const TRegHive& hive_;
  TContentSink& sink_;
  std::vector<TKeyEntry> keys_;
  std::string path_;  // of the key being written, names spelled as first seen
  std::string out_;   // written, not yet passed on
};

void TRegHive::Write(TContentSink& sink) const { TRegHiveWriter(*this, sink).Write(); }

std::string TRegHive::Serialize() const {
  struct TStringSink final : TContentSink {
    std::string text;
    void Put(std::string_view bytes) override { text += bytes; }
  } sink;
  Write(sink);
  return std::move(sink.text);
}

}  // namespace keepwise::platform
