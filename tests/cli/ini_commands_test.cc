// The ini commands on files as programs and people leave them: each case a
// file, a command line, and what the tool must print, end with and leave in
// the file, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <optional>
#include <string>
#include <vector>

#include <keepwise/platform/stores/ini_file.h>
#include "tests/cli/run_tool.h"
#include "tests/support/iconv_text.h"
#include "tests/support/other_user.h"
#include "tests/support/test_folder.h"

namespace {

using cli_test::RunTool;
using cli_test::TToolRun;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

constexpr const char* kFile = "@";  // stands for the case's file in a command line

const std::string kForm =
    "; written by hand\r\n"
    "[Form1]\r\n"
    "Caption=My window\r\n"
    "Left = 311\r\n"
    "Path=\"C:\\temp\\new\"\r\n"
    "Memo=\"\\:two\\nlines\"\r\n"
    "left=shadowed\r\n"
    "\r\n"
    "[Other]\r\n"
    "Caption=other\r\n";

std::string Utf16(const std::string& utf8) {
  return "\xFF\xFE" + *testing_support::ConvertedByIconv(utf8, "UTF-16LE", "UTF-8");
}

struct TCase {
  const char* name;
  std::optional<std::string> file;  // the file before; nullopt: there is none
  std::vector<std::string> arguments;
  std::string input;
  int code;
  std::string out;
  std::optional<std::string> fileAfter;  // nullopt: as before
  std::string errorMentions = "";        // a text standard error must hold on failure
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.name; }

class IniCommandsTest : public ::testing::TestWithParam<TCase> {
 protected:
  std::string Path() const { return folder_.File("Settings.ini"); }
  testing_support::TTestFolder folder_;
};

TEST_P(IniCommandsTest, PrintsEndsAndLeavesTheFileAsExpected) {
  const TCase& c = GetParam();
  if (c.file) WriteWholeFile(Path(), *c.file);
  std::vector<std::string> arguments;
  for (const std::string& word : c.arguments) arguments.push_back(word == kFile ? Path() : word);

  const TToolRun run = RunTool(arguments, c.input);
  cli_test::ExpectRun(run, c.code, c.out);
  if (c.code != 0) {
    // In words, naming the file where there is one.
    EXPECT_NE(run.err.find(c.errorMentions), std::string::npos) << run.err;
    if (c.code != 2) {
      EXPECT_NE(run.err.find(Path()), std::string::npos) << run.err;
    }
  }
  const std::optional<std::string> expected = c.fileAfter ? c.fileAfter : c.file;
  if (expected) {
    EXPECT_EQ(ReadWholeFile(Path()), *expected);
  } else {
    EXPECT_FALSE(testing_support::FileExists(Path()));
  }
}

// The reading rules of the store: letter case, the first of two names, quotes
// removed, the escaped form printed as the file holds it and undone for scripts.
INSTANTIATE_TEST_SUITE_P(Reading, IniCommandsTest, ::testing::Values(
    TCase{"GetInAnyLetterCase", kForm, {"ini", "get", kFile, "FORM1", "caption"}, "", 0, "My window\n", {}},
    TCase{"GetTheFirstOfTwoNames", kForm, {"ini", "get", kFile, "Form1", "LEFT"}, "", 0, "311\n", {}},
    TCase{"GetAHandQuotedValue", kForm, {"ini", "get", kFile, "Form1", "Path"}, "", 0, "C:\\temp\\new\n", {}},
    TCase{"GetPrintsTheEscapedForm", kForm, {"ini", "get", kFile, "Form1", "Memo"}, "", 0, "\"\\:two\\nlines\"\n", {}},
    TCase{"GetJsonGivesTheValueExactly", kForm, {"--json", "ini", "get", kFile, "form1", "memo"}, "", 0,
          "{\"section\": \"Form1\", \"key\": \"Memo\", \"value\": \"two\\nlines\"}\n", {}},
    TCase{"GetJsonGivesOtherBytesInHex", std::string("[S]\nk=a\xFF\n"), {"--json", "ini", "get", kFile, "S", "k"}, "", 0,
          "{\"section\": \"S\", \"key\": \"k\", \"value_hex\": \"61ff\"}\n", {}},
    TCase{"GetFromAUtf16File", Utf16("[Form1]\r\nCaption=Grüße €\r\n"), {"ini", "get", kFile, "Form1", "Caption"}, "", 0,
          "Grüße €\n", {}},
    TCase{"ListSections", kForm, {"ini", "list", kFile}, "", 0, "Form1\nOther\n", {}},
    TCase{"ListKeysOnce", kForm, {"ini", "list", kFile, "form1"}, "", 0, "Caption\nLeft\nPath\nMemo\n", {}},
    TCase{"ListJson", kForm, {"ini", "list", kFile, "Other", "--json"}, "", 0,
          "{\"section\": \"Other\", \"keys\": [\"Caption\"]}\n", {}},
    TCase{"ExportGivesTheStoresForm", kForm, {"ini", "export", kFile}, "", 0,
          "[Form1]\nCaption=My window\nLeft=311\nPath=C:\\temp\\new\nMemo=\"\\:two\\nlines\"\n\n[Other]\nCaption=other\n", {}},
    TCase{"ExportJsonOneSection", kForm, {"--json", "ini", "export", kFile, "OTHER"}, "", 0,
          "{\"sections\": [\n  {\"name\": \"Other\", \"entries\": [\n    {\"key\": \"Caption\", \"value\": \"other\"}\n  ]}\n]}\n",
          {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes keep every byte they do not change: comments, line ends, other
// sections, the spelling of a key, the file's encoding.
INSTANTIATE_TEST_SUITE_P(Changing, IniCommandsTest, ::testing::Values(
    TCase{"SetAnExistingKeyInAnotherCase", kForm, {"ini", "set", kFile, "form1", "CAPTION", "New"}, "", 0, "",
          "; written by hand\r\n[Form1]\r\nCaption=New\r\nLeft = 311\r\nPath=\"C:\\temp\\new\"\r\nMemo=\"\\:two\\nlines\"\r\n"
          "left=shadowed\r\n\r\n[Other]\r\nCaption=other\r\n"},
    TCase{"SetANewKeyWithALineBreakWritesTheEscapedForm", "[S]\na=1\n\n[T]\n", {"ini", "set", kFile, "S", "b", "x\ny \""}, "",
          0, "", "[S]\na=1\nb=\"\\:x\\ny \\\"\"\n\n[T]\n"},
    TCase{"SetAValueThatLooksLikeAnOption", "[S]\n", {"ini", "set", kFile, "S", "Left", "-5"}, "", 0, "", "[S]\nLeft=-5\n"},
    TCase{"SetKeepsAUtf16File", Utf16("[S]\r\na=1\r\n"), {"ini", "set", kFile, "S", "b", "€"}, "", 0, "",
          Utf16("[S]\r\na=1\r\nb=€\r\n")},
    TCase{"SetMakesAMissingFile", std::nullopt, {"ini", "set", kFile, "Form1", "Left", "311"}, "", 0, "",
          "[Form1]\r\nLeft=311\r\n"},
    TCase{"DeleteAKeyAndItsShadow", kForm, {"ini", "delete", kFile, "Form1", "left"}, "", 0, "",
          "; written by hand\r\n[Form1]\r\nCaption=My window\r\nPath=\"C:\\temp\\new\"\r\nMemo=\"\\:two\\nlines\"\r\n"
          "\r\n[Other]\r\nCaption=other\r\n"},
    TCase{"DeleteASection", kForm, {"ini", "delete", kFile, "FORM1"}, "", 0, "",
          "; written by hand\r\n[Other]\r\nCaption=other\r\n"},
    TCase{"DeleteFromAUtf16File", Utf16("[S]\r\na=1\r\nb=2\r\n"), {"ini", "delete", kFile, "S", "A"}, "", 0, "",
          Utf16("[S]\r\nb=2\r\n")},
    TCase{"ImportSetsEveryKeyOfTheText", kForm, {"ini", "import", kFile},
          "[Other]\nCaption=\"\\:tab\\there\"\n[New]\nk='quoted'\n", 0, "",
          kForm.substr(0, kForm.size() - 15) + "Caption=\"\\:tab\\there\"\r\n[New]\r\nk=quoted\r\n"},
    TCase{"ImportUtf16Text", "[S]\n", {"ini", "import", kFile}, Utf16("[S]\r\nk=ä\r\n"), 0, "", "[S]\nk=ä\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What is not there, and what is wrong: the exit code says which, nothing
// goes to standard output, and the file is as it was.
INSTANTIATE_TEST_SUITE_P(Failing, IniCommandsTest, ::testing::Values(
    TCase{"GetFromAMissingFile", std::nullopt, {"ini", "get", kFile, "S", "k"}, "", 1, "", {}, "no such file"},
    TCase{"GetFromAMissingSection", kForm, {"ini", "get", kFile, "Form2", "Caption"}, "", 1, "", {}, "no section [Form2]"},
    TCase{"GetAMissingKey", kForm, {"ini", "get", kFile, "Form1", "Top"}, "", 1, "", {}, "no key \"Top\""},
    TCase{"ListAMissingSection", kForm, {"ini", "list", kFile, "Nope"}, "", 1, "", {}, "no section"},
    TCase{"DeleteAMissingKey", kForm, {"ini", "delete", kFile, "Form1", "Top"}, "", 1, "", {}, "no key"},
    TCase{"DeleteFromAMissingFile", std::nullopt, {"ini", "delete", kFile, "Form1"}, "", 1, "", {}, "no such file"},
    TCase{"SetANameNoLineCanHold", kForm, {"ini", "set", kFile, "Form1", "a=b", "1"}, "", 2, "", {}, "\"=\""},
    TCase{"TooFewArguments", kForm, {"ini", "set", kFile, "Form1", "Left"}, "", 2, "", {}, "usage: keepwise ini set"},
    TCase{"UnknownOption", kForm, {"ini", "get", kFile, "Form1", "Left", "--fast"}, "", 2, "", {}, "unknown option --fast"},
    TCase{"ImportOfANameNoLineCanHold", "[S]\n", {"ini", "import", kFile}, "[S]\nok=1\n[T]\n[bad=2\n", 3, "", {}, "\"[\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the tool may not write: a read-only file in a folder its owner may
// write is never replaced. Root may write any file, so the tool runs as an
// ordinary user who owns both.
class IniUnwritableTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  testing_support::TTestFolder folder_;
};

TEST_P(IniUnwritableTest, FailsWithTheFileAndTheReasonAndKeepsIt) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  const testing_support::TOtherUser& user = testing_support::kUserA;
  testing_support::PrepareFolderFor(folder_, user);
  const std::string app = folder_.File("app"), path = app + "/Settings.ini";
  ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
  WriteWholeFile(path, kForm);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chown(app.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
  std::vector<std::string> arguments = GetParam();
  arguments.insert(arguments.begin() + 2, path);
  const int result = testing_support::RunAs(folder_, user, [&] {
    const TToolRun run = RunTool(arguments, "[Form1]\nLeft=1\n");
    const bool ok = run.code == 4 && run.out.empty() && run.err.find(path) != std::string::npos &&
                    run.err.find("(") != std::string::npos;
    if (!ok) std::fprintf(stderr, "exit %d, out \"%s\", err \"%s\"\n", run.code, run.out.c_str(), run.err.c_str());
    return ok ? 0 : 1;
  });
  EXPECT_EQ(result, 0) << "the tool did not fail as it should (its stderr says how)";
  EXPECT_EQ(ReadWholeFile(path), kForm);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, IniUnwritableTest, ::testing::Values(
    std::vector<std::string>{"ini", "set", "Form1", "Left", "1"},
    std::vector<std::string>{"ini", "delete", "Form1", "Left"},
    std::vector<std::string>{"ini", "delete", "Form1"},
    std::vector<std::string>{"ini", "import"}));

// A file with a second name (a hard link) is rewritten in place, as a
// program's save rewrites it, so that both names still show one file.
TEST(IniInPlaceTest, AFileWithTwoNamesKeepsBoth) {
  testing_support::TTestFolder folder;
  const std::string path = folder.File("Settings.ini"), other = folder.File("Shared.ini");
  WriteWholeFile(path, "[Form1]\r\nLeft=1\r\n");
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(RunTool({"ini", "set", path, "Form1", "Left", "2"}).code, 0);
  EXPECT_EQ(RunTool({"ini", "delete", path, "Form1", "Left"}).code, 0);
  EXPECT_EQ(RunTool({"ini", "set", path, "Form1", "Top", "3"}).code, 0);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadWholeFile(other), "[Form1]\r\nTop=3\r\n");
}

// What the store went without to save (a lock file that is a folder) is
// told on standard error; the change is made all the same.
TEST(IniNotesTest, WhatTheSaveWentWithoutIsTold) {
  testing_support::TTestFolder folder;
  const std::string path = folder.File("Settings.ini");
  WriteWholeFile(path, "[S]\n");
  ASSERT_EQ(mkdir((path + ".lock").c_str(), 0755), 0);
  const TToolRun run = RunTool({"ini", "set", path, "S", "k", "v"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.rfind("keepwise: note: the lock file " + path + ".lock is ", 0), 0u) << run.err;
  EXPECT_EQ(ReadWholeFile(path), "[S]\nk=v\n");
}

// A file in a folder the user may not write, which the user may not write
// either, is changed in the user's own copy, as a program's save changes it;
// the tool says so, and its next reads take the copy, as a program's do.
TEST(IniPerUserCopyTest, AChangeTheUserMayNotMakeInPlaceGoesToTheUsersCopy) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  testing_support::TTestFolder folder;
  const testing_support::TOtherUser& user = testing_support::kUserA;
  const std::string home = testing_support::PrepareFolderFor(folder, user);
  const std::string app = folder.File("app"), path = app + "/Settings.ini";
  ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
  WriteWholeFile(path, "[Form1]\nCaption=shipped\n");
  const int result = testing_support::RunAs(folder, user, [&] {
    const TToolRun set = RunTool({"ini", "set", path, "Form1", "Caption", "mine"});
    const TToolRun get = RunTool({"ini", "get", path, "Form1", "Caption"});
    const bool ok = set.code == 0 && set.err.find("per-user copy " + home + "/keepwise/VirtualStore" + path) != std::string::npos &&
                    get.code == 0 && get.out == "mine\n";
    if (!ok) std::fprintf(stderr, "set: %d %s\nget: %d %s %s\n", set.code, set.err.c_str(), get.code, get.out.c_str(), get.err.c_str());
    return ok ? 0 : 1;
  });
  EXPECT_EQ(result, 0) << "see stderr";
  EXPECT_EQ(ReadWholeFile(path), "[Form1]\nCaption=shipped\n");
  EXPECT_EQ(ReadWholeFile(home + "/keepwise/VirtualStore" + path), "[Form1]\nCaption=mine\n");
}

TEST(IniUnreadableTest, AFileThatCannotBeReadIsNotTakenForAnEmptyOne) {
  testing_support::TTestFolder folder;
  const std::string path = folder.File("Settings.ini");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"ini", "get", path, "S", "k"}, std::vector<std::string>{"ini", "set", path, "S", "k", "v"},
        std::vector<std::string>{"ini", "list", path}}) {
    const TToolRun run = RunTool(arguments);
    EXPECT_EQ(run.code, 3) << arguments[1] << ": " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(path + ": cannot read it"), std::string::npos) << run.err;
  }
}

// What export prints, import reads back: every value, whatever it holds.
TEST(IniRoundTripTest, ExportImportedIntoAnotherFileGivesTheSameEntries) {
  testing_support::TTestFolder folder;
  const std::string from = folder.File("from.ini"), to = folder.File("to.ini");
  {
    keepwise::platform::TIniFile ini(from);
    const std::vector<std::string> values = {"", " lead", "trail ", "\"quoted\"", "'single'", "a\r\nb", "tab\there",
                                             std::string("nul\0byte", 8), "back\\slash", "\x7F", "Grüße", "=;[x]"};
    for (size_t i = 0; i < values.size(); ++i) ini.WriteString("Form" + std::to_string(i % 3), "k" + std::to_string(i), values[i]);
    ini.UpdateFile();
  }
  const TToolRun exported = RunTool({"ini", "export", from});
  ASSERT_EQ(exported.code, 0) << exported.err;
  ASSERT_EQ(RunTool({"ini", "import", to}, exported.out).code, 0);
  const TToolRun a = RunTool({"--json", "ini", "export", from});
  const TToolRun b = RunTool({"--json", "ini", "export", to});
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("\"value\": \"nul\\u0000byte\""), std::string::npos) << a.out;
}

}  // namespace
