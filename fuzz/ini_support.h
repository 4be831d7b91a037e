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

}  // namespace fuzzing
