#include <keepwise/platform/stores/ini_document.h>

#include <algorithm>
#include <new>
#include <unordered_set>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- the reading rules, one function each -----------------------------------
// (Where a line ends is LineAt's rule, in ascii.h: string lists split text so too.)

std::string_view TrimIniBlanks(std::string_view text) { return TrimmedOf(text, IsIniBlank); }

// A line is a section header when its first non-blank character is "[" and
// a "]" follows; the name runs to the last "]", with blanks trimmed.
std::optional<std::string_view> SectionNameOf(std::string_view content) {
  content = LeftTrimmedOf(content, IsIniBlank);
  if (content.empty() || content.front() != '[') return std::nullopt;
  const size_t close = content.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return TrimIniBlanks(content.substr(1, close - 1));
}

// A line of a section whose first non-blank character is ";" is a comment.
bool IsCommentLine(std::string_view content) {
  content = LeftTrimmedOf(content, IsIniBlank);
  return !content.empty() && content.front() == ';';
}

// Any other line of a section with an "=" is a key line: the key is the text
// before the first "=", the value the text after it, both with blanks
// trimmed (the value's quotes are handled by DecodeValue).
struct TKeyLineParts {
  std::string_view key;
  std::string_view value;  // as written, before DecodeValue
};

std::optional<TKeyLineParts> KeyLinePartsOf(std::string_view content) {
  if (IsCommentLine(content)) return std::nullopt;
  const size_t equals = content.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return TKeyLineParts{TrimIniBlanks(content.substr(0, equals)), TrimIniBlanks(content.substr(equals + 1))};
}

// Names match without regard to ASCII letter case; SameText is that rule.
bool SameName(std::string_view a, std::string_view b) { return SameText(a, b); }

// ---- the value form -----------------------------------------------------------

constexpr bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

bool HasIniBlankEdge(std::string_view text) {
  return !text.empty() && (IsIniBlank(text.front()) || IsIniBlank(text.back()));
}

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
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
        const int high = HexDigitValue(inner[i + 1]);
        const int low = HexDigitValue(inner[i + 2]);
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

