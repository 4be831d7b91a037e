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

[[noreturn]] void FailToRead(const std::string& path, const std::string& reason) {
  throw EFileError(Format("Unable to read %s (%s)", {path, reason}));
}

// Opens the file to read it; -1 when there is none.
int OpenToRead(const std::string& path) {
  // O_NONBLOCK: a FIFO or device put where the store should be must not hang
  // the program at start; it is refused after the open. O_NOFOLLOW: the links
  // were followed already, by the rule for whose links may be.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) FailToRead(path, std::strerror(errno));
  return fd;
}

// Reads from the start to the end of the file, which lies past `size` when
// the file grew meanwhile.
std::string ReadToEnd(int fd, const std::string& path, off_t size) {
  // One spare byte: the read that finds the end needs room, and growing the
  // buffer only for it would copy the whole file once more.
  std::string bytes(static_cast<size_t>(size) + 1, '\0');
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailToRead(path, std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// How long the lock was waited for, for the notes.
std::string WaitedSince(std::chrono::steady_clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return std::to_string(ms.count()) + " ms";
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
  ForgetRead(path);
  readIdentity_ = Identity::Of(st);
  if (ChangedRecently(st)) readHash_ = contentHash;
}

std::optional<std::string> TStoreFile::Read() {
  const TFollowedPath own = FollowOwnLinks(path_);
  if (own.refused.empty()) FinishCutRewrite(own.path);
  const TFollowedPath target = ReadTarget(&own);
  const std::string path = target.refused.empty() ? target.path : path_;
  ForgetRead(path);
  if (!target.refused.empty()) {
    // What another user's link leads to is none of this store's business.
    Note(target.refused + ": read as no file");
    return std::nullopt;
  }
  TDescriptor file(OpenToRead(path));
  if (file.Fd() < 0) return std::nullopt;
  struct stat st = StatusOfRegularFile(file.Fd(), path);
  std::string bytes = ReadSteadily(file.Fd(), path, st);
  Remember(path, st, ChangedRecently(st) ? std::optional<uint64_t>(HashOf(bytes)) : std::nullopt);
  return bytes;
}

// A rewrite in place that a crash cut is finished by the next writer under
// the lock; a reader that finds its journal takes the lock to be that writer.
void TStoreFile::FinishCutRewrite(const std::string& path) {
  if (Locked() || !RewriteJournalExists(path)) return;
  try {
    Lock();
  } catch (const EFileError&) {
    // Read what is there; a writer that can will finish it.
  }
  Unlock();
}

// Until a read succeeds the file counts as changed since read, so that a
// save after a read that failed (for want of memory, say) reads it again
// under the lock instead of overwriting what it never saw.
void TStoreFile::ForgetRead(const std::string& path) {
  read_ = true;
  readPath_ = path;
  readIdentity_.reset();
  readHash_.reset();
}

// The status of the file open as `fd`; throws when it is no regular file.
struct stat TStoreFile::StatusOfRegularFile(int fd, const std::string& path) {
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (known && S_ISREG(st.st_mode)) return st;
  // A node that is no file holds nothing a save could overwrite unseen (the
  // save goes to the per-user copy): while it stays as it is, it counts as read.
  if (known && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                S_ISSOCK(st.st_mode))) {
    Remember(path, st, std::nullopt);
  }
  FailToRead(path, "not a regular file");
}

// The file's bytes, with `st` made the status they go with. A file rewritten
// in place can change while it is read; a read that saw the file change is
// made again (a few times at most, then it stands).
std::string TStoreFile::ReadSteadily(int fd, const std::string& path, struct stat& st) {
  for (int attempt = 0;; ++attempt) {
    std::string bytes = ReadToEnd(fd, path, st.st_size);
    struct stat after;
    if (attempt == 3 || fstat(fd, &after) != 0 || Identity::Of(after) == Identity::Of(st)) return bytes;
    st = after;
  }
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
  bool goneWithout = false;
  TDescriptor lockFile(TakeLockFile(existing, start, goneWithout));
  const int own = existing ? TakeFilesOwnLock(start, lockFile.Fd() >= 0 || goneWithout) : -1;
  lockFd_ = lockFile.Release();
  fileLockFd_ = own;
}

// The lock file's descriptor, locked; -1 where it is gone without (then
// `goneWithout`) or where none can be had by a rewrite in place in a folder
// this user may not write.
int TStoreFile::TakeLockFile(const struct stat* existing, TClock::time_point start, bool& goneWithout) {
  const std::string lockPath = writeTarget_ + ".lock";
  const int fd = OpenLockFile(lockPath, existing, options_.newFileMode);
  if (fd < 0) {
    const int err = errno;
    struct stat planted;
    if (lstat(lockPath.c_str(), &planted) != 0) {
      if ((err == EACCES || err == EROFS) && writeWay_ == TWriteWay::InPlace) return -1;
      Fail(path_, "lock file", err);
    }
    Note("the lock file " + lockPath + " is " +
         (S_ISREG(planted.st_mode) ? "a file this user cannot open (" + std::string(std::strerror(err)) + ")"
                                   : KindOfNode(planted)) +
         ": saved without it");
    goneWithout = true;
    return -1;
  }
  if (WaitForLock(fd, options_.lockTimeout)) return fd;
  const int err = errno;
  close(fd);
  if (err != EWOULDBLOCK) Fail(path_, "lock", err);
  if (!OnlySharedLocksOn(lockPath)) Fail(path_, "another program holds the lock", err);
  Note("the lock file " + lockPath + " is held by a program that only reads it (a shared lock): saved after waiting " +
       WaitedSince(start) + " without it");
  goneWithout = true;
  return -1;
}

// The file's own lock, taken by the deadline; -1 where only readers hold it
// (shared locks), or where the file was removed meanwhile and the lock file
// serves (`lockFileServes`): it is made anew under that lock.
int TStoreFile::TakeFilesOwnLock(TClock::time_point start, bool lockFileServes) {
  const int own = LockTheFileItself(writeTarget_, start + options_.lockTimeout);
  if (own >= 0) return own;
  const int err = errno;
  if (err == EWOULDBLOCK && OnlySharedLocksOn(writeTarget_)) {
    Note(writeTarget_ + " is locked by a program that only reads it (a shared lock): saved after waiting " +
         WaitedSince(start) + " without its lock");
    return -1;
  }
  if (err == ENOENT && lockFileServes) return -1;
  Fail(path_, err == EWOULDBLOCK ? "another program holds the lock" : "lock", err);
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

void TStoreFile::Replace(std::string_view bytes) {
  Replace([bytes](TContentSink& sink) { sink.Put(bytes); });
}

void TStoreFile::Replace(const TContentWriter& write) {
  Lock();
  try {
    if (writeWay_ == TWriteWay::InPlace) {
      RewriteInPlace(write);
    } else {
      ReplaceByRename(write);
    }
  } catch (...) {
    Unlock();  // after the steps' own clean-up, so that it runs under the lock
    throw;
  }
  Unlock();
}

// The temporary file that a replace writes beside the file. It is removed on
// any way out unless it was renamed into the file's place; after an exchange
// it holds the old content, which goes with it.
class TStoreFile::TTemporary {
 public:
  explicit TTemporary(const std::string& target) : path_(target + ".tmp-XXXXXX") {}
  ~TTemporary() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  bool Create() {
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) path_.clear();  // nothing was made to remove
    return fd_ >= 0;
  }
  bool Close() { return close(std::exchange(fd_, -1)) == 0; }
  void Renamed() { path_.clear(); }  // its name is gone: nothing to remove
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Write and flush a temporary, put it in the file's place, flush the folder;
// any failure removes the temporary and leaves the old file as it was.
void TStoreFile::ReplaceByRename(const TContentWriter& write) {
  // Under the lock no other write of this file is running: any temporary
  // file of it is what a crashed write left.
  RemoveLeftovers(FolderOf(writeTarget_), BaseName(writeTarget_));
  TTemporary temp(writeTarget_);
  const bool hadOld = CreateTemporary(temp);
  const uint64_t hash = WriteTemporary(temp, write);
  const TPlacement placement = PutInPlace(temp, hadOld);
  FlushFolderOrPutBack(temp, placement);
  struct stat now;
  if (stat(writeTarget_.c_str(), &now) == 0) Remember(ReadPath(), now, hash);
}

// Creates the temporary with what makes the old file that file (owner,
// group, mode, ACL, attributes), or a new file's mode; true when there was
// an old file.
bool TStoreFile::CreateTemporary(TTemporary& temp) {
  TDescriptor old(open(writeTarget_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  const bool hadOld = old.Fd() >= 0 && fstat(old.Fd(), &st) == 0;
  if (hadOld && !S_ISREG(st.st_mode)) Fail(path_, "not a regular file", EINVAL);
  if (!RunStep(TFileStep::Create, [&] { return temp.Create(); })) Fail(path_, "create", errno);
  if (!hadOld) {
    fchmod(temp.Fd(), WithoutUmask(options_.newFileMode));
  } else if (!CopyIdentity(old.Fd(), st, temp.Fd())) {
    Fail(path_, "keep the file's attributes", errno);
  }
  return hadOld;
}

// Writes the content to the temporary and has it on the disk before it can
// take the file's place, so that a crash never leaves a short file there.
// Returns the content's hash.
uint64_t TStoreFile::WriteTemporary(TTemporary& temp, const TContentWriter& write) {
  TChunkedFileWriter out(temp.Fd(), 0);
  if (!RunStep(TFileStep::Write, [&] {
        write(out);
        return out.Finish();
      })) {
    Fail(path_, "write", errno);
  }
  if (!RunStep(TFileStep::Sync, [&] { return fsync(temp.Fd()) == 0; })) Fail(path_, "flush", errno);
  if (!temp.Close()) Fail(path_, "close", errno);
  return out.Hash();
}

// Puts the temporary in the file's place in one step. An old file is
// exchanged with it, so that the old content stays under the temporary's
// name until the folder is on the disk; where the file system cannot
// exchange, it is renamed over the old one.
TStoreFile::TPlacement TStoreFile::PutInPlace(TTemporary& temp, bool hadOld) {
  TPlacement placement = TPlacement::New;
  if (!RunStep(TFileStep::Rename, [&] {
        if (hadOld && renameat2(AT_FDCWD, temp.Path().c_str(), AT_FDCWD, writeTarget_.c_str(), RENAME_EXCHANGE) == 0) {
          placement = TPlacement::Exchanged;
          return true;
        }
        if (hadOld) placement = TPlacement::RenamedOver;
        return rename(temp.Path().c_str(), writeTarget_.c_str()) == 0;
      })) {
    Fail(path_, "rename", errno);
  }
  if (placement != TPlacement::Exchanged) temp.Renamed();
  return placement;
}

// Flushes the folder, which makes the new name last. When that fails the old
// state is put back where it still can be, so that a failure means "nothing
// changed": the exchanged old file returns, a file that was not there goes.
void TStoreFile::FlushFolderOrPutBack(TTemporary& temp, TPlacement placement) {
  if (RunStep(TFileStep::SyncFolder, [&] { return SyncFolder(FolderOf(writeTarget_)); })) return;
  const int err = errno;
  if (placement == TPlacement::Exchanged) {
    renameat2(AT_FDCWD, temp.Path().c_str(), AT_FDCWD, writeTarget_.c_str(), RENAME_EXCHANGE);
  } else if (placement == TPlacement::New) {
    unlink(writeTarget_.c_str());
  }
  Fail(path_, "flush folder", err);
}

// Rewrites the file where it lies, keeping its inode and with it everything
// that names or describes the file, through its journal (rewrite_journal.h).
void TStoreFile::RewriteInPlace(const TContentWriter& write) {
  const std::string& target = writeTarget_;
  TDescriptor file(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.Fd() < 0) Fail(path_, "open", errno);
  struct stat old;
  if (fstat(file.Fd(), &old) != 0 || !S_ISREG(old.st_mode)) Fail(path_, "not a regular file", EINVAL);
  // The new content goes to the journal first and from there into the file,
  // so that it is made once and never held whole.
  uint64_t newHash = 0;
  if (!RunStep(TFileStep::Journal, [&] { return WriteRewriteJournal(target, file.Fd(), old, write, newHash); })) {
    Fail(path_, "journal", errno);
  }
  if (!RunStep(TFileStep::Write, [&] { return CopyRewriteIntoFile(target, file.Fd()); }) ||
      !RunStep(TFileStep::Sync, [&] { return fsync(file.Fd()) == 0; })) {
    const int err = errno;
    UndoRewrite(target, file.Fd());  // so that a failure means "nothing changed"
    Fail(path_, "write", err);
  }
  struct stat now;
  fstat(file.Fd(), &now);
  file.Close();
  EndRewrite(target);
  Remember(ReadPath(), now, newHash);
}

}  // namespace keepwise::platform
