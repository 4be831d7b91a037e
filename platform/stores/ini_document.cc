#include <keepwise/platform/stores/ini_document.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr uint32_t kNoLine = UINT32_MAX;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
constexpr bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

// SameText, trying the cheap byte comparison first: names are mostly looked
// up as the file spells them.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are short: comparing them here in words is cheaper than a call.
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return SameText(a, b);
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i]) return SameText(a, b);
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasBlankEdge(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

// Which bytes no name may hold: CR, LF and NUL in any name, "]" in a section
// name, "=" in a key name. A table, because every key of a save is checked
// and one load per byte is all it costs.
constexpr uint8_t kBadInAnyName = 1, kBadInSection = 2, kBadInKey = 4;

constexpr std::array<uint8_t, 256> MakeNameByteTable() {
  std::array<uint8_t, 256> table{};
  table['\r'] = table['\n'] = table['\0'] = kBadInAnyName | kBadInSection | kBadInKey;
  table[']'] = kBadInSection;
  table['='] = kBadInKey;
  return table;
}
constexpr std::array<uint8_t, 256> kNameBytes = MakeNameByteTable();

// True when `name` holds no byte marked `bad` in the table.
bool HoldsNoneOf(std::string_view name, uint8_t bad) {
  uint8_t seen = 0;
  for (char c : name) seen |= kNameBytes[static_cast<unsigned char>(c)];
  return (seen & bad) == 0;
}

bool HasLineBreakOrNul(std::string_view text) { return !HoldsNoneOf(text, kBadInAnyName); }

const char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(static_cast<unsigned char>(c))) {
          out += "\\x";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 15];
        } else {
          out += c;
        }
    }
  }
}

constexpr std::array<uint8_t, 256> MakeControlTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = IsControl(static_cast<unsigned char>(c));
  return table;
}
constexpr std::array<uint8_t, 256> kControlBytes = MakeControlTable();

// True when a plain line can carry `value` as it is (see the header).
bool IsPlainValue(std::string_view value) {
  if (HasBlankEdge(value)) return false;
  if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()) return false;
  // Every value of a save passes here: one table load per byte, no branch.
  uint8_t control = 0;
  for (char c : value) control |= kControlBytes[static_cast<unsigned char>(c)];
  return control == 0;
}

// What opens the escaped form just inside its quote. No text a person or a
// Windows program writes starts so: ":" is in no Windows file name, C has no
// escape "\:", and a regular expression never needs one for ":".
constexpr std::string_view kEscapedMarker = "\\:";

// Appends `value` in the escaped form (see the header).
void AppendQuoted(std::string& out, std::string_view value) {
  out += '"';
  out += kEscapedMarker;
  AppendEscaped(out, value);
  out += '"';
}

// Appends `value` in the value form (see the header).
void AppendEncoded(std::string& out, std::string_view value) {
  if (IsPlainValue(value))
    out += value;
  else
    AppendQuoted(out, value);
}

