#include <keepwise/platform/stores/store_file.h>

#include <dirent.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include "tests/support/other_user.h"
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

// A lock file that is a link or no file at all is never followed, created
// through nor written, and keeps no save out: the save goes through without
// it, and the notes say why. A lock file hard linked to another file is
// taken but never written, so the other file keeps its bytes.
TEST_F(StoreFileTest, APlantedLockFileIsNeverFollowedNorWrittenAndKeepsNoSaveOut) {
  const std::string victim = Folder() + "/victim";
  const std::string lock = Path() + ".lock";
  struct TCase {
    const char* name;
    std::function<void()> plant;
    const char* note;  // what the notes say of the lock file; "" for none
  };
  const std::vector<TCase> cases = {
      {"a link to another file", [&] { symlink(victim.c_str(), lock.c_str()); }, "is a symbolic link"},
      {"a dangling link", [&] { symlink((Folder() + "/created-by-the-save").c_str(), lock.c_str()); },
       "is a symbolic link"},
      {"a folder", [&] { mkdir(lock.c_str(), 0755); }, "is a folder"},
      {"a FIFO", [&] { mkfifo(lock.c_str(), 0644); }, "is a FIFO"},
      {"a hard link to another file", [&] { link(victim.c_str(), lock.c_str()); }, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(victim, "precious bytes");
    WriteWholeFile(Path(), "old");
    c.plant();
    TStoreFile file(Path());
    file.Replace("new");
    EXPECT_EQ(ReadWholeFile(Path()), "new");
    EXPECT_EQ(ReadWholeFile(victim), "precious bytes");
    EXPECT_FALSE(FileExists(Folder() + "/created-by-the-save"));
    const std::vector<std::string> notes = file.TakeNotes();
    if (*c.note) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0], "the lock file " + lock + " " + c.note + ": saved without it");
    } else {
      EXPECT_TRUE(notes.empty());
    }
    std::filesystem::remove_all(lock);
    unlink(victim.c_str());
  }
}

// The number of processes the kernel lists as waiting for a lock on the
// file `st` describes. A waiter may be listed more than once (under the
// holder and under the waiter before it), so processes are counted.
size_t WaitersFor(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::set<std::string> pids;
  for (std::string line; std::getline(locks, line);) {
    size_t at = line.find(id);
    if (line.find("->") == std::string::npos || at == std::string::npos) continue;
    size_t pidEnd = line.find_last_not_of(' ', at);
    size_t pidStart = line.find_last_of(' ', pidEnd);
    pids.insert(line.substr(pidStart + 1, pidEnd - pidStart));
  }
  return pids.size();
}

// Writers that find the lock held queue for it and are served in the order
// they came: each appends its number under the lock, so the file lists the
// order in which they were served.
TEST_F(StoreFileTest, WaitingWritersAreServedInTheOrderTheyAsked) {
  constexpr int kWriters = 6;
  WriteWholeFile(Path(), "");
  TStoreFile holder(Path());
  holder.Lock();
  struct stat lockFile;
  ASSERT_EQ(stat((Path() + ".lock").c_str(), &lockFile), 0);
  std::vector<pid_t> writers;
  for (int i = 0; i < kWriters; ++i) {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 1;
      try {
        TStoreFile file(Path(), TStoreFileOptions{0644, 0, std::chrono::minutes(2)});
        file.Lock();
        file.Replace(file.Read().value_or("") + std::to_string(i) + "\n");
        code = 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %d: %s\n", i, e.what());
      }
      _exit(code);
    }
    writers.push_back(child);
    // The next writer starts only once this one is queued in the kernel.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WaitersFor(lockFile) < static_cast<size_t>(i) + 1 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(WaitersFor(lockFile), static_cast<size_t>(i) + 1) << "writer " << i << " never waited in the queue";
  }
  holder.Unlock();
  for (pid_t child : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ReadWholeFile(Path()), "0\n1\n2\n3\n4\n5\n");
}

