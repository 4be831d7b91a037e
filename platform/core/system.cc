/*
 * Asks Linux's /proc for the program's path and splits paths at slashes.
 */
#include <keepwise/platform/core/system.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <vector>

#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {

std::string ExeFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      throw EFileError(Format("Cannot find the path of the running program: %s", {std::strerror(errno)}));
    }
    // readlink cuts a long path silently and adds no terminating zero. A result that fills the
    // buffer may be cut, so it is read again with twice the room.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

}  // namespace keepwise::platform
