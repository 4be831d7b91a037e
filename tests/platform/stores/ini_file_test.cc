#include <keepwise/platform/stores/ini_file.h>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/support/iconv_text.h"
#include "tests/support/test_folder.h"

namespace keepwise::platform {
namespace {

using testing_support::FileExists;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// Copies the list in order, duplicates included, so that one EXPECT_EQ compares a whole list and
// prints both sides when they differ.
std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

class IniFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFaultHook({}); }
  std::string Path() const { return folder_.File("Settings.ini"); }
  // Another writer's save of `changes`, between a read of the file and a
  // save of it by the test's own TIniFile.
  void SavedByAnotherWriter(const std::function<void(TIniFile&)>& changes) const {
    TIniFile other(Path());
    changes(other);
    other.UpdateFile();
  }
  testing_support::TTestFolder folder_;
};

TEST_F(IniFileTest, SavedSectionHasTheExpectedBytes) {
  // The mode of a new file depends on the process umask. With 022, a request for 0666 yields the
  // 0644 checked below.
  umask(022);
  {
    TIniFile ini(Path());
    // Erasing a section of a file that does not exist yet has to succeed and leave no trace in the
    // saved bytes.
    ini.EraseSection("Form1");
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"Caption", "Keepwise demo"}, {"Left", "311"},          {"Top", "117"},
        {"Width", "410"},             {"Height", "395"},        {"Edit1.Text", "Edit1"},
        {"Memo1.Color", "-16777211"}, {"CheckBox1.Checked", "False"}};
    for (const auto& [key, value] : entries) ini.WriteString("Form1", key, value);
    ini.UpdateFile();
  }
  // A new file gets CR LF line ends, no byte-order mark and no blank line, with the keys in the
  // order they were written.
  EXPECT_EQ(ReadWholeFile(Path()),
            "[Form1]\r\nCaption=Keepwise demo\r\nLeft=311\r\nTop=117\r\nWidth=410\r\nHeight=395\r\n"
            "Edit1.Text=Edit1\r\nMemo1.Color=-16777211\r\nCheckBox1.Checked=False\r\n");
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A fresh object has to take its answers from the disk, not from what the writer still holds in
  // memory.
  TIniFile again(Path());
  TStringList names;
  // Section and key names match in any letter case, but the listing gives the keys as the file
  // spells them.
  again.ReadSection("FORM1", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Caption", "Left", "Top", "Width", "Height", "Edit1.Text",
                                                    "Memo1.Color", "CheckBox1.Checked"}));
  EXPECT_EQ(again.ReadString("Form1", "memo1.color", "x"), "-16777211");
  EXPECT_EQ(again.ReadString("Form1", "Missing", "fallback"), "fallback");
}

TEST_F(IniFileTest, SaveKeepsOtherSectionsAndTheFilesOwnForm) {
  // The parts that must come back byte for byte: a UTF-8 mark, a comment, blanks around "=", a
  // blank line and bare LF ends.
  const std::string other = "\xEF\xBB\xBF; kept\n[Form2]\nx = 1\n\n";
  WriteWholeFile(Path(), other + "[Form1]\nold=1\n");
  {
    TIniFile ini(Path());
    ini.EraseSection("Form1");
    // Written as it stands, this value would put a second line "Left=-30000" into the section. The
    // save quotes it, opens it with \: and escapes the line break, so it stays on one line.
    ini.WriteString("Form1", "Memo1.Text", "one\r\nLeft=-30000");
  }
  EXPECT_EQ(ReadWholeFile(Path()), other + "[Form1]\nMemo1.Text=\"\\:one\\r\\nLeft=-30000\"\n");
  TIniFile ini(Path());
  TStringList names;
  ini.ReadSection("Form1", names);
  // Left must not appear as a key, which shows that the line break inside the value did not split
  // it.
  EXPECT_EQ(Lines(names), std::vector<std::string>{"Memo1.Text"});
  EXPECT_EQ(ini.ReadString("Form1", "Memo1.Text", ""), "one\r\nLeft=-30000");
  // The file holds "x = 1"; the blanks around "=" belong to neither the key nor the value.
  EXPECT_EQ(ini.ReadString("Form2", "x", ""), "1");
}

