#include <keepwise/platform/stores/store_file.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {

namespace {

// Files are copied and hashed in pieces of this size, so that no step holds
// a second copy of a large file in memory.
constexpr size_t kChunk = 1 << 16;
// A file whose status changed less than this long before it was read may
// change again within the same clock tick without its times showing it.
constexpr time_t kRecentSeconds = 2;
constexpr char kJournalMagic[8] = {'K', 'W', 'R', 'E', 'D', 'O', '1', '\n'};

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

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at the end of `path` so that the file they point to
// is written and the links themselves stay in place.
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

// Reads exactly `size` bytes at `offset` into `out`; false on an error or
// when the file ends sooner.
bool ReadExactlyAt(int fd, char* out, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Copies `size` bytes from `from` at `fromOffset` to `to` at `toOffset`.
bool CopyRange(int from, off_t fromOffset, int to, off_t toOffset, uint64_t size) {
  std::vector<char> buffer(kChunk);
  while (size > 0) {
    size_t piece = size < kChunk ? static_cast<size_t>(size) : kChunk;
    if (!ReadExactlyAt(from, buffer.data(), piece, fromOffset)) return false;
    if (!WriteAll(to, std::string_view(buffer.data(), piece), toOffset)) return false;
    fromOffset += static_cast<off_t>(piece);
    toOffset += static_cast<off_t>(piece);
    size -= piece;
  }
  return true;
}

// `mode` less the bits the process's umask takes away, as open() would give
// a new file. (The umask can only be read by setting it; it is put back at once.)
mode_t WithoutUmask(mode_t mode) {
  const mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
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

// FNV-1a over 8-byte words (then the last bytes one by one): enough to tell
// two versions of one file apart and to notice a journal that the disk did
// not keep whole, at a fraction of the time a byte-wise hash takes. Pieces
// fed one after the other give the hash of the whole as long as every piece
// but the last has a length that is a multiple of 8.
class THash {
 public:
  void Add(std::string_view bytes) {
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at, 8);
      value_ = (value_ ^ word) * 0x100000001b3ULL;
    }
    for (; at < bytes.size(); ++at) value_ = (value_ ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3ULL;
  }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

uint64_t HashOf(std::string_view bytes) {
  THash hash;
  hash.Add(bytes);
  return hash.Value();
}

// The hash of `size` bytes of `fd` from `offset` on; nullopt when they cannot be read.
std::optional<uint64_t> HashOfRange(int fd, off_t offset, uint64_t size) {
  std::vector<char> buffer(kChunk);
  THash hash;
  while (size > 0) {
    size_t piece = size < kChunk ? static_cast<size_t>(size) : kChunk;
    if (!ReadExactlyAt(fd, buffer.data(), piece, offset)) return std::nullopt;
    hash.Add(std::string_view(buffer.data(), piece));
    offset += static_cast<off_t>(piece);
    size -= piece;
  }
  return hash.Value();
}

bool ChangedRecently(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return st.st_ctim.tv_sec + kRecentSeconds >= now.tv_sec;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return "";
  return found->pw_dir;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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

// Removes the temporary files named `<base>.tmp-XXXXXX` in `folder`: meant to
// be called under the file's lock, when no live write of it can own one.
void RemoveLeftovers(const std::string& folder, const std::string& base) {
  const std::string prefix = base + ".tmp-";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) found.emplace_back(name);
  }
  int dirFd = dirfd(dir);
  for (const std::string& name : found) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlinkat(dirFd, name.c_str(), 0);  // another user's leftover in a sticky folder stays
    }
  }
  closedir(dir);
}

// Opens (creating when missing) the lock file at `lockPath` without following
// links. A new one gets the owner (when this process may give it), group and
// permission bits of `store` (or `newMode` without the umask's bits when
// there is no store yet), so that whoever may write the store may open it.
// Returns -1 with errno set when there is none to be had or it is no
// regular file.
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

// Takes an exclusive flock on `fd`, waiting at most `timeout`. The wait is a
// blocking flock in a helper thread, so that waiting writers queue in the
// kernel in the order they asked instead of racing each other by polling.
// When the time is up the helper is left to take the lock and drop it at
// once: it holds its own descriptor, so nothing of the caller's is touched.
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

// ---- the journal of a rewrite in place ----------------------------------------
//
// One file per rewritten file, named after a hash of its path: the magic, the
// file's path, device and inode, the lengths of the old and the new content,
// the hash of the new content, then the old content and the new content.

struct TJournalHeader {
  char magic[8];
  uint64_t pathLength;
  uint64_t device;
  uint64_t inode;
  uint64_t oldLength;
  uint64_t newLength;
  uint64_t newHash;
};

std::string JournalFolder() {
  std::string config = CurrentUserConfigFolder();
  return config.empty() ? "" : config + "/keepwise/journal";
}

