// Windows on monitors made by the test (RandR monitors on one Xvfb screen,
// openbox placing and maximizing on them): a window comes back exactly where
// it was wherever its title bar can be grabbed, onto a monitor otherwise,
// and what it saves is where it really is.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/demo/demo_program.h"
#include "tests/support/placement_checks.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

const TRect kLeftMonitor{0, 0, 1280, 1024};
const TRect kRightMonitor{1280, 0, 1280, 1024};
const std::vector<TRect> kTwoMonitors = {kLeftMonitor, kRightMonitor};
const std::string kTwoMonitorScreen = "2560x1024";
const TRect kDesignedOuter{311, 117, 410, 395};

TKeys WithRect(const TRect& r) {
  return With(DesignedKeys(), {{"Left", std::to_string(r.left)},
                               {"Top", std::to_string(r.top)},
                               {"Width", std::to_string(r.width)},
                               {"Height", std::to_string(r.height)}});
}

class MonitorsTest : public ::testing::Test {
 protected:
  TDemoSession session{kTwoMonitorScreen, kTwoMonitors};
  TDisplay& X() { return *session.x; }
  std::string Settings() { return ReadWholeFile(session.SettingsPath()); }
};

TEST_F(MonitorsTest, AWindowOnTheSecondMonitorComesBackThereAndOntoTheFirstOnceTheSecondIsGone) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
  EXPECT_EQ(X().OuterRect(window), kDesignedOuter) << "the first start";
  const TRect onSecond{1700, 10, 500, 450};
  X().MoveResize(window, onSecond);
  ASSERT_TRUE(WaitFor([&] { return X().OuterRect(window) == onSecond; })) << X().OuterRect(window);
  ASSERT_EQ(session.CloseAndWait(), 0);
  ASSERT_EQ(Settings(), IniText(WithRect(onSecond)));

  window = session.Start();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(X().OuterRect(window), onSecond) << "both monitors are there";
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(WithRect(onSecond)));

  // The monitor that remains has a panel along its top, as a laptop's own
  // screen would: the window has to come below it.
  session.ChangeMonitors({kLeftMonitor});
  X().AddTopPanel(0, 1280, 40);
  ASSERT_TRUE(WaitFor([&] { return X().WorkArea().top == 40; })) << X().WorkArea();
  const TRect leftWorkArea{0, 40, 1280, 1024 - 40};
  window = session.Start();
  ASSERT_NE(window, 0u);
  TRect shown = X().OuterRect(window);
  EXPECT_TRUE(Inside(shown, leftWorkArea)) << shown;
  EXPECT_EQ(shown, (TRect{1280 - 500, 40, 500, 450})) << "moved no further than it takes, its size kept";
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(WithRect(shown))) << "what it saves is where it is";

  window = session.Start();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(X().OuterRect(window), shown);
}

// A rectangle saved on one arrangement and started on another that still
// reaches it (here: saved over both monitors, started on the right one
// alone) keeps its place, even though most of it lies off the monitors.
TEST_F(MonitorsTest, ARectangleStillReachableOnAnotherArrangementKeepsItsPlace) {
  const TRect acrossBoth{1000, 200, 600, 400};
  WriteWholeFile(session.SettingsPath(), IniText(WithRect(acrossBoth)));
  session.ChangeMonitors({kRightMonitor});
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
  EXPECT_EQ(X().OuterRect(window), acrossBoth);
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(WithRect(acrossBoth)));
}

TEST_F(MonitorsTest, FiveStartAndCloseCyclesOnTwoMonitorsKeepTheGeometryToThePixel) {
  for (const TRect& place : {TRect{2000, 500, 450, 380}, TRect{1100, 200, 500, 400}, TRect{2300, 700, 410, 395}}) {
    SCOPED_TRACE(::testing::PrintToString(place));
    WriteWholeFile(session.SettingsPath(), IniText(WithRect(place)));
    for (int cycle = 1; cycle <= 5; ++cycle) {
      unsigned long window = session.Start();
      ASSERT_NE(window, 0u) << "cycle " << cycle;
      EXPECT_EQ(X().OuterRect(window), place) << "cycle " << cycle;
      ASSERT_EQ(session.CloseAndWait(), 0) << "cycle " << cycle;
      EXPECT_EQ(Settings(), IniText(WithRect(place))) << "cycle " << cycle;
    }
  }
}

