#include <keepwise/platform/stores/store_file.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/file_io.h>
#include <keepwise/platform/stores/rewrite_journal.h>
#include <keepwise/platform/stores/store_lock.h>

namespace keepwise::platform {

namespace {

// A file whose status changed less than this long before it was read may
// change again within the same clock tick without its times showing it.
constexpr time_t kRecentSeconds = 2;

std::function<int(TFileStep)>& FaultHook() {
  static std::function<int(TFileStep)> hook;
  return hook;
}

// Runs the step unless the test hook fails it; returns false with errno set
// when the step failed either way.
template <class Step>
bool RunStep(TFileStep step, Step&& body) {
  if (FaultHook()) {
    if (int err = FaultHook()(step)) {
      errno = err;
      return false;
    }
  }
  return body();
}

// The message names the file and what failed; the reason, which the
// caller's own message may carry on, says the same without the file.
[[noreturn]] void FailBecause(const std::string& path, const std::string& reason) {
  throw EFileError(Format("Unable to write to %s (%s)", {path, reason}), reason);
}

[[noreturn]] void Fail(const std::string& path, const char* what, int err) {
  FailBecause(path, std::string(what) + ": " + std::strerror(err));
}

void MakeFoldersOrFail(const std::string& folder, mode_t mode) {
  if (!MakeFolders(folder, mode)) Fail(folder, "mkdir", errno);
}

bool ChangedRecently(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return st.st_ctim.tv_sec + kRecentSeconds >= now.tv_sec;
}

bool IsMemberOf(gid_t group) {
  if (group == getegid()) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// True when a new file made by this process could carry the owner and group
// of `st`: a privileged process can give any, others keep their own user and
// a group they belong to.
bool CanGiveIdentityOf(const struct stat& st) {
  if (geteuid() == 0) return true;
  return st.st_uid == geteuid() && IsMemberOf(st.st_gid);
}

// Gives the new file `to` what made the old one `from` that file: owner and
// group as far as this user may, the permission bits, the ACL and the other
// extended attributes. Returns false with errno set when an attribute that
// the file system should have kept could not be set.
bool CopyIdentity(int from, const struct stat& old, int to) {
  if (fchown(to, old.st_uid, old.st_gid) != 0 && fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Only a privileged process may give a file away, and only a member may
    // give it a group; such files are rewritten in place instead.
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  if (fchmod(to, old.st_mode & 07777) != 0) return false;
  ssize_t listSize = flistxattr(from, nullptr, 0);
  if (listSize < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
  std::vector<char> names(static_cast<size_t>(listSize) + 1);
  listSize = flistxattr(from, names.data(), names.size());
  if (listSize < 0) return false;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(listSize);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size) + 1);
    size = fgetxattr(from, name, value.data(), value.size());
    if (size < 0) continue;
    // The ACL travels as system.posix_acl_access, and also sets the group
    // bits to its mask, as the old file had them.
    if (fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0) != 0) {
      // Attributes of the privileged namespaces (security.*, trusted.*) are
      // not this user's to set; anything else the disk failed to keep.
      if (errno != EPERM && errno != EACCES && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    }
  }
  return true;
}

// What kind of node stands where a file should be, for messages.
std::string KindOfNode(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "no regular file";
}

}  // namespace

void SetFileFaultHook(std::function<int(TFileStep)> hook) { FaultHook() = std::move(hook); }

void TStoreFile::Note(std::string note) {
  for (const std::string& known : notes_) {
    if (known == note) return;
  }
  notes_.push_back(std::move(note));
}

std::vector<std::string> TStoreFile::TakeNotes() { return std::exchange(notes_, {}); }

bool TStoreFile::Identity::operator==(const Identity& other) const {
  return dev == other.dev && ino == other.ino && size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
         mtime.tv_nsec == other.mtime.tv_nsec && ctime.tv_sec == other.ctime.tv_sec &&
         ctime.tv_nsec == other.ctime.tv_nsec;
}

TStoreFile::TStoreFile(std::string path, TStoreFileOptions options)
    : path_(std::move(path)), options_(options) {}

TStoreFile::~TStoreFile() { Unlock(); }

// Where the per-user copy of this file lies; "" when there is no user folder.
std::string TStoreFile::VirtualCopyPath() const {
  if (!options_.virtualStore) return "";
  std::string config = CurrentUserConfigFolder();
  if (config.empty()) return "";
  // Normalised, so that ".." in the file's path cannot climb out of the copies' folder.
  std::string absolute = std::filesystem::path(path_).lexically_normal().string();
  if (absolute.empty() || absolute.front() != '/') return "";
  return config + "/keepwise/VirtualStore" + absolute;
}

// `own` is FollowOwnLinks(path_) where the caller has it already.
TFollowedPath TStoreFile::ReadTarget(const TFollowedPath* own) const {
  std::string copy = VirtualCopyPath();
  struct stat st;
  if (!copy.empty() && lstat(copy.c_str(), &st) == 0) return FollowOwnLinks(copy);
  return own ? *own : FollowOwnLinks(path_);
}

std::string TStoreFile::ReadPath() const {
  TFollowedPath target = ReadTarget();
  return target.refused.empty() ? target.path : path_;
}

// `contentHash` is the hash of what the file holds; it is kept only when the
// file changed so recently that its times alone could miss a change.
void TStoreFile::Remember(const std::string& path, const struct stat& st, std::optional<uint64_t> contentHash) {
  read_ = true;
  readPath_ = path;
  readIdentity_ = Identity::Of(st);
  readHash_.reset();
  if (ChangedRecently(st)) readHash_ = contentHash;
}

std::optional<std::string> TStoreFile::Read() {
  const TFollowedPath own = FollowOwnLinks(path_);
  if (!Locked() && own.refused.empty() && RewriteJournalExists(own.path)) {
    try {
      Lock();  // finishes the rewrite that a crash cut
    } catch (const EFileError&) {
      // Read what is there; a writer that can will finish it.
    }
    Unlock();
  }
  const TFollowedPath target = ReadTarget(&own);
  const std::string path = target.refused.empty() ? target.path : path_;
  // Until this read succeeds the file counts as changed since read, so that a
  // save after a read that failed (for want of memory, say) reads it again
  // under the lock instead of overwriting what it never saw.
  read_ = true;
  readPath_ = path;
  readIdentity_.reset();
  readHash_.reset();
  if (!target.refused.empty()) {
    // What another user's link leads to is none of this store's business.
    Note(target.refused + ": read as no file");
    return std::nullopt;
  }
  // O_NONBLOCK: a FIFO or device put where the store should be must not hang
  // the program at start; it is refused below. O_NOFOLLOW: the links were
  // followed above, by the rule for whose links may be.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw EFileError(Format("Unable to read %s (%s)", {path, std::strerror(errno)}));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // A node that is no file holds nothing a save could overwrite unseen
    // (the save goes to the per-user copy): while it stays as it is, it
    // counts as read.
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
        S_ISSOCK(st.st_mode)) {
      Remember(path, st, std::nullopt);
    }
    throw EFileError(Format("Unable to read %s (%s)", {path, "not a regular file"}));
  }
  std::string bytes;
  // A file rewritten in place can change while it is read; a read that saw
  // the file change is made again (a few times at most, then it stands).
  for (int attempt = 0;; ++attempt) {
    // One spare byte: the read that finds the end needs room, and growing the
    // buffer only for it would copy the whole file once more.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
      if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
      ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        close(fd);
        throw EFileError(Format("Unable to read %s (%s)", {path, std::strerror(err)}));
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    struct stat after;
    if (attempt == 3 || fstat(fd, &after) != 0) break;
    if (Identity::Of(after) == Identity::Of(st)) break;
    st = after;
  }
  close(fd);
  Remember(path, st, ChangedRecently(st) ? std::optional<uint64_t>(HashOf(bytes)) : std::nullopt);
  return bytes;
}

