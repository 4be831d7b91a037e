// A process killed while it saves must leave the store's file whole: the
// complete old document or the complete new one, never a cut or a mix, and
// the next save must work (the dead process's lock is gone with it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <keepwise/platform/stores/registry.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/persistence/stress/stress_support.h"
#include "tests/support/other_user.h"

namespace {

using keepwise::stIniFile;
using keepwise::stRegistry;
using keepwise::TStoreTarget;
using stress::TTextWindow;
using testing_support::ReadWholeFile;
using testing_support::TTestFolder;
using testing_support::WriteWholeFile;

constexpr int kRuns = 400;

// Long values, so that writing the file takes long enough for some kills to
// land in the middle of it.
std::string ValuesOf(int set) { return std::string(3000, set == 0 ? 'o' : 'n') + "-"; }

// Entries that are not the window's, which every save must carry over.
void WriteOtherEntries(const TTestFolder& folder, TStoreTarget target) {
  if (target == stIniFile) {
    WriteWholeFile(folder.File("Settings.ini"),
                   "; kept by hand\r\n[Other]\r\nKeep=this\r\n\r\n[Form1]\r\nA=seed\r\n[Last]\r\nZ=1\r\n");
    return;
  }
  keepwise::platform::TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("Software\\Other Program", true));
  registry.WriteString("Keep", "this");
  registry.CloseKey();
}

void SleepMicroseconds(long micros) {
  timespec pause{micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

class CrashConsistencyTest : public ::testing::TestWithParam<TStoreTarget> {
 protected:
  std::string StoreBytes() { return ReadWholeFile(stress::StoreFilePath(folder, GetParam())); }

  void Save(TTextWindow& window, int set) {
    window.SetAll(ValuesOf(set));
    window.Keepwise().SaveProps();
  }

  // Microseconds that one save takes here, the median of a few.
  long MeasureSave(TTextWindow& window) {
    std::vector<long> times;
    for (int i = 0; i < 7; ++i) {
      auto start = std::chrono::steady_clock::now();
      Save(window, i % 2);
      times.push_back(static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count()));
    }
    std::sort(times.begin(), times.end());
    return std::max(times[times.size() / 2], 50L);
  }

  TTestFolder folder;
};

TEST_P(CrashConsistencyTest, SaveKilledAtRandomMomentsLeavesOldOrNewDocument) {
  const TStoreTarget target = GetParam();
  WriteOtherEntries(folder, target);
  TTextWindow window("Form1", folder, target);

  // Saving a set of values over the other set always gives the same bytes,
  // so the two complete documents are known before any save is killed.
  Save(window, 0);
  Save(window, 1);
  const std::string newDocument = StoreBytes();
  Save(window, 0);
  const std::string oldDocument = StoreBytes();
  Save(window, 1);
  ASSERT_EQ(StoreBytes(), newDocument) << "saves of the same values differ; the test needs them equal";
  ASSERT_NE(oldDocument, newDocument);

  const long saveMicros = MeasureSave(window);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", one save takes about " + std::to_string(saveMicros) + " us");
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, 2 * saveMicros);

  int keptOld = 0, becameNew = 0, killedWhileSaving = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string before = StoreBytes();
    const int nextSet = before == oldDocument ? 1 : 0;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = testing_support::StartChild([&] {
      close(ready[0]);
      window.SetAll(ValuesOf(nextSet));
      char go = 1;
      if (write(ready[1], &go, 1) != 1) return 2;
      window.Keepwise().SaveProps();
      return 0;
    });
    ASSERT_GT(child, 0);
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1) << "the saving child died before it began";
    close(ready[0]);
    const long micros = delay(random);
    SleepMicroseconds(micros);
    kill(child, SIGKILL);
    const int exitCode = testing_support::WaitForChild(child);
    ASSERT_TRUE(exitCode == 0 || exitCode == 128 + SIGKILL) << "run " << run << ": the child ended with " << exitCode;

    const std::string after = StoreBytes();
    ASSERT_TRUE(after == oldDocument || after == newDocument)
        << "run " << run << ", killed after " << micros << " us: the store holds " << after.size()
        << " bytes that are neither the old document (" << oldDocument.size() << ") nor the new one ("
        << newDocument.size() << ")";
    if (after == before) {
      ++keptOld;
    } else {
      ++becameNew;
    }
    if (exitCode != 0) ++killedWhileSaving;
  }
  // The kills must have landed on both sides of the moment the new file takes
  // the old one's place, and some during the save; otherwise the runs proved
  // nothing about a save cut short.
  EXPECT_GT(keptOld, 0);
  EXPECT_GT(becameNew, 0);
  EXPECT_GT(killedWhileSaving, 0);

  // The store still saves and loads after all those deaths.
  const int lastSet = StoreBytes() == oldDocument ? 1 : 0;
  Save(window, lastSet);
  stress::ExpectLoads(window, ValuesOf(lastSet));
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashConsistencyTest, ::testing::Values(stIniFile, stRegistry),
                         [](const auto& info) { return std::string(stress::StoreName(info.param)); });

