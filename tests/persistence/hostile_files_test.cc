// Stores that someone or something has mangled: a Settings.ini of random or
// binary bytes, huge files and lines, other encodings, malformed lines and
// duplicates, and damaged hives. A window loading from such a store must get
// every value that can be read, and the next save must write a clean section
// (or key) of its own while leaving everything else the user has as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/persistence/fake_window.h"
#include "tests/support/hostile_files.h"
#include "tests/support/sanitizer.h"
#include "tests/support/test_folder.h"

namespace {

using keepwise::stIniFile;
using keepwise::stRegistry;
using keepwise::TKeepwise;
using keepwise::TStoreTarget;
using keepwise::platform::TColor;
using keepwise::platform::TComponent;
using testing_support::Abbreviated;
using testing_support::TFakeWindow;
using testing_support::AllByteValues;
using testing_support::Bytes;
using testing_support::Escaped;
using testing_support::FirstDifference;
using testing_support::LineEndOf;
using testing_support::RandomBytes;
using testing_support::ReadWholeFile;
using testing_support::Repeated;
using testing_support::SameOutside;
using testing_support::SectionText;
using testing_support::SplitOffSection;
using testing_support::TSplitFile;
using testing_support::TTestFolder;
using testing_support::TextOfUtf16LeWithMark;
using testing_support::Utf16LeWithMark;
using testing_support::WriteWholeFile;

// ---------------------------------------------------------------------------
// What the window shows of its remembered properties.

// Every remembered property of the window; the defaults are the design's.
struct TWindowState {
  std::string caption = "Keepwise Demo - example.com";
  int32_t left = 311, top = 117, width = 410, height = 395;
  std::string editText = "Edit1";
  TColor memoColor = keepwise::platform::clWindow;
  bool checked = false;

