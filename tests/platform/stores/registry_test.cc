/*
 * Exercises the registry service through real hive files inside a temporary folder. A test usually
 * prepares the hive with WriteHive or Store, opens a key on a TRegistry, changes or reads it,
 * closes it, and then judges the result from a second TRegistry or from the file's raw bytes.
 * Changes are held by the object until its key is closed, another key is opened or the object is
 * destroyed, so that order matters throughout. The fixture owns the folder, while the environment
 * and the file fault hook are state shared by the whole process.
 */
#include <keepwise/platform/stores/registry.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/reg_hive.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::ERegistryException;
using keepwise::platform::TRegistry;
using keepwise::platform::TStringList;
using testing_support::FileExists;
using testing_support::ReadWholeFile;
using testing_support::TTestFolder;
using testing_support::WriteWholeFile;

// Has no root name and no leading backslash, so tests can pass it to OpenKey as it is, and put
// "HKEY_CURRENT_USER\\" before it where a key line or an error message shows the full path.
const std::string kFormKey = "Software\\My Company\\My Program\\Form1";
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n";

// Copies the names into a plain vector, which gtest can compare and print, and keeps the order
// GetValueNames gives. The copy is independent of the registry, so a caller may delete values
// while looping over the result.
std::vector<std::string> Names(TRegistry& registry) {
  TStringList list;
  registry.GetValueNames(list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// Masks out the file type bits, so a regular file with mode 0100600 gives 0600. A path that cannot
// be examined gives 0, which fails a comparison with 0600 or 0700 instead of comparing an unfilled
// struct.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// gtest builds a new fixture for each test, so every test starts with its own folder member. The
// hive path is asked of the service at each call rather than stored, which lets it follow changes
// to the environment.
class RegistryTest : public ::testing::Test {
 protected:
  // The hook belongs to the process, not to the fixture. A test that ends with it still set, as
  // the destructor test does, would otherwise make the saves of the next tests fail.
  void TearDown() override { keepwise::platform::SetFileFaultHook({}); }

  std::string Hive() const { return keepwise::platform::CurrentUserHivePath(); }
  std::string HiveFolder() const { return folder.Path() + "/config/keepwise"; }

  // The result of mkdir is ignored because the folder may be there already, as when a test calls
  // this in a loop. Only the last folder level is made, so its parent must exist. Text already in
  // the hive is replaced.
  void WriteHive(const std::string& text) {
    mkdir(HiveFolder().c_str(), 0700);
    WriteWholeFile(Hive(), text);
  }

  // Writes one string value the way another program run would.
  void Store(const std::string& key, const std::string& name, const std::string& value) {
    TRegistry registry;
    // A failed ASSERT returns from this helper only, not from the test that called it. The test
    // then goes on with the value missing, and its later checks fail as well.
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString(name, value);
    registry.CloseKey();
  }

  TTestFolder folder;
};

// Shows that the path is worked out anew at each call and not kept from the first one. An absolute
// XDG_CONFIG_HOME is used, with a trailing slash not doubled, while an empty, relative or unset
// one falls back to .config in the home folder.
TEST_F(RegistryTest, HivePathFollowsTheEnvironmentAtEachCall) {
  EXPECT_EQ(Hive(), folder.Path() + "/config/keepwise/HKEY_CURRENT_USER.reg");
  struct EnvCase {
    const char* xdg;  // nullptr: unset
    std::string expected;
  };
  const std::vector<EnvCase> cases = {
      {"/somewhere/else", "/somewhere/else/keepwise/HKEY_CURRENT_USER.reg"},
      {"/trailing/", "/trailing/keepwise/HKEY_CURRENT_USER.reg"},
      {"", folder.Path() + "/.config/keepwise/HKEY_CURRENT_USER.reg"},
      {"relative/config", folder.Path() + "/.config/keepwise/HKEY_CURRENT_USER.reg"},
      {nullptr, folder.Path() + "/.config/keepwise/HKEY_CURRENT_USER.reg"},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg) {
      // The environment is changed for the whole process, so a case must set or unset the variable
      // itself and not count on what the case before it left behind.
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(keepwise::platform::CurrentUserHivePath(), c.expected);
  }
}

TEST_F(RegistryTest, OpenKeyCreatesTheKeyAndItsParentsInAPrivateFile) {
  {
    TRegistry registry;
    // Without the create flag a missing key is only reported: the call returns false and leaves no
    // file behind. With the flag, the key counts as open at once, though it exists only in the
    // object until the close.
    EXPECT_FALSE(registry.OpenKey(kFormKey, false));
    EXPECT_FALSE(FileExists(Hive()));
    ASSERT_TRUE(registry.OpenKey(kFormKey, true));
    EXPECT_TRUE(registry.HasOpenKey());
    EXPECT_EQ(registry.CurrentPath(), kFormKey);
    EXPECT_FALSE(FileExists(Hive())) << "the new key is written when it is closed";
    registry.CloseKey();
    EXPECT_FALSE(registry.HasOpenKey());
  }
  ASSERT_TRUE(FileExists(Hive()));
  // The hive holds the user's own settings, so neither the file nor its folder may be open to
  // other users, whatever the program's umask would have allowed.
  EXPECT_EQ(ModeOf(Hive()), 0600u);
  EXPECT_EQ(ModeOf(HiveFolder()), 0700u);
  // Compares the whole file, so an extra or missing line fails too. Creating one key four levels
  // deep gives five key lines, the root's included, with a parent always before its child and a
  // blank line before each.
  EXPECT_EQ(ReadWholeFile(Hive()), kHeader +
                                       "\r\n[HKEY_CURRENT_USER]\r\n"
                                       "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                                       "\r\n[HKEY_CURRENT_USER\\Software\\My Company]\r\n"
                                       "\r\n[HKEY_CURRENT_USER\\Software\\My Company\\My Program]\r\n"
                                       "\r\n[HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form1]\r\n");
  TRegistry again;
  // Keys are found in any letter case, and a parent that was made only on the way to Form1 can be
  // opened like any other key.
  EXPECT_TRUE(again.OpenKey("software\\MY COMPANY\\my program\\FORM1", false));
  EXPECT_TRUE(again.OpenKey("Software\\My Company", false));
}

TEST_F(RegistryTest, ValuesComeBackInTheHivesOrderWithTheirSpelling) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"Caption", "Keepwise Demo"},
      {"Edit1.Text", ""},
      {"Memo1.Lines", "two\r\nlines \"quoted\" C:\\path\\"},
      {"Name\\With\\Backslashes", "\xE2\x82\xAC 100"},
      {"Left", "311"},
  };
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kFormKey, true));
    for (const auto& [name, value] : values) registry.WriteString(name, value);
    // The name is matched without regard to case, so no sixth value appears: "Caption" keeps its
    // first place and its first spelling, and only its text becomes "Changed".
    registry.WriteString("CAPTION", "Changed");  // replaces in place
    registry.CloseKey();
  }
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  EXPECT_EQ(Names(registry),
            (std::vector<std::string>{"Caption", "Edit1.Text", "Memo1.Lines", "Name\\With\\Backslashes", "Left"}));
  EXPECT_EQ(registry.ReadString("caption"), "Changed");
  // Starts at 1 because the text of the first value was replaced above and no longer matches the
  // table. The others must come back exactly, including the empty text, the line break, the quotes
  // and the trailing backslash, which need escaping in the file.
  for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(registry.ReadString(values[i].first), values[i].second);
  EXPECT_TRUE(registry.ValueExists("edit1.text"));

  // DeleteValue returns true only when it removed something, so the second call for the same
  // value, in another letter case, gives false just as a name that never existed does.
  EXPECT_TRUE(registry.DeleteValue("LEFT"));
  EXPECT_FALSE(registry.DeleteValue("Left"));
  EXPECT_FALSE(registry.DeleteValue("Missing"));
  // A new name goes to the end and does not fill the place the deleted "Left" had. The list is
  // checked before the close, so the object's own view must already show both changes.
  registry.WriteString("New", "last");
  EXPECT_EQ(Names(registry),
            (std::vector<std::string>{"Caption", "Edit1.Text", "Memo1.Lines", "Name\\With\\Backslashes", "New"}));
  registry.CloseKey();

  TRegistry reread;
  ASSERT_TRUE(reread.OpenKey(kFormKey, false));
  EXPECT_FALSE(reread.ValueExists("Left"));
  EXPECT_EQ(reread.ReadString("New"), "last");
  EXPECT_EQ(reread.ReadString("Missing"), "");
}

