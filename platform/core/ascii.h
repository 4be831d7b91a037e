// The small character rules of the text formats this library reads, each
// written once and named for the format whose rule it is: the formats differ
// in what they take for a blank, and a rule borrowed from another format is a
// quiet misreading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace keepwise::platform {

// Blanks around names and values of an INI file, as Windows' profile reader
// strips them: space, tab, vertical tab and form feed.
constexpr bool IsIniBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Blanks between the parts of a .reg line, as the registry editor skips them:
// space and tab.
constexpr bool IsRegBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks a number's text may have around its sign and digits: space and tab.
constexpr bool IsNumberBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks a set's text ("[fsBold, fsItalic]") may have before its bracket and
// between its elements: space and tab.
constexpr bool IsSetBlank(char c) { return c == ' ' || c == '\t'; }

// What Trim() removes: every control character and the space.
constexpr bool IsTrimmedSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The value of a hexadecimal digit (either letter case); -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line of a text: its content [begin, contentEnd) and its line end
// [contentEnd, end), which is empty for a last line without one.
struct TLine {
  size_t begin = 0;
  size_t contentEnd = 0;
  size_t end = 0;
};

// Where the first CR or LF at or after `from` is (the text's size when there
// is none). memchr looks at many bytes in one step where a loop looks at one,
// and searching a window at a time, instead of the whole rest of the text for
// each of CR and LF, keeps a text that holds only one of them linear.
inline size_t LineBreakFrom(std::string_view text, size_t from) {
  constexpr size_t kWindow = 256;
  for (size_t at = from; at < text.size(); at += kWindow) {
    const char* window = text.data() + at;
    const size_t size = std::min(kWindow, text.size() - at);
    const void* lf = std::memchr(window, '\n', size);
    const size_t beforeLf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - window) : size;
    if (const void* cr = std::memchr(window, '\r', beforeLf)) return at + static_cast<size_t>(static_cast<const char*>(cr) - window);
    if (lf) return at + beforeLf;
  }
  return text.size();
}

// The line of `text` that starts at `begin`, as Windows splits an INI file
// and a string list's text: a line ends at its first CR or LF, and CR LF
// counts as one line end; a run of line ends is a run of empty lines.
inline TLine LineAt(std::string_view text, size_t begin) {
  const size_t contentEnd = LineBreakFrom(text, begin);
  size_t end = contentEnd;
  if (end < text.size()) end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
  return TLine{begin, contentEnd, end};
}

constexpr std::string_view ContentOf(std::string_view text, const TLine& line) {
  return text.substr(line.begin, line.contentEnd - line.begin);
}

// A character no line-based name can hold: a line end would split the line
// that carries it, and a NUL would cut it short where it is read.
inline bool IsLineBreakOrNul(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// A loop, not find_first_of: that searches the three characters once for
// each character of the text, and every write checks its names.
inline bool HoldsLineBreakOrNul(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsLineBreakOrNul);
}

// `text` without the characters at either end for which `isBlank` holds.
template <class IsBlank>
constexpr std::string_view TrimmedOf(std::string_view text, IsBlank isBlank) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// `text` without the characters at its start for which `isBlank` holds.
template <class IsBlank>
constexpr std::string_view LeftTrimmedOf(std::string_view text, IsBlank isBlank) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace keepwise::platform
