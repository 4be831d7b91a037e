// The reg commands, on TRegistry: keys opened, values set and deleted and
// the hive saved exactly as a program does, so that a change made here
// while a program runs is kept alongside the program's own.
#include "cli/reg_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/reg_file.h>
#include <keepwise/platform/stores/reg_types.h>
#include <keepwise/platform/stores/registry.h>

#include "cli/files.h"
#include "cli/json_text.h"
#include "cli/tool_error.h"

namespace keepwise::cli {

namespace {

using platform::ERegistryException;
using platform::SameText;
using platform::TRegFileKey;
using platform::TRegistry;
using platform::TStringList;

// The one spelling used in output and messages; the short form HKCU is accepted on input only.
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// The digit's value from 0 to 15, or -1 for any other character, which DataFromText relies on to
// refuse bad REG_BINARY text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key path as reg.exe takes it, "HKCU\..." or "HKEY_CURRENT_USER\...":
// the path below the root, which is all that TRegistry takes; std::nullopt
// for any other root.
std::optional<std::string> BelowRoot(std::string_view key) {
  // Without a backslash, find gives npos and substr takes the whole key as the root, so "HKCU"
  // alone yields an empty path, the root itself. "HKCU\A\B" yields "A\B".
  const size_t slash = key.find('\\');
  const std::string_view root = key.substr(0, slash);
  if (!SameText(root, kRoot) && !SameText(root, "HKCU")) return std::nullopt;
  return slash == std::string_view::npos ? std::string() : std::string(key.substr(slash + 1));
}

// The reverse of BelowRoot, except that HKCU comes back as the long name; an empty path gives the
// root without a trailing backslash.
std::string FullName(const std::string& belowRoot) {
  return belowRoot.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + belowRoot;
}

// An empty path stays empty, because TRegCommand's constructor takes that as "no hive found". When
// the working directory cannot be told, the relative path is returned unchanged.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  // With a null buffer, getcwd allocates the result itself, so it has to be released with free;
  // free accepts the null of a failed call too.
  char* cwd = getcwd(nullptr, 0);
  std::string full = cwd ? std::string(cwd) + "/" + path : path;
  std::free(cwd);
  return full;
}

// One registry value with its data as raw bytes, not yet decoded: text is still UTF-16LE with its
// terminating zero, numbers are still little-endian. An empty name is the key's default value.
struct TValue {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

const char* TypeName(uint32_t type) {
  switch (type) {
    case platform::REG_NONE: return "REG_NONE";
    case platform::REG_SZ: return "REG_SZ";
    case platform::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case platform::REG_BINARY: return "REG_BINARY";
    case platform::REG_DWORD: return "REG_DWORD";
    case platform::REG_MULTI_SZ: return "REG_MULTI_SZ";
    case platform::REG_QWORD: return "REG_QWORD";
    default: return nullptr;
  }
}

// Types without a name here keep their number, so type 200 prints as REG_TYPE_200 and is not lost.
std::string TypeText(uint32_t type) {
  const char* name = TypeName(type);
  return name ? name : "REG_TYPE_" + std::to_string(type);
}

// The text of REG_SZ or REG_EXPAND_SZ data that is one text and its
// terminating zero, as a program writes it; std::nullopt for any other data,
// which only its bytes say exactly.
std::optional<std::string> TextOf(const TValue& value) {
  if (value.type != platform::REG_SZ && value.type != platform::REG_EXPAND_SZ) return std::nullopt;
  const std::string& data = value.data;
  // Whole 16-bit units ending in a zero unit are required: 41 00 00 00 is "A" and 00 00 alone is
  // the empty text, while data of no bytes at all is not text.
  if (data.size() < 2 || data.size() % 2 != 0 || data.compare(data.size() - 2, 2, std::string(2, '\0')) != 0) {
    return std::nullopt;
  }
  // A zero unit before the last one means more than one text. Stepping by two keeps units apart:
  // in 41 00 00 01 the two middle zeros belong to different characters and do not count.
  for (size_t i = 0; i + 2 < data.size(); i += 2) {
    if (data[i] == '\0' && data[i + 1] == '\0') return std::nullopt;
  }
  std::string text = platform::Utf16LeToAnsi(std::string_view(data).substr(0, data.size() - 2));
  // Converting back must give the same bytes; where the conversion loses something, the caller
  // shows the data as hex and not as altered text.
  if (platform::AnsiToUtf16Le(text) + std::string(2, '\0') != data) return std::nullopt;
  return text;
}

// The number in REG_DWORD or REG_QWORD data, provided the data is exactly 4 or 8 bytes long; with
// any other type or length it returns std::nullopt and the callers fall back to hex.
std::optional<uint64_t> NumberOf(const TValue& value) {
  const size_t size = value.type == platform::REG_DWORD ? 4 : value.type == platform::REG_QWORD ? 8 : 0;
  if (size == 0 || value.data.size() != size) return std::nullopt;
  uint64_t number = 0;
  // The bytes are little-endian, so the loop runs from the last to the first: 10 01 00 00 gives 0,
  // 0, 1 and then 0x110, which is 272.
  for (size_t i = size; i-- > 0;) number = number << 8 | static_cast<unsigned char>(value.data[i]);
  return number;
}

// The data for people: text in the escaped form when one plain line cannot
// hold it, numbers in decimal, anything else in hex.
std::string DataForPeople(const TValue& value) {
  if (const auto text = TextOf(value)) return platform::TIniFile::EncodeValue(*text);
  if (const auto number = NumberOf(value)) return std::to_string(*number);
  return HexBytes(value.data);
}

// Yields a whole member, name included, since the name tells a script how to read it: "data" holds
// a string or a number, "data_hex" the raw bytes. Text that is not valid UTF-8 goes out as the hex
// of its stored UTF-16LE bytes, not of the converted text.
std::string DataJson(const TValue& value) {
  if (const auto text = TextOf(value); text && IsUtf8(*text)) return "\"data\": " + JsonString(*text);
  if (const auto number = NumberOf(value)) return "\"data\": " + std::to_string(*number);
  return "\"data_hex\": " + JsonString(HexBytes(value.data));
}

// Query cuts off the first character to put a "key" member in front, so the result has to start
// with the bare brace.
std::string ValueJson(const TValue& value) {
  return "{" + JsonField("name", value.name) + ", \"type\": " + JsonString(TypeText(value.type)) + ", " +
         DataJson(value) + "}";
}

// The data of `text` as a value of `type`, as "reg add" takes it.
std::string DataFromText(const std::string& typeName, const std::string& text) {
  // The two zero bytes are the terminator that TextOf looks for when the value is read back.
  const auto textData = [&] { return platform::AnsiToUtf16Le(text) + std::string(2, '\0'); };
  if (typeName.empty() || typeName == "REG_SZ" || typeName == "REG_EXPAND_SZ") return textData();
  if (typeName == "REG_DWORD" || typeName == "REG_QWORD") {
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const std::string digits = hex ? text.substr(2) : text;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    // The base is given outright, so a leading zero does not mean octal: "010" is ten.
    const unsigned long long number = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    const size_t size = typeName == "REG_DWORD" ? 4 : 8;
    // For REG_DWORD 4294967295 still fits and 4294967296 does not; for REG_QWORD overflow shows in
    // errno.
    const bool fits = size == 8 || number <= 0xFFFFFFFFull;
    // A leading sign is refused here because strtoull would take "-1" and wrap it round to the
    // largest number. Empty digits cover a bare "0x", and *end catches trailing characters as in
    // "12ab".
    if (digits.empty() || digits.front() == '-' || digits.front() == '+' || *end != '\0' || errno != 0 || !fits) {
      throw TToolError(kUsageError, "\"" + text + "\" is no " + typeName + " number");
    }
    std::string data;
    // Lowest byte first, as NumberOf reads it: 258 as a REG_DWORD becomes 02 01 00 00.
    for (size_t i = 0; i < size; ++i) data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return data;
  }
  if (typeName == "REG_BINARY") {
    std::string data;
    std::string digits;
    for (char c : text) {
      // Separators are dropped before the digits are paired, so they need not fall between bytes:
      // "de,ad be" and "deadbe" both give DE AD BE. Empty text gives empty data.
      if (c == ',' || c == ' ') continue;
      if (HexDigit(c) < 0) throw TToolError(kUsageError, "\"" + text + "\" is no REG_BINARY hex data");
      digits += c;
    }
    if (digits.size() % 2 != 0) throw TToolError(kUsageError, "\"" + text + "\" has an odd number of hex digits");
    for (size_t i = 0; i < digits.size(); i += 2) data += static_cast<char>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1]));
    return data;
  }
  throw TToolError(kUsageError, "unknown --type " + typeName +
                                    " (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD or REG_BINARY)");
}

