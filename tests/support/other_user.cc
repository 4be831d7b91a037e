#include "tests/support/other_user.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace testing_support {

namespace {

std::string UserFolder(const TTestFolder& folder, const TOtherUser& user) {
  return folder.File("user-" + std::to_string(user.uid));
}

}  // namespace

bool CanBecomeOtherUsers() { return geteuid() == 0; }

std::string PrepareFolderFor(const TTestFolder& folder, const TOtherUser& user) {
  chmod(folder.Path().c_str(), 0755);
  std::string home = UserFolder(folder, user);
  mkdir(home.c_str(), 0700);
  if (chown(home.c_str(), user.uid, user.gid) != 0) std::perror(home.c_str());
  return home;
}

pid_t StartAs(const TTestFolder& folder, const TOtherUser& user, const std::function<int()>& body) {
  std::string home = UserFolder(folder, user);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child != 0) return child;
  std::vector<gid_t> groups = user.groups;
  groups.insert(groups.begin(), user.gid);
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
    std::perror("taking the other user's ids");
    _exit(98);
  }
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  int code = 99;
  try {
    code = body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "child %d (uid %d): %s\n", static_cast<int>(getpid()), static_cast<int>(user.uid),
                 error.what());
  } catch (...) {
    std::fprintf(stderr, "child %d: unknown exception\n", static_cast<int>(getpid()));
  }
  std::fflush(nullptr);
  _exit(code);
}

int WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunAs(const TTestFolder& folder, const TOtherUser& user, const std::function<int()>& body) {
  return WaitForChild(StartAs(folder, user, body));
}

}  // namespace testing_support
