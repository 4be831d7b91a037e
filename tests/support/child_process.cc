/*
 * Runs a function in a forked child and reduces the way that child ended to one int, in which
 * death by a signal is set apart by an offset of 128.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace testing_support {

pid_t StartChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // what the parent buffered must not be written twice
  pid_t child = fork();
  if (child != 0) return child;
  int code = 99;
  try {
    code = body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "child %d (uid %d): %s\n", static_cast<int>(getpid()), static_cast<int>(getuid()),
                 error.what());
  } catch (...) {
    std::fprintf(stderr, "child %d: unknown exception\n", static_cast<int>(getpid()));
  }
  // _exit does not flush stdio, so output that body left buffered would be lost without this.
  std::fflush(nullptr);
  _exit(code);
}

int WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace testing_support
