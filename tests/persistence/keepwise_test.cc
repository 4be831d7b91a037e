#include <keepwise/persistence/keepwise.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/persistence/fake_window.h"
#include "tests/support/other_user.h"
#include "tests/support/test_folder.h"

namespace {

using keepwise::stIniFile;
using keepwise::stRegistry;
using keepwise::TKeepwise;
using keepwise::TStoreTarget;
using keepwise::platform::TColor;
using keepwise::platform::TComponent;
using testing_support::fsBold;
using testing_support::fsItalic;
using testing_support::TFakeWindow;
using testing_support::ReadWholeFile;
using testing_support::TTestFolder;
using testing_support::WriteWholeFile;

// The exact bytes a first save of an untouched Form1 must produce, key order and CRLF line ends
// included. Other tests rely on the same starting values, such as Left 311 and Top 117. Colours
// are stored as signed decimal numbers: -16777211 is the memo's clWindow.
const char kExampleSection[] =
    "[Form1]\r\n"
    "Caption=Keepwise Demo - example.com\r\n"
    "Left=311\r\n"
    "Top=117\r\n"
    "Width=410\r\n"
    "Height=395\r\n"
    "Edit1.Text=Edit1\r\n"
    "Memo1.Color=-16777211\r\n"
    "CheckBox1.Checked=False\r\n";

// The default RegKey followed by the window's name; a registry save of Form1 lands here.
const char kFormKey[] = "Software\\My Company\\My Program\\Form1";

class KeepwiseTest : public ::testing::Test {
 protected:
  std::string IniPath() const { return folder.File("Settings.ini"); }

  // Values of one section or key, whichever store the window uses.
  std::string Stored(TStoreTarget target, const std::string& name) {
    // The store is opened anew on each call, so the answer reflects what is in it now. "<missing>"
    // tells an absent entry from one that is present but empty.
    if (target == stIniFile) {
      keepwise::platform::TIniFile ini(IniPath());
      return ini.ReadString("Form1", name, "<missing>");
    }
    keepwise::platform::TRegistry registry;
    // Passing false opens the key without creating it, so looking does not change the store. The
    // order matters too: ValueExists is asked only after the key is open. An absent key and an
    // absent value give the same answer.
    if (!registry.OpenKey(kFormKey, false) || !registry.ValueExists(name)) return "<missing>";
    return registry.ReadString(name);
  }

  void StoreByHand(TStoreTarget target, const std::string& name, const std::string& value) {
    if (target == stIniFile) {
      keepwise::platform::TIniFile ini(IniPath());
      ini.WriteString("Form1", name, value);
      // Pushes the write out before the window under test opens the file.
      ini.UpdateFile();
      return;
    }
    keepwise::platform::TRegistry registry;
    // A fatal assertion needs a function returning void and leaves only this helper, so after a
    // failure here the calling test carries on with its next line.
    ASSERT_TRUE(registry.OpenKey(kFormKey, true));
    registry.WriteString(name, value);
    registry.CloseKey();
  }

  // GoogleTest builds a new fixture for each test, so each test starts with its own folder.
  // Settings.ini lies in it, and so does the registry hive, under config/keepwise.
  TTestFolder folder;
};

TEST_F(KeepwiseTest, ConstructionGivesTheDocumentedDefaults) {
  TComponent owner(nullptr);
  // Constructing with an owner registers the component there, as the count below checks; the test
  // keeps only a plain pointer and does not delete it.
  auto* keepwise = new TKeepwise(&owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), keepwise);
  EXPECT_EQ(keepwise->StoreTarget(), stIniFile);
  EXPECT_EQ(keepwise->IniFile(), "Settings.ini");
  EXPECT_EQ(keepwise->RegKey(), "Software\\My Company\\My Program");
  EXPECT_EQ(keepwise->StoredProps()->Count(), 0);
  // The settings are published, so a design reaches them by name.
  EXPECT_EQ(keepwise::platform::GetPropText(*keepwise, "StoreTarget"), "stIniFile");
  EXPECT_EQ(keepwise::platform::GetPropText(*keepwise, "IniFile"), "Settings.ini");
  // Both the property name and the enum identifier are spelled in the wrong case on purpose: the
  // lookup of each must ignore case.
  keepwise::platform::SetPropText(*keepwise, "storetarget", "STREGISTRY");
  EXPECT_EQ(keepwise->StoreTarget(), stRegistry);
}

TEST_F(KeepwiseTest, AssigningStoredPropsCopiesTheLinesAndRefusesNull) {
  TComponent owner(nullptr);
  auto* keepwise = new TKeepwise(&owner);
  keepwise::platform::TStringList mine{"Caption", "Left"};
  keepwise->SetStoredProps(&mine);
  // Changing the source after the assignment shows whether the lines were copied: the component
  // must still count 2 although this list now holds 3.
  mine.Add("Top");
  EXPECT_EQ(keepwise->StoredProps()->Count(), 2);
  EXPECT_NE(keepwise->StoredProps(), &mine);
  try {
    // The refusal has to come before the old lines are cleared, because the text checked at the
    // end must still be the two lines assigned earlier.
    keepwise->SetStoredProps(nullptr);
    FAIL() << "a null list was accepted";
  } catch (const keepwise::platform::EStringListError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TStringList");
  }
  EXPECT_EQ(keepwise->StoredProps()->Text(), "Caption\r\nLeft\r\n");
}

