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

namespace keepwise::platform {

// ---- registry names and data ------------------------------------------------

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

}  // namespace keepwise::platform

namespace keepwise::platform::reg_text {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Parses 1 to `maxDigits` hex digits making up all of `text`.
std::optional<uint32_t> ParseHex(std::string_view text, size_t maxDigits) {
  // The digit limit also rules out overflow: callers pass at most 8, which just fills 32 bits.
  // Leading zeros count, so nine digits are refused even when the number is small.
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
  // Lowest byte first: the digits 1a2b give the bytes 2b 1a 00 00.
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
    // Steps over the escaped character so that an escaped quote does not end the text. A single
    // backslash right before the last quote therefore leaves the text unclosed, and the scan fails
    // with `pos` and `text` untouched.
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
  // An empty list is valid and gives no bytes. Bytes are handed to `add` as they are read, so a
  // list that fails halfway has already delivered its first ones.
  if (!list.empty() && list.back() == ',') list.remove_suffix(1);  // a trailing comma is harmless
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::optional<uint32_t> value = ParseHex(TrimBlanks(list.substr(0, comma)), 2);
    if (!value) return false;
    add(static_cast<char>(*value));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    // With "01,,", one comma is dropped above, 01 is read, and nothing is left after the second
    // comma.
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
  // The type is itself in hex: "hex(10):" gives 16, and empty parentheses are refused.
  return ParseHex(data.substr(4, close - 4), 8);
}

// The byte list of hex data as written.
std::string_view HexBytes(std::string_view data) { return data.substr(data.find(':') + 1); }

bool ScanData(std::string_view data, TValueLine& line) {
  if (!data.empty() && data.front() == '"') {
    size_t pos = 0;
    line.kind = TValueLine::Text;
    return ScanQuoted(data, pos, line.data) && OnlyCommentFollows(data.substr(pos));
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = data.substr(6);
    line.kind = TValueLine::Dword;
    line.data = TrimBlanks(digits.substr(0, digits.find(';')));
    return ParseHex(line.data, 8).has_value();
  }
  line.kind = TValueLine::Hex;
  line.data = data;
  return HexType(data) && ForEachHexByte(HexBytes(data), [](char) {});
}

}  // namespace

// ---- lines ------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view text) { return TrimmedOf(text, IsRegBlank); }
std::string_view TrimLeft(std::string_view text) { return LeftTrimmedOf(text, IsRegBlank); }

TKeyBody KeyBodyAt(std::string_view text, size_t start) {
  TKeyBody body;
  size_t pos = start;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = TrimLeft(text.substr(pos, end - pos));
    if (!line.empty() && line.front() == '[') break;
    if (!line.empty() && (line.front() == '"' || line.front() == '@')) ++body.valueLines;
    pos = end + 1;
  }
  body.lines = text.substr(start, std::min(pos, text.size()) - start);
  return body;
}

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
    read.name = name;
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

bool IsPrintableAscii(std::string_view text) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7F.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string Unescaped(std::string_view quoted) {
  std::string text;
  size_t run = 0;  // where the bytes not yet copied start
  for (size_t i = quoted.find('\\'); i != std::string_view::npos && i + 1 < quoted.size(); i = quoted.find('\\', i)) {
    const bool escape = quoted[i + 1] == '\\' || quoted[i + 1] == '"';
    if (escape) {
      text.append(quoted, run, i - run);
      run = i + 1;  // the escaped character starts the next run
    }
    i += escape ? 2 : 1;
  }
  text.append(quoted, run);
  return text;
}

TRegValue DecodeValue(const TValueLine& line, bool ansiTexts) {
  TRegValue value{Unescaped(line.name), 0, ""};
  switch (line.kind) {
    case TValueLine::Text:
      value.type = REG_SZ;
      value.data = TextToRegData(Unescaped(line.data));
      break;
    case TValueLine::Dword:
      value.type = REG_DWORD;
      value.data = DwordData(line.data);
      break;
    case TValueLine::Hex: {
      value.type = HexType(line.data).value_or(REG_BINARY);
      ForEachHexByte(HexBytes(line.data), [&](char byte) { value.data += byte; });
      const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
      if (ansiTexts && text) value.data = UnitsToUtf16Le(AnsiToWide(value.data));
      break;
    }
    case TValueLine::Deleted:
      break;
  }
  return value;
}

// ---- key paths --------------------------------------------------------------

bool IsValidKeyPathText(std::string_view path) {
  // A leading "-" marks a key deletion line, which must not be taken for a key of that name.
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