// UTF-16LE bytes of `units`, with the byte-order mark when `mark`.
std::string Utf16Le(std::u16string_view units, bool mark = true) {
  // The mark U+FEFF, stored low byte first, is the two bytes FF FE.
  std::string bytes = mark ? "\xFF\xFE" : "";
  // Works on single units, so a surrogate pair becomes four bytes and a lone surrogate passes
  // through unchanged. For example U+20AC becomes AC 20.
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// `bytes` decoded by the C library's own UTF-16 converter (which takes the
// byte-order mark as any UTF-16-aware editor does); std::nullopt when it
// finds them no valid UTF-16.
std::optional<std::string> DecodedByIconv(const std::string& bytes) {
  // Plain "UTF-16" makes the converter consume the mark. With "UTF-16LE" the mark would stay in
  // the result as a character, and the comparison with the expected text would fail.
  return testing_support::ConvertedByIconv(bytes, "UTF-8", "UTF-16");
}

// A file in UTF-16LE with its mark, as Notepad saves one, with another
// program's section in non-ASCII text.
const std::u16string kOtherProgram =
    u"; \u0414\u0440\u0443\u0433\u0430\u044f \u043f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430\r\n"
    u"[\u0414\u0440\u0443\u0433\u0430\u044f]\r\n"
    u"\u0418\u043c\u044f=Gr\u00fc\u00dfe \u20ac \U0001F600 \u4e2d\u6587\r\n"
    u"Path=\"C:\\Users\\J\u00fcrgen\"\r\n"
    u"\r\n";

TEST_F(IniFileTest, AUtf16FileIsReadAndWrittenAsUnicodeAndKeepsItsEncoding) {
  WriteWholeFile(Path(), Utf16Le(kOtherProgram + u"[Form1]\r\nCaption=\u0417\u0430\u0433\u043e\u043b\u043e\u0432\u043e\u043a\r\nLeft=200\r\n"));
  {
    TIniFile ini(Path());
    TStringList names;
    ini.ReadSection("Form1", names);
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"Caption", "Left"}));
    EXPECT_EQ(ini.ReadString("Form1", "Caption", ""), "\u0417\u0430\u0433\u043e\u043b\u043e\u0432\u043e\u043a");
    // The emoji lies beyond the 16-bit range: it is two units in the file and four bytes in the
    // UTF-8 text that ReadString returns.
    EXPECT_EQ(ini.ReadString("\u0414\u0440\u0443\u0433\u0430\u044f", "\u0418\u043c\u044f", ""),
              "Gr\u00fc\u00dfe \u20ac \U0001F600 \u4e2d\u6587");
    ini.EraseSection("Form1");
    ini.WriteString("Form1", "Caption", "Neu \u2713 \u00e9t\u00e9");
    ini.WriteString("Form1", "Left", "311");
    ini.UpdateFile();
  }
  // The other program's section has to come back unit for unit; only the lines under [Form1]
  // differ.
  const std::u16string expected = kOtherProgram + u"[Form1]\r\nCaption=Neu \u2713 \u00e9t\u00e9\r\nLeft=311\r\n";
  const std::string bytes = ReadWholeFile(Path());
  EXPECT_EQ(bytes, Utf16Le(expected));
  // Any UTF-16-aware reader sees the same text.
  std::optional<std::string> decoded = DecodedByIconv(bytes);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "; \u0414\u0440\u0443\u0433\u0430\u044f \u043f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430\r\n"
                      "[\u0414\u0440\u0443\u0433\u0430\u044f]\r\n"
                      "\u0418\u043c\u044f=Gr\u00fc\u00dfe \u20ac \U0001F600 \u4e2d\u6587\r\n"
                      "Path=\"C:\\Users\\J\u00fcrgen\"\r\n\r\n"
                      "[Form1]\r\nCaption=Neu \u2713 \u00e9t\u00e9\r\nLeft=311\r\n");
  TIniFile again(Path());
  // The surrounding quotes are dropped but the backslashes stay literal: this value does not begin
  // with the \: that opens an escaped one.
  EXPECT_EQ(again.ReadString("\u0414\u0440\u0443\u0433\u0430\u044f", "Path", ""), "C:\\Users\\J\u00fcrgen");
}