// True when a plain line can carry `value` as it is (see the header).
bool IsPlainValue(std::string_view value) {
  if (HasIniBlankEdge(value)) return false;
  if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()) return false;
  return std::none_of(value.begin(), value.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

// What opens the escaped form just inside its quote. No text a person or a
// Windows program writes starts so: ":" is in no Windows file name, C has no
// escape "\:", and a regular expression never needs one for ":".
constexpr std::string_view kEscapedMarker = "\\:";

// Appends `value` in the value form (see the header).
void AppendEncoded(std::string& out, std::string_view value) {
  if (IsPlainValue(value)) {
    out += value;
    return;
  }
  out += '"';
  out += kEscapedMarker;
  AppendEscaped(out, value);
  out += '"';
}

// A name shown in an error message, escaped so that the message stays one line.
std::string Shown(std::string_view name) {
  std::string out = "\"";
  AppendEscaped(out, name);
  return out + "\"";
}

uint32_t NameHash32(std::string_view name) { return static_cast<uint32_t>(SameTextHash(name)); }

// ---- sections in use ------------------------------------------------------------

// Places within a section's text read and within its written texts are kept
// in 32 bits: a section in use holds one for each key, and at 8-byte places
// they would outweigh the file's text. A section or a written text beyond
// 4 GB is taken as one too large for the memory at hand.
constexpr uint32_t kNotWritten = UINT32_MAX;

void RequirePlace(size_t place) {
  if (place >= kNotWritten) throw std::bad_alloc();
}

// The first key line of each key, by name without regard to ASCII case: an
// open-addressing table (linear probing, at most three quarters full) of the
// keys' numbers in their section. It holds neither names nor hashes, only
// 4 bytes a slot: a probe reads the name of each key it passes.
class TKeyIndex {
 public:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // The slot that holds the key named `name`, or else the empty slot where
  // it belongs; `nameOf` gives the name of a key by its number.
  template <class NameOf>
  uint32_t& Probe(std::string_view name, uint32_t hash, const NameOf& nameOf) {
    size_t i = Home(hash);
    while (slots_[i] != kEmpty && !SameName(nameOf(slots_[i]), name)) i = i + 1 == slots_.size() ? 0 : i + 1;
    return slots_[i];
  }

  // Makes room for `keys` keys in all, so that Probe always finds an empty
  // slot; `nameOf` gives the names of the keys already in it. Growing by
  // half rather than doubling keeps the table at most twice the keys (4
  // bytes a slot): a large save's index stays a fraction of its text.
  template <class NameOf>
  void Reserve(size_t keys, const NameOf& nameOf) {
    if (keys * 4 < slots_.size() * 3) return;
    Resize(std::max({size_t{16}, slots_.size() + slots_.size() / 2, keys + keys / 2 + 1}), nameOf);
  }
  // Room for the `keys` keys of a section read, at most half full: a load
  // looks up every key, and each probe that passes another key reads that
  // key's line (100,000 keys loaded in 36 ms instead of 40 ms three
  // quarters full, for 2 more bytes a key).
  template <class NameOf>
  void ReserveForReading(size_t keys, const NameOf& nameOf) {
    if (keys * 2 >= slots_.size()) Resize(std::max(size_t{16}, keys * 2 + 1), nameOf);
  }

 private:
  // Every resize reads the names again: linear in all, as the sizes grow
  // by half at least.
  template <class NameOf>
  void Resize(size_t slots, const NameOf& nameOf) {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(slots, kEmpty);
    for (uint32_t key : old) {
      if (key == kEmpty) continue;
      size_t i = Home(NameHash32(nameOf(key)));
      while (slots_[i] != kEmpty) i = i + 1 == slots_.size() ? 0 : i + 1;
      slots_[i] = key;
    }
  }

  // Where a hash's probe starts, in a table of any size.
  size_t Home(uint32_t hash) const { return static_cast<size_t>((uint64_t{hash} * slots_.size()) >> 32); }

  std::vector<uint32_t> slots_;
};

// The contents of the lines Write() set or added (a line without its line
// end), each followed by "\n": no content holds a line break, so each one
// ends where LineAt says, and Serialize() gives it the line end it needs.
// They are kept in blocks, each reserved once and filled, never moved: a save
// writes a whole section this way, and one string grown by doubling would
// hold its old and new copy at once and leave the old one behind in the
// heap, together more than the section's text.
class TWrittenLines {
 public:
  // Appends a content, `prefix` followed by `value` in the value form;
  // returns its place.
  uint32_t Add(std::string_view prefix, std::string_view value) {
    // The value form takes at most 4 bytes a byte, its quotes and marker.
    const size_t most = prefix.size() + 4 + 4 * value.size() + 1;
    if (blocks_.empty() || blocks_.back().size() + most > kBlockSize) StartBlock(most);
    std::string& block = blocks_.back();
    const size_t place = (blocks_.size() - 1) * kBlockSize + block.size();
    block += prefix;
    AppendEncoded(block, value);
    block += '\n';
    return static_cast<uint32_t>(place);
  }
  // The contents from `place` on, to the end of its block.
  std::string_view From(uint32_t place) const {
    return std::string_view(blocks_[place / kBlockSize]).substr(place % kBlockSize);
  }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  // A content larger than a block gets a block of its own, the only one that
  // goes past kBlockSize; each block takes kBlockSize places, so that places
  // stay below 4 G.
  void StartBlock(size_t most) {
    RequirePlace((blocks_.size() + 1) * kBlockSize);
    blocks_.emplace_back().reserve(std::max(kBlockSize, most));
  }

  std::vector<std::string> blocks_;
};

// The name of a key whose line starts at `line`: a recorded key line holds an
// "=", and the name is the text before the first one, blanks trimmed.
std::string_view NameAt(std::string_view line) { return TrimIniBlanks(line.substr(0, line.find('='))); }

}  // namespace

