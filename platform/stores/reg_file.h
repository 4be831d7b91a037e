// .reg files as the registry editor exports and imports them, for tools that
// move keys between the registry and such files. The rules of the text
// (escapes, hex data, continued lines, the UTF-16LE that the registry editor
// writes) are the hive's own, so a file written here reads back to the same
// keys and values, and a file the registry editor wrote reads as it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

// A value of a .reg file: its type and raw data as TRegistry::WriteData
// takes them. `remove` marks a line "name"=-, which deletes the value.
struct TRegFileValue {
  std::string name;  // "" is the key's unnamed value, written "@"
  uint32_t type = 0;
  std::string data;
  bool remove = false;
};

// A key of a .reg file: its full path from the root's name
// ("HKEY_CURRENT_USER\Software\..."), and its values in order. `remove` marks
// a line "[-path]", which deletes the key with everything below it.
struct TRegFileKey {
  std::string path;
  bool remove = false;
  std::vector<TRegFileValue> values;
};

// A line that could not be understood.
struct TRegFileProblem {
  size_t lineNumber = 0;  // 1 for the first line
  std::string text;
};

struct TRegFileContent {
  std::vector<TRegFileKey> keys;  // in the file's order
  std::vector<TRegFileProblem> problems;
};

// Reads .reg text: "Windows Registry Editor Version 5.00" or "REGEDIT4", in
// UTF-16LE with its byte order mark or in UTF-8 (with or without one). Every
// line that is neither blank, a comment, the header, a key line nor a value
// line inside a key is a problem, and so is a missing header; what can be read
// is kept all the same, so that the caller decides.
KEEPWISE_EXPORT TRegFileContent ReadRegFile(const std::string& bytes);

// The keys as version 5 .reg text in UTF-8 with CR LF line ends, in the
// given order, each as a blank line, its bracketed path and its values. Texts
// that a quoted line cannot hold are written in hex. A key starts the text
// without its parents. Keys and values marked `remove` are left out: the
// text says what there is.
KEEPWISE_EXPORT std::string WriteRegFile(const std::vector<TRegFileKey>& keys);

}  // namespace keepwise::platform
