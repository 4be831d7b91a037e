// Sixteen processes save into one INI file (each its own section) and one
// hive (each its own key) over and over, loading in between. No save may be
// lost, and no load may ever see a partial file: every section or key that a
// process sees must hold one complete save of its owner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/persistence/stress/stress_support.h"

namespace {

using keepwise::stIniFile;
using keepwise::stRegistry;
using stress::TTextWindow;
using testing_support::TTestFolder;

constexpr int kProcesses = 16;
constexpr int kRounds = 200;

std::string WindowName(int process) { return "Proc" + std::to_string(process); }
std::string WindowKey(int process) { return std::string(stress::kStressRegKey) + "\\" + WindowName(process); }
// Each save of a process writes all four properties with its round number.
std::string ValuePrefix(int process, int round) {
  return "P" + std::to_string(process) + ".R" + std::to_string(round) + ".";
}

// The entries that one store holds for one window, as a load sees them.
struct TEntries {
  std::vector<std::string> names;
  std::vector<std::string> values;
};

// The round of the complete save that `entries` holds for `process`: 0 when
// it holds nothing yet, -1 with `problem` set when it is not one whole save.
int RoundOf(const TEntries& entries, int process, std::string& problem) {
  if (entries.names.empty()) return 0;
  if (entries.names.size() != TTextWindow::kPropertyCount) {
    problem = std::to_string(entries.names.size()) + " entries";
    return -1;
  }
  int round = -1;
  for (int i = 0; i < TTextWindow::kPropertyCount; ++i) {
    const std::string& value = entries.values[i];
    const std::string head = "P" + std::to_string(process) + ".R";
    int valueRound = -1;
    char tail[8] = {};
    if (entries.names[i] != TTextWindow::kPropertyNames[i] || value.compare(0, head.size(), head) != 0 ||
        std::sscanf(value.c_str() + head.size(), "%d.%7s", &valueRound, tail) != 2 ||
        std::string(tail) != TTextWindow::kPropertyNames[i] || (round != -1 && valueRound != round)) {
      problem = "entry " + entries.names[i] + "=" + value;
      return -1;
    }
    round = valueRound;
  }
  return round;
}

TEntries IniEntries(keepwise::platform::TIniFile& ini, const std::string& section) {
  TEntries entries;
  keepwise::platform::TStringList names;
  ini.ReadSection(section, names);
  for (int i = 0; i < names.Count(); ++i) {
    entries.names.push_back(names[i]);
    entries.values.push_back(ini.ReadString(section, names[i], "<missing>"));
  }
  return entries;
}

TEntries RegistryEntries(const std::string& key) {
  TEntries entries;
  keepwise::platform::TRegistry registry(keepwise::platform::KEY_READ);
  if (!registry.OpenKey(key, false)) return entries;
  keepwise::platform::TStringList names;
  registry.GetValueNames(names);
  for (int i = 0; i < names.Count(); ++i) {
    entries.names.push_back(names[i]);
    entries.values.push_back(registry.ReadString(names[i]));
  }
  return entries;
}

// What a process checks of one store after its save of `round`: its own
// entries are that save, and every other process's entries are one whole
// save no older than the last one seen.
bool CheckSeen(const char* store, int self, int round, const std::vector<TEntries>& seen, std::vector<int>& lastRound) {
  for (int process = 0; process < kProcesses; ++process) {
    std::string problem;
    const int seenRound = RoundOf(seen[process], process, problem);
    const bool ok = process == self ? seenRound == round : seenRound >= lastRound[process];
    if (seenRound < 0 || !ok) {
      std::fprintf(stderr, "process %d, round %d, %s: %s of process %d %s (round %d, last seen %d)\n", self, round,
                   store, process == self ? "its own entries" : "the entries", process,
                   problem.empty() ? "went wrong" : problem.c_str(), seenRound, lastRound[process]);
      return false;
    }
    lastRound[process] = seenRound;
  }
  return true;
}

bool LoadsOwnSave(TTextWindow& window, int self, int round, const char* store) {
  window.SetAll("");
  window.Keepwise().LoadProps();
  for (int i = 0; i < TTextWindow::kPropertyCount; ++i) {
    if (window.Text(i) != ValuePrefix(self, round) + TTextWindow::kPropertyNames[i]) {
      std::fprintf(stderr, "process %d, round %d, %s: LoadProps gave %s=%s\n", self, round, store,
                   TTextWindow::kPropertyNames[i], window.Text(i).c_str());
      return false;
    }
  }
  return true;
}

int Work(const TTestFolder& folder, int self) {
  TTextWindow iniWindow(WindowName(self), folder, stIniFile);
  TTextWindow registryWindow(WindowName(self), folder, stRegistry);
  std::vector<int> lastIniRound(kProcesses, 0), lastRegistryRound(kProcesses, 0);
  for (int round = 1; round <= kRounds; ++round) {
    iniWindow.SetAll(ValuePrefix(self, round));
    iniWindow.Keepwise().SaveProps();
    registryWindow.SetAll(ValuePrefix(self, round));
    registryWindow.Keepwise().SaveProps();

    if (!LoadsOwnSave(iniWindow, self, round, "INI file") || !LoadsOwnSave(registryWindow, self, round, "registry")) {
      return 1;
    }
    std::vector<TEntries> iniSeen, registrySeen;
    keepwise::platform::TIniFile ini(folder.File("Settings.ini"));
    for (int process = 0; process < kProcesses; ++process) {
      iniSeen.push_back(IniEntries(ini, WindowName(process)));
      registrySeen.push_back(RegistryEntries(WindowKey(process)));
    }
    if (!CheckSeen("INI file", self, round, iniSeen, lastIniRound) ||
        !CheckSeen("registry", self, round, registrySeen, lastRegistryRound)) {
      return 1;
    }
  }
  return 0;
}

class ManyProcessesTest : public ::testing::Test {
 protected:
  TTestFolder folder;
};

TEST_F(ManyProcessesTest, EverySaveArrivesWholeAndNoneIsLost) {
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    pid_t child = testing_support::StartChild([&] { return Work(folder, process); });
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (int process = 0; process < kProcesses; ++process) {
    EXPECT_EQ(testing_support::WaitForChild(children[process]), 0) << "process " << process << " failed (its stderr says why)";
  }

  keepwise::platform::TIniFile ini(folder.File("Settings.ini"));
  for (int process = 0; process < kProcesses; ++process) {
    std::string problem;
    EXPECT_EQ(RoundOf(IniEntries(ini, WindowName(process)), process, problem), kRounds)
        << "INI section of process " << process << " " << problem;
    EXPECT_EQ(RoundOf(RegistryEntries(WindowKey(process)), process, problem), kRounds)
        << "registry key of process " << process << " " << problem;
  }
}

}  // namespace
