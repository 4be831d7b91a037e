#include <keepwise/platform/stores/reg_hive.h>

#include <optional>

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

// The text of a file in UTF-8: a UTF-8 byte order mark is dropped, and
// UTF-16LE text (which the registry editor writes) is converted into
// `converted`. UTF-8 text is read where it lies.
std::string_view FileTextOf(std::string_view bytes, std::string& converted) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  if (bytes.substr(0, 2) != "\xFF\xFE") return bytes;
  converted = WideToAnsi(Utf16LeToUnits(bytes.substr(2)));
  return converted;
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
  if (name.empty() || name.find_first_of(std::string_view("\\\r\n\0", 4)) != std::string_view::npos) return false;
  return name.size() <= kMaxKeyNameLength || Utf16Length(name) <= kMaxKeyNameLength;
}

bool IsValidValueName(std::string_view name) {
  if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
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

// The names the indexes find sub keys and values by.
constexpr auto kKeyName = [](std::list<TRegKey>::iterator key) -> std::string_view { return key->Name(); };
constexpr auto kValueName = [](std::list<TRegValue>::iterator value) -> std::string_view { return value->name; };

template <class T>
auto Is(typename std::list<T>::iterator place) {
  return [place](typename std::list<T>::iterator indexed) { return indexed == place; };
}

}  // namespace

TRegKey* TRegKey::FindSubKey(std::string_view name) {
  const auto found = subKeyIndex_.Find(name, kKeyName);
  return found ? &**found : nullptr;
}

const TRegKey* TRegKey::FindSubKey(std::string_view name) const {
  return const_cast<TRegKey*>(this)->FindSubKey(name);
}

TRegKey& TRegKey::AddSubKey(std::string_view name) {
  if (TRegKey* found = FindSubKey(name)) return *found;
  TRegKey& added = subKeys_.emplace_back(std::string(name));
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
  subKeyIndex_.Erase(name, kKeyName, Is<TRegKey>(*found));
  subKeys_.erase(*found);
  return true;
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
  const auto found = valueIndex_.Find(name, kValueName);
  return found ? &**found : nullptr;
}

void TRegKey::SetValue(std::string_view name, uint32_t type, std::string data) {
  if (auto found = valueIndex_.Find(name, kValueName)) {
    (*found)->type = type;
    (*found)->data = std::move(data);
    return;
  }
  TRegValue& added = values_.emplace_back(TRegValue{std::string(name), type, std::move(data)});
  try {
    valueIndex_.Insert(std::prev(values_.end()), added.name, kValueName);
  } catch (...) {
    values_.pop_back();
    throw;
  }
}

void TRegKey::ReserveValues(size_t count) { valueIndex_.Reserve(valueIndex_.Count() + count); }

bool TRegKey::DeleteValue(std::string_view name) {
  const auto found = valueIndex_.Find(name, kValueName);
  if (!found) return false;
  valueIndex_.Erase(name, kValueName, Is<TRegValue>(*found));
  values_.erase(*found);
  return true;
}

// ---- the hive ---------------------------------------------------------------

TRegKey* TRegHive::FindKey(const std::vector<std::string>& path) {
  if (path.empty()) return nullptr;
  TRegKey* key = &top_;
  for (const std::string& name : path) {
    key = key->FindSubKey(name);
    if (!key) return nullptr;
  }
  return key;
}

const TRegKey* TRegHive::FindKey(const std::vector<std::string>& path) const {
  return const_cast<TRegHive*>(this)->FindKey(path);
}

TRegKey& TRegHive::AddKey(const std::vector<std::string>& path) {
  TRegKey* key = &top_;
  for (const std::string& name : path) key = &key->AddSubKey(name);
  return *key;
}

bool TRegHive::RemoveKey(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  std::vector<std::string> parentPath(path.begin(), path.end() - 1);
  TRegKey* parent = parentPath.empty() ? &top_ : FindKey(parentPath);
  return parent && parent->RemoveSubKey(path.back());
}

// ---- reading ----------------------------------------------------------------

// Reads the lines of .reg text into a hive, one logical line at a time (a hex
// value continued over several lines counts as one).
class TRegHiveReader {
 public:
  explicit TRegHiveReader(TRegHive& hive) : hive_(hive) {}

