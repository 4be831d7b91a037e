// A plain Qt window's geometry under the names a TForm has, on a private X
// server with openbox: it comes back to the pixel, onto a monitor when its
// own is gone, reachable whatever a damaged file holds, maximized on the
// monitor it was on and normal when it was closed minimized. The window is
// tests/qt/geometry_window.cc, which remembers only its geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/qt/qt_window_session.h"
#include "tests/support/placement_checks.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

const std::string kTitle = "Geometry window";
const std::vector<std::string> kOuterNames = {"Left", "Top", "Width", "Height"};
const std::vector<std::string> kNormalNames = {"RestoredLeft", "RestoredTop", "RestoredWidth", "RestoredHeight",
                                               "WindowState"};
const TRect kLeftMonitor{0, 0, 1280, 1024};
const TRect kRightMonitor{1280, 0, 1280, 1024};

std::string Entries(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += names[i] + "=" + values[i] + "\n";
  return text;
}

std::string OuterEntries(const TRect& r) {
  return Entries(kOuterNames, {std::to_string(r.left), std::to_string(r.top), std::to_string(r.width),
                               std::to_string(r.height)});
}

std::string NormalEntries(const TRect& r, const std::string& state) {
  return Entries(kNormalNames, {std::to_string(r.left), std::to_string(r.top), std::to_string(r.width),
                                std::to_string(r.height), state});
}

// The window program, remembering `names`, started and waited for until it
// is placed.
class GeometrySession : public QtWindowSession {
 public:
  explicit GeometrySession(const std::string& screenSize = "1280x1024", const std::vector<TRect>& monitors = {})
      : QtWindowSession(GEOMETRY_WINDOW_PROGRAM, screenSize, monitors) {}

  std::string SettingsPath() const { return File("settings.txt"); }
  std::string Settings() const { return ReadWholeFile(SettingsPath()); }

  unsigned long Start(const std::vector<std::string>& names = kOuterNames) {
    std::vector<std::string> args{SettingsPath()};
    args.insert(args.end(), names.begin(), names.end());
    return QtWindowSession::Start(args, kTitle, [&](unsigned long) { return Log().find("placed\n") != std::string::npos; });
  }
};

class TwoMonitorsTest : public ::testing::Test {
 protected:
  GeometrySession session{"2560x1024", {kLeftMonitor, kRightMonitor}};
  TDisplay& X() { return *session.x; }
};

TEST_F(TwoMonitorsTest, FiveStartAndCloseCyclesKeepTheGeometryToThePixel) {
  for (const TRect& place : {TRect{2000, 500, 450, 380}, TRect{1100, 200, 500, 400}, TRect{2300, 700, 410, 395}}) {
    SCOPED_TRACE(::testing::PrintToString(place));
    WriteWholeFile(session.SettingsPath(), OuterEntries(place));
    for (int cycle = 1; cycle <= 5; ++cycle) {
      unsigned long window = session.Start();
      ASSERT_NE(window, 0u) << "cycle " << cycle << "\n" << session.Log();
      EXPECT_EQ(X().OuterRect(window), place) << "cycle " << cycle;
      ASSERT_EQ(session.CloseAndWait(), 0) << "cycle " << cycle;
      EXPECT_EQ(session.Settings(), OuterEntries(place)) << "cycle " << cycle;
    }
  }
}

TEST_F(TwoMonitorsTest, AWindowOnTheSecondMonitorComesOntoTheFirstOnceTheSecondIsGone) {
  const TRect onSecond{1700, 10, 500, 450};
  WriteWholeFile(session.SettingsPath(), OuterEntries(onSecond));
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << session.Log();
  EXPECT_EQ(X().OuterRect(window), onSecond) << "both monitors are there";
  ASSERT_EQ(session.CloseAndWait(), 0);
  ASSERT_EQ(session.Settings(), OuterEntries(onSecond));

  // The monitor that remains has a panel along its top, as a laptop's own
  // screen would: the window has to come below it.
  session.ChangeMonitors({kLeftMonitor});
  X().AddTopPanel(0, 1280, 40);
  ASSERT_TRUE(WaitFor([&] { return X().WorkArea().top == 40; })) << X().WorkArea();
  window = session.Start();
  ASSERT_NE(window, 0u) << session.Log();
  const TRect shown = X().OuterRect(window);
  EXPECT_EQ(shown, (TRect{1280 - 500, 40, 500, 450})) << "moved no further than it takes, its size kept";
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(session.Settings(), OuterEntries(shown)) << "what it saves is where it is";
}

