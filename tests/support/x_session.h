// What GUI tests need to run real windows: a private X server (Xvfb) on a
// free display, a window manager (openbox) on it, a connection of the test's
// own that reads what the server and the window manager say about a window,
// and child processes (the program under test, xdotool) with bounded waits.
// Every wait has a timeout, so a broken program fails a test instead of
// hanging it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace gui_testing {

using namespace std::chrono_literals;

struct TRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};
std::ostream& operator<<(std::ostream& out, const TRect& rect);

struct TExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Polls `condition` every 10 ms until it holds or `timeout` has passed;
// returns whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// A child process with the test's environment plus `extraEnv` ("NAME=value"),
// its standard output and error going to `logPath`. The destructor kills it if
// it still runs.
class TProcess {
 public:
  TProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
           const std::string& logPath);
  // Takes over a child that was forked by other means.
  explicit TProcess(pid_t pid);
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  void Signal(int signal);
  // The exit status once the process has ended within `timeout`; nullopt when
  // it still runs (or was ended by a signal: then -signal is returned).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs xdotool on `display` with `args` and waits at most 10 s; returns its
// exit status (-1 on timeout).
int XdoTool(const std::string& display, const std::vector<std::string>& args, const std::string& logPath);

// Xvfb with one screen of `size` ("1280x1024") at 24 bits, on a display
// number it picks itself.
class TXServer {
 public:
  explicit TXServer(const std::string& folder, const std::string& size = "1280x1024");  // throws when it does not come up
  ~TXServer();
  const std::string& Display() const { return display_; }
  // Ends the server, and with it every client's connection.
  void Stop();

 private:
  std::string display_;
  std::optional<TProcess> process_;
};

// openbox with its configuration and cache in `folder`.
class TWindowManager {
 public:
  TWindowManager(const std::string& display, const std::string& folder);  // waits until it manages
  ~TWindowManager();

 private:
  std::optional<TProcess> process_;
};

// An image of a window's client area, pixels as 0xRRGGBB; what lies beyond
// the screen is black.
struct TImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }
};

// The test's own connection to the display.
class TDisplay {
 public:
  explicit TDisplay(const std::string& display);
  ~TDisplay();
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  const std::string& Name() const { return name_; }

  // The top-level client windows: those the window manager lists
  // (_NET_CLIENT_LIST), or the mapped children of the root without one.
  std::vector<unsigned long> ClientWindows();
  // Waits for a client window whose title is `title`; 0 when none came.
  unsigned long WaitForWindow(const std::string& title, std::chrono::milliseconds timeout = 15s);
  // Waits for a client window other than `except` whose title is `title`.
  unsigned long WaitForOtherWindow(const std::string& title, unsigned long except,
                                   std::chrono::milliseconds timeout = 10s);
  // Waits for a client window for which `wanted` holds; 0 when none came.
  unsigned long WaitForWindowWhere(const std::function<bool(unsigned long)>& wanted,
                                   std::chrono::milliseconds timeout = 15s);
  bool Exists(unsigned long window);
  bool WindowManagerRunning();
  // Makes the screen show as these monitors (RandR monitors, the first one
  // primary), in place of the ones set before; the window manager learns
  // of them from the server.
  void SetMonitors(const std::vector<TRect>& monitors);
  // Maps a panel along the top of the screen, `height` pixels high from
  // `left` to `right` (exclusive), which the window manager keeps out of the
  // work area (_NET_WM_STRUT_PARTIAL); returns the panel's window.
  unsigned long AddTopPanel(int left, int right, int height);
  // The window manager's work area of the first desktop (_NET_WORKAREA);
  // zero without one.
  TRect WorkArea();
  // Maps a window of its own and waits until the window manager frames it:
  // a window manager announces itself before it manages windows.
  bool WindowManagerManages(std::chrono::milliseconds timeout);
  // The window that has the focus as the window manager says (_NET_ACTIVE_WINDOW).
  unsigned long ActiveWindow();

  std::string Title(unsigned long window);
  std::string WindowClass(unsigned long window);
  TRect ClientRect(unsigned long window);
  // _NET_FRAME_EXTENTS; zero when not set.
  TExtents FrameExtents(unsigned long window);
  // The client rectangle grown by the frame extents.
  TRect OuterRect(unsigned long window);
  std::vector<std::string> WmState(unsigned long window);  // _NET_WM_STATE atom names
  bool IsMaximized(unsigned long window);
  bool IsMinimized(unsigned long window);
  // Whether the window and every window around it are mapped, so that it
  // shows: a minimized window is not, nor one whose frame the window
  // manager has not mapped again yet.
  bool Shows(unsigned long window);

  // Requests to the window manager, as a pager or the user would make them.
  void CloseThroughWindowManager(unsigned long window);
  void MoveResize(unsigned long window, const TRect& outer);
  void Maximize(unsigned long window);
  void Unmaximize(unsigned long window);
  void Minimize(unsigned long window);

  TImage Capture(unsigned long window);
  // The CLIPBOARD selection as UTF-8 text; nullopt when nobody owns it or
  // the owner does not answer within `timeout`.
  std::optional<std::string> ReadClipboard(std::chrono::milliseconds timeout = 5s);

 private:
  unsigned long AtomOf(const char* name);
  void SendToRoot(unsigned long window, const char* message, const std::vector<long>& data);
  std::vector<unsigned long> ReadCardinals(unsigned long window, const char* property, unsigned long type);

  std::string name_;
  void* display_ = nullptr;  // Display*
  unsigned long selectionWindow_ = 0;
  size_t monitorsSet_ = 0;
};

}  // namespace gui_testing
