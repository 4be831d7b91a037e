// The demo program as a user meets it: started, typed into, clicked, moved,
// closed through the window manager, started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/demo/demo_program.h"
#include "tests/support/iconv_text.h"

namespace gui_testing {
namespace {

using testing_support::FileExists;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

const TRect kDesignedOuter{311, 117, 410, 395};
const std::string kDesignedCaption = "Keepwise Demo - example.com";
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBtnFace = 0xF0F0F0;

// The memo colours in the order the unseeded generator picks them
// (Random(14) gives 0, 0, 12, 2, 3, 9, 4, 2 from seed 0), as 0x00BBGGRR.
const std::vector<uint32_t> kFirstEightMemoColors = {0x000080, 0x000080, 0xFFFF00, 0x008080,
                                                     0x800000, 0x00FFFF, 0x800080, 0x008080};

// Makes the program's Settings.ini impossible to write: a folder in its
// place, and since that alone sends the save to the user's own copy, a folder
// in the copy's place too. Returns the reason the save fails with.
std::string MakeTheSettingsUnwritable(const TDemoSession& session) {
  const std::string copy = session.folder.File("config/keepwise/VirtualStore") +
                           std::filesystem::canonical(session.folder.Path()).string() + "/Settings.ini";
  std::filesystem::create_directories(copy);
  std::filesystem::create_directory(session.SettingsPath());
  return std::filesystem::canonical(copy).string() + " is a folder";
}

class DemoWindowTest : public ::testing::Test {
 protected:
  TDemoSession session;
  TDisplay& X() { return *session.x; }
  std::string Settings() { return ReadWholeFile(session.SettingsPath()); }
};

TEST_F(DemoWindowTest, FirstStartShowsTheDesignedWindow) {
  ASSERT_FALSE(FileExists(session.SettingsPath()));
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());

  EXPECT_EQ(X().OuterRect(window), kDesignedOuter);
  EXPECT_GT(X().FrameExtents(window).top, 0) << "openbox frames the window";
  EXPECT_EQ(X().Title(window), kDesignedCaption);
  EXPECT_EQ(session.CopyTextOf("Memo1"),
            "Caption\nLeft\nTop\nWidth\nHeight\nEdit1.Text\nMemo1.Color\nCheckBox1.Checked\n");
  EXPECT_EQ(session.MemoColorOnScreen(), kWhite);
}

TEST_F(DemoWindowTest, ChangesAreSavedAtCloseAndComeBackAtTheNextStart) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);

  session.Click("Edit2");
  session.Type("My own caption");
  EXPECT_TRUE(WaitFor([&] { return X().Title(window) == "My own caption"; }));
  session.Click("Edit1");
  session.Keys({"End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  session.Type("typed text");
  session.Click("CheckBox1");
  session.Click("Button1");
  const TRect moved{200, 150, 500, 450};
  X().MoveResize(window, moved);
  ASSERT_TRUE(WaitFor([&] { return X().OuterRect(window) == moved; })) << X().OuterRect(window);

  ASSERT_EQ(session.CloseAndWait(), 0);
  const TKeys saved = With(DesignedKeys(), {{"Caption", "My own caption"},
                                            {"Left", "200"},
                                            {"Top", "150"},
                                            {"Width", "500"},
                                            {"Height", "450"},
                                            {"Edit1.Text", "typed text"},
                                            {"Memo1.Color", "128"},
                                            {"CheckBox1.Checked", "True"}});
  EXPECT_EQ(Settings(), IniText(saved));

  window = session.Start();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(X().Title(window), "My own caption");
  EXPECT_EQ(X().OuterRect(window), moved);
  EXPECT_EQ(session.MemoColorOnScreen(), ScreenRGB(0x000080));
  // Edit2 is not remembered: its inside shows nothing but its background.
  TImage image = X().Capture(window);
  TRect edit2 = DesignRectOf("Edit2");
  std::set<uint32_t> colors;
  for (int y = edit2.top + 4; y < edit2.top + edit2.height - 4; ++y) {
    for (int x = edit2.left + 4; x < edit2.left + edit2.width - 4; ++x) colors.insert(image.At(x, y));
  }
  EXPECT_EQ(colors, std::set<uint32_t>{kWhite});
  EXPECT_EQ(session.CopyTextOf("Edit1"), "typed text");
  // A close without changes saves what was loaded: all eight came back.
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(saved));
}

