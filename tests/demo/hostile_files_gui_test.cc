// The demo program started on hostile Settings.ini files, in a real window:
// it must come up with whatever the file holds that can be read and without
// an error box, and closing it must write a clean section of its own while
// every byte outside that section stays as it was. Nor may what others left
// beside the file (a lock they hold, a node in the place of the file or of
// its lock file) keep the window from closing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/demo/demo_program.h"
#include "tests/support/hostile_files.h"
#include "tests/support/test_folder.h"

namespace {

using namespace std::chrono_literals;
using gui_testing::TDemoSession;
using gui_testing::TKeys;
using testing_support::AllByteValues;
using testing_support::Bytes;
using testing_support::FirstDifference;
using testing_support::LineEndOf;
using testing_support::RandomBytes;
using testing_support::ReadWholeFile;
using testing_support::Repeated;
using testing_support::SameOutside;
using testing_support::SectionText;
using testing_support::SplitOffSection;
using testing_support::TSplitFile;
using testing_support::TextOfUtf16LeWithMark;
using testing_support::Utf16LeWithMark;
using testing_support::WriteWholeFile;

// The application's title, which its error box carries: the program's file
// name, as the session installs it.
const char kProgramTitle[] = "keepwise-demo";

struct TGuiCase {
  const char* name;
  std::function<std::string()> bytes;
  TKeys applied;  // entries of the file that the window must show, over its design
};

void PrintTo(const TGuiCase& c, std::ostream* out) { *out << c.name; }

const TGuiCase kCases[] = {
    {"RandomBytes", [] { return RandomBytes(7, 1u << 20); }, {}},
    {"OneTenMegabyteLine", [] { return Repeated("key=value;", 10u << 20); }, {}},
    {"BinaryDataWithNulBytes",
     [] {
       return "[Head]\r\nA=1\r\n" + AllByteValues(2) +
              Bytes("\r\n[Form1]\r\nJunk\0Key=\0\r\nLeft=\0\r\n\0\0\0\r\n") +
              "Caption=Readable among NULs\r\n[Tail]\r\n" + AllByteValues(2);
     },
     {{"Caption", "Readable among NULs"}}},
    // Read as Unicode, as Windows reads it, and written back in UTF-16LE.
    {"Utf16WithItsMark", [] { return Utf16LeWithMark("[Form1]\r\nCaption=Unicode\r\n[Other]\r\nX=1\r\n"); },
     {{"Caption", "Unicode"}}},
};

std::string LogOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostileFilesGuiTest : public ::testing::TestWithParam<TGuiCase> {};

INSTANTIATE_TEST_SUITE_P(Files, HostileFilesGuiTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileFilesGuiTest, TheProgramStartsWithoutAnErrorAndItsSaveRewritesOnlyItsSection) {
  TDemoSession session;
  const std::string before = GetParam().bytes();
  WriteWholeFile(session.SettingsPath(), before);
  const TKeys shown = gui_testing::With(gui_testing::DesignedKeys(), GetParam().applied);

  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << "the window did not come up; the program said: " << LogOf(session.ProgramLog());
  EXPECT_EQ(session.x->Title(window), shown.front().second);
  EXPECT_EQ(session.x->WaitForOtherWindow(kProgramTitle, window, 1s), 0u)
      << "an error box came up; the program said: " << LogOf(session.ProgramLog());

  std::optional<int> status = session.CloseAndWait();
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0);

  const std::string after = ReadWholeFile(session.SettingsPath());
  // A UTF-16 file must stay one; its text is compared as text.
  ASSERT_EQ(after.substr(0, 2) == "\xFF\xFE", before.substr(0, 2) == "\xFF\xFE");
  const std::string eol = LineEndOf(TextOfUtf16LeWithMark(before));
  const std::string clean = SectionText("Form1", shown, eol);
  TSplitFile was = SplitOffSection(TextOfUtf16LeWithMark(before), "Form1");
  TSplitFile now = SplitOffSection(TextOfUtf16LeWithMark(after), "Form1");
  ASSERT_EQ(now.sections.size(), 1u) << "the saved file must hold the window's section exactly once";
  EXPECT_TRUE(now.sections[0] == clean) << "the window's section is not clean: "
                                        << FirstDifference(now.sections[0], clean);
  EXPECT_TRUE(SameOutside(was.outside, now.outside, eol))
      << "bytes outside the window's section changed: " << FirstDifference(now.outside, was.outside);
}

// What someone who does not write the settings left beside them: the
// close waits at most the save's deadline, the window closes without an
// error box, and the window's section is saved where the program can read it
// back.
struct TLeftBehindCase {
  const char* name;
  // Puts it in place; returns a descriptor to close after the close, or -1.
  std::function<int(const gui_testing::TDemoSession& session)> leave;
  bool toTheCopy;  // the save goes to the user's own copy
};

void PrintTo(const TLeftBehindCase& c, std::ostream* out) { *out << c.name; }

// A reader that holds a shared lock on `path` (made empty when missing).
int HoldASharedLock(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && flock(fd, LOCK_SH) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

const TLeftBehindCase kLeftBehind[] = {
    {"AReadersSharedLockOnTheFile", [](const TDemoSession& s) { return HoldASharedLock(s.SettingsPath()); }, false},
    {"AReadersSharedLockOnTheLockFile",
     [](const TDemoSession& s) { return HoldASharedLock(s.SettingsPath() + ".lock"); }, false},
    {"AFifoInTheLockFilesPlace",
     [](const TDemoSession& s) { return mkfifo((s.SettingsPath() + ".lock").c_str(), 0644) == 0 ? -1 : -2; }, false},
    {"AFolderInTheFilesPlace", [](const TDemoSession& s) { return mkdir(s.SettingsPath().c_str(), 0755) == 0 ? -1 : -2; },
     true},
};

class LeftBehindGuiTest : public ::testing::TestWithParam<TLeftBehindCase> {};

INSTANTIATE_TEST_SUITE_P(Files, LeftBehindGuiTest, ::testing::ValuesIn(kLeftBehind),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LeftBehindGuiTest, TheWindowStillClosesAndSaves) {
  TDemoSession session;
  const int held = GetParam().leave(session);
  ASSERT_NE(held, -2) << "could not put it in place";
  unsigned long window = session.Start();
  ASSERT_NE(window, 0u) << "the window did not come up; the program said: " << LogOf(session.ProgramLog());

  // A save that failed would have shown its error box and kept the window open.
  std::optional<int> status = session.CloseAndWait();
  ASSERT_TRUE(status.has_value()) << "the window did not close; the program said: " << LogOf(session.ProgramLog());
  EXPECT_EQ(*status, 0);
  if (held >= 0) close(held);

  const std::string saved =
      GetParam().toTheCopy ? session.folder.File("config/keepwise/VirtualStore") +
                                 std::filesystem::canonical(session.folder.Path()).string() + "/Settings.ini"
                           : session.SettingsPath();
  EXPECT_EQ(ReadWholeFile(saved), gui_testing::IniText(gui_testing::DesignedKeys()));
}

}  // namespace
