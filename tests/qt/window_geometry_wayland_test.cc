// A Qt window's geometry under a Wayland session (weston's headless
// backend, QT_QPA_PLATFORM=wayland): the compositor places the window and
// never tells where, so the size and the state come back and the stored
// position is kept as it was, never overwritten. First the geometry alone
// (tests/qt/geometry_window.cc), then through the whole component
// (tests/qt/keepwise_window.cc), its file and its trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// weston on a socket of its own in a runtime folder of its own.
class WestonSession {
 public:
  // The runtime folder has to exist before weston starts, as weston puts its socket there. The
  // desktop convention for XDG_RUNTIME_DIR asks for access by the owner alone, which owner_all
  // sets.
  WestonSession() {
    std::filesystem::create_directory(RuntimeFolder());
    std::filesystem::permissions(RuntimeFolder(), std::filesystem::perms::owner_all);
    weston_.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so", "--socket=" + kSocket,
                                             "--width=1280", "--height=1024", "--idle-time=0"},
                    std::vector<std::string>{"XDG_RUNTIME_DIR=" + RuntimeFolder()}, folder.File("weston.log"));
    // The socket file appearing is the sign that programs can connect. A constructor cannot use
    // ASSERT_TRUE, so the outcome is kept for each test to check through Started() first.
    started_ = WaitFor([&] { return std::filesystem::exists(RuntimeFolder() + "/" + kSocket); });
  }

  bool Started() const { return started_; }
  std::string WestonLog() const { return ReadWholeFile(folder.File("weston.log")); }
  std::string SettingsPath() const { return folder.File("settings.txt"); }
  std::string Settings() const { return ReadWholeFile(SettingsPath()); }
  std::string Log() const { return ReadWholeFile(folder.File("program.log")); }

  // Runs the window until it is placed and has closed itself; its exit status.
  std::optional<int> Cycle(const std::vector<std::string>& names) {
    // The program expects its flag, then the settings file, then the names to remember, in this
    // order.
    std::vector<std::string> args{GEOMETRY_WINDOW_PROGRAM, "--close-when-placed", SettingsPath()};
    args.insert(args.end(), names.begin(), names.end());
    return Run(args);
  }
  // The same with the component remembering `paths` in the INI file.
  std::optional<int> ComponentCycle(const std::vector<std::string>& paths) {
    std::vector<std::string> args{KEEPWISE_WINDOW_PROGRAM, "--close-when-settled", IniPath()};
    args.insert(args.end(), paths.begin(), paths.end());
    return Run(args);
  }
  std::string IniPath() const { return folder.File("settings.ini"); }

 private:
  std::optional<int> Run(const std::vector<std::string>& argv) {
    // Points the program at this weston by folder and socket name, and makes Qt use its Wayland
    // backend whatever session the tests run in. The trace is switched on because the tests search
    // the log for its lines.
    TProcess program(argv,
                     {"XDG_RUNTIME_DIR=" + RuntimeFolder(), "WAYLAND_DISPLAY=" + kSocket, "QT_QPA_PLATFORM=wayland",
                      "KEEPWISE_TRACE=1"},
                     folder.File("program.log"));
    // An empty result never equals 0, so a run that yields no exit status fails the callers'
    // ASSERT_EQ.
    return program.WaitForExit(20s);
  }
  std::string RuntimeFolder() const { return folder.File("runtime"); }
  // Member order matters: the socket name and the folder are ready before the constructor body
  // uses them, and weston, declared after the folder, is destroyed before it.
  const std::string kSocket = "keepwise-test";
  testing_support::TTestFolder folder;
  std::optional<TProcess> weston_;
  bool started_ = false;
};

const std::vector<std::string> kNormalNames = {"RestoredLeft", "RestoredTop", "RestoredWidth", "RestoredHeight",
                                               "WindowState"};
const std::string kKept = "the stored position is kept";

std::string NormalEntries(const std::string& state) {
  // The position lies far outside the 1280 x 1024 output, so a position that was corrected or
  // replaced on saving would change the text.
  return "RestoredLeft=-5000\nRestoredTop=9000\nRestoredWidth=500\nRestoredHeight=400\nWindowState=" + state + "\n";
}