// A section in use. Its text read is the document's text from `begin` to
// `end`: the header line and every line up to the next header. Its keys are
// numbered in the order ListKeys gives them: first the keys of the text read,
// by their first line, then those that Write() added. Every other line stays
// as bytes of that text.
struct TIniDocument::Section {
  std::string name;  // as spelled in the header, or by the Write() that appended it
  bool appended = false;  // added by Write(): it has no text read
  size_t begin = 0, end = 0;  // its text read, within the document's text
  size_t insertAt = 0;  // where new key lines go in its text read: after the last key line, else the header
  // Where the first line of each key of the text read begins, from `begin`.
  std::vector<uint32_t> readAt;
  // For each key, where its content lies in `written` once Write() set it,
  // else kNotWritten; empty until the section's first Write(). Keys beyond
  // readAt are the added ones, all written.
  std::vector<uint32_t> writtenAt;
  TWrittenLines written;
  TKeyIndex index;

  size_t KeyCount() const { return std::max(readAt.size(), writtenAt.size()); }
  bool Written(size_t key) const { return key < writtenAt.size() && writtenAt[key] != kNotWritten; }

  // The key's line as it is now, from its start (its end is LineAt's to find).
  std::string_view LineFrom(size_t key, std::string_view text) const {
    if (Written(key)) return written.From(writtenAt[key]);
    return text.substr(begin + readAt[key], end - begin - readAt[key]);
  }
  std::string_view NameOf(size_t key, std::string_view text) const { return NameAt(LineFrom(key, text)); }
  // The content of the key's line (no line end) as it is now.
  std::string_view ContentOf(size_t key, std::string_view text) const {
    const std::string_view line = LineFrom(key, text);
    return line.substr(0, LineAt(line, 0).contentEnd);
  }
  TKeyLineParts PartsOf(size_t key, std::string_view text) const { return *KeyLinePartsOf(ContentOf(key, text)); }
  // The name of a key by its number, for the index.
  auto NamesIn(std::string_view text) const {
    return [this, text](uint32_t key) { return NameOf(key, text); };
  }
  // The number of the key called `name`, if there is one.
  std::optional<size_t> Find(std::string_view name, std::string_view text) {
    if (KeyCount() == 0) return std::nullopt;
    const uint32_t key = index.Probe(name, NameHash32(name), NamesIn(text));
    if (key == TKeyIndex::kEmpty) return std::nullopt;
    return key;
  }
  // Makes `prefix` and `value` in the value form the content of the key's
  // line; `key` may be the next number, which adds a key.
  void SetContent(size_t key, std::string_view prefix, std::string_view value);
  void RecordKeyLines(std::string_view text);
};

namespace {

// Calls `visit(line, parts)` for each key line of `own` from `from` on.
template <class Visit>
void VisitKeyLines(std::string_view own, size_t from, const Visit& visit) {
  for (size_t pos = from; pos < own.size();) {
    const TLine line = LineAt(own, pos);
    if (auto parts = KeyLinePartsOf(ContentOf(own, line))) visit(line, *parts);
    pos = line.end;
  }
}

}  // namespace

// Reads the lines of the section's text read (after its header) into
// records: the first line of each key is recorded and indexed, as the first
// occurrence of a name is the one that counts.
void TIniDocument::Section::RecordKeyLines(std::string_view text) {
  RequirePlace(end - begin);
  const std::string_view own = text.substr(begin, end - begin);
  const size_t afterHeader = LineAt(own, 0).end;
  insertAt = afterHeader;
  // The records and the index are sized once for every key line: growing
  // them as they fill holds the old and the new copy at once, twice the
  // memory at the moment it is highest.
  size_t keyLines = 0;
  VisitKeyLines(own, afterHeader, [&](const TLine&, const TKeyLineParts&) { ++keyLines; });
  readAt.reserve(keyLines);
  index.ReserveForReading(keyLines, NamesIn(text));
  VisitKeyLines(own, afterHeader, [&](const TLine& line, const TKeyLineParts& parts) {
    uint32_t& slot = index.Probe(parts.key, NameHash32(parts.key), NamesIn(text));
    if (slot == TKeyIndex::kEmpty) {
      slot = static_cast<uint32_t>(readAt.size());
      readAt.push_back(static_cast<uint32_t>(line.begin));
    }
    insertAt = line.end;
  });
  // Only a section that repeats most of its names leaves much room unused.
  if (readAt.size() < readAt.capacity() / 2) readAt.shrink_to_fit();
}

