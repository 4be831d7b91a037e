// The ini commands of the keepwise tool.
#pragma once

#include <istream>
#include <string>

#include "cli/command_line.h"

namespace keepwise::cli {

// Runs the ini command `line` names. Returns what goes to standard
// output, which the caller writes only once the command succeeded; throws
// TToolError when it fails.
std::string RunIniCommand(const TCommandLine& line, std::istream& input);

}  // namespace keepwise::cli
