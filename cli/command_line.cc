/*
 * Turns the words of a command line into a TCommandLine and builds the help texts, both from one
 * table of commands, so that what is accepted and what is described come from the same rows.
 * ParseCommandLine first separates options from positional words, then reads these as store,
 * command and arguments, and checks them against the table row that FindCommand returns. Anything
 * wrong leaves through Usage as an exception, so a caller gets a result only for an accepted line.
 * HelpText takes such a result and picks the tool's, the store's or the command's help by how far
 * the line got.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "cli/tool_error.h"

namespace keepwise::cli {

namespace {

// One row of the command table. The views point at string literals, which live as long as the
// program, so a row may be copied or kept freely. The argument limits are what the parser
// enforces, while usage is only printed: nothing ties the two together, so change them as a pair.
struct TCommandInfo {
  std::string_view store;
  std::string_view name;
  std::string_view usage;  // the arguments, as the synopsis shows them
  size_t minArguments;
  size_t maxArguments;
  std::string_view summary;
  std::string_view details;
};

// Closes all three kinds of help text.
constexpr std::string_view kExitCodes =
    "Exit status:\n"
    "  0  done; what was asked for is there\n"
    "  1  not found: the file, section, key, registry key or value is not there\n"
    "  2  usage error: the command line is wrong\n"
    "  3  cannot read: a file or the input cannot be read or understood\n"
    "  4  cannot write: the change cannot be saved; the file is as it was\n"
    "On failure nothing is written to standard output, and standard error says\n"
    "which file and why.\n";

// The order of the rows is the order in which StoreHelp lists them. A summary starts in lower case
// and has no full stop, because HelpText capitalises it and adds one; details end with a line
// break of their own. The array's size is written out: a row too many does not compile, but a size
// larger than the rows given would add rows with empty names.
constexpr std::array<TCommandInfo, 11> kCommands{{
    {"ini", "get", "FILE SECTION KEY", 3, 3, "print the value of KEY in SECTION",
     "Prints the value as a program reads it: hand-quoted values without their\n"
     "quotes. A value that one plain line cannot hold (a line break, another\n"
     "control character, blanks at either end, quotes around it) is printed in\n"
     "the escaped form the store writes: \"\\:...\" with \\\\ \\\" \\r \\n \\t \\xHH.\n"
     "With --json: {\"section\": ..., \"key\": ..., \"value\": ...}, the value exactly.\n"},
    {"ini", "set", "FILE SECTION KEY VALUE", 4, 4, "set KEY in SECTION to VALUE",
     "VALUE is taken as text, exactly as given; it is written in the escaped\n"
     "form when a plain line cannot hold it. The file and the section are made\n"
     "when missing; every other line keeps its bytes, and the file keeps its\n"
     "encoding (UTF-16LE files stay UTF-16LE).\n"},
    {"ini", "delete", "FILE SECTION [KEY]", 2, 3, "delete KEY, or the whole SECTION",
     "Without KEY, removes SECTION with all its keys. Ends with status 1 when\n"
     "there is no such section or key.\n"},
    {"ini", "list", "FILE [SECTION]", 1, 2, "list the sections, or the keys of SECTION",
     "One name a line, in file order. With --json: {\"sections\": [...]} or\n"
     "{\"section\": ..., \"keys\": [...]}.\n"},
    {"ini", "export", "FILE [SECTION]", 1, 2, "print the sections (or one) as INI text",
     "Prints \"[section]\" and \"key=value\" lines, values in the form the store\n"
     "writes, UTF-8 with LF line ends: text that \"keepwise ini import\" reads back.\n"
     "With --json: {\"sections\": [{\"name\": ..., \"entries\": [{\"key\": ...,\n"
     "\"value\": ...}]}]}.\n"},
    {"ini", "import", "FILE", 1, 1, "set every key of INI text on standard input",
     "Reads INI text (UTF-8, or UTF-16LE with its mark) from standard input, as\n"
     "a program reads a file, and sets each of its keys in FILE in one save.\n"
     "Keys and sections that the text does not name are left as they are.\n"},
    {"reg", "query", "KEY [VALUE]", 1, 2, "print the values and sub keys of KEY, or one VALUE",
     "KEY is written as reg.exe writes it: HKCU\\Software\\... or\n"
     "HKEY_CURRENT_USER\\Software\\... . Prints each value as \"name  type  data\"\n"
     "and then the sub keys; with VALUE, only its data (text values in the escaped\n"
     "form when one plain line cannot hold them, dwords in decimal, other data in\n"
     "hex). An empty VALUE (\"\") names the key's default value. With --json:\n"
     "{\"key\": ..., \"values\": [{\"name\": ..., \"type\": ..., \"data\": ...}],\n"
     "\"subkeys\": [...]}, text data as text, dwords as numbers, other data as\n"
     "\"data_hex\".\n"},
    {"reg", "add", "KEY VALUE DATA", 3, 3, "set VALUE of KEY to DATA",
     "DATA is taken as text (REG_SZ), exactly as given. --type=REG_EXPAND_SZ takes\n"
     "it as text too, --type=REG_DWORD and --type=REG_QWORD as a number (decimal,\n"
     "or hex after 0x), --type=REG_BINARY as hex digits. KEY and its parents are\n"
     "made when missing.\n"},
    {"reg", "delete", "KEY [VALUE]", 1, 2, "delete VALUE, or KEY with everything below it",
     "Ends with status 1 when there is no such key or value.\n"},
    {"reg", "export", "KEY", 1, 1, "print KEY and its sub keys as a .reg file",
     "Writes the .reg text that the registry editor writes: UTF-16LE with its\n"
     "byte order mark, \"Windows Registry Editor Version 5.00\", CR LF line ends.\n"
     "With --utf8 the same text in UTF-8. \"keepwise reg import\" and the\n"
     "registry editor read it back to the same keys and values.\n"},
    {"reg", "import", "", 0, 0, "make the keys and values of .reg text on standard input",
     "Reads .reg text (version 5 or REGEDIT4, UTF-16LE or UTF-8) from standard\n"
     "input and makes its keys and values; \"[-KEY]\" deletes a key and \"name\"=-\n"
     "a value. Every key must lie below HKEY_CURRENT_USER. A text with a line\n"
     "that cannot be understood, or with a key elsewhere, changes nothing. All of\n"
     "it is saved at once, under the hive's lock: it is imported whole or not at\n"
     "all.\n"},
}};

// Carries the "Options:" heading, so it has to come before kRegOptions and the single option lines
// that the help functions append.
constexpr std::string_view kCommonOptions =
    "Options:\n"
    "  --json        print for scripts: JSON, names and values exactly\n"
    "  --help, -h    print this help and exit\n";
constexpr std::string_view kRegOptions =
    "  --hive=FILE   use this hive file instead of\n"
    "                $XDG_CONFIG_HOME/keepwise/HKEY_CURRENT_USER.reg\n";

// Both store and name must match, since names such as "delete" and "export" occur in both stores.
// Returns null for an unknown pair, an empty name included; otherwise a pointer into the static
// table, which nobody has to free.
const TCommandInfo* FindCommand(std::string_view store, std::string_view name) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const TCommandInfo& c) { return c.store == store && c.name == name; });
  return found == kCommands.end() ? nullptr : &*found;
}

std::string Synopsis(const TCommandInfo& c) {
  std::string line = "keepwise " + std::string(c.store) + " " + std::string(c.name);
  if (!c.usage.empty()) line += " " + std::string(c.usage);
  return line;
}

// Expects a store that the table knows; for another one the list of commands would be empty.
std::string StoreHelp(std::string_view store) {
  std::string text = "Usage: keepwise [OPTIONS] " + std::string(store) + " COMMAND ARGUMENTS\n\nCommands:\n";
  for (const TCommandInfo& c : kCommands) {
    if (c.store != store) continue;
    std::string synopsis = std::string(c.name) + " " + std::string(c.usage);
    // Pads to 30 characters so that the summaries line up, yet keeps at least two blanks after a
    // longer synopsis. "get FILE SECTION KEY" has 20 characters and gets 10 blanks; one of 29
    // would grow to 31 and push its summary one column to the right.
    synopsis.resize(std::max<size_t>(synopsis.size() + 2, 30), ' ');
    text += "  " + synopsis + std::string(c.summary) + "\n";
  }
  text += "\n" + std::string(kCommonOptions);
  if (store == "reg") text += std::string(kRegOptions) + "  --utf8        reg export: write UTF-8\n";
  text += "\nRun \"keepwise " + std::string(store) + " COMMAND --help\" for one command.\n\n" + std::string(kExitCodes);
  return text;
}

std::string ToolHelp() {
  return "Usage: keepwise [OPTIONS] ini COMMAND FILE ...\n"
         "       keepwise [OPTIONS] reg COMMAND KEY ...\n\n"
         "Reads and changes the settings that programs built with Keepwise keep, in an\n"
         "INI file or in the per-user registry hive, safely while they run: under the\n"
         "same lock, by the same rules, saved as a program saves.\n\n"
         "INI files:    get, set, delete, list, export, import (keepwise ini --help)\n"
         "The registry: query, add, delete, export, import   (keepwise reg --help)\n\n" +
         std::string(kCommonOptions) + std::string(kRegOptions) +
         "  --version     print the version and exit\n\n"
         "See keepwise(1).\n\n" + std::string(kExitCodes);
}

// Never returns, and callers count on it: ParseCommandLine dereferences the command right after
// the null check that ends here, and OptionValue reads the next word after its own check.
// helpCommand is given without "--help", which is added here.
[[noreturn]] void Usage(const std::string& message, const std::string& helpCommand) {
  throw TToolError(kUsageError, message + "\nTry \"" + helpCommand + " --help\".");
}

// Takes an option's value from "--name=value" or from the next word.
std::string OptionValue(const std::vector<std::string>& words, size_t& i, std::string_view name) {
  const std::string& word = words[i];
  // For "--hive=a.reg" the name has 6 characters, so the sign is at index 6 and the value starts
  // at 7. Only the first sign divides: later ones belong to the value.
  if (word.size() > name.size() && word[name.size()] == '=') return word.substr(name.size() + 1);
  if (i + 1 == words.size()) Usage(std::string(name) + " needs a value", "keepwise");
  // Moves the caller's loop index too, so that the value is not read again as a positional word.
  // The next word is taken whatever it looks like, even when it begins with "--".
  return words[++i];
}

}  // namespace

// Expects the words without the program's name, since the first positional one is taken as the
// store. Options may stand anywhere: "--json ini get a.ini S K" and "ini get a.ini S K --json"
// give the same result. With help or version asked for, the result may lack a store, a command or
// arguments.
TCommandLine ParseCommandLine(const std::vector<std::string>& words) {
  TCommandLine line;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A single dash does not make an option, apart from "-h", so a value such as "-5" needs no
    // "--" before it. An empty word is positional as well, which lets "reg query KEY ''" pass on
    // an empty value name.
    const bool isOption = !optionsEnded && (word.rfind("--", 0) == 0 || word == "-h");
    if (!isOption) {
      positional.push_back(word);
      continue;
    }
    // Without a "=" the name is the whole word. Flags are compared by word and not by name, so
    // "--json=1" is refused as unknown; only the options with a value go by name.
    const std::string_view name = std::string_view(word).substr(0, word.find('='));
    // The first "--" is dropped itself; what follows is positional, a second "--" included.
    if (word == "--") optionsEnded = true;
    else if (word == "--json") line.json = true;
    else if (word == "--help" || word == "-h") line.help = true;
    else if (word == "--version") line.version = true;
    else if (word == "--utf8") line.utf8 = true;
    else if (name == "--hive") line.hive = OptionValue(words, i, name);
    else if (name == "--type") line.type = OptionValue(words, i, name);
    else Usage("unknown option " + word, "keepwise");
  }
  if (positional.empty()) {
    if (!line.help && !line.version) Usage("no store given (ini or reg)", "keepwise");
    return line;
  }
  line.store = positional[0];
  if (line.store != "ini" && line.store != "reg") Usage("unknown store \"" + line.store + "\" (ini or reg)", "keepwise");
  // A store alone is enough only for help, which then describes the whole store.
  if (positional.size() == 1) {
    if (!line.help) Usage("no command given for " + line.store, "keepwise " + line.store);
    return line;
  }
  line.command = positional[1];
  const TCommandInfo* command = FindCommand(line.store, line.command);
  if (!command) Usage("unknown command \"" + line.command + "\" for " + line.store, "keepwise " + line.store);
  line.arguments.assign(positional.begin() + 2, positional.end());
  // Comes after the lookup but before the checks below: "ini get --help" works without its
  // arguments, while help for an unknown command is still an error.
  if (line.help) return line;
  const std::string name = "keepwise " + line.store + " " + line.command;
  if (line.arguments.size() < command->minArguments || line.arguments.size() > command->maxArguments) {
    // An empty usage marks a command without arguments, where a synopsis would not tell the user
    // what was wrong.
    Usage(command->usage.empty() ? name + " takes no arguments" : "usage: " + Synopsis(*command), name);
  }
  // An empty string stands for an option that was not given, here and for --hive below.
  if (!line.type.empty() && name != "keepwise reg add") Usage("--type is for reg add only", name);
  if (line.utf8 && name != "keepwise reg export") Usage("--utf8 is for reg export only", name);
  if (!line.hive.empty() && line.store != "reg") Usage("--hive is for reg commands only", name);
  return line;
}

// Expects a line that ParseCommandLine accepted, so a command that is not found can only be an
// empty one.
std::string HelpText(const TCommandLine& line) {
  if (line.store.empty()) return ToolHelp();
  const TCommandInfo* command = FindCommand(line.store, line.command);
  if (!command) return StoreHelp(line.store);
  std::string summary(command->summary);
  // The cast to unsigned char is needed because toupper is undefined for negative values; front()
  // needs a summary that is not empty.
  summary.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(summary.front())));
  std::string text = "Usage: " + Synopsis(*command) + "\n\n" + summary + ".\n\n" +
                     std::string(command->details) + "\n" + std::string(kCommonOptions);
  if (line.store == "reg") text += kRegOptions;
  // Export exists in both stores, so the store is tested too; "add" below belongs to reg alone.
  if (command->name == "export" && line.store == "reg") text += "  --utf8        write UTF-8 instead of UTF-16LE\n";
  if (command->name == "add") text += "  --type=TYPE   REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n";
  return text + "\n" + std::string(kExitCodes);
}

}  // namespace keepwise::cli
