// CheckStoredProps names every StoredProps line that cannot be saved and
// loaded back, and KEEPWISE_TRACE makes LoadProps and SaveProps say what they
// pass over and where the store is.
#include <keepwise/persistence/keepwise.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/persistence/fake_window.h"
#include "tests/support/other_user.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_folder.h"

namespace check_test {

using keepwise::platform::TComponent;
using testing_support::TFakeCheckBox;
using testing_support::TFakeEdit;
using testing_support::TFakeFont;
using testing_support::TFakeMemo;

struct TBounds {
  int32_t left = 0, top = 0;
};

// A window whose class publishes one property of each troublesome sort.
class TNoteWindow : public TComponent {
  // Pairs with KEEPWISE_PUBLISH_CLASS below the class, which lists the properties that
  // CheckStoredProps can find by name.
  KEEPWISE_PUBLISHED_CLASS(TNoteWindow)
 public:
  // The new objects get this window as their owner, and the checks look up the part of a line
  // before the dot among the owner's components. An empty name is allowed: one test uses it to get
  // an owner without a Name.
  explicit TNoteWindow(const std::string& name) : TComponent(nullptr) {
    SetName(name);
    new TFakeEdit(this, "TitleEdit");
    new TFakeMemo(this, "Notes");
    keepwise = new keepwise::TKeepwise(this);
    // The name lets a line reach the remembering component itself: the case "Keepwise1.IniFile"
    // has to find it before it can be told that IniFile is never loaded.
    keepwise->SetName("Keepwise1");
  }
  int32_t Handle() const { return 42; }
  TFakeFont* Font() const { return const_cast<TFakeFont*>(&font); }
  // Empty because no test here assigns a font. It gives Prop a setter, so Font is published as
  // writable and is refused for being an object reference, unlike Handle, which is refused for
  // being read-only.
  void SetFont(const TFakeFont*) {}

  std::string caption = "Notes";
  TFakeFont font;
  // The member may share its name with the namespace: a name in front of :: is looked up among
  // namespaces, types and templates, so keepwise::TKeepwise inside the class still means the
  // namespace.
  keepwise::TKeepwise* keepwise;
};

// The static local is built at the first call, so the reference stays valid and is ready even if
// asked for during static initialization. The kind tkMethod is what leads to the reason "an event
// has no text form".
const keepwise::platform::TTypeInfo& CloseEventType() {
  static const keepwise::platform::TTypeInfo info =
      keepwise::platform::NamedType("TNotifyEvent", keepwise::platform::TTypeKind::tkMethod);
  return info;
}

// Built at the first call, like CloseEventType. The kind tkRecord leads to the reason "a record
// has no text form".
const keepwise::platform::TTypeInfo& BoundsType() {
  static const keepwise::platform::TTypeInfo info =
      keepwise::platform::NamedType("TBounds", keepwise::platform::TTypeKind::tkRecord);
  return info;
}

// One property for each way a line can fail or pass: Caption is good, Font is an object, Handle
// has no setter, OnClose is an event and Bounds a record. Name is not listed, yet the checks find
// it, so it comes through the base class named here. Left and ClientWidth must stay out, since
// tests expect them to be reported as not published.
KEEPWISE_PUBLISH_CLASS(TNoteWindow, TComponent,
                       Field("Caption", &TNoteWindow::caption),
                       Prop("Font", &TNoteWindow::Font, &TNoteWindow::SetFont),
                       ReadOnlyProp("Handle", &TNoteWindow::Handle),
                       Event("OnClose", CloseEventType()),
                       Opaque("Bounds", BoundsType()))

}  // namespace check_test

