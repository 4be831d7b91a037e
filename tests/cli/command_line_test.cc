// The tool's help: for itself, each store and each command, with the exit
// codes a script relies on; and the command lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_tool.h"

namespace {

using cli_test::RunTool;

// Runs each help form, long or short, for the tool, a store or a command, and holds them to one
// contract: exit code 0, nothing on standard error, and the usage and exit codes on standard
// output.
TEST(CommandLineTest, EveryHelpExitsZeroAndShowsTheExitCodes) {
  const std::vector<std::vector<std::string>> helps = {
      {"--help"}, {"-h"}, {"ini", "--help"}, {"reg", "--help"},
      {"ini", "get", "--help"}, {"ini", "set", "--help"}, {"ini", "delete", "--help"}, {"ini", "list", "--help"},
      {"ini", "export", "--help"}, {"ini", "import", "--help"}, {"reg", "query", "--help"}, {"reg", "add", "-h"},
      {"reg", "delete", "--help"}, {"reg", "export", "--help"}, {"reg", "import", "--help"}};
  for (const std::vector<std::string>& words : helps) {
    const cli_test::TToolRun run = RunTool(words);
    const std::string shown = words.empty() ? "(none)" : words[0] + (words.size() > 1 ? " " + words[1] : "");
    EXPECT_EQ(run.code, 0) << shown;
    EXPECT_EQ(run.err, "") << shown;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the usage line.
    EXPECT_EQ(run.out.rfind("Usage: keepwise", 0), 0u) << shown << ": " << run.out;
    // The two spaces after each number are part of the match, so a change to the layout of the
    // help fails here too.
    for (const char* code : {"0  done", "1  not found", "2  usage error", "3  cannot read", "4  cannot write"}) {
      EXPECT_NE(run.out.find(code), std::string::npos) << shown << " lacks " << code;
    }
  }
  EXPECT_NE(RunTool({"ini", "get", "--help"}).out.find("Usage: keepwise ini get FILE SECTION KEY\n"), std::string::npos);
}

// Refused command lines must leave standard output empty, so that a script reading it gets no
// stray text, and must point to --help. The last check is the opposite case: after "--" the word
// "--json" is taken as the file name, and as there is no such file the tool ends with 1, not
// found, instead of 2.
TEST(CommandLineTest, WrongCommandLinesAreUsageErrorsThatSayWhatToDo) {
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"ini"}, {"registry", "query", "HKCU"}, {"ini", "fetch", "f"}, {"reg", "import", "extra"},
      {"ini", "get", "f", "s", "k", "--utf8"}, {"reg", "query", "HKCU", "--hive"}, {"reg", "query", "HKCU", "--bogus"}};
  for (const std::vector<std::string>& words : wrong) {
    const cli_test::TToolRun run = RunTool(words);
    EXPECT_EQ(run.code, 2) << (words.empty() ? "(none)" : words[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
  // After "--" every word is an argument, also one that looks like an option.
  EXPECT_EQ(RunTool({"ini", "get", "--", "--json", "s", "k"}).code, 1);
}

}  // namespace
