// The reg commands on a hive that a program wrote: each case a command line,
// what the tool must print and end with, and what a program reads afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/cli/run_tool.h"
#include "tests/support/other_user.h"
#include "tests/support/test_folder.h"

namespace {

using cli_test::RunTool;
using cli_test::TToolRun;
using keepwise::platform::TRegistry;
using testing_support::ReadWholeFile;

// The path without its root, as TRegistry takes it. kFull adds the root's long name, which the
// tool prints and the section headers of a .reg text carry.
const std::string kKey = "Software\\My Company\\My Program\\Form1";
const std::string kFull = "HKEY_CURRENT_USER\\" + kKey;

// The bytes of a text value: UTF-16LE and a two-byte zero at the end, so "-5" becomes 2D 00 35 00
// 00 00.
std::string TextData(const std::string& text) { return keepwise::platform::AnsiToUtf16Le(text) + std::string(2, '\0'); }

// The window's entries as a program saves them, and a sub key.
void WriteAsAProgram() {
  // A failing ASSERT leaves only this function and the caller runs on, so a caller that depends on
  // these entries has to ask HasFailure.
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  // QueryAKey expects the values in the order they are written here, and
  // AddOverAValueInAnotherCase needs Caption to be the first.
  registry.WriteString("Caption", "Grüße");
  registry.WriteString("Memo", "two\nlines");
  // Little-endian 0x00000137, which is 311. The length is given because the literal holds zero
  // bytes that would otherwise end it early.
  registry.WriteData("Left", keepwise::platform::REG_DWORD, std::string("\x37\x01\x00\x00", 4));
  registry.WriteString("", "default");
  registry.CloseKey();
  ASSERT_TRUE(registry.OpenKey(kKey + "\\Edit1", true));
  registry.WriteString("Text", "x");
  registry.CloseKey();
}

// The defaulted comparison covers all three fields, so one EXPECT_EQ checks that a value is there,
// its type and its exact bytes.
struct TValueRead {
  bool found = false;
  uint32_t type = 0;
  std::string data;
  bool operator==(const TValueRead&) const = default;
};

// A missing key and a missing value both end with found false; when the key is missing, type and
// data keep their defaults too.
TValueRead ReadAsAProgram(const std::string& key, const std::string& name) {
  TRegistry registry(keepwise::platform::KEY_READ);
  TValueRead read;
  if (registry.OpenKey(key, false)) read.found = registry.ReadData(name, read.type, read.data);
  return read;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// file that cannot be examined gives 0, which never equals an expected 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool KeyExists(const std::string& key) {
  TRegistry registry(keepwise::platform::KEY_READ);
  return registry.OpenKey(key, false);
}

// One row of the tables below. The name also becomes the end of the test's name, so it must be
// unique within its table and made of characters GoogleTest accepts there. The input goes to the
// tool's standard input, and out must match its standard output exactly.
struct TCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  int code;
  std::string out;
  // What a program must find afterwards; empty for a command that changes nothing.
  std::function<void()> check = [] {};
};

