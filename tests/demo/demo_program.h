// The demo program under test: its own copy in the test's folder (so that
// its Settings.ini lies there), on a private X server with openbox, driven
// as a user drives it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/x_session.h"
#include "tests/support/test_folder.h"

namespace gui_testing {

// Where the design puts a control, in the client area.
struct TDesignRect {
  const char* name;
  TRect rect;
};
extern const std::vector<TDesignRect> kDesign;
TRect DesignRectOf(const std::string& name);

// The eight remembered keys in the order they are saved.
using TKeys = std::vector<std::pair<std::string, std::string>>;
TKeys DesignedKeys();
// `keys` with the values of `changes` put in place.
TKeys With(TKeys keys, const TKeys& changes);
// The Settings.ini that a save of `keys` writes.
std::string IniText(const TKeys& keys);

// 0x00BBGGRR as the screen shows it, 0xRRGGBB.
uint32_t ScreenRGB(uint32_t bgr);

class TDemoSession {
 public:
  TDemoSession();
  // A screen of `screenSize` ("2560x1024") shown as `monitors` (the
  // server's own one when empty), and `program` in place of the demo (the
  // window class of its window is its file name).
  TDemoSession(const std::string& screenSize, const std::vector<TRect>& monitors, const std::string& program = "");
  ~TDemoSession();

  testing_support::TTestFolder folder;
  TXServer server;
  std::optional<TWindowManager> windowManager;
  std::optional<TDisplay> x;

  std::string SettingsPath() const { return folder.File("Settings.ini"); }
  std::string ProgramLog() const { return folder.File("program.log"); }

  // From now on the program runs as `user`, with a settings folder of its
  // own; the program's folder is root's, so the user may not write there.
  // Returns that settings folder.
  std::string RunProgramAs(const testing_support::TOtherUser& user);

  // Starts the program and waits until its window is framed; returns the
  // window (0 when it did not come).
  unsigned long Start();
  // Waits for the program to end; its exit status, or nullopt.
  std::optional<int> WaitForExit();
  TProcess& Program() { return *program_; }
  unsigned long Window() const { return window_; }

  // User input through xdotool.
  void Click(const std::string& control);
  void ClickAtClient(int x, int y);
  void Type(const std::string& text);
  void Keys(const std::vector<std::string>& keys);
  // Ctrl+A, Ctrl+C in `control`, then the clipboard.
  std::optional<std::string> CopyTextOf(const std::string& control);

  // Returns once the program has handled what the server sent it so far
  // (a move, say): it answers the copy of Edit1's text only after that.
  // Changes nothing that the window remembers; false when no answer came.
  bool SyncWithProgram();
  // The same for a window that cannot take a click (a minimized one): the
  // program answers a request for the clipboard it owns only after what the
  // server sent it before. Call SyncWithProgram first, which leaves the
  // program owning the clipboard.
  bool SyncWithUnclickableProgram();
  // The pixel of the client area at x, y, as 0xRRGGBB.
  uint32_t PixelAt(int x, int y);
  // The memo's own colour, taken where no text is.
  uint32_t MemoColorOnScreen();
  // Closes through the window manager and waits for the program to end.
  std::optional<int> CloseAndWait();
  // Start, close without changes, and return the exit status.
  std::optional<int> Cycle();
  // Shows the screen as other monitors (a monitor unplugged, say) and starts
  // the window manager again, as a new session on them would.
  void ChangeMonitors(const std::vector<TRect>& monitors);

 private:
  std::string exe_;
  std::string windowClass_;
  std::optional<testing_support::TOtherUser> user_;
  std::string home_;
  std::optional<TProcess> program_;
  unsigned long window_ = 0;
};

}  // namespace gui_testing