// Partly off the monitors: exact while a user can still grab the title
// bar, onto the nearest monitor (moved no further than it takes) when not.
TEST_F(MonitorsTest, ATitleBarThatCanBeGrabbedKeepsItsPlaceAndOneThatCannotComesBack) {
  struct TCase {
    TRect stored;
    TRect shown;
  };
  const TCase cases[] = {
      {{2400, 100, 410, 395}, {2400, 100, 410, 395}},  // 160 pixels of the title bar show
      {{-300, 500, 410, 395}, {-300, 500, 410, 395}},  // 110 show
      {{600, 900, 410, 395}, {600, 900, 410, 395}},    // most of it below the monitors
      {{2470, 100, 410, 395}, {2150, 100, 410, 395}},  // 90 show
      {{-320, 500, 410, 395}, {0, 500, 410, 395}},     // 90 show
      {{600, -10, 410, 395}, {600, 0, 410, 395}},      // the title bar's top above the monitors
      {{600, 1010, 410, 395}, {600, 1024 - 395, 410, 395}},
      {{9000, -9000, 410, 395}, {2560 - 410, 0, 410, 395}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    WriteWholeFile(session.SettingsPath(), IniText(WithRect(c.stored)));
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u);
    TRect shown = X().OuterRect(window);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(TitleBarGrabbable(shown, X().FrameExtents(window).top, kTwoMonitors)) << shown;
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(Settings(), IniText(WithRect(shown)));
  }
}

// A panel takes the top 40 rows: a title bar under it cannot be grabbed, and
// a window higher than what the panel leaves is shrunk to it.
TEST(WorkAreaTest, AWindowComesBackInsideTheWorkAreaThatThePanelLeaves) {
  TDemoSession session;
  TDisplay& x = *session.x;
  x.AddTopPanel(0, 1280, 40);
  ASSERT_TRUE(WaitFor([&] { return x.WorkArea() == TRect{0, 40, 1280, 984}; })) << x.WorkArea();
  struct TCase {
    TRect stored;
    TRect shown;
  };
  const TCase cases[] = {
      {{311, 40, 410, 395}, {311, 40, 410, 395}},
      {{311, 10, 410, 395}, {311, 40, 410, 395}},
      {{311, 117, 410, 2000}, {311, 40, 410, 984}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    WriteWholeFile(session.SettingsPath(), IniText(WithRect(c.stored)));
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
    EXPECT_EQ(x.OuterRect(window), c.shown);
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(ReadWholeFile(session.SettingsPath()), IniText(WithRect(c.shown)));
  }
}

// Closed near the lower right corner of a 1280 x 1024 screen, started on a
// remote session's 800 x 600 one (the server's own monitor, none set by the
// test): the window comes back whole, in that corner.
TEST(SmallerScreenTest, AWindowClosedOnALargerScreenComesBackWhole) {
  TDemoSession session("800x600", {});
  WriteWholeFile(session.SettingsPath(), IniText(WithRect({999, 680, 410, 395})));
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
  const TRect shown{800 - 410, 600 - 395, 410, 395};
  EXPECT_EQ(session.x->OuterRect(window), shown);
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()), IniText(WithRect(shown)));
}

// Values a damaged or hand-edited file holds, one property at a time, the
// others as designed, on one 1280 x 1024 monitor.
class ExtremeValueTest : public ::testing::TestWithParam<const char*> {
 protected:
  TDemoSession session;
  TDisplay& X() { return *session.x; }
};

TEST_P(ExtremeValueTest, TheWindowIsReachableNoLargerThanTheWorkAreaAndSavesWhatItShows) {
  const std::string property = GetParam();
  const TRect workArea = X().WorkArea();  // the whole screen: openbox alone takes none of it
  ASSERT_EQ(workArea, (TRect{0, 0, 1280, 1024}));
  for (int64_t value : {int64_t{0}, int64_t{-1000}, int64_t{INT_MAX}, int64_t{INT_MIN}}) {
    SCOPED_TRACE(property + "=" + std::to_string(value));
    const TKeys keys = With(DesignedKeys(), {{property, std::to_string(value)}});
    WriteWholeFile(session.SettingsPath(), IniText(keys));
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
    TRect shown = X().OuterRect(window);
    TExtents frame = X().FrameExtents(window);
    EXPECT_TRUE(TitleBarGrabbable(shown, frame.top, {workArea})) << shown;
    EXPECT_LE(shown.width, workArea.width);
    EXPECT_LE(shown.height, workArea.height);
    EXPECT_GE(shown.width, frame.left + frame.right + 1);
    EXPECT_GE(shown.height, frame.top + frame.bottom + 1);
    TRect stored{kDesignedOuter};
    if (property == "Left") stored.left = static_cast<int>(value);
    if (property == "Top") stored.top = static_cast<int>(value);
    if (property == "Width") stored.width = static_cast<int>(value);
    if (property == "Height") stored.height = static_cast<int>(value);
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
    EXPECT_EQ(ReadWholeFile(session.SettingsPath()), IniText(WithRect(shown)));
  }
}