// A name shown in an error message, escaped so that the message stays one line.
std::string Shown(std::string_view name) {
  std::string out = "\"";
  AppendEscaped(out, name);
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the escapes of the escaped form; std::nullopt when `inner` is not a
// text that the escaped form could have produced (an unknown escape, a bare
// double quote or control character), so a hand-written value is left alone.
std::optional<std::string> Unescape(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '"' || IsControl(static_cast<unsigned char>(c))) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == inner.size()) return std::nullopt;
    switch (inner[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 >= inner.size()) return std::nullopt;
        int high = HexDigit(inner[i + 1]);
        int low = HexDigit(inner[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// One line of the text: a range of the parsed bytes while unchanged, else
// a range of the document's owned texts. Either way the text includes the
// line end, if the line has one. Kept small because a large file has millions
// of lines; positions within a line are 32-bit (a longer line is never taken
// for a key, see Classify).
struct TIniDocument::Line {
  // The flags share a word with the start: 56 bits reach 64 PB, and a file
  // of millions of lines keeps a quarter less in memory for it.
  size_t begin : 56 = 0;  // into owned_ when owned, else into bytes_
  size_t owned : 1 = false;
  size_t isKey : 1 = false;
  // The first line of its key in its section, the one that counts; set
  // when the section is indexed, so listing needs no lookups.
  mutable size_t firstOfKey : 1 = false;
  size_t endSize : 2 = 0;  // length of the line end (0, 1 or 2)
  size_t written : 1 = false;  // a key line Write() added or gave a value
  size_t size = 0;
  uint32_t keyBegin = 0, keySize = 0;      // the trimmed key, within the text
  uint32_t valueBegin = 0, valueSize = 0;  // the trimmed raw value, within the text
};

// One entry of a section's key index: a key line and its key's hash, kept
// so that probing compares texts only on a likely match. 32-bit fields keep
// the table small enough to stay in the cache for a large section (a section
// never has 4 G lines: their records alone would take 160 GB).
struct TIniDocument::KeySlot {
  uint32_t hash = 0;
  uint32_t line = kNoLine;  // index in the section's lines; kNoLine: empty slot
};

struct TIniDocument::Section {
  static_assert(sizeof(Line) == 32, "a line's record stays small");
  std::string name;  // as spelled in the header
  size_t position = 0;  // index in sections_
  bool hasHeader = false;
  Line header;
  // The lines after the header. Parsing only finds them; which are key
  // lines, and their keys and values, is filled in at the section's first
  // use (see ClassifyLines), so a section that is only erased or written
  // back as it was costs no more than finding its lines.
  mutable std::vector<Line> lines;
  mutable bool classified = false;
  mutable size_t keyLines = 0;  // how many lines are key lines, once classified
  mutable size_t lastKey = kNone;  // index in `lines` of the last key line
  // The first key line of each key, an open-addressing table (at most
  // three quarters full, linear probing) of line indices: the key
  // texts stay in the lines, so indexing copies none. Built at the first
  // lookup so that parsing stays a single cheap pass. Key lines never move:
  // new ones are inserted after the last key line.
  mutable std::vector<KeySlot> keySlots;
  mutable size_t keyCount = 0;
  mutable bool indexed = false;
};

// Lines always lie within their text, so no bounds are checked here: every
// lookup goes through this.
inline std::string_view TIniDocument::TextOf(const Line& line) const {
  return std::string_view((line.owned ? owned_ : bytes_).data() + line.begin, line.size);
}

void TIniDocument::SetText(Line& line, std::string_view text) {
  if (line.owned) ownedGarbage_ += line.size;
  line.begin = owned_.size();
  line.size = text.size();
  line.owned = true;
  owned_ += text;
}

// Replaced texts stay in owned_ as garbage; a document that is changed over
// and over again rewrites owned_ once the garbage outweighs the live texts,
// so its memory stays proportional to its content. Called only when every
// owned line is in a section.
void TIniDocument::CompactOwnedIfWasteful() {
  if (ownedGarbage_ < 65536 || ownedGarbage_ < owned_.size() / 2) return;
  std::string kept;
  kept.reserve(owned_.size() - ownedGarbage_);
  auto move = [&](Line& line) {
    if (!line.owned) return;
    const size_t begin = kept.size();
    kept.append(owned_, line.begin, line.size);
    line.begin = begin;
  };
  for (auto& s : sections_) {
    move(s->header);
    for (Line& line : s->lines) move(line);
  }
  owned_ = std::move(kept);
  ownedGarbage_ = 0;
}

inline std::string_view TIniDocument::KeyOf(const Line& line) const {
  return std::string_view(TextOf(line).data() + line.keyBegin, line.keySize);
}

size_t TIniDocument::NameHash::operator()(std::string_view name) const { return SameTextHash(name); }

bool TIniDocument::NameEqual::operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }

namespace {

// The first slot to probe, anywhere in a table of `capacity` slots (any
// size, not only powers of two, so that a large section's table is no
// larger than it needs to be). The multiply spreads the hash's bits; the
// second maps them onto the table without a division.
size_t HomeSlot(uint32_t hash, size_t capacity) {
  const auto mixed = static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
  return static_cast<size_t>((uint64_t{mixed} * capacity) >> 32);
}

size_t NextSlot(size_t slot, size_t capacity) { return slot + 1 == capacity ? 0 : slot + 1; }

uint32_t KeyHash(std::string_view key) { return static_cast<uint32_t>(SameTextHash(key)); }

}  // namespace

// Grows the table so that it stays at most three quarters full with `keys`
// keys: linear probing through 8-byte slots stays within a cache line or two.
// A table sized for a known number of keys is made two thirds full; one that
// grows as keys are written doubles, so that writing stays linear.
void TIniDocument::ReserveIndex(const Section& s, size_t keys) const {
  if (keys * 4 <= s.keySlots.size() * 3) return;
  const size_t capacity = std::max({size_t{16}, s.keySlots.size() * 2, keys + keys / 2 + 1});
  std::vector<KeySlot> old = std::move(s.keySlots);
  s.keySlots.assign(capacity, KeySlot{});
  for (const KeySlot& slot : old) {
    if (slot.line == kNoLine) continue;
    size_t i = HomeSlot(slot.hash, capacity);
    while (s.keySlots[i].line != kNoLine) i = NextSlot(i, capacity);
    s.keySlots[i] = slot;
  }
}

// The slot that holds `key`, or else the empty slot where it belongs. Finding
// and adding share this one probe: on a large section each probe is a cache
// miss. The table must not be empty.
size_t TIniDocument::ProbeKey(const Section& s, std::string_view key, uint32_t hash) const {
  const size_t capacity = s.keySlots.size();
  size_t i = HomeSlot(hash, capacity);
  for (; s.keySlots[i].line != kNoLine; i = NextSlot(i, capacity)) {
    const KeySlot& slot = s.keySlots[i];
    if (slot.hash == hash && SameName(KeyOf(s.lines[slot.line]), key)) break;
  }
  return i;
}

size_t TIniDocument::FindKeyLine(const Section& s, std::string_view key) const {
  if (s.keySlots.empty()) return kNone;
  const uint32_t line = s.keySlots[ProbeKey(s, key, KeyHash(key))].line;
  return line == kNoLine ? kNone : line;
}

void TIniDocument::IndexKeys(const Section& s) const {
  if (s.indexed) return;
  ClassifyLines(s);
  ReserveIndex(s, s.keyLines);
  // The slots of a large section lie far apart in memory, so each insert
  // waits for memory. Hashing a few keys ahead and fetching their slots early
  // lets those waits overlap. The table is large enough already, so no slot
  // moves in between.
  constexpr size_t kAhead = 8;
  KeySlot pending[kAhead];
  size_t queued = 0;
  auto add = [&](const KeySlot& key) {
    const Line& line = s.lines[key.line];
    KeySlot& slot = s.keySlots[ProbeKey(s, KeyOf(line), key.hash)];
    line.firstOfKey = slot.line == kNoLine;
    if (!line.firstOfKey) return;
    slot = key;
    ++s.keyCount;
  };
  const size_t capacity = s.keySlots.size();
  for (size_t i = 0; i < s.lines.size(); ++i) {
    if (!s.lines[i].isKey) continue;
    const uint32_t hash = KeyHash(KeyOf(s.lines[i]));
    __builtin_prefetch(&s.keySlots[HomeSlot(hash, capacity)]);
    if (queued >= kAhead) add(pending[queued % kAhead]);  // the oldest
    pending[queued % kAhead] = KeySlot{hash, static_cast<uint32_t>(i)};
    ++queued;
  }
  for (size_t left = std::min(queued, kAhead); left > 0; --left) add(pending[(queued - left) % kAhead]);
  s.indexed = true;
}

const TIniDocument::Line* TIniDocument::FindKey(const Section& s, std::string_view key) const {
  IndexKeys(s);
  // Most often the key wanted is the one after the last one found.
  for (size_t i = lastKeyLine_ + 1; i < s.lines.size() && i <= lastKeyLine_ + 2; ++i) {
    const Line& line = s.lines[i];
    if (line.firstOfKey && SameName(KeyOf(line), key)) {
      lastKeyLine_ = i;
      return &line;
    }
  }
  size_t found = FindKeyLine(s, key);
  if (found == kNone) return nullptr;
  lastKeyLine_ = found;
  return &s.lines[found];
}

namespace {

// A line's text without its line end is a section header when its first
// non-blank character is "[" and a "]" follows; the name runs to the last
// "]". Parsing asks only this of every line.
std::optional<std::string_view> HeaderNameOf(std::string_view content) {
  if (content.size() >= UINT32_MAX) return std::nullopt;  // kept as it is, see Line
  size_t first = 0;
  while (first < content.size() && IsBlank(content[first])) ++first;
  if (first == content.size() || content[first] != '[') return std::nullopt;
  const size_t close = content.rfind(']');
  if (close == std::string_view::npos || close <= first) return std::nullopt;
  return TrimBlanks(content.substr(first + 1, close - first - 1));
}

// What a line that is no header means: a key line's key and value, found in
// its text without its line end; anything else means nothing.
struct KeyMeaning {
  bool isKey = false;
  uint32_t keyBegin = 0, keySize = 0, valueBegin = 0, valueSize = 0;
};

KeyMeaning ClassifyKeyLine(std::string_view content) {
  KeyMeaning m;
  if (content.size() >= UINT32_MAX) return m;  // kept as it is, never a key
  size_t first = 0;
  while (first < content.size() && IsBlank(content[first])) ++first;
  if (first == content.size() || content[first] == ';') return m;
  size_t equals = content.find('=', first);
  if (equals == std::string_view::npos) return m;
  std::string_view key = TrimBlanks(content.substr(first, equals - first));
  std::string_view value = TrimBlanks(content.substr(equals + 1));
  m.isKey = true;
  m.keyBegin = static_cast<uint32_t>(first);
  m.keySize = static_cast<uint32_t>(key.size());
  m.valueBegin = static_cast<uint32_t>(value.empty() ? equals + 1 : static_cast<size_t>(value.data() - content.data()));
  m.valueSize = static_cast<uint32_t>(value.size());
  return m;
}

// How many lines `text` has at most: one per line end (CR LF counts once),
// and one more for a last line without an end. Counted in blocks of a fixed
// size so that the compiler can compare many bytes at once; this pass costs
// a small part of what growing the line vectors step by step would.
size_t MaxLineCount(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  auto endsLine = [&](size_t i) { return (p[i] == '\n') | ((p[i] == '\r') & (i + 1 == size || p[i + 1] != '\n')); };
  size_t count = 1;
  size_t i = 0;
  constexpr size_t kBlock = 64;  // fits the block's count in a byte
  for (; i + kBlock < size; i += kBlock) {
    unsigned char inBlock = 0;
    for (size_t j = i; j < i + kBlock; ++j) inBlock += (p[j] == '\n') | ((p[j] == '\r') & (p[j + 1] != '\n'));
    count += inBlock;
  }
  for (; i < size; ++i) count += endsLine(i);
  return count;
}

}  // namespace

void TIniDocument::ClassifyLines(const Section& s) const {
  if (s.classified) return;
  for (size_t i = 0; i < s.lines.size(); ++i) {
    Line& line = s.lines[i];
    const std::string_view text = TextOf(line);
    const KeyMeaning m = ClassifyKeyLine(text.substr(0, text.size() - line.endSize));
    line.isKey = m.isKey;
    line.keyBegin = m.keyBegin;
    line.keySize = m.keySize;
    line.valueBegin = m.valueBegin;
    line.valueSize = m.valueSize;
    if (m.isKey) s.lastKey = i;
    s.keyLines += m.isKey;
  }
  s.classified = true;
}

// Collects the lines of one section after another and hands each section
// its lines when it ends. Growing a section's vector line by line would copy
// a large section's lines several times over and touch twice their memory;
// instead the lines go into one buffer sized for the rest of the text. A
// section that fills at least half of it takes the buffer itself, so at most
// half of it is never used (and memory never touched costs nothing); any
// other section gets a copy of exactly its lines and the buffer is reused.
class TIniDocument::LineGatherer {
 public:
  explicit LineGatherer(size_t maxLines) : linesLeft_(maxLines) { buffer_.reserve(maxLines); }

  Line& Add() {
    --linesLeft_;
    return buffer_.emplace_back();
  }
  void SkipLine() { --linesLeft_; }  // a header: it is no section's line

  void HandTo(Section& section) {
    if (!buffer_.empty() && buffer_.size() * 2 >= buffer_.capacity()) {
      section.lines = std::move(buffer_);
      buffer_ = {};
      buffer_.reserve(linesLeft_);
    } else {
      section.lines.assign(buffer_.begin(), buffer_.end());
      buffer_.clear();
    }
  }

 private:
  std::vector<Line> buffer_;
  size_t linesLeft_;  // at most this many lines are still to come
};

TIniDocument::TIniDocument() { sections_.push_back(std::make_unique<Section>()); }

TIniDocument::TIniDocument(std::string_view bytes) : bytes_(bytes) {
  sections_.push_back(std::make_unique<Section>());
  Parse(bytes_);
}

TIniDocument TIniDocument::Adopt(std::string bytes) {
  TIniDocument document;
  document.bytes_ = std::move(bytes);
  document.Parse(document.bytes_);
  return document;
}

TIniDocument::~TIniDocument() = default;
TIniDocument::TIniDocument(TIniDocument&&) noexcept = default;
TIniDocument& TIniDocument::operator=(TIniDocument&&) noexcept = default;

void TIniDocument::Parse(std::string_view text) {
  size_t pos = 0;
  if (text.substr(0, kBom.size()) == kBom) {
    bom_ = true;
    pos = kBom.size();
  }
  bool lineEndSeen = false;
  Section* current = sections_.back().get();
  const size_t size = text.size();
  LineGatherer lines(MaxLineCount(text.substr(pos)));
  // A line ends at its first CR or LF. memchr finds those faster than a loop
  // over the bytes. The next CR and the next LF are each remembered, so a
  // text with few or none of one kind (LF or CR line ends) is not searched
  // to its end for every line.
  auto findFrom = [&](size_t from, char c) {
    const void* found = std::memchr(text.data() + from, c, size - from);
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : size;
  };
  size_t nextLf = findFrom(pos, '\n');
  size_t nextCr = findFrom(pos, '\r');
  while (pos < size) {
    if (nextLf < pos) nextLf = findFrom(pos, '\n');
    if (nextCr < pos) nextCr = findFrom(pos, '\r');
    const size_t end = std::min(nextLf, nextCr);
    size_t next = end;
    if (next < size) next += (text[next] == '\r' && next + 1 < size && text[next + 1] == '\n') ? 2 : 1;
    if (!lineEndSeen && next > end) {
      lineEnd_ = std::string(text.substr(end, next - end));
      lineEndSeen = true;
    }
    // The record is filled in where it is kept: one built aside and copied
    // would be read back in wide loads right after its narrow bit-field
    // stores, which stalls the processor on every line.
    auto fill = [&](Line& line) {
      line.begin = pos;
      line.size = next - pos;
      line.endSize = next - end;
    };
    if (auto headerName = HeaderNameOf(text.substr(pos, end - pos))) {
      auto section = std::make_unique<Section>();
      section->name = std::string(*headerName);
      section->position = sections_.size();
      section->hasHeader = true;
      fill(section->header);
      firstSection_.emplace(section->name, section.get());
      lines.SkipLine();
      lines.HandTo(*current);
      current = section.get();
      sections_.push_back(std::move(section));
    } else {
      fill(lines.Add());  // what it means is found at the section's first use
    }
    pos = next;
  }
  lines.HandTo(*current);
}

TIniDocument::Section* TIniDocument::FindSection(std::string_view section) const {
  // Only first sections are remembered, and sections before them never go
  // away without forgetting it (see EraseSection), so a remembered one with
  // the name wanted is the first of that name.
  if (lastSection_ > 0 && lastSection_ < sections_.size() && SameName(sections_[lastSection_]->name, section))
    return sections_[lastSection_].get();
  auto it = firstSection_.find(section);
  if (it == firstSection_.end()) return nullptr;
  lastSection_ = it->second->position;
  return it->second;
}

std::vector<std::string> TIniDocument::ListKeys(std::string_view section) const {
  std::vector<std::string> names;
  names.reserve(KeyCount(section));
  VisitKeys(section, [&](std::string_view key) { names.emplace_back(key); });
  return names;
}

size_t TIniDocument::KeyCount(std::string_view section) const {
  const Section* s = FindSection(section);
  if (!s) return 0;
  IndexKeys(*s);
  return s->keyCount;
}

void TIniDocument::VisitKeys(std::string_view section, const std::function<void(std::string_view)>& visit) const {
  const Section* s = FindSection(section);
  if (!s) return;
  IndexKeys(*s);
  for (const Line& line : s->lines)
    if (line.firstOfKey) visit(KeyOf(line));
}

const TIniDocument::Line* TIniDocument::FindValue(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s ? FindKey(*s, key) : nullptr;
}

std::string_view TIniDocument::RawValueOf(const Line& line) const {
  return std::string_view(TextOf(line).data() + line.valueBegin, line.valueSize);
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) const {
  const Line* line = FindValue(section, key);
  if (!line) return std::nullopt;
  return DecodeValue(RawValueOf(*line));
}

std::string TIniDocument::ReadOr(std::string_view section, std::string_view key, std::string_view fallback) const {
  const Line* line = FindValue(section, key);
  if (!line) return std::string(fallback);
  return DecodeValue(RawValueOf(*line));
}

bool TIniDocument::EraseSection(std::string_view section) {
  auto it = firstSection_.find(section);
  if (it == firstSection_.end()) return false;
  firstSection_.erase(it);
  size_t kept = 1;  // [0], the lines before any header, always stays
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (SameName(sections_[i]->name, section)) {
      ForgetOwnedTexts(*sections_[i]);
      KeepAsSpare(std::move(sections_[i]));
      continue;
    }
    sections_[i]->position = kept;
    if (kept != i) sections_[kept] = std::move(sections_[i]);
    ++kept;
  }
  sections_.resize(kept);
  lastSection_ = 0;  // the remembered section may have moved or gone
  CompactOwnedIfWasteful();
  return true;
}

// A section is mostly erased to be written again at once with about as many
// keys (that is how a save replaces its entries). The largest copy erased
// keeps its line storage for that, and how many keys and bytes it held;
// AppendSection takes it when the same name comes back. Until then it holds
// no more memory than the section did.
void TIniDocument::KeepAsSpare(std::unique_ptr<Section> erased) {
  if (spare_.section && spare_.section->lines.capacity() >= erased->lines.capacity()) return;
  spare_.keys = 0;
  spare_.textSize = 0;
  for (const Line& line : erased->lines) {
    // Lines never looked at may all be keys, as far as anyone knows.
    spare_.keys += erased->classified ? line.isKey : true;
    spare_.textSize += line.size;
  }
  erased->lines.clear();
  erased->keySlots = {};
  spare_.section = std::move(erased);
}

void TIniDocument::ForgetOwnedTexts(const Section& s) {
  if (s.header.owned) ownedGarbage_ += s.header.size;
  for (const Line& line : s.lines)
    if (line.owned) ownedGarbage_ += line.size;
}

// Gives the document's last line a line end, so that a line can follow it.
void TIniDocument::EndLastLine() {
  for (size_t i = sections_.size(); i-- > 0;) {
    Section& s = *sections_[i];
    Line* last = !s.lines.empty() ? &s.lines.back() : (s.hasHeader ? &s.header : nullptr);
    if (!last) continue;
    if (last->endSize == 0) {
      SetText(*last, std::string(TextOf(*last)) + lineEnd_);
      last->endSize = static_cast<uint8_t>(lineEnd_.size());
    }
    return;
  }
}

TIniDocument::Section& TIniDocument::AppendSection(std::string_view section) {
  EndLastLine();
  auto s = std::make_unique<Section>();
  if (spare_.section && SameName(spare_.section->name, section)) {
    s->lines = std::move(spare_.section->lines);  // empty, its storage kept
    ReserveIndex(*s, spare_.keys);
    owned_.reserve(owned_.size() + spare_.textSize);
    spare_ = {};
  }
  s->name = std::string(section);
  s->position = sections_.size();
  s->hasHeader = true;
  SetText(s->header, "[" + s->name + "]" + lineEnd_);
  s->header.endSize = static_cast<uint8_t>(lineEnd_.size());
  s->classified = true;
  s->indexed = true;  // no keys yet
  firstSection_.emplace(s->name, s.get());
  sections_.push_back(std::move(s));
  return *sections_.back();
}

void TIniDocument::RequireWritableNames(std::string_view section, std::string_view key) {
  // Every key of a save passes here, nearly always with fine names; the
  // plain checks settle those without building any message.
  if (HoldsNoneOf(section, kBadInSection) && !HasBlankEdge(section) && HoldsNoneOf(key, kBadInKey) &&
      !HasBlankEdge(key) && (key.empty() || (key.front() != '[' && key.front() != ';')))
    return;
  if (auto problem = SectionNameProblem(section))
    throw EIniFileException(Format("Invalid INI section name %s: %s", {Shown(section), *problem}));
  if (auto problem = KeyNameProblem(key))
    throw EIniFileException(Format("Invalid INI key name %s in section %s: %s", {Shown(key), Shown(section), *problem}));
}

void TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  RequireWritableNames(section, key);
  WriteCheckedNames(section, key, value);
}