TEST_F(DemoWindowTest, FiveStartAndCloseCyclesKeepTheGeometryToThePixel) {
  for (int cycle = 1; cycle <= 5; ++cycle) {
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u) << "cycle " << cycle;
    EXPECT_EQ(X().OuterRect(window), kDesignedOuter) << "cycle " << cycle;
    ASSERT_EQ(session.CloseAndWait(), 0) << "cycle " << cycle;
    EXPECT_EQ(Settings(), IniText(DesignedKeys())) << "cycle " << cycle;
  }
}

// A window that the user left partly off the screen starts where it was:
// neither the toolkit nor the window manager may pull it back on.
TEST_F(DemoWindowTest, AWindowPartlyOffTheScreenStartsWhereItWasLeft) {
  const TRect places[] = {{-40, 300, 410, 395}, {1000, 800, 410, 395}, {-100, 700, 500, 450}};
  for (const TRect& place : places) {
    SCOPED_TRACE(::testing::PrintToString(place));
    const TKeys keys = With(DesignedKeys(), {{"Left", std::to_string(place.left)},
                                             {"Top", std::to_string(place.top)},
                                             {"Width", std::to_string(place.width)},
                                             {"Height", std::to_string(place.height)}});
    WriteWholeFile(session.SettingsPath(), IniText(keys));
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(X().OuterRect(window), place);
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(Settings(), IniText(keys));
  }
}

TEST_F(DemoWindowTest, TheMemoTakesTheColoursTheGeneratorPredictsClickByClick) {
  ASSERT_NE(session.Start(), 0u);
  for (size_t click = 0; click < kFirstEightMemoColors.size(); ++click) {
    session.Click("Button1");
    uint32_t expected = ScreenRGB(kFirstEightMemoColors[click]);
    EXPECT_TRUE(WaitFor([&] { return session.MemoColorOnScreen() == expected; }, 5s))
        << "click " << click + 1 << ": expected " << std::hex << expected << ", shown " << session.MemoColorOnScreen();
  }
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Memo1.Color", "32896"}})));

  // The next run draws the same sequence again: the first click gives the first colour.
  ASSERT_NE(session.Start(), 0u);
  EXPECT_EQ(session.MemoColorOnScreen(), ScreenRGB(0x008080));
  session.Click("Button1");
  EXPECT_TRUE(WaitFor([&] { return session.MemoColorOnScreen() == ScreenRGB(kFirstEightMemoColors[0]); }, 5s));
}

// The box shows the system's own message, and below it why the save failed.
TEST_F(DemoWindowTest, AnUnwritableSettingsFileShowsTheErrorBoxAndTheWindowStaysOpen) {
  const std::string reason = MakeTheSettingsUnwritable(session);
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  const std::string expected = "Unable to write to " + std::filesystem::canonical(session.folder.Path()).string() +
                               "/Settings.ini.\n\n" + reason + ".";

  for (int attempt = 1; attempt <= 2; ++attempt) {
    X().CloseThroughWindowManager(window);
    unsigned long box = X().WaitForOtherWindow("keepwise-demo", window);
    ASSERT_NE(box, 0u) << "attempt " << attempt << ": no error box";
    ASSERT_TRUE(WaitFor([&] { return X().ActiveWindow() == box; })) << "the box takes the keyboard";
    // The box's text, copied as Ctrl+C copies it.
    XdoTool(X().Name(), {"key", "--delay", "30", "ctrl+c"}, session.folder.File("xdotool.log"));
    std::optional<std::string> message;
    WaitFor([&] { return (message = X().ReadClipboard(1s)).has_value(); }, 5s);
    EXPECT_EQ(message, expected) << "attempt " << attempt;
    // The error icon: a red disc.
    TImage image = X().Capture(box);
    EXPECT_NE(std::find(image.pixels.begin(), image.pixels.end(), 0xD02020u), image.pixels.end());

    XdoTool(X().Name(), {"key", "Return"}, session.folder.File("xdotool.log"));
    EXPECT_TRUE(WaitFor([&] { return !X().Exists(box); })) << "attempt " << attempt;
    EXPECT_TRUE(session.Program().Running()) << "attempt " << attempt;
    EXPECT_TRUE(X().Exists(window)) << "attempt " << attempt;
  }

  std::filesystem::remove(session.SettingsPath());
  std::filesystem::remove_all(session.folder.File("config/keepwise/VirtualStore"));
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(DesignedKeys()));
}

// `text` (UTF-8) as UTF-16LE with the byte-order mark, converted by the C
// library, as a Windows editor would save it.
std::string Utf16LeFile(const std::string& text) {
  std::optional<std::string> units = testing_support::ConvertedByIconv(text, "UTF-16LE", "UTF-8");
  return units ? "\xFF\xFE" + *units : "";
}

