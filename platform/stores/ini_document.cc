#include <keepwise/platform/stores/ini_document.h>

#include <algorithm>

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

bool HoldsLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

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

// The first line of one key in a section in use. Its place in the text read
// stays known after it is written, so that Serialize() can put the new text
// where the old one was.
struct TKeyLine {
  static constexpr size_t kNotWritten = static_cast<size_t>(-1);
  size_t readAt = 0;    // where the line begins in the section's text read; a new line: where new lines go
  size_t readSize = 0;  // its length there, line end included; 0 for a line Write() added
  size_t writtenAt = kNotWritten;  // where its text lies in the section's `written`, once Write() set it
  size_t writtenSize = 0;
};

// The first key line of each key, by name without regard to ASCII case: an
// open-addressing table (linear probing, at most three quarters full) of
// places in the section's key lines, each with its name's hash so that a
// probe compares names only on a likely match. It holds no names itself.
class TKeyIndex {
 public:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t hash = 0;
    uint32_t key = kEmpty;  // a place in the section's key lines; a section never has 4 G of them
  };

  // The slot that holds the key named `name`, or else the empty slot where
  // it belongs; `nameOf` gives the name of a key line by its place.
  template <class NameOf>
  Slot& Probe(std::string_view name, uint32_t hash, const NameOf& nameOf) {
    size_t i = Home(hash);
    while (slots_[i].key != kEmpty && !(slots_[i].hash == hash && SameName(nameOf(slots_[i].key), name)))
      i = i + 1 == slots_.size() ? 0 : i + 1;
    return slots_[i];
  }

  // Makes room for `keys` keys in all, so that Probe always finds an empty slot.
  void Reserve(size_t keys) {
    if (keys * 4 < slots_.size() * 3) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max({size_t{16}, old.size() * 2, keys + keys / 2 + 1}), Slot{});
    for (const Slot& slot : old) {
      if (slot.key == kEmpty) continue;
      size_t i = Home(slot.hash);
      while (slots_[i].key != kEmpty) i = i + 1 == slots_.size() ? 0 : i + 1;
      slots_[i] = slot;
    }
  }

 private:
  // Where a hash's probe starts, in a table of any size.
  size_t Home(uint32_t hash) const { return static_cast<size_t>((uint64_t{hash} * slots_.size()) >> 32); }

  std::vector<Slot> slots_;
};

}  // namespace

// A section in use. Its text read is the document's text from `begin` to
// `end`: the header line and every line up to the next header. The first line
// of each key gets a record and a place in the index; every other line stays
// as bytes of that text.
struct TIniDocument::Section {
  std::string name;  // as spelled in the header, or by the Write() that appended it
  bool appended = false;  // added by Write(): it has no text read, its header is in `written`
  size_t begin = 0, end = 0;  // its text read, within the document's text
  size_t headerSize = 0;  // of an appended section: its header line's length in `written`
  size_t insertAt = 0;  // where new key lines go in its text read: after the last key line, else the header
  std::vector<TKeyLine> keys;  // in file order; those Write() added come last, in the order added
  TKeyIndex index;
  std::string written;  // the texts of the lines Write() gave a value or added, one after another