void TIniDocument::WriteCheckedNames(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = FindSection(section);
  if (!s) s = &AppendSection(section);
  IndexKeys(*s);
  ReserveIndex(*s, s->keyCount + 1);
  const uint32_t hash = KeyHash(key);
  // In a large section the key's slot is most likely not in the cache: ask
  // for it now and write the new line's text meanwhile. When the key turns
  // out to be there already, that text, the last in owned_, is dropped.
  __builtin_prefetch(&s->keySlots[HomeSlot(hash, s->keySlots.size())]);
  const size_t textBegin = owned_.size();
  const uint32_t valueSize = AppendKeyLineText(key, value);
  const size_t textSize = owned_.size() - textBegin;
  // Nothing below touches the index before the slot is filled in.
  KeySlot& slot = s->keySlots[ProbeKey(*s, key, hash)];
  if (slot.line != kNoLine) {
    owned_.resize(textBegin);
    ReplaceValue(s->lines[slot.line], value);
  } else {
    const size_t at = s->lastKey == kNone ? 0 : s->lastKey + 1;
    Line& before = at == 0 ? s->header : s->lines[at - 1];
    if (before.endSize == 0) EndLastLine();  // only the file's last line lacks one
    FillKeyLine(*s->lines.emplace(s->lines.begin() + static_cast<std::ptrdiff_t>(at)), textBegin, textSize, key.size(),
                valueSize);
    // Only non-key lines follow `at`, so no indexed position moves.
    slot = KeySlot{hash, static_cast<uint32_t>(at)};
    ++s->keyCount;
    s->lastKey = at;
  }
  CompactOwnedIfWasteful();
}