TEST_F(RegistryTest, ReadStringAcceptsOnlyTextTypes) {
  // The hive is written as text by hand, because WriteString could not produce these types or the
  // values that have a type but no data.
  WriteHive(kHeader +
            "\r\n[HKEY_CURRENT_USER\\App]\r\n"
            "\"Text\"=\"plain\"\r\n"
            "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
            "\"ZeroInside\"=hex(1):61,00,00,00,62,00,00,00\r\n"
            "\"NoData\"=hex(1):\r\n"
            "\"EmptyBinary\"=hex:\r\n"
            "\"EmptyDword\"=hex(4):\r\n"
            "\"EmptyMulti\"=hex(7):\r\n"
            "\"EmptyOwnType\"=hex(1234abcd):\r\n"
            "\"Num\"=dword:00000001\r\n"
            "\"Bin\"=hex:01\r\n"
            "\"Multi\"=hex(7):61,00,00,00,00,00\r\n");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("App", false));
  EXPECT_EQ(registry.ReadString("Text"), "plain");
  // The text of an expandable string is returned as stored, with the variable not replaced and the
  // closing zero removed.
  EXPECT_EQ(registry.ReadString("Expand"), "%HOME%");
  // The data holds "a", a zero, "b" and a final zero. Text ends at the first zero unit, so the "b"
  // behind it is not returned.
  EXPECT_EQ(registry.ReadString("ZeroInside"), "a");
  // Without data, any type reads as empty text.
  for (const std::string name : {"NoData", "EmptyBinary", "EmptyDword", "EmptyMulti", "EmptyOwnType"}) {
    EXPECT_EQ(registry.ReadString(name), "") << name;
  }
  // These three carry data of a type that is not text, so they are refused with an exception that
  // names the value. An empty result would look just like an empty text.
  for (const std::string name : {"Num", "Bin", "Multi"}) {
    SCOPED_TRACE(name);
    try {
      registry.ReadString(name);
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& error) {
      EXPECT_EQ(error.Message(), "Invalid data type for '" + name + "'");
    }
  }
  // A visit of the values reads each one, in the hive's order, as ReadString
  // does: its text, or the very failure ReadString throws.
  std::vector<std::string> visited;
  // The visitor gets either a text or a refusal, never both, and the visit does not stop at a
  // refused value. ReadString is called from inside the visit, so a visit must allow reads of the
  // same key while it runs.
  registry.VisitStrings([&](std::string_view name, std::string_view text, const std::exception_ptr& refusal) {
    const std::string value(name);
    visited.push_back(value);
    SCOPED_TRACE(value);
    try {
      const std::string read = registry.ReadString(value);
      EXPECT_FALSE(refusal);
      EXPECT_EQ(text, read);
    } catch (const ERegistryException& error) {
      // A failed ASSERT leaves only this lambda, so the visit goes on to the next value. It must
      // come before the rethrow below, since rethrowing a null exception_ptr is undefined.
      ASSERT_TRUE(refusal);
      EXPECT_EQ(text, "");
      try {
        std::rethrow_exception(refusal);
      } catch (const ERegistryException& refused) {
        EXPECT_EQ(refused.Message(), error.Message());
      }
    }
  });
  EXPECT_EQ(visited, Names(registry));
  // Eight readable values and three refused ones. The fixed count keeps the comparison above from
  // passing with two empty lists.
  EXPECT_EQ(visited.size(), 11u);
  // The length is given because a string made from the literal alone would end at its first zero
  // byte. The four bytes are the number 5 with the lowest byte first, which the file shows as
  // dword:00000005.
  registry.WriteData("Written", keepwise::platform::REG_DWORD, std::string("\x05\0\0\0", 4));
  // The type check applies to a value that has only been written to the open key and not yet
  // saved.
  EXPECT_THROW(registry.ReadString("written"), ERegistryException);
  registry.CloseKey();
  EXPECT_NE(ReadWholeFile(Hive()).find("\"Written\"=dword:00000005\r\n"), std::string::npos);
}