// GoogleTest finds this by argument lookup when it describes a parameter; without it, a failure
// would show the struct as raw bytes.
void PrintTo(const TCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest builds a new fixture for each case, so every case starts with its own folder_ and
// sees nothing of the hive another case changed.
class RegCommandsTest : public ::testing::TestWithParam<TCase> {
 protected:
  testing_support::TTestFolder folder_;
};

TEST_P(RegCommandsTest, PrintsEndsAndLeavesTheHiveAsExpected) {
  const TCase& c = GetParam();
  WriteAsAProgram();
  // Taken after the seeding and before the tool runs, so a later difference can only come from the
  // command.
  const std::string hiveBefore = ReadWholeFile(keepwise::platform::CurrentUserHivePath());
  cli_test::ExpectRun(RunTool(c.arguments, c.input), c.code, c.out);
  // A failed command must leave the file the same byte for byte, which is stricter than finding
  // the same values in it.
  if (c.code != 0) {
    EXPECT_EQ(ReadWholeFile(keepwise::platform::CurrentUserHivePath()), hiveBefore);
  }
  // Runs for failing cases as well: some of them check that a key named in the refused command was
  // not created.
  c.check();
}

// Listing a key and asking for one value print differently. The listing shows Memo quoted and
// escaped, so that its line break cannot split the row, the DWORD in decimal, the nameless value
// as (Default), and the sub keys after an empty line. A single value is printed as plain text with
// a line end. Keys and values are found whatever their case, and an empty name argument asks for
// the default value.
INSTANTIATE_TEST_SUITE_P(Reading, RegCommandsTest, ::testing::Values(
    TCase{"QueryAKey", {"reg", "query", "HKCU\\" + kKey}, "", 0,
          kFull + "\n    Caption    REG_SZ    Grüße\n    Memo    REG_SZ    \"\\:two\\nlines\"\n    Left    REG_DWORD    311\n"
                  "    (Default)    REG_SZ    default\n\n" + kFull + "\\Edit1\n"},
    TCase{"QueryAValueInAnotherCase", {"reg", "query", "hkey_current_user\\SOFTWARE\\my company\\My Program\\form1", "CAPTION"},
          "", 0, "Grüße\n"},
    TCase{"QueryTheDefaultValue", {"reg", "query", "HKCU\\" + kKey, ""}, "", 0, "default\n"},
    TCase{"QueryJson", {"--json", "reg", "query", "HKCU\\" + kKey + "\\Edit1"}, "", 0,
          "{\"key\": \"HKEY_CURRENT_USER\\\\Software\\\\My Company\\\\My Program\\\\Form1\\\\Edit1\", \"values\": [\n"
          "  {\"name\": \"Text\", \"type\": \"REG_SZ\", \"data\": \"x\"}\n], \"subkeys\": []}\n"},
    TCase{"QueryAValueJsonExactly", {"--json", "reg", "query", "HKCU\\" + kKey, "Memo"}, "", 0,
          "{\"key\": \"" "HKEY_CURRENT_USER\\\\Software\\\\My Company\\\\My Program\\\\Form1\", \"name\": \"Memo\", "
          "\"type\": \"REG_SZ\", \"data\": \"two\\nlines\"}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Successful changes print nothing, so each check reads the hive through the library. Without
// --type the data is stored as text, type 1, even when it looks like a number. With REG_DWORD,
// 0x10 becomes the bytes 10 00 00 00, and with REG_BINARY, 00,ff,10 becomes three bytes. AddADword
// also shows that add creates a key that was not there.
INSTANTIATE_TEST_SUITE_P(Changing, RegCommandsTest, ::testing::Values(
    TCase{"AddText", {"reg", "add", "HKCU\\" + kKey, "Top", "-5"}, "", 0, "",
          [] { EXPECT_EQ(ReadAsAProgram(kKey, "Top"), (TValueRead{true, 1, TextData("-5")})); }},
    TCase{"AddOverAValueInAnotherCase", {"reg", "add", kFull, "caption", "a\r\nb\t\"c\""}, "", 0, "",
          [] {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(kKey, false));
            EXPECT_EQ(registry.ReadString("Caption"), "a\r\nb\t\"c\"");
            keepwise::platform::TStringList names;
            registry.GetValueNames(names);
            // The command said "caption". Finding "Caption" still in first place shows that the
            // value was replaced where it stood and kept its stored spelling.
            EXPECT_EQ(names[0], "Caption");
          }},
    TCase{"AddADword", {"reg", "add", "HKCU\\New\\Key", "N", "0x10", "--type=REG_DWORD"}, "", 0, "",
          [] { EXPECT_EQ(ReadAsAProgram("New\\Key", "N"), (TValueRead{true, 4, std::string("\x10\0\0\0", 4)})); }},
    TCase{"AddBinary", {"reg", "add", "HKCU\\" + kKey, "B", "00,ff,10", "--type", "REG_BINARY"}, "", 0, "",
          [] { EXPECT_EQ(ReadAsAProgram(kKey, "B"), (TValueRead{true, 3, std::string("\0\xFF\x10", 3)})); }},
    TCase{"DeleteAValue", {"reg", "delete", "HKCU\\" + kKey, "memo"}, "", 0, "",
          [] {
            // The command named "memo", so this also shows that delete ignores case.
            EXPECT_FALSE(ReadAsAProgram(kKey, "Memo").found);
            EXPECT_TRUE(ReadAsAProgram(kKey, "Caption").found);
          }},
    TCase{"DeleteAKeyTree", {"reg", "delete", "HKCU\\Software\\My Company\\My Program"}, "", 0, "",
          [] {
            EXPECT_FALSE(KeyExists(kKey + "\\Edit1"));
            EXPECT_FALSE(KeyExists("Software\\My Company\\My Program"));
            // My Program was the only key below My Company, yet deleting it must not take the
            // emptied parent along.
            EXPECT_TRUE(KeyExists("Software\\My Company"));
          }},
    TCase{"ImportWithDeletions", {"reg", "import"},
          "Windows Registry Editor Version 5.00\r\n\r\n[-" + kFull + "\\Edit1]\r\n\r\n[" + kFull +
              "]\r\n\"Memo\"=-\r\n\"New\"=\"n\"\r\n",
          0, "",
          [] {
            // A minus inside the brackets removes a whole key, while a bare minus after the equals
            // sign removes one value; both stand in the same import as an ordinary addition.
            EXPECT_FALSE(KeyExists(kKey + "\\Edit1"));
            EXPECT_FALSE(ReadAsAProgram(kKey, "Memo").found);
            EXPECT_EQ(ReadAsAProgram(kKey, "New"), (TValueRead{true, 1, TextData("n")}));
          }}),
    [](const auto& info) { return std::string(info.param.name); });

// The exit code tells the kinds of failure apart: 1 for a key or value that is not there, 2 for
// arguments the tool refuses, 3 for import text it does not accept, 4 for a change the hive cannot
// take. Another root is therefore 2 on the command line but 3 inside an import.
// ImportOfALineNotUnderstood puts a good key before the bad line to show that an import is applied
// whole or not at all.
INSTANTIATE_TEST_SUITE_P(Failing, RegCommandsTest, ::testing::Values(
    TCase{"QueryAMissingKey", {"reg", "query", "HKCU\\Software\\Nothing"}, "", 1, ""},
    TCase{"QueryAMissingValue", {"reg", "query", "HKCU\\" + kKey, "Nothing"}, "", 1, ""},
    TCase{"DeleteAMissingValue", {"reg", "delete", "HKCU\\" + kKey, "Nothing"}, "", 1, ""},
    TCase{"DeleteAMissingKey", {"reg", "delete", "HKCU\\Software\\Nothing"}, "", 1, ""},
    TCase{"AnotherRoot", {"reg", "query", "HKLM\\Software"}, "", 2, ""},
    TCase{"DeleteTheRoot", {"reg", "delete", "HKCU"}, "", 2, ""},
    TCase{"ABadNumber", {"reg", "add", "HKCU\\K", "N", "12x", "--type=REG_DWORD"}, "", 2, ""},
    TCase{"AddAValueNameNoLineCanHold", {"reg", "add", "HKCU\\New", "a\nb", "x"}, "", 4, "",
          [] { EXPECT_FALSE(KeyExists("New")); }},
    TCase{"ImportOfALineNotUnderstood", {"reg", "import"},
          "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"ok\"=\"1\"\r\nnonsense\r\n", 3, "",
          [] { EXPECT_FALSE(KeyExists("A")); }},
    TCase{"ImportWithoutAHeader", {"reg", "import"}, "[HKEY_CURRENT_USER\\A]\r\n\"ok\"=\"1\"\r\n", 3, "",
          [] { EXPECT_FALSE(KeyExists("A")); }},
    TCase{"ImportIntoAnotherRoot", {"reg", "import"},
          "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n", 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// For tests that prepare the hive themselves, or need it to be absent; nothing is written before
// the test body starts.
class RegHiveTest : public ::testing::Test {
 protected:
  std::string Hive() const { return keepwise::platform::CurrentUserHivePath(); }
  testing_support::TTestFolder folder_;
};

// Root may write any file, so the tool runs as an ordinary user whose own
// hive its owner made read-only.
TEST_F(RegHiveTest, AReadOnlyHiveFailsEveryChangeNamingItAndKeepsIt) {
  if (const std::string why = testing_support::WhyNoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  const testing_support::TOtherUser& user = testing_support::kUserA;
  const std::string home = testing_support::PrepareFolderFor(folder_, user);
  // HasFailure turns a failed ASSERT inside WriteAsAProgram into the result 1, which stops the
  // test here instead of letting it go on with an incomplete hive.
  ASSERT_EQ(testing_support::RunAs(folder_, user, [] {
              WriteAsAProgram();
              return testing::Test::HasFailure() ? 1 : 0;
            }),
            0);
  // Put together from the other user's home, because Hive() answers for the user and environment
  // of this process.
  const std::string hive = home + "/keepwise/HKEY_CURRENT_USER.reg";
  const std::string before = ReadWholeFile(hive);
  ASSERT_EQ(chmod(hive.c_str(), 0444), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"reg", "add", "HKCU\\" + kKey, "Top", "1"},
        std::vector<std::string>{"reg", "delete", "HKCU\\" + kKey, "Memo"},
        std::vector<std::string>{"reg", "delete", "HKCU\\" + kKey}, std::vector<std::string>{"reg", "import"}}) {
    const int result = testing_support::RunAs(folder_, user, [&] {
      const TToolRun run =
          RunTool(arguments, "Windows Registry Editor Version 5.00\r\n\r\n[" + kFull + "]\r\n\"Top\"=\"1\"\r\n");
      // The run must end with 4, print nothing on standard output and name the hive's path in its
      // error, so that a user learns which file refused the change.
      const bool ok = run.code == 4 && run.out.empty() && run.err.find(hive) != std::string::npos;
      if (!ok) std::fprintf(stderr, "exit %d, out \"%s\", err \"%s\"\n", run.code, run.out.c_str(), run.err.c_str());
      return ok ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << arguments[1] << ": the tool did not fail as it should (its stderr says how)";
    // Compared after each command and not once at the end, so a failure points at the command that
    // changed the file.
    EXPECT_EQ(ReadWholeFile(hive), before);
  }
}

TEST_F(RegHiveTest, AHiveThatCannotBeReadIsNoEmptyOne) {
  // A folder in the place of the hive file exists but cannot be read as a file. Unlike a mode
  // without read permission, this also holds when the tests run as root.
  std::filesystem::create_directories(Hive());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"reg", "query", "HKCU\\" + kKey}, std::vector<std::string>{"reg", "add", "HKCU\\K", "v", "d"}}) {
    const TToolRun run = RunTool(arguments);
    // A missing hive gives 1 instead. Were the two confused, add would start from an empty hive
    // and lose what the unreadable one holds.
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(Hive() + ": cannot read it"), std::string::npos) << run.err;
  }
}

// Before any program saved, there is no hive: every key is missing, and the
// first change makes the hive as a program's first save does.
TEST_F(RegHiveTest, WithoutAHiveEveryKeyIsMissingUntilTheFirstChange) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"reg", "query", "HKCU\\" + kKey}, std::vector<std::string>{"reg", "query", "HKCU"},
        std::vector<std::string>{"reg", "delete", "HKCU\\" + kKey}, std::vector<std::string>{"reg", "delete", "HKCU\\" + kKey, "v"},
        std::vector<std::string>{"reg", "export", "HKCU\\" + kKey}}) {
    const TToolRun run = RunTool(arguments);
    EXPECT_EQ(run.code, 1) << arguments[1] << ": " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(Hive()), std::string::npos) << run.err;
  }
  // Neither the queries nor the failed deletes may leave an empty hive behind.
  EXPECT_FALSE(testing_support::FileExists(Hive()));
  EXPECT_EQ(RunTool({"reg", "add", "HKCU\\" + kKey, "Caption", "preset"}).code, 0);
  // The new hive is readable and writable by its owner alone.
  EXPECT_EQ(ModeOf(Hive()), 0600u);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  EXPECT_EQ(registry.ReadString("Caption"), "preset");
}