TEST_F(KeepwiseTest, SavingTheDesignWritesTheExampleSectionByteForByte) {
  TFakeWindow window("Form1", folder, stIniFile);
  // No file exists yet, so the save chooses CRLF itself. In a file that already has line ends, the
  // save adopts those instead, as the next test checks.
  window.keepwise->SaveProps();
  EXPECT_EQ(ReadWholeFile(IniPath()), kExampleSection);
}

TEST_F(KeepwiseTest, OtherSectionsAndCommentsSurviveASaveUnchanged) {
  // The sample has bare LF line ends, blanks around an equals sign, a trailing blank and a section
  // on either side of Form1. A save that parsed and rewrote the whole file would disturb at least
  // one of them.
  const std::string before = "; written by hand\n[Other]\nKey = value with blanks \n\n[Form1]\nLeft=1\n[Last]\nX=1\n";
  WriteWholeFile(IniPath(), before);
  TFakeWindow window("Form1", folder, stIniFile);
  window.keepwise->SaveProps();
  std::string after = ReadWholeFile(IniPath());
  // Cut the owner's section out of both: what remains must be the same bytes.
  auto withoutForm1 = [](std::string text) {
    // Cuts from the header up to the next opening bracket, which works because no value in this
    // section contains one. From the sample it removes "[Form1]\nLeft=1\n" and leaves the blank
    // line before it and "[Last]" after it.
    size_t begin = text.find("[Form1]");
    size_t end = text.find('[', begin + 1);
    return text.erase(begin, end == std::string::npos ? std::string::npos : end - begin);
  };
  EXPECT_EQ(withoutForm1(after), withoutForm1(before));
  EXPECT_NE(after.find("[Form1]\nCaption=Keepwise Demo - example.com\nLeft=311\n"), std::string::npos)
      << "the section is written with the file's own line ends: " << after;
  // "Left=311" does not contain "Left=1" followed by a line end, so a match here could only be the
  // old entry left beside the new one.
  EXPECT_EQ(after.find("Left=1\n"), std::string::npos) << after;
}

TEST_F(KeepwiseTest, TwoWindowsShareOneFileWithoutTouchingEachOther) {
  TFakeWindow first("Form1", folder, stIniFile);
  TFakeWindow second("Form2", folder, stIniFile);
  first.caption = "first";
  second.caption = "second";
  first.keepwise->SaveProps();
  second.keepwise->SaveProps();
  // Form1 is saved again when Form2's section is already in the file, so replacing a section with
  // a neighbour is covered as well as adding one.
  first.caption = "first again";
  first.keepwise->SaveProps();

  TFakeWindow firstAgain("Form1", folder, stIniFile);
  TFakeWindow secondAgain("Form2", folder, stIniFile);
  firstAgain.keepwise->LoadProps();
  secondAgain.keepwise->LoadProps();
  EXPECT_EQ(firstAgain.caption, "first again");
  EXPECT_EQ(secondAgain.caption, "second");
}

TEST_F(KeepwiseTest, FirstRegistryLoadCreatesTheEmptyKey) {
  TFakeWindow window("Form1", folder, stRegistry);
  // A load from the registry creates the window's key even when there is nothing to read. A load
  // from an INI file creates no file, as the next test checks.
  window.keepwise->LoadProps();
  std::string hive = ReadWholeFile(keepwise::platform::CurrentUserHivePath());
  EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form1]"), std::string::npos) << hive;
  EXPECT_EQ(window.caption, "Keepwise Demo - example.com");
}

TEST_F(KeepwiseTest, NoIniFileYetMeansNothingIsAppliedAndTheFirstSaveCreatesIt) {
  TFakeWindow window("Form1", folder, stIniFile);
  // 5 differs from the design's 311, so a load that put the defaults back would be noticed as well
  // as one that applied something.
  window.left = 5;
  window.keepwise->LoadProps();
  EXPECT_EQ(window.left, 5);
  EXPECT_FALSE(testing_support::FileExists(IniPath()));
  window.keepwise->SaveProps();
  EXPECT_EQ(Stored(stIniFile, "Left"), "5");
}

// Behaviour that must be the same whichever store the window uses.
class KeepwiseStoreTest : public KeepwiseTest, public ::testing::WithParamInterface<TStoreTarget> {};

// The lambda supplies the suffix of each test's name, so a failure shows which store it came from.
// GoogleTest requires these suffixes to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(BothStores, KeepwiseStoreTest, ::testing::Values(stIniFile, stRegistry),
                         [](const auto& info) { return info.param == stIniFile ? "Ini" : "Registry"; });

