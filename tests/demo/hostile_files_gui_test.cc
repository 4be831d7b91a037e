// The demo program started on hostile Settings.ini files, in a real window:
// it must come up with whatever the file holds that can be read and without
// an error box, and closing it must write a clean section of its own while
// every byte outside that section stays as it was.
#include <gtest/gtest.h>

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

}  // namespace
