// The writers' lock of a store file: an advisory flock on "<file>.lock"
// beside it, released by the system when a process dies. The lock file holds
// no data and is never written to, so that a lock file someone linked to
// another file, or an old one of another user, can do no harm.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace keepwise::platform {

// Opens (creating when missing) the lock file at `lockPath` without following
// links. A new one gets the owner (when this process may give it), group and
// permission bits of `store` (or `newMode` without the umask's bits when
// there is no store yet), so that whoever may write the store may open it;
// one that cannot be opened for writing is opened read-only, which is enough
// to take it. Returns -1 with errno set when there is none to be had or it is
// no regular file.
int OpenLockFile(const std::string& lockPath, const struct stat* store, mode_t newMode);

// Takes an exclusive flock on `fd`, waiting at most `timeout`; writers that
// wait are served in the order they asked. False with errno set (EWOULDBLOCK
// when the time ran out). After a wait that ran out the caller closes `fd`:
// until then the lock may still come to it.
bool WaitForLock(int fd, std::chrono::milliseconds timeout);

// Locks the file that `path` names (a link at its end is not followed),
// waiting until `deadline`. When the file was replaced while this waited, the
// lock is on a file that the path no longer names, so it is taken again on
// the one it names now. Returns the descriptor that holds the lock, or -1
// with errno set (ENOENT when there is no file).
int LockTheFileItself(const std::string& path, std::chrono::steady_clock::time_point deadline);

// True when only shared locks are held on the file at `path` (a link at its
// end is not followed): what a program that only reads the file takes, never
// a writer. False also when the file cannot be opened.
bool OnlySharedLocksOn(const std::string& path);

}  // namespace keepwise::platform