bool TStoreFile::ChangedSinceRead() const {
  if (!read_) return true;
  const std::string path = ReadPath();
  if (path != readPath_) return true;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return readIdentity_.has_value();
  struct stat st;
  bool changed = true;
  if (fstat(fd, &st) == 0 && readIdentity_) {
    changed = !(Identity::Of(st) == *readIdentity_);
    if (!changed && readHash_) changed = HashOfRange(fd, 0, static_cast<uint64_t>(st.st_size)) != readHash_;
  }
  close(fd);
  return changed;
}

// Decides which file Replace() will write and how, and checks that it can.
// A path this user cannot write goes to the per-user copy where there is one:
// a file in a folder that refuses this user, a link that another user made
// (which is never followed), and a node that is no regular file (a folder, a
// FIFO, a link to /dev/null), which a save must neither replace nor write.
void TStoreFile::ChooseWriteTarget() {
  const std::string copy = VirtualCopyPath();
  struct stat st;
  const bool copyServes = !copy.empty() && lstat(copy.c_str(), &st) == 0;
  const bool canUseCopy = !copy.empty() && !copyServes;
  const TFollowedPath followed = FollowOwnLinks(copyServes ? copy : path_);
  if (!followed.refused.empty()) {
    if (canUseCopy) return WriteTheCopy(copy, followed.refused);
    FailBecause(path_, followed.refused);
  }
  writeTarget_ = followed.path;
  if (options_.newFolderMode != 0) MakeFoldersOrFail(FolderOf(writeTarget_), options_.newFolderMode);
  bool exists = lstat(writeTarget_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // Renaming a file over a folder, FIFO or device node would replace the
    // node itself (through a link: someone else's /dev/null).
    const std::string what = writeTarget_ + " is " + KindOfNode(st);
    if (canUseCopy) return WriteTheCopy(copy, what);
    FailBecause(path_, what);
  }
  const std::string folder = FolderOf(writeTarget_);
  const bool folderWritable = access(folder.c_str(), W_OK) == 0;
  const int folderError = errno;
  const bool fileWritable = exists && access(writeTarget_.c_str(), W_OK) == 0;
  if (folderWritable) {
    // Replacing needs only the folder's permission, so it would overwrite a
    // file that its owner made read-only; refuse it as writing it would be.
    if (exists && !fileWritable) Fail(path_, "the file", errno);
    writeWay_ = exists && (st.st_nlink > 1 || !CanGiveIdentityOf(st)) ? TWriteWay::InPlace : TWriteWay::Replace;
    return;
  }
  if (fileWritable) {
    writeWay_ = TWriteWay::InPlace;
    return;
  }
  // Only a folder that exists and refuses this user is virtualised: a missing
  // one is a wrong path, which a copy elsewhere would hide.
  const bool refused = folderError == EACCES || folderError == EPERM || folderError == EROFS;
  if (canUseCopy && refused) return WriteTheCopy(copy, "");
  Fail(path_, "folder", folderError);
}