INSTANTIATE_TEST_SUITE_P(EachOfTheRectangle, ExtremeValueTest, ::testing::Values("Left", "Top", "Width", "Height"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace gui_testing

namespace gui_testing {
namespace {

// The README's window of one's own, which remembers its normal rectangle and
// its state: "RestoredLeft", "RestoredTop", "RestoredWidth", "RestoredHeight",
// "WindowState", "Name1.Text".
class OwnWindowTest : public ::testing::Test {
 protected:
  TDemoSession session{kTwoMonitorScreen, kTwoMonitors, KEEPWISE_OWN_WINDOW_PROGRAM};
  TDisplay& X() { return *session.x; }
  std::string Settings() { return ReadWholeFile(session.SettingsPath()); }

  static std::string Saved(const TRect& normal, const std::string& state) {
    return "[MainForm]\r\nRestoredLeft=" + std::to_string(normal.left) + "\r\nRestoredTop=" +
           std::to_string(normal.top) + "\r\nRestoredWidth=" + std::to_string(normal.width) +
           "\r\nRestoredHeight=" + std::to_string(normal.height) + "\r\nWindowState=" + state +
           "\r\nName1.Text=synced\r\n";
  }

  // Types into Name1 and copies it back: once the copy comes, the program
  // has handled everything the server sent it before (a move, say).
  bool TypeAndSync() {
    session.ClickAtClient(100, 26);
    session.Keys({"ctrl+a", "BackSpace"});
    session.Type("synced");
    session.Keys({"ctrl+a", "ctrl+c"});
    return WaitFor([&] { return X().ReadClipboard(1s) == "synced"; }, 5s);
  }

  unsigned long StartAtNormal(const TRect& normal) {
    unsigned long window = session.Start();
    if (window == 0) return 0;
    X().MoveResize(window, normal);
    if (!WaitFor([&] { return X().OuterRect(window) == normal; }) || !TypeAndSync()) return 0;
    return window;
  }
};

const TRect kNormalOnRight{1500, 200, 600, 400};

TEST_F(OwnWindowTest, AMaximizedWindowComesBackMaximizedAndReturnsToItsNormalRectangle) {
  unsigned long window = StartAtNormal(kNormalOnRight);
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
  X().Maximize(window);
  TRect maximized;
  EXPECT_TRUE(WaitUntilMaximizedOn(X(), window, kNormalOnRight.width, kRightMonitor, maximized))
      << "maximized on its monitor: " << maximized;
  ASSERT_EQ(session.CloseAndWait(), 0);
  ASSERT_EQ(Settings(), Saved(kNormalOnRight, "wsMaximized"));

  window = session.Start();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(WaitFor([&] { return X().IsMaximized(window) && X().OuterRect(window) == maximized; }))
      << "maximized on the monitor it was on: " << X().OuterRect(window);
  X().Unmaximize(window);
  EXPECT_TRUE(WaitFor([&] { return !X().IsMaximized(window) && X().OuterRect(window) == kNormalOnRight; }))
      << X().OuterRect(window);
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), Saved(kNormalOnRight, "wsNormal"));
}

TEST_F(OwnWindowTest, AWindowClosedWhileMinimizedComesBackNormalWithItsNormalRectangle) {
  for (bool maximizedFirst : {false, true}) {
    SCOPED_TRACE(maximizedFirst ? "minimized from maximized" : "minimized from normal");
    unsigned long window = StartAtNormal(kNormalOnRight);
    ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
    if (maximizedFirst) {
      X().Maximize(window);
      ASSERT_TRUE(WaitFor([&] { return X().IsMaximized(window); }));
    }
    X().Minimize(window);
    ASSERT_TRUE(WaitFor([&] { return X().IsMinimized(window); }));
    ASSERT_EQ(session.CloseAndWait(), 0);
    ASSERT_EQ(Settings(), Saved(kNormalOnRight, "wsMinimized"));

    window = session.Start();
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(X().IsMinimized(window));
    EXPECT_FALSE(X().IsMaximized(window));
    EXPECT_EQ(X().OuterRect(window), kNormalOnRight);
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(Settings(), Saved(kNormalOnRight, "wsNormal"));
  }
}

}  // namespace
}  // namespace gui_testing