TEST_P(KeepwiseStoreTest, ChangedValuesComeBackAtTheNextStart) {
  {
    // The saving window lives in its own scope and is gone before the second one is built, so the
    // values below can come only from the store. Top is left alone and must return as its design
    // value, 117.
    TFakeWindow window("Form1", folder, GetParam());
    window.caption = "My caption";
    window.left = -20;
    window.width = 600;
    window.edit->text = "typed";
    window.memo->color = keepwise::platform::clTeal;
    window.check->checked = true;
    window.keepwise->SaveProps();
  }
  TFakeWindow window("Form1", folder, GetParam());
  window.keepwise->LoadProps();
  EXPECT_EQ(window.caption, "My caption");
  EXPECT_EQ(window.left, -20);
  EXPECT_EQ(window.top, 117);
  EXPECT_EQ(window.width, 600);
  EXPECT_EQ(window.edit->text, "typed");
  EXPECT_EQ(window.memo->color, keepwise::platform::clTeal);
  EXPECT_TRUE(window.check->checked);
}

TEST_P(KeepwiseStoreTest, EmptyStoredPropsNeitherLoadsNorSaves) {
  StoreByHand(GetParam(), "Caption", "from the store");
  TFakeWindow window("Form1", folder, GetParam());
  // An empty list switches off both directions. The save must not even clear the section, although
  // a save with a filled list removes entries it does not name.
  window.keepwise->StoredProps()->Clear();
  window.keepwise->LoadProps();
  EXPECT_EQ(window.caption, "Keepwise Demo - example.com");
  window.keepwise->SaveProps();
  EXPECT_EQ(Stored(GetParam(), "Caption"), "from the store");
}

TEST_P(KeepwiseStoreTest, AnEntryNotInStoredPropsIsAppliedOnceAndRemovedByTheNextSave) {
  // The load walks the entries in the store, not the list, so this unlisted one is applied. It
  // replaces the whole set: the memo starts with fsBold, which is gone afterwards. The save then
  // rewrites the entries from the list alone, which drops it.
  StoreByHand(GetParam(), "Memo1.Style", "fsItalic,fsUnderline");
  TFakeWindow window("Form1", folder, GetParam());
  window.keepwise->LoadProps();
  EXPECT_TRUE(window.memo->style.Contains(fsItalic));
  EXPECT_FALSE(window.memo->style.Contains(fsBold));
  window.keepwise->SaveProps();
  EXPECT_EQ(Stored(GetParam(), "Memo1.Style"), "<missing>");
  EXPECT_EQ(Stored(GetParam(), "Left"), "311");
}

TEST_P(KeepwiseStoreTest, EmptyTextAndEntriesThatDoNotConvertAreNotApplied) {
  // All entries go into one load, so each bad one must be skipped without ending the load or
  // spoiling the others. The two good ones are written last: a load that gave up early would leave
  // Top at 117.
  const std::pair<const char*, const char*> entries[] = {
      {"Edit1.Text", ""},                // emptied by the user: the design's text comes back
      {"Memo1.Style", ""},               // an empty set is empty text too
      {"Left", "99999999999"},           // beyond a 32-bit integer
      {"Memo1.Color", "clRed"},          // colours load only from numbers
      {"CheckBox1.Checked", "yes"},      // not a Boolean identifier
      {"Memo1.Lines", "12345"},          // object references never load
      {"Memo1.Font.Color", "255"},       // no class publishes "Font.Color"
      {"Nothing.Caption", "x"},          // the owner owns no such component
      {"Edit1.", "x"},                   // no property name
      {"Top", "42"},                     // and the good entries still apply
      {"Caption", "restored"},
  };
  for (const auto& [name, value] : entries) StoreByHand(GetParam(), name, value);
  TFakeWindow window("Form1", folder, GetParam());
  window.keepwise->LoadProps();
  EXPECT_EQ(window.edit->text, "Edit1");
  // fsBold is still set, so the empty text was skipped and not read as an empty set.
  EXPECT_TRUE(window.memo->style.Contains(fsBold));
  EXPECT_EQ(window.left, 311);
  EXPECT_EQ(window.memo->color, keepwise::platform::clWindow);
  EXPECT_FALSE(window.check->checked);
  EXPECT_EQ(window.memo->lines.Text(), "Memo1\r\n");
  EXPECT_EQ(window.memo->font.color, keepwise::platform::clWindowText);
  EXPECT_EQ(window.top, 42);
  EXPECT_EQ(window.caption, "restored");
}

TEST_P(KeepwiseStoreTest, PathsAreTrimmedMatchedIgnoringCaseAndStoredAsSpelled) {
  TFakeWindow window("Form1", folder, GetParam());
  // Blanks are trimmed only at the ends of a path, so "Edit1 .Text" keeps its inner blank and
  // matches no component. An empty part before the dot means the owner: ".Top" is saved under the
  // key "Top" with 117. Paths that lead to no property are left out without failing the save.
  keepwise::platform::TStringList paths{"  Edit1.Text \t", "caption", "edit1.color", ".Top", "Edit1 .Text",
                              "Memo1.Font.Color", "Missing.Text", "Edit1.", "", "Left", "Left"};
  window.keepwise->SetStoredProps(&paths);
  window.caption = "c";
  window.keepwise->SaveProps();
  EXPECT_EQ(Stored(GetParam(), "Edit1.Text"), "Edit1");
  EXPECT_EQ(Stored(GetParam(), "Top"), "117");
  EXPECT_EQ(Stored(GetParam(), "Left"), "311");
  for (const char* absent : {"Edit1 .Text", "Memo1.Font.Color", "Missing.Text", "Edit1.", ".Top"}) {
    EXPECT_EQ(Stored(GetParam(), absent), "<missing>") << absent;
  }
  if (GetParam() == stIniFile) {
    // The raw file is read because the spelling of the keys is what counts here: "caption" and
    // "edit1.color" must appear as the list spells them, not as the properties are declared.
    std::string file = ReadWholeFile(IniPath());
    EXPECT_NE(file.find("\r\ncaption=c\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nedit1.color=-16777211\r\n"), std::string::npos) << file;
    // The first and last match being at the same position means there is exactly one; that the key
    // exists at all was checked above.
    EXPECT_EQ(file.find("\r\nLeft="), file.rfind("\r\nLeft=")) << "a path listed twice is one key: " << file;
  }
  TFakeWindow fresh("Form1", folder, GetParam());
  // The new window has its own default list, and the lower-case key from the store must still find
  // its Caption property.
  fresh.keepwise->LoadProps();
  EXPECT_EQ(fresh.caption, "c");
}

