// How the keepwise tool ends: the exit codes that scripts rely on, and the
// error that carries one with its message.
#pragma once

#include <stdexcept>
#include <string>

namespace keepwise::cli {

enum TExitCode : int {
  kFound = 0,        // done; what was asked for is there
  kNotFound = 1,     // a file, section, key or value that was asked for is not there
  kUsageError = 2,   // the command line is wrong
  kCannotRead = 3,   // a file or the input cannot be read or understood
  kCannotWrite = 4,  // a change cannot be saved; the file is as it was
};

// A failure of one command: its message (naming the file and the reason)
// goes to standard error, and the tool ends with its code.
class TToolError : public std::runtime_error {
 public:
  TToolError(TExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  TExitCode Code() const { return code_; }

 private:
  TExitCode code_;
};

}  // namespace keepwise::cli