  bool operator==(const TWindowState&) const = default;
};

void PrintTo(const TWindowState& s, std::ostream* out) {
  *out << "{Caption " << Abbreviated(s.caption) << ", Left " << s.left << ", Top " << s.top << ", Width "
       << s.width << ", Height " << s.height << ", Edit1.Text " << Abbreviated(s.editText) << ", Memo1.Color "
       << s.memoColor << ", CheckBox1.Checked " << s.checked << "}";
}

TWindowState StateOf(const TFakeWindow& w) {
  return {w.caption, w.left, w.top, w.width, w.height, w.edit->text, w.memo->color, w.check->checked};
}

// ---------------------------------------------------------------------------
// Hostile bytes and the clean section that replaces them

// About 50 MB of ordinary sections, with the owner's section in the middle.
std::string FiftyMegabytesOfSections() {
  const size_t target = 50u << 20;
  std::string bytes;
  bytes.reserve(target + 4096);
  for (int i = 0; bytes.size() < target; ++i) {
    if (i == 250000) bytes += "[Form1]\r\nTop=42\r\nCaption=in a big file\r\n";
    std::string n = std::to_string(i);
    bytes += "[Section" + n + "]\r\nName=value number " + n + "\r\nPath=C:\\Some\\Folder\\" + n +
             "\r\n; a comment line\r\n\r\n";
  }
  return bytes;
}

const std::string kTenMegabyteText = Repeated("abcdefghijklmnopqrstuvwxyz0123456789", 10u << 20);

// The entries that a save of `s` writes, in the order of StoredProps.
std::vector<std::pair<std::string, std::string>> Entries(const TWindowState& s) {
  return {{"Caption", s.caption},
          {"Left", std::to_string(s.left)},
          {"Top", std::to_string(s.top)},
          {"Width", std::to_string(s.width)},
          {"Height", std::to_string(s.height)},
          {"Edit1.Text", s.editText},
          {"Memo1.Color", std::to_string(static_cast<int32_t>(s.memoColor))},
          {"CheckBox1.Checked", s.checked ? "True" : "False"}};
}

std::string CleanSection(const TWindowState& s, const std::string& eol) {
  return SectionText("Form1", Entries(s), eol);
}

// ---------------------------------------------------------------------------
// Settings.ini

struct TIniCase {
  const char* name;
  std::function<std::string()> bytes;
  TWindowState loaded;  // what LoadProps must leave in the window
};

void PrintTo(const TIniCase& c, std::ostream* out) { *out << c.name; }

const TIniCase kIniCases[] = {
    {"RandomBytes", [] { return RandomBytes(1, 1u << 20); }, {}},
    {"RandomBytesAroundAndInsideTheSection",
     [] {
       // No "[" inside the section, so that the random lines cannot end it early.
       return RandomBytes(2, 64u << 10) + "\r\n[Form1]\r\n" + RandomBytes(3, 64u << 10, "[") +
              "\r\nTop=42\r\n" + RandomBytes(4, 4u << 10, "[") + "\r\n[Tail]\r\n" + RandomBytes(5, 64u << 10);
     },
     {.top = 42}},
    {"BinaryDataWithNulBytes",
     [] {
       return "[Head]\r\nA=1\r\n" + Bytes("\0\0\0binary\0") + AllByteValues(4) +
              Bytes("\r\n[Form1]\r\nJunk\0Key=\0value\0\r\n\0\0\0\r\nLeft=\0\r\n") +
              "Top=42\r\nCaption=after NULs\r\n[Tail]\r\n" + AllByteValues(2);
     },
     {.caption = "after NULs", .top = 42}},
    {"FiftyMegabytesOfSections", FiftyMegabytesOfSections, {.caption = "in a big file", .top = 42}},
    {"OneTenMegabyteLine", [] { return Repeated("key=value;", 10u << 20); }, {}},
    {"TenMegabyteValueInTheSection",
     [] { return "[Form1]\r\nCaption=" + kTenMegabyteText + "\r\nTop=42\r\n"; },
     {.caption = kTenMegabyteText, .top = 42}},
    // Read as Unicode, as Windows reads it, and written back in UTF-16LE.
    {"Utf16WithItsMark", [] { return Utf16LeWithMark("[Form1]\r\nTop=42\r\n[Other]\r\nKey=Value\r\n"); },
     {.top = 42}},
    {"Utf8ByteOrderMark", [] { return std::string("\xEF\xBB\xBF[Form1]\r\nTop=42\r\n[Other]\r\nX=1\r\n"); },
     {.top = 42}},
    {"LinesWithoutEquals",
     [] {
       return std::string(
           "loose words before any section\r\n[Form1]\r\nLeft\r\nTop=42\r\njust some words\r\n=5\r\n"
           "  Width  =  500  \r\n[Other]\r\nnot a key\r\nX=1\r\n");
     },
     {.top = 42, .width = 500}},
    {"DuplicateKeys", [] { return std::string("[Form1]\r\nTop=42\r\nTop=7\r\nTOP=8\r\nLeft=5\r\n  left = 6\r\n"); },
     {.left = 5, .top = 42}},
    {"DuplicateSections",
     [] {
       return std::string(
           "[Form1]\r\nTop=42\r\n[Other]\r\nX=1\r\n[FORM1]\r\nTop=7\r\nLeft=5\r\nEdit1.Text=stale\r\n"
           "[Last]\r\nY=2\r\n");
     },
     {.top = 42}},
    {"OddlySpelledHeaderAndNoLastLineEnd",
     [] { return std::string("[Other]\r\nX=1\r\n  [ form1 ]  \r\nTop=42\r\n[Tail]\r\nY=2"); }, {.top = 42}},
    {"CrOnlyAndMixedLineEnds", [] { return std::string("[Other]\rX=1\r\r[Form1]\rTop=42\n\rLeft=5\r\n[Tail]\rY=2"); },
     {.left = 5, .top = 42}},
};

class HostileIniFileTest : public ::testing::TestWithParam<TIniCase> {
 protected:
  std::string IniPath() const { return folder.File("Settings.ini"); }
  TTestFolder folder;
};

INSTANTIATE_TEST_SUITE_P(Files, HostileIniFileTest, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileIniFileTest, LoadAppliesWhatIsValidAndSaveRewritesOnlyTheOwnersSection) {
  const std::string before = GetParam().bytes();
  WriteWholeFile(IniPath(), before);
  const TWindowState& loaded = GetParam().loaded;

  TFakeWindow window("Form1", folder, stIniFile);
  EXPECT_NO_THROW(window.keepwise->LoadProps());
  EXPECT_EQ(StateOf(window), loaded);
  ASSERT_NO_THROW(window.keepwise->SaveProps());

  const std::string after = ReadWholeFile(IniPath());
  // A UTF-16 file must stay one; its text is compared as text.
  ASSERT_EQ(after.substr(0, 2) == "\xFF\xFE", before.substr(0, 2) == "\xFF\xFE");
  const std::string eol = LineEndOf(TextOfUtf16LeWithMark(before));
  TSplitFile was = SplitOffSection(TextOfUtf16LeWithMark(before), "Form1");
  TSplitFile now = SplitOffSection(TextOfUtf16LeWithMark(after), "Form1");
  ASSERT_EQ(now.sections.size(), 1u) << "the saved file must hold the owner's section exactly once";
  EXPECT_TRUE(now.sections[0] == CleanSection(loaded, eol))
      << "the owner's section is not clean: " << FirstDifference(now.sections[0], CleanSection(loaded, eol));
  EXPECT_TRUE(SameOutside(was.outside, now.outside, eol))
      << "bytes outside the owner's section changed: " << FirstDifference(now.outside, was.outside);

  TFakeWindow next("Form1", folder, stIniFile);
  next.keepwise->LoadProps();
  EXPECT_EQ(StateOf(next), loaded) << "the next start must see what was saved";
}

// ---------------------------------------------------------------------------
// The hive

const char kFormKey[] = "Software\\My Company\\My Program\\Form1";
const char kHiveHeader[] = "Windows Registry Editor Version 5.00\r\n";
const char kOtherKey[] =
    "\r\n[HKEY_CURRENT_USER\\Software\\Other Vendor\\Tool]\r\n\"Keep\"=\"me\"\r\n\"Count\"=dword:00000005\r\n";
const char kFormKeyText[] =
    "\r\n[HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form1]\r\n\"Top\"=\"42\"\r\n"
    "\"Caption\"=\"from the hive\"\r\n";
const char kLaterKey[] = "\r\n[HKEY_CURRENT_USER\\Software\\Later Vendor]\r\n\"Also\"=\"kept\"\r\n";

// A value of another key of the hive that a save must keep, with its text;
// no text for a value that is not a string.
struct TKeptValue {
  const char* key;
  const char* name;
  std::optional<std::string> text;
};

const std::vector<TKeptValue> kKeptValues = {
    {"Software\\Other Vendor\\Tool", "Keep", "me"},
    {"Software\\Other Vendor\\Tool", "Count", std::nullopt},
    {"Software\\Later Vendor", "Also", "kept"},
};

struct THiveCase {
  const char* name;
  std::function<std::string()> bytes;
  bool damaged;  // holds something the reader cannot understand
  TWindowState loaded;
  std::vector<TKeptValue> kept;
  // Text of the hive that only a look at the file can check, such as the
  // keys of another root, which no TRegistry opens.
  std::vector<std::string> keptText = {};
};

void PrintTo(const THiveCase& c, std::ostream* out) { *out << c.name; }

const TWindowState kFromTheHive{.caption = "from the hive", .top = 42};

const THiveCase kHiveCases[] = {
    {"WellFormed", [] { return std::string(kHiveHeader) + kOtherKey + kFormKeyText + kLaterKey; }, false,
     kFromTheHive, kKeptValues},
    {"ByteOrderMarkAndOldHeader",
     [] { return std::string("\xEF\xBB\xBFREGEDIT4\r\n") + kOtherKey + kFormKeyText + kLaterKey; }, false,
     kFromTheHive, kKeptValues},
    // As the Windows registry editor exports a hive.
    {"Utf16WithItsMark",
     [] { return Utf16LeWithMark(std::string(kHiveHeader) + kOtherKey + kFormKeyText + kLaterKey); }, false,
     kFromTheHive, kKeptValues},
    {"GarbageLines",
     [] {
       // The values below a key of another root belong to that key: they
       // must neither land in the key before them nor be lost.
       return std::string(kHiveHeader) + kOtherKey + "this line means nothing\r\n\"Unclosed=oops\r\n" +
              kFormKeyText + "garbage inside Form1\r\n" +
              "\r\n[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n\"Left\"=\"5\"\r\n" + kLaterKey;
     },
     true, kFromTheHive, kKeptValues,
     {"[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n\"Left\"=\"5\"\r\n"}},
    {"TruncatedHexContinuation",
     [] {
       return std::string(kHiveHeader) + kOtherKey + kFormKeyText + kLaterKey + "\"Blob\"=hex:01,02,03,\\";
     },
     true, kFromTheHive, kKeptValues},
    {"TruncatedHexContinuationBeforeAKey",
     [] {
       // The line that should have continued the data is gone, and so is the
       // blank line before the next key; its key line must still open that
       // key, or the values below it would land in another program's key.
       const std::string formKeyRightAfter = std::string(kFormKeyText).substr(2);
       return std::string(kHiveHeader) + kOtherKey + "\"Blob\"=hex:01,02,\\\r\n" + formKeyRightAfter + kLaterKey;
     },
     true, kFromTheHive, kKeptValues},
    {"BrokenHexInTheMiddle",
     [] {
       return std::string(kHiveHeader) + kOtherKey + "\"Blob\"=hex:01,zz,\\\r\n  03,04\r\n" + kFormKeyText +
              kLaterKey;
     },
     true, kFromTheHive, kKeptValues},
    {"InvalidHeader",
     [] { return std::string("This is not a registry file\r\n") + kOtherKey + kFormKeyText + kLaterKey; }, true,
     kFromTheHive, kKeptValues},
    {"NulBytes",
     [] {
       return std::string(kHiveHeader) + kOtherKey + Bytes("\0\0\0\r\n[HKEY_CURRENT_USER\\Nul\0Key]\r\n") +
              kFormKeyText + kLaterKey;
     },
     true, kFromTheHive, kKeptValues},
    {"RandomBytes", [] { return RandomBytes(6, 64u << 10); }, true, {}, {}},
};

class HiveTest : public ::testing::Test {
 protected:
  std::string HivePath() const { return keepwise::platform::CurrentUserHivePath(); }

