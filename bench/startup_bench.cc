// Time from starting a program to its first top-level window being mapped,
// for two programs started in turn, and the ratio of their medians.
//
//   startup_bench RUNS PROGRAM BASELINE
//
// Each program runs from a copy in a private folder of the kind the tests
// use (HOME and XDG_CONFIG_HOME point into it, so the user's own files and the
// build folder's stay untouched), PROGRAM with a Settings.ini of the demo's
// eight entries beside it, so that a start has something to load. Both run on
// a private Xvfb with no window manager, which no desktop shares: any window
// mapped on the display while a program starts counts as that program's.
// Each program is started RUNS times, the two alternating so that a change in
// the machine's load falls on both alike; one unmeasured start of each comes
// first, so that neither pays for loading its files into the cache.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = std::chrono::seconds(20);

// The demo's eight remembered entries, as it saves them at its designed place.
constexpr char kDemoSettings[] =
    "[Form1]\r\nCaption=Keepwise Demo\r\nLeft=311\r\nTop=117\r\nWidth=410\r\nHeight=395\r\n"
    "Edit1.Text=Edit1\r\nMemo1.Color=-16777211\r\nCheckBox1.Checked=False\r\n";

// A copy of `program` in a folder of its own inside `folder`, so that what it
// reads and writes beside itself lies there; returns the copy's path.
std::string CopyToOwnFolder(const testing_support::TTestFolder& folder, const std::string& program,
                            const std::string& subfolder) {
  const std::filesystem::path target = folder.File(subfolder);
  std::filesystem::create_directory(target);
  const std::filesystem::path copy = target / std::filesystem::path(program).filename();
  std::filesystem::copy_file(program, copy);
  return copy.string();
}

// Waits for the next MapNotify of a top-level window; nothing when the time
// runs out first.
std::optional<Clock::time_point> WaitForMap(Display* display, Clock::time_point deadline) {
  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) return Clock::now();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left));
  }
}

// Drops what the previous program's windows left in the queue.
void DrainEvents(Display* display) {
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

// Seconds from fork to the first map, or a negative number when the program
// showed no window in time.
double TimeOneStart(Display* display, const std::string& program) {
  DrainEvents(display);
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  std::optional<Clock::time_point> mapped = WaitForMap(display, start + kTimeout);
  // Killed, not closed: a closing demo would save, and the next start would
  // then load something else than the first.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!mapped) return -1;
  return std::chrono::duration<double>(*mapped - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM BASELINE\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  testing_support::TTestFolder folder;
  std::optional<gui_testing::TXServer> server;
  std::string programs[2];
  try {
    programs[0] = CopyToOwnFolder(folder, argv[2], "program");
    programs[1] = CopyToOwnFolder(folder, argv[3], "baseline");
    testing_support::WriteWholeFile(folder.File("program/Settings.ini"), kDemoSettings);
    server.emplace(folder.Path());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  setenv("DISPLAY", server->Display().c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  std::vector<double> times[2];
  for (int run = -1; run < runs; ++run) {
    for (int p = 0; p < 2; ++p) {
      const double seconds = TimeOneStart(display, programs[p]);
      if (seconds < 0) {
        std::fprintf(stderr, "%s showed no window within %lld s\n", programs[p].c_str(),
                     static_cast<long long>(kTimeout.count()));
        return 1;
      }
      if (run >= 0) times[p].push_back(seconds);
    }
  }
  XCloseDisplay(display);

  const double medians[2] = {Median(times[0]), Median(times[1])};
  std::printf("%-40s %12s %12s %12s\n", "start to window mapped", "median ms", "min ms", "max ms");
  for (int p = 0; p < 2; ++p) {
    const auto [low, high] = std::minmax_element(times[p].begin(), times[p].end());
    std::printf("%-40s %12.2f %12.2f %12.2f\n", programs[p].substr(programs[p].rfind('/') + 1).c_str(),
                medians[p] * 1e3, *low * 1e3, *high * 1e3);
  }
  const double ratio = medians[0] / medians[1];
  std::printf("ratio of medians (%d starts each): %.3fx (target at most 1.2x: %s)\n", runs, ratio,
              ratio <= 1.2 ? "met" : "missed");
  return 0;
}