// Keeps everything before the value (the key's spelling and spacing) and the
// line end; only the value changes.
void TIniDocument::ReplaceValue(Line& line, std::string_view value) {
  std::string_view old = TextOf(line);
  std::string text(old.substr(0, line.valueBegin));
  AppendEncoded(text, value);
  line.valueSize = static_cast<uint32_t>(text.size() - line.valueBegin);
  text += old.substr(old.size() - line.endSize);
  SetText(line, text);
  line.written = true;
}

// Writes the line's text straight into owned_: a save writes many of them,
// and this way each costs no allocation of its own.
// Writes "key=value" and the line end at the end of owned_, the value in
// the value form; gives the value's length there.
uint32_t TIniDocument::AppendKeyLineText(std::string_view key, std::string_view value) {
  if (IsPlainValue(value)) {
    // The usual case, written in one step.
    const size_t at = owned_.size();
    owned_.resize(at + key.size() + 1 + value.size() + lineEnd_.size());
    char* out = owned_.data() + at;
    out = std::copy(key.begin(), key.end(), out);
    *out++ = '=';
    out = std::copy(value.begin(), value.end(), out);
    std::copy(lineEnd_.begin(), lineEnd_.end(), out);
    return static_cast<uint32_t>(value.size());
  }
  owned_ += key;
  owned_ += '=';
  const size_t valueBegin = owned_.size();
  AppendQuoted(owned_, value);
  const auto valueSize = static_cast<uint32_t>(owned_.size() - valueBegin);
  owned_ += lineEnd_;
  return valueSize;
}

