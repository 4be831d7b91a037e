#include <keepwise/platform/stores/ini_document.h>

#include <algorithm>
#include <deque>
#include <memory_resource>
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

// `line`, a key line with its line end, with `value` in place of its value:
// the key keeps its spelling and the spacing around "=", the line its line
// end (or its lack of one).
std::string WithValue(std::string_view line, std::string_view value) {
  const size_t contentEnd = LineAt(line, 0).contentEnd;
  const std::string_view content = line.substr(0, contentEnd);
  const std::string_view oldValue = KeyLinePartsOf(content)->value;
  const size_t valueBegin = oldValue.empty() ? content.find('=') + 1 : static_cast<size_t>(oldValue.data() - content.data());
  std::string out(content.substr(0, valueBegin));
  AppendEncoded(out, value);
  out += line.substr(contentEnd);
  return out;
}

// Calls `visit(headerBegin, name)` for each section header in `text`, until
// it returns false. Finding sections asks only this of the lines outside the
// sections in use.
template <class Visit>
void VisitHeaders(std::string_view text, const Visit& visit) {
  for (size_t pos = 0; pos < text.size();) {
    const TLine line = LineAt(text, pos);
    if (auto name = SectionNameOf(ContentOf(text, line))) {
      if (!visit(line.begin, *name)) return;
    }
    pos = line.end;
  }
}

// Where the first section called `name` lies in `text`: from its header to
// the next header or the end.
struct TSectionSpan {
  size_t begin = 0, end = 0;
  std::string_view name;  // as spelled in its header
};

std::optional<TSectionSpan> FindSection(std::string_view text, std::string_view name) {
  std::optional<TSectionSpan> found;
  VisitHeaders(text, [&](size_t headerBegin, std::string_view headerName) {
    if (found) {
      found->end = headerBegin;
      return false;
    }
    if (SameName(headerName, name)) found = TSectionSpan{headerBegin, text.size(), headerName};
    return true;
  });
  return found;
}

// Gives `keep` each run of `text` outside the sections called `name`; true
// when there was such a section.
template <class Keep>
bool KeepOutside(std::string_view text, std::string_view name, const Keep& keep) {
  size_t keptFrom = 0;
  bool cutting = false;  // within a section of that name
  bool cut = false;
  VisitHeaders(text, [&](size_t headerBegin, std::string_view headerName) {
    const bool named = SameName(headerName, name);
    if (named && !cutting && headerBegin > keptFrom) keep(text.substr(keptFrom, headerBegin - keptFrom));
    if (!named && cutting) keptFrom = headerBegin;
    cutting = named;
    cut = cut || named;
    return true;
  });
  if (!cutting && keptFrom < text.size()) keep(text.substr(keptFrom));
  return cut;
}

}  // namespace

// A key of a section in use: the key line that counts for it (the first one
// of its name), with its line end. It is bytes read until Write() sets the
// key line; the lines Write() sets or adds are among the section's written
// lines.
struct TIniDocument::TEntry {
  std::string_view line;

  TKeyLineParts Parts() const { return *KeyLinePartsOf(line.substr(0, LineAt(line, 0).contentEnd)); }
};

// A section in use, as read: its header line, then each key, some with
// lines before them, then `laterLines` (up to the last key line of any
// name), then `tail` (the blank lines and comments that end the section).
// The keys Write() adds come between `laterLines` and `tail`, where new lines
// go.
struct TIniDocument::TSection {
  std::string name;         // as spelled in the header, or by the Write() that appended it
  std::string_view header;  // with its line end; empty for a section Write() appended
  // In the order ListKeys gives them: those read, then those added. A deque
  // grows without moving what it holds, so a section read or written key by
  // key never holds its records twice.
  std::deque<TEntry> keys;
  size_t keysRead = 0;
  // The lines before a key line read that hold no key of their own
  // (comments, blank lines, lines without "=", later lines of a key already
  // there), by the place of that key, in order. Most keys of a settings
  // file have none, so they are kept here rather than in every record.
  std::vector<std::pair<size_t, std::string_view>> linesBefore;
  std::string_view laterLines;
  std::string_view tail;
  // The key lines Write() sets or adds: a section never drops one key, so
  // nothing here needs freeing before the section goes (but a line set
  // again), and the lines lie side by side instead of one block each.
  std::pmr::monotonic_buffer_resource written;
  // The place of each key in `keys`, by the name in its key line.
  std::unordered_map<std::string_view, size_t, TSameTextHash, TSameTextEqual> byName;

  // The section whose text (its header line and every line up to the next
  // header) is `text`.
  static std::unique_ptr<TSection> FromText(std::string_view name, std::string_view text);
  // Sets the key called `key` to `value`, adding it when it is not there;
  // returns its place in `keys`.
  size_t Set(std::string_view key, std::string_view value, std::string_view lineEnd);
  // A copy of `text` among the written lines.
  std::string_view Kept(std::string_view text);
};

// A piece of the text: a run of the bytes read, or a section in use.
struct TIniDocument::TPart {
  std::string_view bytes;
  std::unique_ptr<TSection> section;  // null for a run of bytes
};