// The two documents differ in length, so that the new content written over
// the old and the file cut to its length are two steps a kill can fall
// between, whichever way the save goes.
std::string InPlaceValuesOf(int set) { return set == 0 ? std::string(3000, 'o') : std::string(12000, 'n'); }

// A program installed in a root-owned folder, with a Settings.ini its user
// may write: the user's saves rewrite the file in place. Killed at random
// moments of such a save, the next open must find the complete old document
// or the complete new one (finishing a cut rewrite from the user's journal).
// Everything runs as that user, whose journal it is.
TEST(InPlaceCrashTest, SaveKilledAtRandomMomentsLeavesOldOrNewDocument) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  // Runs go on until this many kills landed inside a save (at most kMaxRuns).
  constexpr int kKills = 200;
  constexpr int kMaxRuns = 2000;
  TTestFolder folder;
  const testing_support::TOtherUser& user = testing_support::kUserA;
  const std::string home = testing_support::PrepareFolderFor(folder, user);
  const std::string path = folder.File("Settings.ini");
  WriteWholeFile(path, "; shipped with the program\r\n[Other]\r\nKeep=this\r\n");
  ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));

  const int code = testing_support::RunAs(folder, user, [&] {
    TTextWindow window("Form1", folder, stIniFile);
    auto save = [&](int set) {
      window.SetAll(InPlaceValuesOf(set));
      window.Keepwise().SaveProps();
    };
    auto document = [&] { return keepwise::platform::TStoreFile(path).Read().value_or("<none>"); };
    save(0);
    save(1);
    const std::string newDocument = document();
    save(0);
    const std::string oldDocument = document();
    std::vector<long> times;
    for (int i = 0; i < 7; ++i) {
      auto start = std::chrono::steady_clock::now();
      save(i % 2);
      times.push_back(static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count()));
    }
    std::sort(times.begin(), times.end());
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, 2 * std::max(times[times.size() / 2], 50L));
    const std::string journal = home + "/keepwise/journal";

    int finishedFromJournal = 0, killedWhileSaving = 0;
    int run = 0;
    for (; run < kMaxRuns && killedWhileSaving < kKills; ++run) {
      const std::string before = document();
      const int nextSet = before == oldDocument ? 1 : 0;
      pid_t child = testing_support::StartChild([&] {
        save(nextSet);
        return 0;
      });
      SleepMicroseconds(delay(random));
      kill(child, SIGKILL);
      const int exitCode = testing_support::WaitForChild(child);
      if (exitCode != 0) ++killedWhileSaving;
      if (!testing_support::FolderEntries(journal).empty()) ++finishedFromJournal;
      const std::string after = document();
      if (after != oldDocument && after != newDocument) {
        std::fprintf(stderr, "run %d: %zu bytes that are neither the old (%zu) nor the new document (%zu)\n", run,
                     after.size(), oldDocument.size(), newDocument.size());
        return 20;
      }
    }
    std::fprintf(stderr, "%d of %d saves killed, %d rewrites finished from the journal\n", killedWhileSaving, run,
                 finishedFromJournal);
    if (killedWhileSaving < kKills || finishedFromJournal == 0) return 21;  // too few kills landed inside a rewrite
    save(1);
    window.SetAll("");
    window.Keepwise().LoadProps();
    return window.Text(0) == InPlaceValuesOf(1) + "A" ? 0 : 22;
  });
  EXPECT_EQ(code, 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user.uid);
  EXPECT_EQ(stress::FolderEntries(folder.Path()),
            (std::vector<std::string>{"Settings.ini", "config", "user-" + std::to_string(user.uid)}))
      << "nothing may be left in the read-only folder";
}

}  // namespace