// Makes `line` the key line whose text AppendKeyLineText wrote at `begin`.
void TIniDocument::FillKeyLine(Line& line, size_t begin, size_t size, size_t keySize, uint32_t valueSize) const {
  line.owned = true;
  line.begin = begin;
  line.size = size;
  line.endSize = lineEnd_.size();
  line.isKey = true;
  line.firstOfKey = true;
  line.written = true;
  line.keyBegin = 0;
  line.keySize = static_cast<uint32_t>(keySize);
  line.valueBegin = static_cast<uint32_t>(keySize + 1);
  line.valueSize = valueSize;
}

void TIniDocument::VisitWritten(
    const std::function<void(std::string_view section, std::string_view key, std::string_view value)>& visit) const {
  for (const auto& s : sections_) {
    for (const Line& line : s->lines)
      if (line.written) visit(s->name, KeyOf(line), DecodeValue(RawValueOf(line)));
  }
}

void TIniDocument::ForgetWritten() {
  for (const auto& s : sections_)
    for (Line& line : s->lines) line.written = false;
}

std::string TIniDocument::Serialize() const {
  size_t size = bom_ ? kBom.size() : 0;
  for (const auto& s : sections_) {
    size += s->hasHeader ? s->header.size : 0;
    for (const Line& line : s->lines) size += line.size;
  }
  std::string out;
  out.reserve(size);  // one allocation for a text of any size
  if (bom_) out += kBom;
  for (const auto& s : sections_) {
    if (s->hasHeader) out += TextOf(s->header);
    for (const Line& line : s->lines) out += TextOf(line);
  }
  return out;
}