namespace {

using check_test::TNoteWindow;

// Replaces the whole list, so a second call on the same window does not see the lines of the
// first. Lines go in exactly as given, blanks included, because how the check treats those blanks
// is part of what is tested.
std::vector<std::string> CheckLines(TNoteWindow& window, const std::vector<std::string>& lines) {
  window.keepwise->StoredProps()->Clear();
  for (const std::string& line : lines) window.keepwise->StoredProps()->Add(line);
  return window.keepwise->CheckStoredProps();
}

// A line without a dot, or with nothing before it, means the owner itself. Blanks around a line
// are dropped, letter case does not matter, and a line that is empty or all blanks is skipped
// without a reason.
TEST(CheckStoredProps, GoodLinesGiveNothing) {
  TNoteWindow window("NoteWindow");
  EXPECT_TRUE(CheckLines(window, {"Caption", ".Caption", "  TitleEdit.Text  ", "titleedit.TEXT", "Notes.Color",
                                  "Notes.Style", "Notes.Text", "", " \t"})
                  .empty());
}

TEST(CheckStoredProps, EachBadLineGetsItsReason) {
  struct TCase {
    const char* line;
    const char* reason;
  };
  // The reasons show that a path is split at its first dot: "Notes.Font.Color" asks Notes for a
  // property "Font.Color", while "Font.Size" asks the owner for a component "Font". Blanks inside
  // a path count, so "TitleEdit .Text" looks for a name that ends in a space, and the reason
  // repeats that space.
  const TCase cases[] = {
      {"TitelEdit.Text", "TitelEdit.Text: the owner has no component named TitelEdit"},
      {"Notes.Lines", "Notes.Lines: an object reference has no text form"},
      {"Font", "Font: an object reference has no text form"},
      {"ClientWidth", "ClientWidth: TNoteWindow publishes no property named ClientWidth"},
      {"Notes.Colour", "Notes.Colour: TFakeMemo publishes no property named Colour"},
      {"Font.Size", "Font.Size: a path cannot reach inside a property (the owner has no component named Font)"},
      {"Notes.Font.Color",
       "Notes.Font.Color: a path cannot reach inside a property (TFakeMemo publishes no property named Font.Color)"},
      {"TitleEdit.", "TitleEdit.: the path names no property after the \".\""},
      {".", ".: the path names no property after the \".\""},
      {"Handle", "Handle: the property Handle of TNoteWindow is read-only: it would be saved and never loaded"},
      {"OnClose", "OnClose: an event has no text form"},
      {"Bounds", "Bounds: a record has no text form"},
      {"TitleEdit .Text", "TitleEdit .Text: the owner has no component named TitleEdit "},
      {"Name",
       "Name: the property Name of TNoteWindow is never loaded from a store: it would be saved and never loaded"},
      {"Keepwise1.IniFile",
       "Keepwise1.IniFile: the property IniFile of TKeepwise is never loaded from a store: it would be saved and never "
       "loaded"},
  };
  for (const TCase& c : cases) {
    TNoteWindow window("NoteWindow");
    // The bad line stands between two good ones, so exactly one problem shows both that the good
    // ones pass and that a bad one does not stop the check.
    std::vector<std::string> problems = CheckLines(window, {"Caption", c.line, "TitleEdit.Text"});
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_EQ(problems[0], c.reason);
  }
}

TEST(CheckStoredProps, ReasonsComeInTheOrderOfTheLinesAndRepeatForRepeatedLines) {
  TNoteWindow window("NoteWindow");
  EXPECT_EQ(CheckLines(window, {"Left", "Caption", "Notes.Lines", "Left"}),
            (std::vector<std::string>{"Left: TNoteWindow publishes no property named Left",
                                      "Notes.Lines: an object reference has no text form",
                                      "Left: TNoteWindow publishes no property named Left"}));
}

// The hint depends on the property asked for: the nameless check box publishes Checked, so
// "AgreeBox.Checked" gets it, while "TitelEdit.Text" gets the plain reason.
TEST(CheckStoredProps, AComponentWithoutANameIsNamedAsTheLikelyMeaning) {
  TNoteWindow window("NoteWindow");
  new testing_support::TFakeCheckBox(&window, "");
  EXPECT_EQ(CheckLines(window, {"AgreeBox.Checked", "TitelEdit.Text"}),
            (std::vector<std::string>{
                "AgreeBox.Checked: the owner has no component named AgreeBox (it owns a TFakeCheckBox that publishes "
                "Checked but has no Name, and only its Name finds a component)",
                "TitelEdit.Text: the owner has no component named TitelEdit"}));
}

// A nameless owner adds its message in front and the lines are still checked one by one, so Left
// is reported too. Without an owner there is nothing to check the lines against, and one message
// stands for the whole list.
TEST(CheckStoredProps, AnOwnerWithoutANameOrNoOwnerIsSaidFirst) {
  TNoteWindow window("");
  EXPECT_EQ(CheckLines(window, {"Caption", "Left"}),
            (std::vector<std::string>{"the owner, a TNoteWindow, has no Name: its entries would go to a section or "
                                      "key without a name",
                                      "Left: TNoteWindow publishes no property named Left"}));

  keepwise::TKeepwise alone(nullptr);
  alone.StoredProps()->Add("Caption");
  EXPECT_EQ(alone.CheckStoredProps(),
            std::vector<std::string>{"the component has no owner whose properties it could remember"});
}

TEST(CheckStoredProps, TheCheckChangesNothingAndOpensNoStore) {
  testing_support::TTestFolder folder;
  testing_support::TFakeWindow window("Form1", folder, keepwise::stIniFile);
  window.keepwise->StoredProps()->Add("TitelEdit.Text");
  EXPECT_EQ(window.keepwise->CheckStoredProps(),
            std::vector<std::string>{"TitelEdit.Text: the owner has no component named TitelEdit"});
  EXPECT_FALSE(testing_support::FileExists(folder.File("Settings.ini")));
  // The text the edit had before is still there, so the check resolved the paths without assigning
  // anything.
  EXPECT_EQ(window.edit->text, "Edit1");
}

// ---------------------------------------------------------------------------
// The trace

using testing_support::TStderrCapture;

// The two lines added here can be neither saved nor loaded, so a trace that is switched on has
// something to name. Each test sets KEEPWISE_TRACE itself.
class TraceTest : public ::testing::Test {
 protected:
  TraceTest() : window("Form1", folder, keepwise::stIniFile) {
    window.keepwise->StoredProps()->Add("TitelEdit.Text");
    window.keepwise->StoredProps()->Add("ClientWidth");
  }
  // The environment belongs to the whole process: a value left set would switch the trace on for
  // later tests.
  ~TraceTest() override { unsetenv("KEEPWISE_TRACE"); }