// Falls back to REG_SZ for any other name. Add calls DataFromText first, which throws for unknown
// names, so only "" and "REG_SZ" get that far.
uint32_t TypeFromName(const std::string& typeName) {
  if (typeName == "REG_EXPAND_SZ") return platform::REG_EXPAND_SZ;
  if (typeName == "REG_DWORD") return platform::REG_DWORD;
  if (typeName == "REG_QWORD") return platform::REG_QWORD;
  if (typeName == "REG_BINARY") return platform::REG_BINARY;
  return platform::REG_SZ;
}

// What the reg commands share: the command line, the hive's path, and the opening and closing of
// keys with failures turned into TToolError. A command takes its path from Key(), a TRegistry from
// Reader() or Writer(), and opens the key through OpenExisting or OpenForChange; after changing an
// open key it ends with Close.
class TRegCommand {
 public:
  explicit TRegCommand(const TCommandLine& line)
      : line_(line), hivePath_(AbsolutePath(line.hive.empty() ? platform::CurrentUserHivePath() : line.hive)) {
    if (hivePath_.empty()) {
      throw TToolError(kCannotRead, "the registry hive cannot be found: neither XDG_CONFIG_HOME nor HOME is set");
    }
  }

  // The first argument, below the root; kUsageError for any other root.
  std::string Key() const {
    const std::optional<std::string> key = BelowRoot(line_.arguments.at(0));
    if (!key) {
      throw TToolError(kUsageError, "\"" + line_.arguments[0] +
                                        "\" is no key of HKEY_CURRENT_USER: write HKCU\\... or HKEY_CURRENT_USER\\...");
    }
    return *key;
  }

