/*
 * Sets up an X server, a display connection and a window manager around one folder, then runs a
 * copy of the program there, one run at a time. Start() keeps the window it finds in window_,
 * which closing and clicking then work on, so it has to come before them. Keys and text go to
 * whatever has the focus instead.
 */
#include "tests/qt/qt_window_session.h"

#include <filesystem>

namespace gui_testing {

QtWindowSession::QtWindowSession(const std::string& program, const std::string& screenSize,
                                 const std::vector<TRect>& monitors)
    : server(folder.Path(), screenSize), exe_(testing_support::InstallProgram(program, folder.Path())) {
  std::filesystem::create_directory(File("runtime"));
  std::filesystem::permissions(File("runtime"), std::filesystem::perms::owner_all);
  x.emplace(server.Display());
  // Set before the window manager starts, so that it finds these monitors from the beginning.
  if (!monitors.empty()) x->SetMonitors(monitors);
  windowManager.emplace(server.Display(), folder.Path());
}

QtWindowSession::~QtWindowSession() {
  // The server's clients go first; server and folder are members, destroyed only after this body.
  program_.reset();
  x.reset();
  windowManager.reset();
}

std::string QtWindowSession::Log() const { return testing_support::ReadWholeFile(File("program.log")); }

unsigned long QtWindowSession::Start(const std::vector<std::string>& args, const std::string& title,
                                     const std::function<bool(unsigned long)>& ready) {
  program_.reset();
  std::vector<std::string> argv{exe_};
  argv.insert(argv.end(), args.begin(), args.end());
  program_.emplace(argv,
                   std::vector<std::string>{"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb",
                                            "XDG_RUNTIME_DIR=" + File("runtime")},
                   File("program.log"));
  window_ = x->WaitForWindow(title);
  if (window_ == 0) return 0;
  auto framedAndActive = [&](unsigned long w) { return x->FrameExtents(w).top > 0 && x->ActiveWindow() == w; };
  // When the window comes but does not get ready, the result is 0 while window_ keeps the window
  // found.
  if (!WaitFor([&] { return ready ? ready(window_) : framedAndActive(window_); })) return 0;
  return window_;
}

std::optional<int> QtWindowSession::CloseAndWait() {
  x->CloseThroughWindowManager(window_);
  return WaitForExit();
}

std::optional<int> QtWindowSession::WaitForExit(std::chrono::milliseconds timeout) {
  return program_ ? program_->WaitForExit(timeout) : std::nullopt;
}

bool QtWindowSession::Running() { return program_ && program_->Running(); }

void QtWindowSession::ChangeMonitors(const std::vector<TRect>& monitors) {
  windowManager.reset();
  x->SetMonitors(monitors);
  windowManager.emplace(server.Display(), folder.Path());
}

void QtWindowSession::ClickAtClient(int cx, int cy) {
  // xdotool moves the pointer in screen coordinates: with the client area at (100, 50), a click at
  // (20, 10) goes to (120, 60).
  TRect client = x->ClientRect(window_);
  XdoTool(server.Display(),
          {"mousemove", std::to_string(client.left + cx), std::to_string(client.top + cy), "click", "1"},
          File("xdotool.log"));
}

void QtWindowSession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  XdoTool(server.Display(), args, File("xdotool.log"));
}

void QtWindowSession::Type(const std::string& text) {
  // The "--" ends xdotool's options, so that a text such as "-5" is typed.
  XdoTool(server.Display(), {"type", "--delay", "15", "--", text}, File("xdotool.log"));
}

}  // namespace gui_testing
