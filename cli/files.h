// The files the keepwise tool reads besides the stores: its input, and a
// store's file probed before a store reads it.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace keepwise::cli {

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
