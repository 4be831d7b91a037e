// A save that fails as the window closes, driven as a user would under a
// private X server with openbox: the window is closed through the window
// manager while its settings cannot be written (a folder stands where the
// user's own copy of the file goes, which then serves the file); the
// question comes up, and each answer does what it says. The window is
// tests/qt/save_failure_window.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/qt/qt_window_session.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

const std::string kQuestionTitle = "Settings Not Saved";
const std::string kStored = "[SaveFailureWindow]\nnameEdit.text=before\n";
const std::string kSaved = "[SaveFailureWindow]\nnameEdit.text=typed\n";

class SaveFailureTest : public ::testing::Test {
 protected:
  SaveFailureTest() {
    WriteWholeFile(Settings(), kStored);
    BlockSaving();
  }

  std::string Settings() const { return session.File("Settings.ini"); }
  // Once the user's own copy of a file exists it serves the file, and a
  // folder in its place cannot be written, not even by root.
  std::string Copy() const {
    return session.File("config/keepwise/VirtualStore") + std::filesystem::canonical(Settings()).string();
  }
  void BlockSaving() { std::filesystem::create_directories(Copy()); }
  void AllowSaving() { std::filesystem::remove(Copy()); }

  void Start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{Settings(), "typed"};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_NE(session.Start(args, "Save failure window"), 0u) << session.Log();
    ASSERT_NE(session.Log().find("loaded"), std::string::npos) << session.Log();
  }
  // Closes the window as its user would; returns the question's window,
  // once it has the focus.
  unsigned long CloseIntoQuestion() {
    session.x->CloseThroughWindowManager(session.Window());
    return Question(0);
  }
  unsigned long Question(unsigned long other) {
    const unsigned long question = other ? session.x->WaitForOtherWindow(kQuestionTitle, other)
                                         : session.x->WaitForWindow(kQuestionTitle);
    EXPECT_NE(question, 0u) << "no question came up; " << session.Log();
    EXPECT_TRUE(WaitFor([&] { return session.x->ActiveWindow() == question; })) << "the question has no focus";
    return question;
  }

  QtWindowSession session{SAVE_FAILURE_WINDOW_PROGRAM};
};

TEST_F(SaveFailureTest, RetrySavesOnceTheFileCanBeWritten) {
  Start();
  CloseIntoQuestion();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
  AllowSaving();
  session.Keys({"alt+r"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kSaved);
}

TEST_F(SaveFailureTest, ARetryThatFailsAgainAsksAgain) {
  Start();
  const unsigned long first = CloseIntoQuestion();
  session.Keys({"alt+r"});
  Question(first);
  session.Keys({"alt+w"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
}

TEST_F(SaveFailureTest, CloseWithoutSavingLeavesTheFileAsItWas) {
  Start();
  CloseIntoQuestion();
  session.Keys({"alt+w"});
  // Nothing more is tried as the application quits: it exits at once.
  EXPECT_EQ(session.WaitForExit(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
}

TEST_F(SaveFailureTest, KeepOpenKeepsTheWindowAndItsNextCloseSaves) {
  Start();
  const unsigned long question = CloseIntoQuestion();
  session.Keys({"Escape"});
  ASSERT_TRUE(WaitFor([&] { return !session.x->Exists(question); })) << "the question stayed";
  EXPECT_TRUE(session.Running());
  EXPECT_TRUE(session.x->Shows(session.Window()));
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);

  AllowSaving();
  EXPECT_EQ(session.CloseAndWait(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kSaved);
}

// A program may quit without closing its window: the save then comes as
// the application quits, and a failure is asked about the same way, with
// no window left to keep open.
TEST_F(SaveFailureTest, AQuitWithoutACloseSaves) {
  AllowSaving();
  Start({"quit"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kSaved);
}

TEST_F(SaveFailureTest, AFailedSaveAtQuitIsAskedAbout) {
  Start({"quit"});
  Question(0);
  EXPECT_TRUE(session.Running());
  AllowSaving();
  session.Keys({"alt+r"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kSaved);
}

TEST_F(SaveFailureTest, AtQuitTheQuestionCannotKeepTheWindow) {
  Start({"quit"});
  Question(0);
  session.Keys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
}

}  // namespace
}  // namespace gui_testing
