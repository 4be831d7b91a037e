// The ini commands, on TIniFile: the same reading rules, lock, journal and
// saves as a program's, so a change made here while a program runs is kept
// alongside the program's own.
#include "cli/ini_commands.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/stores/ini_file.h>

#include "cli/files.h"
#include "cli/json_text.h"
#include "cli/tool_error.h"

namespace keepwise::cli {

using platform::EIniFileException;
using platform::SameText;
using platform::TIniFile;
using platform::TStringList;

namespace {

struct TEntry {
  std::string key;
  std::string value;
};

// One INI file as the commands see it: its name in messages, and the
// questions every command asks first.
class TIniCommand {
 public:
  explicit TIniCommand(const std::string& path) : ini_(path) {}

  // The file as messages name it; the per-user copy too when that serves it.
  std::string Shown() const {
    const std::string serving = ini_.ServingFileName();
    return serving == ini_.FileName() ? ini_.FileName() : ini_.FileName() + " (its per-user copy " + serving + ")";
  }

  // Throws kNotFound when the file is missing, kCannotRead when it cannot be read.
  void RequireFile() {
    if (!ProbeReadable(ini_.ServingFileName(), Shown())) throw TToolError(kNotFound, Shown() + ": no such file");
  }
  // A file that is there but cannot be read must not be saved over as if empty.
  void RequireReadableIfThere() { ProbeReadable(ini_.ServingFileName(), Shown()); }

  std::vector<std::string> Sections() {
    TStringList names;
    ini_.ReadSections(names);
    return Lines(names);
  }

  // The section's name as the file spells it; kNotFound when it is not there.
  std::string RequireSection(const std::string& section) {
    for (const std::string& name : Sections()) {
      if (SameText(name, section)) return name;
    }
    throw TToolError(kNotFound, Shown() + ": no section [" + section + "]");
  }

  std::vector<TEntry> Entries(const std::string& section) {
    std::vector<TEntry> entries;
    ini_.VisitSection(section, [&](std::string_view key, std::string_view value) {
      entries.push_back(TEntry{std::string(key), std::string(value)});
    });
    return entries;
  }

  std::vector<std::string> Keys(const std::string& section) {
    TStringList names;
    ini_.ReadSection(section, names);
    return Lines(names);
  }

  TIniFile& File() { return ini_; }

  // Sets one key; a name that no line can hold is the caller's mistake.
  void Write(const std::string& section, const std::string& key, const std::string& value, TExitCode nameError) {
    try {
      ini_.WriteString(section, key, value);
    } catch (const EIniFileException& error) {
      Fail(error, nameError);
    }
  }

  void Save() {
    try {
      ini_.UpdateFile();
    } catch (const EIniFileException& error) {
      Fail(error, kCannotWrite);
    }
    const std::vector<std::string> notes = ini_.TakeNotes();
    ShowNotes(notes);
    // A program saves to the user's own copy of a file the user may not
    // write, and reads that copy from then on; whoever meant to change the
    // file itself must hear that it stayed as it was.
    const std::string serving = ini_.ServingFileName();
    const bool noted = std::any_of(notes.begin(), notes.end(),
                                   [](const std::string& note) { return note.find("per-user copy") != std::string::npos; });
    if (serving != ini_.FileName() && !noted) {
      std::fprintf(stderr, "keepwise: %s cannot be written: saved to its per-user copy %s\n", ini_.FileName().c_str(),
                   serving.c_str());
    }
  }

  [[noreturn]] void Fail(const EIniFileException& error, TExitCode nameError) {
    const std::string_view message = error.what();
    const bool writeFailed = message.rfind("Unable to write to", 0) == 0;
    const std::string shown = Shown();
    // The changes made so far must not be saved without the rest, as the
    // file's destructor would save them.
    ini_.DiscardChanges();
    if (!writeFailed) throw TToolError(nameError, shown + ": " + std::string(message));
    const std::string& reason = error.Reason();
    throw TToolError(kCannotWrite, reason.empty() ? std::string(message) : std::string(message) + " (" + reason + ")");
  }

 private:
  static std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
  }

  TIniFile ini_;
};

std::string JsonList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    out += i == 0 ? "" : ", ";
    out += IsUtf8(names[i]) ? JsonString(names[i]) : "{" + JsonField("name", names[i]) + "}";
  }
  return out + "]";
}