TEST_F(RegistryTest, PathsStartAtTheRoot) {
  struct PathCase {
    std::string path;
    bool opens;
    std::string bracketed;  // the key line the hive gets, when it opens
  };
  // One leading backslash is dropped, and so is a trailing one, but an empty part at the start or
  // in the middle makes the path invalid. A key name may have 255 characters and not 256. The
  // empty path is the root itself.
  const std::vector<PathCase> cases = {
      {"\\Software\\Lead", true, "[HKEY_CURRENT_USER\\Software\\Lead]"},
      {"\\Form1", true, "[HKEY_CURRENT_USER\\Form1]"},  // an empty RegKey before the window's name
      {"", true, "[HKEY_CURRENT_USER]"},
      {"\\\\Twice", false, ""},
      {"Trailing\\", true, "[HKEY_CURRENT_USER\\Trailing]"},
      {"Double\\\\Slash", false, ""},
      {"Line\nBreak", false, ""},
      {std::string(256, 'k'), false, ""},
      {std::string(255, 'k'), true, "[HKEY_CURRENT_USER\\" + std::string(255, 'k') + "]"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 30));
    TRegistry registry;
    ASSERT_EQ(registry.OpenKey(c.path, true), c.opens);
    // Also runs after a refused path, where no key is open and the close does nothing. After an
    // accepted path it writes the hive, which the next check reads.
    registry.CloseKey();
    if (!c.opens) continue;
    EXPECT_NE(ReadWholeFile(Hive()).find("\r\n" + c.bracketed + "\r\n"), std::string::npos);
  }
  TRegistry registry;
  EXPECT_TRUE(registry.OpenKey("Software\\Lead", false));
  EXPECT_TRUE(registry.OpenKey("\\Form1", false));
  // Form1 is still open here. If the path were taken below the open key it would mean Form1\Form1,
  // which was never made, so success shows that it starts at the root.
  EXPECT_TRUE(registry.OpenKey("Form1", false));
  // A second OpenKey starts from the root again, not below the open key.
  EXPECT_FALSE(registry.OpenKey("Lead", false));
}

// Windows opens a key path that ends in "\", and its registry editor imports
// a key line that does, as the key without them; so must the hive, or the
// key could not be opened and the next save would drop it.
const std::vector<std::string> kTrailingBackslashes = {"\\", "\\\\", "\\\\\\\\"};

TEST_F(RegistryTest, AKeyPathEndingInBackslashesOpensTheKey) {
  Store("Software\\Wine\\Test", "Wine", "Test value");
  for (const std::string& trailing : kTrailingBackslashes) {
    SCOPED_TRACE(trailing);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Wine\\Test" + trailing, false));
    EXPECT_EQ(registry.ReadString("Wine"), "Test value");
    // The name carries the number of backslashes, 1, 2 and 4, so the rounds leave Seen1, Seen2 and
    // Seen4. Finding all three under the plain path later shows that the rounds wrote to one key.
    registry.WriteString("Seen" + std::to_string(trailing.size()), "yes");
    // Opening another key first saves the changes of the one that was open. The Seen value is
    // written just before and has no CloseKey of its own.
    ASSERT_TRUE(registry.OpenKey("Software\\Wine\\Made" + trailing, true));
    registry.CloseKey();
  }
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("Software\\Wine\\Test", false));
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"Wine", "Seen1", "Seen2", "Seen4"}));
  EXPECT_TRUE(registry.OpenKey("Software\\Wine\\Made", false));
  const std::string hive = ReadWholeFile(Hive());
  EXPECT_EQ(hive.find("\\]"), std::string::npos) << hive;
  // Equal first and last positions mean that the key line occurs once, although Made was opened
  // with the create flag in three rounds. That it occurs at all follows from the OpenKey check
  // above.
  EXPECT_EQ(hive.find("[HKEY_CURRENT_USER\\Software\\Wine\\Made]"), hive.rfind("[HKEY_CURRENT_USER\\Software\\Wine\\Made]"));
}

TEST_F(RegistryTest, AKeyLineEndingInBackslashesIsReadAsTheKeyAndKeptBySaves) {
  for (const std::string& trailing : kTrailingBackslashes) {
    SCOPED_TRACE(trailing);
    WriteHive(kHeader + "\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Subkey" + trailing + "]\r\n\"Wine\"=\"Test value\"\r\n");
    EXPECT_TRUE(keepwise::platform::TRegHive::Parse(ReadWholeFile(Hive())).UnreadableLines().empty());
    // Saving an unrelated key rewrites the whole hive. Subkey would be lost here if its line had
    // not been understood when the hive was read.
    Store(kFormKey, "Caption", "saved beside it");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Wine\\Subkey", false));
    EXPECT_EQ(registry.ReadString("Wine"), "Test value");
    EXPECT_FALSE(FileExists(Hive() + ".bak")) << "the hive was read whole: nothing to set aside";
  }
}

