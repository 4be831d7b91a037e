// Runs the keepwise tool as a script would: arguments, bytes on standard
// input, and what it printed on each stream with its exit code.
#pragma once

#include <string>
#include <vector>

namespace cli_test {

struct TToolRun {
  int code = -1;    // the exit code, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the tool built with these tests in the current folder and
// environment; the test's own folder and XDG_CONFIG_HOME are inherited.
TToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input = "");

// Checks what every run must show: the exit code `code` and the standard
// output `out`; on success nothing on standard error, on failure a message
// that starts with "keepwise: ".
void ExpectRun(const TToolRun& run, int code, const std::string& out);

// Runs any program the same way (the first argument names it, found on PATH).
TToolRun RunProgram(const std::vector<std::string>& command, const std::string& input = "");

}  // namespace cli_test
