/*
 * Exercises TRegHive, a tree of registry keys and values that is parsed from .reg text and
 * serialized back to it, along with the name rules and the conversion between UTF-8 text and
 * UTF-16LE value data. Parsing does not stop at a bad line but lists it in UnreadableLines(), so
 * the parse tests check that list as well as the tree. The serialize tests compare the exact text
 * or parse it again, and the edit tests change keys in memory and check order, spelling and
 * lookups. The helpers ParseApp() and App() work as a pair on one fixed key.
 */
#include <keepwise/platform/stores/reg_hive.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using keepwise::platform::RegDataToText;
using keepwise::platform::TextToRegData;
using keepwise::platform::TRegHive;
using keepwise::platform::TRegKey;
using keepwise::platform::TRegValue;

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n";
// ParseApp() spells this same path out as a key line, so the two must change together; otherwise
// App() finds no key and throws.
const std::vector<std::string> kAppPath = {"HKEY_CURRENT_USER", "Software", "App"};

// Takes ints so that bytes such as 0xff need no cast in the lists. Appending one byte at a time
// keeps zero bytes, which a plain string literal turned into a std::string would end at.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string data;
  for (int byte : bytes) data += static_cast<char>(byte);
  return data;
}

// The values of key App in a hive whose only lines are `body`.
TRegHive ParseApp(const std::string& body) {
  return TRegHive::Parse(kHeader + "\r\n[HKEY_CURRENT_USER\\Software\\App]\r\n" + body);
}

// The reference points into `hive`, which must outlive it. A missing key throws because a fatal
// gtest assertion cannot be used in a function that returns a value; gtest reports the exception
// as a failure of the running test.
const TRegKey& App(TRegHive& hive) {
  const TRegKey* key = hive.FindKey(kAppPath);
  if (!key) throw std::runtime_error("key App is missing");
  return *key;
}

// Serves as the message of failed expectations: it shows which lines were refused, with their
// numbers, where the bare count would not tell.
std::string Describe(const TRegHive& hive) {
  std::string text;
  for (const auto& line : hive.UnreadableLines()) text += std::to_string(line.lineNumber) + ": " + line.text + "\n";
  return text;
}

// One value line and what it must become. An empty `name` means the key's unnamed value. `type` is
// the registry's own number: 1 is REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY, 4 REG_DWORD, 7
// REG_MULTI_SZ and 11 REG_QWORD.
struct ValueLineCase {
  std::string line;
  std::string name;
  uint32_t type;
  std::string data;
};

// The raw strings show each line just as it stands in a file, with its backslashes. An unquoted @
// is the unnamed value, a quoted one is a value called @. The digits after dword: are one number,
// stored low byte first, so 0000002a becomes 2a 00 00 00. The type inside hex(...) is hexadecimal
// too: b gives 11 and 20000 gives 0x20000. Plain hex: gives type 3, and no bytes after the colon
// give empty data, not an error.
TEST(RegHiveParse, ReadsEveryFormOfValueLine) {
  const std::vector<ValueLineCase> cases = {
      {R"("Caption"="Hello")", "Caption", 1, TextToRegData("Hello")},
      {R"(@="unnamed")", "", 1, TextToRegData("unnamed")},
      {R"("@"="a value named @")", "@", 1, TextToRegData("a value named @")},
      {R"("Path"="C:\\temp\\x")", "Path", 1, TextToRegData("C:\\temp\\x")},
      {R"("Say"="say \"hi\"")", "Say", 1, TextToRegData("say \"hi\"")},
      {R"("Edit1\\Text"="x")", "Edit1\\Text", 1, TextToRegData("x")},
      {R"("Typed"="C:\temp")", "Typed", 1, TextToRegData("C:\\temp")},  // a lone backslash is kept
      {R"("Empty"="")", "Empty", 1, Bytes({0, 0})},
      {R"("Semicolon"="a;b")", "Semicolon", 1, TextToRegData("a;b")},
      {R"("Spaced" = "blanks around")", "Spaced", 1, TextToRegData("blanks around")},
      {R"("Num"=dword:0000002a)", "Num", 4, Bytes({0x2a, 0, 0, 0})},
      {R"("Max"=DWORD:FFFFFFFF)", "Max", 4, Bytes({0xff, 0xff, 0xff, 0xff})},
      {R"("Short"=dword:1)", "Short", 4, Bytes({1, 0, 0, 0})},
      {R"("Bin"=hex:01,ff,00)", "Bin", 3, Bytes({1, 0xff, 0})},
      {R"("NoBytes"=hex:)", "NoBytes", 3, ""},
      {R"("Commented"=hex:01,02 ; note)", "Commented", 3, Bytes({1, 2})},
      {R"("Exp"=hex(2):25,00,41,00,25,00,00,00)", "Exp", 2, TextToRegData("%A%")},
      {R"("Multi"=hex(7):61,00,00,00,00,00)", "Multi", 7, Bytes({0x61, 0, 0, 0, 0, 0})},
      {R"("Quad"=hex(b):01,00,00,00,00,00,00,00)", "Quad", 11, Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
      {R"("None"=hex(0):)", "None", 0, ""},
      {R"("Custom"=hex(20000):05)", "Custom", 0x20000, Bytes({5})},
      {R"("Lines"=hex(1):61,00,0d,00,0a,00,00,00)", "Lines", 1, TextToRegData("a\r\n")},
  };
  for (const ValueLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    TRegHive hive = ParseApp(c.line + "\r\n");
    EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive);
    const auto value = App(hive).FindValue(c.name);
    // Fatal, since the lines below dereference the pointer; a missing value therefore also ends
    // the test for the cases that follow.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->name, c.name);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
}