// UTF-16LE bytes of `units`, unit by unit.
std::string Utf16Le(const std::u16string& units) {
  std::string bytes;
  // The low byte goes first: the euro sign, unit 0x20AC, becomes the bytes AC 20. A character
  // outside the basic plane is already two units in the input, so it needs no special case.
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The registry editor exports UTF-16LE with its byte order mark, and reads
// text beyond ASCII right only from such a file: a hive read so must be
// written back so, with another program's key as it was. A hive made anew
// is UTF-8.
TEST_F(RegistryTest, AHiveReadAsUtf16IsSavedAsUtf16WithItsMark) {
  // Contains the blank line before the key as well as its values, so the search in the saved file
  // compares the block as a whole. It has a character beyond ASCII in the key name, one in a
  // value, and a typed hex value.
  const std::u16string otherKey = u"\r\n[HKEY_CURRENT_USER\\Software\\Other \u00e9]\r\n\"Euro\"=\"\u20ac\"\r\n"
                                  u"\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n";
  WriteHive("\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n" + otherKey));
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, so \x9Fe would be read as one escape.
  Store(kFormKey, "Caption", "Gr\xC3\xBC\xC3\x9F" "e");

  const std::string saved = ReadWholeFile(Hive());
  EXPECT_EQ(saved.substr(0, 2), "\xFF\xFE");
  // The header is plain ASCII, so each of its characters takes two bytes in UTF-16. It starts at
  // byte 2, right behind the mark.
  EXPECT_EQ(saved.substr(2, kHeader.size() * 2), Utf16Le(u"Windows Registry Editor Version 5.00\r\n"));
  EXPECT_NE(saved.find(Utf16Le(otherKey)), std::string::npos) << "the other program's key as it was";
  EXPECT_NE(saved.find(Utf16Le(u"\"Caption\"=\"Gr\u00fc\u00dfe\"\r\n")), std::string::npos);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  EXPECT_EQ(registry.ReadString("Caption"), "Gr\xC3\xBC\xC3\x9F" "e");
  ASSERT_TRUE(registry.OpenKey("Software\\Other \xC3\xA9", false));
  EXPECT_EQ(registry.ReadString("Euro"), "\xE2\x82\xAC");
  registry.CloseKey();

  // With the old hive gone there is no encoding left to follow. The new file must begin with the
  // header at byte 0, in UTF-8 and without a mark.
  ASSERT_EQ(std::remove(Hive().c_str()), 0);
  Store(kFormKey, "Caption", "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(ReadWholeFile(Hive()).substr(0, kHeader.size()), kHeader);
}

// What an object without an open key does: nothing, and tells so.
void ExpectNoKeyOpen(TRegistry& registry) {
  EXPECT_FALSE(registry.HasOpenKey());
  // The list starts with an entry so that the check can tell a list that was emptied from one that
  // was left untouched.
  TStringList names{"stale"};
  registry.GetValueNames(names);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(registry.ReadString("Caption"), "");
  EXPECT_FALSE(registry.ValueExists("Caption"));
  EXPECT_FALSE(registry.DeleteValue("Caption"));
  // Only the write throws. Reading and deleting can answer with "nothing there", but a write that
  // returned quietly would lose the caller's value unnoticed.
  EXPECT_THROW(registry.WriteString("Caption", "x"), ERegistryException);
  EXPECT_NO_THROW(registry.CloseKey());
}

// A failed OpenKey must leave the object in the same state as one that was never opened, and
// neither may create a hive.
TEST_F(RegistryTest, WithoutAnOpenKeyNothingIsReadOrWritten) {
  TRegistry never;
  ExpectNoKeyOpen(never);
  TRegistry failed;
  EXPECT_FALSE(failed.OpenKey("Missing", false));
  ExpectNoKeyOpen(failed);
  EXPECT_FALSE(FileExists(Hive()));
}

// OpenKey answers false for these obstacles, with or without the create flag, and does not throw.
// The object then behaves as one without a key, so a later write is still refused loudly.
TEST_F(RegistryTest, AHiveThatCannotBeReadOrCreatedOpensNothing) {
  struct Blocker {
    const char* what;
    std::string folderToMake;  // made as a folder
    std::string fileToMake;    // made as a file
  };
  const std::vector<Blocker> blockers = {
      {"the hive's path is a folder", folder.Path() + "/config/keepwise/HKEY_CURRENT_USER.reg", ""},
      {"the hive's folder is a file", "", folder.Path() + "/config/keepwise"},
  };
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.what);
    std::string cleanup = folder.Path() + "/config/keepwise";
    // Clears what the round before made. Otherwise the second case would try to write its file
    // where the folder of the first case still stands.
    std::filesystem::remove_all(cleanup);
    if (!blocker.folderToMake.empty()) {
      mkdir(cleanup.c_str(), 0700);
      mkdir(blocker.folderToMake.c_str(), 0700);
    }
    if (!blocker.fileToMake.empty()) WriteWholeFile(blocker.fileToMake, "not a folder");
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kFormKey, true));
    ExpectNoKeyOpen(registry);
    EXPECT_FALSE(registry.OpenKey(kFormKey, false));
    ExpectNoKeyOpen(registry);
  }
}

TEST_F(RegistryTest, AFailedSaveIsReportedNamingTheKeyAndTheHive) {
  Store(kFormKey, "Caption", "before");
  const std::string saved = ReadWholeFile(Hive());

  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  registry.WriteString("Caption", "after");
  // The hook is asked at each step of a save and returns an errno value to make it fail, or 0 to
  // let it go on. Failing only the rename means that the new content never takes the place of the
  // old hive.
  keepwise::platform::SetFileFaultHook([](keepwise::platform::TFileStep step) { return step == keepwise::platform::TFileStep::Rename ? EIO : 0; });
  try {
    registry.CloseKey();
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& error) {
    EXPECT_NE(error.Message().find("HKEY_CURRENT_USER\\" + kFormKey), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find(Hive()), std::string::npos) << error.Message();
  }
  // The key is closed even though its save failed. That is why the second close has nothing to do,
  // and the destructor has nothing left to try either.
  EXPECT_FALSE(registry.HasOpenKey());
  EXPECT_NO_THROW(registry.CloseKey());  // the failed changes are not tried again
  keepwise::platform::SetFileFaultHook({});
  EXPECT_EQ(ReadWholeFile(Hive()), saved);

  // The hive turned into a folder after it was read.
  TRegistry late;
  ASSERT_TRUE(late.OpenKey(kFormKey, false));
  late.WriteString("Caption", "late");
  // This part fails by a real obstacle and not through the hook, which was cleared above. The file
  // is removed first because a folder cannot be made where a file stands.
  std::remove(Hive().c_str());
  mkdir(Hive().c_str(), 0700);
  EXPECT_THROW(late.CloseKey(), ERegistryException);
}