std::string Get(TIniCommand& ini, const TCommandLine& line) {
  const std::string& key = line.arguments[2];
  ini.RequireFile();
  const std::string section = ini.RequireSection(line.arguments[1]);
  for (const TEntry& entry : ini.Entries(section)) {
    if (!SameText(entry.key, key)) continue;
    if (!line.json) return TIniFile::EncodeValue(entry.value) + "\n";
    return "{" + JsonField("section", section) + ", " + JsonField("key", entry.key) + ", " +
           JsonField("value", entry.value) + "}\n";
  }
  throw TToolError(kNotFound, ini.Shown() + ": no key \"" + key + "\" in section [" + section + "]");
}

std::string Set(TIniCommand& ini, const TCommandLine& line) {
  ini.RequireReadableIfThere();
  ini.Write(line.arguments[1], line.arguments[2], line.arguments[3], kUsageError);
  ini.Save();
  return "";
}

std::string Delete(TIniCommand& ini, const TCommandLine& line) {
  ini.RequireFile();
  const std::string section = ini.RequireSection(line.arguments[1]);
  try {
    if (line.arguments.size() == 2) {
      ini.File().EraseSection(section);
    } else if (!ini.File().DeleteKey(section, line.arguments[2])) {
      throw TToolError(kNotFound, ini.Shown() + ": no key \"" + line.arguments[2] + "\" in section [" + section + "]");
    }
  } catch (const EIniFileException& error) {
    ini.Fail(error, kCannotWrite);
  }
  ini.Save();
  return "";
}

std::string List(TIniCommand& ini, const TCommandLine& line) {
  ini.RequireFile();
  if (line.arguments.size() == 1) {
    const std::vector<std::string> sections = ini.Sections();
    if (line.json) return "{\"sections\": " + JsonList(sections) + "}\n";
    std::string out;
    for (const std::string& name : sections) out += name + "\n";
    return out;
  }
  const std::string section = ini.RequireSection(line.arguments[1]);
  const std::vector<std::string> keys = ini.Keys(section);
  if (line.json) return "{" + JsonField("section", section) + ", \"keys\": " + JsonList(keys) + "}\n";
  std::string out;
  for (const std::string& key : keys) out += key + "\n";
  return out;
}

std::string Export(TIniCommand& ini, const TCommandLine& line) {
  ini.RequireFile();
  const std::vector<std::string> sections =
      line.arguments.size() == 2 ? std::vector<std::string>{ini.RequireSection(line.arguments[1])} : ini.Sections();
  std::string out = line.json ? "{\"sections\": [" : "";
  for (size_t s = 0; s < sections.size(); ++s) {
    const std::vector<TEntry> entries = ini.Entries(sections[s]);
    if (line.json) {
      out += (s == 0 ? "\n  {" : ",\n  {") + JsonField("name", sections[s]) + ", \"entries\": [";
      for (size_t e = 0; e < entries.size(); ++e) {
        out += (e == 0 ? "\n    {" : ",\n    {") + JsonField("key", entries[e].key) + ", " +
               JsonField("value", entries[e].value) + "}";
      }
      out += entries.empty() ? "]}" : "\n  ]}";
      continue;
    }
    out += (s == 0 ? "[" : "\n[") + sections[s] + "]\n";
    for (const TEntry& entry : entries) out += entry.key + "=" + TIniFile::EncodeValue(entry.value) + "\n";
  }
  if (line.json) out += sections.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string Import(TIniCommand& ini, std::istream& input) {
  struct TImported {
    std::string section, key, value;
  };
  std::vector<TImported> imported;
  platform::VisitIniText(ReadAll(input), [&](std::string_view section, std::string_view key, std::string_view value) {
    imported.push_back(TImported{std::string(section), std::string(key), std::string(value)});
  });
  ini.RequireReadableIfThere();
  // All in one save: a name no line can hold stops the import before it.
  for (const TImported& entry : imported) ini.Write(entry.section, entry.key, entry.value, kCannotRead);
  ini.Save();
  return "";
}

}  // namespace

std::string RunIniCommand(const TCommandLine& line, std::istream& input) {
  TIniCommand ini(line.arguments.at(0));
  if (line.command == "get") return Get(ini, line);
  if (line.command == "set") return Set(ini, line);
  if (line.command == "delete") return Delete(ini, line);
  if (line.command == "list") return List(ini, line);
  if (line.command == "export") return Export(ini, line);
  return Import(ini, input);
}

}  // namespace keepwise::cli