// Bytes no text holds (a surrogate without its partner, an odd last byte)
// and LF line ends survive a save of another section.
TEST_F(IniFileTest, AUtf16FileKeepsWhatNoTextHoldsAndItsLineEnds) {
  // D83D needs a low surrogate after it but meets "!", and DE00 has no high one before it.
  // Converting the whole file to UTF-8 and back could not preserve them.
  const std::string other = Utf16Le(u"[Other]\nLone=\xD83D!\nBack=\xDE00\n\n[Form1]\nold=1\n");
  // The extra byte makes the length odd, so it is half a unit. It follows the section being
  // replaced and still has to be the last byte after the save.
  WriteWholeFile(Path(), other + "\x42");
  {
    TIniFile ini(Path());
    ini.EraseSection("Form1");
    ini.WriteString("Form1", "Edit1.Text", "x");
  }
  EXPECT_EQ(ReadWholeFile(Path()), Utf16Le(u"[Other]\nLone=\xD83D!\nBack=\xDE00\n\n[Form1]\nEdit1.Text=x\n") + "\x42");
}

// A file without the mark stays UTF-8, a new file too.
TEST_F(IniFileTest, FilesWithoutTheUtf16MarkStayUtf8) {
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and "e" is one.
  WriteWholeFile(Path(), "[Other]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\n");
  {
    TIniFile ini(Path());
    // The file has no [Form1], so the section is added at the end, directly after the last line
    // and with that file's CR LF.
    ini.WriteString("Form1", "Caption", "\xC3\xA9t\xC3\xA9");
  }
  EXPECT_EQ(ReadWholeFile(Path()), "[Other]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\n[Form1]\r\nCaption=\xC3\xA9t\xC3\xA9\r\n");
}

TEST_F(IniFileTest, LongValuesAndLongKeyListsComeBackWhole) {
  // Long enough to show a value cut off by a fixed buffer, as the 3000 keys below are for the list
  // of names.
  const std::string longValue(100000, 'v');
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("SomeComponent" + std::to_string(i) + ".SomeProperty");
  {
    TIniFile ini(Path());
    ini.WriteString("Form1", "Long", longValue);
    for (const std::string& key : keys) ini.WriteString("Form1", key, "1");
  }
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Form1", "Long", ""), longValue);
  TStringList names;
  ini.ReadSection("Form1", names);
  // The key Long plus 3000 generated keys make 3001, so index 3000 is the last one written.
  ASSERT_EQ(names.Count(), 3001);
  EXPECT_EQ(names[3000], keys.back());
}

