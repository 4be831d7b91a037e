// The Qt demo as the real program, driven as a user drives it under a
// private X server with openbox: what the user typed, ticked and chose comes
// back at the next start, and a start and close without changes saves the
// same file again.
#include <gtest/gtest.h>

#include <string>

#include "tests/qt/qt_window_session.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;

const std::string kDesignedTitle = "Keepwise Demo - example.com";

class QtDemoTest : public ::testing::Test {
 protected:
  QtWindowSession session{KEEPWISE_QT_DEMO_PROGRAM};
  std::string Settings() { return ReadWholeFile(session.File("Settings.ini")); }
};

TEST_F(QtDemoTest, WhatTheUserChangedComesBackAndAnUnchangedCloseSavesTheSame) {
  unsigned long window = session.Start({}, kDesignedTitle);
  ASSERT_NE(window, 0u) << session.Log();
  EXPECT_EQ(session.x->OuterRect(window).left, 311);
  EXPECT_EQ(session.x->OuterRect(window).top, 117);
  // Edit1 has the focus; then come CheckBox1, Edit2, Memo1 and Button1.
  session.Keys({"ctrl+a"});
  session.Type("typed text");
  session.Keys({"Tab", "space", "Tab"});
  session.Type("My caption");
  ASSERT_TRUE(WaitFor([&] { return session.x->Title(window) == "My caption"; })) << session.x->Title(window);
  session.Keys({"Tab", "Tab", "space", "ctrl+Tab"});  // a new memo colour, then the Records page
  const TRect moved{400, 200, 600, 500};
  session.x->MoveResize(window, moved);
  ASSERT_TRUE(WaitFor([&] { return session.x->OuterRect(window) == moved; })) << session.x->OuterRect(window);
  ASSERT_EQ(session.CloseAndWait(), 0) << session.Log();
  const std::string saved = Settings();
  for (const char* line : {"[Form1]\r\n", "\r\nwindowTitle=My caption\r\n", "\r\nEdit1.text=typed text\r\n",
                           "\r\nCheckBox1.checked=true\r\n", "\r\nTabs1.currentIndex=1\r\n",
                           "\r\nLeft=400\r\nTop=200\r\nWidth=600\r\nHeight=500\r\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
  }
  EXPECT_EQ(saved.find("\r\nmemoColor=255,255,255\r\n"), std::string::npos) << "the button changes it\n" << saved;

  window = session.Start({}, "My caption");
  ASSERT_NE(window, 0u) << session.Log();
  EXPECT_TRUE(WaitFor([&] { return session.x->OuterRect(window) == moved; })) << session.x->OuterRect(window);
  ASSERT_EQ(session.CloseAndWait(), 0) << session.Log();
  EXPECT_EQ(Settings(), saved);
}

}  // namespace
}  // namespace gui_testing