std::optional<std::string> TIniDocument::SectionNameProblem(std::string_view name) {
  if (!HoldsNoneOf(name, kBadInSection))
    return HasLineBreakOrNul(name) ? "it holds a line break or NUL" : "it holds \"]\"";
  if (HasBlankEdge(name)) return "it starts or ends with a blank";
  return std::nullopt;
}

std::optional<std::string> TIniDocument::KeyNameProblem(std::string_view name) {
  if (!HoldsNoneOf(name, kBadInKey))
    return HasLineBreakOrNul(name) ? "it holds a line break or NUL" : "it holds \"=\"";
  if (!name.empty() && (name.front() == '[' || name.front() == ';')) return "it starts with \"[\" or \";\"";
  if (HasBlankEdge(name)) return "it starts or ends with a blank";
  return std::nullopt;
}

std::string TIniDocument::EncodeValue(std::string_view value) {
  std::string out;
  AppendEncoded(out, value);
  return out;
}

std::string TIniDocument::DecodeValue(std::string_view raw) {
  if (raw.size() < 2 || !IsQuote(raw.front()) || raw.front() != raw.back()) return std::string(raw);
  std::string_view inner = raw.substr(1, raw.size() - 2);
  // Only what this library wrote is unescaped; any other quoted value reads
  // as Windows reads it, with one pair of quotes removed.
  if (raw.front() == '"' && inner.substr(0, kEscapedMarker.size()) == kEscapedMarker) {
    if (auto unescaped = Unescape(inner.substr(kEscapedMarker.size()))) return *unescaped;
  }
  return std::string(inner);
}

}  // namespace keepwise::platform
