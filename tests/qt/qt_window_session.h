// A Qt program under test on a private X server with openbox: its own copy
// in the test's folder (so that an INI file beside it lies there), its own
// runtime folder, and the window it shows found by its title.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

namespace gui_testing {

class QtWindowSession {
 public:
  // `program` copied into the test's folder; a screen of `screenSize` shown
  // as `monitors` (the server's own one when empty).
  QtWindowSession(const std::string& program, const std::string& screenSize = "1280x1024",
                  const std::vector<TRect>& monitors = {});
  ~QtWindowSession();

  std::string File(const std::string& name) const { return folder.File(name); }
  std::string Log() const;

  // Starts the program with `args` and waits for its window titled `title`,
  // then until `ready` holds (by default: framed and active); returns the
  // window, 0 when it did not come or did not get ready.
  unsigned long Start(const std::vector<std::string>& args, const std::string& title,
                      const std::function<bool(unsigned long)>& ready = {});
  unsigned long Window() const { return window_; }
  std::optional<int> CloseAndWait();
  // The program's exit status once it has ended within `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 15s);
  bool Running();
  // Shows the screen as other monitors and starts the window manager again,
  // as a new session on them would.
  void ChangeMonitors(const std::vector<TRect>& monitors);

  // User input through xdotool, at a point of the window's client area.
  void ClickAtClient(int x, int y);
  void Keys(const std::vector<std::string>& keys);
  void Type(const std::string& text);

  testing_support::TTestFolder folder;
  TXServer server;
  std::optional<TWindowManager> windowManager;
  std::optional<TDisplay> x;

 private:
  std::string exe_;
  std::optional<TProcess> program_;
  unsigned long window_ = 0;
};

}  // namespace gui_testing
