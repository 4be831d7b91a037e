// The keepwise command line: which store and command, their arguments and
// options, and the help for each command.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keepwise::cli {

struct TCommandLine {
  std::string store;    // "ini" or "reg"; "" when only options were given
  std::string command;  // "get", "query", ...; "" when none was given
  std::vector<std::string> arguments;
  bool json = false;
  bool help = false;
  bool version = false;
  bool utf8 = false;      // reg export: UTF-8 instead of UTF-16LE
  std::string hive;       // reg: the hive file to use instead of the user's
  std::string type;       // reg add: the value's type
};

// Reads the arguments after the program's name. Options may stand anywhere
// before "--"; every word after it, and every word that is no option ("-5"
// too), is an argument. Throws TToolError (kUsageError) for an unknown
// option, a store or command that does not exist, or arguments that do not
// fit the command (unless help was asked for).
TCommandLine ParseCommandLine(const std::vector<std::string>& words);

// The help asked for: the tool's, a store's, or a command's.
std::string HelpText(const TCommandLine& line);

}  // namespace keepwise::cli
