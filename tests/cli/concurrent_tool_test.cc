// A running program and the tool change the same INI section and the same
// registry key at once, over and over. The program reads its store, takes
// the lock for its change, holds it a moment and saves; the tool's sets come
// in between, wait for the lock, or save while the program still holds what
// it read. Neither may lose an entry of the other, and what the tool deleted
// stays deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/cli/run_tool.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::TIniFile;
using keepwise::platform::TRegistry;

constexpr int kRounds = 60;  // of the tool; the program goes on until the tool is done
const std::string kKey = "Software\\My Company\\My Program\\Form1";

// Saves one more entry of its own in each round, to both stores, until
// `stopFile` appears; returns how many rounds it made, or -1.
int RunProgram(const std::string& iniPath, const std::string& stopFile) {
  int round = 0;
  for (; !testing_support::FileExists(stopFile); ++round) {
    const std::string name = "P" + std::to_string(round);
    {
      TIniFile ini(iniPath);
      keepwise::platform::TStringList names;
      ini.ReadSection("Form1", names);  // the program has read the file
      usleep(500 * static_cast<useconds_t>(round % 3));
      ini.WriteString("Form1", name, "program");  // and holds the lock from here
      usleep(500 * static_cast<useconds_t>(round % 4));
      ini.UpdateFile();
    }
    TRegistry registry;
    if (!registry.OpenKey(kKey, true)) return -1;
    usleep(500 * static_cast<useconds_t>(round % 3));
    registry.WriteString(name, "program");
    usleep(500 * static_cast<useconds_t>(round % 4));
    registry.CloseKey();
  }
  return round;
}

TEST(ConcurrentToolTest, AProgramAndTheToolWritingAtOnceLoseNoEntry) {
  testing_support::TTestFolder folder;
  const std::string iniPath = folder.File("Settings.ini");
  const std::string stopFile = folder.File("stop"), roundsFile = folder.File("rounds");
  const pid_t program = testing_support::StartChild([&] {
    const int rounds = RunProgram(iniPath, stopFile);
    testing_support::WriteWholeFile(roundsFile, std::to_string(rounds));
    return rounds > 0 ? 0 : 1;
  });
  ASSERT_GT(program, 0);
  // Each round the tool sets an entry that stays and one that it deletes again.
  const auto tool = [](const std::vector<std::string>& arguments) {
    const cli_test::TToolRun run = cli_test::RunTool(arguments);
    EXPECT_EQ(run.code, 0) << arguments[1] << ": " << run.err;
  };
  for (int round = 0; round < kRounds; ++round) {
    const std::string kept = "T" + std::to_string(round), gone = "D" + std::to_string(round);
    for (const std::string& name : {kept, gone}) {
      tool({"ini", "set", iniPath, "Form1", name, "tool"});
      tool({"reg", "add", "HKCU\\" + kKey, name, "tool"});
    }
    tool({"ini", "delete", iniPath, "Form1", gone});
    tool({"reg", "delete", "HKCU\\" + kKey, gone});
  }
  testing_support::WriteWholeFile(stopFile, "");
  ASSERT_EQ(testing_support::WaitForChild(program), 0);
  const int programRounds = std::stoi(testing_support::ReadWholeFile(roundsFile));

  TIniFile ini(iniPath);
  TRegistry registry(keepwise::platform::KEY_READ);
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  for (int round = 0; round < programRounds; ++round) {
    const std::string name = "P" + std::to_string(round);
    EXPECT_EQ(ini.ReadString("Form1", name, "<lost>"), "program") << name << " in the INI file";
    EXPECT_EQ(registry.ValueExists(name) ? registry.ReadString(name) : "<lost>", "program") << name << " in the hive";
  }
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "T" + std::to_string(round);
    EXPECT_EQ(ini.ReadString("Form1", name, "<lost>"), "tool") << name << " in the INI file";
    EXPECT_EQ(registry.ValueExists(name) ? registry.ReadString(name) : "<lost>", "tool") << name << " in the hive";
    const std::string gone = "D" + std::to_string(round);
    EXPECT_EQ(ini.ReadString("Form1", gone, "<deleted>"), "<deleted>") << gone << " in the INI file";
    EXPECT_FALSE(registry.ValueExists(gone)) << gone << " in the hive";
  }
}

}  // namespace