// A visit sees what ReadSection lists: each key once, in file order, as the
// first copy of the section spells it, with the value that ReadString gives
// for that name everywhere (its first line's, decoded).
TEST_F(IniFileTest, AVisitSeesEachKeyOnceInFileOrderAsTheReadsResolveIt) {
  // In the first [form1], b is 1 and the later B=4 is a repeat that loses. The value of a decodes
  // to x, a tab and y, ";c=3" is a comment, and the bare "c" has no "=" and so is no key. The
  // second copy of the section adds neither d nor another value for a.
  WriteWholeFile(Path(), "[Other]\nb=0\n[form1]\n b = 1\na=\"\\:x\\ty\"\n;c=3\nB=4\nc\n[FORM1]\nd=5\na=6\n");
  TIniFile ini(Path());
  std::vector<std::pair<std::string, std::string>> seen;
  ini.VisitSection("Form1", [&](std::string_view name, std::string_view value) {
    // Copied into strings, because the views need not stay valid once the callback returns.
    seen.emplace_back(std::string(name), std::string(value));
    // Reads from the same object while the visit is running, so a visit must allow such nested
    // reads.
    EXPECT_EQ(ini.ReadString("Form1", std::string(name), "?"), value) << name;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"b", "1"}, {"a", "x\ty"}}));
  TStringList names;
  ini.ReadSection("Form1", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"b", "a"}));
  int visits = 0;
  ini.VisitSection("Missing", [&](std::string_view, std::string_view) { ++visits; });
  // A missing file is treated like a missing section: the visit makes no calls and throws nothing.
  TIniFile none(folder_.File("None.ini"));
  none.VisitSection("Form1", [&](std::string_view, std::string_view) { ++visits; });
  EXPECT_EQ(visits, 0);
}

TEST_F(IniFileTest, BackslashesSeparateFoldersAndRelativeNamesBecomeFull) {
  ASSERT_EQ(mkdir(folder_.File("sub").c_str(), 0755), 0);
  // A relative name is resolved against the current folder of the process, so that folder has to
  // be the test folder before the object is made.
  ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  {
    TIniFile ini("sub\\Settings.ini");
    // The name is already full, with "/" for each backslash, before anything has been read or
    // written.
    EXPECT_EQ(ini.FileName(), folder_.File("sub/Settings.ini"));
    ini.WriteString("S", "k", "v");
  }
  EXPECT_EQ(ReadWholeFile(folder_.File("sub/Settings.ini")), "[S]\r\nk=v\r\n");
  TIniFile absolute(folder_.Path() + "\\sub\\Settings.ini");
  EXPECT_EQ(absolute.FileName(), folder_.File("sub/Settings.ini"));
  EXPECT_EQ(absolute.ReadString("s", "K", ""), "v");
}

TEST_F(IniFileTest, NoFileReadsAsEmptyAndIsNotCreatedByReading) {
  TIniFile ini(Path());
  TStringList names;
  // ReadSection replaces what the list held, so this entry must be gone even though there is
  // nothing to read.
  names.Add("stale");
  ini.ReadSection("Form1", names);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(ini.ReadString("Form1", "Caption", "d"), "d");
  // With no change pending, UpdateFile must not leave an empty file behind.
  ini.UpdateFile();
  EXPECT_FALSE(FileExists(Path()));
}

// Each way the file can be unwritable, tried with each changing call.
TEST_F(IniFileTest, UnwritableFileFailsWithTheFullPathAtTheFirstChange) {
  struct TPlace {
    std::string what;
    std::function<std::string()> makePath;
    std::string reason;  // what the failure's reason says
  };
  // A folder in the file's place alone sends the save to the per-user copy.
  const std::vector<TPlace> places = {
      {"the file and its per-user copy are folders",
       [this] {
         mkdir(Path().c_str(), 0755);
         std::filesystem::create_directories(folder_.File("config/keepwise/VirtualStore") + Path());
         return Path();
       },
       " is a folder"},
      {"the folder is missing", [this] { return folder_.File("missing/Settings.ini"); },
       "folder: No such file or directory"},
  };
  const std::vector<std::pair<std::string, std::function<void(TIniFile&)>>> calls = {
      {"EraseSection", [](TIniFile& ini) { ini.EraseSection("Form1"); }},
      {"WriteString", [](TIniFile& ini) { ini.WriteString("Form1", "Caption", "x"); }},
  };
  for (const TPlace& place : places) {
    for (const auto& [callName, call] : calls) {
      std::string path = place.makePath();
      TIniFile ini(path);
      try {
        call(ini);
        ADD_FAILURE() << callName << " succeeded when " << place.what;
      } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << callName << ", " << place.what;
        EXPECT_NE(e.Reason().find(place.reason), std::string::npos) << e.Reason();
      }
      TStringList names;
      ini.ReadSection("Form1", names);
      EXPECT_EQ(names.Count(), 0) << place.what;
      EXPECT_EQ(ini.ReadString("Form1", "Caption", "d"), "d") << place.what;
    }
  }
}