TEST_P(KeepwiseStoreTest, AnObjectPropertyIsSavedAsANumberButNeverRestored) {
  TFakeWindow window("Form1", folder, GetParam());
  window.keepwise->StoredProps()->Add("Memo1.Lines");
  window.keepwise->SaveProps();
  std::string stored = Stored(GetParam(), "Memo1.Lines");
  // The saved number is the address of the lines object. It has no meaning in another run, which
  // is why loading such an entry would be wrong.
  EXPECT_EQ(stored, std::to_string(reinterpret_cast<intptr_t>(&window.memo->lines)));
  // The text is changed after the save so that a load touching the object would show. The list
  // ends each line with a break, hence "changed\r\n" below.
  window.memo->lines.SetText("changed");
  window.keepwise->LoadProps();
  EXPECT_EQ(window.memo->lines.Text(), "changed\r\n");
}

TEST_P(KeepwiseStoreTest, AnyTextComesBackWhole) {
  // The second text would add an entry Left=-30000 if its line break reached the file as it is,
  // which the check on left would catch. The zero character needs the explicit length 10 (3 + 1 +
  // 6), since a plain literal would stop after "nul".
  const std::string texts[] = {
      std::string(100000, 'x') + "end",
      "one\r\nLeft=-30000",
      "  blanks at both ends  ",
      "\"quoted\"",
      "'single'",
      "tab\there; semicolon; [bracket] = equals \\ backslash",
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : texts) {
    // A registry string ends at its first zero character, as on Windows.
    if (GetParam() == stRegistry && text.find('\0') != std::string::npos) continue;
    {
      TFakeWindow window("Form1", folder, GetParam());
      window.memo->SetText(text);
      window.caption = text;
      // Memo1.Text is not in the default list, so it must be added to each saving window. The
      // loading window needs no such step, because entries in the store are applied whether listed
      // or not.
      window.keepwise->StoredProps()->Add("Memo1.Text");
      window.keepwise->SaveProps();
    }
    TFakeWindow window("Form1", folder, GetParam());
    window.keepwise->LoadProps();
    EXPECT_EQ(window.caption, text) << "caption of length " << text.size();
    keepwise::platform::TStringList lines;
    // A memo holds lines, so its text can come back with a final line break that the original
    // lacked. Passing the original through a string list gives the expected text the same
    // treatment.
    lines.SetText(text);
    EXPECT_EQ(window.memo->Text(), lines.Text());
    EXPECT_EQ(window.left, 311) << "a line break in a value must not add a key";
  }
  if (GetParam() == stIniFile) {
    std::string file = ReadWholeFile(IniPath());
    size_t lines = 0;
    for (char c : file) lines += c == '\n';
    // Ten is the section header, the eight default keys and Memo1.Text. Each round replaces the
    // section, so nothing piles up, and a raw line break in a value would raise the count.
    EXPECT_EQ(lines, 10u) << "one section line and one line per key";
  }
}

// The values an INI line carries only in the escaped form, and values that
// look like that form, come back as they were from either store.
TEST_P(KeepwiseStoreTest, ValuesOfTheEscapedFormComeBackAsTheyWere) {
  // Three kinds of text are mixed: control characters and line breaks, blanks or quotes at the
  // ends that an INI reader would strip, and texts that already look escaped. In the last kind a
  // backslash followed by r is two characters and must not come back as a carriage return.
  const std::string texts[] = {
      "two\r\nlines",
      "lf\nonly",
      "a\ttab",
      std::string("nul\0inside", 10),
      " leading blank",
      "trailing blank ",
      "\t",
      "\"double quoted\"",
      "'single quoted'",
      "\"\"",
      "\"\\:looks escaped\"",
      "\"\\:one\\r\\ntwo\"",
      "\"C:\\temp\\new\"",
      "\\:marker at the start",
      "\x01\x1F\x7F",
  };
  for (const std::string& text : texts) {
    // A registry string ends at its first zero character, as on Windows.
    if (GetParam() == stRegistry && text.find('\0') != std::string::npos) continue;
    {
      TFakeWindow window("Form1", folder, GetParam());
      window.caption = text;
      window.keepwise->SaveProps();
    }
    TFakeWindow window("Form1", folder, GetParam());
    window.keepwise->LoadProps();
    EXPECT_EQ(window.caption, text);
    EXPECT_EQ(window.left, 311) << "a value must not add a key";
  }
}