TEST(WaylandGeometryTest, TheSizeComesBackAndTheStoredPositionIsKept) {
  WestonSession session;
  ASSERT_TRUE(session.Started()) << session.WestonLog();
  const std::string stored = "Left=-5000\nTop=9000\nWidth=450\nHeight=380\n";
  WriteWholeFile(session.SettingsPath(), stored);
  // The second cycle starts from what the first one saved, so a size that grew or shrank by a
  // frame with each run would be caught.
  for (int cycle = 1; cycle <= 2; ++cycle) {
    ASSERT_EQ(session.Cycle({"Left", "Top", "Width", "Height"}), 0) << session.Log();
    EXPECT_NE(session.Log().find("shown 450x380 normal\n"), std::string::npos) << session.Log();
    EXPECT_EQ(session.Settings(), stored) << "cycle " << cycle;
    // An unchanged file could also mean that nothing was saved. The trace shows that the save
    // reached Left and kept it on purpose.
    EXPECT_NE(session.Log().find("save keeps Left: "), std::string::npos) << session.Log();
    EXPECT_NE(session.Log().find(kKept), std::string::npos) << session.Log();
  }
}

TEST(WaylandGeometryTest, AMaximizedWindowComesBackMaximizedWithItsNormalSizeAndStoredPosition) {
  WestonSession session;
  ASSERT_TRUE(session.Started()) << session.WestonLog();
  WriteWholeFile(session.SettingsPath(), NormalEntries("wsMaximized"));
  for (int cycle = 1; cycle <= 2; ++cycle) {
    ASSERT_EQ(session.Cycle(kNormalNames), 0) << session.Log();
    // Only the state is matched, with the space before it, since the maximized size is not what is
    // tested. The stored 500 x 400 must survive although the window is shown larger.
    EXPECT_NE(session.Log().find(" maximized\n"), std::string::npos) << session.Log();
    EXPECT_EQ(session.Settings(), NormalEntries("wsMaximized")) << "cycle " << cycle;
  }
  // Started normal, it has its normal size.
  WriteWholeFile(session.SettingsPath(), NormalEntries("wsNormal"));
  // Shows that 500 x 400 is really used as the normal size and not merely carried along in the
  // file.
  ASSERT_EQ(session.Cycle(kNormalNames), 0) << session.Log();
  EXPECT_NE(session.Log().find("shown 500x400 normal\n"), std::string::npos) << session.Log();
  EXPECT_EQ(session.Settings(), NormalEntries("wsNormal"));
}

std::string ComponentEntries(const std::string& state) {
  // The whole INI file is compared as text, so the section name, the order of the entries and the
  // CRLF line ends all have to match what the component writes.
  return "[KeepwiseWindow]\r\nRestoredLeft=-5000\r\nRestoredTop=9000\r\nRestoredWidth=500\r\nRestoredHeight=400\r\n"
         "WindowState=" + state + "\r\n";
}

TEST(WaylandGeometryTest, TheComponentKeepsTheStoredPositionAndBringsBackTheSizeAndTheState) {
  WestonSession session;
  ASSERT_TRUE(session.Started()) << session.WestonLog();
  for (const std::string state : {"wsMaximized", "wsNormal"}) {
    SCOPED_TRACE(state);
    WriteWholeFile(session.IniPath(), ComponentEntries(state));
    ASSERT_EQ(session.ComponentCycle(kNormalNames), 0) << session.Log();
    // The size is checked only for the normal window; for the maximized one the log has to show
    // just the state.
    const std::string shown = state == "wsNormal" ? "shown 500x400 normal\n" : " maximized\n";
    EXPECT_NE(session.Log().find(shown), std::string::npos) << session.Log();
    EXPECT_EQ(ReadWholeFile(session.IniPath()), ComponentEntries(state));
    // One phrase names RestoredLeft and the other RestoredTop, so the trace has to account for
    // both coordinates.
    for (const char* kept : {"passes over RestoredLeft: ", "keeps RestoredTop"}) {
      EXPECT_NE(session.Log().find(kept), std::string::npos) << kept << " in\n" << session.Log();
    }
  }
}

}  // namespace
}  // namespace gui_testing
