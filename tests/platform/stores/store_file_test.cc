#include <keepwise/platform/stores/store_file.h>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include "tests/support/test_folder.h"

namespace keepwise::platform {
namespace {

using testing_support::FileExists;
using testing_support::FolderEntries;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    umask(022);
    ASSERT_EQ(mkdir(Folder().c_str(), 0755), 0);
  }
  void TearDown() override { SetFileFaultHook({}); }
  // A folder of its own, so that the test can list everything left in it.
  std::string Folder() const { return folder_.File("store"); }
  std::string Path() const { return Folder() + "/Settings.ini"; }
  testing_support::TTestFolder folder_;
};

TEST_F(StoreFileTest, FailureAtAnyStepLeavesTheOldStateAndNoTemporaryFile) {
  const std::vector<TFileStep> steps = {TFileStep::Create, TFileStep::Write, TFileStep::Sync, TFileStep::Rename,
                                        TFileStep::SyncFolder};
  for (bool hadOld : {true, false}) {
    for (TFileStep failing : steps) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(failing)) + (hadOld ? ", old file" : ", no file"));
      unlink(Path().c_str());
      if (hadOld) {
        WriteWholeFile(Path(), "old bytes\r\n");
        chmod(Path().c_str(), 0600);
      }
      std::vector<TFileStep> asked;
      SetFileFaultHook([&](TFileStep step) {
        asked.push_back(step);
        return step == failing ? EIO : 0;
      });
      TStoreFile file(Path());
      EXPECT_THROW(file.Replace("new content"), EFileError);
      SetFileFaultHook({});

      EXPECT_EQ(asked.back(), failing);
      EXPECT_FALSE(file.Locked());
      if (hadOld) {
        EXPECT_EQ(ReadWholeFile(Path()), "old bytes\r\n");
        EXPECT_EQ(ModeOf(Path()), 0600u);
        EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"Settings.ini", "Settings.ini.lock"}));
      } else {
        EXPECT_FALSE(FileExists(Path()));
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Settings.ini.lock"});
      }
    }
  }
}

TEST_F(StoreFileTest, ReplaceWritesTheBytesAndKeepsTheOldMode) {
  TStoreFile file(Path());
  EXPECT_EQ(file.Read(), std::nullopt);
  file.Replace(std::string("first\0second", 12));
  EXPECT_EQ(ReadWholeFile(Path()), std::string("first\0second", 12));
  EXPECT_EQ(ModeOf(Path()), 0644u);
  EXPECT_FALSE(file.Locked());

  chmod(Path().c_str(), 0640);
  TStoreFile again(Path());
  again.Replace("third");
  EXPECT_EQ(again.Read(), "third");
  EXPECT_EQ(ModeOf(Path()), 0640u);
  EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"Settings.ini", "Settings.ini.lock"}));
}

TEST_F(StoreFileTest, SymbolicLinkIsFollowedAndKept) {
  ASSERT_EQ(mkdir((Folder() + "/real").c_str(), 0755), 0);
  WriteWholeFile(Folder() + "/real/target.ini", "old");
  ASSERT_EQ(symlink("real/target.ini", Path().c_str()), 0);

  TStoreFile file(Path());
  EXPECT_EQ(file.Read(), "old");
  file.Replace("new");

  struct stat st;
  ASSERT_EQ(lstat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadWholeFile(Folder() + "/real/target.ini"), "new");
}

TEST_F(StoreFileTest, NoticesAReplaceByAnotherWriterEvenWithTheSameSize) {
  WriteWholeFile(Path(), "aaaa");
  TStoreFile reader(Path());
  EXPECT_TRUE(reader.ChangedSinceRead());  // nothing read yet
  ASSERT_EQ(reader.Read(), "aaaa");
  EXPECT_FALSE(reader.ChangedSinceRead());

  TStoreFile other(Path());
  other.Replace("bbbb");
  EXPECT_TRUE(reader.ChangedSinceRead());
  ASSERT_EQ(reader.Read(), "bbbb");
  EXPECT_FALSE(reader.ChangedSinceRead());

  reader.Replace("cccc");  // its own replace is what it now knows
  EXPECT_FALSE(reader.ChangedSinceRead());
  unlink(Path().c_str());
  EXPECT_TRUE(reader.ChangedSinceRead());
}

TEST_F(StoreFileTest, UnusablePathsFailNamingTheFile) {
  ASSERT_EQ(mkdir(Path().c_str(), 0755), 0);
  TStoreFile folderAsFile(Path());
  try {
    folderAsFile.Lock();
    ADD_FAILURE() << "locked a folder";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find(Path()), std::string::npos) << e.what();
  }
  EXPECT_THROW(folderAsFile.Read(), EFileError);
  EXPECT_THROW(folderAsFile.Replace("x"), EFileError);

  TStoreFile noFolder(Folder() + "/missing/Settings.ini");
  EXPECT_EQ(noFolder.Read(), std::nullopt);
  EXPECT_THROW(noFolder.Lock(), EFileError);
  EXPECT_FALSE(FileExists(Folder() + "/missing"));
}

TEST_F(StoreFileTest, LockHeldByAnotherProcessTimesOut) {
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TStoreFile holder(Path());
    holder.Lock();
    char c = 'L';
    if (write(toParent[1], &c, 1) != 1) _exit(2);
    if (read(toChild[0], &c, 1) != 1) _exit(3);  // hold until told
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);

  TStoreFile waiter(Path(), TStoreFileOptions{0644, 0, std::chrono::milliseconds(100)});
  EXPECT_THROW(waiter.Lock(), EFileError);
  EXPECT_FALSE(waiter.Locked());
  EXPECT_THROW(waiter.Replace("x"), EFileError);
  EXPECT_FALSE(FileExists(Path()));

  ASSERT_EQ(write(toChild[1], "go", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  waiter.Lock();  // released when the holder died
  EXPECT_TRUE(waiter.Locked());
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

}  // namespace
}  // namespace keepwise::platform
