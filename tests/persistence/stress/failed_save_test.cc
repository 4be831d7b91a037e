// A save that cannot finish, because the disk is full or a step of replacing
// the file fails, must leave the old file exactly as it was, leave no
// temporary file, report the failure to the caller, and let the next save
// work.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/persistence/stress/stress_support.h"

namespace {

using keepwise::stIniFile;
using keepwise::stRegistry;
using keepwise::TStoreTarget;
using keepwise::platform::TFileStep;
using stress::ExpectLoads;
using stress::FolderOf;
using stress::NameOf;
using stress::TTextWindow;
using testing_support::ReadWholeFile;
using testing_support::TTestFolder;

const char kWindowKey[] = "Software\\Keepwise Stress\\Form1";

// What the folder of a store's file may hold after any save: the file, its
// one lock file and whatever else was there before.
std::vector<std::string> CleanFolder(const std::string& storeFile, std::vector<std::string> others) {
  others.push_back(NameOf(storeFile));
  others.push_back(NameOf(storeFile) + ".lock");
  std::sort(others.begin(), others.end());
  return others;
}

// Checks that SaveProps failed as each store reports a write failure: the
// INI file with exactly "Unable to write to <full path>", the registry with
// an ERegistryException naming the window's key.
void ExpectSaveFails(TTextWindow& window, TStoreTarget target, const std::string& storeFile) {
  if (target == stIniFile) {
    try {
      window.Keepwise().SaveProps();
      ADD_FAILURE() << "SaveProps did not report the failed write";
    } catch (const keepwise::platform::EIniFileException& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + storeFile);
    }
    return;
  }
  try {
    window.Keepwise().SaveProps();
    ADD_FAILURE() << "SaveProps did not report the failed write";
  } catch (const keepwise::platform::ERegistryException& error) {
    EXPECT_NE(std::string(error.what()).find(kWindowKey), std::string::npos) << error.what();
  }
}

struct TFaultCase {
  TStoreTarget target;
  TFileStep step;
  int error;
  const char* name;
};

void PrintTo(const TFaultCase& fault, std::ostream* out) { *out << fault.name; }

class InjectedFaultTest : public ::testing::TestWithParam<TFaultCase> {
 protected:
  ~InjectedFaultTest() override { keepwise::platform::SetFileFaultHook({}); }
  TTestFolder folder;
};