// A backslash at the end of a hex line carries the data on to the next line, whose leading blanks
// or tabs do not count. The value "Next" shows that the parser goes on at the right line once the
// joined value has ended.
TEST(RegHiveParse, JoinsContinuedHexLinesWithLfOrCrLf) {
  for (std::string eol : {"\r\n", "\n"}) {
    TRegHive hive = ParseApp("\"Long\"=hex:00,01,02,\\" + eol + "  03,04,\\" + eol + "\t    05" + eol +
                             "\"Next\"=\"after\"" + eol);
    EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive);
    EXPECT_EQ(App(hive).FindValue("Long")->data, Bytes({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(RegDataToText(App(hive).FindValue("Next")->data), "after");
  }
}

TEST(RegHiveParse, AHandWrittenHiveLoads) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "; my settings, edited by hand\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form1]\n"
      "\"Caption\"=\"Hand edited\"\n"
      "   \"Left\"=\"100\"   \n"
      "@=\"unnamed\"\n"
      "  ; an indented comment\n"
      "[HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form2]\n"
      "\"Bin\"=hex:de,ad,\\\n"
      "      be,ef\n";
  // The text has bare LF line ends, comments with and without indentation, blanks around a value
  // line and a continued hex line under the second key. None of these may count as damage.
  TRegHive hive = TRegHive::Parse(text);
  EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive);
  const TRegKey* form1 = hive.FindKey({"HKEY_CURRENT_USER", "Software", "My Company", "My Program", "Form1"});
  ASSERT_NE(form1, nullptr);
  std::vector<std::string> names;
  for (const TRegValue& value : form1->Values()) names.push_back(value.name);
  // Values come back in the order of their lines, so the unnamed one stands last here although it
  // has no name to sort or show.
  EXPECT_EQ(names, (std::vector<std::string>{"Caption", "Left", ""}));
  EXPECT_EQ(RegDataToText(form1->FindValue("Caption")->data), "Hand edited");
  EXPECT_EQ(RegDataToText(form1->FindValue("Left")->data), "100");
  const TRegKey* form2 = hive.FindKey({"HKEY_CURRENT_USER", "Software", "My Company", "My Program", "Form2"});
  ASSERT_NE(form2, nullptr);
  EXPECT_EQ(form2->FindValue("Bin")->data, Bytes({0xde, 0xad, 0xbe, 0xef}));
}

// A hive is moved out of Parse() and into whoever holds it; the keys not
// yet opened must still be found in its text then, also when the text is
// so short that a string keeps it inside itself.
TEST(RegHiveParse, AMovedHiveStillFindsItsKeys) {
  // The text is 12 bytes long, which fits the buffer that common std::string implementations keep
  // inside the object. Moving such a string copies its characters to another address, so a pointer
  // or view into the old object would no longer see this text.
  const auto held = std::make_unique<TRegHive>(TRegHive::Parse("[A]\n\"v\"=\"1\"\n"));
  const TRegHive other = TRegHive::Parse("[Other]\n\"w\"=\"2\"\n");  // takes the room the moved-from one had
  const TRegKey* key = held->FindKey({"a"});
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Name(), "A");
  EXPECT_EQ(RegDataToText(key->FindValue("V")->data), "1");
  // The input had LF line ends and no header; what is written has CRLF and the header, whatever
  // was read.
  EXPECT_EQ(held->Serialize(), kHeader + "\r\n[A]\r\n\"v\"=\"1\"\r\n");
}