  // IniFile is taken relative to the folder of the running test program, so the expected trace
  // lines are built from the same two parts.
  std::string IniPath() const {
    return keepwise::platform::ExtractFilePath(keepwise::platform::ExeFileName()) + window.keepwise->IniFile();
  }
  // Returns what the call wrote to stderr, line by line. The lines are read while the capture
  // still exists. An exception that left the call would skip that step, so a test that expects one
  // has to catch it inside the call.
  std::vector<std::string> Traced(const std::function<void()>& call) {
    TStderrCapture capture(folder.File("stderr.txt"));
    call();
    return capture.Lines();
  }

  // Must stay declared before window: members are constructed in this order and destroyed in
  // reverse, so the folder exists when window is built from it and outlives it.
  testing_support::TTestFolder folder;
  testing_support::TFakeWindow window;
};

TEST_F(TraceTest, SaveSaysWhereTheStoreIsAndWhatItPassesOver) {
  setenv("KEEPWISE_TRACE", "1", 1);
  EXPECT_EQ(Traced([&] { window.keepwise->SaveProps(); }),
            (std::vector<std::string>{
                "keepwise: SaveProps of Form1: writes INI file " + IniPath() + ", section [Form1]",
                "keepwise: SaveProps of Form1: passes over TitelEdit.Text: the owner has no component named TitelEdit",
                "keepwise: SaveProps of Form1: passes over ClientWidth: TFakeWindow publishes no property named "
                "ClientWidth"}));
}

TEST_F(TraceTest, LoadNamesTheEntriesItPassesOverAndWhy) {
  // The expected lines come in the order of this file, not of StoredProps: Edit1.Text is reported
  // between TitelEdit.Text and ClientWidth, which the fixture adds directly one after the other.
  testing_support::WriteWholeFile(folder.File("Settings.ini"),
                                  "[Form1]\nLeft=abc\nTitelEdit.Text=x\nTop=20\nEdit1.Text=\nClientWidth=5\n");
  setenv("KEEPWISE_TRACE", "yes", 1);
  EXPECT_EQ(Traced([&] { window.keepwise->LoadProps(); }),
            (std::vector<std::string>{
                "keepwise: LoadProps of Form1: reads INI file " + IniPath() + ", section [Form1]",
                "keepwise: LoadProps of Form1: passes over Left: 'abc' is not a valid integer value",
                "keepwise: LoadProps of Form1: passes over TitelEdit.Text: the owner has no component named TitelEdit",
                "keepwise: LoadProps of Form1: passes over Edit1.Text: the stored text is empty, so nothing is assigned",
                "keepwise: LoadProps of Form1: passes over ClientWidth: TFakeWindow publishes no property named "
                "ClientWidth"}));
  // The trace only watches: what converts is applied as without it.
  EXPECT_EQ(window.top, 20);
  EXPECT_EQ(window.left, 311);
}

TEST_F(TraceTest, ASavedValueThatCanNeverLoadIsSaidOnSaveAndOnLoad) {
  window.keepwise->StoredProps()->Clear();
  window.keepwise->StoredProps()->Add("Memo1.Lines");
  setenv("KEEPWISE_TRACE", "1", 1);
  EXPECT_EQ(Traced([&] { window.keepwise->SaveProps(); })[1],
            "keepwise: SaveProps of Form1: writes Memo1.Lines, which will never load: an object reference has no "
            "text form");
  EXPECT_EQ(Traced([&] { window.keepwise->LoadProps(); })[1],
            "keepwise: LoadProps of Form1: passes over Memo1.Lines: an object reference has no text form");
}

TEST_F(TraceTest, TheRegistryStoreIsNamedByHiveFileAndKey) {
  window.keepwise->SetStoreTarget(keepwise::stRegistry);
  setenv("KEEPWISE_TRACE", "1", 1);
  std::vector<std::string> lines = Traced([&] { window.keepwise->LoadProps(); });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "keepwise: LoadProps of Form1: reads registry hive " +
                          keepwise::platform::CurrentUserHivePath() +
                          ", key HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form1");
  // The hive lies inside the test's own folder, so these tests do not touch the registry file of
  // the user who runs them.
  EXPECT_NE(keepwise::platform::CurrentUserHivePath().find(folder.Path()), std::string::npos);
}