void TIniDocument::Section::SetContent(size_t key, std::string_view prefix, std::string_view value) {
  const uint32_t at = written.Add(prefix, value);
  // A section read but never written has no written places yet.
  if (writtenAt.size() < readAt.size()) writtenAt.resize(readAt.size(), kNotWritten);
  if (key == writtenAt.size()) writtenAt.push_back(at);
  else writtenAt[key] = at;
}

namespace {

// Calls `visit(headerBegin, name)` for each section header in `text` from
// `from` on, until it returns false. Finding sections asks only this of the
// lines outside the sections in use.
template <class Visit>
void VisitHeaders(std::string_view text, size_t from, const Visit& visit) {
  for (size_t pos = from; pos < text.size();) {
    const TLine line = LineAt(text, pos);
    if (auto name = SectionNameOf(ContentOf(text, line))) {
      if (!visit(line.begin, *name)) return;
    }
    pos = line.end;
  }
}

}  // namespace

TIniDocument::TIniDocument() = default;

TIniDocument::TIniDocument(std::string_view bytes) : text_(bytes) { ReadLineEnd(); }

TIniDocument TIniDocument::Adopt(std::string bytes) {
  TIniDocument document;
  document.text_ = std::move(bytes);
  document.ReadLineEnd();
  return document;
}

TIniDocument::~TIniDocument() = default;
TIniDocument::TIniDocument(TIniDocument&&) noexcept = default;
TIniDocument& TIniDocument::operator=(TIniDocument&&) noexcept = default;

// New lines get the line end that the text used first; a byte-order mark
// is no part of any line.
void TIniDocument::ReadLineEnd() {
  if (std::string_view(text_).substr(0, kBom.size()) == kBom) bodyBegin_ = kBom.size();
  const size_t end = text_.find_first_of("\r\n", bodyBegin_);
  if (end != std::string::npos) lineEnd_ = LineAt(text_, end).end - end == 2 ? "\r\n" : text_.substr(end, 1);
}

TIniDocument::Section* TIniDocument::InUse(std::string_view name) {
  if (auto it = lookedUp_.find(name); it != lookedUp_.end()) return it->second;
  // Not looked up before: the first header of that name in the text, if any.
  // The sections in use all have other names, so none of them is found.
  Section* found = nullptr;
  const std::string_view text = text_;
  VisitHeaders(text, bodyBegin_, [&](size_t headerBegin, std::string_view headerName) {
    if (!SameName(headerName, name)) return true;
    auto s = std::make_unique<Section>();
    s->name = std::string(headerName);
    s->begin = headerBegin;
    s->end = text.size();
    VisitHeaders(text, LineAt(text, headerBegin).end, [&](size_t next, std::string_view) {
      s->end = next;
      return false;
    });
    s->RecordKeyLines(text);
    found = s.get();
    auto place = std::find_if(inUse_.begin(), inUse_.end(),
                              [&](const auto& other) { return other->appended || other->begin > headerBegin; });
    inUse_.insert(place, std::move(s));
    return false;
  });
  lookedUp_.emplace(std::string(name), found);
  return found;
}

TIniDocument::Section& TIniDocument::Appended(std::string_view name) {
  auto s = std::make_unique<Section>();
  s->name = std::string(name);
  s->appended = true;
  // A save erases its section and writes it anew: the new one gets room for
  // as many keys as the one erased held, so that its places and index are
  // sized once. Each growth of the index reads every name again, and the
  // outgrown copies stay behind in the heap (100,000 keys saved in 46-54 ms
  // instead of 63-75 ms).
  if (SameName(name, erasedName_)) {
    s->writtenAt.reserve(erasedKeyLines_);
    s->index.Reserve(erasedKeyLines_, s->NamesIn(text_));
  }
  Section& added = *s;
  inUse_.push_back(std::move(s));
  lookedUp_.insert_or_assign(std::string(name), &added);
  return added;
}

