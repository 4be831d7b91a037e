// Helpers shared by the INI fuzz targets.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

inline bool IsIniBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view TrimIniBlanks(std::string_view text) {
  while (!text.empty() && IsIniBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsIniBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The names of the section headers in `text`, found the simple way a person
// reads the file: a line whose first non-blank character is "[" and that
// holds a "]" names the section up to its last "]". Used to choose which
// sections to look at, not to judge the document.
inline std::vector<std::string> SectionNamesIn(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> names;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    std::string_view line = TrimIniBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t close = line.rfind(']');
    if (!line.empty() && line.front() == '[' && close != std::string_view::npos) {
      names.emplace_back(TrimIniBlanks(line.substr(1, close - 1)));
    }
  }
  return names;
}

// How Windows reads the key lines of the first section called `section`
// (ASCII letter case ignored), worked out line by line the simple way: the
// first key of each name (ASCII case ignored) in file order, with its value
// as Windows gives it back (blanks trimmed, one pair of equal quotes removed,
// nothing unescaped), and whether that value's line holds the escaped form
// ("\: just inside a double quote), which Windows reads differently.
struct TWindowsEntry {
  std::string key;
  std::string value;
  bool escapedForm = false;
};

inline std::vector<TWindowsEntry> WindowsReading(std::string_view text, std::string_view section) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string wanted = UpperAscii(section);
  std::vector<TWindowsEntry> entries;
  enum { kBefore, kInside, kAfter } where = kBefore;
  while (!text.empty() && where != kAfter) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = TrimIniBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t close = line.rfind(']');
    if (!line.empty() && line.front() == '[' && close != std::string_view::npos) {
      const bool match = UpperAscii(TrimIniBlanks(line.substr(1, close - 1))) == wanted;
      if (where == kInside) where = kAfter;
      else if (match) where = kInside;
      continue;
    }
    if (where != kInside || line.empty() || line.front() == ';') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key(TrimIniBlanks(line.substr(0, equals)));
    bool seen = false;
    for (const TWindowsEntry& entry : entries) seen = seen || UpperAscii(entry.key) == UpperAscii(key);
    if (seen) continue;
    std::string_view value = TrimIniBlanks(line.substr(equals + 1));
    const bool escapedForm = value.size() >= 2 && value.substr(0, 3) == "\"\\:" && value.back() == '"';
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.front() == value.back()) {
      value = value.substr(1, value.size() - 2);
    }
    entries.push_back(TWindowsEntry{key, std::string(value), escapedForm});
  }
  return entries;
}

}  // namespace fuzzing