std::unique_ptr<TIniDocument::TSection> TIniDocument::TSection::FromText(std::string_view name, std::string_view text) {
  auto s = std::make_unique<TSection>();
  s->name = std::string(name);
  s->header = text.substr(0, LineAt(text, 0).end);
  size_t unclaimed = s->header.size();  // where the lines no key has taken yet begin
  size_t lastKeyLineEnd = unclaimed;
  for (size_t pos = unclaimed; pos < text.size();) {
    const TLine line = LineAt(text, pos);
    pos = line.end;
    const std::optional<TKeyLineParts> parts = KeyLinePartsOf(ContentOf(text, line));
    if (!parts) continue;
    lastKeyLineEnd = line.end;
    // The first line of a name is the one that counts.
    if (!s->byName.try_emplace(parts->key, s->keys.size()).second) continue;
    if (line.begin > unclaimed) s->linesBefore.emplace_back(s->keys.size(), text.substr(unclaimed, line.begin - unclaimed));
    s->keys.push_back(TEntry{text.substr(line.begin, line.end - line.begin)});
    unclaimed = line.end;
  }
  s->keysRead = s->keys.size();
  s->laterLines = text.substr(unclaimed, lastKeyLineEnd - unclaimed);
  s->tail = text.substr(lastKeyLineEnd);
  return s;
}

size_t TIniDocument::TSection::Set(std::string_view key, std::string_view value, std::string_view lineEnd) {
  if (auto found = byName.find(key); found != byName.end()) {
    TEntry& entry = keys[found->second];
    entry.line = Kept(WithValue(entry.line, value));
    return found->second;
  }
  std::string line(key);
  line += '=';
  AppendEncoded(line, value);
  line += lineEnd;
  const size_t place = keys.size();
  keys.push_back(TEntry{Kept(line)});
  try {
    byName.emplace(keys.back().line.substr(0, key.size()), place);
  } catch (...) {
    keys.pop_back();  // a key that its name does not find would be added again
    throw;
  }
  return place;
}

std::string_view TIniDocument::TSection::Kept(std::string_view text) {
  char* copy = static_cast<char*>(written.allocate(text.size(), 1));
  std::copy(text.begin(), text.end(), copy);
  return {copy, text.size()};
}

// Gives the pieces of Serialize() on. A new line that follows a line without
// a line end (only the text's last line can lack one) gives it one first.
class TIniDocument::TOutput {
 public:
  TOutput(const std::function<void(std::string_view)>& put, std::string_view lineEnd) : put_(put), lineEnd_(lineEnd) {}
  void Old(std::string_view text) {
    if (text.empty()) return;
    put_(text);
    lineOpen_ = text.back() != '\n' && text.back() != '\r';
  }
  // A line Write() added: its content and line end.
  void NewLine(std::string_view line) {
    if (lineOpen_) Old(lineEnd_);
    Old(line);
  }

 private:
  const std::function<void(std::string_view)>& put_;
  std::string_view lineEnd_;
  bool lineOpen_ = false;
};

TIniDocument::TIniDocument() = default;

TIniDocument::TIniDocument(std::string_view bytes) { Take(std::string(bytes)); }

TIniDocument TIniDocument::Adopt(std::string bytes) {
  TIniDocument document;
  document.Take(std::move(bytes));
  return document;
}

TIniDocument::~TIniDocument() = default;
TIniDocument::TIniDocument(TIniDocument&&) noexcept = default;
TIniDocument& TIniDocument::operator=(TIniDocument&&) noexcept = default;

// New lines get the line end that the text used first; a byte-order mark is
// no part of any line.
void TIniDocument::Take(std::string bytes) {
  bytes_ = std::make_unique<const std::string>(std::move(bytes));
  std::string_view body = *bytes_;
  bom_ = body.starts_with(kBom);
  if (bom_) body.remove_prefix(kBom.size());
  const size_t end = LineBreakFrom(body, 0);
  if (end < body.size()) lineEnd_ = std::string(body.substr(end, LineAt(body, end).end - end));
  if (!body.empty()) parts_.push_back(TPart{body, nullptr});
}

