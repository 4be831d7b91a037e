// A store file shared between users: a lock file someone else made, a folder
// a group shares, and a file the user may write in a folder the user may not
// (a program installed in a root-owned folder). Each user who may write the
// file must be able to save it, and the file must stay the file it was.
#include <keepwise/platform/stores/store_file.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/ini_file.h>
#include "tests/support/other_user.h"
#include "tests/support/test_folder.h"

namespace keepwise::platform {
namespace {

using testing_support::FolderEntries;
using testing_support::kSharedGroup;
using testing_support::kUserA;
using testing_support::kUserB;
using testing_support::ReadWholeFile;
using testing_support::RunAs;
using testing_support::TOtherUser;
using testing_support::WriteWholeFile;

struct stat StatOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

class StoreFileSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
    for (const TOtherUser* user : {&kUserA, &kUserB}) testing_support::PrepareFolderFor(folder_, *user);
    ASSERT_EQ(mkdir(Folder().c_str(), 0755), 0);
  }
  std::string Folder() const { return folder_.File("program"); }
  std::string Path() const { return Folder() + "/Settings.ini"; }

  // Saves `key`=`value` in section `section` as `user` would, through the INI
  // file service; 0 when the save succeeded.
  int SaveAs(const TOtherUser& user, const std::string& section, const std::string& key, const std::string& value,
             mode_t mask = 002) {
    return RunAs(folder_, user, [&] {
      umask(mask);
      TIniFile ini(Path());
      ini.WriteString(section, key, value);
      ini.UpdateFile();
      return 0;
    });
  }

  std::string Value(const std::string& section, const std::string& key) {
    TIniFile ini(Path());
    return ini.ReadString(section, key, "<missing>");
  }

  testing_support::TTestFolder folder_;
};

// A lock file that root (or anyone) made and others may only read does not
// keep a user who may write the store from saving; it is never written.
TEST_F(StoreFileSharingTest, AnotherUsersLockFileDoesNotKeepAWriterOut) {
  ASSERT_EQ(chown(Folder().c_str(), kUserA.uid, kUserA.gid), 0);
  WriteWholeFile(Path(), "[Form1]\r\nLeft=1\r\n");
  ASSERT_EQ(chown(Path().c_str(), kUserA.uid, kUserA.gid), 0);
  WriteWholeFile(Path() + ".lock", "");
  ASSERT_EQ(chmod((Path() + ".lock").c_str(), 0644), 0);

  EXPECT_EQ(SaveAs(kUserA, "Form1", "Left", "2"), 0);
  EXPECT_EQ(Value("Form1", "Left"), "2");
  struct stat lock = StatOf(Path() + ".lock");
  EXPECT_EQ(lock.st_uid, 0u);
  EXPECT_EQ(lock.st_size, 0);
}

// Two members of a group share a setgid folder and save in turn, again and
// again. Whoever saves first makes the lock file; the other must be able to
// take it too, also when the first one's umask keeps the group from writing
// new files: the lock gets the store's group and permission bits. The file
// keeps its owner and its group whoever saves it.
TEST_F(StoreFileSharingTest, InASharedGroupFolderBothUsersSave) {
  struct TCase {
    const char* what;
    mode_t mask;
    bool madeBefore;  // by the second user, group-writable; else the first save makes it
    uid_t owner;
  };
  const TCase cases[] = {
      {"umask 002, the first save makes the file", 002, false, kUserA.uid},
      {"umask 022, the second user made the file group-writable", 022, true, kUserB.uid},
  };
  ASSERT_EQ(chown(Folder().c_str(), 0, kSharedGroup), 0);
  ASSERT_EQ(chmod(Folder().c_str(), 02775), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(Path().c_str());
    unlink((Path() + ".lock").c_str());
    if (c.madeBefore) {
      WriteWholeFile(Path(), "[Shipped]\r\nKeep=1\r\n");
      ASSERT_EQ(chown(Path().c_str(), c.owner, kSharedGroup), 0);
      ASSERT_EQ(chmod(Path().c_str(), 0664), 0);
    }
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      EXPECT_EQ(SaveAs(kUserA, "FormA", "Round", std::to_string(round), c.mask), 0);
      EXPECT_EQ(SaveAs(kUserB, "FormB", "Round", std::to_string(round), c.mask), 0);
      EXPECT_EQ(Value("FormA", "Round"), std::to_string(round));
      EXPECT_EQ(Value("FormB", "Round"), std::to_string(round));
    }
    struct stat file = StatOf(Path());
    EXPECT_EQ(file.st_uid, c.owner);
    EXPECT_EQ(file.st_gid, kSharedGroup);
    EXPECT_EQ(file.st_mode & 0777, 0664u);
    struct stat lock = StatOf(Path() + ".lock");
    EXPECT_EQ(lock.st_gid, kSharedGroup);
    EXPECT_EQ(lock.st_size, 0);
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"Settings.ini", "Settings.ini.lock"}));
  }
}

// A Settings.ini that the user may write, in a folder only root may write,
// is saved in place: same file, new content, owner and group kept, nothing
// left beside it or in the user's journal folder.
TEST_F(StoreFileSharingTest, AWritableFileInAReadOnlyFolderIsSavedInPlace) {
  WriteWholeFile(Path(), "; shipped by the administrator\r\n[Form1]\r\nLeft=1\r\n");
  ASSERT_EQ(chown(Path().c_str(), 0, kSharedGroup), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0664), 0);
  struct stat before = StatOf(Path());

  EXPECT_EQ(SaveAs(kUserA, "Form1", "Left", "2"), 0);
  EXPECT_EQ(SaveAs(kUserB, "Form1", "Top", "3"), 0);

  struct stat after = StatOf(Path());
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_gid, kSharedGroup);
  EXPECT_EQ(ReadWholeFile(Path()), "; shipped by the administrator\r\n[Form1]\r\nLeft=2\r\nTop=3\r\n");
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Settings.ini"});
  EXPECT_TRUE(FolderEntries(folder_.File("user-20001/keepwise/journal")).empty());
}


// In a folder that only root may write, a user's save can have no lock file
// and locks the file itself; a save by root, who uses the lock file, must
// still wait for it instead of replacing the file under the user's rewrite.
TEST_F(StoreFileSharingTest, AWriterWithoutALockFileStillExcludesOneWithIt) {
  WriteWholeFile(Path(), "[Form1]\r\nLeft=1\r\n");
  ASSERT_EQ(chown(Path().c_str(), kUserA.uid, kUserA.gid), 0);
  int held[2], release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t user = testing_support::StartAs(folder_, kUserA, [&] {
    TStoreFile file(Path());
    file.Lock();
    char signal = 'h';
    if (write(held[1], &signal, 1) != 1 || read(release[0], &signal, 1) != 1) return 2;
    file.Unlock();
    return 0;
  });
  char signal = 0;
  ASSERT_EQ(read(held[0], &signal, 1), 1) << "the user's save did not take its lock";
  ASSERT_FALSE(testing_support::FileExists(Path() + ".lock")) << "the user could make no lock file here";

  TStoreFile root(Path(), TStoreFileOptions{0666, 0, std::chrono::milliseconds(300)});
  EXPECT_THROW(root.Replace("saved by root"), EFileError);
  EXPECT_EQ(ReadWholeFile(Path()), "[Form1]\r\nLeft=1\r\n");

  ASSERT_EQ(write(release[1], "r", 1), 1);
  EXPECT_EQ(testing_support::WaitForChild(user), 0);
  root.Replace("saved by root");
  EXPECT_EQ(ReadWholeFile(Path()), "saved by root");
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace keepwise::platform