// A save replaces the file through its folder, which the file's own
// permission bits do not guard; a file its owner made read-only must still
// refuse to change. Root may write any file, so the save runs as an ordinary
// user who owns the folder and the file.
TEST_F(IniFileTest, AReadOnlyFileFailsAtTheFirstChangeAndIsKept) {
  const std::string old = "[Form1]\r\nCaption=old\r\n";
  WriteWholeFile(Path(), old);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  // Only the child gives up its rights, so the parent can still read and clean up. The child
  // leaves through _exit, which skips destructors and keeps it from removing the parent's folder.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const uid_t nobody = 65534;
    // The order matters: ownership is handed over while still root, then the groups go, then the
    // group id and last the user id, since after setuid the process may no longer do the rest. A
    // process that is not root skips all of it.
    if (geteuid() == 0 && (chown(folder_.Path().c_str(), nobody, nobody) != 0 ||
                           chown(Path().c_str(), nobody, nobody) != 0 || setgroups(0, nullptr) != 0 ||
                           setgid(nobody) != 0 || setuid(nobody) != 0)) {
      _exit(10);
    }
    TIniFile ini(Path());
    try {
      ini.EraseSection("Form1");
      ini.WriteString("Form1", "Caption", "new");
      ini.UpdateFile();
      _exit(1);
    } catch (const EIniFileException& e) {
      _exit(std::string(e.what()) == "Unable to write to " + Path() ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: wrong message, 3: wrong exception, "
                                       "10: could not become an ordinary user";
  EXPECT_EQ(ReadWholeFile(Path()), old);
}

TEST_F(IniFileTest, FailedReplaceRaisesTheExactMessageAndKeepsTheFile) {
  const std::string old = "[Form1]\r\nCaption=old\r\n";
  WriteWholeFile(Path(), old);
  TIniFile ini(Path());
  ini.EraseSection("Form1");
  ini.WriteString("Form1", "Caption", "new");
  SetFileFaultHook([](TFileStep step) { return step == TFileStep::Rename ? ENOSPC : 0; });
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "UpdateFile succeeded";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + Path());
    EXPECT_EQ(e.Reason(), "rename: No space left on device");
  }
  EXPECT_EQ(ReadWholeFile(Path()), old);
  // The changes are still pending, so a later attempt can succeed.
  SetFileFaultHook({});
  ini.UpdateFile();
  EXPECT_EQ(ReadWholeFile(Path()), "[Form1]\r\nCaption=new\r\n");
}

// A fault that is gone a moment later: once UpdateFile() has reported that the
// changes were not written, releasing the object must not write them after
// all behind the caller's back.
TEST_F(IniFileTest, AReportedFailureIsNotUndoneWhenTheObjectIsReleased) {
  const std::string old = "[Form1]\r\nCaption=old\r\n";
  WriteWholeFile(Path(), old);
  int writes = 0;
  // The counter moves only on write steps, and only the first one fails. A second attempt by the
  // destructor would therefore succeed and show up as "new" in the file.
  SetFileFaultHook([&](TFileStep step) { return step == TFileStep::Write && ++writes == 1 ? ENOSPC : 0; });
  {
    TIniFile ini(Path());
    ini.EraseSection("Form1");
    ini.WriteString("Form1", "Caption", "new");
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
  }
  EXPECT_EQ(ReadWholeFile(Path()), old);
}