// A hive the registry editor saved (UTF-16LE with its mark) is read, and
// stays UTF-16LE after the tool's change, as after a program's.
TEST_F(RegHiveTest, AUtf16HiveStaysUtf16) {
  std::filesystem::create_directories(folder_.Path() + "/config/keepwise");
  testing_support::WriteWholeFile(
      Hive(), "\xFF\xFE" + keepwise::platform::AnsiToUtf16Le("Windows Registry Editor Version 5.00\r\n\r\n[" + kFull +
                                                              "]\r\n\"Caption\"=\"Grüße\"\r\n"));
  EXPECT_EQ(RunTool({"reg", "query", "HKCU\\" + kKey, "Caption"}).out, "Grüße\n");
  // No type is given, so 311 is stored as text and appears below in quotes, not as a dword.
  EXPECT_EQ(RunTool({"reg", "add", "HKCU\\" + kKey, "Left", "311"}).code, 0);
  const std::string after = ReadWholeFile(Hive());
  // Stops the test if the mark is gone, since the next check cuts off two bytes and decodes the
  // rest as UTF-16LE.
  ASSERT_EQ(after.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(keepwise::platform::Utf16LeToAnsi(after.substr(2)).find("\"Caption\"=\"Grüße\"\r\n\"Left\"=\"311\"\r\n"),
            std::string::npos);
}

TEST_F(RegHiveTest, AHiveGivenByOptionIsUsedInsteadOfTheUsers) {
  const std::string other = folder_.File("other.reg");
  // The option is given here with an equals sign and in the next command as a separate word; both
  // forms must work.
  EXPECT_EQ(RunTool({"reg", "add", "--hive=" + other, "HKCU\\K", "v", "d"}).code, 0);
  EXPECT_EQ(RunTool({"reg", "query", "--hive", other, "HKCU\\K", "v"}).out, "d\n");
  EXPECT_FALSE(testing_support::FileExists(Hive()));
  // The same query without the option finds nothing, because the value went only into the other
  // file.
  EXPECT_EQ(RunTool({"reg", "query", "HKCU\\K", "v"}).code, 1);
}

// The export of a key a program wrote reads back to the same key, values of
// every type and name included, in the default UTF-16LE and in UTF-8.
TEST_F(RegHiveTest, ExportImportedElsewhereGivesTheSameKeys) {
  WriteAsAProgram();
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    registry.WriteData("Bin", keepwise::platform::REG_BINARY, std::string(200, '\x5A'));
    // Each text ends with its own zero and one more ends the list: 61 00 00 00 62 00 00 00 00 00.
    registry.WriteData("Multi", keepwise::platform::REG_MULTI_SZ, TextData("a") + TextData("b") + std::string(2, '\0'));
    // A text stored without its closing zero. Export and import must neither add one nor drop the
    // last character.
    registry.WriteData("NoZero", keepwise::platform::REG_SZ, keepwise::platform::AnsiToUtf16Le("raw"));
    // The quotes and backslash in the name need escaping in a .reg line, and the emoji takes two
    // UTF-16 units.
    registry.WriteString("Ünïcödé \"name\" \\", "€ 😀");
    registry.CloseKey();
  }
  const TToolRun utf16 = RunTool({"reg", "export", "HKCU\\Software\\My Company"});
  const TToolRun utf8 = RunTool({"reg", "export", "--utf8", "hkcu\\SOFTWARE\\my company"});
  ASSERT_EQ(utf16.code, 0) << utf16.err;
  ASSERT_EQ(utf8.code, 0) << utf8.err;
  EXPECT_EQ(utf16.out.substr(0, 2), "\xFF\xFE");
  // Apart from the mark, the two exports must be the same text in two encodings.
  EXPECT_EQ(utf16.out.substr(2), keepwise::platform::AnsiToUtf16Le(utf8.out));
  // Searching backwards from position 0 tests only the start of the text. The header must show the
  // stored spelling although this export was asked for in another case.
  EXPECT_EQ(utf8.out.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\My Company]\r\n", 0), 0u)
      << utf8.out;

  // The JSON output serves as the yardstick because it gives names, types and data exactly. It
  // does not include the values of sub keys, so Edit1 is compared separately below.
  const std::string original = RunTool({"--json", "reg", "query", "HKCU\\" + kKey}).out;
  for (const std::string& exported : {utf16.out, utf8.out}) {
    const std::string hive = folder_.File("imported.reg");
    // The second round must not find the keys the first one imported. In the first round there is
    // no file yet, and the failed removal does not matter.
    std::remove(hive.c_str());
    ASSERT_EQ(RunTool({"reg", "import", "--hive=" + hive}, exported).code, 0);
    EXPECT_EQ(RunTool({"--json", "reg", "query", "--hive=" + hive, "HKCU\\" + kKey}).out, original);
    EXPECT_EQ(RunTool({"--json", "reg", "query", "--hive=" + hive, "HKCU\\" + kKey + "\\Edit1"}).out,
              RunTool({"--json", "reg", "query", "HKCU\\" + kKey + "\\Edit1"}).out);
  }
  // These are the bytes of "raw" in UTF-16LE. The hexadecimal form is expected because plain text
  // could not show that the closing zero is missing.
  EXPECT_NE(original.find("\"name\": \"NoZero\", \"type\": \"REG_SZ\", \"data_hex\": \"72006100770"), std::string::npos)
      << original;
}

}  // namespace
