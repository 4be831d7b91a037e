/*
 * Runs a demo program on an X server of its own and works it as a user would, with mouse,
 * keyboard, clipboard and screen pictures. A TDemoSession brings up the server, the X connection
 * and the window manager; Start then launches the program and remembers its window, which the
 * clicks, pixel reads and closing use, so Start has to come first. The free functions give the
 * designed positions and the expected ini text that tests compare with.
 */
#include "tests/demo/demo_program.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace gui_testing {

// Left, top, width and height inside the window's client area, which is how Click and
// MemoColorOnScreen use them.
const std::vector<TDesignRect> kDesign = {
    {"Label1", {32, 32, 99, 13}},     {"Label2", {32, 120, 309, 13}},    {"Label3", {32, 72, 167, 13}},
    {"Edit1", {32, 48, 193, 21}},     {"Button1", {104, 320, 209, 25}},  {"Memo1", {32, 136, 345, 169}},
    {"CheckBox1", {240, 50, 97, 17}}, {"Edit2", {32, 88, 193, 21}},
};

TRect DesignRectOf(const std::string& name) {
  for (const TDesignRect& d : kDesign) {
    if (name == d.name) return d.rect;
  }
  throw std::invalid_argument("no control " + name);
}

TKeys DesignedKeys() {
  return {{"Caption", "Keepwise Demo - example.com"},
          {"Left", "311"},
          {"Top", "117"},
          {"Width", "410"},
          {"Height", "395"},
          {"Edit1.Text", "Edit1"},
          {"Memo1.Color", "-16777211"},
          {"CheckBox1.Checked", "False"}};
}

// Replaces values in place and keeps the order; a change whose name is not among the keys has no
// effect.
TKeys With(TKeys keys, const TKeys& changes) {
  for (const auto& [name, value] : changes) {
    for (auto& key : keys) {
      if (key.first == name) key.second = value;
    }
  }
  return keys;
}

std::string IniText(const TKeys& keys) {
  std::string text = "[Form1]\r\n";
  for (const auto& [name, value] : keys) text += name + "=" + value + "\r\n";
  return text;
}

// Swaps the lowest and third bytes: 0x112233 becomes 0x332211.
uint32_t ScreenRGB(uint32_t bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

TDemoSession::TDemoSession() : TDemoSession("1280x1024", {}) {}

TDemoSession::TDemoSession(const std::string& screenSize, const std::vector<TRect>& monitors,
                           const std::string& program)
    : server(folder.Path(), screenSize),
      exe_(testing_support::InstallProgram(program.empty() ? KEEPWISE_DEMO_PROGRAM : program, folder.Path())),
      windowClass_(std::filesystem::path(exe_).filename().string()) {
  x.emplace(server.Display());
  // The monitors are set before the window manager starts, so it sees the final layout from the
  // beginning; ChangeMonitors restarts it for the same reason.
  if (!monitors.empty()) x->SetMonitors(monitors);
  windowManager.emplace(server.Display(), folder.Path());
}

TDemoSession::~TDemoSession() {
  // The server is a member and goes only after this body, so its clients are ended while it still
  // runs.
  program_.reset();
  x.reset();
  windowManager.reset();
}

void TDemoSession::ChangeMonitors(const std::vector<TRect>& monitors) {
  windowManager.reset();
  x->SetMonitors(monitors);
  windowManager.emplace(server.Display(), folder.Path());
}

// Takes effect at the next Start, which then uses the returned folder as both home and
// configuration folder.
std::string TDemoSession::RunProgramAs(const testing_support::TOtherUser& user) {
  user_ = user;
  home_ = testing_support::PrepareFolderFor(folder, user);
  return home_;
}

unsigned long TDemoSession::Start() {
  program_.reset();
  std::vector<std::string> argv{exe_};
  std::string home = folder.Path(), config = folder.Path() + "/config";
  if (user_) {
    argv = {"setpriv", "--reuid=" + std::to_string(user_->uid), "--regid=" + std::to_string(user_->gid),
            "--clear-groups", exe_};
    home = config = home_;
  }
  program_.emplace(argv,
                   std::vector<std::string>{"DISPLAY=" + server.Display(), "HOME=" + home, "XDG_CONFIG_HOME=" + config},
                   ProgramLog());
  window_ = x->WaitForWindowWhere([&](unsigned long w) { return x->WindowClass(w) == windowClass_; });
  if (window_ == 0) return 0;
  // Input goes to the focused window, and pictures need the window drawn:
  // its background shows near its top left corner, or near the screen's
  // left or top edge for a window that starts partly off the screen.
  WaitFor([&] {
    TRect client = x->ClientRect(window_);
    // A window one pixel high (from a damaged file) has only its first row.
    int px = std::min(std::max(1, 1 - client.left), std::max(0, client.width - 1));
    // Picks a point that is on the screen: with the client area's top at -5 this gives 6, which is
    // screen row 1. A height of 1 gives 0.
    int py = std::min(std::max(1, 1 - client.top), std::max(0, client.height - 1));
    try {
      return x->FrameExtents(window_).top > 0 && x->ActiveWindow() == window_ && PixelAt(px, py) == 0xF0F0F0;
    } catch (const std::exception&) {
      return false;  // it moved or changed size while being captured: it is still being placed
    }
  });
  return window_;
}

std::optional<int> TDemoSession::WaitForExit() { return program_->WaitForExit(15s); }

void TDemoSession::ClickAtClient(int cx, int cy) {
  TRect client = x->ClientRect(window_);
  XdoTool(server.Display(),
          {"mousemove", std::to_string(client.left + cx), std::to_string(client.top + cy), "click", "1"},
          folder.File("xdotool.log"));
}

void TDemoSession::Click(const std::string& control) {
  TRect r = DesignRectOf(control);
  // The middle of the control; for Edit1 that is 128, 58.
  ClickAtClient(r.left + r.width / 2, r.top + r.height / 2);
}

void TDemoSession::Type(const std::string& text) {
  // The two dashes let the text itself begin with a dash.
  XdoTool(server.Display(), {"type", "--delay", "15", "--", text}, folder.File("xdotool.log"));
}

void TDemoSession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  XdoTool(server.Display(), args, folder.File("xdotool.log"));
}

std::optional<std::string> TDemoSession::CopyTextOf(const std::string& control) {
  Click(control);
  Keys({"ctrl+a", "ctrl+c"});
  std::optional<std::string> text;
  WaitFor([&] { return (text = x->ReadClipboard(1s)).has_value(); }, 5s);
  return text;
}

// Input is handled in order, so an answer to the copy shows that what was sent earlier has been
// dealt with. It moves the focus to Edit1.
bool TDemoSession::SyncWithProgram() { return CopyTextOf("Edit1").has_value(); }

bool TDemoSession::SyncWithUnclickableProgram() { return x->ReadClipboard(5s).has_value(); }

uint32_t TDemoSession::PixelAt(int px, int py) { return x->Capture(window_).At(px, py); }

uint32_t TDemoSession::MemoColorOnScreen() {
  TRect memo = DesignRectOf("Memo1");
  // Ten pixels in from the lower right corner, at 367, 295, away from text that starts at the top
  // left.
  return PixelAt(memo.left + memo.width - 10, memo.top + memo.height - 10);
}

std::optional<int> TDemoSession::CloseAndWait() {
  x->CloseThroughWindowManager(window_);
  return WaitForExit();
}

std::optional<int> TDemoSession::Cycle() {
  // Without a window there is nothing to close, and the caller gets no exit code.
  if (Start() == 0) return std::nullopt;
  return CloseAndWait();
}

}  // namespace gui_testing
