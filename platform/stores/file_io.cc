/*
 * Finds configuration folders, resolves symbolic links in paths, and reads, writes, copies and
 * hashes file ranges. Link resolution is done by name, one path part at a time, and ends in either
 * a link-free path or an error text. File contents move through pread and pwrite at explicit
 * offsets, so a descriptor's own position is neither used nor changed. Large contents pass in
 * kChunk pieces, and TChunkedFileWriter hashes what it writes in the same piece sizes as
 * HashOfRange, so the two results can be compared.
 */
#include <keepwise/platform/stores/file_io.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace keepwise::platform {

namespace {

// Files are copied and hashed in pieces of this size, so that no step holds
// a second copy of a large file in memory.
constexpr size_t kChunk = 1 << 16;

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// The names of `path` between its slashes, last first, so that the next one
// to walk is at the back.
std::vector<std::string> NamesLastFirst(const std::string& path) {
  std::vector<std::string> names;
  size_t end = path.size();
  while (end > 0) {
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Doubled and trailing slashes give empty names, which are skipped: "/a//b" yields "b", then
    // "a".
    if (end > start) names.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
  return names;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit. The entry's strings lie in this buffer, so pw_dir
  // must be copied out before it goes.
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

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    // Only ERANGE means the buffer was too small; with any other error a larger one would not
    // help.
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

void TDescriptor::Close() {
  if (fd_ < 0) return;
  // close may change errno, and a caller closing on a failure path still has to report the first
  // error. The descriptor becomes -1, so a second Close does nothing.
  const int err = errno;
  close(std::exchange(fd_, -1));
  errno = err;
}

TFollowedPath FollowOwnLinks(const std::string& path) {
  // `done` is the part walked, every link in it followed; "" is the root.
  std::string done;
  std::vector<std::string> rest = NamesLastFirst(path);
  if (path.empty() || path.front() != '/') {
    const std::string here = CurrentFolder();
    if (here.empty()) return {"", "the current folder of " + path + " cannot be known"};
    std::vector<std::string> names = NamesLastFirst(here);
    rest.insert(rest.end(), names.begin(), names.end());
  }
  bool missing = false;  // nothing below a missing name can be a link
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.back());
    rest.pop_back();
    if (name == ".") continue;
    // ".." can be taken textually here because `done` holds no links: "/a/b" becomes "/a", and at
    // the root it stays at the root. After a missing name it is kept as an ordinary name.
    if (name == ".." && !missing) {
      done.erase(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    const std::string next = done + "/" + name;
    struct stat st;
    if (!missing) missing = lstat(next.c_str(), &st) != 0;
    if (missing || !S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    // Root's links are followed too: root may write whatever they lead to.
    struct stat folder;
    const bool trusted = st.st_uid == geteuid() || st.st_uid == 0 ||
                         (stat(done.empty() ? "/" : done.c_str(), &folder) == 0 && folder.st_uid == st.st_uid);
    if (!trusted) {
      return {"", next + " is a link that user " + std::to_string(st.st_uid) +
                      " made, who is neither this user nor root nor the owner of its folder, so it is never followed"};
    }
    // This also ends a link that leads to itself. The message spells the limit out, so it has to
    // change together with kMaxLinks.
    if (++links > kMaxLinks) return {"", next + " leads through more than 40 links"};
    // One byte more than the size lstat gave: a 10-byte target gets 11 bytes, and a read that
    // fills all 11 shows that the link has changed or was cut short.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return {"", next + " cannot be followed (" + std::string(std::strerror(errno)) + ")"};
    // The link read must be the one whose owner was checked.
    struct stat again;
    if (lstat(next.c_str(), &again) != 0 || again.st_ino != st.st_ino || again.st_uid != st.st_uid ||
        static_cast<size_t>(n) >= target.size()) {
      return {"", next + " changed while it was followed"};
    }
    const std::string link(target.data(), static_cast<size_t>(n));
    // `done` does not hold the link's own name yet, so a relative target goes on from the link's
    // folder. With "/a/l/x" and l leading to "../b", the walk goes on with "..", "b", "x" and ends
    // at "/b/x".
    if (!link.empty() && link.front() == '/') done.clear();
    std::vector<std::string> names = NamesLastFirst(link);
    rest.insert(rest.end(), names.begin(), names.end());
  }
  return {done.empty() ? "/" : done, ""};
}

std::string CurrentUserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
  if (config && config[0] == '/') return WithoutTrailingSlashes(config);
  std::string home = HomeFolder();
  if (home.empty()) return "";
  return WithoutTrailingSlashes(home) + "/.config";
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

bool MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty() || folder == "/" || folder == ".") return true;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return true;
  if (!MakeFolders(FolderOf(folder), mode)) return false;
  // EEXIST counts as success, since another process may make the folder after the stat above.
  return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    // pwrite may take only part of the bytes, so the loop goes on from where it stopped.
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

bool ReadExactlyAt(int fd, char* out, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The end of the file sets no errno, so a range that is cut short is reported as EIO.
      if (n == 0) errno = EIO;
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Pieces are copied front to back. Within one file, a target that begins inside a source of more
// than one piece would overwrite bytes not yet read.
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

mode_t WithoutUmask(mode_t mode) {
  // umask tells the old mask only by setting a new one, so the second call puts it back. With mask
  // 022, 0666 becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

// A file's own fsync need not store its name; syncing the folder makes a creation or rename in it
// last.
bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  int err = errno;
  close(fd);
  errno = err;
  return ok;
}

void RemoveLeftovers(const std::string& folder, const std::string& base) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  RemoveLeftoversAt(fd, base);
  close(fd);
}

void RemoveLeftoversAt(int folderFd, const std::string& base) {
  const std::string prefix = base + ".tmp-";
  // The listing gets a descriptor of its own; the caller's stays open.
  int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    // fdopendir takes the descriptor over only when it succeeds; after that, closedir closes it.
    close(listFd);
    return;
  }
  std::vector<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // Exactly six characters must follow the prefix: for base "a.ini", "a.ini.tmp-Ab12Cd" matches
    // and "a.ini.tmp-backup1" does not. Names are copied and removed after the listing, so that
    // removals do not disturb readdir.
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

// Whole 8-byte words are mixed first, then the remaining bytes singly, so the split matters: 12
// bytes added as 4 and 8 hash differently from 12 at once. Every Add but the last must therefore
// get a multiple of 8 bytes.
void THash::Add(std::string_view bytes) {
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    value_ = (value_ ^ word) * 0x100000001b3ULL;
  }
  for (; at < bytes.size(); ++at) value_ = (value_ ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3ULL;
}

TChunkedFileWriter::TChunkedFileWriter(int fd, off_t offset) : fd_(fd), offset_(offset) { buffer_.reserve(kChunk); }

void TChunkedFileWriter::Put(std::string_view bytes) {
  // After a failed write the remaining bytes are dropped, and Finish reports the error. Putting
  // 70000 bytes into an empty buffer writes 65536 and keeps 4464.
  while (!bytes.empty() && error_ == 0) {
    const size_t piece = std::min(bytes.size(), kChunk - buffer_.size());
    buffer_.append(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
    if (buffer_.size() == kChunk) Flush();
  }
}

bool TChunkedFileWriter::Finish() {
  if (error_ == 0) Flush();
  errno = error_;
  return error_ == 0;
}

// Writes the buffer out whole; every piece but the last is kChunk bytes, a
// multiple of 8, as THash needs.
void TChunkedFileWriter::Flush() {
  if (!WriteAll(fd_, buffer_, offset_)) {
    // Zero in error_ means no failure, so a failure must never store it.
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  // Hash, offset and size advance only after the write succeeded, so they cover just the pieces
  // written whole.
  hash_.Add(buffer_);
  offset_ += static_cast<off_t>(buffer_.size());
  size_ += buffer_.size();
  buffer_.clear();
}

uint64_t HashOf(std::string_view bytes) {
  THash hash;
  hash.Add(bytes);
  return hash.Value();
}

// Gives the same value as HashOf for the same bytes, because kChunk is a multiple of 8. A range
// that reaches past the end of the file gives nullopt.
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

}  // namespace keepwise::platform
