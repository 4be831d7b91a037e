// A running program and the tool change the same INI section and the same
// registry key at once, over and over. The program reads its store, takes
// the lock for its change, holds it a moment and saves; the tool's sets come
// in between, wait for the lock, or save while the program still holds what
// it read. Neither may lose an entry of the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/cli/run_tool.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::TIniFile;
using keepwise::platform::TRegistry;

constexpr int kRounds = 60;
const std::string kKey = "Software\\My Company\\My Program\\Form1";

int RunProgram(const std::string& iniPath) {
  for (int round = 0; round < kRounds; ++round) {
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
    if (!registry.OpenKey(kKey, true)) return 1;
    usleep(500 * static_cast<useconds_t>(round % 3));
    registry.WriteString(name, "program");
    usleep(500 * static_cast<useconds_t>(round % 4));
    registry.CloseKey();
  }
  return 0;
}

TEST(ConcurrentToolTest, AProgramAndTheToolWritingAtOnceLoseNoEntry) {
  testing_support::TTestFolder folder;
  const std::string iniPath = folder.File("Settings.ini");
  const pid_t program = testing_support::StartChild([&] { return RunProgram(iniPath); });
  ASSERT_GT(program, 0);
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "T" + std::to_string(round);
    const cli_test::TToolRun ini = cli_test::RunTool({"ini", "set", iniPath, "Form1", name, "tool"});
    EXPECT_EQ(ini.code, 0) << ini.err;
    const cli_test::TToolRun reg = cli_test::RunTool({"reg", "add", "HKCU\\" + kKey, name, "tool"});
    EXPECT_EQ(reg.code, 0) << reg.err;
  }
  ASSERT_EQ(testing_support::WaitForChild(program), 0);

  TIniFile ini(iniPath);
  TRegistry registry(keepwise::platform::KEY_READ);
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& [prefix, value] : {std::pair{"P", "program"}, std::pair{"T", "tool"}}) {
      const std::string name = prefix + std::to_string(round);
      EXPECT_EQ(ini.ReadString("Form1", name, "<lost>"), value) << name << " in the INI file";
      EXPECT_EQ(registry.ValueExists(name) ? registry.ReadString(name) : "<lost>", value) << name << " in the hive";
    }
  }
}

}  // namespace