// Once the lock could not be had, further changes must not each wait for it
// again, and closing must not pass the lost changes off as saved.
TEST_F(RegistryTest, AHiveLockedByAnotherProgramFailsEveryChangeAndTheClose) {
  Store(kFormKey, "Caption", "before");
  const std::string saved = ReadWholeFile(Hive());
  // Stands in for the other program: the lock is held by a separate object for the same path,
  // until Unlock below.
  keepwise::platform::TStoreFile stuck(Hive());
  stuck.Lock();

  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));  // reading needs no lock
  EXPECT_EQ(registry.ReadString("Caption"), "before");
  // A delete tells of the missing lock by returning false, the same answer as for a missing value,
  // while a write throws. A caller that only deletes therefore learns of the failure at the close.
  EXPECT_FALSE(registry.DeleteValue("Caption"));
  EXPECT_THROW(registry.WriteString("Caption", "after"), ERegistryException);
  EXPECT_THROW(registry.WriteString("Left", "1"), ERegistryException);
  try {
    registry.CloseKey();
    ADD_FAILURE() << "the close reported success";
  } catch (const ERegistryException& error) {
    EXPECT_NE(error.Message().find("HKEY_CURRENT_USER\\" + kFormKey), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find(Hive()), std::string::npos) << error.Message();
  }
  EXPECT_FALSE(registry.HasOpenKey());
  // Released before the reopening below, which is made on the same TRegistry to show that the
  // object is not spoiled by the earlier failure.
  stuck.Unlock();
  EXPECT_EQ(ReadWholeFile(Hive()), saved);

  // The failure belongs to that one opening: the next one can save.
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  registry.WriteString("Caption", "later");
  registry.CloseKey();
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  EXPECT_EQ(registry.ReadString("Caption"), "later");
}

TEST_F(RegistryTest, TheDestructorSavesAndSwallowsAFailure) {
  {
    TRegistry registry;
    // No CloseKey follows, so leaving the block is what saves the value. The next block reads it
    // with a new object, which can only have it from the file.
    ASSERT_TRUE(registry.OpenKey(kFormKey, true));
    registry.WriteString("Caption", "saved by the destructor");
  }
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kFormKey, false));
    EXPECT_EQ(registry.ReadString("Caption"), "saved by the destructor");
  }
  keepwise::platform::SetFileFaultHook([](keepwise::platform::TFileStep) { return EIO; });
  // The registry lives inside the macro's block, so its destructor runs within what is checked. An
  // exception leaving a destructor would normally end the whole process, which is why a failed
  // save has to stay silent here, unlike in CloseKey.
  EXPECT_NO_THROW({
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kFormKey, false));
    registry.WriteString("Caption", "lost");
  });
}

TEST_F(RegistryTest, ReadOnlyAccessReadsButChangesNothing) {
  Store(kFormKey, "Caption", "stored");
  const std::string saved = ReadWholeFile(Hive());
  // The access is chosen in the constructor and holds for every key this object opens. A write
  // then throws and a delete returns false, as they do without an open key.
  TRegistry registry(keepwise::platform::KEY_READ);
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  EXPECT_EQ(registry.ReadString("Caption"), "stored");
  EXPECT_THROW(registry.WriteString("Caption", "x"), ERegistryException);
  EXPECT_FALSE(registry.DeleteValue("Caption"));
  registry.CloseKey();
  EXPECT_EQ(ReadWholeFile(Hive()), saved);
}

TEST_F(RegistryTest, BadValueNamesAreRefused) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kFormKey, true));
  // The longest name allowed has 16383 characters. The two refused writes after it must not spoil
  // the opening: the close still saves, and the key then holds just this one value.
  registry.WriteString(std::string(16383, 'n'), "longest");
  EXPECT_THROW(registry.WriteString(std::string(16384, 'n'), "x"), ERegistryException);
  EXPECT_THROW(registry.WriteString("line\nbreak", "x"), ERegistryException);
  registry.CloseKey();
  TRegistry reread;
  ASSERT_TRUE(reread.OpenKey(kFormKey, false));
  EXPECT_EQ(Names(reread).size(), 1u);
  EXPECT_EQ(reread.ReadString(std::string(16383, 'N')), "longest");
}

TEST_F(RegistryTest, ChangesAreMadeAgainOnAHiveSavedMeanwhile) {
  Store(kFormKey, "Caption", "one");
  Store(kFormKey, "Left", "1");

  TRegistry first;
  ASSERT_TRUE(first.OpenKey(kFormKey, false));
  // Another program saves other keys, and a value of this key, in between.
  Store("Software\\My Company\\My Program\\Form2", "Caption", "two");
  Store(kFormKey, "Top", "2");
  // Names gives what this object read, Caption and Left, and not the Top saved since. So two
  // deletes are recorded, and Top survives when they are made again on the newer hive.
  for (const std::string& name : Names(first)) EXPECT_TRUE(first.DeleteValue(name));
  first.WriteString("Width", "410");
  // Opening Form3 first saves the changes of Form1, onto the hive as it is by then, and the close
  // after it writes the new, empty Form3.
  ASSERT_TRUE(first.OpenKey("Software\\My Company\\My Program\\Form3", true));
  first.CloseKey();

  TRegistry check;
  ASSERT_TRUE(check.OpenKey(kFormKey, false));
  EXPECT_EQ(Names(check), (std::vector<std::string>{"Top", "Width"}));
  ASSERT_TRUE(check.OpenKey("Software\\My Company\\My Program\\Form2", false));
  EXPECT_EQ(check.ReadString("Caption"), "two");
  EXPECT_TRUE(check.OpenKey("Software\\My Company\\My Program\\Form3", false));
}