  void Read(std::string_view text) {
    size_t pos = 0;
    size_t lineNumber = 0;
    bool headerSeen = false;
    while (pos < text.size()) {
      size_t firstLine = ++lineNumber;
      std::string_view line = NextLine(text, pos);
      // A value whose line ends in "\" goes on in the next line; the next
      // line's indentation is no part of it.
      // A key line never continues a value: a truncated value must not pull
      // the next key's header into itself.
      std::string joined;  // the lines of a continued value, put together
      while (IsValueLine(line) && EndsWithContinuation(line) && pos < text.size() && !NextLineOpensKey(text, pos)) {
        if (joined.empty()) joined = line;
        joined.resize(joined.find_last_not_of(" \t"));  // drops the "\" and the blanks after it
        joined += TrimLeft(NextLine(text, pos));
        line = joined;
        ++lineNumber;
      }
      std::string_view trimmed = TrimBlanks(line);
      if (trimmed.empty()) continue;
      if (!headerSeen) {
        headerSeen = true;
        if (ReadHeader(trimmed)) continue;
        Unreadable(firstLine, line);  // no header: keep what the lines say, but the file is damaged
      }
      if (trimmed.front() == ';') continue;
      if (!ReadLine(trimmed)) Unreadable(firstLine, line);
      if (trimmed.front() == '[' && current_) current_->ReserveValues(ValueLinesBeforeNextKey(text, pos));
    }
  }

 private:
  static std::string_view NextLine(std::string_view text, size_t& pos) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  static bool NextLineOpensKey(std::string_view text, size_t pos) {
    std::string_view next = TrimLeft(NextLine(text, pos));
    return !next.empty() && next.front() == '[';
  }

  static bool IsValueLine(std::string_view line) {
    line = TrimLeft(line);
    return !line.empty() && (line.front() == '"' || line.front() == '@');
  }

  static bool EndsWithContinuation(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.back() == '\\';
  }

  bool ReadHeader(std::string_view line) {
    // Letter case is a typing slip in a hand-edited file, not damage.
    if (SameText(line, kHeaderVersion5)) return true;
    if (SameText(line, kHeaderVersion4)) {
      ansiTexts_ = true;
      return true;
    }
    return false;
  }

  bool ReadLine(std::string_view line) {
    if (line.front() == '[') return ReadKeyLine(line);
    if (line.front() == '"' || line.front() == '@') return ReadValueLine(line);
    return false;
  }

  // How many values the key whose header ends at `pos` may have: the value
  // lines up to the next header. Sizing the key's index for them once is
  // cheaper than growing it; blank, comment and damaged lines are not
  // counted, or a file of empty lines would buy an index of that size.
  static size_t ValueLinesBeforeNextKey(std::string_view text, size_t pos) {
    size_t lines = 0;
    while (pos < text.size() && !NextLineOpensKey(text, pos)) {
      if (IsValueLine(NextLine(text, pos))) ++lines;
    }
    return lines;
  }

  bool ReadKeyLine(std::string_view line) {
    current_ = nullptr;
    if (line.size() < 2 || line.back() != ']') return false;
    std::string_view inner = line.substr(1, line.size() - 2);
    // "[-key]" deletes a key tree when a .reg file is imported. This program
    // never writes one into a hive, so one found there is damage: obeying it
    // would drop a whole key at the next save with nothing kept of it.
    if (!inner.empty() && inner.front() == '-') return false;
    std::vector<std::string> path = SplitKeyPath(inner);
    if (!IsValidKeyPath(path)) return false;
    current_ = &hive_.AddKey(path);
    return true;
  }