std::vector<std::string> TIniDocument::ListKeys(std::string_view section) {
  std::vector<std::string> names;
  names.reserve(KeyCount(section));
  VisitKeys(section, [&](std::string_view key) { names.emplace_back(key); });
  return names;
}

size_t TIniDocument::KeyCount(std::string_view section) {
  const Section* s = InUse(section);
  return s ? s->KeyCount() : 0;
}

void TIniDocument::VisitKeys(std::string_view section, const std::function<void(std::string_view)>& visit) {
  const Section* s = InUse(section);
  if (!s) return;
  for (size_t key = 0; key < s->KeyCount(); ++key) visit(s->NameOf(key, text_));
}

void TIniDocument::VisitEntries(std::string_view section,
                                const std::function<void(std::string_view key, std::string_view raw)>& visit) {
  const Section* s = InUse(section);
  if (!s) return;
  for (size_t key = 0; key < s->KeyCount(); ++key) {
    const TKeyLineParts parts = s->PartsOf(key, text_);
    visit(parts.key, parts.value);
  }
}

std::string_view TIniDocument::KeyAt(std::string_view section, size_t index) {
  const Section* s = InUse(section);
  if (!s || index >= s->KeyCount()) return {};
  return s->NameOf(index, text_);
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) {
  Section* s = InUse(section);
  const std::optional<size_t> found = s ? s->Find(key, text_) : std::nullopt;
  if (!found) return std::nullopt;
  return DecodeValue(s->PartsOf(*found, text_).value);
}