TEST_F(IniFileTest, BadNamesAreRefusedNamingThem) {
  TIniFile ini(Path());
  try {
    // Stored as "Memo1.Text=x=v", this would be read back as key Memo1.Text with value "x=v", so
    // the name is refused at the call.
    ini.WriteString("Form1", "Memo1.Text=x", "v");
    ADD_FAILURE() << "accepted a key with \"=\"";
  } catch (const EIniFileException& e) {
    EXPECT_NE(std::string(e.what()).find("\"Memo1.Text=x\""), std::string::npos) << e.what();
  }
  // The refused write must not be pending, so there is nothing to save and no file appears.
  ini.UpdateFile();
  EXPECT_FALSE(FileExists(Path()));
}

TEST_F(IniFileTest, DestructorWritesPendingChangesAndSwallowsAFailure) {
  { TIniFile(Path()).WriteString("A", "k", "1"); }
  EXPECT_EQ(ReadWholeFile(Path()), "[A]\r\nk=1\r\n");

  SetFileFaultHook([](TFileStep step) { return step == TFileStep::Write ? EIO : 0; });
  // The object lives inside the checked statement so that its destructor runs there, with the hook
  // still failing the write.
  EXPECT_NO_THROW({
    TIniFile ini(Path());
    ini.WriteString("A", "k", "2");
  });
  EXPECT_EQ(ReadWholeFile(Path()), "[A]\r\nk=1\r\n");
}

TEST_F(IniFileTest, ChangeByAnotherWriterBetweenReadAndUpdateIsMerged) {
  WriteWholeFile(Path(), "[Form1]\r\nCaption=old\r\n[Form2]\r\nx=1\r\n");
  TIniFile first(Path());
  TStringList names;
  first.ReadSection("Form1", names);  // the document is read now
  SavedByAnotherWriter([](TIniFile& second) {
    second.WriteString("Form2", "x", "2");
    second.WriteString("Form3", "y", "3");
    second.WriteString("Form1", "Stale", "s");
  });
  first.EraseSection("Form1");
  first.WriteString("Form1", "Caption", "new");
  first.UpdateFile();

  TIniFile check(Path());
  EXPECT_EQ(check.ReadString("Form2", "x", ""), "2");
  EXPECT_EQ(check.ReadString("Form3", "y", ""), "3");
  EXPECT_EQ(check.ReadString("Form1", "Caption", ""), "new");
  check.ReadSection("Form1", names);
  EXPECT_EQ(Lines(names), std::vector<std::string>{"Caption"});
}

// The changes made again on the other writer's file give what the same
// changes made one by one would: texts of every length, sections taken in
// turn, an erase between writes that it must undo, a write after it that
// must survive, and a changed key beside one the other writer added.
TEST_F(IniFileTest, ChangesMadeAgainOnAReplacedFileKeepTheirTextsAndOrder) {
  WriteWholeFile(Path(), "[A]\r\nold=1\r\n[D]\r\nkept=1\r\nChanged=1\r\n");
  const std::string medium(300, 'm'), large(20000, 'L');
  TIniFile first(Path());
  EXPECT_EQ(first.ReadString("A", "old", ""), "1");  // the document is read now
  SavedByAnotherWriter([](TIniFile& second) {
    second.WriteString("C", "other", "kept");
    second.WriteString("D", "added", "3");
  });
  first.WriteString("D", "changed", "2");
  first.WriteString("A", "gone", "x");
  first.WriteString("B", "medium", medium);
  first.WriteString("A", "large", large);
  first.EraseSection("A");
  first.WriteString("A", "empty", "");
  first.WriteString("B", "after", "two words");
  first.UpdateFile();

  TIniFile check(Path());
  TStringList names;
  check.ReadSection("A", names);
  EXPECT_EQ(Lines(names), std::vector<std::string>{"empty"});
  EXPECT_EQ(check.ReadString("A", "empty", "missing"), "");
  check.ReadSection("B", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"medium", "after"}));
  EXPECT_EQ(check.ReadString("B", "medium", ""), medium);
  EXPECT_EQ(check.ReadString("B", "after", ""), "two words");
  EXPECT_EQ(check.ReadString("C", "other", ""), "kept");
  check.ReadSection("D", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"kept", "Changed", "added"}));
  EXPECT_EQ(check.ReadString("D", "changed", ""), "2");
}

