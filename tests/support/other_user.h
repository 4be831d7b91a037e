// Parts of a test run as another user. Tests run as root, so a child process
// may take any user and group ids: that shows what an ordinary user, who
// owns neither the folder nor the files of someone else, can do with them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace testing_support {

struct TOtherUser {
  uid_t uid;
  gid_t gid;                  // the primary group
  std::vector<gid_t> groups;  // further groups the user belongs to
};

// Users and a group that exist only as numbers, shared by the two users.
constexpr gid_t kSharedGroup = 20100;
inline const TOtherUser kUserA{20001, 20001, {kSharedGroup}};
inline const TOtherUser kUserB{20002, 20002, {kSharedGroup}};

// Why parts of a test cannot run as another user here, "" when they can:
// the tests must run as root, and the other users must be able to enter the
// test program's folder (a build below a folder only root may enter, such as
// /root, keeps them out). Such tests skip themselves with this reason.
std::string WhyNoOtherUsers();

// Lets every user reach the test folder (it is made for root alone) and
// makes `user` a settings folder of its own in it, which the child processes
// of RunAs get as HOME and XDG_CONFIG_HOME. Returns that folder.
std::string PrepareFolderFor(const TTestFolder& folder, const TOtherUser& user);

// Starts `body` in a child process running as `user` with the folder that
// PrepareFolderFor made; the child ends with body's result, or 99 when it
// throws (the message goes to stderr). Returns the child's id.
pid_t StartAs(const TTestFolder& folder, const TOtherUser& user, const std::function<int()>& body);
// StartAs, then WaitForChild (child_process.h).
int RunAs(const TTestFolder& folder, const TOtherUser& user, const std::function<int()>& body);

}  // namespace testing_support