  bool ReadValueLine(std::string_view line) {
    if (!current_) return false;
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, name) || !IsValidValueName(name)) {
      return false;
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest.front() != '=') return false;
    rest = TrimBlanks(rest.substr(1));
    if (rest == "-") {
      current_->DeleteValue(name);
      return true;
    }
    std::optional<TRegValue> value = ReadData(rest);
    if (!value) return false;
    current_->SetValue(name, value->type, std::move(value->data));
    return true;
  }

  // Reads a quoted text starting at line[pos] into `text`, undoing the
  // escapes \\ and \"; a backslash before anything else is kept as it is,
  // which is what a person typing a path by hand means.
  static bool ReadQuoted(std::string_view line, size_t& pos, std::string& text) {
    if (pos >= line.size() || line[pos] != '"') return false;
    for (size_t i = pos + 1; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        pos = i + 1;
        return true;
      }
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) c = line[++i];
      text += c;
    }
    return false;
  }

  static bool OnlyCommentFollows(std::string_view rest) {
    rest = TrimLeft(rest);
    return rest.empty() || rest.front() == ';';
  }

  std::optional<TRegValue> ReadData(std::string_view data) const {
    if (!data.empty() && data.front() == '"') {
      size_t pos = 0;
      std::string text;
      if (!ReadQuoted(data, pos, text) || !OnlyCommentFollows(data.substr(pos))) return std::nullopt;
      return TRegValue{"", REG_SZ, TextToRegData(text)};
    }
    if (StartsWithNoCase(data, "dword:")) return ReadDword(data.substr(6));
    if (StartsWithNoCase(data, "hex:")) return ReadHexData(REG_BINARY, data.substr(4));
    if (StartsWithNoCase(data, "hex(")) {
      size_t close = data.find("):");
      if (close == std::string_view::npos) return std::nullopt;
      std::optional<uint32_t> type = ParseHex(data.substr(4, close - 4), 8);
      if (!type) return std::nullopt;
      return ReadHexData(*type, data.substr(close + 2));
    }
    return std::nullopt;
  }

  static std::optional<TRegValue> ReadDword(std::string_view digits) {
    size_t comment = digits.find(';');
    std::optional<uint32_t> value = ParseHex(TrimBlanks(digits.substr(0, comment)), 8);
    if (!value) return std::nullopt;
    std::string data;
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>((*value >> shift) & 0xFF);
    return TRegValue{"", REG_DWORD, std::move(data)};
  }

  std::optional<TRegValue> ReadHexData(uint32_t type, std::string_view list) const {
    list = TrimBlanks(list.substr(0, list.find(';')));
    if (!list.empty() && list.back() == ',') list.remove_suffix(1);  // a trailing comma is harmless
    std::string data;
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::optional<uint32_t> value = ParseHex(TrimBlanks(list.substr(0, comma)), 2);
      if (!value) return std::nullopt;
      data += static_cast<char>(*value);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
      if (list.empty()) return std::nullopt;  // two commas at the end
    }
    // The older format keeps texts in the ANSI code page; the registry keeps
    // them in UTF-16.
    if (ansiTexts_ && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
      data = UnitsToUtf16Le(AnsiToWide(data));
    }
    return TRegValue{"", type, std::move(data)};
  }

  void Unreadable(size_t lineNumber, std::string_view line) {
    if (hive_.unreadable_.size() == kMaxUnreadableLines) return;
    hive_.unreadable_.push_back(TRegUnreadableLine{lineNumber, std::string(line.substr(0, kMaxUnreadableText))});
  }

  TRegHive& hive_;
  TRegKey* current_ = nullptr;
  bool ansiTexts_ = false;
};

TRegHive TRegHive::Parse(std::string_view text) {
  TRegHive hive;
  TRegHiveReader reader(hive);
  std::string converted;
  reader.Read(FileTextOf(text, converted));
  return hive;
}

// ---- writing ----------------------------------------------------------------

namespace {

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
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

void AppendKey(std::string& out, std::string& path, const TRegKey& key) {
  size_t pathLength = path.size();
  if (!path.empty()) path += '\\';
  path += key.Name();
  out += "\r\n[";
  out += path;
  out += "]\r\n";
  for (const TRegValue& value : key.Values()) AppendValue(out, value);
  for (const TRegKey& sub : key.SubKeys()) AppendKey(out, path, sub);
  path.resize(pathLength);
}

}  // namespace

std::string TRegHive::Serialize() const {
  std::string out(kHeaderVersion5);
  out += "\r\n";
  std::string path;
  for (const TRegKey& root : Roots()) AppendKey(out, path, root);
  return out;
}

}  // namespace keepwise::platform