// Sections erased and written anew are saved on the other writer's file as
// this object holds them: keys deleted or set again since the erase, keys
// spelled as first written, values in the escaped form, the sections in the
// order this object has them, the other writer's keys of them gone.
TEST_F(IniFileTest, SectionsWrittenAnewReplaceTheirCopiesInAReplacedFile) {
  WriteWholeFile(Path(), "[A]\r\nold=1\r\n[B]\r\nb=1\r\n[C]\r\nc=1\r\n");
  TIniFile first(Path());
  EXPECT_EQ(first.ReadString("C", "c", ""), "1");  // the document is read now
  SavedByAnotherWriter([](TIniFile& second) {
    second.WriteString("A", "stale", "s");
    second.WriteString("C", "other", "2");
  });
  first.EraseSection("b");
  first.EraseSection("A");
  first.WriteString("B", "k", "one");
  first.WriteString("A", "Quoted", "\"q\"");
  first.WriteString("A", "gone", "x");
  EXPECT_TRUE(first.DeleteKey("A", "gone"));
  first.WriteString("b", "K", "two");
  first.UpdateFile();

  EXPECT_EQ(ReadWholeFile(Path()), "[C]\r\nc=1\r\nother=2\r\n[B]\r\nk=two\r\n[A]\r\nQuoted=\"\\:\\\"q\\\"\"\r\n");
}

// A section erased and written anew comes where its first write put it,
// before the sections written after it, whether or not another writer saved
// the file in between.
TEST_F(IniFileTest, ASectionWrittenAnewKeepsItsPlaceAmongTheSectionsWrittenAfterIt) {
  for (const bool otherWriterSaved : {false, true}) {
    SCOPED_TRACE(otherWriterSaved ? "another writer saved in between" : "no other writer");
    WriteWholeFile(Path(), "[A]\r\nk=0\r\n[C]\r\nc=0\r\n");
    TIniFile first(Path());
    EXPECT_EQ(first.ReadString("A", "k", ""), "0");  // the document is read now
    if (otherWriterSaved) SavedByAnotherWriter([](TIniFile& second) { second.WriteString("C", "c", "9"); });
    first.EraseSection("A");
    first.WriteString("A", "k", "1");
    first.WriteString("B", "k", "2");
    first.WriteString("A", "later", "3");
    first.UpdateFile();

    const std::string c = otherWriterSaved ? "9" : "0";
    EXPECT_EQ(ReadWholeFile(Path()), "[C]\r\nc=" + c + "\r\n[A]\r\nk=1\r\nlater=3\r\n[B]\r\nk=2\r\n");
  }
}