// Makes the per-user copy, which does not exist yet, the file to write;
// `why` tells the trace why the file itself is not, where that is unusual.
void TStoreFile::WriteTheCopy(const std::string& copy, const std::string& why) {
  const TFollowedPath followed = FollowOwnLinks(copy);
  if (!followed.refused.empty()) FailBecause(path_, followed.refused);
  writeTarget_ = followed.path;
  writeWay_ = TWriteWay::Replace;
  MakeFoldersOrFail(FolderOf(writeTarget_), 0700);
  if (!why.empty()) Note(why + ": saved to the per-user copy " + writeTarget_);
}

void TStoreFile::Lock() {
  if (Locked()) return;
  ChooseWriteTarget();
  struct stat st;
  bool exists = lstat(writeTarget_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  TakeLock(exists ? &st : nullptr);
  locked_ = true;
  if (writeWay_ == TWriteWay::InPlace || RewriteJournalExists(writeTarget_)) ReplayRewriteJournal(writeTarget_);
}

// Takes the lock file, then the file itself. A writer in a folder it may not
// write, where there is no lock file yet, can only lock the file; so every
// writer locks it too, always after the lock file, so that no two writers
// wait for each other.
//
// Writers take only exclusive locks, for the length of a save. A lock that
// no writer holds must not keep a writer from saving: a lock file that this
// user cannot open or that is no file at all (another user's, mode 0600 or
// 0000, or a link, folder or FIFO in its place) is gone without, and a lock
// that only shared holders hold (a reader's `flock -s`) is waited for until
// the deadline and then gone without. The save is the same atomic replace
// either way; the file's notes say why.
void TStoreFile::TakeLock(const struct stat* existing) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + options_.lockTimeout;
  const std::string lockPath = writeTarget_ + ".lock";
  auto waited = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return std::to_string(ms.count()) + " ms";
  };
  bool goneWithout = false;
  int fd = OpenLockFile(lockPath, existing, options_.newFileMode);
  if (fd < 0) {
    const int err = errno;
    struct stat planted;
    if (lstat(lockPath.c_str(), &planted) == 0) {
      Note("the lock file " + lockPath + " is " +
           (S_ISREG(planted.st_mode) ? "a file this user cannot open (" + std::string(std::strerror(err)) + ")"
                                     : KindOfNode(planted)) +
           ": saved without it");
      goneWithout = true;
    } else if (!((err == EACCES || err == EROFS) && writeWay_ == TWriteWay::InPlace)) {
      Fail(path_, "lock file", err);
    }
  } else if (!WaitForLock(fd, options_.lockTimeout)) {
    const int err = errno;
    close(fd);
    fd = -1;
    if (err != EWOULDBLOCK) Fail(path_, "lock", err);
    if (!OnlySharedLocksOn(lockPath)) Fail(path_, "another program holds the lock", err);
    Note("the lock file " + lockPath + " is held by a program that only reads it (a shared lock): saved after waiting " +
         waited() + " without it");
    goneWithout = true;
  }
  int own = -1;
  if (existing) {
    own = LockTheFileItself(writeTarget_, deadline);
    if (own < 0) {
      const int err = errno;
      if (err == EWOULDBLOCK && OnlySharedLocksOn(writeTarget_)) {
        Note(writeTarget_ + " is locked by a program that only reads it (a shared lock): saved after waiting " +
             waited() + " without its lock");
      } else if (!(err == ENOENT && (fd >= 0 || goneWithout))) {
        // A file removed meanwhile is made anew under the lock file.
        if (fd >= 0) close(fd);
        Fail(path_, err == EWOULDBLOCK ? "another program holds the lock" : "lock", err);
      }
    }
  }
  lockFd_ = fd;
  fileLockFd_ = own;
}

