#include <keepwise/platform/stores/reg_text.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_types.h>

namespace keepwise::platform::reg_text {

namespace {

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

}  // namespace

// ---- lines ------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view text) { return TrimmedOf(text, IsRegBlank); }
std::string_view TrimLeft(std::string_view text) { return LeftTrimmedOf(text, IsRegBlank); }

// ---- value lines ------------------------------------------------------------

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

std::optional<uint32_t> HexType(std::string_view data) {
  if (StartsWithNoCase(data, "hex:")) return REG_BINARY;
  if (!StartsWithNoCase(data, "hex(")) return std::nullopt;
  const size_t close = data.find("):");
  if (close == std::string_view::npos) return std::nullopt;
  return ParseHex(data.substr(4, close - 4), 8);
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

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

std::string TextOf(const TRegValueRecord& record) {
  return record.kind == TRegValueRecord::Text ? Unescaped(record.Data()) : std::string(record.Data());
}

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

TRegValue DecodeValue(const TValueLine& line, bool ansiTexts) {
  TRegValue value = Decoded(line);
  value.name = Unescaped(line.Name());
  const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
  if (ansiTexts && line.kind == TValueLine::Hex && text) value.data = UnitsToUtf16Le(AnsiToWide(value.data));
  return value;
}

// ---- key paths --------------------------------------------------------------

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

}  // namespace keepwise::platform::reg_text