TEST(RegHiveParse, AcceptsByteOrderMarksAndTheOlderHeader) {
  // Were the mark taken as part of the first line, the header would not be recognised and the list
  // of unreadable lines would not be empty.
  TRegHive withBom = TRegHive::Parse("\xEF\xBB\xBF" + kHeader + "[HKEY_CURRENT_USER\\K]\r\n\"A\"=\"\xC3\xA9\"\r\n");
  EXPECT_TRUE(withBom.UnreadableLines().empty()) << Describe(withBom);
  EXPECT_EQ(RegDataToText(withBom.FindKey({"HKEY_CURRENT_USER", "K"})->FindValue("A")->data), "\xC3\xA9");

  // The older format keeps hex texts in the ANSI code page (ours is UTF-8).
  TRegHive old = TRegHive::Parse("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"E\"=hex(2):25,41,25,00\r\n"
                                 "\"S\"=\"plain\"\r\n");
  EXPECT_TRUE(old.UnreadableLines().empty()) << Describe(old);
  const TRegKey* key = old.FindKey({"HKEY_CURRENT_USER", "K"});
  ASSERT_NE(key, nullptr);
  // Under the older header each hex byte is a character of its own. The four bytes 25,41,25,00 are
  // widened to the eight bytes 25,00,41,00,25,00,00,00, so the data in memory does not depend on
  // which format it came from.
  EXPECT_EQ(key->FindValue("E")->data, TextToRegData("%A%"));
  EXPECT_EQ(RegDataToText(key->FindValue("S")->data), "plain");

  // The registry editor saves UTF-16LE with a byte order mark.
  std::u16string wide = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"W\"=\"\u20ac\"\r\n";
  std::string bytes = "\xFF\xFE";
  // Builds the bytes by hand, low byte first, so that the result does not depend on the byte order
  // of the machine. The euro sign, unit 20ac, goes in as ac 20 and is expected back as the UTF-8
  // bytes e2 82 ac.
  for (char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  TRegHive utf16 = TRegHive::Parse(bytes);
  EXPECT_TRUE(utf16.UnreadableLines().empty()) << Describe(utf16);
  EXPECT_EQ(RegDataToText(utf16.FindKey({"HKEY_CURRENT_USER", "K"})->FindValue("W")->data), "\xE2\x82\xAC");
}

TEST(RegHiveParse, SkipsWhatItCannotReadAndKeepsTheRest) {
  // Each entry breaks one rule. Among them are a dword of nine digits where eight fill 32 bits, a
  // value name of 16384 characters where 16383 are allowed, a key name of 256 where 255 are
  // allowed, and paths with an empty name in them.
  const std::vector<std::string> badLines = {
      "garbage",
      "\"NoEquals\"",
      "\"Unterminated=\"x",
      "\"Junk\"=\"a\" junk",
      "\"BadDword\"=dword:xyz",
      "\"LongDword\"=dword:123456789",
      "\"BadHex\"=hex:1,zz",
      "\"BadHexType\"=hex(zz):01",
      "\"Unknown\"=text:abc",
      "\"" + std::string(16384, 'n') + "\"=\"name too long\"",
      "[HKEY_CURRENT_USER\\K",
      "[HKEY_CURRENT_USER\\A\\\\B]",
      "[]",
      "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]",
      "[HKEY_CURRENT_USER" + [] {
        // The root and 512 names below it make a path of 513 names, one more than the deepest path
        // in NamesAtTheirLimitsAreRead, which is accepted.
        std::string deep;
        for (int i = 0; i < 512; ++i) deep += "\\a";
        return deep;
      }() + "]",
  };
  for (const std::string& bad : badLines) {
    SCOPED_TRACE(bad.substr(0, 60));
    // The bad line stands between a good value and a good key. The next line is a key line on
    // purpose: a value directly under a refused key line could be reported as well, and the count
    // would no longer be one.
    TRegHive hive = TRegHive::Parse(kHeader + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"Before\"=\"1\"\r\n" + bad +
                                    "\r\n[HKEY_CURRENT_USER\\L]\r\n\"After\"=\"2\"\r\n");
    ASSERT_EQ(hive.UnreadableLines().size(), 1u) << Describe(hive);
    EXPECT_EQ(hive.UnreadableLines()[0].lineNumber, 5u);  // after the header, a blank, the key and Before
    // The reported text is cut at kMaxUnreadableText, so a very long line is not kept whole.
    // substr returns a shorter line unchanged, which lets one expectation serve both kinds.
    EXPECT_EQ(hive.UnreadableLines()[0].text, bad.substr(0, keepwise::platform::kMaxUnreadableText));
    ASSERT_NE(hive.FindKey({"HKEY_CURRENT_USER", "K"}), nullptr);
    EXPECT_NE(hive.FindKey({"HKEY_CURRENT_USER", "K"})->FindValue("Before"), nullptr);
    ASSERT_NE(hive.FindKey({"HKEY_CURRENT_USER", "L"}), nullptr);
    EXPECT_NE(hive.FindKey({"HKEY_CURRENT_USER", "L"})->FindValue("After"), nullptr);
  }
}

// The accepted side of the limits: a key name of 255 characters, a value name of 16383, and a path
// of 512 names, made of the root and the 511 added in the loop. One more of any of them is refused
// in the test above.
TEST(RegHiveParse, NamesAtTheirLimitsAreRead) {
  std::string keyName(255, 'k');
  std::string valueName(16383, 'v');
  std::string deep = "[HKEY_CURRENT_USER";
  std::vector<std::string> deepPath = {"HKEY_CURRENT_USER"};
  for (int i = 0; i < 511; ++i) {
    deep += "\\a";
    deepPath.push_back("a");
  }
  TRegHive hive = TRegHive::Parse(kHeader + "[HKEY_CURRENT_USER\\" + keyName + "]\r\n\"" + valueName +
                                  "\"=\"v\"\r\n" + deep + "]\r\n");
  // The message is cut because a refused line could fill the output with a name of thousands of
  // characters.
  EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive).substr(0, 200);
  const TRegKey* key = hive.FindKey({"HKEY_CURRENT_USER", keyName});
  ASSERT_NE(key, nullptr);
  EXPECT_NE(key->FindValue(valueName), nullptr);
  EXPECT_NE(hive.FindKey(deepPath), nullptr);
}

TEST(RegHiveParse, AValueBeforeAnyKeyOrAMissingHeaderIsUnreadable) {
  TRegHive noKey = TRegHive::Parse(kHeader + "\"Orphan\"=\"x\"\r\n[HKEY_CURRENT_USER\\K]\r\n\"A\"=\"1\"\r\n");
  ASSERT_EQ(noKey.UnreadableLines().size(), 1u) << Describe(noKey);
  EXPECT_EQ(noKey.UnreadableLines()[0].lineNumber, 2u);
  EXPECT_NE(noKey.FindKey({"HKEY_CURRENT_USER", "K"})->FindValue("A"), nullptr);

  // Without a header the lines are still used, but the file counts as damaged.
  TRegHive noHeader = TRegHive::Parse("[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n");
  ASSERT_EQ(noHeader.UnreadableLines().size(), 1u) << Describe(noHeader);
  EXPECT_EQ(noHeader.UnreadableLines()[0].lineNumber, 1u);
  ASSERT_NE(noHeader.FindKey({"HKEY_CURRENT_USER", "K"}), nullptr);
  EXPECT_NE(noHeader.FindKey({"HKEY_CURRENT_USER", "K"})->FindValue("A"), nullptr);

  // An empty text is an empty hive and not a damaged one: here the missing header is not reported.
  TRegHive empty = TRegHive::Parse("");
  EXPECT_TRUE(empty.UnreadableLines().empty());
  EXPECT_TRUE(empty.Roots().empty());
}