  // Whether the hive is there; kCannotRead when it cannot be read.
  bool HiveExists() const { return ProbeReadable(hivePath_, "the registry hive " + hivePath_); }

  std::string NoSuchKey(const std::string& key) const {
    return FullName(key) + ": no such key in the registry hive " + hivePath_;
  }
  std::string NoSuchValue(const std::string& key, const std::string& name) const {
    return FullName(key) + ": no value \"" + name + "\" in the registry hive " + hivePath_;
  }

  // Opens an existing key for reading; kNotFound when it is not there.
  void OpenExisting(TRegistry& registry, const std::string& key) const {
    // The hive is probed first, so one that exists but cannot be read is reported as kCannotRead
    // and not as a missing key.
    if (!HiveExists() || !registry.OpenKey(key, false)) throw TToolError(kNotFound, NoSuchKey(key));
  }

  // Opens a key for changes, making it and its parents when missing.
  void OpenForChange(TRegistry& registry, const std::string& key) const {
    // Called for its throw alone: a missing hive is fine here, but an unreadable one must stop the
    // command before anything is written.
    HiveExists();
    if (!registry.OpenKey(key, true)) {
      throw TToolError(kCannotWrite, FullName(key) + ": cannot open or make the key in the registry hive " + hivePath_ +
                                         " (a name in its path is empty, too long or holds a line break, or the "
                                         "hive is locked by another program or cannot be written)");
    }
  }

  // Closes the key explicitly so that a failure reaches the user as kCannotWrite; the notes are
  // shown only after the close went through.
  void Close(TRegistry& registry) const {
    try {
      registry.CloseKey();
    } catch (const ERegistryException& error) {
      throw TToolError(kCannotWrite, error.what());
    }
    ShowNotes(registry.TakeNotes());
  }

  // Copies out every value of the open key, so a key must have been opened on `registry` before.
  std::vector<TValue> Values(TRegistry& registry) const {
    TStringList names;
    registry.GetValueNames(names);
    std::vector<TValue> values;
    for (int i = 0; i < names.Count(); ++i) {
      TValue value{names[i], 0, ""};
      registry.ReadData(value.name, value.type, value.data);
      values.push_back(std::move(value));
    }
    return values;
  }