// Emptying a key deletes the values it held when it was read, each recorded
// as a delete: a value that another program added meanwhile stays, and so
// do the key's sub keys.
TEST_F(RegistryTest, DeleteValuesEmptiesTheKeyAndIsMadeAgainOnAHiveSavedMeanwhile) {
  Store(kFormKey, "Caption", "one");
  Store(kFormKey, "Left", "1");
  Store(kFormKey + "\\Sub", "Kept", "k");

  TRegistry first;
  ASSERT_TRUE(first.OpenKey(kFormKey, false));
  // Comes after the open and before the delete, so Top is in the file but unknown to this object.
  // The list is empty after DeleteValues and yet Top is in the saved key.
  Store(kFormKey, "Top", "2");
  EXPECT_TRUE(first.DeleteValues());
  EXPECT_EQ(Names(first), std::vector<std::string>{});
  first.WriteString("Width", "410");
  first.CloseKey();

  TRegistry check;
  ASSERT_TRUE(check.OpenKey(kFormKey, false));
  EXPECT_EQ(Names(check), (std::vector<std::string>{"Top", "Width"}));
  ASSERT_TRUE(check.OpenKey(kFormKey + "\\Sub", false));
  EXPECT_EQ(check.ReadString("Kept"), "k");
  check.CloseKey();

  TRegistry reader(keepwise::platform::KEY_READ);
  // Without an open key, and then with one opened for reading only, the answer is false, and the
  // key keeps both values.
  EXPECT_FALSE(reader.DeleteValues());
  ASSERT_TRUE(reader.OpenKey(kFormKey, false));
  EXPECT_FALSE(reader.DeleteValues());
  EXPECT_EQ(Names(reader), (std::vector<std::string>{"Top", "Width"}));
}

// A save deletes most of a key's values and sets them again; once most are
// deleted, the next set drops them and moves the places of the values after
// them, which the changes recorded before must survive when they are made
// again on a hive saved meanwhile.
TEST_F(RegistryTest, ChangesSurviveTheDropOfDeletedValuesWhenMadeAgainOnAHiveSavedMeanwhile) {
  // Thirty of forty is more than half, which is what brings about the drop of the deleted values.
  // With fewer deletes this test would no longer reach that case.
  constexpr int kValues = 40, kDeleted = 30;
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kFormKey, true));
    for (int i = 0; i < kValues; ++i) registry.WriteString("V" + std::to_string(i), std::to_string(i));
  }
  TRegistry first;
  ASSERT_TRUE(first.OpenKey(kFormKey, false));
  Store(kFormKey, "Other", "x");  // another program, before this one's first change
  // Recorded while V35 is at index 35. After the drop ten values remain at 0 to 9, New0 follows at
  // 10 and New25 lands on 35, so a change remembered by its old index would hit the wrong value.
  first.WriteString("V35", "new35");
  for (int i = 0; i < kDeleted; ++i) EXPECT_TRUE(first.DeleteValue("V" + std::to_string(i)));
  // The first of these drops the deleted values: V35 moves to the sixth place
  // and New25 takes its old one.
  for (int i = 0; i < kDeleted; ++i) first.WriteString("New" + std::to_string(i), "n" + std::to_string(i));
  first.CloseKey();

  // The ten survivors V30 to V39 keep their order. Other comes next because it was already in the
  // hive when the changes were made again, and the thirty New values are added behind it, 41 in
  // all.
  std::vector<std::string> expected;
  for (int i = kDeleted; i < kValues; ++i) expected.push_back("V" + std::to_string(i));
  expected.push_back("Other");
  for (int i = 0; i < kDeleted; ++i) expected.push_back("New" + std::to_string(i));
  TRegistry check;
  ASSERT_TRUE(check.OpenKey(kFormKey, false));
  EXPECT_EQ(Names(check), expected);
  EXPECT_EQ(check.ReadString("V35"), "new35");
  EXPECT_EQ(check.ReadString("New25"), "n25");
}

// Key paths and value names beyond ASCII reach what is stored in any letter
// case, through the whole service: opening without creating, replacing a
// value in place, deleting, and making the changes again on a hive that
// another program saved meanwhile under yet another spelling. Nothing is
// created twice and every name keeps the spelling it was first stored with.
TEST_F(RegistryTest, NamesInAnyLetterCaseReachTheStoredKeyAndValues) {
  struct TSpelling {
    std::string key, value, otherValue;
  };
  // Covers accented Latin letters and Cyrillic ones. The sharp s is the same in all three
  // spellings, since its usual capital form is two letters and would not match one by one.
  const TSpelling stored{"Software\\Firma M\u00fcller\\Schl\u00fcssel-\u00e9", "Gr\u00f6\u00dfe-\u00e9", "\u0421\u0447\u0451\u0442"};
  const TSpelling upper{"SOFTWARE\\FIRMA M\u00dcLLER\\SCHL\u00dcSSEL-\u00c9", "GR\u00d6\u00dfE-\u00c9", "\u0421\u0427\u0401\u0422"};
  const TSpelling mixed{"software\\firma m\u00fcLLER\\schl\u00dcssel-\u00e9", "gr\u00d6\u00dfe-\u00e9", "\u0441\u0447\u0451\u0442"};
  Store(stored.key, stored.value, "1");
  Store(stored.key, stored.otherValue, "2");

  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(upper.key, false));
  EXPECT_EQ(registry.ReadString(upper.value), "1");
  EXPECT_TRUE(registry.ValueExists(mixed.otherValue));
  // Another program saves into the same key under a third spelling.
  Store(mixed.key, mixed.value, "3");
  registry.WriteString(upper.otherValue, "4");
  EXPECT_TRUE(registry.DeleteValue(mixed.value));
  registry.CloseKey();

  TRegistry check;
  ASSERT_TRUE(check.OpenKey(mixed.key, false));
  // Of the two stored values one was deleted, under a spelling used by neither this object's open
  // nor the first save. The other has its new text and its first spelling.
  EXPECT_EQ(Names(check), (std::vector<std::string>{stored.otherValue}));
  EXPECT_EQ(check.ReadString(stored.otherValue), "4");
  check.CloseKey();
  const std::string hive = ReadWholeFile(Hive());
  EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Firma M\u00fcller\\Schl\u00fcssel-\u00e9]\r\n"), std::string::npos)
      << hive;
  // The first 9 characters, "Software" and its backslash in some letter case, are cut off, so the
  // search looks for the part of the path that has letters beyond ASCII.
  for (const std::string& spelling : {upper.key.substr(9), mixed.key.substr(9), upper.value, upper.otherValue}) {
    EXPECT_EQ(hive.find(spelling), std::string::npos) << spelling;
  }
}