TEST(RegHiveParse, NamesMatchIgnoringCaseAndKeepTheirFirstSpelling) {
  TRegHive hive = TRegHive::Parse(kHeader +
                                  "[HKEY_CURRENT_USER\\Software\\MyApp]\r\n"
                                  "\"Caption\"=\"first\"\r\n"
                                  "\"Left\"=\"1\"\r\n"
                                  "[hkey_current_user\\SOFTWARE\\myapp\\Sub]\r\n"
                                  "[HKEY_CURRENT_USER\\software\\MYAPP]\r\n"
                                  "\"CAPTION\"=\"second\"\r\n");
  // Three key lines name the same path or go through it in different letter cases, and must meet
  // in one root, one Software and one MyApp. The second Caption replaces the data of the first and
  // leaves it ahead of Left, so there are two values, not three.
  ASSERT_EQ(hive.Roots().size(), 1u);
  EXPECT_EQ(hive.Roots().front().Name(), "HKEY_CURRENT_USER");
  const TRegKey* app = hive.FindKey({"Hkey_Current_User", "sOfTwArE", "MYAPP"});
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Name(), "MyApp");
  EXPECT_EQ(hive.Roots().front().SubKeys().front().Name(), "Software");
  ASSERT_EQ(app->Values().size(), 2u);
  EXPECT_EQ(app->Values().front().name, "Caption");  // overwritten in place, spelling kept
  EXPECT_EQ(RegDataToText(app->FindValue("caption")->data), "second");
  ASSERT_EQ(app->SubKeys().size(), 1u);
  EXPECT_EQ(app->SubKeys().front().Name(), "Sub");
}

// `stored` is the spelling in the hive's text, `asked` the one used for the lookup, and `found`
// tells whether the two must match.
struct TAnyCaseName {
  const char* stored;
  const char* asked;
  bool found;
};

// Key and value names beyond ASCII match in any letter case, as Windows
// matches them, and keep the spelling they were stored with.
TEST(RegHiveNames, NamesMatchInAnyLetterCaseAndKeepTheirSpelling) {
  const TAnyCaseName cases[] = {
      {"Schl\u00fcssel-\u00e9", "SCHL\u00dcSSEL-\u00c9", true},
      {"\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438", "\u041d\u0410\u0421\u0422\u0420\u041e\u0419\u041a\u0418", true},
      {"\u03a3\u03c7\u03ae\u03bc\u03b1", "\u03c3\u03a7\u0389\u039c\u0391", true},
      {"\u00c5ngstr\u00f6m", "\u00e5NGSTR\u00d6M", true},
      {"Stra\u00dfe", "STRASSE", false},  // simple folding: one character stays one
      {"\u0130stanbul", "istanbul", false},
      {"\U00010400", "\U00010428", false},  // beyond the BMP
  };
  for (const TAnyCaseName& c : cases) {
    SCOPED_TRACE(c.stored);
    TRegHive hive = TRegHive::Parse(kHeader + "[HKEY_CURRENT_USER\\" + c.stored + "]\r\n\"" + c.stored +
                                    "\"=\"v\"\r\n");
    const TRegKey* key = hive.FindKey({"HKEY_CURRENT_USER", c.asked});
    EXPECT_EQ(key != nullptr, c.found);
    if (!key) continue;
    EXPECT_EQ(key->Name(), c.stored);
    EXPECT_NE(key->FindValue(c.asked), nullptr);
    // Adding a key that exists under another spelling must return that very key, which the
    // comparison of addresses shows, and must not make a second one beside it.
    TRegKey& same = hive.AddKey({"HKEY_CURRENT_USER", c.asked});
    EXPECT_EQ(&same, key);
    same.SetValue(c.asked, 1, TextToRegData("w"));  // REG_SZ
    ASSERT_EQ(same.Values().size(), 1u);
    EXPECT_EQ(same.Values().front().name, c.stored);
    EXPECT_EQ(RegDataToText(same.Values().front().data), "w");
    // Both removals go through the other spelling too. RemoveKey comes last because `key` and
    // `same` refer to the key it takes away.
    EXPECT_TRUE(same.DeleteValue(c.asked));
    EXPECT_TRUE(hive.RemoveKey({"HKEY_CURRENT_USER", c.asked}));
  }
}

// Unlike a key deletion line, a value set to a bare minus is carried out and not reported. The
// second key line opens the same key again, and "drop" finds "Drop" in spite of its case.
TEST(RegHiveParse, AValueRemovalLineDeletesTheValue) {
  TRegHive hive = TRegHive::Parse(kHeader +
                                  "[HKEY_CURRENT_USER\\App]\r\n\"Keep\"=\"1\"\r\n\"Drop\"=\"2\"\r\n"
                                  "[HKEY_CURRENT_USER\\App]\r\n\"drop\"=-\r\n");
  EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive);
  const TRegKey* app = hive.FindKey({"HKEY_CURRENT_USER", "App"});
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(app->Values().size(), 1u);
  EXPECT_EQ(app->Values().front().name, "Keep");
}