TEST_F(DemoWindowTest, AUtf16SettingsFileIsLoadedAndSavedAsUnicode) {
  const std::string other =
      "; \u0414\u0440\u0443\u0433\u0430\u044f \u043f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430\r\n"
      "[Other Program]\r\n"
      "\u0418\u043c\u044f=Gr\u00fc\u00dfe \u20ac \U0001F600 \u4e2d\u6587\r\n\r\n";
  const std::string caption = "\u0417\u0430\u0433\u043e\u043b\u043e\u0432\u043e\u043a \u2713";
  WriteWholeFile(session.SettingsPath(), Utf16LeFile(other + "[Form1]\r\nCaption=" + caption +
                                                     "\r\nLeft=200\r\nTop=150\r\nEdit1.Text=\u00e9t\u00e9\r\n"));
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
  EXPECT_EQ(X().Title(window), caption);
  EXPECT_EQ(X().OuterRect(window), (TRect{200, 150, 410, 395}));
  EXPECT_EQ(session.CopyTextOf("Edit1"), "\u00e9t\u00e9");

  ASSERT_EQ(session.CloseAndWait(), 0);
  const TKeys saved = With(DesignedKeys(), {{"Caption", caption}, {"Left", "200"}, {"Top", "150"},
                                            {"Edit1.Text", "\u00e9t\u00e9"}});
  // Still UTF-16LE with its mark; the other program's section reads the same.
  EXPECT_EQ(Settings(), Utf16LeFile(other + IniText(saved)));
}

// Installed in a folder its user may not write, and with no Settings.ini
// there, the program still closes at once: the save goes to the user's own
// copy, and the next start brings the window back from it.
TEST_F(DemoWindowTest, AReadOnlyProgramFolderNeverTrapsTheWindow) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  const std::string home = session.RunProgramAs(testing_support::kUserA);
  const std::string copy = home + "/keepwise/VirtualStore" +
                           std::filesystem::canonical(session.folder.Path()).string() + "/Settings.ini";
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << ReadWholeFile(session.ProgramLog());
  session.Click("Edit2");
  session.Type("Saved by a user");
  ASSERT_TRUE(WaitFor([&] { return X().Title(window) == "Saved by a user"; }));
  ASSERT_EQ(session.CloseAndWait(), 0) << "the window did not close; " << ReadWholeFile(session.ProgramLog());

  EXPECT_FALSE(FileExists(session.SettingsPath()));
  ASSERT_TRUE(FileExists(copy));
  EXPECT_EQ(ReadWholeFile(copy), IniText(With(DesignedKeys(), {{"Caption", "Saved by a user"}})));

  window = session.Start();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(X().Title(window), "Saved by a user");
  EXPECT_EQ(session.CloseAndWait(), 0);
}

TEST_F(DemoWindowTest, AnEmptiedEdit1ShowsItsDesignedTextAtTheNextStart) {
  ASSERT_NE(session.Start(), 0u);
  session.Click("Edit1");
  session.Keys({"End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  ASSERT_EQ(session.CloseAndWait(), 0);
  ASSERT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Edit1.Text", ""}})));

  ASSERT_NE(session.Start(), 0u);
  EXPECT_EQ(session.CopyTextOf("Edit1"), "Edit1");
}

TEST_F(DemoWindowTest, AWindowClosedWhileMaximizedComesBackNormalWithTheMaximizedRectangle) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  X().Maximize(window);
  ASSERT_TRUE(WaitFor([&] { return X().IsMaximized(window) && X().OuterRect(window) != kDesignedOuter; }));
  TRect maximized;
  // The window manager may still be settling the frame: take the rectangle once it stays.
  WaitFor([&] {
    TRect now = X().OuterRect(window);
    bool same = now == maximized;
    maximized = now;
    return same;
  });
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Left", std::to_string(maximized.left)},
                                                      {"Top", std::to_string(maximized.top)},
                                                      {"Width", std::to_string(maximized.width)},
                                                      {"Height", std::to_string(maximized.height)}})));

  window = session.Start();
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(X().IsMaximized(window));
  EXPECT_EQ(X().OuterRect(window), maximized);
}