  std::vector<std::string> SubKeys(TRegistry& registry) const {
    TStringList names;
    registry.GetKeyNames(names);
    std::vector<std::string> keys;
    for (int i = 0; i < names.Count(); ++i) keys.push_back(names[i]);
    return keys;
  }

  TRegistry Reader() const { return TRegistry(platform::KEY_READ, hivePath_); }
  TRegistry Writer() const { return TRegistry(platform::KEY_ALL_ACCESS, hivePath_); }

  const TCommandLine& Line() const { return line_; }

 private:
  // A reference, so the command line must outlive this object; RunRegCommand's parameter does.
  const TCommandLine& line_;
  // Not empty once the constructor has returned.
  std::string hivePath_;
};

// With a second argument prints that one value, otherwise the key with all its values and the
// names of its direct subkeys.
std::string Query(const TRegCommand& reg) {
  const std::string key = reg.Key();
  TRegistry registry = reg.Reader();
  reg.OpenExisting(registry, key);
  const std::vector<TValue> values = reg.Values(registry);
  if (reg.Line().arguments.size() == 2) {
    const std::string& name = reg.Line().arguments[1];
    for (const TValue& value : values) {
      if (!platform::SameTextAnyCase(value.name, name)) continue;
      // substr(1) drops ValueJson's opening brace, so its members follow "key" in the same object
      // and its closing brace ends it.
      if (reg.Line().json) return "{" + JsonField("key", FullName(key)) + ", " + ValueJson(value).substr(1) + "\n";
      return DataForPeople(value) + "\n";
    }
    throw TToolError(kNotFound, reg.NoSuchValue(key, name));
  }
  const std::vector<std::string> subKeys = reg.SubKeys(registry);
  if (reg.Line().json) {
    std::string out = "{" + JsonField("key", FullName(key)) + ", \"values\": [";
    for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "\n  " : ",\n  ") + ValueJson(values[i]);
    out += values.empty() ? "], \"subkeys\": [" : "\n], \"subkeys\": [";
    for (size_t i = 0; i < subKeys.size(); ++i) {
      // A name that is not UTF-8 becomes an object with "name_hex", so this array can hold both
      // strings and objects.
      out += (i == 0 ? "" : ", ") + (IsUtf8(subKeys[i]) ? JsonString(subKeys[i]) : "{" + JsonField("name", subKeys[i]) + "}");
    }
    return out + "]}\n";
  }
  std::string out = FullName(key) + "\n";
  for (const TValue& value : values) {
    // Only this form for people writes "(Default)"; the JSON form leaves the name empty.
    out += "    " + (value.name.empty() ? std::string("(Default)") : value.name) + "    " + TypeText(value.type) + "    " +
           DataForPeople(value) + "\n";
  }
  if (!subKeys.empty()) out += "\n";
  for (const std::string& subKey : subKeys) out += FullName(key) + "\\" + subKey + "\n";
  return out;
}

std::string Add(const TRegCommand& reg) {
  const std::string key = reg.Key();
  const std::string& name = reg.Line().arguments[1];
  // Converted before the registry is opened, so a bad number or unknown type ends the command with
  // no key made.
  const std::string data = DataFromText(reg.Line().type, reg.Line().arguments[2]);
  TRegistry registry = reg.Writer();
  reg.OpenForChange(registry, key);
  try {
    registry.WriteData(name, static_cast<platform::TRegDataType>(TypeFromName(reg.Line().type)), data);
  } catch (const ERegistryException& error) {
    registry.DiscardChanges();  // a key made for a value that cannot be set is no change asked for
    throw TToolError(kCannotWrite, FullName(key) + ": cannot set the value \"" + name + "\": " + error.what() +
                                       " (a name holds at most 16,383 characters and no line break)");
  }
  reg.Close(registry);
  return "";
}