// A key deletion line is how a .reg import deletes a key tree; found in the
// hive it would drop that tree at the next save, so it is damage instead.
TEST(RegHiveParse, AKeyDeletionLineIsUnreadableAndTheKeyIsKept) {
  TRegHive hive = TRegHive::Parse(kHeader +
                                  "[HKEY_CURRENT_USER\\App\\Old\\Deeper]\r\n\"X\"=\"1\"\r\n"
                                  "[-HKEY_CURRENT_USER\\app\\old]\r\n"
                                  "\"After\"=\"2\"\r\n");
  ASSERT_EQ(hive.UnreadableLines().size(), 2u) << Describe(hive);
  EXPECT_EQ(hive.UnreadableLines()[0].lineNumber, 4u);
  EXPECT_EQ(hive.UnreadableLines()[0].text, "[-HKEY_CURRENT_USER\\app\\old]");
  EXPECT_EQ(hive.UnreadableLines()[1].text, "\"After\"=\"2\"") << "a value under it has no key";
  const TRegKey* deeper = hive.FindKey({"HKEY_CURRENT_USER", "App", "Old", "Deeper"});
  ASSERT_NE(deeper, nullptr);
  EXPECT_NE(deeper->FindValue("X"), nullptr);
  EXPECT_EQ(deeper->FindValue("After"), nullptr);
}

TEST(RegHiveSerialize, WritesEachKindInItsForm) {
  TRegHive hive;
  // Adding a path creates the parents it lacks. That is why the expected text has sections for
  // HKEY_CURRENT_USER and for Software, which were never added by themselves, and why Empty, added
  // first, comes before App.
  hive.AddKey({"HKEY_CURRENT_USER", "Software", "Empty"});
  TRegKey& app = hive.AddKey(kAppPath);
  app.SetValue("", 1, TextToRegData("default"));
  app.SetValue("Path", 1, TextToRegData("C:\\temp"));
  app.SetValue("Say \"x\"", 1, TextToRegData("\"hi\""));
  app.SetValue("Empty", 1, TextToRegData(""));
  // A quoted value has to fit on one line, so text with a line break is written as hex(1), the
  // bytes of its UTF-16LE form with the ending zero.
  app.SetValue("Lines", 1, TextToRegData("a\r\nb"));
  app.SetValue("Exp", 2, TextToRegData("%"));
  // Four bytes are written as one number with the last byte in front, so 2a 00 00 80 becomes
  // dword:8000002a. ShortDword below has the same type but two bytes, which make no 32-bit number,
  // and so falls back to hex(4).
  app.SetValue("Num", 4, Bytes({0x2a, 0, 0, 0x80}));
  app.SetValue("Bin", 3, Bytes({1, 0xff}));
  app.SetValue("Multi", 7, Bytes({0x61, 0, 0, 0, 0, 0}));
  app.SetValue("Quad", 11, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
  app.SetValue("ShortDword", 4, Bytes({1, 2}));
  app.SetValue("Custom", 0x20000, Bytes({5}));
  app.SetValue("NoData", 0, "");
  const std::string expected =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Empty]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\App]\r\n"
      "@=\"default\"\r\n"
      "\"Path\"=\"C:\\\\temp\"\r\n"
      "\"Say \\\"x\\\"\"=\"\\\"hi\\\"\"\r\n"
      "\"Empty\"=\"\"\r\n"
      "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
      "\"Exp\"=hex(2):25,00,00,00\r\n"
      "\"Num\"=dword:8000002a\r\n"
      "\"Bin\"=hex:01,ff\r\n"
      "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
      "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"ShortDword\"=hex(4):01,02\r\n"
      "\"Custom\"=hex(20000):05\r\n"
      "\"NoData\"=hex(0):\r\n";
  EXPECT_EQ(hive.Serialize(), expected);
}

TEST(RegHiveSerialize, WrapsLongHexDataAndReadsItBack) {
  TRegHive hive;
  std::string data;
  // The cast keeps the low eight bits, so the data runs from 00 to ff and starts over: every byte
  // value occurs at least once.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i);
  hive.AddKey(kAppPath).SetValue("Blob", 3, data);
  std::string text = hive.Serialize();
  size_t start = text.find("\"Blob\"");
  ASSERT_NE(start, std::string::npos);
  int lines = 0;
  // Walks the lines of this one value, from its name to the first line that does not end in a
  // backslash. `lines` is 0 on the first, which starts with the name; the others must be indented.
  for (size_t pos = start; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(pos, end - pos);
    EXPECT_LE(line.size(), 80u) << line;
    if (lines > 0) {
      EXPECT_EQ(line.substr(0, 2), "  ") << line;
    }
    ++lines;
    pos = end + 2;
    if (line.back() != '\\') break;
    // A break may fall only after a comma, never inside the two digits of a byte.
    EXPECT_EQ(line.substr(line.size() - 2), ",\\") << line;
  }
  // 300 bytes take 899 characters with their commas, and the name and hex: another 11. At no more
  // than 80 characters a line, that cannot fit on 10 lines.
  EXPECT_GT(lines, 10);
  TRegHive back = TRegHive::Parse(text);
  EXPECT_TRUE(back.UnreadableLines().empty()) << Describe(back);
  EXPECT_EQ(App(back).FindValue("Blob")->data, data);
}

