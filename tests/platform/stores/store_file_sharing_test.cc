// A store file shared between users: a lock file someone else made, a folder
// a group shares, and a file the user may write in a folder the user may not
// (a program installed in a root-owned folder). Each user who may write the
// file must be able to save it, and the file must stay the file it was. What
// other users put there (a link, a journal, a lock) must neither turn a save
// onto another file, nor put older content back, nor keep a save out.
#include <keepwise/platform/stores/store_file.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
using testing_support::FileExists;
using testing_support::RunAs;
using testing_support::StartAs;
using testing_support::TOtherUser;
using testing_support::WaitForChild;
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
  std::string HomeOf(const TOtherUser& user) const { return folder_.File("user-" + std::to_string(user.uid)); }
  std::string JournalFolderOf(const TOtherUser& user) const { return HomeOf(user) + "/keepwise/journal"; }

  // A folder that a group shares, as a program's settings folder may be: its
  // members may create, rename and remove files there.
  void ShareTheFolder() {
    ASSERT_EQ(chown(Folder().c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 02775), 0);
  }

  // Settings.ini with `bytes`, which `owner` owns, mode `mode`.
  void MakeTheFile(const std::string& bytes, uid_t owner, gid_t group, mode_t mode) {
    WriteWholeFile(Path(), bytes);
    ASSERT_EQ(chown(Path().c_str(), owner, group), 0);
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
  }

  // A rewrite in place of Settings.ini to `bytes` by `user`, killed after the
  // new content was written and before it was flushed, as a crash cuts one:
  // the user's journal stays behind.
  void KillARewriteBy(const TOtherUser& user, const std::string& bytes,
                      const std::function<void()>& asTheUser = [] {}) {
    const int code = RunAs(folder_, user, [&] {
      asTheUser();
      SetFileFaultHook([](TFileStep step) {
        if (step == TFileStep::Sync) raise(SIGKILL);
        return 0;
      });
      TStoreFile(Path()).Replace(bytes);
      return 0;
    });
    ASSERT_EQ(code, 128 + SIGKILL) << "the rewrite was not cut";
  }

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

