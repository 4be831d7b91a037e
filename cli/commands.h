// The commands of the keepwise tool, one function per store. Each returns
// what goes to standard output, which the caller writes only once the
// command succeeded, and throws TToolError when it fails.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace keepwise::cli {

std::string RunIniCommand(const TCommandLine& line, std::istream& input);
std::string RunRegCommand(const TCommandLine& line, std::istream& input);

// Everything on `input`, bytes as they are.
std::string ReadAll(std::istream& input);

// Whether `path` can be read: false when it does not exist; throws
// TToolError (kCannotRead) naming `shown` and the reason when it exists but
// cannot be read or is no regular file. The stores read such a file as
// empty, which a tool must not pass off as an empty file.
bool ProbeReadable(const std::string& path, const std::string& shown);

// Writes what a store's file did that its user should hear of (a lock gone
// without, a link not followed; see TakeNotes) to standard error.
void ShowNotes(const std::vector<std::string>& notes);

}  // namespace keepwise::cli