// The same window remembered by the whole component, its INI file beside it.
class ComponentSession : public QtWindowSession {
 public:
  ComponentSession() : QtWindowSession(KEEPWISE_WINDOW_PROGRAM, "2560x1024", {kLeftMonitor, kRightMonitor}) {}
  std::string IniPath() const { return File("settings.ini"); }
  static std::string Ini(const TRect& r) {
    return "[KeepwiseWindow]\r\nLeft=" + std::to_string(r.left) + "\r\nTop=" + std::to_string(r.top) +
           "\r\nWidth=" + std::to_string(r.width) + "\r\nHeight=" + std::to_string(r.height) + "\r\n";
  }
  unsigned long Start() {
    return QtWindowSession::Start({IniPath(), "Left", "Top", "Width", "Height"}, "Keepwise window",
                                  [&](unsigned long) { return Log().find("shown ") != std::string::npos; });
  }
};

TEST(ComponentGeometryTest, FiveStartAndCloseCyclesKeepTheGeometryToThePixelAndAGoneMonitorIsLeft) {
  ComponentSession session;
  const TRect onSecond{1700, 10, 500, 450};
  WriteWholeFile(session.IniPath(), ComponentSession::Ini(onSecond));
  for (int cycle = 1; cycle <= 5; ++cycle) {
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u) << "cycle " << cycle << "\n" << session.Log();
    EXPECT_EQ(session.x->OuterRect(window), onSecond) << "cycle " << cycle;
    ASSERT_EQ(session.CloseAndWait(), 0) << "cycle " << cycle;
    EXPECT_EQ(ReadWholeFile(session.IniPath()), ComponentSession::Ini(onSecond)) << "cycle " << cycle;
  }
  session.ChangeMonitors({kLeftMonitor});
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << session.Log();
  const TRect shown{1280 - 500, 10, 500, 450};
  EXPECT_EQ(session.x->OuterRect(window), shown) << "moved no further than it takes, its size kept";
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(ReadWholeFile(session.IniPath()), ComponentSession::Ini(shown));
}

// Partly off the monitors: exact while a user can still grab the title
// bar, onto the nearest monitor (moved no further than it takes) when not.
TEST_F(TwoMonitorsTest, ATitleBarThatCanBeGrabbedKeepsItsPlaceAndOneThatCannotComesBack) {
  struct TCase {
    TRect stored;
    TRect shown;
  };
  const TCase cases[] = {
      {{2400, 100, 410, 395}, {2400, 100, 410, 395}},  // 160 pixels of the title bar show
      {{-300, 500, 410, 395}, {-300, 500, 410, 395}},  // 110 show
      {{2470, 100, 410, 395}, {2150, 100, 410, 395}},  // 90 show
      {{600, -10, 410, 395}, {600, 0, 410, 395}},      // the title bar's top above the monitors
      {{9000, -9000, 410, 395}, {2560 - 410, 0, 410, 395}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    WriteWholeFile(session.SettingsPath(), OuterEntries(c.stored));
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u) << session.Log();
    EXPECT_EQ(X().OuterRect(window), c.shown);
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(session.Settings(), OuterEntries(c.shown));
  }
}

// Values a damaged or hand-edited file holds, one at a time, the others
// those of a window in the middle of a 1280 x 1024 monitor.
TEST(AbsurdGeometryTest, TheWindowIsReachableNoLargerThanTheWorkAreaAndSavesWhatItShows) {
  GeometrySession session;
  TDisplay& x = *session.x;
  const TRect workArea = x.WorkArea();
  ASSERT_EQ(workArea, (TRect{0, 0, 1280, 1024}));
  const TRect designed{311, 117, 410, 395};
  for (size_t field = 0; field < kOuterNames.size(); ++field) {
    for (int64_t value : {int64_t{0}, int64_t{-1000}, int64_t{INT_MAX}, int64_t{INT_MIN}}) {
      SCOPED_TRACE(kOuterNames[field] + "=" + std::to_string(value));
      TRect stored = designed;
      int* fields[] = {&stored.left, &stored.top, &stored.width, &stored.height};
      *fields[field] = static_cast<int>(value);
      WriteWholeFile(session.SettingsPath(), OuterEntries(stored));
      unsigned long window = session.Start();
      ASSERT_NE(window, 0u) << session.Log();
      TRect shown = x.OuterRect(window);
      TExtents frame = x.FrameExtents(window);
      EXPECT_TRUE(TitleBarGrabbable(shown, frame.top, {workArea})) << shown;
      EXPECT_TRUE(Inside(TRect{0, 0, shown.width, shown.height}, workArea)) << shown;
      EXPECT_GE(shown.width, frame.left + frame.right + 1);
      EXPECT_GE(shown.height, frame.top + frame.bottom + 1);
      // A size below the smallest the frame allows is raised to it; the rest
      // of a rectangle that can still be grabbed stays exact.
      TRect raised = stored;
      raised.width = std::max(stored.width, frame.left + frame.right + 1);
      raised.height = std::max(stored.height, frame.top + frame.bottom + 1);
      bool sizeHolds = raised.width <= workArea.width && raised.height <= workArea.height;
      if (sizeHolds && TitleBarGrabbable(raised, frame.top, {workArea})) {
        EXPECT_EQ(shown, raised) << "kept exactly";
      }
      ASSERT_EQ(session.CloseAndWait(), 0);
      EXPECT_EQ(session.Settings(), OuterEntries(shown));
    }
  }
}