// Every line of this table reads so through GetPrivateProfileStringA as Wine
// implements it.
struct THandQuoted {
  std::string line;  // the value as a person or a Windows program wrote it
  std::string read;  // what Windows reads: one pair of quotes removed, nothing else
};

std::vector<THandQuoted> HandQuotedValues() {
  // Text counts as escaped only if the marker, a backslash and a colon, directly follows an
  // opening double quote and valid escaped text comes after it. Anything else loses one pair of
  // quotes and keeps its backslashes: "C:\temp\new" in quotes must not gain a tab or a line break.
  std::vector<THandQuoted> cases = {
      {"\"C:\\temp\\new\"", "C:\\temp\\new"},
      {"\"C:\\x41\"", "C:\\x41"},
      {"\"C:\\Program Files\\\"", "C:\\Program Files\\"},
      {"\"\\\\server\\share\"", "\\\\server\\share"},
      {"\"\\\\?\\C:\\long\\path\"", "\\\\?\\C:\\long\\path"},
      {"\"%d\\n\"", "%d\\n"},
      {"\"%s\\t%5.2f\\r\\n\"", "%s\\t%5.2f\\r\\n"},
      {"\"^\\d+(\\.\\d+)?$\"", "^\\d+(\\.\\d+)?$"},
      {"\"\\bword\\b|\\x20\\\\\"", "\\bword\\b|\\x20\\\\"},
      {"\"a \\\"quoted\\\" word\"", "a \\\"quoted\\\" word"},
      {"\"C:\\:x\"", "C:\\:x"},         // the marker, but not at the start
      {"\"a\\:b\\n\"", "a\\:b\\n"},
      {"\" \\:b\"", " \\:b"},
      {"'\\:single\\n'", "\\:single\\n"},  // the marker counts in double quotes only
      {"\"\\:C:\\Users\"", "\\:C:\\Users"},  // marker, but no escaped text after it ("\\U")
      {"\"\\:\"tail\"", "\\:\"tail"},
      {"'C:\\new'", "C:\\new"},
  };
  // A Windows path with every letter and digit after a backslash.
  const std::string characters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char c : characters) {
    // For n this gives C:\ndir\n, so each of the 62 characters follows a backslash both inside the
    // path and at its end. The explicit std::string is needed because adding a char to a literal
    // would move a pointer.
    std::string path = std::string("C:\\") + c + "dir\\" + c;
    cases.push_back({"\"" + path + "\"", path});
  }
  return cases;
}

TEST_F(KeepwiseTest, HandQuotedValuesReadAsWindowsReadsThem) {
  for (const THandQuoted& c : HandQuotedValues()) {
    // The line is written as raw bytes, since an INI writer could change the quoting under test.
    WriteWholeFile(IniPath(), "[Form1]\r\nCaption=" + c.line + "\r\n");
    TFakeWindow window("Form1", folder, stIniFile);
    window.keepwise->LoadProps();
    EXPECT_EQ(window.caption, c.read) << "from " << c.line;
    // What was read is saved so that it reads back the same.
    window.keepwise->SaveProps();
    // The save may spell the line differently from the hand-written one, so the value is compared
    // after another load and not the bytes in the file.
    TFakeWindow next("Form1", folder, stIniFile);
    next.keepwise->LoadProps();
    EXPECT_EQ(next.caption, c.read) << "saved from " << c.line;
  }
}

TEST_P(KeepwiseStoreTest, TheStoreChosenAtTheStartServesTheWholeLoad) {
  StoreByHand(GetParam(), "Keepwise1.StoreTarget", GetParam() == stIniFile ? "stRegistry" : "stIniFile");
  StoreByHand(GetParam(), "Top", "7");
  TFakeWindow window("Form1", folder, GetParam());
  window.keepwise->StoredProps()->Add("Keepwise1.StoreTarget");
  window.keepwise->LoadProps();
  EXPECT_NE(window.keepwise->StoreTarget(), GetParam());
  EXPECT_EQ(window.top, 7);
}

// A program that hangs while it holds the store's lock must not make this
// save hang or pass for done: it fails after the lock's timeout, naming the
// store, and what the store held stays.
TEST_P(KeepwiseStoreTest, AStoreLockedByAStuckProgramFailsTheSaveAndKeepsItsEntries) {
  StoreByHand(GetParam(), "Caption", "before");
  const std::string store = GetParam() == stIniFile ? IniPath() : keepwise::platform::CurrentUserHivePath();
  // This second holder lives in the same process, so the test depends on the lock keeping two
  // TStoreFile objects apart, not just two processes.
  keepwise::platform::TStoreFile stuck(store);
  stuck.Lock();
  TFakeWindow window("Form1", folder, GetParam());
  window.caption = "after";
  try {
    window.keepwise->SaveProps();
    // A non-fatal failure is used so that the test still reaches Unlock and the checks after it.
    ADD_FAILURE() << "the save reported success";
  } catch (const keepwise::platform::Exception& e) {
    if (GetParam() == stIniFile) {
      EXPECT_EQ(e.Message(), "Unable to write to " + keepwise::platform::ExtractFilePath(keepwise::platform::ExeFileName()) +
                                 folder.RelativeToExe() + "Settings.ini");
    } else {
      EXPECT_NE(e.Message().find("HKEY_CURRENT_USER\\" + std::string(kFormKey)), std::string::npos) << e.Message();
    }
  }
  // The lock is released first, so the checks below open a store that nobody holds.
  stuck.Unlock();
  EXPECT_EQ(Stored(GetParam(), "Caption"), "before");
  // Left is in the default list and was not in the store before, so its absence shows that no part
  // of the failed save was written.
  EXPECT_EQ(Stored(GetParam(), "Left"), "<missing>");
}

