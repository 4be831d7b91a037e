// Parts of a test run in a child process made by fork(): a crash, a kill or
// another user's ids then touch only the child, and the test reads its exit
// code.
#pragma once

#include <sys/types.h>

#include <functional>

namespace testing_support {

// Runs `body` in a child process made by fork() and returns its id. The child
// ends with _exit(body's result), or 99 when body throws (after writing the
// exception's message to stderr), so it never runs the test program's own
// cleanup.
pid_t StartChild(const std::function<int()>& body);
// Waits for `child`; its exit code, or 128 + the signal that ended it, or -1
// when it cannot be waited for.
int WaitForChild(pid_t child);

}  // namespace testing_support