std::string TIniDocument::ReadOr(std::string_view section, std::string_view key, std::string_view fallback) {
  std::optional<std::string> value = Read(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

bool TIniDocument::EraseSection(std::string_view section) {
  const size_t sizeBefore = text_.size();
  const size_t inUseBefore = inUse_.size();
  std::erase_if(inUse_, [&](const auto& s) { return s->appended && SameName(s->name, section); });
  erasedName_ = std::string(section);
  erasedKeyLines_ = CutSections(section);
  lookedUp_.insert_or_assign(std::string(section), nullptr);
  return text_.size() != sizeBefore || inUse_.size() != inUseBefore;
}

void TIniDocument::VisitSections(const std::function<void(std::string_view)>& visit) {
  std::unordered_set<std::string_view, TSameTextHash, TSameTextEqual> seen;
  VisitHeaders(text_, bodyBegin_, [&](size_t, std::string_view name) {
    if (seen.insert(name).second) visit(name);
    return true;
  });
  for (const auto& s : inUse_) {
    if (s->appended && seen.insert(s->name).second) visit(s->name);
  }
}

std::optional<size_t> TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = InUse(section);
  const std::optional<size_t> place = s ? s->Find(key, text_) : std::nullopt;
  if (!place) return std::nullopt;
  // The text as it is now, without the key's lines in the first section of
  // that name; read anew, it numbers every other key as before.
  const std::string text = Serialize();
  const size_t body = std::string_view(text).substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  size_t sectionBegin = text.size();
  VisitHeaders(text, body, [&](size_t headerBegin, std::string_view name) {
    if (!SameName(name, section)) return true;
    sectionBegin = headerBegin;
    return false;
  });
  std::string kept = text.substr(0, sectionBegin);
  size_t pos = sectionBegin < text.size() ? LineAt(text, sectionBegin).end : text.size();
  kept.append(text, sectionBegin, pos - sectionBegin);
  for (; pos < text.size();) {
    const TLine line = LineAt(text, pos);
    const std::string_view content = ContentOf(text, line);
    if (SectionNameOf(content)) break;
    const std::optional<TKeyLineParts> parts = KeyLinePartsOf(content);
    if (!parts || !SameName(parts->key, key)) kept.append(text, line.begin, line.end - line.begin);
    pos = line.end;
  }
  kept.append(text, pos);
  *this = Adopt(std::move(kept));
  return place;
}

// Removes every section of that name from the text in one pass, moving the
// text kept forward in place as the pass goes (it only ever moves bytes the
// pass has read already); the sections in use that remain move with it.
// Returns how many key lines the sections cut held.
size_t TIniDocument::CutSections(std::string_view name) {
  std::erase_if(inUse_, [&](const auto& s) { return !s->appended && SameName(s->name, name); });
  auto nextInUse = inUse_.begin();
  size_t kept = 0;       // the text before it is final
  size_t keptFrom = 0;   // where the run of text now passed (kept or cut) began
  size_t keyLines = 0;   // in the sections cut
  // The run passed is kept: it moves forward to `kept`.
  auto keepUpTo = [&](size_t end) {
    const size_t shift = keptFrom - kept;
    for (; nextInUse != inUse_.end() && !(*nextInUse)->appended && (*nextInUse)->begin < end; ++nextInUse) {
      (*nextInUse)->begin -= shift;
      (*nextInUse)->end -= shift;
    }
    if (shift > 0) std::copy(text_.begin() + static_cast<std::ptrdiff_t>(keptFrom), text_.begin() + static_cast<std::ptrdiff_t>(end),
                             text_.begin() + static_cast<std::ptrdiff_t>(kept));
    kept += end - keptFrom;
    keptFrom = end;
  };
  // The run passed is cut; nothing has moved over it yet.
  auto cutUpTo = [&](size_t end) {
    VisitKeyLines(std::string_view(text_).substr(keptFrom, end - keptFrom), 0,
                  [&](const TLine&, const TKeyLineParts&) { ++keyLines; });
    keptFrom = end;
  };
  bool cutting = false;  // within a section of that name
  VisitHeaders(text_, bodyBegin_, [&](size_t headerBegin, std::string_view headerName) {
    const bool cut = SameName(headerName, name);
    if (cut && !cutting) keepUpTo(headerBegin);
    if (!cut && cutting) cutUpTo(headerBegin);
    cutting = cut;
    return true;
  });
  if (cutting) cutUpTo(text_.size());
  else keepUpTo(text_.size());
  text_.resize(kept);
  // A save erases its own section to write it anew: when that was most of
  // the text, its memory is given back now rather than held to the end.
  if (text_.size() < text_.capacity() / 2) text_.shrink_to_fit();
  return keyLines;
}

void TIniDocument::RequireWritableNames(std::string_view section, std::string_view key) {
  if (auto problem = SectionNameProblem(section))
    throw EIniFileException(Format("Invalid INI section name %s: %s", {Shown(section), *problem}));
  if (auto problem = KeyNameProblem(key))
    throw EIniFileException(Format("Invalid INI key name %s in section %s: %s", {Shown(key), Shown(section), *problem}));
}

size_t TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  RequireWritableNames(section, key);
  Section* found = InUse(section);
  Section& s = found ? *found : Appended(section);
  s.index.Reserve(s.KeyCount() + 1, s.NamesIn(text_));
  uint32_t& slot = s.index.Probe(key, NameHash32(key), s.NamesIn(text_));
  if (slot != TKeyIndex::kEmpty) {
    // The key keeps its spelling and the spacing around "=" (and, in
    // Serialize(), its line end). The prefix is copied: it may lie in the
    // written texts that the new content is appended to.
    const std::string_view content = s.ContentOf(slot, text_);
    const std::string_view oldValue = KeyLinePartsOf(content)->value;
    const size_t valueBegin = oldValue.empty() ? content.find('=') + 1 : static_cast<size_t>(oldValue.data() - content.data());
    s.SetContent(slot, std::string(content.substr(0, valueBegin)), value);
    return slot;
  }
  const size_t added = s.KeyCount();
  RequirePlace(added);
  s.SetContent(added, std::string(key) + "=", value);
  slot = static_cast<uint32_t>(added);
  return added;
}

