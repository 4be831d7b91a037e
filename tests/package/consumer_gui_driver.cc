// Drives the consumer's window (tests/consumer/notes_window.cc), built
// against an installed Keepwise, under a private X server with openbox:
// types a title, ticks the check box and writes two lines of notes, closes
// the window, and checks at the second start that all of it came back.
//
//   consumer_gui_driver <notes_window program> <scratch folder>
//
// Exits 0 when the settings came back, 1 (with the reason) otherwise.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <keepwise/platform/stores/ini_file.h>

#include "tests/support/x_session.h"

namespace {

using namespace gui_testing;

const std::string kTitle = "Groceries for Sunday";
const std::string kNotesTyped = "first line\nsecond line";
const std::string kNotesStored = "first line\r\nsecond line";

struct TPoint {
  int x, y;
};
// The middle of each control, in client coordinates, as notes_window.cc designs them.
constexpr TPoint kTitleEdit{176, 28}, kDoneCheck{30, 64}, kNotesMemo{176, 160};

void Check(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

class TNotesSession {
 public:
  TNotesSession(std::string program, std::string folder)
      : program_(std::move(program)), folder_(std::move(folder)), server_(folder_) {
    windowManager_.emplace(server_.Display(), folder_);
    x_.emplace(server_.Display());
  }

  void Start() {
    process_.reset();
    process_.emplace(std::vector<std::string>{program_},
                     std::vector<std::string>{"DISPLAY=" + server_.Display(), "HOME=" + folder_,
                                              "XDG_CONFIG_HOME=" + folder_ + "/config"},
                     folder_ + "/notes_window.log");
    window_ = x_->WaitForWindow("Consumer Notes");
    Check(window_ != 0, "the window did not show; see " + folder_ + "/notes_window.log");
    Check(WaitFor([&] { return x_->FrameExtents(window_).top > 0 && x_->ActiveWindow() == window_; }),
          "the window was not framed and focused");
  }

  void Click(TPoint at) {
    TRect client = x_->ClientRect(window_);
    Tool({"mousemove", std::to_string(client.left + at.x), std::to_string(client.top + at.y), "click", "1"});
  }
  void Type(const std::string& text) { Tool({"type", "--delay", "15", "--", text}); }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tool(args);
  }

  // What the control shows, copied through the clipboard; since the program
  // answers only after it has handled every earlier event, this also waits
  // for what was typed before.
  std::optional<std::string> TextOf(TPoint control) {
    Click(control);
    Keys({"ctrl+a", "ctrl+c"});
    std::optional<std::string> text;
    WaitFor([&] { return (text = x_->ReadClipboard(1s)).has_value(); }, 5s);
    return text;
  }

  void CloseAndCheckExit() {
    x_->CloseThroughWindowManager(window_);
    std::optional<int> status = process_->WaitForExit(15s);
    Check(status == 0, "the program did not exit with 0 after its window was closed; see " + folder_ +
                           "/notes_window.log");
  }

 private:
  void Tool(const std::vector<std::string>& args) {
    Check(XdoTool(server_.Display(), args, folder_ + "/xdotool.log") == 0, "xdotool failed; see xdotool.log");
  }

  std::string program_, folder_;
  TXServer server_;
  std::optional<TWindowManager> windowManager_;
  std::optional<TDisplay> x_;
  std::optional<TProcess> process_;
  unsigned long window_ = 0;
};

std::string Stored(const std::string& iniPath, const std::string& ident) {
  keepwise::platform::TIniFile ini(iniPath);
  return ini.ReadString("NotesWindow", ident, "<missing>");
}

void CheckStored(const std::string& iniPath, const std::string& when) {
  Check(Stored(iniPath, "TitleEdit.Text") == kTitle, when + ": TitleEdit.Text is \"" +
                                                          Stored(iniPath, "TitleEdit.Text") + "\"");
  Check(Stored(iniPath, "DoneCheck.Checked") == "True",
        when + ": DoneCheck.Checked is \"" + Stored(iniPath, "DoneCheck.Checked") + "\"");
  Check(Stored(iniPath, "NotesMemo.Text") == kNotesStored,
        when + ": NotesMemo.Text is \"" + Stored(iniPath, "NotesMemo.Text") + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <notes_window program> <scratch folder>\n", argv[0]);
    return 2;
  }
  try {
    std::string program = std::filesystem::absolute(argv[1]);
    std::string folder = std::filesystem::absolute(argv[2]);
    std::string iniPath = std::filesystem::path(program).parent_path() / "Settings.ini";
    std::filesystem::remove(iniPath);
    std::filesystem::create_directories(folder);
    TNotesSession session(program, folder);

    session.Start();
    session.Click(kTitleEdit);
    session.Type(kTitle);
    session.Click(kDoneCheck);
    session.Click(kNotesMemo);
    session.Type(kNotesTyped);
    Check(session.TextOf(kNotesMemo) == kNotesTyped, "the notes did not take what was typed");
    session.CloseAndCheckExit();
    CheckStored(iniPath, "after the first close");

    // The second start shows what the first one left, and closing it again
    // saves those values, not empty controls.
    session.Start();
    Check(session.TextOf(kTitleEdit) == kTitle, "the title did not come back at the second start");
    Check(session.TextOf(kNotesMemo) == kNotesTyped, "the notes did not come back at the second start");
    session.CloseAndCheckExit();
    CheckStored(iniPath, "after the second close");
    std::printf("the window's settings came back at its second start\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer_gui_driver: %s\n", e.what());
    return 1;
  }
}
