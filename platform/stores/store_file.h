// A file that a store reads whole and writes whole, so that a crash, a full
// disk or a killed process at any moment leaves either the old complete file
// or the new one, and the file keeps what makes it that file: its owner and
// group (as far as the user may keep them), permission bits, ACL, extended
// attributes and hard links.
//
// How a file is written depends on where it lies:
// - In a folder the user may write, the new content goes to a temporary file
//   beside it ("<file>.tmp-XXXXXX"), which gets the old file's identity, is
//   flushed to disk and renamed over the old file; the folder is flushed too.
// - A file with more than one hard link, a file whose owner or group this
//   user could not give a new file, and a file the user may write in a folder
//   the user may not write are rewritten in place. The old and the new
//   content first go to a journal in the user's own folder
//   ($XDG_CONFIG_HOME/keepwise/journal), flushed before the file is touched;
//   if a crash cuts the rewrite, the next open of the file finishes it from
//   the journal.
// - With TStoreFileOptions::virtualStore, a file that cannot be written at
//   all (its folder is read-only, and the file is missing or read-only; a
//   link that another user made; a node that is no regular file, such as a
//   folder, a FIFO or a link to /dev/null) is written to a per-user copy
//   instead, $XDG_CONFIG_HOME/keepwise/VirtualStore followed by the file's
//   absolute path, as Windows virtualises a program's folder. Once that copy
//   exists it serves reads and writes; until then reads get the file itself,
//   so what an administrator put there is the default.
//
// Symbolic links in the path are followed only where the kernel would follow
// them in a sticky folder: when this user or the owner of the folder holding
// the link owns it, or root does (see FollowOwnLinks in file_io.h). Another user's link is
// neither read through nor written through.
//
// Writers serialise on an advisory lock (flock on "<file>.lock" beside the
// file, released by the system if a process dies). The lock file is opened
// without following links and never written to; a user who may write the
// file may always take its lock (it is opened read-only when it cannot be
// opened for writing, and a new one gets the file's group and permission
// bits). The file itself is locked too, since that is all a writer has where
// no lock file can be had in a read-only folder. Writers waiting for the lock
// are served in the order they asked; one that cannot have it from another
// writer within the timeout fails instead of hanging. A lock that no writer
// holds keeps no save out: a lock file this user cannot open or that is no
// regular file is gone without at once, and a lock that only readers hold
// (shared locks) is waited for until the timeout and then gone without; the
// save is the same atomic replace, and the notes (TakeNotes) say why. Under
// the lock a write removes what crashed writes of this file left behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/stores/file_io.h>

namespace keepwise::platform {

struct TStoreFileOptions {
  // Mode of a file created anew. The umask applies, so that a user who
  // shares a folder with a group (umask 002) makes files the group may write.
  mode_t newFileMode = 0666;
  mode_t newFolderMode = 0;    // when not 0, missing folders are created with this mode
  std::chrono::milliseconds lockTimeout{3000};
  bool virtualStore = false;   // write a per-user copy when the file cannot be written (see above)
};

class TStoreFile {
 public:
  TStoreFile(std::string path, TStoreFileOptions options = {});
  ~TStoreFile();  // releases the lock if still held
  TStoreFile(const TStoreFile&) = delete;
  TStoreFile& operator=(const TStoreFile&) = delete;

  const std::string& Path() const { return path_; }
  // The file that Read() reads now, or, while the lock is held, the file
  // that Replace() writes (the per-user copy or the file a link names).
  std::string ServingPath() const { return Locked() ? writeTarget_ : ReadPath(); }

  // The file's bytes now (the per-user copy's, when one serves the file);
  // std::nullopt when it does not exist, or when its path leads through a
  // link that may not be followed (the notes say so). Takes no lock, except
  // to finish a rewrite that a crash cut first. Throws EFileError naming the
  // file when it exists but cannot be read (or is no regular file).
  std::optional<std::string> Read();

  // Takes the writer's lock (see above for the locks it goes without).
  // Throws EFileError naming the file, its Reason() the failing step and the
  // error's text, when another writer holds the lock past the timeout, the
  // file cannot be written where it lies (a read-only file in a writable
  // folder is never replaced) nor, with virtualStore, copied, or, without
  // virtualStore, the path is no regular file or leads through another
  // user's link. Does nothing when the lock is already held.
  void Lock();
  // True from Lock() until Unlock(): the file to write is chosen and its
  // locks are held, or were gone without (see the notes).
  bool Locked() const { return locked_; }