TEST(RegHiveSerialize, AnyTextAndNameSurvivesTheRoundTrip) {
  // The texts hold what the format itself uses: quotes, backslashes, a backslash at the very end
  // just before the closing quote, line breaks, and characters that mark comments, keys or
  // removals when they stand outside quotes.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "with \"quotes\"",
      "back\\slash\\",
      "\\\"",
      "line\r\nbreak",
      "lf\nonly",
      "tab\there",
      "=;[]@ -",
      " leading and trailing blanks ",
      "\xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x82\xAC",
      "\xF0\x9F\x98\x80 outside the basic plane",
      std::string(5000, 'x'),
  };
  const std::vector<std::string> names = {"", "@", "A\\B", "\"q\"", "trailing\\", "=", "[x]", " sp ",
                                          "\xC3\xA9t\xC3\xA9", std::string(16383, 'n')};
  TRegHive hive;
  TRegKey& app = hive.AddKey(kAppPath);
  // The values are named text0, text1 and so on, which keeps them apart from the names tested
  // next; otherwise one set would overwrite another and the counts would hide it.
  for (size_t i = 0; i < texts.size(); ++i) app.SetValue("text" + std::to_string(i), 1, TextToRegData(texts[i]));
  for (size_t i = 0; i < names.size(); ++i) app.SetValue(names[i], 1, TextToRegData("name" + std::to_string(i)));
  // REG_SZ data that no quoted line could hold.
  const std::vector<std::string> rawData = {Bytes({0x61, 0}), Bytes({0x61, 0, 0, 0, 0x62, 0, 0, 0}),
                                            Bytes({0x61, 0, 0}), Bytes({0x00, 0xD8, 0, 0}), ""};
  // In turn: no ending zero, more characters behind a zero, an odd number of bytes, half of a
  // surrogate pair, and no bytes at all. As quoted text each would read back with different data,
  // so the type alone cannot decide the form that is written.
  for (size_t i = 0; i < rawData.size(); ++i) app.SetValue("raw" + std::to_string(i), 1, rawData[i]);

  TRegHive back = TRegHive::Parse(hive.Serialize());
  EXPECT_TRUE(back.UnreadableLines().empty()) << Describe(back).substr(0, 300);
  const TRegKey& backApp = App(back);
  ASSERT_EQ(backApp.Values().size(), app.Values().size());
  const auto values = app.Values();
  // Steps along with the loop below. The equal counts asserted above keep it from running past the
  // end.
  auto original = values.begin();
  for (const TRegValue& value : backApp.Values()) {
    SCOPED_TRACE(value.name.substr(0, 40));
    EXPECT_EQ(value.name, original->name);
    EXPECT_EQ(value.type, original->type);
    EXPECT_EQ(value.data, original->data);
    ++original;
  }
  // The bytes were compared above; this checks that they also decode to the UTF-8 text they were
  // made from.
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(RegDataToText(backApp.FindValue("text" + std::to_string(i))->data), texts[i]);
  }
}

TEST(RegHiveSerialize, KeepsOtherRootsAndTheTreeOrder) {
  const std::string text = kHeader +
                           "\r\n[HKEY_CURRENT_USER\\B]\r\n"
                           "\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"X\"=\"1\"\r\n"
                           "\r\n[HKEY_CURRENT_USER\\A]\r\n"
                           "\r\n[HKEY_CURRENT_USER\\B\\Child]\r\n";
  TRegHive hive = TRegHive::Parse(text);
  EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive);
  // Roots stand in the order they were first met, and so do the keys under one parent, without
  // sorting: B stays before A. Child is written right after its parent B although its line came
  // last, and both roots get sections of their own.
  EXPECT_EQ(hive.Serialize(), kHeader +
                                  "\r\n[HKEY_CURRENT_USER]\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\B]\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\B\\Child]\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\A]\r\n"
                                  "\r\n[HKEY_LOCAL_MACHINE]\r\n"
                                  "\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"X\"=\"1\"\r\n");
}

