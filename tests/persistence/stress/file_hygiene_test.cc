// What a save does to the file it rewrites, as a careful user expects: the
// file keeps its permission bits and owner, a symbolic link stays a link to
// the rewritten file, saving again and again leaves one lock file beside the
// store and nothing else, and the hive, being private, is created readable by
// its owner only.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <keepwise/platform/stores/registry.h>
#include "tests/persistence/stress/stress_support.h"

namespace {

using keepwise::stIniFile;
using keepwise::stRegistry;
using keepwise::TStoreTarget;
using stress::ExpectLoads;
using stress::FolderOf;
using stress::NameOf;
using stress::TTextWindow;
using testing_support::ReadWholeFile;
using testing_support::TTestFolder;

struct stat StatOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

class FileHygieneTest : public ::testing::TestWithParam<TStoreTarget> {
 protected:
  std::string StoreFile() const { return stress::StoreFilePath(folder, GetParam()); }

  void SaveAll(TTextWindow& window, const std::string& prefix) {
    window.SetAll(prefix);
    window.Keepwise().SaveProps();
  }

  TTestFolder folder;
};

TEST_P(FileHygieneTest, SaveKeepsPermissionBitsAndOwner) {
  TTextWindow window("Form1", folder, GetParam());
  SaveAll(window, "first ");
  const std::string file = StoreFile();
  // Tests run as root, so the file can be given to someone else; a save must
  // not quietly make it root's.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(chown(file.c_str(), 4321, 8765), 0);

  SaveAll(window, "second ");
  struct stat st = StatOf(file);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  ExpectLoads(window, "second ");
}

TEST_P(FileHygieneTest, SaveThroughSymbolicLinkRewritesItsTarget) {
  TTextWindow window("Form1", folder, GetParam());
  SaveAll(window, "first ");
  const std::string file = StoreFile();
  ASSERT_EQ(mkdir(folder.File("elsewhere").c_str(), 0700), 0);
  const std::string target = folder.File("elsewhere/" + NameOf(file));
  ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);

  SaveAll(window, "second ");
  EXPECT_TRUE(S_ISLNK(StatOf(file).st_mode)) << "the link was replaced by a file";
  std::vector<char> link(4096);
  ssize_t length = readlink(file.c_str(), link.data(), link.size());
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(link.data(), static_cast<size_t>(length)), target);
  EXPECT_NE(ReadWholeFile(target).find("second A"), std::string::npos) << "the link's target was not rewritten";
  ExpectLoads(window, "second ");
}

TEST_P(FileHygieneTest, ManySavesLeaveOneLockFile) {
  TTextWindow window("Form1", folder, GetParam());
  for (int save = 0; save < 50; ++save) {
    SaveAll(window, "save " + std::to_string(save) + " ");
    ExpectLoads(window, "save " + std::to_string(save) + " ");
  }
  const std::string file = StoreFile();
  std::vector<std::string> expected = {NameOf(file), NameOf(file) + ".lock"};
  // The INI file lies in the test's own folder, beside its config folder.
  if (GetParam() == stIniFile) expected.push_back("config");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stress::FolderEntries(FolderOf(file)), expected);
}

INSTANTIATE_TEST_SUITE_P(Stores, FileHygieneTest, ::testing::Values(stIniFile, stRegistry),
                         [](const auto& info) { return std::string(stress::StoreName(info.param)); });

class HivePrivacyTest : public ::testing::Test {
 protected:
  // With no umask at all, the modes seen are exactly those the hive asks for.
  HivePrivacyTest() : oldMask_(umask(0)) {}
  ~HivePrivacyTest() override { umask(oldMask_); }

  TTestFolder folder;
  mode_t oldMask_;
};

TEST_F(HivePrivacyTest, HiveAndItsFolderAreCreatedForTheOwnerOnly) {
  const std::string config = folder.File("fresh/config");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  TTextWindow window("Form1", folder, stRegistry);
  window.SetAll("private ");
  window.Keepwise().SaveProps();

  const std::string hive = keepwise::platform::CurrentUserHivePath();
  ASSERT_EQ(hive, config + "/keepwise/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(StatOf(FolderOf(hive)).st_mode & 07777, 0700u);
  EXPECT_EQ(StatOf(hive).st_mode & 07777, 0600u);
  window.SetAll("again ");
  window.Keepwise().SaveProps();
  EXPECT_EQ(StatOf(hive).st_mode & 07777, 0600u);
}

}  // namespace