TEST_F(RegistryTest, TwoProcessesSavingAtOnceLoseNothing) {
  constexpr int kRounds = 40;
  const std::vector<std::string> children = {"ChildA", "ChildB"};
  std::vector<pid_t> pids;
  for (const std::string& child : children) {
    // Real processes are used, so the lock and the reading of newer content are tested across
    // process borders. A gtest failure noted in a child would stay in the child's memory, so it
    // reports through its exit status: 0 for success, 1 for an exception, 2 for a key that did not
    // open.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        for (int round = 0; round < kRounds; ++round) {
          // New objects in each round read the hive afresh. Each round saves twice: once to a key
          // only this child uses, and once to one that both write, where a lost update of the
          // other child would show.
          TRegistry registry;
          if (!registry.OpenKey("Software\\Race\\" + child, true)) status = 2;
          registry.WriteString("Round" + std::to_string(round), child);
          registry.CloseKey();
          TRegistry shared;
          if (!shared.OpenKey("Software\\Race\\Shared", true)) status = 2;
          shared.WriteString(child + std::to_string(round), "x");
          shared.CloseKey();
        }
      } catch (...) {
        status = 1;
      }
      // Ends the child at once, without running destructors or exit handlers. The child has copies
      // of the parent's fixture and of gtest's state, and must neither clean up the shared folder
      // nor go on with the remaining tests.
      _exit(status);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False when a child was killed by a signal, in which case there is no exit status to look at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  TRegistry registry;
  for (const std::string& child : children) {
    ASSERT_TRUE(registry.OpenKey("Software\\Race\\" + child, false));
    EXPECT_EQ(Names(registry).size(), static_cast<size_t>(kRounds)) << child;
    EXPECT_EQ(registry.ReadString("Round" + std::to_string(kRounds - 1)), child);
  }
  ASSERT_TRUE(registry.OpenKey("Software\\Race\\Shared", false));
  // Forty rounds by two children make 80 names, all different because each starts with the child's
  // name. A save that overwrote the other's would leave fewer.
  EXPECT_EQ(Names(registry).size(), static_cast<size_t>(kRounds * children.size()));
}

TEST_F(RegistryTest, ADamagedHiveIsSetAsideBeforeItIsRewritten) {
  // Two lines cannot be read: one that is no value at all, and one whose number has no valid
  // digits. The good value between them and the key line must still be found.
  const std::string damaged = kHeader +
                              "\r\n[HKEY_CURRENT_USER\\" + kFormKey + "]\r\n"
                              "\"Caption\"=\"kept\"\r\n"
                              "this line means nothing to us\r\n"
                              "\"Left\"=dword:zz\r\n";
  WriteHive(damaged);
  {
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKey(kFormKey, false));
    EXPECT_EQ(reader.ReadString("Caption"), "kept");
    EXPECT_EQ(Names(reader), std::vector<std::string>{"Caption"});
  }
  EXPECT_FALSE(FileExists(Hive() + ".bak")) << "reading alone changes nothing";
  EXPECT_EQ(ReadWholeFile(Hive()), damaged);

  // Occupies the first backup name. The copy must then go to the next free one, .bak.1, and leave
  // the older copy alone.
  WriteWholeFile(Hive() + ".bak", "an older copy");
  Store(kFormKey, "Top", "117");
  EXPECT_EQ(ReadWholeFile(Hive() + ".bak"), "an older copy");
  ASSERT_TRUE(FileExists(Hive() + ".bak.1"));
  // The copy has the damaged text byte for byte, so the lines that the rewritten hive no longer
  // has can still be found there. It is as private as the hive itself.
  EXPECT_EQ(ReadWholeFile(Hive() + ".bak.1"), damaged);
  EXPECT_EQ(ModeOf(Hive() + ".bak.1"), 0600u);

  std::string rewritten = ReadWholeFile(Hive());
  keepwise::platform::TRegHive hive = keepwise::platform::TRegHive::Parse(rewritten);
  EXPECT_TRUE(hive.UnreadableLines().empty());
  TRegistry reread;
  ASSERT_TRUE(reread.OpenKey(kFormKey, false));
  EXPECT_EQ(reread.ReadString("Caption"), "kept");
  EXPECT_EQ(reread.ReadString("Top"), "117");
  reread.CloseKey();

  Store(kFormKey, "Top", "118");  // the hive is sound now: no further copies
  EXPECT_FALSE(FileExists(Hive() + ".bak.2"));
}