  std::string_view TextOf(const TKeyLine& key, std::string_view text) const {
    if (key.writtenAt != TKeyLine::kNotWritten) return std::string_view(written).substr(key.writtenAt, key.writtenSize);
    return text.substr(begin + key.readAt, key.readSize);
  }
  TKeyLineParts PartsOf(const TKeyLine& key, std::string_view text) const {
    std::string_view line = TextOf(key, text);
    return *KeyLinePartsOf(ContentOf(line, LineAt(line, 0)));
  }
  // The name of a key line by its place, for the index.
  auto NameOf(std::string_view text) const {
    return [this, text](uint32_t key) { return PartsOf(keys[key], text).key; };
  }
  // The parts of the key line of `name`, or std::nullopt. The probe parses
  // each line whose name it compares; a probe that finds the key stops right
  // after comparing it, so the parts parsed last are that line's.
  std::optional<TKeyLineParts> Find(std::string_view name, std::string_view text) {
    if (keys.empty()) return std::nullopt;
    std::optional<TKeyLineParts> compared;
    const TKeyIndex::Slot& slot =
        index.Probe(name, NameHash32(name), [&](uint32_t key) { return (compared = PartsOf(keys[key], text))->key; });
    if (slot.key == TKeyIndex::kEmpty) return std::nullopt;
    return compared;
  }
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
  const std::string_view own = text.substr(begin, end - begin);
  const size_t afterHeader = LineAt(own, 0).end;
  insertAt = afterHeader;
  // The records and the index are sized once for every key line: growing
  // them as they fill holds the old and the new copy at once, twice the
  // memory at the moment it is highest.
  size_t keyLines = 0;
  VisitKeyLines(own, afterHeader, [&](const TLine&, const TKeyLineParts&) { ++keyLines; });
  keys.reserve(keyLines);
  index.Reserve(keyLines);
  VisitKeyLines(own, afterHeader, [&](const TLine& line, const TKeyLineParts& parts) {
    const uint32_t hash = NameHash32(parts.key);
    TKeyIndex::Slot& slot = index.Probe(parts.key, hash, NameOf(text));
    if (slot.key == TKeyIndex::kEmpty) {
      slot = TKeyIndex::Slot{hash, static_cast<uint32_t>(keys.size())};
      keys.push_back(TKeyLine{line.begin, line.end - line.begin});
    }
    insertAt = line.end;
  });
  // Only a section that repeats most of its names leaves much room unused.
  if (keys.size() < keys.capacity() / 2) keys.shrink_to_fit();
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
  s->written = "[" + s->name + "]" + lineEnd_;
  s->headerSize = s->written.size();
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
  return s ? s->keys.size() : 0;
}

void TIniDocument::VisitKeys(std::string_view section, const std::function<void(std::string_view)>& visit) {
  const Section* s = InUse(section);
  if (!s) return;
  for (const TKeyLine& key : s->keys) visit(s->PartsOf(key, text_).key);
}

std::string_view TIniDocument::KeyAt(std::string_view section, size_t index) {
  const Section* s = InUse(section);
  if (!s || index >= s->keys.size()) return {};
  return s->PartsOf(s->keys[index], text_).key;
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) {
  Section* s = InUse(section);
  const std::optional<TKeyLineParts> line = s ? s->Find(key, text_) : std::nullopt;
  if (!line) return std::nullopt;
  return DecodeValue(line->value);
}