std::string JournalPath(const std::string& target) {
  std::string folder = JournalFolder();
  if (folder.empty()) return "";
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.redo", static_cast<unsigned long long>(HashOf(target)));
  return folder + "/" + name;
}

off_t OldContentOffset(const TJournalHeader& header) {
  return static_cast<off_t>(sizeof header + header.pathLength);
}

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

// Finishes a rewrite in place of `target` that a crash cut, from its journal,
// and removes the journal. A journal that is not whole was cut before the
// file was touched, and one for another file at that path is stale: both are
// only removed. Meant to be called under the file's lock.
void ReplayJournal(const std::string& target) {
  std::string journal = JournalPath(target);
  if (journal.empty()) return;
  int fd = open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  TJournalHeader header{};
  struct stat st;
  bool finished = false;
  if (ReadJournalHeader(fd, target, header) && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_dev) == header.device && static_cast<uint64_t>(st.st_ino) == header.inode) {
    int out = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (out < 0) {
      close(fd);
      return;  // cannot finish it now; the journal waits for an open that can
    }
    finished = CopyRange(fd, NewContentOffset(header), out, 0, header.newLength) &&
               ftruncate(out, static_cast<off_t>(header.newLength)) == 0 && fsync(out) == 0;
    close(out);
    if (!finished) {
      close(fd);
      return;
    }
  }
  close(fd);
  unlink(journal.c_str());
  SyncFolder(FolderOf(journal));
}

bool JournalExists(const std::string& target) {
  std::string journal = JournalPath(target);
  struct stat st;
  return !journal.empty() && lstat(journal.c_str(), &st) == 0;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

void SetFileFaultHook(std::function<int(TFileStep)> hook) { FaultHook() = std::move(hook); }

std::string CurrentUserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return WithoutTrailingSlashes(config);
  std::string home = HomeFolder();
  if (home.empty()) return "";
  return WithoutTrailingSlashes(home) + "/.config";
}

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

std::string TStoreFile::ReadPath() const {
  std::string copy = VirtualCopyPath();
  struct stat st;
  if (!copy.empty() && lstat(copy.c_str(), &st) == 0) return copy;
  return path_;
}

void TStoreFile::Remember(const std::string& path, const struct stat& st, std::string_view bytes) {
  read_ = true;
  readPath_ = path;
  readIdentity_ = Identity::Of(st);
  readHash_.reset();
  if (ChangedRecently(st)) readHash_ = HashOf(bytes);
}

std::optional<std::string> TStoreFile::Read() {
  if (!Locked() && JournalExists(ResolveLinks(path_))) {
    try {
      Lock();  // finishes the rewrite that a crash cut
    } catch (const EFileError&) {
      // Read what is there; a writer that can will finish it.
    }
    Unlock();
  }
  const std::string path = ReadPath();
  read_ = true;
  readPath_ = path;
  readIdentity_.reset();
  readHash_.reset();
  // O_NONBLOCK: a FIFO or device put where the store should be must not hang
  // the program at start; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw EFileError(Format("Unable to read %s (%s)", {path, std::strerror(errno)}));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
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
  Remember(path, st, bytes);
  return bytes;
}

