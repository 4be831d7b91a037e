#include <keepwise/platform/stores/store_file.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {

namespace {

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

[[noreturn]] void Fail(const std::string& path, const char* what, int err) {
  throw EFileError(Format("Unable to write to %s (%s: %s)", {path, what, std::strerror(err)}));
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links at the end of `path` so that the file they point to
// is replaced and the links themselves stay in place.
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return current;
    std::string link(target.data(), static_cast<size_t>(n));
    current = (!link.empty() && link[0] == '/') ? link : FolderOf(current) + "/" + link;
  }
  return current;
}

void MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty() || folder == "/" || folder == ".") return;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return;
  MakeFolders(FolderOf(folder), mode);
  if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) Fail(folder, "mkdir", errno);
}

bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  int err = errno;
  close(fd);
  errno = err;
  return ok;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetFileFaultHook(std::function<int(TFileStep)> hook) { FaultHook() = std::move(hook); }

TStoreFile::TStoreFile(std::string path, TStoreFileOptions options)
    : path_(std::move(path)), options_(options) {}

TStoreFile::~TStoreFile() { Unlock(); }

std::optional<TStoreFile::Identity> TStoreFile::StatIdentity(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::string TStoreFile::LockPath() const { return ResolveLinks(path_) + ".lock"; }

// The number of replaces done so far, kept in the first 8 bytes of the lock
// file; 0 when there is no lock file yet.
uint64_t TStoreFile::CurrentGeneration() const {
  int fd = lockFd_ >= 0 ? lockFd_ : open(LockPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t generation = 0;
  if (pread(fd, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation)) generation = 0;
  if (fd != lockFd_) close(fd);
  return generation;
}

std::optional<std::string> TStoreFile::Read() {
  read_ = true;
  readIdentity_.reset();
  // Taken before the file is read: a replace that lands in between then shows
  // as a change later, never the other way round.
  readGeneration_ = CurrentGeneration();
  // O_NONBLOCK: a FIFO or device put where the store should be must not hang
  // the program at start; it is refused below.
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw EFileError(Format("Unable to read %s (%s)", {path_, std::strerror(errno)}));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw EFileError(Format("Unable to read %s (%s)", {path_, "not a regular file"}));
  }
  std::string bytes;
  // One spare byte: the read that finds the end needs room, and growing the
  // buffer only for it would copy the whole file once more.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      throw EFileError(Format("Unable to read %s (%s)", {path_, std::strerror(err)}));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  readIdentity_ = Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  close(fd);
  return bytes;
}

bool TStoreFile::ChangedSinceRead() const {
  if (!read_) return true;
  if (CurrentGeneration() != readGeneration_) return true;
  std::optional<Identity> now = StatIdentity(path_);
  if (!now || !readIdentity_) return now.has_value() != readIdentity_.has_value();
  return now->dev != readIdentity_->dev || now->ino != readIdentity_->ino || now->size != readIdentity_->size ||
         now->mtime.tv_sec != readIdentity_->mtime.tv_sec || now->mtime.tv_nsec != readIdentity_->mtime.tv_nsec;
}

void TStoreFile::Lock() {
  if (lockFd_ >= 0) return;
  std::string target = ResolveLinks(path_);
  if (options_.newFolderMode != 0) MakeFolders(FolderOf(target), options_.newFolderMode);
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Renaming a file over a folder, FIFO or device node would replace the
    // node itself (through a link: someone else's /dev/null).
    Fail(path_, S_ISDIR(st.st_mode) ? "the path is a folder" : "not a regular file", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // A lock file left by an earlier run would let the lock succeed in a folder
  // that can no longer be written; find that out now, not at Replace().
  if (access(FolderOf(target).c_str(), W_OK) != 0) Fail(path_, "folder", errno);
  // Replacing needs only the folder's permission, so it would overwrite a
  // file that its owner made read-only; refuse it as writing it would be.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) Fail(path_, "the file", errno);
  std::string lockPath = target + ".lock";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, options_.newFileMode);
  if (fd < 0) Fail(path_, "lock file", errno);
  auto deadline = std::chrono::steady_clock::now() + options_.lockTimeout;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int err = errno;
      close(fd);
      Fail(path_, "lock", err);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      Fail(path_, "another program holds the lock", EWOULDBLOCK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  lockFd_ = fd;
}

void TStoreFile::Unlock() {
  if (lockFd_ < 0) return;
  flock(lockFd_, LOCK_UN);
  close(lockFd_);
  lockFd_ = -1;
}

void TStoreFile::Replace(std::string_view bytes) {
  Lock();
  std::string target = ResolveLinks(path_);
  std::string folder = FolderOf(target);
  struct stat old;
  bool hadOld = stat(target.c_str(), &old) == 0;
  if (hadOld && !S_ISREG(old.st_mode)) {
    Unlock();
    Fail(path_, "not a regular file", EINVAL);
  }

  std::string tempPath = target + ".tmp-XXXXXX";
  int fd = -1;
  if (!RunStep(TFileStep::Create, [&] {
        fd = mkostemp(tempPath.data(), O_CLOEXEC);
        return fd >= 0;
      })) {
    int err = errno;
    Unlock();
    Fail(path_, "create", err);
  }
  auto abandon = [&](const char* what) {
    int err = errno;
    if (fd >= 0) close(fd);
    unlink(tempPath.c_str());
    Unlock();
    Fail(path_, what, err);
  };

  if (hadOld) {
    fchmod(fd, old.st_mode & 07777);
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only a privileged process may give a file away; keeping the mode is
      // what matters for an ordinary user's own file.
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, options_.newFileMode & ~mask);
  }
  if (!RunStep(TFileStep::Write, [&] { return WriteAll(fd, bytes); })) abandon("write");
  if (!RunStep(TFileStep::Sync, [&] { return fsync(fd) == 0; })) abandon("flush");
  if (close(fd) != 0) {
    fd = -1;
    abandon("close");
  }
  fd = -1;
  bool exchanged = false;
  if (!RunStep(TFileStep::Rename, [&] { return Install(tempPath, target, hadOld, exchanged); })) abandon("rename");
  BumpGeneration();
  if (!RunStep(TFileStep::SyncFolder, [&] { return SyncFolder(folder); })) {
    int err = errno;
    // Put the old file back so that a failure means "nothing changed".
    if (exchanged) {
      renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      unlink(tempPath.c_str());
    } else if (!hadOld) {
      unlink(target.c_str());
    }
    Unlock();
    Fail(path_, "flush folder", err);
  }
  if (exchanged) unlink(tempPath.c_str());  // now the old file's content
  read_ = true;
  readIdentity_ = StatIdentity(target);
  readGeneration_ = CurrentGeneration();
  Unlock();
}

// Moves the finished temporary file to `target`. With an old file the two are
// exchanged, so the old content stays reachable at `tempPath` until the
// folder is flushed; `exchanged` says whether that happened.
bool TStoreFile::Install(const std::string& tempPath, const std::string& target, bool hadOld, bool& exchanged) {
  if (hadOld && renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    exchanged = true;
    return true;
  }
  return rename(tempPath.c_str(), target.c_str()) == 0;
}

void TStoreFile::BumpGeneration() {
  if (lockFd_ < 0) return;
  uint64_t generation = 0;
  if (pread(lockFd_, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation)) generation = 0;
  ++generation;
  if (pwrite(lockFd_, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation)) {
    // The identity check still catches most replaces; nothing else to do.
  }
}

}  // namespace keepwise::platform