std::string TIniDocument::ReadOr(std::string_view section, std::string_view key, std::string_view fallback) {
  std::optional<std::string> value = Read(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

bool TIniDocument::EraseSection(std::string_view section) {
  const size_t sizeBefore = text_.size();
  const size_t inUseBefore = inUse_.size();
  std::erase_if(inUse_, [&](const auto& s) { return s->appended && SameName(s->name, section); });
  CutSections(section);
  lookedUp_.insert_or_assign(std::string(section), nullptr);
  return text_.size() != sizeBefore || inUse_.size() != inUseBefore;
}

// Removes every section of that name from the text in one pass, moving the
// text kept forward in place as the pass goes (it only ever moves bytes the
// pass has read already); the sections in use that remain move with it.
void TIniDocument::CutSections(std::string_view name) {
  std::erase_if(inUse_, [&](const auto& s) { return !s->appended && SameName(s->name, name); });
  auto nextInUse = inUse_.begin();
  size_t kept = 0;       // the text before it is final
  size_t keptFrom = 0;   // the text read from here on is kept, up to the next cut
  bool cutting = false;  // within a section of that name
  auto keepUpTo = [&](size_t end) {
    const size_t shift = keptFrom - kept;
    for (; nextInUse != inUse_.end() && !(*nextInUse)->appended && (*nextInUse)->begin < end; ++nextInUse) {
      (*nextInUse)->begin -= shift;
      (*nextInUse)->end -= shift;
    }
    if (shift > 0) std::copy(text_.begin() + static_cast<std::ptrdiff_t>(keptFrom), text_.begin() + static_cast<std::ptrdiff_t>(end),
                             text_.begin() + static_cast<std::ptrdiff_t>(kept));
    kept += end - keptFrom;
  };
  VisitHeaders(text_, bodyBegin_, [&](size_t headerBegin, std::string_view headerName) {
    const bool cut = SameName(headerName, name);
    if (cut && !cutting) keepUpTo(headerBegin);
    if (!cut && cutting) keptFrom = headerBegin;
    cutting = cut;
    return true;
  });
  if (cutting) keptFrom = text_.size();
  keepUpTo(text_.size());
  text_.resize(kept);
  // A save erases its own section to write it anew: when that was most of
  // the text, its memory is given back now rather than held to the end.
  if (text_.size() < text_.capacity() / 2) text_.shrink_to_fit();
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
  s.index.Reserve(s.keys.size() + 1);
  const uint32_t hash = NameHash32(key);
  TKeyIndex::Slot& slot = s.index.Probe(key, hash, s.NameOf(text_));
  if (slot.key != TKeyIndex::kEmpty) {
    // The key keeps its spelling, the spacing around "=" and its line end.
    TKeyLine& line = s.keys[slot.key];
    const std::string_view old = s.TextOf(line, text_);
    const TLine parts = LineAt(old, 0);
    const std::string_view oldValue = s.PartsOf(line, text_).value;
    const size_t valueBegin = oldValue.empty() ? old.find('=') + 1 : static_cast<size_t>(oldValue.data() - old.data());
    std::string text(old.substr(0, valueBegin));
    AppendEncoded(text, value);
    text += old.substr(parts.contentEnd);
    line.writtenAt = s.written.size();
    line.writtenSize = text.size();
    s.written += text;
    return slot.key;
  }
  slot = TKeyIndex::Slot{hash, static_cast<uint32_t>(s.keys.size())};
  TKeyLine& line = s.keys.emplace_back(TKeyLine{s.insertAt, 0});
  line.writtenAt = s.written.size();
  s.written += key;
  s.written += '=';
  AppendEncoded(s.written, value);
  s.written += lineEnd_;
  line.writtenSize = s.written.size() - line.writtenAt;
  return slot.key;
}

namespace {

// Gathers the text of a Serialize(). A new line that follows a line without
// a line end (only the file's last line can lack one) gives it one first.
class TTextBuilder {
 public:
  TTextBuilder(std::string_view lineEnd, size_t size) : lineEnd_(lineEnd) { out_.reserve(size); }
  void Old(std::string_view text) { out_ += text; }
  void New(std::string_view text) {
    if (out_.size() > bodyBegin_ && out_.back() != '\n' && out_.back() != '\r') out_ += lineEnd_;
    out_ += text;
  }
  // What was written so far is a byte-order mark, no line.
  void StartBody() { bodyBegin_ = out_.size(); }
  std::string Take() { return std::move(out_); }

 private:
  std::string_view lineEnd_;
  std::string out_;
  size_t bodyBegin_ = 0;
};

}  // namespace

std::string TIniDocument::Serialize() const {
  size_t size = text_.size();
  for (const auto& s : inUse_) size += s->written.size() + lineEnd_.size();
  TTextBuilder out(lineEnd_, size);
  const std::string_view text = text_;
  out.Old(text.substr(0, bodyBegin_));
  out.StartBody();
  size_t pos = bodyBegin_;  // the text read is written up to here
  for (const auto& s : inUse_) {
    if (s->appended) {
      out.Old(text.substr(pos));
      pos = text.size();
      out.New(std::string_view(s->written).substr(0, s->headerSize));
    } else {
      out.Old(text.substr(pos, s->begin - pos));
    }
    // The section's text read, each key line in its place with its text now,
    // the new ones where new lines go.
    const std::string_view own = text.substr(s->begin, s->end - s->begin);
    size_t at = s->appended ? 0 : LineAt(own, 0).end;
    out.Old(own.substr(0, at));
    for (const TKeyLine& key : s->keys) {
      out.Old(own.substr(at, key.readAt - at));
      if (key.readSize == 0) out.New(s->TextOf(key, text));
      else out.Old(s->TextOf(key, text));
      at = key.readAt + key.readSize;
    }
    out.Old(own.substr(at));
    if (!s->appended) pos = s->end;
  }
  out.Old(text.substr(pos));
  return out.Take();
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
