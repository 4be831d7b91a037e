// keepwise: reads and changes the settings that Keepwise programs keep, in
// INI files and in the per-user registry hive. See keepwise(1).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <keepwise/version.h>

#include "cli/command_line.h"
#include "cli/ini_commands.h"
#include "cli/reg_commands.h"
#include "cli/tool_error.h"

namespace {

using keepwise::cli::TToolError;

// All of `text` to standard output; false when it cannot be written (a
// closed pipe, a full disk), which a script must hear of.
bool WriteOut(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

int Run(const std::vector<std::string>& words) {
  const keepwise::cli::TCommandLine line = keepwise::cli::ParseCommandLine(words);
  std::string out;
  if (line.help || line.store.empty()) {
    out = line.version && !line.help ? "keepwise " KEEPWISE_VERSION_STRING "\n" : keepwise::cli::HelpText(line);
  } else {
    // What a command prints is held until it has succeeded, so that a
    // failure prints nothing on standard output.
    out = line.store == "ini" ? keepwise::cli::RunIniCommand(line, std::cin) : keepwise::cli::RunRegCommand(line, std::cin);
  }
  if (!WriteOut(out)) throw TToolError(keepwise::cli::kCannotWrite, "standard output: cannot write to it");
  return keepwise::cli::kFound;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const TToolError& error) {
    std::fprintf(stderr, "keepwise: %s\n", error.what());
    return error.Code();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keepwise: %s\n", error.what());
    return keepwise::cli::kCannotWrite;
  }
}
