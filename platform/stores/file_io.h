// Small file steps that the store file, its lock and its rewrite journal
// share: whole reads and writes at an offset, copies and hashes of a range
// taken in pieces (so that no step holds a second copy of a large file), the
// folder steps around them, and the sink a file's new content is written
// through. Each returns false with errno set when a system call fails.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace keepwise::platform {

// Receives a file's new content piece by piece, in order.
class TContentSink {
 public:
  virtual void Put(std::string_view bytes) = 0;

 protected:
  ~TContentSink() = default;
};

// Gives a file's whole new content to the sink. A store writes its document
// this way, so that a save never holds the new content whole beside the
// document it comes from.
using TContentWriter = std::function<void(TContentSink&)>;

// Closes the descriptor it holds on any way out, keeping errno, so that a
// step that failed can still report why.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() { Close(); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

  int Fd() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }
  void Close();

 private:
  int fd_;
};

// The folder part of `path`: "." when there is none, "/" for the root.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

// Where a path leads once its symbolic links are followed, as the kernel
// follows them, but only through links that this user, root or the owner of
// the folder holding the link owns: the kernel's own rule for sticky folders,
// kept in every folder. In a folder that others may write (a group's program
// folder, say), a link another user made could otherwise turn this user's
// save onto any file this user may write. Parts of the path that do not exist
// are taken as they stand. `refused` is the link not followed, with its
// owner, or the reason the path cannot be followed (too many links).
struct TFollowedPath {
  std::string path;     // the path with its links followed; "" when refused
  std::string refused;  // why not, naming the link; "" when followed
};
TFollowedPath FollowOwnLinks(const std::string& path);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config; "" when neither is known. Asked anew at each call.
std::string CurrentUserConfigFolder();

// Creates `folder` and any missing parents with `mode`; true when it exists.
bool MakeFolders(const std::string& folder, mode_t mode);
bool SyncFolder(const std::string& folder);
// `mode` less the bits the process's umask takes away, as open() would give
// a new file. (The umask can only be read by setting it; it is put back at once.)
mode_t WithoutUmask(mode_t mode);

// Writes all of `bytes` to `fd` from `offset` on, going on after short
// writes and interrupted calls; false, with errno set, when a write fails.
// The file's own position is neither used nor moved.
bool WriteAll(int fd, std::string_view bytes, off_t offset);
// Reads exactly `size` bytes at `offset`; false also when the file ends sooner.
bool ReadExactlyAt(int fd, char* out, size_t size, off_t offset);
// Copies `size` bytes from `from` at `fromOffset` to `to` at `toOffset`.
bool CopyRange(int from, off_t fromOffset, int to, off_t toOffset, uint64_t size);

// Removes the regular files named `<base>.tmp-XXXXXX` in `folder`: what
// crashed writes of `<base>` left. Meant to be called under that file's
// lock, when no live write of it can own one.
void RemoveLeftovers(const std::string& folder, const std::string& base);
// The same in the folder open as `folderFd`.
void RemoveLeftoversAt(int folderFd, const std::string& base);

// A hash (FNV-1a over 8-byte words, then the last bytes one by one) that
// tells two versions of one file apart and notices a journal that the disk
// did not keep whole. It takes a word at a time because every save passes
// the whole new content through it.
// Pieces fed one after the other give the hash of the whole as long as every
// piece but the last has a length that is a multiple of 8.
class THash {
 public:
  void Add(std::string_view bytes);
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ULL;
};
uint64_t HashOf(std::string_view bytes);

// Writes the content a TContentWriter gives to `fd` from `offset` on, in
// pieces of 64 KiB, and hashes it on the way, so that a file's new content is
// never held whole. After the first failed write the rest is dropped;
// Finish() tells.
class TChunkedFileWriter final : public TContentSink {
 public:
  TChunkedFileWriter(int fd, off_t offset);
  void Put(std::string_view bytes) override;
  // Writes what is left; false, with errno set, when any write failed.
  bool Finish();
  uint64_t Size() const { return size_; }
  uint64_t Hash() const { return hash_.Value(); }

 private:
  void Flush();

  int fd_;
  off_t offset_;
  std::string buffer_;
  THash hash_;
  uint64_t size_ = 0;
  int error_ = 0;
};
// The hash of `size` bytes of `fd` from `offset` on; nullopt when they cannot be read.
std::optional<uint64_t> HashOfRange(int fd, off_t offset, uint64_t size);

}  // namespace keepwise::platform