// One argument deletes the key, two delete a value in it.
std::string Delete(const TRegCommand& reg) {
  const std::string key = reg.Key();
  TRegistry registry = reg.Writer();
  if (reg.Line().arguments.size() == 1) {
    // "HKCU" alone passes Key() as an empty path, so the root has to be refused here.
    if (key.empty()) throw TToolError(kUsageError, "HKEY_CURRENT_USER itself cannot be deleted");
    if (!reg.HiveExists()) throw TToolError(kNotFound, reg.NoSuchKey(key));
    try {
      if (!registry.DeleteKey(key)) throw TToolError(kNotFound, reg.NoSuchKey(key));
    } catch (const ERegistryException& error) {
      throw TToolError(kCannotWrite, error.what());
    }
    // No key was opened on this path, so the notes are shown directly and not through Close.
    ShowNotes(registry.TakeNotes());
    return "";
  }
  const std::string& name = reg.Line().arguments[1];
  reg.OpenExisting(registry, key);
  // Asked first to tell a missing value, kNotFound, from a refused deletion, kCannotWrite, since
  // DeleteValue only answers false.
  if (!registry.ValueExists(name)) throw TToolError(kNotFound, reg.NoSuchValue(key, name));
  if (!registry.DeleteValue(name)) {
    // The value is there: only the hive's lock can have been refused.
    try {
      // When closing throws, its message is the one reported; the general text below serves when
      // it does not.
      registry.CloseKey();
    } catch (const ERegistryException& error) {
      throw TToolError(kCannotWrite, error.what());
    }
    throw TToolError(kCannotWrite, FullName(key) + ": cannot delete the value \"" + name + "\": the registry hive is locked");
  }
  reg.Close(registry);
  return "";
}

std::string Export(const TRegCommand& reg) {
  TRegistry registry = reg.Reader();
  reg.OpenExisting(registry, reg.Key());
  // ReadKeyTree starts from the key opened just above.
  const std::string text = platform::WriteRegFile(registry.ReadKeyTree());
  if (reg.Line().utf8) return text;
  // As the registry editor writes it: UTF-16LE behind its byte order mark.
  return "\xFF\xFE" + platform::AnsiToUtf16Le(text);
}

// Parses and checks the whole input before a TRegistry is made, so a bad line or a foreign key
// anywhere stops the import before the hive is touched.
std::string Import(const TRegCommand& reg, std::istream& input) {
  const platform::TRegFileContent content = platform::ReadRegFile(ReadAll(input));
  if (!content.problems.empty()) {
    // Only the first problem is reported; one with empty text stands for the missing header.
    const platform::TRegFileProblem& problem = content.problems.front();
    throw TToolError(kCannotRead, "standard input: line " + std::to_string(problem.lineNumber) +
                                      (problem.text.empty() ? ": no \"Windows Registry Editor Version 5.00\" header"
                                                            : " cannot be understood: " + problem.text) +
                                      "; nothing was imported");
  }
  // A copy, because the paths are rewritten below and `content` is const.
  std::vector<TRegFileKey> keys = content.keys;
  for (TRegFileKey& key : keys) {
    const std::optional<std::string> below = BelowRoot(key.path);
    // Values may be set in the root itself, but removing it is refused, as in Delete.
    if (!below || (key.remove && below->empty())) {
      throw TToolError(kCannotRead, "standard input: the key " + key.path +
                                        " is not below HKEY_CURRENT_USER; nothing was imported");
    }
    // Gives every path the long root name, so "HKCU\A" and "HKEY_CURRENT_USER\A" reach ImportKeys
    // alike.
    key.path = FullName(*below);
  }
  TRegistry registry = reg.Writer();
  try {
    registry.ImportKeys(keys);
  } catch (const ERegistryException& error) {
    throw TToolError(kCannotWrite, std::string(error.what()) + "; nothing was imported");
  }
  ShowNotes(registry.TakeNotes());
  return "";
}

}  // namespace

// Import is what remains after the other names, which relies on ParseCommandLine having refused
// unknown commands. It is also the only command that reads `input`.
std::string RunRegCommand(const TCommandLine& line, std::istream& input) {
  const TRegCommand reg(line);
  if (line.command == "query") return Query(reg);
  if (line.command == "add") return Add(reg);
  if (line.command == "delete") return Delete(reg);
  if (line.command == "export") return Export(reg);
  return Import(reg, input);
}

}  // namespace keepwise::cli