// A registry value that holds no text is passed over with the registry's own
// words; one whose name finds nothing is passed over for that, whatever its
// type, and the values around them still load.
TEST_F(TraceTest, ARegistryValueThatHoldsNoTextIsPassedOverInTheRegistrysWords) {
  {
    keepwise::platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\My Company\\My Program\\Form1", true));
    // Four bytes holding the number 5, lowest byte first. The length is passed because the zeros
    // would otherwise end the string after one byte. A number is not turned into text, so Left
    // keeps its 311.
    registry.WriteData("Left", keepwise::platform::REG_DWORD, std::string("\x05\x00\x00\x00", 4));
    registry.WriteString("Top", "20");
    registry.WriteData("Ghost.Text", keepwise::platform::REG_BINARY, "\x01");
    registry.WriteData("Width", keepwise::platform::REG_BINARY, "");
    // The text "42" in UTF-16, lowest byte first, with its two-byte terminator: six bytes. The
    // literal is split because "\02" would be read as one octal escape instead of a zero followed
    // by the digit 2.
    registry.WriteData("Height", keepwise::platform::REG_EXPAND_SZ, std::string("4\0" "2\0\0\0", 6));
    registry.CloseKey();
  }
  window.keepwise->SetStoreTarget(keepwise::stRegistry);
  setenv("KEEPWISE_TRACE", "1", 1);
  const std::vector<std::string> lines = Traced([&] { window.keepwise->LoadProps(); });
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{
                "keepwise: LoadProps of Form1: passes over Left: Invalid data type for 'Left'",
                "keepwise: LoadProps of Form1: passes over Ghost.Text: the owner has no component named Ghost",
                // Without data any type reads as empty text, as on Windows.
                "keepwise: LoadProps of Form1: passes over Width: the stored text is empty, so nothing is assigned"}));
  EXPECT_EQ(window.left, 311);
  EXPECT_EQ(window.top, 20);
  EXPECT_EQ(window.height, 42);
}

// A program folder the user may not write is served by the user's own copy:
// the trace names that copy, the file really written and read, and a planted
// StoreTarget that the program does not list is named with its reason.
TEST_F(TraceTest, TheFileNamedIsTheFileWrittenAndRead) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  const std::string home = testing_support::PrepareFolderFor(folder, testing_support::kUserA);
  const std::string program = folder.File("program");
  const std::string copy = home + "/keepwise/VirtualStore" + program + "/Settings.ini";
  // Mode 0755 lets the other user enter and read the folder but not write to it, which is what
  // sends the save to the copy.
  ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
  testing_support::WriteWholeFile(program + "/Settings.ini", "[Form1]\r\nKeepwise1.StoreTarget=stRegistry\r\n");
  const std::string traced = home + "/stderr.txt";
  int code = testing_support::RunAs(folder, testing_support::kUserA, [&] {
    // A new window that hides the fixture's, so the fixture's two bad lines are not in its list
    // and do not show up in the expected trace.
    testing_support::TFakeWindow window("Form1", folder, keepwise::stIniFile);
    window.keepwise->SetIniFile(folder.RelativeToExe() + "program/Settings.ini");
    setenv("KEEPWISE_TRACE", "1", 1);
    TStderrCapture capture(traced);
    window.keepwise->LoadProps();
    // The order matters: the first load finds just the program's file, this save creates the
    // user's copy, and the second load then reads that copy. The planted StoreTarget is not
    // reported again there.
    window.keepwise->SaveProps();
    window.keepwise->LoadProps();
    return 0;
  });
  ASSERT_EQ(code, 0);
  std::istringstream text(testing_support::ReadWholeFile(traced));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "keepwise: LoadProps of Form1: reads INI file " + program + "/Settings.ini, section [Form1]",
                       "keepwise: LoadProps of Form1: passes over Keepwise1.StoreTarget: it chooses the store, which "
                       "a stored entry may change only when StoredProps lists Keepwise1.StoreTarget",
                       "keepwise: SaveProps of Form1: writes INI file " + copy + ", section [Form1]",
                       "keepwise: LoadProps of Form1: reads INI file " + copy + ", section [Form1]"}));
}