// Gives the pieces of a Serialize() on, or only counts their bytes, so that
// the text can be built in one block of its exact size. A new line that
// follows a line without a line end (only the file's last line can lack one)
// gives it one first.
class TIniDocument::TTextBuilder {
 public:
  TTextBuilder(std::string_view lineEnd, const std::function<void(std::string_view)>* put)
      : lineEnd_(lineEnd), put_(put) {}
  void Old(std::string_view text) {
    if (text.empty()) return;
    size_ += text.size();
    last_ = text.back();
    if (put_) (*put_)(text);
  }
  // A line Write() set or added: its content and a line end.
  void NewLine(std::string_view content) {
    if (size_ > bodyBegin_ && last_ != '\n' && last_ != '\r') Old(lineEnd_);
    Old(content);
    Old(lineEnd_);
  }
  // What was written so far is a byte-order mark, no line.
  void StartBody() { bodyBegin_ = size_; }
  size_t Size() const { return size_; }

 private:
  std::string_view lineEnd_;
  const std::function<void(std::string_view)>* put_;  // null while counting
  size_t size_ = 0;
  char last_ = 0;
  size_t bodyBegin_ = 0;
};

std::string TIniDocument::Serialize() const {
  TTextBuilder count(lineEnd_, nullptr);
  Build(count);
  std::string text;
  text.reserve(count.Size());
  Serialize([&](std::string_view piece) { text += piece; });
  return text;
}

void TIniDocument::Serialize(const std::function<void(std::string_view)>& put) const {
  TTextBuilder out(lineEnd_, &put);
  Build(out);
}

// The whole text: the text read, each section in use with its key lines'
// texts now, the appended sections after the rest.
void TIniDocument::Build(TTextBuilder& out) const {
  const std::string_view text = text_;
  out.Old(text.substr(0, bodyBegin_));
  out.StartBody();
  size_t pos = bodyBegin_;  // the text read is written up to here
  for (const auto& s : inUse_) {
    if (s->appended) {
      out.Old(text.substr(pos));
      pos = text.size();
      out.NewLine("[" + s->name + "]");
    } else {
      out.Old(text.substr(pos, s->begin - pos));
      pos = s->end;
    }
    BuildSection(*s, out);
  }
  out.Old(text.substr(pos));
}

// A section's text read, each key line that Write() set in its place with
// its own line end, then the added ones where new lines go.
void TIniDocument::BuildSection(const Section& s, TTextBuilder& out) const {
  const std::string_view own = std::string_view(text_).substr(s.begin, s.end - s.begin);
  size_t at = s.appended ? 0 : LineAt(own, 0).end;
  out.Old(own.substr(0, at));
  for (size_t key = 0; key < s.readAt.size(); ++key) {
    if (!s.Written(key)) continue;  // stays in place, among the bytes around it
    const TLine line = LineAt(own, s.readAt[key]);
    out.Old(own.substr(at, line.begin - at));
    out.Old(s.ContentOf(key, text_));
    out.Old(own.substr(line.contentEnd, line.end - line.contentEnd));
    at = line.end;
  }
  out.Old(own.substr(at, s.insertAt - at));
  at = s.insertAt;
  for (size_t key = s.readAt.size(); key < s.KeyCount(); ++key) out.NewLine(s.ContentOf(key, text_));
  out.Old(own.substr(at));
}

std::optional<std::string> TIniDocument::SectionNameProblem(std::string_view name) {
  if (HoldsLineBreakOrNul(name)) return "it holds a line break or NUL";
  if (name.find(']') != name.npos) return "it holds \"]\"";
  if (HasIniBlankEdge(name)) return "it starts or ends with a blank";
  return std::nullopt;
}

std::optional<std::string> TIniDocument::KeyNameProblem(std::string_view name) {
  if (HoldsLineBreakOrNul(name)) return "it holds a line break or NUL";
  if (name.find('=') != name.npos) return "it holds \"=\"";
  if (!name.empty() && (name.front() == '[' || name.front() == ';')) return "it starts with \"[\" or \";\"";
  if (HasIniBlankEdge(name)) return "it starts or ends with a blank";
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