  void WriteHive(const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(HivePath()).parent_path());
    WriteWholeFile(HivePath(), bytes);
  }

  // The files beside the hive other than the hive and its lock: backups.
  std::vector<std::string> FilesBesideTheHive() const {
    std::vector<std::string> files;
    const std::filesystem::path hive(HivePath());
    for (const auto& entry : std::filesystem::directory_iterator(hive.parent_path())) {
      if (entry.path() == hive || entry.path().string() == hive.string() + ".lock") continue;
      files.push_back(entry.path().string());
    }
    return files;
  }

  static std::string Listed(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& file : files) list += "\n  " + file;
    return list;
  }

  void ExpectTheBackupHolds(const std::string& bytes) {
    std::vector<std::string> files = FilesBesideTheHive();
    ASSERT_EQ(files.size(), 1u) << "exactly one backup of the damaged hive, but beside it lie:" << Listed(files);
    std::string backup = ReadWholeFile(files[0]);
    EXPECT_TRUE(backup == bytes) << files[0] << ": " << FirstDifference(backup, bytes);
  }

  static std::vector<std::string> SortedValueNames(keepwise::platform::TRegistry& registry) {
    keepwise::platform::TStringList list;
    registry.GetValueNames(list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The window's key holds exactly the entries a save of `s` writes.
  void ExpectTheFormKeyHolds(const TWindowState& s) {
    keepwise::platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kFormKey, false));
    std::vector<std::string> expectedNames;
    for (const auto& [name, value] : Entries(s)) {
      expectedNames.push_back(name);
      EXPECT_EQ(registry.ReadString(name), value) << name;
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(SortedValueNames(registry), expectedNames);
  }

  // Each key named in `kept` holds exactly the values listed for it, with
  // the listed texts.
  void ExpectTheOtherKeysKept(const std::vector<TKeptValue>& kept) {
    std::vector<std::string> keys;
    for (const TKeptValue& value : kept) {
      if (std::find(keys.begin(), keys.end(), value.key) == keys.end()) keys.push_back(value.key);
    }
    for (const std::string& key : keys) {
      keepwise::platform::TRegistry registry;
      ASSERT_TRUE(registry.OpenKey(key, false)) << key;
      std::vector<std::string> expectedNames;
      for (const TKeptValue& value : kept) {
        if (value.key != key) continue;
        expectedNames.push_back(value.name);
        if (value.text) {
          EXPECT_EQ(registry.ReadString(value.name), *value.text) << key << " " << value.name;
        }
      }
      std::sort(expectedNames.begin(), expectedNames.end());
      EXPECT_EQ(SortedValueNames(registry), expectedNames) << "the values of " << key;
    }
  }

  TTestFolder folder;
};

