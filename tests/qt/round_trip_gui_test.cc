// Everything a Qt window remembers through keepwise::qt::Keepwise, as its
// user lives with it under a private X server with openbox: values of every
// type, the widgets' states and the window's place set in one run, the
// window closed through the window manager, and the program started again
// and again: everything comes back equal, the window to the pixel, and the
// file stays text a person can read. The window is
// tests/qt/round_trip_window.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;

const std::string kTitle = "Round trip window";

class RoundTripTest : public ::testing::Test {
 protected:
  RoundTripTest() : server(folder.Path()) {
    std::filesystem::create_directory(Runtime());
    std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
    x.emplace(server.Display());
    windowManager.emplace(server.Display(), folder.Path());
  }
  ~RoundTripTest() override {
    program.reset();
    x.reset();
    windowManager.reset();
  }

  std::string Settings() const { return folder.File("Settings.ini"); }
  std::string Runtime() const { return folder.File("runtime"); }
  std::string LogPath(int run) const { return folder.File("run" + std::to_string(run) + ".log"); }
  std::string Log(int run) const { return ReadWholeFile(LogPath(run)); }

  // Starts the program; returns its window once it shows, framed.
  unsigned long Start(int run, const std::string& mode) {
    program.reset();
    program.emplace(std::vector<std::string>{ROUND_TRIP_WINDOW_PROGRAM, Settings(), mode},
                    std::vector<std::string>{"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb",
                                             "XDG_RUNTIME_DIR=" + Runtime()},
                    LogPath(run));
    const unsigned long window = x->WaitForWindow(kTitle);
    if (window == 0) return 0;
    if (!WaitFor([&] { return Log(run).find("shown\n") != std::string::npos && x->FrameExtents(window).top > 0; })) {
      return 0;
    }
    return window;
  }
  // Closes the window through the window manager; the values the program
  // saved as it closed.
  std::string CloseAndReport(int run, unsigned long window) {
    x->CloseThroughWindowManager(window);
    EXPECT_EQ(program->WaitForExit(15s), 0) << Log(run);
    const std::string log = Log(run);
    const size_t shown = log.find("shown\n");
    return shown == std::string::npos ? log : log.substr(shown + 6);
  }

  testing_support::TTestFolder folder;
  TXServer server;
  std::optional<TWindowManager> windowManager;
  std::optional<TDisplay> x;
  std::optional<TProcess> program;
};

// Printable text, valid UTF-8, with no control character but the line ends.
bool IsReadableText(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\r' && c != '\n') return false;
      if (c == 0x7f) return false;
      ++i;
      continue;
    }
    const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST_F(RoundTripTest, EveryValueAndTheWindowComeBackRunAfterRun) {
  const TRect placed{140, 90, 820, 560};
  unsigned long window = Start(1, "set");
  ASSERT_NE(window, 0u) << Log(1);
  EXPECT_EQ(Log(1).find("problem"), std::string::npos) << Log(1);
  x->MoveResize(window, placed);
  ASSERT_TRUE(WaitFor([&] { return x->OuterRect(window) == placed; })) << x->OuterRect(window);
  const std::string saved = CloseAndReport(1, window);
  ASSERT_NE(saved.find("values.text="), std::string::npos) << saved;
  ASSERT_NE(saved.find("\nsaved\n"), std::string::npos) << saved;

  const std::string file = ReadWholeFile(Settings());
  EXPECT_EQ(file.find("@Variant("), std::string::npos) << file;
  EXPECT_TRUE(IsReadableText(file)) << file;
  EXPECT_NE(file.find("values.mood=grumpy"), std::string::npos) << file;

  for (int run = 2; run <= 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    window = Start(run, "check");
    ASSERT_NE(window, 0u) << Log(run);
    EXPECT_TRUE(WaitFor([&] { return x->OuterRect(window) == placed; }, 5s)) << x->OuterRect(window);
    EXPECT_EQ(CloseAndReport(run, window), saved);
  }
}

}  // namespace
}  // namespace gui_testing
