// The text of .reg files, as the hive reads and writes it: the names and
// data that a line can hold, logical lines (a value continued over lines
// that end in "\"), value lines checked but not decoded and the decoding of
// them, and key paths written as text. Reading a hive, its keys and writing
// one share these rules, so each is written once, here. The names of the
// .reg text alone are short, so they live in a namespace of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keepwise::platform {

// ---- registry names and data ------------------------------------------------

// Limits of registry names, in UTF-16 code units.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// The deepest key path (root included) that a hive accepts, as the registry
// limits it; it also bounds the recursion over the tree.
constexpr size_t kMaxKeyDepth = 512;

// True when `name` may name a key: 1 to 255 characters, no "\", no line
// break or zero character (those could not be written as a bracketed line).
bool IsValidKeyName(std::string_view name);
// True when `name` may name a value: up to 16,383 characters, no line break
// or zero character.
bool IsValidValueName(std::string_view name);

// True when `path` has 1 to kMaxKeyDepth names and each is a valid key name.
bool IsValidKeyPath(const std::vector<std::string>& path);

// A value as the registry keeps it: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ
// data as UTF-16LE with their terminating zeros, REG_DWORD as four
// little-endian bytes, anything else as given.
struct TRegValue {
  std::string name;  // "" is the key's unnamed (default) value
  uint32_t type = 0;
  std::string data;
};

// REG_SZ data for `text`: UTF-16LE with the terminating zero.
std::string TextToRegData(std::string_view text);
// The text of REG_SZ / REG_EXPAND_SZ data up to its first zero character (a
// trailing odd byte is ignored).
std::string RegDataToText(std::string_view data);

}  // namespace keepwise::platform

namespace keepwise::platform::reg_text {

// The first line of a .reg file: version 5, or the older format.
inline constexpr std::string_view kHeaderVersion5 = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kHeaderVersion4 = "REGEDIT4";
// What a file in UTF-16LE starts with, as the registry editor saves one.
inline constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// ---- lines ------------------------------------------------------------------

// `text` without the blanks of .reg text around it, or on its left.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimLeft(std::string_view text);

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

// The lines of a key's values in `text`: from `start` (the line after its
// key line) to the next line that opens a key ("[" after its blanks) or the
// end, as no value continues over a key line (TLineReader).
struct TKeyBody {
  std::string_view lines;
  size_t valueLines = 0;  // those that start as a value line: at least as many as the values
};
TKeyBody KeyBodyAt(std::string_view text, size_t start);

// ---- value lines ------------------------------------------------------------

// A value line as it lies in the text, checked but not decoded: reading a
// hive checks every line, and decoding the lines of keys never opened would
// be work thrown away. The views lie in the line read.
struct TValueLine {
  enum TKind { Text, Dword, Hex, Deleted };
  TKind kind = Deleted;     // Deleted: a line "name"=-, which removes the value
  std::string_view name;    // with its escapes; "" for "@"
  // Text: what lies between the quotes, with its escapes; Dword: the hex
  // digits; Hex: the data as written, "hex:" or "hex(type):" and the bytes.
  std::string_view data;
};

// Reads a trimmed value line; nullopt when it cannot be understood.
std::optional<TValueLine> ScanValueLine(std::string_view line);

// True when every character of `text` is printable ASCII: such a text is
// what its REG_SZ data reads back as, and what a quoted line writes.
bool IsPrintableAscii(std::string_view text);

// A quoted text's content with its escapes undone.
std::string Unescaped(std::string_view quoted);

// The value a checked value line sets. The older format (`ansiTexts`) keeps
// hex texts in the ANSI code page; the registry keeps them in UTF-16.
TRegValue DecodeValue(const TValueLine& line, bool ansiTexts);

// ---- key paths --------------------------------------------------------------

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

// IsValidKeyPath for a path written as text, without splitting it.
bool IsValidKeyPathText(std::string_view path);

}  // namespace keepwise::platform::reg_text
