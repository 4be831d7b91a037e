#include <keepwise/platform/stores/rewrite_journal.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <keepwise/platform/stores/file_io.h>
#include <keepwise/platform/stores/store_file.h>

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

std::string JournalPath(const std::string& target) {
  std::string config = CurrentUserConfigFolder();
  if (config.empty()) return "";
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.redo", static_cast<unsigned long long>(HashOf(target)));
  return config + "/keepwise/journal/" + name;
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

void RemoveJournal(const std::string& journal) {
  unlink(journal.c_str());
  SyncFolder(FolderOf(journal));
}

// Copies `length` bytes of the journal from `offset` on over the file `out`,
// cuts the file to that length and flushes it.
bool CopyIntoFile(int journal, off_t offset, uint64_t length, int out) {
  return CopyRange(journal, offset, out, 0, length) && ftruncate(out, static_cast<off_t>(length)) == 0 &&
         fsync(out) == 0;
}

}  // namespace

bool RewriteJournalExists(const std::string& target) {
  std::string journal = JournalPath(target);
  struct stat st;
  return !journal.empty() && lstat(journal.c_str(), &st) == 0;
}

bool WriteRewriteJournal(const std::string& target, int fd, const struct stat& old, const TContentWriter& write,
                         uint64_t& newHash) {
  const std::string journal = JournalPath(target);
  if (journal.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string folder = FolderOf(journal);
  if (!MakeFolders(folder, 0700)) return false;
  RemoveLeftovers(folder, BaseName(journal));

  TJournalHeader header{};
  std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
  header.pathLength = target.size();
  header.device = static_cast<uint64_t>(old.st_dev);
  header.inode = static_cast<uint64_t>(old.st_ino);
  header.oldLength = static_cast<uint64_t>(old.st_size);
  // Written beside its place and renamed into it once flushed, so that the
  // journal's name only ever shows a whole journal. The header, which holds
  // the new content's length and hash, goes in last.
  std::string tempPath = journal + ".tmp-XXXXXX";
  int jfd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (jfd < 0) return false;
  auto removeTemp = [&] {
    int err = errno;
    close(jfd);
    unlink(tempPath.c_str());
    errno = err;
  };
  TChunkedFileWriter out(jfd, NewContentOffset(header));
  bool ok = false;
  try {
    ok = WriteAll(jfd, target, sizeof header) && CopyRange(fd, 0, jfd, OldContentOffset(header), header.oldLength);
    if (ok) write(out);
    ok = ok && out.Finish();
  } catch (...) {
    removeTemp();
    throw;
  }
  header.newLength = out.Size();
  header.newHash = out.Hash();
  ok = ok && WriteAll(jfd, std::string_view(reinterpret_cast<const char*>(&header), sizeof header), 0) &&
       fsync(jfd) == 0;
  if (!ok) {
    removeTemp();
    return false;
  }
  if (close(jfd) != 0 || rename(tempPath.c_str(), journal.c_str()) != 0 || !SyncFolder(folder)) {
    int err = errno;
    unlink(tempPath.c_str());
    unlink(journal.c_str());
    errno = err;
    return false;
  }
  newHash = header.newHash;
  return true;
}

bool CopyRewriteIntoFile(const std::string& target, int fd) {
  int jfd = open(JournalPath(target).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
  const std::string journal = JournalPath(target);
  int jfd = open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (jfd < 0) return;
  TJournalHeader header{};
  bool undone = ReadJournalHeader(jfd, target, header) && CopyIntoFile(jfd, OldContentOffset(header), header.oldLength, fd);
  close(jfd);
  if (undone) RemoveJournal(journal);
}

void EndRewrite(const std::string& target) { RemoveJournal(JournalPath(target)); }

void ReplayRewriteJournal(const std::string& target) {
  const std::string journal = JournalPath(target);
  if (journal.empty()) return;
  int jfd = open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (jfd < 0) return;
  TJournalHeader header{};
  struct stat st;
  if (ReadJournalHeader(jfd, target, header) && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_dev) == header.device && static_cast<uint64_t>(st.st_ino) == header.inode) {
    int out = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool finished = out >= 0 && CopyIntoFile(jfd, NewContentOffset(header), header.newLength, out);
    if (out >= 0) close(out);
    if (!finished) {
      close(jfd);
      return;  // cannot finish it now; the journal waits for an open that can
    }
  }
  close(jfd);
  RemoveJournal(journal);
}

}  // namespace keepwise::platform