// A settings file anyone could have planted beside the program must not
// choose where the next save writes: entries naming IniFile, RegKey or a
// component's Name are passed over, so the file and the key of another
// program stay byte for byte as they were and the window's own section is
// saved where the program put it.
std::string HiveKeyBlock(const std::string& hive, const std::string& key) {
  // The closing bracket in the search text keeps a key from matching a longer name that begins the
  // same way or one of its subkeys.
  size_t begin = hive.find("[HKEY_CURRENT_USER\\" + key + "]");
  if (begin == std::string::npos) return "<missing>";
  // The block ends before the next header. For the last key find returns npos, and substr cuts the
  // oversized length down to the end of the text.
  std::string block = hive.substr(begin, hive.find("\n[", begin) - begin);
  // Trailing line ends are dropped because they may differ depending on whether another key
  // follows, which says nothing about this key's own values.
  return block.substr(0, block.find_last_not_of("\r\n") + 1);
}

TEST_F(KeepwiseTest, APlantedIniFileEntryCannotSendTheSaveToAnotherFile) {
  const std::string victim = folder.File("victim/.bashrc");
  ASSERT_EQ(mkdir(folder.File("victim").c_str(), 0755), 0);
  WriteWholeFile(victim, "export PATH=/usr/bin\n");
  // The path is given relative to the program, in the form IniFile itself uses, so it would lead
  // to the other file if it were applied.
  WriteWholeFile(IniPath(), "[Form1]\r\nKeepwise1.IniFile=" + folder.RelativeToExe() +
                                "victim/.bashrc\r\nCaption=$(touch pwned)\r\n");
  TFakeWindow window("Form1", folder, stIniFile);
  window.keepwise->LoadProps();
  EXPECT_EQ(window.keepwise->IniFile(), folder.RelativeToExe() + "Settings.ini");
  EXPECT_EQ(window.caption, "$(touch pwned)") << "every other entry still applies";
  window.keepwise->SaveProps();
  EXPECT_EQ(ReadWholeFile(victim), "export PATH=/usr/bin\n");
  EXPECT_EQ(Stored(stIniFile, "Caption"), "$(touch pwned)");
  // The entry was passed over by the load, and the save drops it because the list does not name
  // it.
  EXPECT_EQ(Stored(stIniFile, "Keepwise1.IniFile"), "<missing>");
}

TEST_F(KeepwiseTest, PlantedRegistryEntriesCannotEraseAnotherProgramsKey) {
  {
    keepwise::platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\VictimCo\\Prefs", true));
    registry.WriteString("Licence", "ABCD-1234");
    registry.WriteData("Runs", keepwise::platform::REG_DWORD, std::string("\x07\x00\x00\x00", 4));
    registry.CloseKey();
  }
  const std::string victimBefore = HiveKeyBlock(ReadWholeFile(keepwise::platform::CurrentUserHivePath()),
                                                "Software\\VictimCo\\Prefs");
  ASSERT_NE(victimBefore, "<missing>");
  WriteWholeFile(IniPath(),
                 "[Form1]\r\nKeepwise1.StoreTarget=stRegistry\r\nKeepwise1.RegKey=Software\\VictimCo\r\n"
                 "Name=Prefs\r\nLeft=12\r\n");
  TFakeWindow window("Form1", folder, stIniFile);
  window.keepwise->LoadProps();
  EXPECT_EQ(window.Name(), "Form1");
  EXPECT_EQ(window.keepwise->RegKey(), "Software\\My Company\\My Program");
  EXPECT_EQ(window.keepwise->StoreTarget(), stIniFile) << "StoredProps does not list Keepwise1.StoreTarget";
  window.keepwise->SaveProps();
  const std::string hive = ReadWholeFile(keepwise::platform::CurrentUserHivePath());
  EXPECT_EQ(HiveKeyBlock(hive, "Software\\VictimCo\\Prefs"), victimBefore);
  EXPECT_EQ(Stored(stIniFile, "Left"), "12");
  EXPECT_EQ(Stored(stIniFile, "Caption"), "Keepwise Demo - example.com");
}

