#include <keepwise/platform/stores/store_lock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

#include <keepwise/platform/stores/file_io.h>

namespace keepwise::platform {

int OpenLockFile(const std::string& lockPath, const struct stat* store, mode_t newMode) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
  if (fd >= 0) {
    if (store) {
      if (fchown(fd, store->st_uid, store->st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), store->st_gid) != 0) {
        // Not a member of the file's group: whoever may write the file opens
        // the lock read-only, which is enough to take it.
      }
      fchmod(fd, store->st_mode & 0666);
    } else {
      fchmod(fd, WithoutUmask(newMode & 0666));
    }
  } else if (errno == EEXIST) {
    fd = open(lockPath.c_str(), O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES) fd = open(lockPath.c_str(), O_RDONLY | kFlags);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

namespace {

// Blocks in the kernel's queue until the lock is free; 0, or the errno of
// the failure.
int TakeWhenFree(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Waits in the kernel's queue for the lock on `fd` on a helper thread; the
// future tells how the wait ended. The helper holds a second descriptor of
// the same open file, so the lock it takes is the caller's own, and it goes
// when both are closed: after a caller that gave up has closed its
// descriptor, a lock that comes late is gone as soon as the helper has it.
// Not valid, with errno set, when no helper could be started.
std::future<int> WaitInTheQueue(int fd) {
  int own = dup(fd);
  if (own < 0) return {};
  std::promise<int> promise;
  std::future<int> taken = promise.get_future();
  try {
    std::thread([own, promise = std::move(promise)]() mutable {
      promise.set_value(TakeWhenFree(own));
      close(own);
    }).detach();
  } catch (const std::system_error&) {
    close(own);
    errno = EAGAIN;
    return {};
  }
  return taken;
}

}  // namespace

// Waiting in the kernel's queue, not polling, is what serves writers in the
// order they asked; the kernel has no flock with a deadline, so the caller
// keeps it while the helper waits.
bool WaitForLock(int fd, std::chrono::milliseconds timeout) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  std::future<int> taken = WaitInTheQueue(fd);
  if (!taken.valid()) return false;
  if (taken.wait_for(timeout) != std::future_status::ready) {
    errno = EWOULDBLOCK;
    return false;
  }
  errno = taken.get();
  return errno == 0;
}

bool OnlySharedLocksOn(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  // A shared lock is granted at once unless someone holds an exclusive one;
  // closing the descriptor gives it back.
  const bool shared = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return shared;
}

int LockTheFileItself(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!WaitForLock(fd, std::max(left, std::chrono::milliseconds(0)))) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    close(fd);  // replaced while this waited
  }
}

}  // namespace keepwise::platform