// In a folder that a group shares, another member makes Settings.ini a link
// into the victim's private home. The victim's save must leave the file the
// link leads to as it was, byte for byte, create nothing beside it, and go to
// the victim's own copy instead, saying why; the link is not read either. A
// link that root made there is followed.
TEST_F(StoreFileSharingTest, AnotherUsersLinkIsNeverFollowed) {
  ShareTheFolder();
  const std::string notes = HomeOf(kUserA) + "/notes.txt";
  const std::string privateBytes = "[Form1]\r\nLeft=private\r\nmy own notes\r\n";
  WriteWholeFile(notes, privateBytes);
  ASSERT_EQ(chown(notes.c_str(), kUserA.uid, kUserA.gid), 0);
  ASSERT_EQ(chmod(notes.c_str(), 0600), 0);
  const std::string shipped = Folder() + "/shipped.ini";
  const std::string copy = HomeOf(kUserA) + "/keepwise/VirtualStore" + Path();
  struct TCase {
    const char* what;
    const TOtherUser* maker;  // null: root
    std::string target;
  };
  const TCase cases[] = {
      {"another user's link to the victim's private file", &kUserB, notes},
      {"another user's dangling link into the victim's home", &kUserB, HomeOf(kUserA) + "/made-by-the-save.ini"},
      {"root's link to a file the victim may write", nullptr, shipped},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto makeTheLink = [&] { return symlink(c.target.c_str(), Path().c_str()) == 0 ? 0 : 1; };
    ASSERT_EQ(c.maker ? RunAs(folder_, *c.maker, makeTheLink) : makeTheLink(), 0);
    if (!c.maker) {
      WriteWholeFile(shipped, "[Form1]\r\nLeft=shipped\r\n");
      ASSERT_EQ(chown(shipped.c_str(), kUserA.uid, kUserA.gid), 0);
    }

    const int code = RunAs(folder_, kUserA, [&] {
      TIniFile ini(Path());
      const std::string loaded = ini.ReadString("Form1", "Left", "<missing>");
      if (loaded != (c.maker ? "<missing>" : "shipped")) return 1;
      ini.WriteString("Form1", "Left", "2");
      ini.UpdateFile();
      const std::vector<std::string> said = ini.TakeNotes();
      const std::string expected = Path() + " is a link that user 20002 made, who is neither this user nor root nor "
                                            "the owner of its folder, so it is never followed: saved to the per-user "
                                            "copy " + copy;
      const bool told = std::find(said.begin(), said.end(), expected) != said.end();
      return told == (c.maker != nullptr) ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << "1: the link was read (or root's was not), 2: the notes do not say why the copy was written";

    EXPECT_EQ(ReadWholeFile(notes), privateBytes);
    EXPECT_FALSE(FileExists(HomeOf(kUserA) + "/made-by-the-save.ini"));
    EXPECT_EQ(FolderEntries(HomeOf(kUserA)), (std::vector<std::string>{"keepwise", "notes.txt"}));
    if (c.maker) {
      EXPECT_EQ(ReadWholeFile(copy), "[Form1]\r\nLeft=2\r\n");
      EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Settings.ini"}) << "the link stays, alone";
    } else {
      EXPECT_FALSE(FileExists(copy));
      EXPECT_EQ(ReadWholeFile(shipped), "[Form1]\r\nLeft=2\r\n");
    }
    unlink(Path().c_str());
    unlink(copy.c_str());
  }
}

// A rewrite in place cut by a kill leaves its journal; before its user opens
// the file again, the file is written by someone else. The journal must not
// put its content back over what came later.
TEST_F(StoreFileSharingTest, AJournalIsNeverReplayedOverALaterWrite) {
  const std::string shipped = "[Form1]\r\nLeft=1\r\n; shipped\r\n";
  const std::string cut = "[Form1]\r\nLeft=2\r\n";
  struct TCase {
    const char* what;
    std::function<void()> writeLater;
    std::string later;  // what the file holds after the later write
  };
  const TCase cases[] = {
      {"another user's save of the torn file",
       [&] {
         EXPECT_EQ(RunAs(folder_, kUserB, [&] {
                     TIniFile ini(Path());
                     ini.WriteString("FormB", "Top", "3");
                     ini.UpdateFile();
                     return 0;
                   }),
                   0);
       },
       // The new content in part over the old, as the cut left it, and the
       // other user's section.
       cut + "; shipped\r\n[FormB]\r\nTop=3\r\n"},
      {"an administrator's copy over the file",
       [&] { WriteWholeFile(Path(), "[Form1]\r\nLeft=9\r\n; restored\r\n"); },
       "[Form1]\r\nLeft=9\r\n; restored\r\n"},
      {"the file removed and made again on the same inode",
       [&] {
         const ino_t inode = StatOf(Path()).st_ino;
         for (int attempt = 0; attempt < 20; ++attempt) {
           unlink(Path().c_str());
           MakeTheFile("[Form1]\r\nLeft=8\r\n; made anew\r\n", 0, kSharedGroup, 0664);
           if (StatOf(Path()).st_ino == inode) return;
         }
         GTEST_SKIP() << "the file system gives a file made anew another inode";
       },
       "[Form1]\r\nLeft=8\r\n; made anew\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTheFile(shipped, 0, kSharedGroup, 0664);  // in root's folder: rewritten in place
    KillARewriteBy(kUserA, cut);
    ASSERT_EQ(FolderEntries(JournalFolderOf(kUserA)).size(), 1u);
    // What the cut left before the file was cut to the new length.
    WriteWholeFile(Path(), cut + shipped.substr(cut.size()));
    c.writeLater();
    if (IsSkipped()) return;
    ASSERT_EQ(ReadWholeFile(Path()), c.later);

    EXPECT_EQ(RunAs(folder_, kUserA, [&] { return TStoreFile(Path()).Read() == c.later ? 0 : 1; }), 0);
    EXPECT_EQ(ReadWholeFile(Path()), c.later);
    EXPECT_TRUE(FolderEntries(JournalFolderOf(kUserA)).empty()) << "a journal of a file written since is stale";
  }
}

// Where XDG_CONFIG_HOME is a folder that everyone may write (1777), another
// user can make its keepwise/journal folder first and leave a journal there
// that would roll the file back to the content of their choice. A journal
// that is not the user's own is never read, and what is not the user's own
// stays as it is.
TEST_F(StoreFileSharingTest, AJournalThatIsNotTheUsersOwnIsNeverRead) {
  const std::string shared = folder_.File("shared-config");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const auto useTheSharedFolder = [&] { setenv("XDG_CONFIG_HOME", shared.c_str(), 1); };
  MakeTheFile("[Form1]\r\nLeft=11\r\n", 0, kSharedGroup, 0664);
  // The other user's own cut rewrite gives a journal that is whole and names
  // the file, which that user then opens to everyone.
  KillARewriteBy(kUserB, "[Form1]\r\nLeft=77\r\n", useTheSharedFolder);
  const std::string journals = shared + "/keepwise/journal";
  ASSERT_EQ(FolderEntries(journals).size(), 1u);
  const std::string journal = journals + "/" + FolderEntries(journals)[0];
  ASSERT_EQ(RunAs(folder_, kUserB, [&] {
              return chmod((shared + "/keepwise").c_str(), 0777) | chmod(journals.c_str(), 0777) |
                     chmod(journal.c_str(), 0666);
            }),
            0);
  // The victim's later save, which differs from the journal's old content
  // only where the journal's new content has its bytes: just what a cut
  // rewrite leaves.
  const std::string later = "[Form1]\r\nLeft=71\r\n";
  WriteWholeFile(Path(), later);
  const std::string journalBytes = ReadWholeFile(journal);

  EXPECT_EQ(RunAs(folder_, kUserA, [&] {
              useTheSharedFolder();
              return TStoreFile(Path()).Read() == later ? 0 : 1;
            }),
            0);
  EXPECT_EQ(ReadWholeFile(Path()), later);
  EXPECT_EQ(ReadWholeFile(journal), journalBytes) << "another user's journal is left as it was";
}

// Someone who may not write Settings.ini (mode 0644, another user's) holds a
// lock on it or on its lock file, or makes a lock file of their own that the
// writer cannot open. The writer's save waits at most its deadline and then
// goes through, replacing the file atomically, and says why.
TEST_F(StoreFileSharingTest, ALockThatNoWriterHoldsKeepsNoSaveOut) {
  constexpr auto kDeadline = std::chrono::milliseconds(500);
  ShareTheFolder();
  const std::string lock = Path() + ".lock";
  struct TCase {
    const char* what;
    const char* locked;  // the file the other user holds a shared lock on; "" for none
    mode_t plantedMode;  // of the lock file the other user made; 0777 for none
    std::string note;
  };
  const TCase cases[] = {
      {"a reader's shared lock on the file", "Settings.ini", 0777,
       Path() + " is locked by a program that only reads it (a shared lock): saved after waiting"},
      {"a reader's shared lock on the lock file", "Settings.ini.lock", 0777,
       "the lock file " + lock + " is held by a program that only reads it (a shared lock): saved after waiting"},
      {"another user's lock file of mode 0600", "", 0600,
       "the lock file " + lock + " is a file this user cannot open (Permission denied): saved without it"},
      {"another user's lock file of mode 0000", "", 0000,
       "the lock file " + lock + " is a file this user cannot open (Permission denied): saved without it"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(lock.c_str());
    MakeTheFile("[Form1]\r\nLeft=1\r\n", kUserA.uid, kUserA.gid, 0644);
    if (c.plantedMode != 0777) {
      ASSERT_EQ(RunAs(folder_, kUserB, [&] {
                  int fd = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                  return fd >= 0 && fchmod(fd, c.plantedMode) == 0 ? 0 : 1;
                }),
                0);
    } else {
      // The writer's own earlier save made the lock file, which others may read.
      ASSERT_EQ(RunAs(folder_, kUserA, [&] {
                  TStoreFile(Path()).Replace("[Form1]\r\nLeft=1\r\n");
                  return 0;
                }),
                0);
    }
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t reader = -1;
    if (*c.locked) {
      reader = StartAs(folder_, kUserB, [&] {
        int fd = open((Folder() + "/" + c.locked).c_str(), O_RDONLY);
        char signal = 'h';
        if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(held[1], &signal, 1) != 1) return 1;
        return read(release[0], &signal, 1) == 1 ? 0 : 2;
      });
      char signal = 0;
      ASSERT_EQ(read(held[0], &signal, 1), 1) << "the reader did not take its lock";
    }

    const int code = RunAs(folder_, kUserA, [&] {
      TStoreFile file(Path(), TStoreFileOptions{0666, 0, kDeadline});
      const auto start = std::chrono::steady_clock::now();
      file.Replace("[Form1]\r\nLeft=2\r\n");
      if (std::chrono::steady_clock::now() - start > kDeadline + std::chrono::seconds(1)) return 1;
      const std::vector<std::string> said = file.TakeNotes();
      if (said.size() != 1 || said[0].substr(0, c.note.size()) != c.note) {
        for (const std::string& note : said) std::fprintf(stderr, "note: %s\n", note.c_str());
        return 2;
      }
      return 0;
    });
    EXPECT_EQ(code, 0) << "1: the save took longer than its deadline and a second, 2: the notes do not say why";
    EXPECT_EQ(ReadWholeFile(Path()), "[Form1]\r\nLeft=2\r\n");
    EXPECT_EQ(StatOf(Path()).st_uid, kUserA.uid);
    if (c.plantedMode != 0777) {
      EXPECT_EQ(StatOf(lock).st_uid, kUserB.uid);
      EXPECT_EQ(StatOf(lock).st_mode & 07777, c.plantedMode);
    }
    if (reader > 0) {
      ASSERT_EQ(write(release[1], "r", 1), 1);
      EXPECT_EQ(WaitForChild(reader), 0);
    }
    for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
  }
}

}  // namespace
}  // namespace keepwise::platform