// The choice of store belongs to the program: a stored line may change it
// only where the program lists it. A planted line that is not listed must
// neither empty the registry key (whose values another program of the same
// RegKey may keep) nor leave the program's INI file unwritten from then on.
TEST_F(KeepwiseTest, APlantedStoreTargetLeavesBothStoresAsTheProgramLeftThem) {
  StoreByHand(stRegistry, "Shared", "kept by another program");
  const std::string keyBefore = HiveKeyBlock(ReadWholeFile(keepwise::platform::CurrentUserHivePath()), kFormKey);
  WriteWholeFile(IniPath(), "[Form1]\r\nKeepwise1.StoreTarget=stRegistry\r\nLeft=12\r\n");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    TFakeWindow window("Form1", folder, stIniFile);
    window.keepwise->LoadProps();
    EXPECT_EQ(window.keepwise->StoreTarget(), stIniFile);
    EXPECT_EQ(window.left, start == 1 ? 12 : 40 + start - 1);
    window.left = 40 + start;
    window.keepwise->SaveProps();
    EXPECT_EQ(Stored(stIniFile, "Left"), std::to_string(40 + start));
  }
  EXPECT_EQ(HiveKeyBlock(ReadWholeFile(keepwise::platform::CurrentUserHivePath()), kFormKey), keyBefore);
  EXPECT_EQ(Stored(stIniFile, "Keepwise1.StoreTarget"), "<missing>");
}

// A program that lists its own StoreTarget lets the user's choice of store
// come back like any other remembered value.
TEST_F(KeepwiseTest, AListedStoreTargetLoads) {
  WriteWholeFile(IniPath(), "[Form1]\r\nkeepwise1.storetarget=stRegistry\r\n");
  TFakeWindow window("Form1", folder, stIniFile);
  window.keepwise->StoredProps()->Add("  Keepwise1.StoreTarget ");
  window.keepwise->LoadProps();
  EXPECT_EQ(window.keepwise->StoreTarget(), stRegistry);
}