// The writer reads each path a name at a time as it goes down the tree; keys
// met under other spellings and at other depths, and a key as deep as a hive
// may hold, must still come out in tree order, each once, spelled as first
// seen, with its headers' values in their order.
TEST(RegHiveSerialize, DeepKeysInAnySpellingComeOutInTreeOrder) {
  std::string deepest = "HKEY_CURRENT_USER";
  // With the root counted, the path has exactly kMaxKeyDepth names, so it must still be read
  // without complaint.
  for (size_t depth = 1; depth < keepwise::platform::kMaxKeyDepth; ++depth) deepest += "\\L" + std::to_string(depth);
  const std::string text = kHeader +
                           "\r\n[HKEY_CURRENT_USER\\Software\\A\\B\\C]\r\n\"V\"=\"1\"\r\n"
                           "\r\n[HKEY_CURRENT_USER\\software\\a\\b\\D]\r\n\"V\"=\"2\"\r\n"
                           "\r\n[HKEY_CURRENT_USER\\Software\\A\\b\\c]\r\n\"W\"=\"3\"\r\n"
                           "\r\n[HKEY_CURRENT_USER\\Software\\Z]\r\n"
                           "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\A\\B]\r\n\"V\"=\"4\"\r\n"
                           "\r\n[" + deepest + "]\r\n\"V\"=\"5\"\r\n";
  TRegHive hive = TRegHive::Parse(text);
  EXPECT_TRUE(hive.UnreadableLines().empty()) << Describe(hive);
  std::string chain;
  std::string path = "HKEY_CURRENT_USER";
  // Builds the sections expected for the deep path, one for each level below the root. They hold
  // no values, and the last one ends with its key line, so that the value of the deepest key can
  // be put right behind it.
  for (size_t depth = 1; depth < keepwise::platform::kMaxKeyDepth; ++depth) {
    path += "\\L" + std::to_string(depth);
    chain += "\r\n[" + path + "]\r\n";
  }
  // C gathers V and W from two key lines in different spellings. The values of B came after those
  // of C and D in the text, yet are written before them, since a key's own values precede its
  // subkeys. L1 follows Software because it was met later.
  EXPECT_EQ(hive.Serialize(), kHeader +
                                  "\r\n[HKEY_CURRENT_USER]\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software\\A\\B]\r\n\"V\"=\"4\"\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software\\A\\B\\C]\r\n\"V\"=\"1\"\r\n\"W\"=\"3\"\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software\\A\\B\\D]\r\n\"V\"=\"2\"\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software\\Z]\r\n" +
                                  chain + "\"V\"=\"5\"\r\n");
}

TEST(RegHiveNames, KeyAndValueNameRules) {
  struct NameCase {
    std::string name;
    bool validKey;
    bool validValue;
  };
  // An empty name is good for a value, the unnamed one, but not for a key, and a backslash is
  // refused in keys because it separates them in a path. Line breaks and zeros are refused in
  // both. The explicit length 11 keeps the part behind the zero in the string.
  const std::vector<NameCase> cases = {
      {"Form1", true, true},
      {"", false, true},
      {"A\\B", false, true},
      {"line\nbreak", false, false},
      {"cr\rname", false, false},
      {std::string("zero\0inside", 11), false, false},
      {std::string(255, 'k'), true, true},
      {std::string(256, 'k'), false, true},
      {std::string(16383, 'v'), false, true},
      {std::string(16384, 'v'), false, false},
      // 255 characters of two bytes each still fit a key name.
      {[] {
         std::string name;
         for (int i = 0; i < 255; ++i) name += "\xC3\xA9";
         return name;
       }(),
       true, true},
  };
  for (const NameCase& c : cases) {
    // The long names differ only in length, so the trace shows the first 20 bytes and the size.
    SCOPED_TRACE(c.name.substr(0, 20) + " (" + std::to_string(c.name.size()) + " bytes)");
    EXPECT_EQ(keepwise::platform::IsValidKeyName(c.name), c.validKey);
    EXPECT_EQ(keepwise::platform::IsValidValueName(c.name), c.validValue);
  }
}

// Text data is UTF-16LE with an ending zero, so an empty text takes two bytes. Data without any
// bytes reads as empty text as well, which means that reading data as text and converting it back
// need not give the same bytes.
TEST(RegHiveData, TextDataEndsAtTheFirstZero) {
  EXPECT_EQ(TextToRegData("ab"), Bytes({0x61, 0, 0x62, 0, 0, 0}));
  EXPECT_EQ(TextToRegData(""), Bytes({0, 0}));
  EXPECT_EQ(RegDataToText(Bytes({0x61, 0, 0, 0, 0x62, 0, 0, 0})), "a");
  EXPECT_EQ(RegDataToText(Bytes({0x61, 0, 0x62})), "a");  // the odd byte is no character
  EXPECT_EQ(RegDataToText(""), "");
  EXPECT_EQ(RegDataToText(TextToRegData("\xE2\x82\xAC")), "\xE2\x82\xAC");
}

TEST(RegHiveEdit, DeletingAndAddingKeepsOrderAndLookups) {
  TRegHive hive;
  TRegKey& app = hive.AddKey(kAppPath);
  for (const char* name : {"One", "Two", "Three"}) app.SetValue(name, 1, TextToRegData(name));
  EXPECT_TRUE(app.DeleteValue("TWO"));
  EXPECT_FALSE(app.DeleteValue("two"));
  // The deleted name is free again: it becomes a new value at the end, with the new spelling.
  // Setting "ONE" meets a value that still exists, so that one keeps its place and its first
  // spelling.
  app.SetValue("two", 1, TextToRegData("again"));
  app.SetValue("ONE", 1, TextToRegData("changed"));
  std::vector<std::string> names;
  for (const TRegValue& value : app.Values()) names.push_back(value.name);
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Three", "two"}));
  EXPECT_EQ(RegDataToText(app.FindValue("one")->data), "changed");

  // A sibling under the same parent shows that removing App takes neither Software nor the keys
  // beside it.
  hive.AddKey({"HKEY_CURRENT_USER", "Software", "Other"});
  EXPECT_TRUE(hive.RemoveKey({"hkey_current_user", "software", "app"}));
  EXPECT_EQ(hive.FindKey(kAppPath), nullptr);
  EXPECT_FALSE(hive.RemoveKey(kAppPath));
  EXPECT_NE(hive.FindKey({"HKEY_CURRENT_USER", "Software", "Other"}), nullptr);
  // An empty path names no key, not some topmost one.
  EXPECT_EQ(hive.FindKey({}), nullptr);
}