// The window's design puts its frame at 311, 117 around a client area of
// 400 x 360: what the file does not hold stays as designed, whatever frame
// the window manager draws.
TEST(PartialGeometryTest, WhatIsNotStoredStaysAsDesigned) {
  GeometrySession session;
  WriteWholeFile(session.SettingsPath(), "Left=500\nTop=300\n");
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << session.Log();
  const TExtents frame = session.x->FrameExtents(window);
  const TRect shown{500, 300, 400 + frame.left + frame.right, 360 + frame.top + frame.bottom};
  EXPECT_EQ(session.x->OuterRect(window), shown);
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(session.Settings(), OuterEntries(shown));

  WriteWholeFile(session.SettingsPath(), "Width=600\nHeight=500\n");
  window = session.Start();
  ASSERT_NE(window, 0u) << session.Log();
  EXPECT_EQ(session.x->OuterRect(window), (TRect{311, 117, 600, 500}));
}

TEST(AbsurdGeometryTest, TextsThatAreNoNumberOrNoStateChangeNothing) {
  GeometrySession session;
  WriteWholeFile(session.SettingsPath(), Entries(kNormalNames, {"12x", "", "1e3", "99999999999", "wsHidden"}));
  unsigned long window = session.Start(kNormalNames);
  ASSERT_NE(window, 0u) << session.Log();
  const TRect designed = session.x->OuterRect(window);
  EXPECT_EQ(designed.left, 311);
  EXPECT_EQ(designed.top, 117);
  EXPECT_FALSE(session.x->IsMaximized(window));
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(session.Settings(), NormalEntries(designed, "wsNormal"));
}

// The normal rectangle and the state, as a window of one's own lists them.
class WindowStateTest : public TwoMonitorsTest {
 protected:
  const TRect normal{1500, 200, 600, 400};
};

TEST_F(WindowStateTest, AMaximizedWindowComesBackMaximizedAndReturnsToItsNormalRectangle) {
  WriteWholeFile(session.SettingsPath(), NormalEntries(normal, "wsNormal"));
  unsigned long window = session.Start(kNormalNames);
  ASSERT_NE(window, 0u) << session.Log();
  ASSERT_EQ(X().OuterRect(window), normal);
  X().Maximize(window);
  TRect maximized;
  EXPECT_TRUE(WaitUntilMaximizedOn(X(), window, normal.width, kRightMonitor, maximized))
      << "maximized on its monitor: " << maximized;
  ASSERT_EQ(session.CloseAndWait(), 0);
  ASSERT_EQ(session.Settings(), NormalEntries(normal, "wsMaximized"));

  window = session.Start(kNormalNames);
  ASSERT_NE(window, 0u) << session.Log();
  EXPECT_TRUE(WaitFor([&] { return X().IsMaximized(window) && X().OuterRect(window) == maximized; }))
      << "maximized on the monitor it was on: " << X().OuterRect(window);
  X().Unmaximize(window);
  EXPECT_TRUE(WaitFor([&] { return !X().IsMaximized(window) && X().OuterRect(window) == normal; }))
      << X().OuterRect(window);
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(session.Settings(), NormalEntries(normal, "wsNormal"));
}

TEST_F(WindowStateTest, AWindowClosedWhileMinimizedComesBackNormalWithItsNormalRectangle) {
  for (bool maximizedFirst : {false, true}) {
    SCOPED_TRACE(maximizedFirst ? "minimized from maximized" : "minimized from normal");
    WriteWholeFile(session.SettingsPath(), NormalEntries(normal, maximizedFirst ? "wsMaximized" : "wsNormal"));
    unsigned long window = session.Start(kNormalNames);
    ASSERT_NE(window, 0u) << session.Log();
    if (maximizedFirst) {
      ASSERT_TRUE(WaitFor([&] { return X().IsMaximized(window); }));
    }
    X().Minimize(window);
    ASSERT_TRUE(WaitFor([&] { return X().IsMinimized(window); }));
    ASSERT_EQ(session.CloseAndWait(), 0);
    ASSERT_EQ(session.Settings(), NormalEntries(normal, "wsMinimized"));

    window = session.Start(kNormalNames);
    ASSERT_NE(window, 0u) << session.Log();
    EXPECT_FALSE(X().IsMinimized(window));
    EXPECT_FALSE(X().IsMaximized(window));
    EXPECT_EQ(X().OuterRect(window), normal);
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(session.Settings(), NormalEntries(normal, "wsNormal"));
  }
}

}  // namespace
}  // namespace gui_testing