TEST_P(InjectedFaultTest, KeepsOldFileAndReportsFailure) {
  const TFaultCase& fault = GetParam();
  TTextWindow window("Form1", folder, fault.target);
  window.SetAll("old ");
  window.Keepwise().SaveProps();
  const std::string storeFile = stress::StoreFilePath(folder, fault.target);
  const std::string oldBytes = ReadWholeFile(storeFile);
  const std::vector<std::string> cleanFolder =
      CleanFolder(storeFile, fault.target == stIniFile ? std::vector<std::string>{"config"} : std::vector<std::string>{});
  ASSERT_EQ(stress::FolderEntries(FolderOf(storeFile)), cleanFolder);

  int faults = 0;
  keepwise::platform::SetFileFaultHook([&](TFileStep step) {
    if (step != fault.step) return 0;
    ++faults;
    return fault.error;
  });
  window.SetAll("new ");
  ExpectSaveFails(window, fault.target, storeFile);
  EXPECT_GE(faults, 1);
  EXPECT_EQ(ReadWholeFile(storeFile), oldBytes);
  EXPECT_EQ(stress::FolderEntries(FolderOf(storeFile)), cleanFolder) << "a temporary file was left behind";

  keepwise::platform::SetFileFaultHook({});
  ExpectLoads(window, "old ");
  window.SetAll("new ");
  window.Keepwise().SaveProps();
  ExpectLoads(window, "new ");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InjectedFaultTest,
    ::testing::Values(TFaultCase{stIniFile, TFileStep::Create, ENOSPC, "IniFileFullAtCreate"},
                      TFaultCase{stIniFile, TFileStep::Write, ENOSPC, "IniFileFullAtWrite"},
                      TFaultCase{stIniFile, TFileStep::Sync, ENOSPC, "IniFileFullAtFlush"},
                      TFaultCase{stIniFile, TFileStep::Rename, EIO, "IniFileRenameFails"},
                      TFaultCase{stRegistry, TFileStep::Create, ENOSPC, "RegistryFullAtCreate"},
                      TFaultCase{stRegistry, TFileStep::Write, ENOSPC, "RegistryFullAtWrite"},
                      TFaultCase{stRegistry, TFileStep::Sync, ENOSPC, "RegistryFullAtFlush"},
                      TFaultCase{stRegistry, TFileStep::Rename, EIO, "RegistryRenameFails"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault that is gone a moment later: once SaveProps has reported that the
// save failed, the store must not be written after all behind the caller's
// back (say, by a retry when the store object is released).
class PassingFaultTest : public ::testing::TestWithParam<TStoreTarget> {
 protected:
  ~PassingFaultTest() override { keepwise::platform::SetFileFaultHook({}); }
  TTestFolder folder;
};

TEST_P(PassingFaultTest, SaveReportedAsFailedLeavesOldFile) {
  const TStoreTarget target = GetParam();
  TTextWindow window("Form1", folder, target);
  window.SetAll("old ");
  window.Keepwise().SaveProps();
  const std::string storeFile = stress::StoreFilePath(folder, target);
  const std::string oldBytes = ReadWholeFile(storeFile);

  int writes = 0;
  keepwise::platform::SetFileFaultHook([&](TFileStep step) { return step == TFileStep::Write && ++writes == 1 ? ENOSPC : 0; });
  window.SetAll("new ");
  ExpectSaveFails(window, target, storeFile);
  keepwise::platform::SetFileFaultHook({});
  EXPECT_EQ(ReadWholeFile(storeFile), oldBytes) << "the failed save was written after all";
  ExpectLoads(window, "old ");
}

INSTANTIATE_TEST_SUITE_P(Stores, PassingFaultTest, ::testing::Values(stIniFile, stRegistry),
                         [](const auto& info) { return std::string(stress::StoreName(info.param)); });

// A real full disk: a small tmpfs that the new document does not fit on.
// Mounting needs privileges that a test run may not have; the test is then
// skipped.
class FullDiskTest : public ::testing::TestWithParam<TStoreTarget> {
 protected:
  void SetUp() override {
    disk_ = folder.File("disk");
    ASSERT_EQ(mkdir(disk_.c_str(), 0755), 0);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    // The hive then lies on the small disk too.
    setenv("XDG_CONFIG_HOME", disk_.c_str(), 1);
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  TTestFolder folder;
  std::string disk_;
  bool mounted_ = false;
};

TEST_P(FullDiskTest, SaveThatDoesNotFitKeepsOldFile) {
  const TStoreTarget target = GetParam();
  TTextWindow window("Form1", folder, target);
  window.Keepwise().SetIniFile(folder.RelativeToExe() + "disk/Settings.ini");
  const std::string storeFile = target == stIniFile ? disk_ + "/Settings.ini" : disk_ + "/keepwise/HKEY_CURRENT_USER.reg";
  window.SetAll("old ");
  window.Keepwise().SaveProps();
  const std::string oldBytes = ReadWholeFile(storeFile);
  const std::vector<std::string> cleanFolder = CleanFolder(storeFile, {});

  window.SetAll(std::string(100000, 'x'));
  ExpectSaveFails(window, target, storeFile);
  EXPECT_EQ(ReadWholeFile(storeFile), oldBytes);
  EXPECT_EQ(stress::FolderEntries(FolderOf(storeFile)), cleanFolder) << "a temporary file was left behind";
  ExpectLoads(window, "old ");
}

INSTANTIATE_TEST_SUITE_P(Stores, FullDiskTest, ::testing::Values(stIniFile, stRegistry),
                         [](const auto& info) { return std::string(stress::StoreName(info.param)); });

}  // namespace
