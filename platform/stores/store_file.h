// A file that a store reads whole and replaces whole. Replacing is atomic and
// durable: the new content goes to a temporary file in the same folder, is
// flushed to disk and renamed over the old file, and the folder is flushed
// too, so a crash or a full disk at any moment leaves either the old complete
// file or the new one. Writers serialise on an advisory lock (flock on
// "<file>.lock" beside the file, released by the system if a process dies);
// the lock is held from Lock() until Replace() or Unlock(), and a writer that
// cannot have it within the timeout fails instead of hanging.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace keepwise::platform {

struct TStoreFileOptions {
  mode_t newFileMode = 0644;   // mode of a file created anew (the umask applies)
  mode_t newFolderMode = 0;    // when not 0, missing folders are created with this mode
  std::chrono::milliseconds lockTimeout{3000};
};

class TStoreFile {
 public:
  TStoreFile(std::string path, TStoreFileOptions options = {});
  ~TStoreFile();  // releases the lock if still held
  TStoreFile(const TStoreFile&) = delete;
  TStoreFile& operator=(const TStoreFile&) = delete;

  const std::string& Path() const { return path_; }

  // The file's bytes now; std::nullopt when it does not exist. Takes no lock:
  // a reader always sees a whole file because writers replace it by rename.
  // Throws EFileError naming the file when it exists but cannot be read.
  std::optional<std::string> Read();

  // Takes the writer's lock. Throws EFileError naming the file when the lock
  // cannot be had in time, the folder or the existing file cannot be written
  // (a read-only file is never replaced), or the path is no regular file.
  // Does nothing when the lock is already held.
  void Lock();
  bool Locked() const { return lockFd_ >= 0; }

  // True when the file on disk may differ from what the last Read() returned
  // (or nothing was read yet); meant to be asked under the lock. Besides the
  // file's identity (inode, size, time) it compares a replace counter that
  // every Replace() raises in the lock file, because a file system may reuse
  // an inode number within one clock tick and so hide a replace.
  bool ChangedSinceRead() const;

  // Makes `bytes` the complete content of the file, as described above. A
  // symbolic link is followed: the file it points to is replaced and the link
  // kept. The old file's permission bits and owner are kept. Takes the lock
  // if not held, and releases it afterwards. Throws EFileError naming the file
  // when any step fails; the old file is then untouched and no temporary
  // file is left behind. (The new file replaces the old one by an atomic
  // exchange, so that a failure to flush the folder afterwards can still put
  // the old file back; where the file system cannot exchange, a plain rename
  // is used and a failed folder flush leaves the new file in place.)
  void Replace(std::string_view bytes);

  void Unlock();

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
  };
  static std::optional<Identity> StatIdentity(const std::string& path);
  std::string LockPath() const;
  uint64_t CurrentGeneration() const;
  static bool Install(const std::string& tempPath, const std::string& target, bool hadOld, bool& exchanged);
  void BumpGeneration();


  std::string path_;
  TStoreFileOptions options_;
  int lockFd_ = -1;
  bool read_ = false;
  std::optional<Identity> readIdentity_;
  uint64_t readGeneration_ = 0;
};

// Writes all of `bytes` to `fd`, going on after short writes and interrupted
// calls; false, with errno set, when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// The steps of Replace() at which a test can make the system call fail.
enum class TFileStep { Create, Write, Sync, Rename, SyncFolder };

// `hook` is asked before each step; a non-zero result is taken as the errno
// of that step's system call failing. An empty hook removes it.
void SetFileFaultHook(std::function<int(TFileStep)> hook);

}  // namespace keepwise::platform
