#include <keepwise/platform/stores/store_lock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// The wait is a blocking flock in a helper thread, so that waiting writers
// queue in the kernel in the order they asked instead of racing each other by
// polling. When the time is up the helper is left to take the lock and drop
// it at once: it holds its own descriptor, so nothing of the caller's is
// touched.
bool WaitForLock(int fd, std::chrono::milliseconds timeout) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  struct TWait {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    int error = 0;
  };
  auto wait = std::make_shared<TWait>();
  int own = dup(fd);  // shares the lock with `fd`: both describe one open file
  if (own < 0) return false;
  try {
    std::thread([wait, own] {
      int result;
      do result = flock(own, LOCK_EX);
      while (result != 0 && errno == EINTR);
      int error = result == 0 ? 0 : errno;
      std::lock_guard<std::mutex> guard(wait->mutex);
      if (wait->abandoned && result == 0) flock(own, LOCK_UN);
      close(own);
      wait->done = true;
      wait->error = error;
      wait->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    close(own);
    errno = EAGAIN;
    return false;
  }
  std::unique_lock<std::mutex> guard(wait->mutex);
  if (!wait->changed.wait_for(guard, timeout, [&] { return wait->done; })) {
    wait->abandoned = true;
    errno = EWOULDBLOCK;
    return false;
  }
  errno = wait->error;
  return wait->error == 0;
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