void TStoreFile::Unlock() {
  locked_ = false;
  for (int* fd : {&fileLockFd_, &lockFd_}) {
    if (*fd < 0) continue;
    flock(*fd, LOCK_UN);
    close(*fd);
    *fd = -1;
  }
}

void TStoreFile::FailUnlocked(const char* what, int err) {
  Unlock();
  Fail(path_, what, err);
}

void TStoreFile::Replace(std::string_view bytes) {
  Replace([bytes](TContentSink& sink) { sink.Put(bytes); });
}

void TStoreFile::Replace(const TContentWriter& write) {
  Lock();
  if (writeWay_ == TWriteWay::InPlace) {
    RewriteInPlace(write);
  } else {
    ReplaceByRename(write);
  }
  Unlock();
}

void TStoreFile::ReplaceByRename(const TContentWriter& write) {
  const std::string& target = writeTarget_;
  const std::string folder = FolderOf(target);
  // Under the lock no other write of this file is running: any temporary
  // file of it is what a crashed write left.
  RemoveLeftovers(folder, BaseName(target));
  int oldFd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat old;
  bool hadOld = oldFd >= 0 && fstat(oldFd, &old) == 0;
  if (hadOld && !S_ISREG(old.st_mode)) {
    close(oldFd);
    FailUnlocked("not a regular file", EINVAL);
  }

  std::string tempPath = target + ".tmp-XXXXXX";
  int fd = -1;
  if (!RunStep(TFileStep::Create, [&] {
        fd = mkostemp(tempPath.data(), O_CLOEXEC);
        return fd >= 0;
      })) {
    int err = errno;
    if (oldFd >= 0) close(oldFd);
    FailUnlocked("create", err);
  }
  auto abandon = [&](const char* what) {
    int err = errno;
    if (fd >= 0) close(fd);
    if (oldFd >= 0) close(oldFd);
    unlink(tempPath.c_str());
    FailUnlocked(what, err);
  };

  if (hadOld) {
    if (!CopyIdentity(oldFd, old, fd)) abandon("keep the file's attributes");
  } else {
    fchmod(fd, WithoutUmask(options_.newFileMode));
  }
  if (oldFd >= 0) close(oldFd);
  oldFd = -1;
  TChunkedFileWriter out(fd, 0);
  bool written = false;
  try {
    written = RunStep(TFileStep::Write, [&] {
      write(out);
      return out.Finish();
    });
  } catch (...) {
    close(fd);
    unlink(tempPath.c_str());
    Unlock();
    throw;
  }
  if (!written) abandon("write");
  if (!RunStep(TFileStep::Sync, [&] { return fsync(fd) == 0; })) abandon("flush");
  if (close(fd) != 0) {
    fd = -1;
    abandon("close");
  }
  fd = -1;
  bool exchanged = false;
  if (!RunStep(TFileStep::Rename, [&] {
        if (hadOld && renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
          exchanged = true;  // the old content stays reachable until the folder is flushed
          return true;
        }
        return rename(tempPath.c_str(), target.c_str()) == 0;
      })) {
    abandon("rename");
  }
  if (!RunStep(TFileStep::SyncFolder, [&] { return SyncFolder(folder); })) {
    int err = errno;
    // Put the old file back so that a failure means "nothing changed".
    if (exchanged) {
      renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      unlink(tempPath.c_str());
    } else if (!hadOld) {
      unlink(target.c_str());
    }
    FailUnlocked("flush folder", err);
  }
  if (exchanged) unlink(tempPath.c_str());  // now the old file's content
  struct stat now;
  if (stat(target.c_str(), &now) == 0) Remember(ReadPath(), now, out.Hash());
}