TIniDocument::TSection* TIniDocument::InUse(std::string_view name) {
  if (auto it = lookedUp_.find(name); it != lookedUp_.end()) return it->second;
  // Not looked up before: the first header of that name among the runs of
  // bytes, if any. The sections in use all have other names.
  TSection* found = nullptr;
  for (auto part = parts_.begin(); part != parts_.end(); ++part) {
    if (part->section) continue;
    const std::string_view bytes = part->bytes;
    const std::optional<TSectionSpan> span = FindSection(bytes, name);
    if (!span) continue;
    std::vector<TPart> pieces;
    if (span->begin > 0) pieces.push_back(TPart{bytes.substr(0, span->begin), nullptr});
    pieces.push_back(TPart{{}, TSection::FromText(span->name, bytes.substr(span->begin, span->end - span->begin))});
    found = pieces.back().section.get();
    if (span->end < bytes.size()) pieces.push_back(TPart{bytes.substr(span->end), nullptr});
    part = parts_.erase(part);
    parts_.insert(part, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    break;
  }
  lookedUp_.emplace(std::string(name), found);
  return found;
}

TIniDocument::TSection& TIniDocument::Appended(std::string_view name) {
  auto section = std::make_unique<TSection>();
  section->name = std::string(name);
  TSection& added = *section;
  parts_.push_back(TPart{{}, std::move(section)});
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
  const TSection* s = InUse(section);
  return s ? s->keys.size() : 0;
}

void TIniDocument::VisitKeys(std::string_view section, const std::function<void(std::string_view)>& visit) {
  VisitEntries(section, [&](std::string_view key, std::string_view) { visit(key); });
}

void TIniDocument::VisitEntries(std::string_view section,
                                const std::function<void(std::string_view key, std::string_view raw)>& visit) {
  const TSection* s = InUse(section);
  if (!s) return;
  for (const TEntry& entry : s->keys) {
    const TKeyLineParts parts = entry.Parts();
    visit(parts.key, parts.value);
  }
}

std::string_view TIniDocument::KeyAt(std::string_view section, size_t index) {
  const TSection* s = InUse(section);
  if (!s || index >= s->keys.size()) return {};
  return s->keys[index].Parts().key;
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) {
  const TSection* s = InUse(section);
  if (!s) return std::nullopt;
  const auto found = s->byName.find(key);
  if (found == s->byName.end()) return std::nullopt;
  return DecodeValue(s->keys[found->second].Parts().value);
}

std::string TIniDocument::ReadOr(std::string_view section, std::string_view key, std::string_view fallback) {
  std::optional<std::string> value = Read(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

bool TIniDocument::EraseSection(std::string_view section) {
  std::vector<TPart> kept;
  bool erased = false;
  for (TPart& part : parts_) {
    if (!part.section) {
      erased |= KeepOutside(part.bytes, section, [&](std::string_view run) { kept.push_back(TPart{run, nullptr}); });
    } else if (SameName(part.section->name, section)) {
      erased = true;
    } else {
      kept.push_back(std::move(part));
    }
  }
  parts_ = std::move(kept);
  lookedUp_.insert_or_assign(std::string(section), nullptr);
  return erased;
}

void TIniDocument::VisitSections(const std::function<void(std::string_view)>& visit) {
  std::unordered_set<std::string_view, TSameTextHash, TSameTextEqual> seen;
  for (const TPart& part : parts_) {
    if (part.section) {
      if (seen.insert(part.section->name).second) visit(part.section->name);
      continue;
    }
    VisitHeaders(part.bytes, [&](size_t, std::string_view name) {
      if (seen.insert(name).second) visit(name);
      return true;
    });
  }
}

std::optional<size_t> TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const TSection* s = InUse(section);
  if (!s) return std::nullopt;
  const auto found = s->byName.find(key);
  if (found == s->byName.end()) return std::nullopt;
  const size_t place = found->second;
  // The text as it is now, without the key's lines in the first section of
  // that name; read anew, it numbers every other key as before.
  const std::string text = Serialize();
  const std::string_view body = std::string_view(text).substr(bom_ ? kBom.size() : 0);
  const size_t sectionBegin = text.size() - body.size() + FindSection(body, section)->begin;
  std::string kept = text.substr(0, sectionBegin);
  size_t pos = LineAt(text, sectionBegin).end;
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

void TIniDocument::RequireWritableNames(std::string_view section, std::string_view key) {
  if (auto problem = SectionNameProblem(section))
    throw EIniFileException(Format("Invalid INI section name %s: %s", {Shown(section), *problem}));
  if (auto problem = KeyNameProblem(key))
    throw EIniFileException(Format("Invalid INI key name %s in section %s: %s", {Shown(key), Shown(section), *problem}));
}

size_t TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  RequireWritableNames(section, key);
  TSection* found = InUse(section);
  return (found ? *found : Appended(section)).Set(key, value, lineEnd_);
}

std::string TIniDocument::Serialize() const {
  std::string text;
  Serialize([&](std::string_view piece) { text += piece; });
  return text;
}

void TIniDocument::Serialize(const std::function<void(std::string_view)>& put) const {
  if (bom_) put(kBom);
  TOutput out(put, lineEnd_);
  for (const TPart& part : parts_) {
    if (part.section) BuildSection(*part.section, out);
    else out.Old(part.bytes);
  }
}

void TIniDocument::BuildSection(const TSection& s, TOutput& out) const {
  if (s.header.empty()) out.NewLine("[" + s.name + "]" + lineEnd_);
  else out.Old(s.header);
  auto before = s.linesBefore.begin();
  for (size_t key = 0; key < s.keysRead; ++key) {
    if (before != s.linesBefore.end() && before->first == key) out.Old((before++)->second);
    out.Old(s.keys[key].line);
  }
  out.Old(s.laterLines);
  for (size_t key = s.keysRead; key < s.keys.size(); ++key) out.NewLine(s.keys[key].line);
  out.Old(s.tail);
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