// A key saved again: every value deleted, then values set anew, some of the
// old names among them, some in a new spelling, some new; deletes between
// the sets leave holes. The values come back in the order they were set,
// each spelled as it was set, and lookups find exactly the values set.
TEST(RegHiveEdit, AKeySavedAgainHasItsValuesInTheOrderSetAndSpelledAsSet) {
  TRegHive hive = ParseApp("\"Alpha\"=\"1\"\r\n\"Beta\"=\"2\"\r\n\"Gamma\"=\"3\"\r\n");
  TRegKey& app = *hive.FindKey(kAppPath);
  for (const char* name : {"Alpha", "Beta", "Gamma"}) ASSERT_TRUE(app.DeleteValue(name));
  app.SetText("Alpha", "a");
  app.SetText("GAMMA", "g");
  app.SetText("Delta", "d");
  app.SetText("Epsilon", "e");
  // Leaves a hole between Alpha and Delta. Zeta, set next, must go to the end and not into the
  // hole.
  EXPECT_TRUE(app.DeleteValue("gamma"));
  app.SetText("Zeta", "z");
  app.SetText("alpha", "a2");  // an existing value keeps its place and spelling

  // Joins name and text in one string, so a single comparison covers order, spelling and data.
  const auto namesAndTexts = [](const TRegKey& key) {
    std::vector<std::string> seen;
    for (const TRegValue& value : key.Values()) seen.push_back(value.name + "=" + RegDataToText(value.data));
    return seen;
  };
  const std::vector<std::string> expected = {"Alpha=a2", "Delta=d", "Epsilon=e", "Zeta=z"};
  EXPECT_EQ(namesAndTexts(app), expected);
  // Counts the values that exist, not the places once used: five were set anew and one of them was
  // deleted.
  EXPECT_EQ(app.ValueCount(), expected.size());
  EXPECT_EQ(app.FindValue("gamma"), nullptr);
  EXPECT_EQ(app.FindValue("beta"), nullptr);
  const auto delta = app.FindValue("DELTA");
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(delta->name, "Delta");

  // Deleted again in the middle of being set anew.
  for (const char* name : {"Alpha", "Delta", "Epsilon", "Zeta"}) ASSERT_TRUE(app.DeleteValue(name));
  // Eta is set, deleted and set again after Theta. It must come back behind Theta and as ETA, with
  // neither its earlier place nor its earlier spelling.
  app.SetText("Eta", "h");
  EXPECT_TRUE(app.DeleteValue("Eta"));
  app.SetText("Theta", "t");
  app.SetText("ETA", "h2");
  EXPECT_EQ(namesAndTexts(app), (std::vector<std::string>{"Theta=t", "ETA=h2"}));
  EXPECT_EQ(app.ValueCount(), 2u);

  // Parsing the written text again shows that nothing of the deleted values reaches the file.
  TRegHive reread = TRegHive::Parse(hive.Serialize());
  EXPECT_EQ(namesAndTexts(App(reread)), (std::vector<std::string>{"Theta=t", "ETA=h2"}));
}

// Values deleted among others leave places that close up once they
// outnumber the values: the values left, and those set after, keep their
// order, their lookups, their spelling and the place a set reports.
TEST(RegHiveEdit, ValuesLeftAmongManyDeletedKeepOrderLookupsAndPlaces) {
  TRegHive hive = ParseApp("\"A\"=\"1\"\r\n\"B\"=\"2\"\r\n\"C\"=\"3\"\r\n\"D\"=\"4\"\r\n\"E\"=\"5\"\r\n");
  TRegKey& app = *hive.FindKey(kAppPath);
  // Only C is left of five values. After the third delete there are three empty places against two
  // values, so this passes the point where places close up.
  for (const char* name : {"A", "B", "D", "E"}) ASSERT_TRUE(app.DeleteValue(name));
  // A set returns the place of its value. It is checked at once, before a later change can close
  // up places and shift it.
  const size_t place = app.SetText("F", "6");
  EXPECT_EQ(app.NameAt(place), "F");
  // For a value that exists the place is that of the old one, and the name found there is still C.
  EXPECT_EQ(app.NameAt(app.SetText("c", "3 again")), "C");
  EXPECT_EQ(app.NameAt(app.SetValue("G", 3, Bytes({7}))), "G");
  std::vector<std::string> seen;
  for (const TRegValue& value : app.Values()) seen.push_back(value.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"C", "F", "G"}));
  EXPECT_EQ(app.ValueCount(), 3u);
  EXPECT_EQ(RegDataToText(app.FindValue("C")->data), "3 again");
  EXPECT_EQ(RegDataToText(app.FindValue("f")->data), "6");
  EXPECT_EQ(app.FindValue("g")->data, Bytes({7}));
  for (const char* gone : {"A", "B", "D", "E"}) EXPECT_EQ(app.FindValue(gone), nullptr) << gone;
  // One more delete after the places have closed up: G, behind F, must still be found under its
  // name with its own data.
  EXPECT_TRUE(app.DeleteValue("F"));
  EXPECT_EQ(App(hive).FindValue("G")->data, Bytes({7}));
  EXPECT_EQ(hive.Serialize(), kHeader + "\r\n[HKEY_CURRENT_USER]\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                                        "\r\n[HKEY_CURRENT_USER\\Software\\App]\r\n\"C\"=\"3 again\"\r\n\"G\"=hex:07\r\n");
}

}  // namespace