// A key deletion line would drop another program's key at the next save;
// read as damage, the hive is copied aside first and the key is kept.
TEST_F(RegistryTest, AKeyDeletionLineInTheHiveIsSetAsideAndItsKeyKept) {
  const std::string planted = kHeader +
                              "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Licence\"=\"ABCD\"\r\n"
                              "\r\n[-HKEY_CURRENT_USER\\Software\\Other]\r\n";
  WriteHive(planted);
  // Writes to an unrelated key, which is enough to cause a save and with it the copy. The other
  // program's key must come through that save.
  Store(kFormKey, "Top", "117");
  ASSERT_TRUE(FileExists(Hive() + ".bak"));
  EXPECT_EQ(ReadWholeFile(Hive() + ".bak"), planted);
  TRegistry reread;
  ASSERT_TRUE(reread.OpenKey("Software\\Other", false));
  EXPECT_EQ(reread.ReadString("Licence"), "ABCD");
}

}  // namespace

namespace {

// A key deleted goes with every key below it and nothing else; a key missing,
// the root, and an object that may only read delete nothing.
TEST_F(RegistryTest, DeleteKeyRemovesTheTreeAndKeepsTheRest) {
  Store(kFormKey, "Caption", "one");
  Store(kFormKey + "\\Sub", "x", "1");
  Store("Software\\My Company\\My Program\\Form2", "Caption", "two");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("Software\\My Company\\My Program", false));
  TStringList names;
  // Lists only the direct sub keys, so Sub, which lies below Form1, is not counted.
  registry.GetKeyNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Form1");
  EXPECT_EQ(names[1], "Form2");

  EXPECT_FALSE(registry.DeleteKey("Software\\Nothing"));
  // An empty path means the root, and deleting that would empty the whole hive, so it is refused
  // with false.
  EXPECT_FALSE(registry.DeleteKey(""));
  TRegistry reader(keepwise::platform::KEY_READ);
  EXPECT_THROW(reader.DeleteKey(kFormKey), ERegistryException);
  // The path is the full one although its parent is open: DeleteKey counts from the root as
  // OpenKey does, and finds the key in any letter case.
  EXPECT_TRUE(registry.DeleteKey("SOFTWARE\\my company\\My Program\\form1"));
  EXPECT_FALSE(registry.OpenKey(kFormKey, false));
  EXPECT_FALSE(registry.OpenKey(kFormKey + "\\Sub", false));
  ASSERT_TRUE(registry.OpenKey("Software\\My Company\\My Program\\Form2", false));
  EXPECT_EQ(registry.ReadString("Caption"), "two");
}

TEST_F(RegistryTest, ReadDataGivesAnyTypeAsWritten) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kFormKey, true));
  // The length is given because the data begins with a zero byte, at which a string made from the
  // literal alone would end.
  registry.WriteData("Bin", keepwise::platform::REG_BINARY, std::string("\x00\xFF\x10", 3));
  registry.WriteString("Text", "\xC3\xA9");
  registry.CloseKey();
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(registry.ReadData("bin", type, data));
  EXPECT_EQ(type, keepwise::platform::REG_BINARY);
  EXPECT_EQ(data, std::string("\x00\xFF\x10", 3));
  ASSERT_TRUE(registry.ReadData("Text", type, data));
  EXPECT_EQ(type, keepwise::platform::REG_SZ);
  // Text is stored as UTF-16LE with a closing zero unit. The two UTF-8 bytes C3 A9 are the one
  // unit 0x00E9, so the data is E9 00 and then 00 00.
  EXPECT_EQ(data, std::string("\xE9\x00\x00\x00", 4));
  EXPECT_FALSE(registry.ReadData("Missing", type, data));
}

}  // namespace

namespace {

// Turns text into the raw form that the data of an imported value must have, since ImportKeys
// takes bytes and a type and not text.
std::string TextData(const std::string& text) { return keepwise::platform::TextToRegData(text); }

// An import is one save: every key and value of it, deletions included, or,
// when any key lies elsewhere, nothing at all.
TEST_F(RegistryTest, ImportKeysMakesAllInOneSaveOrNothing) {
  using keepwise::platform::TRegFileKey;
  using keepwise::platform::TRegFileValue;
  Store(kFormKey, "Caption", "one");
  Store(kFormKey + "\\Old", "x", "1");
  // An imported key is named with its root, as in a registry file, while OpenKey takes a path
  // without it. The root's name is in lower case here to show that case does not matter there
  // either.
  const std::string form = "hkey_current_user\\" + kFormKey;
  TRegistry registry;
  // The first key alone could be imported and would change Caption. Because the second lies under
  // another root, the call must throw before anything is written, which the unchanged file shows.
  const std::vector<TRegFileKey> elsewhere = {{form, false, {{"Caption", 1, TextData("two"), false}}},
                                              {"HKEY_LOCAL_MACHINE\\Software", false, {}}};
  const std::string before = ReadWholeFile(Hive());
  EXPECT_THROW(registry.ImportKeys(elsewhere), ERegistryException);
  EXPECT_EQ(ReadWholeFile(Hive()), before);

  // One call removes a key with its values, deletes one value while setting another, and creates a
  // key with an unnamed value. No key has been opened on this object, so an import does not depend
  // on one.
  registry.ImportKeys({{form + "\\Old", true, {}},
                       {form, false, {{"Caption", 0, "", true}, {"Left", keepwise::platform::REG_DWORD, std::string(4, '\1'), false}}},
                       {form + "\\New", false, {{"", 1, TextData("default"), false}}}});
  ASSERT_TRUE(registry.OpenKey(kFormKey, false));
  EXPECT_EQ(Names(registry), std::vector<std::string>{"Left"});
  EXPECT_FALSE(registry.OpenKey(kFormKey + "\\Old", false));
  ASSERT_TRUE(registry.OpenKey(kFormKey + "\\New", false));
  // The empty name reaches the key's unnamed default value, so it is a valid name and not an
  // error.
  EXPECT_EQ(registry.ReadString(""), "default");
}

}  // namespace