// What the store did that the user would not guess (a lock gone without) is
// said, and so is why a save failed: the system's message and its reason.
TEST_F(TraceTest, TheStoreSaysWhatItWentWithoutAndWhyASaveFailed) {
  setenv("KEEPWISE_TRACE", "1", 1);
  const std::string prefix = "keepwise: SaveProps of Form1: ";
  const std::string hive = keepwise::platform::CurrentUserHivePath();
  // The lock file is made beside the hive, before any save has run, so its folder has to exist or
  // mkfifo fails.
  std::filesystem::create_directories(std::filesystem::path(hive).parent_path());
  std::vector<std::string> lines;
  // The INI file last: the failure below is its.
  for (const auto& [target, file] : {std::pair{keepwise::stRegistry, hive}, std::pair{keepwise::stIniFile, IniPath()}}) {
    SCOPED_TRACE(file);
    window.keepwise->SetStoreTarget(target);
    // Puts something that is not a regular file where the lock belongs. Opening a FIFO normally
    // waits for the other end, so a save that treated it as a plain file could hang here.
    ASSERT_EQ(mkfifo((file + ".lock").c_str(), 0644), 0);
    lines = Traced([&] { window.keepwise->SaveProps(); });
    EXPECT_NE(std::find(lines.begin(), lines.end(), prefix + "the lock file " + file + ".lock is a FIFO: saved without it"),
              lines.end());
  }

  // Neither the file nor its per-user copy can be written: both are folders.
  unlink(IniPath().c_str());
  const std::string copy = folder.File("config/keepwise/VirtualStore") + IniPath();
  // Creates the whole path as folders, the last part included, so a folder stands where the copy's
  // file would go. The mkdir below does the same for the INI file, and works because the file
  // saved in the loop was unlinked first.
  std::filesystem::create_directories(copy);
  ASSERT_EQ(mkdir(IniPath().c_str(), 0755), 0);
  // EXPECT_THROW sits inside the call so that the exception ends there and Traced can still return
  // the lines.
  lines = Traced([&] { EXPECT_THROW(window.keepwise->SaveProps(), keepwise::platform::EIniFileException); });
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      prefix + "writes nothing: Unable to write to " + IniPath() + " (" + copy + " is a folder)"),
            lines.end());
}

TEST_F(TraceTest, NothingIsPrintedUnlessAsked) {
  // The cast gives the braced list a single element type: a bare nullptr beside string literals
  // would leave the loop's type undeducible. Unset, empty and "0" all mean off, while "1" and
  // "yes" in the tests above switch the trace on.
  for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
    if (value) setenv("KEEPWISE_TRACE", value, 1);
    else unsetenv("KEEPWISE_TRACE");
    EXPECT_TRUE(Traced([&] {
                  window.keepwise->SaveProps();
                  window.keepwise->LoadProps();
                }).empty())
        << (value ? value : "unset");
  }
}

// With an empty list the explanation is the sole line of each call: no line naming the store comes
// before it, unlike in the other traces.
TEST_F(TraceTest, AnEmptyListSaysWhyNothingHappens) {
  window.keepwise->StoredProps()->Clear();
  setenv("KEEPWISE_TRACE", "1", 1);
  EXPECT_EQ(Traced([&] {
              window.keepwise->SaveProps();
              window.keepwise->LoadProps();
            }),
            (std::vector<std::string>{
                "keepwise: SaveProps of Form1: StoredProps is empty: nothing is saved and the store keeps what it "
                "holds",
                "keepwise: LoadProps of Form1: StoredProps is empty: nothing is loaded"}));
}

}  // namespace