TEST_F(DemoWindowTest, AWindowClosedWhileMinimizedSavesItsLastNormalRectangle) {
  // Minimized straight from the normal state, and from the maximized state:
  // either way the last normal rectangle is the one remembered.
  for (bool maximizedFirst : {false, true}) {
    SCOPED_TRACE(maximizedFirst ? "minimized from maximized" : "minimized from normal");
    unsigned long window = session.Start();
    ASSERT_NE(window, 0u);
    const TRect normal{150, 100, 420, 400};
    X().MoveResize(window, normal);
    ASSERT_TRUE(WaitFor([&] { return X().OuterRect(window) == normal; }));
    ASSERT_TRUE(session.SyncWithProgram()) << "the program saw the move before the next request";
    if (maximizedFirst) {
      X().Maximize(window);
      ASSERT_TRUE(WaitFor([&] { return X().IsMaximized(window) && X().OuterRect(window).width > normal.width; }));
    }
    X().Minimize(window);
    ASSERT_TRUE(WaitFor([&] { return X().IsMinimized(window); }));
    ASSERT_EQ(session.CloseAndWait(), 0);
    EXPECT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Left", "150"}, {"Top", "100"}, {"Width", "420"},
                                                        {"Height", "400"}})));
  }
}

TEST_F(DemoWindowTest, TabMovesThroughTheControlsInTheDesignedOrder) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  // Edit1 has the focus first; then Button1, Memo1, CheckBox1, Edit2.
  session.Type("A");
  session.Keys({"Tab", "space"});                  // Button1: the memo turns maroon
  session.Keys({"Tab", "Tab", "space"});           // past Memo1 to CheckBox1: ticked
  session.Keys({"Tab"});                           // Edit2
  session.Type("Z");
  EXPECT_TRUE(WaitFor([&] { return X().Title(window) == "Z"; })) << X().Title(window);
  ASSERT_EQ(session.CloseAndWait(), 0);
  EXPECT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Caption", "Z"},
                                                      {"Edit1.Text", "A"},
                                                      {"Memo1.Color", "128"},
                                                      {"CheckBox1.Checked", "True"}})));
}

TEST_F(DemoWindowTest, AScreenshotShowsTheControlsWhereTheDesignPutsThem) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  TImage image = X().Capture(window);
  ASSERT_EQ(image.width, kDesignedOuter.width - X().FrameExtents(window).left - X().FrameExtents(window).right);

  // Boxed controls: the frame's outermost pixels lie exactly on the design's
  // rectangle, with the window's background just outside it.
  for (const char* name : {"Edit1", "Edit2", "Memo1", "Button1"}) {
    TRect r = DesignRectOf(name);
    SCOPED_TRACE(name);
    for (auto [x, y] : {std::pair{r.left, r.top + r.height / 2}, std::pair{r.left + r.width - 1, r.top + r.height / 2},
                        std::pair{r.left + r.width / 2, r.top}, std::pair{r.left + r.width / 2, r.top + r.height - 1}}) {
      EXPECT_NE(image.At(x, y), kBtnFace) << "edge at " << x << ", " << y;
    }
    EXPECT_EQ(image.At(r.left - 1, r.top + r.height / 2), kBtnFace);
    EXPECT_EQ(image.At(r.left + r.width, r.top + r.height / 2), kBtnFace);
    EXPECT_EQ(image.At(r.left + r.width / 2, r.top - 1), kBtnFace);
    EXPECT_EQ(image.At(r.left + r.width / 2, r.top + r.height), kBtnFace);
  }
  for (const char* name : {"Edit1", "Edit2", "Memo1"}) {
    TRect r = DesignRectOf(name);
    EXPECT_EQ(image.At(r.left + r.width - 6, r.top + r.height - 6), kWhite) << name;
  }

  // Text controls: their text starts at the left of their rectangle and
  // stays within its rows.
  for (const char* name : {"Label1", "Label2", "Label3", "CheckBox1"}) {
    TRect r = DesignRectOf(name);
    SCOPED_TRACE(name);
    int firstInk = -1;
    for (int x = r.left - 3; x < r.left + r.width && firstInk < 0; ++x) {
      for (int y = r.top; y < r.top + r.height; ++y) {
        if (image.At(x, y) != kBtnFace) {
          firstInk = x;
          break;
        }
      }
    }
    EXPECT_GE(firstInk, r.left);
    EXPECT_LE(firstInk, r.left + 4);
    for (int x = r.left; x < r.left + r.width; ++x) {
      EXPECT_EQ(image.At(x, r.top - 1), kBtnFace) << "above, at " << x;
      EXPECT_EQ(image.At(x, r.top + r.height), kBtnFace) << "below, at " << x;
    }
  }
}

// The end of the session saves as a close would, whether it comes as a
// signal or as the end of the display connection.
enum class TSessionEnd { sigterm, sighup, displayGone };

class SessionEndTest : public DemoWindowTest, public ::testing::WithParamInterface<TSessionEnd> {
 protected:
  void EndSession() {
    switch (GetParam()) {
      case TSessionEnd::sigterm: session.Program().Signal(SIGTERM); break;
      case TSessionEnd::sighup: session.Program().Signal(SIGHUP); break;
      case TSessionEnd::displayGone: session.server.Stop(); break;
    }
  }
};

