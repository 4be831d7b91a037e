// A save that fails as the window closes, driven as a user would under a
// private X server with openbox: the window is closed through the window
// manager while its settings file cannot be locked (a folder stands where
// its lock file goes); the question comes up, and each answer does what it
// says.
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
using testing_support::WriteWholeFile;

const std::string kWindowTitle = "Save failure window";
const std::string kQuestionTitle = "Settings Not Saved";
const std::string kStored = "[SaveFailureWindow]\nnameEdit.text=before\n";

class SaveFailureTest : public ::testing::Test {
 protected:
  SaveFailureTest() : server(folder.Path()) {
    std::filesystem::create_directory(Runtime());
    std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
    x.emplace(server.Display());
    windowManager.emplace(server.Display(), folder.Path());
    WriteWholeFile(Settings(), kStored);
    BlockSaving();
  }
  ~SaveFailureTest() override {
    program.reset();
    x.reset();
    windowManager.reset();
  }

  std::string Settings() const { return folder.File("Settings.ini"); }
  std::string Runtime() const { return folder.File("runtime"); }
  std::string Log() const { return ReadWholeFile(folder.File("program.log")); }
  // A writer must lock the file first, and a folder where its lock file
  // goes cannot be locked, not even by root.
  void BlockSaving() { std::filesystem::create_directory(Settings() + ".lock"); }
  void AllowSaving() { std::filesystem::remove(Settings() + ".lock"); }

  void Start() {
    program.emplace(std::vector<std::string>{SAVE_FAILURE_WINDOW_PROGRAM, Settings(), "typed"},
                    std::vector<std::string>{"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb",
                                             "XDG_RUNTIME_DIR=" + Runtime()},
                    folder.File("program.log"));
    window = x->WaitForWindow(kWindowTitle);
    ASSERT_NE(window, 0u) << Log();
    ASSERT_TRUE(WaitFor([&] { return Log().find("loaded before\n") != std::string::npos; })) << Log();
    ASSERT_TRUE(WaitFor([&] { return x->FrameExtents(window).top > 0; }));
  }
  // Closes the window as its user would; returns the question's window.
  unsigned long CloseIntoQuestion() {
    x->CloseThroughWindowManager(window);
    const unsigned long question = x->WaitForWindow(kQuestionTitle);
    EXPECT_NE(question, 0u) << "no question came up; " << Log();
    EXPECT_TRUE(WaitFor([&] { return x->ActiveWindow() == question; })) << "the question has no focus";
    return question;
  }
  void Answer(const std::string& key) {
    ASSERT_EQ(XdoTool(server.Display(), {"key", key}, folder.File("xdotool.log")), 0);
  }

  testing_support::TTestFolder folder;
  TXServer server;
  std::optional<TWindowManager> windowManager;
  std::optional<TDisplay> x;
  std::optional<TProcess> program;
  unsigned long window = 0;
};

TEST_F(SaveFailureTest, RetrySavesOnceTheFileCanBeWritten) {
  Start();
  CloseIntoQuestion();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
  AllowSaving();
  Answer("alt+r");
  EXPECT_EQ(program->WaitForExit(15s), 0) << Log();
  EXPECT_EQ(ReadWholeFile(Settings()), "[SaveFailureWindow]\nnameEdit.text=typed\n");
}

TEST_F(SaveFailureTest, RetryThatFailsAgainAsksAgain) {
  Start();
  const unsigned long first = CloseIntoQuestion();
  Answer("alt+r");
  // The question goes and comes back: wait for one other than the first.
  const unsigned long second = x->WaitForOtherWindow(kQuestionTitle, first);
  EXPECT_NE(second, 0u) << Log();
  ASSERT_TRUE(WaitFor([&] { return x->ActiveWindow() == second; }));
  Answer("alt+w");
  EXPECT_EQ(program->WaitForExit(15s), 0) << Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
}

TEST_F(SaveFailureTest, CloseWithoutSavingLeavesTheFileAsItWas) {
  Start();
  CloseIntoQuestion();
  Answer("alt+w");
  // Nothing more is tried as the application quits: it exits at once.
  EXPECT_EQ(program->WaitForExit(15s), 0) << Log();
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);
}

TEST_F(SaveFailureTest, KeepOpenKeepsTheWindowAndItsNextCloseSaves) {
  Start();
  const unsigned long question = CloseIntoQuestion();
  Answer("Escape");
  ASSERT_TRUE(WaitFor([&] { return !x->Exists(question); })) << "the question stayed";
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(x->Shows(window));
  EXPECT_EQ(ReadWholeFile(Settings()), kStored);

  AllowSaving();
  x->CloseThroughWindowManager(window);
  EXPECT_EQ(program->WaitForExit(15s), 0) << Log();
  EXPECT_EQ(ReadWholeFile(Settings()), "[SaveFailureWindow]\nnameEdit.text=typed\n");
}

}  // namespace
}  // namespace gui_testing