// Saves killed after their temporary file was written leave it behind; the
// next save, under the lock, removes what they left, so crashes never add up.
TEST_F(StoreFileTest, TemporaryFilesOfCrashedSavesAreRemovedByTheNextSave) {
  constexpr int kCrashes = 50;
  WriteWholeFile(Path(), "old");
  for (int i = 0; i < kCrashes; ++i) {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetFileFaultHook([](TFileStep step) {
        if (step == TFileStep::Rename) raise(SIGKILL);
        return 0;
      });
      TStoreFile file(Path());
      file.Replace("new " + std::to_string(i));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  ASSERT_GT(FolderEntries(Folder()).size(), 2u) << "the last crashed save left its file";
  TStoreFile file(Path());
  file.Replace("saved");
  EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"Settings.ini", "Settings.ini.lock"}));
  EXPECT_EQ(ReadWholeFile(Path()), "saved");
}

std::string XattrOf(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "<none: " + std::string(std::strerror(errno)) + ">";
  value.resize(static_cast<size_t>(size));
  return value;
}

int Shell(const std::string& command) {
  std::fflush(nullptr);
  return std::system(command.c_str());
}

// What makes a file that file survives a save: owner, group, permission
// bits, ACL and extended attributes, and a second hard link still names the
// saved file. Root may give a new file any owner and group; an ordinary user
// keeps a group of theirs that is not their primary group.
TEST_F(StoreFileTest, ASaveKeepsTheFilesGroupAclAttributesAndLinks) {
  const testing_support::TOtherUser& member = testing_support::kUserA;
  struct TCase {
    const char* what;
    bool byMember;  // saved by the file's owner, a member of the file's group; else by root
    bool linked;
  };
  const TCase cases[] = {
      {"root, one link", false, false},
      {"root, a second hard link", false, true},
      {"the owner in the file's group, one link", true, false},
      {"the owner in the file's group, a second hard link", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.byMember) {
      if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
    }
    const uid_t owner = c.byMember ? member.uid : 4321;
    const gid_t group = c.byMember ? testing_support::kSharedGroup : 8765;
    const std::string other = Folder() + "/other-name.ini";
    WriteWholeFile(Path(), "old");
    if (c.linked) {
      ASSERT_EQ(link(Path().c_str(), other.c_str()), 0);
    }
    ASSERT_EQ(chown(Path().c_str(), owner, group), 0);
    ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
    ASSERT_EQ(Shell("setfacl -m u:20002:rw-,g:20100:r--,m::rw- '" + Path() + "'"), 0) << "setfacl (package acl) is needed";
    ASSERT_EQ(setxattr(Path().c_str(), "user.origin", "hand made", 9, 0), 0) << std::strerror(errno);
    const std::string acl = XattrOf(Path(), "system.posix_acl_access");
    struct stat before;
    ASSERT_EQ(stat(Path().c_str(), &before), 0);

    if (c.byMember) {
      testing_support::PrepareFolderFor(folder_, member);
      ASSERT_EQ(chown(Folder().c_str(), member.uid, member.gid), 0);
      EXPECT_EQ(testing_support::RunAs(folder_, member, [&] {
                  TStoreFile(Path()).Replace("new");
                  return 0;
                }),
                0);
    } else {
      TStoreFile(Path()).Replace("new");
    }

    struct stat after;
    ASSERT_EQ(stat(Path().c_str(), &after), 0);
    EXPECT_EQ(ReadWholeFile(Path()), "new");
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(XattrOf(Path(), "system.posix_acl_access"), acl);
    EXPECT_EQ(XattrOf(Path(), "user.origin"), "hand made");
    if (c.linked) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(ReadWholeFile(other), "new");
      EXPECT_EQ(after.st_nlink, 2u);
    }
    EXPECT_EQ(FolderEntries(Folder()).size(), c.linked ? 3u : 2u) << "nothing left beside the file";
    // The lock file too belongs to whoever may write the file.
    struct stat lock;
    ASSERT_EQ(stat((Path() + ".lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, owner);
    EXPECT_EQ(lock.st_gid, group);
    unlink(other.c_str());
    unlink(Path().c_str());
    unlink((Path() + ".lock").c_str());
  }
}

// A rewrite in place that fails at any step puts the old content back and
// leaves no journal; one cut by a crash is finished by the next open.
// A save streams the new content: on both ways of writing, content given in
// pieces of odd sizes over several chunks arrives whole, and the file counts
// as unchanged since (the hash taken on the way is the content's); a writer
// that fails halfway leaves the old file, and no temporary file or journal.
TEST_F(StoreFileTest, ContentStreamedInPiecesArrivesWholeAndAFailingWriterChangesNothing) {
  const std::string other = Folder() + "/other-name.ini";
  const std::string journals = folder_.File("config/keepwise/journal");
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += "line " + std::to_string(i) + "\r\n";
  const auto inPieces = [&](TContentSink& sink) {
    for (size_t at = 0, piece = 1; at < content.size(); at += piece, piece = piece % 9973 + 7) {
      sink.Put(std::string_view(content).substr(at, piece));
    }
  };
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced");
    WriteWholeFile(Path(), "old bytes");
    if (inPlace) {
      ASSERT_EQ(link(Path().c_str(), other.c_str()), 0);
    }
    TStoreFile file(Path());
    EXPECT_THROW(file.Replace([&](TContentSink& sink) {
      sink.Put(content.substr(0, 100000));
      throw std::runtime_error("the document could not be written");
    }),
                 std::runtime_error);
    EXPECT_FALSE(file.Locked());
    EXPECT_EQ(ReadWholeFile(Path()), "old bytes");
    EXPECT_TRUE(FolderEntries(journals).empty());
    const std::vector<std::string> expected = inPlace ? std::vector<std::string>{"Settings.ini", "Settings.ini.lock", "other-name.ini"}
                                                      : std::vector<std::string>{"Settings.ini", "Settings.ini.lock"};
    EXPECT_EQ(FolderEntries(Folder()), expected);

    file.Replace(inPieces);
    EXPECT_EQ(ReadWholeFile(Path()), content);
    if (inPlace) {
      EXPECT_EQ(ReadWholeFile(other), content);
    }
    EXPECT_FALSE(file.ChangedSinceRead());
    unlink(other.c_str());
  }
}

TEST_F(StoreFileTest, ARewriteInPlaceFailsWhollyOrIsFinishedAtTheNextOpen) {
  const std::string other = Folder() + "/other-name.ini";
  const std::string journals = folder_.File("config/keepwise/journal");
  for (TFileStep failing : {TFileStep::Journal, TFileStep::Write, TFileStep::Sync}) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(failing)));
    WriteWholeFile(Path(), "old content, longer than the new");
    ASSERT_EQ(link(Path().c_str(), other.c_str()), 0);
    SetFileFaultHook([&](TFileStep step) { return step == failing ? ENOSPC : 0; });
    TStoreFile file(Path());
    EXPECT_THROW(file.Replace("new"), EFileError);
    SetFileFaultHook({});
    EXPECT_EQ(ReadWholeFile(other), "old content, longer than the new");
    EXPECT_TRUE(FolderEntries(journals).empty());
    unlink(other.c_str());
  }

  ASSERT_EQ(link(Path().c_str(), other.c_str()), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetFileFaultHook([](TFileStep step) {
      if (step == TFileStep::Sync) raise(SIGKILL);
      return 0;
    });
    TStoreFile file(Path());
    file.Replace("the new content");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(FolderEntries(journals).size(), 1u);
  // What a cut write leaves: the new content in part over the old one.
  WriteWholeFile(other, "the new cont" + std::string("old content, longer than the new").substr(12));
  TStoreFile reader(Path());
  EXPECT_EQ(reader.Read(), "the new content");
  EXPECT_EQ(ReadWholeFile(other), "the new content");
  EXPECT_TRUE(FolderEntries(journals).empty());
}

}  // namespace
}  // namespace keepwise::platform