bool TStoreFile::ChangedSinceRead() const {
  if (!read_) return true;
  const std::string path = ReadPath();
  if (path != readPath_) return true;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
void TStoreFile::ChooseWriteTarget() {
  std::string copy = VirtualCopyPath();
  struct stat st;
  if (!copy.empty() && lstat(copy.c_str(), &st) == 0) {
    writeTarget_ = ResolveLinks(copy);
  } else {
    writeTarget_ = ResolveLinks(path_);
  }
  if (options_.newFolderMode != 0) MakeFolders(FolderOf(writeTarget_), options_.newFolderMode);
  bool exists = stat(writeTarget_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // Renaming a file over a folder, FIFO or device node would replace the
    // node itself (through a link: someone else's /dev/null).
    Fail(path_, S_ISDIR(st.st_mode) ? "the path is a folder" : "not a regular file", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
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
  if (!copy.empty() && refused && writeTarget_ != ResolveLinks(copy)) {
    writeTarget_ = copy;
    writeWay_ = TWriteWay::Replace;
    MakeFolders(FolderOf(copy), 0700);
    return;
  }
  Fail(path_, "folder", folderError);
}

void TStoreFile::Lock() {
  if (lockFd_ >= 0) return;
  ChooseWriteTarget();
  struct stat st;
  bool exists = stat(writeTarget_.c_str(), &st) == 0;
  TakeLock(exists ? &st : nullptr);
  if (writeWay_ == TWriteWay::InPlace || JournalExists(writeTarget_)) ReplayJournal(writeTarget_);
}

void TStoreFile::TakeLock(const struct stat* existing) {
  int fd = OpenLockFile(writeTarget_ + ".lock", existing, options_.newFileMode);
  if (fd < 0 && (errno == EACCES || errno == EROFS) && writeWay_ == TWriteWay::InPlace) {
    // A read-only folder without a lock file: the file is rewritten in
    // place, so its own inode serves as the lock.
    fd = open(writeTarget_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  if (fd < 0) Fail(path_, "lock file", errno);
  if (!WaitForLock(fd, options_.lockTimeout)) {
    int err = errno;
    close(fd);
    Fail(path_, err == EWOULDBLOCK ? "another program holds the lock" : "lock", err);
  }
  lockFd_ = fd;
}

void TStoreFile::Unlock() {
  if (lockFd_ < 0) return;
  flock(lockFd_, LOCK_UN);
  close(lockFd_);
  lockFd_ = -1;
}

void TStoreFile::FailUnlocked(const char* what, int err) {
  Unlock();
  Fail(path_, what, err);
}

void TStoreFile::Replace(std::string_view bytes) {
  Lock();
  if (writeWay_ == TWriteWay::InPlace) {
    RewriteInPlace(bytes);
  } else {
    ReplaceByRename(bytes);
  }
  Unlock();
}

void TStoreFile::ReplaceByRename(std::string_view bytes) {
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
  if (!RunStep(TFileStep::Write, [&] { return WriteAll(fd, bytes, 0); })) abandon("write");
  if (!RunStep(TFileStep::Sync, [&] { return fsync(fd) == 0; })) abandon("flush");
  struct stat written;
  fstat(fd, &written);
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
  if (stat(target.c_str(), &now) == 0) Remember(ReadPath(), now, bytes);
}

// Rewrites the file where it lies, keeping its inode and with it everything
// that names or describes the file. The journal, flushed before the file is
// touched, holds the old content (to undo a failed write) and the new one (to
// finish a write that a crash cut, at the next open).
void TStoreFile::RewriteInPlace(std::string_view bytes) {
  const std::string& target = writeTarget_;
  const std::string journal = JournalPath(target);
  if (journal.empty()) FailUnlocked("journal", ENOENT);
  int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) FailUnlocked("open", errno);
  struct stat old;
  if (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode)) {
    close(fd);
    FailUnlocked("not a regular file", EINVAL);
  }
  const std::string folder = FolderOf(journal);
  try {
    MakeFolders(folder, 0700);
  } catch (const EFileError&) {
    close(fd);
    FailUnlocked("journal folder", EACCES);
  }
  RemoveLeftovers(folder, BaseName(journal));

  TJournalHeader header{};
  std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
  header.pathLength = target.size();
  header.device = static_cast<uint64_t>(old.st_dev);
  header.inode = static_cast<uint64_t>(old.st_ino);
  header.oldLength = static_cast<uint64_t>(old.st_size);
  header.newLength = bytes.size();
  header.newHash = HashOf(bytes);
  std::string tempPath = journal + ".tmp-XXXXXX";
  int jfd = -1;
  bool journaled = RunStep(TFileStep::Journal, [&] {
    jfd = mkostemp(tempPath.data(), O_CLOEXEC);
    if (jfd < 0) return false;
    bool ok = WriteAll(jfd, std::string_view(reinterpret_cast<const char*>(&header), sizeof header), 0) &&
              WriteAll(jfd, target, sizeof header) && CopyRange(fd, 0, jfd, OldContentOffset(header), header.oldLength) &&
              WriteAll(jfd, bytes, NewContentOffset(header)) && fsync(jfd) == 0;
    int err = errno;
    close(jfd);
    errno = err;
    return ok && rename(tempPath.c_str(), journal.c_str()) == 0 && SyncFolder(folder);
  });
  if (!journaled) {
    int err = errno;
    unlink(tempPath.c_str());
    unlink(journal.c_str());
    close(fd);
    FailUnlocked("journal", err);
  }

  bool written = RunStep(TFileStep::Write, [&] {
                   return WriteAll(fd, bytes, 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
                 }) &&
                 RunStep(TFileStep::Sync, [&] { return fsync(fd) == 0; });
  if (!written) {
    int err = errno;
    // Undo from the journal's copy of the old content, so that a failure
    // means "nothing changed"; if even that fails, the journal stays and the
    // next open finishes the new content instead.
    int jread = open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    bool undone = jread >= 0 && CopyRange(jread, OldContentOffset(header), fd, 0, header.oldLength) &&
                  ftruncate(fd, old.st_size) == 0 && fsync(fd) == 0;
    if (jread >= 0) close(jread);
    if (undone) {
      unlink(journal.c_str());
      SyncFolder(folder);
    }
    close(fd);
    FailUnlocked("write", err);
  }
  struct stat now;
  fstat(fd, &now);
  close(fd);
  unlink(journal.c_str());
  SyncFolder(folder);
  Remember(ReadPath(), now, bytes);
}

}  // namespace keepwise::platform