// Rewrites the file where it lies, keeping its inode and with it everything
// that names or describes the file, through its journal (rewrite_journal.h).
void TStoreFile::RewriteInPlace(const TContentWriter& write) {
  const std::string& target = writeTarget_;
  int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) FailUnlocked("open", errno);
  struct stat old;
  if (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode)) {
    close(fd);
    FailUnlocked("not a regular file", EINVAL);
  }
  auto abandon = [&](const char* what) {
    int err = errno;
    close(fd);
    FailUnlocked(what, err);
  };
  // The new content goes to the journal first and from there into the file,
  // so that it is made once and never held whole.
  uint64_t newHash = 0;
  bool journaled = false;
  try {
    journaled = RunStep(TFileStep::Journal, [&] { return WriteRewriteJournal(target, fd, old, write, newHash); });
  } catch (...) {
    close(fd);
    Unlock();
    throw;
  }
  if (!journaled) abandon("journal");
  bool written = RunStep(TFileStep::Write, [&] { return CopyRewriteIntoFile(target, fd); }) &&
                 RunStep(TFileStep::Sync, [&] { return fsync(fd) == 0; });
  if (!written) {
    int err = errno;
    UndoRewrite(target, fd);  // so that a failure means "nothing changed"
    errno = err;
    abandon("write");
  }
  struct stat now;
  fstat(fd, &now);
  close(fd);
  EndRewrite(target);
  Remember(ReadPath(), now, newHash);
}

}  // namespace keepwise::platform