  // What the file did since the last call that its user should hear of, in
  // words for a trace: a link of another user not followed, a node that is
  // no file, a lock gone without and why. Each said once; taking them
  // clears them.
  std::vector<std::string> TakeNotes();

  // True when the file on disk may differ from what the last Read() returned
  // (or nothing was read yet); meant to be asked under the lock. Compares the
  // file's identity (inode, size, times) and, when the file changed so
  // recently that a change within the same clock tick could hide behind the
  // same times, its content.
  bool ChangedSinceRead() const;

  // Makes `bytes` the complete content of the file, as described above. A
  // symbolic link that may be followed is: the file it points to is written
  // and the link kept. Takes the lock if not held, and releases it
  // afterwards. Throws EFileError naming the file (and the step, as Lock()
  // does) when any step fails; the old file is then
  // untouched and no temporary file is left behind. (A replaced file is
  // exchanged with the new one atomically, so that a failure to flush the
  // folder afterwards can still put the old file back; where the file system
  // cannot exchange, a plain rename is used and a failed folder flush leaves
  // the new file in place.)
  // The content is what `write` gives; an exception it throws leaves the
  // old file as it was (and no temporary file) and goes on to the caller.
  void Replace(const TContentWriter& write);
  void Replace(std::string_view bytes);

  void Unlock();

 private:
  enum class TWriteWay { Replace, InPlace };
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    static Identity Of(const struct stat& st) { return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const Identity& other) const;
  };

  std::string VirtualCopyPath() const;
  TFollowedPath ReadTarget(const TFollowedPath* own = nullptr) const;
  std::string ReadPath() const;
  void ChooseWriteTarget();
  void WriteTheCopy(const std::string& copy, const std::string& why);
  void Note(std::string note);
  using TClock = std::chrono::steady_clock;
  void TakeLock(const struct stat* existing);
  int TakeLockFile(const struct stat* existing, TClock::time_point start, bool& goneWithout);
  int TakeFilesOwnLock(TClock::time_point start, bool lockFileServes);
  void Remember(const std::string& path, const struct stat& st, std::optional<uint64_t> contentHash);
  void ForgetRead(const std::string& path);
  void FinishCutRewrite(const std::string& path);
  struct stat StatusOfRegularFile(int fd, const std::string& path);
  static std::string ReadSteadily(int fd, const std::string& path, struct stat& st);

  class TTemporary;
  // Where a replace put the new file: over nothing, exchanged with the old
  // file (which the temporary's name then holds), or renamed over it.
  enum class TPlacement { New, Exchanged, RenamedOver };
  void ReplaceByRename(const TContentWriter& write);
  bool CreateTemporary(TTemporary& temp);
  uint64_t WriteTemporary(TTemporary& temp, const TContentWriter& write);
  TPlacement PutInPlace(TTemporary& temp, bool hadOld);
  void FlushFolderOrPutBack(TTemporary& temp, TPlacement placement);
  void RewriteInPlace(const TContentWriter& write);

  std::string path_;
  TStoreFileOptions options_;
  int lockFd_ = -1;      // the lock file's, -1 where none can be had
  int fileLockFd_ = -1;  // the file's own, -1 while there is no file
  bool locked_ = false;
  std::vector<std::string> notes_;
  std::string writeTarget_;  // the file that Replace() writes while the lock is held
  TWriteWay writeWay_ = TWriteWay::Replace;

  bool read_ = false;
  std::string readPath_;  // the file the last Read() read, "" before any
  std::optional<Identity> readIdentity_;
  // When the file had changed shortly before it was read, a later change in
  // the same clock tick could keep every time; its content hash tells then.
  std::optional<uint64_t> readHash_;
};

// The steps of Replace() at which a test can make the system call fail. A
// rewrite in place writes its journal (Journal), then writes and flushes the
// file (Write, Sync).
enum class TFileStep { Create, Write, Sync, Rename, SyncFolder, Journal };

// `hook` is asked before each step; a non-zero result is taken as the errno
// of that step's system call failing. An empty hook removes it.
void SetFileFaultHook(std::function<int(TFileStep)> hook);

}  // namespace keepwise::platform