// A deleted key takes its line and every later line of its name in that
// section with it (so no duplicate shows through), and nothing else: other
// sections, comments, line ends and the same name elsewhere keep their bytes.
TEST_F(IniFileTest, DeletingAKeyRemovesItsLinesOnlyAndSectionsListOnce) {
  WriteWholeFile(Path(), "; top\n[Form1]\nLeft=1\n; note\nTOP = 2\nleft=dup\n[Other]\nLeft=3\n[form1]\nx=9\n");
  TIniFile ini(Path());
  EXPECT_FALSE(ini.DeleteKey("Form1", "Missing"));
  EXPECT_FALSE(ini.DeleteKey("Nowhere", "Left"));
  EXPECT_TRUE(ini.DeleteKey("FORM1", "LEFT"));
  ini.UpdateFile();
  EXPECT_EQ(ReadWholeFile(Path()), "; top\n[Form1]\n; note\nTOP = 2\n[Other]\nLeft=3\n[form1]\nx=9\n");
  TStringList names;
  ini.ReadSections(names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Form1", "Other"}));
  ini.WriteString("New", "k", "v");
  ini.ReadSections(names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Form1", "Other", "New"}));
}

// Deletes and writes made again on a file another writer replaced: the
// places of the keys after a deleted one move, and the replay must still
// write each key, not its neighbour, and delete what was deleted.
TEST_F(IniFileTest, DeletesMadeAgainOnAReplacedFileHitTheRightKeys) {
  WriteWholeFile(Path(), "[S]\na=1\nb=1\nc=1\nd=1\n");
  TIniFile first(Path());
  EXPECT_EQ(first.ReadString("S", "a", ""), "1");  // the document is read now
  SavedByAnotherWriter([](TIniFile& second) {
    second.WriteString("S", "z", "other");
    second.WriteString("T", "t", "other");
  });
  first.WriteString("S", "c", "2");
  first.WriteString("S", "d", "2");
  first.WriteString("S", "e", "2");
  EXPECT_TRUE(first.DeleteKey("S", "b"));
  first.WriteString("S", "d", "3");
  first.UpdateFile();
  TIniFile check(Path());
  TStringList names;
  check.ReadSection("S", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"a", "c", "d", "z", "e"}));
  EXPECT_EQ(check.ReadString("S", "c", ""), "2");
  EXPECT_EQ(check.ReadString("S", "d", ""), "3");
  EXPECT_EQ(check.ReadString("S", "e", ""), "2");
  EXPECT_EQ(check.ReadString("S", "z", ""), "other");
  EXPECT_EQ(check.ReadString("T", "t", ""), "other");
}

// Changes dropped are neither saved at destruction nor seen by later reads,
// and the lock goes with them, so another writer saves at once.
TEST_F(IniFileTest, DiscardedChangesAreNotSavedAndFreeTheLock) {
  WriteWholeFile(Path(), "[S]\r\na=1\r\n");
  {
    TIniFile ini(Path());
    ini.WriteString("S", "a", "2");
    ini.EraseSection("T");
    ini.DiscardChanges();
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
    TIniFile other(Path());
    other.WriteString("S", "b", "other");
    other.UpdateFile();  // would wait out the lock's timeout and fail if it were still held
  }
  EXPECT_EQ(ReadWholeFile(Path()), "[S]\r\na=1\r\nb=other\r\n");
}

// Two processes save their own sections of one file over and over; each checks
// at every round that its previous save is still there.
TEST_F(IniFileTest, TwoProcessesSavingDifferentSectionsLoseNothing) {
  const int rounds = 60;
  auto child = [&](const std::string& section) {
    for (int round = 0; round < rounds; ++round) {
      TIniFile ini(Path());
      // Round 0 finds no section yet and expects the empty default; round 5 expects "4". Anything
      // else means the other process overwrote this one's save.
      std::string expected = round == 0 ? "" : std::to_string(round - 1);
      if (ini.ReadString(section, "Round", "") != expected) _exit(2);
      ini.EraseSection(section);
      ini.WriteString(section, "Round", std::to_string(round));
      // The length runs through 0, 1 and 2, so the file's size and the position of the other
      // section keep shifting.
      ini.WriteString(section, "Padding", std::string(static_cast<size_t>(round % 3), 'p'));
      ini.UpdateFile();
    }
    _exit(0);
  };
  std::vector<pid_t> children;
  for (const char* section : {"FormA", "FormB"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // child ends in _exit, so the forked process does not go on with this loop and fork again.
    if (pid == 0) child(section);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("FormA", "Round", ""), std::to_string(rounds - 1));
  EXPECT_EQ(ini.ReadString("FormB", "Round", ""), std::to_string(rounds - 1));
}

}  // namespace
}  // namespace keepwise::platform
