/*
 * Starts a program with its three standard streams on pipes, feeds it the input and collects its
 * output and exit code. RunTool puts the path of the built tool in front and hands over to
 * RunProgram, whose result ExpectRun then checks. One poll loop serves all three pipes, because
 * writing everything before reading could leave both sides waiting on full pipes.
 */
#include "tests/cli/run_tool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace cli_test {

namespace {

// Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of its
// own input, it would never see that input end. RunProgram closes both ends itself.
struct TPipe {
  int read = -1, write = -1;
  TPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
};

}  // namespace

TToolRun RunProgram(const std::vector<std::string>& command, const std::string& input) {
  // A tool that stops reading must fail its write, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  TPipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicated descriptors do not carry close-on-exec, so 0, 1 and 2 stay open in the program.
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held these write ends, reading the output would never reach its end.
  close(in.read);
  close(out.write);
  close(err.write);
  if (spawned != 0) {
    close(in.write);
    close(out.read);
    close(err.read);
    throw std::runtime_error("cannot start " + command[0]);
  }
  TToolRun run;
  size_t written = 0;
  int inFd = in.write;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out.read, errFd = err.read;
  while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
    // poll skips negative descriptors, so a finished stream is marked with -1.
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inFd >= 0 && fds[0].revents) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    const auto drain = [](int& fd, short revents, std::string& to) {
      if (fd < 0 || !revents) return;
      char buffer[65536];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        to.append(buffer, static_cast<size_t>(n));
      } else {
        close(fd);
        fd = -1;
      }
    };
    drain(outFd, fds[1].revents, run.out);
    drain(errFd, fds[2].revents, run.err);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by signal 9 gives 137.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return run;
}

TToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input) {
  std::vector<std::string> command{KEEPWISE_TOOL_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, input);
}

void ExpectRun(const TToolRun& run, int code, const std::string& out) {
  EXPECT_EQ(run.code, code) << run.err;
  EXPECT_EQ(run.out, out);
  if (code == 0) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.err.rfind("keepwise: ", 0), 0u) << run.err;
  }
}

}  // namespace cli_test
