#include "platform/stores/ini_document.h"

#include <cstdint>

#include "platform/core/errors.h"
#include "platform/core/strings.h"

namespace platform {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t kNone = static_cast<size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasBlankEdge(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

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

// Undoes the escapes of the quoted form; std::nullopt when `inner` is not a
// text that the quoted form could have produced (an unknown escape, a bare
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
// an entry of the document's owned texts. Either way the text includes the
// line end, if the line has one. Kept small because a large file has millions
// of lines; positions within a line are 32-bit (a longer line is never taken
// for a key, see Classify).
struct TIniDocument::Line {
  size_t begin = 0, size = 0;  // into bytes_ while not owned
  uint32_t owned = 0;          // 1 + index into owned_, or 0
  uint32_t keyBegin = 0, keySize = 0;      // the trimmed key, within the text
  uint32_t valueBegin = 0, valueSize = 0;  // the trimmed raw value, within the text
  uint8_t endSize = 0;                     // length of the line end (0, 1 or 2)
  bool isKey = false;
};

struct TIniDocument::Section {
  std::string name;  // as spelled in the header
  bool hasHeader = false;
  Line header;
  std::vector<Line> lines;
  size_t lastKey = kNone;  // index in `lines` of the last key line
  // First key line by upper-case key; built at the first lookup so that
  // parsing stays a single cheap pass.
  mutable std::unordered_map<std::string, size_t> keys;
  mutable bool indexed = false;
};

std::string_view TIniDocument::TextOf(const Line& line) const {
  return line.owned ? std::string_view(owned_[line.owned - 1]) : std::string_view(bytes_).substr(line.begin, line.size);
}

void TIniDocument::SetText(Line& line, std::string text) {
  if (line.owned) {
    owned_[line.owned - 1] = std::move(text);
    return;
  }
  owned_.push_back(std::move(text));
  line.owned = static_cast<uint32_t>(owned_.size());
}

std::string_view TIniDocument::KeyOf(const Line& line) const {
  return TextOf(line).substr(line.keyBegin, line.keySize);
}

void TIniDocument::IndexKeys(const Section& s) const {
  if (s.indexed) return;
  s.keys.reserve(s.lines.size());
  for (size_t i = 0; i < s.lines.size(); ++i)
    if (s.lines[i].isKey) s.keys.emplace(AsciiUpperCase(KeyOf(s.lines[i])), i);
  s.indexed = true;
}

const TIniDocument::Line* TIniDocument::FindKey(const Section& s, std::string_view key) const {
  IndexKeys(s);
  auto it = s.keys.find(AsciiUpperCase(key));
  return it == s.keys.end() ? nullptr : &s.lines[it->second];
}

namespace {

// Fills in what a line means from its text (without its line end): a key
// line's key and value, or a section header's name.
struct Meaning {
  bool isHeader = false;
  std::string_view headerName;
  bool isKey = false;
  uint32_t keyBegin = 0, keySize = 0, valueBegin = 0, valueSize = 0;
};

Meaning Classify(std::string_view content) {
  Meaning m;
  if (content.size() >= UINT32_MAX) return m;  // kept as it is, never a key
  size_t first = 0;
  while (first < content.size() && IsBlank(content[first])) ++first;
  if (first == content.size() || content[first] == ';') return m;
  if (content[first] == '[') {
    size_t close = content.rfind(']');
    if (close != std::string_view::npos && close > first) {
      m.isHeader = true;
      m.headerName = TrimBlanks(content.substr(first + 1, close - first - 1));
      return m;
    }
  }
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

}  // namespace

TIniDocument::TIniDocument() { sections_.push_back(std::make_unique<Section>()); }

TIniDocument::TIniDocument(std::string_view bytes) : bytes_(bytes) {
  sections_.push_back(std::make_unique<Section>());
  Parse(bytes_);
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
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    size_t next = end;
    if (next < size) next += (text[next] == '\r' && next + 1 < size && text[next + 1] == '\n') ? 2 : 1;
    if (!lineEndSeen && next > end) {
      lineEnd_ = std::string(text.substr(end, next - end));
      lineEndSeen = true;
    }
    Line line;
    line.begin = pos;
    line.size = next - pos;
    line.endSize = static_cast<uint8_t>(next - end);
    Meaning m = Classify(text.substr(pos, end - pos));
    if (m.isHeader) {
      auto section = std::make_unique<Section>();
      section->name = std::string(m.headerName);
      section->hasHeader = true;
      section->header = line;
      firstSection_.emplace(AsciiUpperCase(section->name), section.get());
      current = section.get();
      sections_.push_back(std::move(section));
    } else {
      line.isKey = m.isKey;
      line.keyBegin = m.keyBegin;
      line.keySize = m.keySize;
      line.valueBegin = m.valueBegin;
      line.valueSize = m.valueSize;
      if (m.isKey) current->lastKey = current->lines.size();
      current->lines.push_back(line);
    }
    pos = next;
  }
}

TIniDocument::Section* TIniDocument::FindSection(std::string_view section) const {
  auto it = firstSection_.find(AsciiUpperCase(section));
  return it == firstSection_.end() ? nullptr : it->second;
}

std::vector<std::string> TIniDocument::ListKeys(std::string_view section) const {
  std::vector<std::string> names;
  const Section* s = FindSection(section);
  if (!s) return names;
  IndexKeys(*s);
  for (size_t i = 0; i < s->lines.size(); ++i) {
    const Line& line = s->lines[i];
    if (!line.isKey) continue;
    std::string key(KeyOf(line));
    auto it = s->keys.find(AsciiUpperCase(key));
    if (it != s->keys.end() && it->second == i) names.push_back(std::move(key));
  }
  return names;
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  const Line* line = FindKey(*s, key);
  if (!line) return std::nullopt;
  return DecodeValue(TextOf(*line).substr(line->valueBegin, line->valueSize));
}

bool TIniDocument::EraseSection(std::string_view section) {
  std::string upper = AsciiUpperCase(section);
  if (!firstSection_.erase(upper)) return false;
  std::vector<std::unique_ptr<Section>> kept;
  kept.reserve(sections_.size());
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0 && AsciiUpperCase(sections_[i]->name) == upper) continue;
    kept.push_back(std::move(sections_[i]));
  }
  sections_ = std::move(kept);
  return true;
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
  s->name = std::string(section);
  s->hasHeader = true;
  SetText(s->header, "[" + s->name + "]" + lineEnd_);
  s->header.endSize = static_cast<uint8_t>(lineEnd_.size());
  s->indexed = true;  // no keys yet
  firstSection_.emplace(AsciiUpperCase(section), s.get());
  sections_.push_back(std::move(s));
  return *sections_.back();
}

