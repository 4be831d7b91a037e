#include <keepwise/platform/stores/rewrite_journal.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <keepwise/platform/stores/file_io.h>

namespace keepwise::platform {

namespace {

// A journal is the header, the file's path, the old content and the new
// content. The header names the file by path, device and inode, so that a
// journal of a file since replaced is never applied to its successor, and
// holds the hash of the new content, so that a journal the disk did not keep
// whole is never applied at all.
constexpr char kJournalMagic[8] = {'K', 'W', 'R', 'E', 'D', 'O', '1', '\n'};

struct TJournalHeader {
  char magic[8];
  uint64_t pathLength;
  uint64_t device;
  uint64_t inode;
  uint64_t oldLength;
  uint64_t newLength;
  uint64_t newHash;
};

// The journal's name in its folder, after a hash of the file's path.
std::string JournalName(const std::string& target) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.redo", static_cast<unsigned long long>(HashOf(target)));
  return name;
}

// A folder of the journal's path is this user's own when the user owns it and
// no one else may write it; anything else could hold a journal that another
// user made to be replayed over a file this user may write.
bool IsOwnFolder(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// Opens $XDG_CONFIG_HOME/keepwise/journal, each folder below the user's
// configuration folder opened from the one before without following links
// and checked to be the user's own, so that no one can swap a folder of
// theirs in between; with `create`, missing ones are made (mode 0700).
// -1 with errno set (EACCES for a folder that is not the user's own).
int OpenJournalFolder(bool create) {
  const std::string config = CurrentUserConfigFolder();
  if (config.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (create && !MakeFolders(config, 0700)) return -1;
  int fd = open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const char* name : {"keepwise", "journal"}) {
    if (fd < 0) return -1;
    int next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create && (mkdirat(fd, name, 0700) == 0 || errno == EEXIST)) {
      next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int err = errno;
    close(fd);
    if (next >= 0 && !IsOwnFolder(next)) {
      close(next);
      next = -1;
      err = EACCES;
    }
    errno = err;
    fd = next;
  }
  return fd;
}

// Opens the journal of `target` for reading: only a regular file that this
// user owns and no one else may write, in the user's own journal folder.
// -1 when there is none that may be read.
int OpenJournal(const std::string& target) {
  int folder = OpenJournalFolder(false);
  if (folder < 0) return -1;
  int fd = openat(folder, JournalName(target).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  close(folder);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

void RemoveJournal(const std::string& target) {
  int folder = OpenJournalFolder(false);
  if (folder < 0) return;
  unlinkat(folder, JournalName(target).c_str(), 0);
  fsync(folder);
  close(folder);
}

// Makes a new file named `<base>.tmp-XXXXXX` in the folder `folderFd`;
// its descriptor, or -1 with errno set. `name` gets its name.
int CreateTemporaryAt(int folderFd, const std::string& base, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = base + ".tmp-";
    for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    int fd = openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

off_t OldContentOffset(const TJournalHeader& header) { return static_cast<off_t>(sizeof header + header.pathLength); }

off_t NewContentOffset(const TJournalHeader& header) {
  return OldContentOffset(header) + static_cast<off_t>(header.oldLength);
}

// Reads and checks the journal's header; false when it is not a whole
// journal of `target`.
bool ReadJournalHeader(int fd, const std::string& target, TJournalHeader& header) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !ReadExactlyAt(fd, reinterpret_cast<char*>(&header), sizeof header, 0)) return false;
  if (std::memcmp(header.magic, kJournalMagic, sizeof kJournalMagic) != 0 || header.pathLength != target.size()) {
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (header.oldLength > size || header.newLength > size ||
      sizeof header + header.pathLength + header.oldLength + header.newLength != size) {
    return false;
  }
  std::string path(target.size(), '\0');
  if (!ReadExactlyAt(fd, path.data(), path.size(), sizeof header) || path != target) return false;
  return HashOfRange(fd, NewContentOffset(header), header.newLength) == header.newHash;
}

// Copies `length` bytes of the journal from `offset` on over the file `out`,
// cuts the file to that length and flushes it.
bool CopyIntoFile(int journal, off_t offset, uint64_t length, int out) {
  return CopyRange(journal, offset, out, 0, length) && ftruncate(out, static_cast<off_t>(length)) == 0 &&
         fsync(out) == 0;
}

// The header of a journal for rewriting `target`, whose status is `old`;
// the new content's length and hash are filled in once it is written.
TJournalHeader HeaderFor(const std::string& target, const struct stat& old) {
  TJournalHeader header{};
  std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
  header.pathLength = target.size();
  header.device = static_cast<uint64_t>(old.st_dev);
  header.inode = static_cast<uint64_t>(old.st_ino);
  header.oldLength = static_cast<uint64_t>(old.st_size);
  return header;
}

// Writes what follows the header: the file's path, its old content (from
// `fd`) and the new content that `write` gives, whose length and hash go to
// `header`.
bool WriteJournalBody(int journal, TJournalHeader& header, const std::string& target, int fd,
                      const TContentWriter& write) {
  if (!WriteAll(journal, target, sizeof header)) return false;
  if (!CopyRange(fd, 0, journal, OldContentOffset(header), header.oldLength)) return false;
  TChunkedFileWriter out(journal, NewContentOffset(header));
  write(out);
  if (!out.Finish()) return false;
  header.newLength = out.Size();
  header.newHash = out.Hash();
  return true;
}

// A journal being written: a temporary file beside the journal's name in the
// journal folder, removed on any way out (an exception of the content's
// writer too) unless it became the journal. errno is kept for the caller.
class TJournalDraft {
 public:
  TJournalDraft(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~TJournalDraft() {
    const int err = errno;
    if (fd_ >= 0) close(fd_);
    if (!tempName_.empty()) unlinkat(folder_, tempName_.c_str(), 0);
    errno = err;
  }
  TJournalDraft(const TJournalDraft&) = delete;
  TJournalDraft& operator=(const TJournalDraft&) = delete;

  bool Create() {
    fd_ = CreateTemporaryAt(folder_, name_, tempName_);
    if (fd_ < 0) tempName_.clear();  // nothing was made to remove
    return fd_ >= 0;
  }
  int Fd() const { return fd_; }

  // Flushes the draft, gives it the journal's name and flushes the folder, so
  // that the journal is on the disk before the file is touched.
  bool Commit() {
    if (fsync(fd_) != 0 || close(std::exchange(fd_, -1)) != 0) return false;
    if (renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) return false;
    tempName_.clear();
    if (fsync(folder_) == 0) return true;
    const int err = errno;
    unlinkat(folder_, name_.c_str(), 0);
    errno = err;
    return false;
  }

 private:
  int folder_;
  std::string name_;
  std::string tempName_;
  int fd_ = -1;
};

// What the file holds now, against the journal: the old content whole, the
// new content whole, or what only the interrupted rewrite can have left, the
// new content written over the old one in part (each byte the old one's or
// the new one's, or nothing yet written past the old end, its length between
// the two). Anything else was written since by someone else.
enum class TFileState { Old, New, CutRewrite, WrittenSince };

TFileState StateOf(int file, int journal, const TJournalHeader& header) {
  struct stat st;
  if (fstat(file, &st) != 0) return TFileState::WrittenSince;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint64_t oldLength = header.oldLength, newLength = header.newLength;
  if (size < std::min(oldLength, newLength) || size > std::max(oldLength, newLength)) return TFileState::WrittenSince;
  constexpr size_t kPiece = 1 << 16;
  std::vector<char> now(kPiece), old(kPiece), made(kPiece);
  bool sameAsOld = size == oldLength, sameAsNew = size == newLength;
  for (uint64_t at = 0; at < size; at += kPiece) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
    const size_t oldPiece = at < oldLength ? static_cast<size_t>(std::min<uint64_t>(piece, oldLength - at)) : 0;
    const size_t newPiece = at < newLength ? static_cast<size_t>(std::min<uint64_t>(piece, newLength - at)) : 0;
    if (!ReadExactlyAt(file, now.data(), piece, static_cast<off_t>(at)) ||
        !ReadExactlyAt(journal, old.data(), oldPiece, OldContentOffset(header) + static_cast<off_t>(at)) ||
        !ReadExactlyAt(journal, made.data(), newPiece, NewContentOffset(header) + static_cast<off_t>(at))) {
      return TFileState::WrittenSince;
    }
    for (size_t i = 0; i < piece; ++i) {
      const bool fromOld = i < oldPiece ? now[i] == old[i] : now[i] == '\0';
      const bool fromNew = i < newPiece && now[i] == made[i];
      sameAsOld = sameAsOld && i < oldPiece && now[i] == old[i];
      sameAsNew = sameAsNew && fromNew;
      if (!fromOld && !fromNew) return TFileState::WrittenSince;
    }
  }
  if (sameAsNew) return TFileState::New;
  if (sameAsOld) return TFileState::Old;
  return TFileState::CutRewrite;
}

}  // namespace

bool RewriteJournalExists(const std::string& target) {
  // Asked at every read: the common answer, no journal at all, costs one call.
  const std::string config = CurrentUserConfigFolder();
  struct stat st;
  if (config.empty() || lstat((config + "/keepwise/journal/" + JournalName(target)).c_str(), &st) != 0) return false;
  int fd = OpenJournal(target);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Written beside the journal's name and renamed into it once flushed, so
// that the name only ever shows a whole journal. The header, which holds the
// new content's length and hash, goes in last.
bool WriteRewriteJournal(const std::string& target, int fd, const struct stat& old, const TContentWriter& write,
                         uint64_t& newHash) {
  TDescriptor folder(OpenJournalFolder(true));
  if (folder.Fd() < 0) return false;
  const std::string name = JournalName(target);
  RemoveLeftoversAt(folder.Fd(), name);
  TJournalDraft draft(folder.Fd(), name);
  if (!draft.Create()) return false;
  TJournalHeader header = HeaderFor(target, old);
  if (!WriteJournalBody(draft.Fd(), header, target, fd, write)) return false;
  if (!WriteAll(draft.Fd(), std::string_view(reinterpret_cast<const char*>(&header), sizeof header), 0)) return false;
  if (!draft.Commit()) return false;
  newHash = header.newHash;
  return true;
}

bool CopyRewriteIntoFile(const std::string& target, int fd) {
  int jfd = OpenJournal(target);
  if (jfd < 0) return false;
  TJournalHeader header{};
  bool ok = ReadExactlyAt(jfd, reinterpret_cast<char*>(&header), sizeof header, 0) &&
            CopyRange(jfd, NewContentOffset(header), fd, 0, header.newLength) &&
            ftruncate(fd, static_cast<off_t>(header.newLength)) == 0;
  int err = errno;
  close(jfd);
  errno = err;
  return ok;
}

void UndoRewrite(const std::string& target, int fd) {
  int jfd = OpenJournal(target);
  if (jfd < 0) return;
  TJournalHeader header{};
  bool undone = ReadJournalHeader(jfd, target, header) && CopyIntoFile(jfd, OldContentOffset(header), header.oldLength, fd);
  close(jfd);
  if (undone) RemoveJournal(target);
}

void EndRewrite(const std::string& target) { RemoveJournal(target); }

void ReplayRewriteJournal(const std::string& target) {
  int jfd = OpenJournal(target);
  if (jfd < 0) return;
  TJournalHeader header{};
  struct stat st;
  int out = -1;
  if (ReadJournalHeader(jfd, target, header)) {
    out = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (out < 0 && errno != ENOENT && errno != ELOOP) {
      close(jfd);
      return;  // cannot finish it now; the journal waits for an open that can
    }
  }
  // Only the rewrite's own cut is finished: a file since written by someone
  // else (another user's save, a copy over it, a file made anew on the same
  // inode) is newer than the journal, and a whole file needs nothing.
  if (out >= 0 && fstat(out, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == header.device &&
      static_cast<uint64_t>(st.st_ino) == header.inode && StateOf(out, jfd, header) == TFileState::CutRewrite) {
    bool finished = CopyIntoFile(jfd, NewContentOffset(header), header.newLength, out);
    if (!finished) {
      close(out);
      close(jfd);
      return;
    }
  }
  if (out >= 0) close(out);
  close(jfd);
  RemoveJournal(target);
}

}  // namespace keepwise::platform