TEST_P(SessionEndTest, SavesTheWindowOnce) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  const TRect moved{250, 140, 430, 380};
  X().MoveResize(window, moved);
  ASSERT_TRUE(WaitFor([&] { return X().OuterRect(window) == moved; }));
  session.Click("Edit1");
  session.Keys({"End"});
  session.Type("-unsaved");
  session.Click("CheckBox1");
  ASSERT_TRUE(session.SyncWithProgram()) << "the program saw the typing and the click before the session ended";
  // Nothing is saved before the session ends.
  ASSERT_FALSE(FileExists(session.SettingsPath()));
  if (GetParam() == TSessionEnd::displayGone) session.x.reset();  // the test's own connection ends first
  EndSession();
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Left", "250"},
                                                      {"Top", "140"},
                                                      {"Width", "430"},
                                                      {"Height", "380"},
                                                      {"Edit1.Text", "Edit1-unsaved"},
                                                      {"CheckBox1.Checked", "True"}})));
}

// What the window knew last has to do when the display is gone: a minimized
// window that was maximized before still saves its last normal rectangle.
TEST_P(SessionEndTest, AMinimizedWindowSavesItsLastNormalRectangle) {
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  const TRect normal{180, 120, 440, 390};
  X().MoveResize(window, normal);
  ASSERT_TRUE(WaitFor([&] { return X().OuterRect(window) == normal; }));
  ASSERT_TRUE(session.SyncWithProgram()) << "the program saw the move before the next request";
  X().Maximize(window);
  ASSERT_TRUE(WaitFor([&] { return X().IsMaximized(window) && X().OuterRect(window).width > normal.width; }));
  X().Minimize(window);
  ASSERT_TRUE(WaitFor([&] { return X().IsMinimized(window); }));
  // Once the display is gone the program has only what it had read: the
  // minimize must have reached it first.
  ASSERT_TRUE(session.SyncWithUnclickableProgram()) << "the program saw the minimize before the session ended";
  if (GetParam() == TSessionEnd::displayGone) session.x.reset();
  EndSession();
  ASSERT_TRUE(session.WaitForExit().has_value()) << "the program did not end";
  EXPECT_EQ(Settings(), IniText(With(DesignedKeys(), {{"Left", "180"}, {"Top", "120"}, {"Width", "440"},
                                                      {"Height", "390"}})));
}

TEST_P(SessionEndTest, ReportsAFailedSaveOnStandardError) {
  const std::string reason = MakeTheSettingsUnwritable(session);
  ASSERT_NE(session.Start(), 0u);
  if (GetParam() == TSessionEnd::displayGone) session.x.reset();
  EndSession();
  ASSERT_TRUE(session.WaitForExit().has_value()) << "the program did not end";
  const std::string expected = "keepwise-demo: Unable to write to " +
                               std::filesystem::canonical(session.folder.Path()).string() +
                               "/Settings.ini.\nkeepwise-demo: " + reason + ".\n";
  EXPECT_NE(ReadWholeFile(session.ProgramLog()).find(expected), std::string::npos)
      << ReadWholeFile(session.ProgramLog());
}

// The session can end while the error box of a failed close waits for the
// user: the program still saves once more (and reports the failure) and ends.
TEST_P(SessionEndTest, EndsWhileTheErrorBoxIsShown) {
  const std::string reason = MakeTheSettingsUnwritable(session);
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u);
  X().CloseThroughWindowManager(window);
  ASSERT_NE(X().WaitForOtherWindow("keepwise-demo", window), 0u) << "no error box";
  if (GetParam() == TSessionEnd::displayGone) session.x.reset();
  EndSession();
  ASSERT_TRUE(session.WaitForExit().has_value()) << "the program did not end";
  const std::string expected = "keepwise-demo: Unable to write to " +
                               std::filesystem::canonical(session.folder.Path()).string() +
                               "/Settings.ini.\nkeepwise-demo: " + reason + ".\n";
  EXPECT_NE(ReadWholeFile(session.ProgramLog()).find(expected), std::string::npos)
      << ReadWholeFile(session.ProgramLog());
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndTest,
                         ::testing::Values(TSessionEnd::sigterm, TSessionEnd::sighup, TSessionEnd::displayGone),
                         [](const auto& info) {
                           switch (info.param) {
                             case TSessionEnd::sigterm: return std::string("Sigterm");
                             case TSessionEnd::sighup: return std::string("Sighup");
                             case TSessionEnd::displayGone: return std::string("DisplayGone");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace gui_testing