class DamagedHiveTest : public HiveTest, public ::testing::WithParamInterface<THiveCase> {};

INSTANTIATE_TEST_SUITE_P(Hives, DamagedHiveTest, ::testing::ValuesIn(kHiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DamagedHiveTest, LoadAppliesWhatIsValidAndSaveKeepsTheOtherKeys) {
  const std::string before = GetParam().bytes();
  WriteHive(before);

  TFakeWindow window("Form1", folder, stRegistry);
  EXPECT_NO_THROW(window.keepwise->LoadProps());
  EXPECT_EQ(StateOf(window), GetParam().loaded);
  ASSERT_NO_THROW(window.keepwise->SaveProps());

  ExpectTheFormKeyHolds(GetParam().loaded);
  ExpectTheOtherKeysKept(GetParam().kept);
  const std::string hive = ReadWholeFile(HivePath());
  for (const std::string& text : GetParam().keptText) {
    EXPECT_NE(hive.find(text), std::string::npos) << Escaped(text) << " is missing from the saved hive";
  }
  if (GetParam().damaged) {
    ExpectTheBackupHolds(before);
  } else {
    EXPECT_TRUE(FilesBesideTheHive().empty()) << "a sound hive needs no backup:" << Listed(FilesBesideTheHive());
  }

  // The hive is sound now: the next save neither backs it up again nor
  // touches the backup of the damaged one.
  window.caption = "saved again";
  ASSERT_NO_THROW(window.keepwise->SaveProps());
  TWindowState again = GetParam().loaded;
  again.caption = "saved again";
  ExpectTheFormKeyHolds(again);
  ExpectTheOtherKeysKept(GetParam().kept);
  if (GetParam().damaged) {
    ExpectTheBackupHolds(before);
  } else {
    EXPECT_TRUE(FilesBesideTheHive().empty()) << Listed(FilesBesideTheHive());
  }
}

TEST_F(HiveTest, AnEarlierBackupOfADamagedHiveIsNotOverwritten) {
  const std::string earlier = "the backup of an earlier accident\r\n";
  const std::string damaged = std::string(kHiveHeader) + kFormKeyText + "this line means nothing\r\n" + kLaterKey;
  WriteHive(damaged);
  WriteWholeFile(HivePath() + ".bak", earlier);

  TFakeWindow window("Form1", folder, stRegistry);
  window.keepwise->LoadProps();
  EXPECT_EQ(StateOf(window), kFromTheHive);
  ASSERT_NO_THROW(window.keepwise->SaveProps());

  EXPECT_EQ(ReadWholeFile(HivePath() + ".bak"), earlier);
  std::vector<std::string> backups = FilesBesideTheHive();
  ASSERT_EQ(backups.size(), 2u) << "the earlier backup and a new one, but there are:" << Listed(backups);
  int holdingTheDamagedHive = 0;
  for (const std::string& file : backups) holdingTheDamagedHive += ReadWholeFile(file) == damaged;
  EXPECT_EQ(holdingTheDamagedHive, 1);
  ExpectTheOtherKeysKept({{"Software\\Later Vendor", "Also", "kept"}});
}

// ---------------------------------------------------------------------------
// A store path that names no regular file
struct TStoreCase {
  const char* name;
  TStoreTarget target;
};

void PrintTo(const TStoreCase& c, std::ostream* out) { *out << c.name; }

class SpecialFileStoreTest : public ::testing::TestWithParam<TStoreCase> {
 protected:
  std::string StorePath() const {
    return GetParam().target == stIniFile ? folder.File("Settings.ini") : keepwise::platform::CurrentUserHivePath();
  }
  TTestFolder folder;
};

INSTANTIATE_TEST_SUITE_P(BothStores, SpecialFileStoreTest,
                         ::testing::Values(TStoreCase{"Ini", stIniFile}, TStoreCase{"Registry", stRegistry}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a FIFO for reading waits for a writer that never comes, so a store
// that opens one blindly keeps the program from ever starting. The load runs
// in a child process so that a load that hangs fails the test instead of
// hanging it.
TEST_P(SpecialFileStoreTest, LoadFromAFifoReturnsAndAppliesNothing) {
  const TStoreTarget target = GetParam().target;
  const std::string path = StorePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFakeWindow window("Form1", folder, target);
    window.keepwise->LoadProps();
    _exit(StateOf(window) == TWindowState{} ? 0 : 2);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "LoadProps did not return within 10 seconds: it waits on the FIFO " << path;
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the loading process died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "LoadProps applied something from a FIFO";
}

// People link a settings file to /dev/null to make a program forget. A save
// must never put a file of its own in place of the device (for root, that
// would replace the system's /dev/null); the device here is a node of the
// same kind in the test's folder.
TEST_P(SpecialFileStoreTest, SaveThroughALinkToADeviceLeavesTheDeviceAlone) {
  const std::string device = folder.File("null-device");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod is not allowed here";
  const std::string path = StorePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::create_symlink(device, path);

  TFakeWindow window("Form1", folder, GetParam().target);
  window.keepwise->LoadProps();
  EXPECT_EQ(StateOf(window), TWindowState{});
  try {
    window.keepwise->SaveProps();
  } catch (const keepwise::platform::Exception&) {
    // Refusing to write is a sound answer; replacing the device is not.
  }
  struct stat st {};
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " is no longer a device";
  EXPECT_TRUE(std::filesystem::is_symlink(path)) << path << " is no longer a link";
}

// A node that is no file in Settings.ini's place (a folder, a FIFO, a link to
// a device) is a file that the user cannot write: the save goes to the user's
// own copy, as for a program folder the user may not write, the node stays as
// it was, and the next start reads the copy.
TEST(NodeInTheIniFilesPlaceTest, TheSaveGoesToThePerUserCopy) {
  struct TCase {
    const char* what;
    std::function<bool(const TTestFolder& folder, const std::string& path)> plant;
    std::function<bool(const TTestFolder& folder, const std::string& path)> intact;
  };
  const TCase cases[] = {
      {"a folder", [](const TTestFolder&, const std::string& path) { return mkdir(path.c_str(), 0755) == 0; },
       [](const TTestFolder&, const std::string& path) { return std::filesystem::is_directory(path); }},
      {"a FIFO", [](const TTestFolder&, const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
       [](const TTestFolder&, const std::string& path) { return std::filesystem::is_fifo(path); }},
      {"a link to a device",
       [](const TTestFolder& folder, const std::string& path) {
         const std::string device = folder.File("null-device");
         return mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && symlink(device.c_str(), path.c_str()) == 0;
       },
       [](const TTestFolder& folder, const std::string& path) {
         return std::filesystem::is_symlink(path) && std::filesystem::is_character_file(folder.File("null-device"));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTestFolder folder;
    const std::string path = folder.File("Settings.ini");
    if (!c.plant(folder, path)) GTEST_SKIP() << "cannot make " << c.what << " here";
    TFakeWindow window("Form1", folder, stIniFile);
    window.keepwise->LoadProps();
    EXPECT_EQ(StateOf(window), TWindowState{});
    window.caption = "saved beside " + std::string(c.what);
    ASSERT_NO_THROW(window.keepwise->SaveProps());

    EXPECT_TRUE(c.intact(folder, path)) << "the node was changed";
    TWindowState saved;
    saved.caption = window.caption;
    const std::string copy =
        folder.File("config/keepwise/VirtualStore") + std::filesystem::path(path).lexically_normal().string();
    EXPECT_EQ(ReadWholeFile(copy), CleanSection(saved, "\r\n"));
    TFakeWindow next("Form1", folder, stIniFile);
    next.keepwise->LoadProps();
    EXPECT_EQ(StateOf(next), saved);
  }
}

// ---------------------------------------------------------------------------
// A store larger than the memory the program may have

// The address space this process has now.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::atol(line.c_str() + 7)) * 1024;
  }
  return 0;
}

// Such a store loads as one that holds nothing and fails the save with the
// store's own message, never with a bare allocation failure, and the file
// stays as it was. The child process may grow by less than the file's size.
TEST_P(SpecialFileStoreTest, AStoreTooLargeForTheMemoryAtHandLoadsNothingAndFailsTheSave) {
  if (testing_support::kUnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer's own reservations cannot be limited";
  constexpr size_t kFileSize = 192u << 20;
  constexpr rlim_t kRoomToGrow = 96u << 20;
  const TStoreTarget target = GetParam().target;
  const std::string path = StorePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string head = target == stIniFile
                               ? std::string("[Form1]\r\nLeft=12\r\n")
                               : std::string(kHiveHeader) + "\r\n[HKEY_CURRENT_USER\\" + kFormKey + "]\r\n\"Left\"=\"12\"\r\n";
  {
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string block;
    while (block.size() < (1u << 20)) block += ";" + std::string(62, 'x') + "\r\n";
    for (size_t written = head.size(); written < kFileSize; written += block.size()) out << block;
    ASSERT_TRUE(out.good());
  }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  int message[2];
  ASSERT_EQ(pipe(message), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(message[0]);
    const rlim_t limit = AddressSpaceInUse() + kRoomToGrow;
    const rlimit room{limit, limit};
    if (setrlimit(RLIMIT_AS, &room) != 0) _exit(5);
    TFakeWindow window("Form1", folder, target);
    window.keepwise->LoadProps();
    if (!(StateOf(window) == TWindowState{})) _exit(1);
    try {
      window.keepwise->SaveProps();
      _exit(2);
    } catch (const keepwise::platform::Exception& e) {
      const std::string text = e.Message();
      _exit(write(message[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 6);
    } catch (const std::bad_alloc&) {
      _exit(3);
    } catch (...) {
      _exit(4);
    }
  }
  close(message[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(message[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(message[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: something loaded, 2: the save passed, 3: a bare allocation failure left it";
  if (target == stIniFile) {
    EXPECT_EQ(text, "Unable to write to " + keepwise::platform::ExtractFilePath(keepwise::platform::ExeFileName()) +
                        folder.RelativeToExe() + "Settings.ini");
  } else {
    EXPECT_EQ(text, std::string("Failed to open or create the registry key HKEY_CURRENT_USER\\") + kFormKey);
  }
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(ReadWholeFile(path).substr(0, head.size()), head);
}

}  // namespace
