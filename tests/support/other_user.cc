/*
 * Runs test code under other user ids by changing the ids in a forked child only, so the test
 * process itself stays root. PrepareFolderFor and StartAs each derive the settings folder from the
 * uid, and only PrepareFolderFor creates it, so it has to run before StartAs for HOME to exist in
 * the child. WhyNoOtherUsers probes the program's folder through such a child too.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <keepwise/platform/core/system.h>

namespace testing_support {

namespace {

std::string UserFolder(const TTestFolder& folder, const TOtherUser& user) {
  return folder.File("user-" + std::to_string(user.uid));
}

// True when `user` may enter `folder`: asked of the kernel by a child that
// takes the user's ids, since every folder above counts too.
bool CanEnter(const TOtherUser& user, const std::string& folder) {
  pid_t child = StartChild([&] {
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) return 98;
    // access checks the real ids, which setuid called as root has changed as well.
    return access(folder.c_str(), X_OK) == 0 ? 0 : 1;
  });
  // A child that could not take the ids (98) also counts as unable to enter.
  return WaitForChild(child) == 0;
}

}  // namespace

std::string WhyNoOtherUsers() {
  if (geteuid() != 0) return "needs root to act as other users";
  const std::string exeDir = keepwise::platform::ExtractFilePath(keepwise::platform::ExeFileName());
  for (const TOtherUser& user : {kUserA, kUserB}) {
    if (!CanEnter(user, exeDir)) {
      return "user " + std::to_string(user.uid) + " cannot enter " + exeDir +
             "; build in a folder that every user may enter to run this test";
    }
  }
  return "";
}

std::string PrepareFolderFor(const TTestFolder& folder, const TOtherUser& user) {
  chmod(folder.Path().c_str(), 0755);
  std::string home = UserFolder(folder, user);
  mkdir(home.c_str(), 0700);
  if (chown(home.c_str(), user.uid, user.gid) != 0) std::perror(home.c_str());
  return home;
}

pid_t StartAs(const TTestFolder& folder, const TOtherUser& user, const std::function<int()>& body) {
  const std::string home = UserFolder(folder, user);
  return StartChild([&] {
    std::vector<gid_t> groups = user.groups;
    groups.insert(groups.begin(), user.gid);
    // setuid comes last because it gives up the root rights that setgroups and setgid need.
    // setgroups replaces the whole list, so kUserA is left with groups 20001 and 20100.
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
      std::perror("taking the other user's ids");
      return 98;
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return body();
  });
}

int RunAs(const TTestFolder& folder, const TOtherUser& user, const std::function<int()>& body) {
  return WaitForChild(StartAs(folder, user, body));
}

}  // namespace testing_support
