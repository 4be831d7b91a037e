/*
 * Reads standard input whole, checks that a store's file can be opened before the store touches
 * it, and prints the store's notes; a failed read or check leaves as TToolError with kCannotRead.
 */
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/tool_error.h"

namespace keepwise::cli {

std::string ReadAll(std::istream& input) {
  std::string bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  if (input.bad()) throw TToolError(kCannotRead, std::string("standard input: cannot read it: ") + std::strerror(errno));
  return bytes;
}

bool ProbeReadable(const std::string& path, const std::string& shown) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat below then
  // turns it away as no regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return false;
  const auto cannotRead = [&](const char* reason) {
    return TToolError(kCannotRead, shown + ": cannot read it: " + reason);
  };
  if (fd < 0) throw cannotRead(std::strerror(errno));
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) throw cannotRead("it is not a regular file");
  return true;
}

void ShowNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "keepwise: note: %s\n", note.c_str());
}

}  // namespace keepwise::cli