void TIniDocument::RequireWritableNames(std::string_view section, std::string_view key) {
  if (auto problem = SectionNameProblem(section))
    throw EIniFileException(Format("Invalid INI section name %s: %s", {Shown(section), *problem}));
  if (auto problem = KeyNameProblem(key))
    throw EIniFileException(Format("Invalid INI key name %s in section %s: %s", {Shown(key), Shown(section), *problem}));
}

void TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  RequireWritableNames(section, key);

  Section* s = FindSection(section);
  if (!s) s = &AppendSection(section);
  std::string encoded = EncodeValue(value);
  IndexKeys(*s);
  auto it = s->keys.find(AsciiUpperCase(key));
  if (it != s->keys.end()) {
    // Keep everything before the value (the key's spelling and spacing) and
    // the line end; only the value changes.
    Line& line = s->lines[it->second];
    std::string_view old = TextOf(line);
    std::string text(old.substr(0, line.valueBegin));
    line.valueSize = static_cast<uint32_t>(encoded.size());
    text += encoded;
    text += old.substr(old.size() - line.endSize);
    SetText(line, std::move(text));
    return;
  }

  size_t at = s->lastKey == kNone ? 0 : s->lastKey + 1;
  Line& before = at == 0 ? s->header : s->lines[at - 1];
  if (before.endSize == 0) EndLastLine();  // only the file's last line lacks one
  Line line;
  SetText(line, std::string(key) + "=" + encoded + lineEnd_);
  line.endSize = static_cast<uint8_t>(lineEnd_.size());
  line.isKey = true;
  line.keyBegin = 0;
  line.keySize = static_cast<uint32_t>(key.size());
  line.valueBegin = static_cast<uint32_t>(key.size() + 1);
  line.valueSize = static_cast<uint32_t>(encoded.size());
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  // Only non-key lines follow `at`, so no indexed position moves.
  s->keys.emplace(AsciiUpperCase(key), at);
  s->lastKey = at;
}

std::string TIniDocument::Serialize() const {
  std::string out;
  out.reserve(bytes_.size() + 64);
  if (bom_) out += kBom;
  for (const auto& s : sections_) {
    if (s->hasHeader) out += TextOf(s->header);
    for (const Line& line : s->lines) out += TextOf(line);
  }
  return out;
}

std::optional<std::string> TIniDocument::SectionNameProblem(std::string_view name) {
  if (HasLineBreakOrNul(name)) return "it holds a line break or NUL";
  if (name.find(']') != std::string_view::npos) return "it holds \"]\"";
  if (HasBlankEdge(name)) return "it starts or ends with a blank";
  return std::nullopt;
}

std::optional<std::string> TIniDocument::KeyNameProblem(std::string_view name) {
  if (HasLineBreakOrNul(name)) return "it holds a line break or NUL";
  if (name.find('=') != std::string_view::npos) return "it holds \"=\"";
  if (!name.empty() && (name.front() == '[' || name.front() == ';')) return "it starts with \"[\" or \";\"";
  if (HasBlankEdge(name)) return "it starts or ends with a blank";
  return std::nullopt;
}

std::string TIniDocument::EncodeValue(std::string_view value) {
  bool needsQuotes = HasBlankEdge(value) ||
                     (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back());
  for (size_t i = 0; i < value.size() && !needsQuotes; ++i)
    needsQuotes = IsControl(static_cast<unsigned char>(value[i]));
  if (!needsQuotes) return std::string(value);
  std::string out = "\"";
  AppendEscaped(out, value);
  return out + "\"";
}

std::string TIniDocument::DecodeValue(std::string_view raw) {
  if (raw.size() < 2 || !IsQuote(raw.front()) || raw.front() != raw.back()) return std::string(raw);
  std::string_view inner = raw.substr(1, raw.size() - 2);
  if (raw.front() == '"' && inner.find('\\') != std::string_view::npos) {
    if (auto unescaped = Unescape(inner)) return *unescaped;
  }
  return std::string(inner);
}

}  // namespace platform