// An absolute IniFile names the file itself, so that a program can keep its
// settings below $XDG_CONFIG_HOME; a relative one still lies below the
// program's folder.
TEST_F(KeepwiseTest, AnAbsoluteIniFileIsUsedAsItStands) {
  const std::string absolute = folder.File("elsewhere/app/Settings.ini");
  ASSERT_EQ(mkdir(folder.File("elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.File("elsewhere/app").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
  const std::string relative = folder.RelativeToExe() + "sub/Settings.ini";
  for (const auto& [iniFile, file] : std::vector<std::pair<std::string, std::string>>{
           {absolute, absolute}, {relative, folder.File("sub/Settings.ini")}}) {
    SCOPED_TRACE(iniFile);
    TFakeWindow window("Form1", folder, stIniFile);
    window.keepwise->SetIniFile(iniFile);
    window.left = 99;
    window.keepwise->SaveProps();
    ASSERT_TRUE(testing_support::FileExists(file));
    EXPECT_NE(ReadWholeFile(file).find("Left=99\r\n"), std::string::npos);
    TFakeWindow next("Form1", folder, stIniFile);
    next.keepwise->SetIniFile(iniFile);
    next.keepwise->LoadProps();
    EXPECT_EQ(next.left, 99);
  }
}

TEST_P(KeepwiseStoreTest, APlantedNameCannotMoveTheSaveToASectionNeverLoaded) {
  StoreByHand(GetParam(), "Name", "Evil");
  StoreByHand(GetParam(), "Keepwise1.Name", "Evil2");
  StoreByHand(GetParam(), "Keepwise1.StoredProps", "Caption");
  TFakeWindow window("Form1", folder, GetParam());
  window.keepwise->LoadProps();
  EXPECT_EQ(window.Name(), "Form1");
  EXPECT_EQ(window.keepwise->Name(), "Keepwise1");
  // Eight is the default list, the same keys as in the example section. The stored text "Caption"
  // must not replace it.
  EXPECT_EQ(window.keepwise->StoredProps()->Count(), 8);
  window.left = 77;
  window.keepwise->SaveProps();
  TFakeWindow next("Form1", folder, GetParam());
  next.keepwise->LoadProps();
  // Loading 77 in a new Form1 shows that the save went to the section or key which loads read.
  EXPECT_EQ(next.left, 77);
  EXPECT_EQ(Stored(GetParam(), "Name"), "<missing>");
}

// A program installed in a folder that its users may not write: each user's
// saves go to a copy of their own, which later loads prefer, while what the
// administrator shipped beside the program serves as the defaults until then.
// A store that can be written nowhere still fails the save, naming the file.
TEST_F(KeepwiseTest, AReadOnlyProgramFolderSavesToAPerUserCopy) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  const std::string home = testing_support::PrepareFolderFor(folder, testing_support::kUserA);
  const std::string program = folder.File("program");
  const std::string shipped = program + "/Settings.ini";
  // The per-user copy repeats the full path of the shipped file below VirtualStore.
  const std::string copy = home + "/keepwise/VirtualStore" + shipped;
  ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
  // The round without a shipped file has to come first, because the second round writes one and
  // does not remove it.
  for (bool defaults : {false, true}) {
    SCOPED_TRACE(defaults ? "defaults shipped beside the program" : "no Settings.ini beside the program");
    // Without this the second round would load the first round's copy and see 42 instead of the
    // shipped 5. In the first round there is nothing to remove, and the result is ignored.
    unlink(copy.c_str());
    if (defaults) WriteWholeFile(shipped, "[Form1]\r\nLeft=5\r\n");
    // The body reports through its return value: 10 means the first load gave the wrong value, 11
    // that the saved 42 did not come back, and 0 success.
    int code = testing_support::RunAs(folder, testing_support::kUserA, [&] {
      TFakeWindow window("Form1", folder, stIniFile);
      window.keepwise->SetIniFile(folder.RelativeToExe() + "program/Settings.ini");
      window.keepwise->LoadProps();
      if (window.left != (defaults ? 5 : 311)) return 10;
      window.left = 42;
      window.keepwise->SaveProps();
      TFakeWindow next("Form1", folder, stIniFile);
      next.keepwise->SetIniFile(folder.RelativeToExe() + "program/Settings.ini");
      next.keepwise->LoadProps();
      return next.left == 42 ? 0 : 11;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testing_support::FileExists(shipped) ? ReadWholeFile(shipped) : "<none>",
              defaults ? "[Form1]\r\nLeft=5\r\n" : "<none>");
    // Fatal, because the next check reads this file.
    ASSERT_TRUE(testing_support::FileExists(copy));
    EXPECT_NE(ReadWholeFile(copy).find("[Form1]\r\nCaption=Keepwise Demo - example.com\r\nLeft=42\r\n"),
              std::string::npos);
  }

  int code = testing_support::RunAs(folder, testing_support::kUserA, [&] {
    setenv("XDG_CONFIG_HOME", program.c_str(), 1);  // no user folder to hold a copy either
    TFakeWindow window("Form1", folder, stIniFile);
    window.keepwise->SetIniFile(folder.RelativeToExe() + "program/Settings.ini");
    try {
      window.keepwise->SaveProps();
    } catch (const keepwise::platform::EIniFileException& e) {
      // The message must name the file beside the program, not the copy that was tried in its
      // place. 12 stands for a wrong message, and 13 below for a save that did not throw.
      return e.Message() == "Unable to write to " + shipped ? 0 : 12;
    }
    return 13;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(KeepwiseTest, ARegistryValueOfAnotherTypeIsSkipped) {
  {
    keepwise::platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kFormKey, true));
    // These bytes are the number 5, lowest first. A load that ignored the value's type could set
    // Left to 5, so 311 shows the entry was skipped, while the string entry after it still
    // applies.
    registry.WriteData("Left", keepwise::platform::REG_DWORD, std::string("\x05\x00\x00\x00", 4));
    registry.WriteString("Top", "9");
    registry.CloseKey();
  }
  TFakeWindow window("Form1", folder, stRegistry);
  window.keepwise->LoadProps();
  EXPECT_EQ(window.left, 311);
  EXPECT_EQ(window.top, 9);
}

TEST_F(KeepwiseTest, AnUnwritableIniFileFailsTheSaveWithItsPathAndKeepsLoadQuiet) {
  // A folder where the file should be, and where its per-user copy should be,
  // which a folder in the file's place alone would send the save to.
  ASSERT_EQ(mkdir(IniPath().c_str(), 0755), 0);
  const std::string copy = folder.File("config/keepwise/VirtualStore") + IniPath();
  std::filesystem::create_directories(copy);
  TFakeWindow window("Form1", folder, stIniFile);
  EXPECT_NO_THROW(window.keepwise->LoadProps());
  try {
    window.keepwise->SaveProps();
    FAIL() << "the save reported success";
  } catch (const keepwise::platform::EIniFileException& e) {
    std::string expected = "Unable to write to " + keepwise::platform::ExtractFilePath(keepwise::platform::ExeFileName()) +
                           folder.RelativeToExe() + "Settings.ini";
    EXPECT_EQ(e.what(), expected);
    EXPECT_EQ(e.Reason(), copy + " is a folder");
  }
}

TEST_F(KeepwiseTest, AnUnwritableHiveFailsTheSaveNamingTheKey) {
  // The hive's folder is a file, so the hive can be neither read nor written.
  WriteWholeFile(folder.File("config/keepwise"), "not a folder");
  TFakeWindow window("Form1", folder, stRegistry);
  // A registry load normally creates the window's key; here that cannot succeed, and the load must
  // still not throw.
  EXPECT_NO_THROW(window.keepwise->LoadProps());
  try {
    window.keepwise->SaveProps();
    FAIL() << "the save reported success";
  } catch (const keepwise::platform::ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("My Program\\Form1"), std::string::npos) << e.what();
  }
}

TEST_F(KeepwiseTest, WithoutAnOwnerLoadDoesNothingAndSaveRefuses) {
  TKeepwise orphan(nullptr);
  // With an empty list load and save do nothing anyway, so one entry is added to make the missing
  // owner the reason for the refusal.
  orphan.StoredProps()->Add("Tag");
  // Points the component at the file checked last, so that a save which went ahead would be seen
  // there.
  orphan.SetIniFile(folder.RelativeToExe() + "Settings.ini");
  EXPECT_NO_THROW(orphan.LoadProps());
  EXPECT_THROW(orphan.SaveProps(), keepwise::platform::EComponentError);
  EXPECT_FALSE(testing_support::FileExists(IniPath()));
}

}  // namespace
