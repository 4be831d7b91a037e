/*
 * Exercises TIniDocument, which takes the text of an ini file, looks up and edits keys in it, and
 * gives the text back through Serialize. Two promises run through the tests: lines that no call
 * touches come back byte for byte, and a written value reads back as it was, whatever it contains.
 * The second rests on an escaped form, a double-quoted value starting with \: that Write produces
 * and Read undoes. Many tests build a second document from the serialized text, so that they check
 * the file form and not just what is held in memory.
 */
#include <keepwise/platform/stores/ini_document.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {
namespace {

using namespace std::string_literals;

// In expected, nullopt means that there is no such key, while an empty string means that the key
// exists without a value.
struct ReadCase {
  const char* what;
  std::string text;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

// Escapes are undone only in a double-quoted value that starts with \:, and only if everything
// after the marker is well formed. One bad escape, such as \q or \x4, leaves them all as they
// stand and just the quotes are removed. This keeps hand-written paths like "C:\new" from being
// changed.
TEST(IniDocumentRead, FollowsThePrivateProfileRules) {
  // The order of steps matters in these cases: the line is split at its first equals sign, blanks
  // around key and value are cut, and then one pair of like quotes is removed. So k=  " v "  gives
  // v with a blank on either side, because the inner blanks are protected when the outer ones go.
  const std::vector<ReadCase> cases = {
      {"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"blanks around key and value", "[S]\n \t k \t=  v w \t\n", "S", "k", "v w"},
      {"blanks inside the brackets", "[  S  ]\nk=v\n", "S", "k", "v"},
      {"section runs to the last bracket", "[a]b]\nk=v\n", "a]b", "k", "v"},
      {"double quotes removed", "[S]\nk=\"v\"\n", "S", "k", "v"},
      {"single quotes removed", "[S]\nk='v'\n", "S", "k", "v"},
      {"quotes outside the blanks", "[S]\nk=  \" v \"  \n", "S", "k", " v "},
      {"only one pair removed", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
      {"unlike quotes kept", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
      {"one quote alone kept", "[S]\nk=\"\n", "S", "k", "\""},
      {"two quotes give empty", "[S]\nk=\"\"\n", "S", "k", ""},
      {"quote inside kept", "[S]\nk=\"a\"b\"\n", "S", "k", "a\"b"},
      {"hand-quoted path kept", "[S]\nk=\"C:\\Program Files\\x\"\n", "S", "k", "C:\\Program Files\\x"},
      {"single-quoted backslashes kept", "[S]\nk='a\\nb'\n", "S", "k", "a\\nb"},
      {"escaped form undone", "[S]\nk=\"\\:a\\\"b\\\\c\\r\\n\\t\\x00\\x7F\"\n", "S", "k", "a\"b\\c\r\n\t\0\x7F"s},
      {"escaped form of nothing", "[S]\nk=\"\\:\"\n", "S", "k", ""},
      {"escapes without the marker kept", "[S]\nk=\"a\\\"b\\\\c\\r\\n\\t\\x00\"\n", "S", "k", "a\\\"b\\\\c\\r\\n\\t\\x00"},
      {"marker in single quotes kept", "[S]\nk='\\:a\\nb'\n", "S", "k", "\\:a\\nb"},
      {"marker later kept", "[S]\nk=\"a\\:b\\n\"\n", "S", "k", "a\\:b\\n"},
      {"unknown escape after the marker: quotes removed only", "[S]\nk=\"\\:a\\qb\"\n", "S", "k", "\\:a\\qb"},
      {"short hex escape: quotes removed only", "[S]\nk=\"\\:a\\x4\"\n", "S", "k", "\\:a\\x4"},
      {"bare quote after the marker: quotes removed only", "[S]\nk=\"\\:a\"b\"\n", "S", "k", "\\:a\"b"},
      {"trailing backslash: quotes removed only", "[S]\nk=\"\\:a\\\"\n", "S", "k", "\\:a\\"},
      {"backslash without quotes kept", "[S]\nk=a\\nb\n", "S", "k", "a\\nb"},
      {"comment line", "[S]\n;k=v\n", "S", "k", std::nullopt},
      {"indented comment line", "[S]\n  ;k=v\n", "S", "k", std::nullopt},
      {"semicolon later belongs to the value", "[S]\nk=v ; note\n", "S", "k", "v ; note"},
      {"hash means nothing", "[S]\n#k=v\n", "S", "#k", "v"},
      {"line without equals is no key", "[S]\nk\n", "S", "k", std::nullopt},
      {"empty value is a key", "[S]\nk=\n", "S", "k", ""},
      {"value split at the first equals", "[S]\nk=a=b\n", "S", "k", "a=b"},
      {"first key counts", "[S]\nk=1\nK=2\n", "S", "k", "1"},
      {"first section counts", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", "1"},
      {"second copy of a section is hidden", "[S]\nk=1\n[s]\nj=3\n", "S", "j", std::nullopt},
      {"section case ignored", "[Form1]\nk=v\n", "FORM1", "k", "v"},
      {"key case ignored", "[S]\nCaption=v\n", "S", "caption", "v"},
      {"CR-only file", "[S]\rk=v\rj=w", "S", "j", "w"},
      {"runs of line ends", "[S]\n\n\r\r\n\r\nk=v\n\r", "S", "k", "v"},
      {"last line without line end", "[S]\nk=v", "S", "k", "v"},
      {"byte-order mark skipped", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},
      {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "A", "j", std::nullopt},
      {"missing section", "[A]\nk=1\n", "B", "k", std::nullopt},
      {"keys before any section belong to none", "k=1\n[A]\n", "A", "k", std::nullopt},
      {"empty file", "", "S", "k", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    TIniDocument doc(c.text);
    EXPECT_EQ(doc.Read(c.section, c.key), c.expected) << c.what;
  }
}

struct ListCase {
  const char* what;
  std::string text;
  std::vector<std::string> expected;
};

TEST(IniDocumentList, NamesEachKeyOnceInFileOrderAsSpelled) {
  // The list holds the keys that Read can reach: with k=1, j=2, K=3 the last line is hidden by the
  // first, so the result is k, j. Names keep the spelling of the line they come from.
  const std::vector<ListCase> cases = {
      {"file order", "[S]\nb=1\na=2\nc=3\n", {"b", "a", "c"}},
      {"spelling kept", "[s]\n  Edit1.Text = x\nCAPTION=y\n", {"Edit1.Text", "CAPTION"}},
      {"comments, blank lines and lines without equals skipped",
       "[S]\n;c=1\n\nnoequals\nk=\n  ; x=y\nj=2\n",
       {"k", "j"}},
      {"a repeated key listed once, where it first occurs", "[S]\nk=1\nj=2\nK=3\n", {"k", "j"}},
      {"only the first copy of a section", "[S]\nk=1\n[x]\ny=1\n[S]\nj=2\n", {"k"}},
      {"section ends at the next header", "[S]\nk=1\n[T]\nj=2\n", {"k"}},
      {"empty section", "[S]\n[T]\nj=2\n", {}},
  };
  for (const ListCase& c : cases) {
    TIniDocument doc(c.text);
    EXPECT_EQ(doc.ListKeys("S"), c.expected) << c.what;
  }
  // A missing section gives an empty list and no error.
  EXPECT_TRUE(TIniDocument("[A]\nk=1\n").ListKeys("S").empty());
}

// A section is first looked at when it is read or written; changes made to
// the document before that (a line end added to its last line, another
// section written or erased, a copy of it erased) must not change what it
// then holds.
TEST(IniDocumentRead, SectionsFirstReadAfterOtherChangesHoldTheirKeys) {
  TIniDocument doc("[A]\na=1\n[B]\n x = 2 \n;c=3\n[A]\nd=4\n[C]\ne=5");
  doc.Write("New", "n", "v");  // gives C's last line a line end
  // Both copies of A go, one before B and one after it, so B's text must still be found although
  // its surroundings have moved.
  EXPECT_TRUE(doc.EraseSection("A"));
  // A no longer exists at this point, so it is created anew at the end, behind New.
  doc.Write("A", "k", "w");
  EXPECT_EQ(doc.ListKeys("B"), std::vector<std::string>{"x"});
  EXPECT_EQ(doc.Read("B", "X"), "2");
  EXPECT_EQ(doc.ListKeys("C"), std::vector<std::string>{"e"});
  EXPECT_EQ(doc.Read("C", "e"), "5");
  EXPECT_EQ(doc.ListKeys("A"), std::vector<std::string>{"k"});
  // C is no longer the last section, so f must go in after e=5 and not at the end of the text.
  doc.Write("C", "f", "6");
  EXPECT_EQ(doc.Serialize(), "[B]\n x = 2 \n;c=3\n[C]\ne=5\nf=6\n[New]\nn=v\n[A]\nk=w\n");
}

TEST(IniDocumentValue, HostileTextsComeBackAsTheyWereAndAddNoKey) {
  std::string longText;
  // Gives a line feed at every 95th position and the codes from ! to ~ between them, so the value
  // needs escaping in about a thousand places.
  for (int i = 0; i < 100000; ++i) longText += static_cast<char>(i % 95 == 0 ? '\n' : ' ' + i % 95);
  // Written raw, many of these would lose characters on reading, such as edge blanks and outer
  // quotes, or would spill into lines of their own that look like keys and headers.
  const std::vector<std::string> values = {
      "one\r\nLeft=-30000",
      "\r\n[Other]\r\nx=1",
      "\n",
      "\r",
      "a\0b"s,
      "\0"s,
      " leading blank",
      "trailing blank ",
      "\ttab edges\t",
      "\"double quoted\"",
      "'single quoted'",
      "\"",
      "\"\"",
      "''",
      "\\",
      "\"\\\"",
      "C:\\new\\table",
      "\\x41",
      "\x01\x1F\x7F",
      "Grüße, \xE6\x97\xA5\xE6\x9C\xAC",
      "\xFF\xFE invalid UTF-8",
      "[Section]",
      ";not a comment",
      "=",
      "a=b",
      "",
      longText,
  };
  TIniDocument doc;
  for (size_t i = 0; i < values.size(); ++i) doc.Write("Form1", "Key" + std::to_string(i), values[i]);
  // Reading from a new document makes the values pass through the file form.
  TIniDocument reread(doc.Serialize());
  std::vector<std::string> expectedKeys;
  for (size_t i = 0; i < values.size(); ++i) {
    expectedKeys.push_back("Key" + std::to_string(i));
    EXPECT_EQ(reread.Read("Form1", expectedKeys.back()), values[i]) << "value " << i;
  }
  EXPECT_EQ(reread.ListKeys("Form1"), expectedKeys);
  // Left and [Other] occur only inside values; finding either would mean that a line break was
  // written unescaped.
  EXPECT_EQ(reread.Read("Form1", "Left"), std::nullopt);
  EXPECT_EQ(reread.ListKeys("Other"), std::vector<std::string>{});
}

TEST(IniDocumentValue, PlainValuesAreWrittenAsTheyAre) {
  // These read back unchanged without help, so they stay readable in the file. A quote at one end
  // only, as in "open, is no pair and is not removed on reading.
  const std::vector<std::string> plain = {"311", "-16777211", "False", "Edit1", "a \"quoted\" word",
                                          "\"open", "close'", "C:\\Program Files\\x", "Grüße", "x=y;z"};
  for (const std::string& value : plain) EXPECT_EQ(TIniDocument::EncodeValue(value), value);
  EXPECT_EQ(TIniDocument::EncodeValue("one\r\ntwo"), "\"\\:one\\r\\ntwo\"");
  // Without the quotes the leading blank would be cut on reading.
  EXPECT_EQ(TIniDocument::EncodeValue(" x"), "\"\\: x\"");
  // The value has a pair of quotes itself, which Read would take off, so it gets an outer pair and
  // its own quotes are escaped.
  EXPECT_EQ(TIniDocument::EncodeValue("\"x\""), "\"\\:\\\"x\\\"\"");
  EXPECT_EQ(TIniDocument::EncodeValue("a\0b"s), "\"\\:a\\x00b\"");
  EXPECT_EQ(TIniDocument::EncodeValue("\\:x"), "\\:x");  // the marker means nothing outside quotes
}

TEST(IniDocumentWrite, NewDocumentGetsSectionAndKeysWithCrLf) {
  TIniDocument doc;
  doc.Write("Form1", "Caption", "Keepwise demo");
  doc.Write("Form1", "Left", "311");
  doc.Write("Form1", "Edit1.Text", "");
  doc.Write("Other", "x", "1");
  // Section and key both match in spite of their letter case, so the existing line changes in
  // place and keeps the spelling Left.
  doc.Write("form1", "LEFT", "312");
  EXPECT_EQ(doc.Serialize(), "[Form1]\r\nCaption=Keepwise demo\r\nLeft=312\r\nEdit1.Text=\r\n[Other]\r\nx=1\r\n");
}

// The edit is a function because some cases need several calls in a fixed order.
struct EditCase {
  const char* what;
  std::string before;
  std::function<void(TIniDocument&)> edit;
  std::string after;
};

// Compares the complete text after the edit, so a change to a line that should have been left
// alone shows up too.
void ExpectEdits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    TIniDocument doc(c.before);
    c.edit(doc);
    EXPECT_EQ(doc.Serialize(), c.after) << c.what;
  }
}

TEST(IniDocumentWrite, KeepsEveryLineItDoesNotChange) {
  // The cases fix where lines go: a new key follows the last key of its section, or the header if
  // there is none, and a new section goes to the end. New lines use the kind of line end the
  // document already has, and CR LF if it has none.
  const std::vector<EditCase> cases = {
      {"erase and rewrite one section among others",
       "\xEF\xBB\xBF; top\n[Other]\nx = 1 \n\n[Form1]\nold=1\n; inside\n\n[Last]\nz=9\n  odd line\x01\n",
       [](TIniDocument& d) {
         // Erasing takes the section's comment and blank lines along, and its old place is
         // forgotten: the Write that follows creates it behind [Last].
         d.EraseSection("form1");
         d.Write("Form1", "Caption", "Hi");
       },
       "\xEF\xBB\xBF; top\n[Other]\nx = 1 \n\n[Last]\nz=9\n  odd line\x01\n[Form1]\nCaption=Hi\n"},
      {"new key after the last key, before the blank line",
       "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n",
       [](TIniDocument& d) { d.Write("A", "c", "3"); },
       "[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n"},
      {"new key in a section without keys goes after the header",
       "[A]\n; note\n[B]\n",
       [](TIniDocument& d) { d.Write("a", "k", "v"); },
       "[A]\nk=v\n; note\n[B]\n"},
      {"changed value keeps key spelling, spacing and line end",
       "[A]\n  Key = old\r\nnext=1\n",
       [](TIniDocument& d) { d.Write("a", "KEY", "new"); },
       "[A]\n  Key = new\r\nnext=1\n"},
      {"only the first of two equal keys changes",
       "[A]\nk=1\nk=2\n",
       [](TIniDocument& d) { d.Write("A", "k", "3"); },
       "[A]\nk=3\nk=2\n"},
      {"missing section after a last line without line end",
       "[A]\ra=1",
       [](TIniDocument& d) { d.Write("B", "b", "2"); },
       "[A]\ra=1\r[B]\rb=2\r"},
      {"new key after a last key line without line end",
       "[A]\na=1",
       [](TIniDocument& d) { d.Write("A", "b", "2"); },
       "[A]\na=1\nb=2\n"},
      {"erase removes every copy of the section and nothing else",
       "top=1\n[A]\na=1\n[B]\nb=1\n[a]\na=2\n",
       [](TIniDocument& d) { EXPECT_TRUE(d.EraseSection("A")); },
       "top=1\n[B]\nb=1\n"},
      {"erasing a missing section changes nothing",
       "[A]\na=1",
       [](TIniDocument& d) { EXPECT_FALSE(d.EraseSection("B")); },
       "[A]\na=1"},
      {"new key after a header without line end",
       "[A]",
       [](TIniDocument& d) { d.Write("A", "k", "v"); },
       "[A]\r\nk=v\r\n"},
      {"byte-order mark only",
       "\xEF\xBB\xBF",
       [](TIniDocument& d) { d.Write("S", "k", "v"); },
       "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
  };
  ExpectEdits(cases);
}

// A line that Write() sets keeps its own line end (or its lack of one) however
// often it is set, and keys added among the changes still go where new lines
// go, in the order added.
TEST(IniDocumentWrite, LinesSetAgainKeepTheirLineEndsAndPlaces) {
  const std::vector<EditCase> cases = {
      {"a last line without line end set twice",
       "[A]\na=1",
       [](TIniDocument& d) {
         // The first write replaces a line that has no line end, the second replaces the result;
         // neither may add one.
         d.Write("A", "a", "2");
         d.Write("A", "A", "3");
       },
       "[A]\na=3"},
      {"a last line without line end set, then a key added",
       "[A]\na=1",
       [](TIniDocument& d) {
         d.Write("A", "a", "2");
         // The line above must get its line end now, or the two would run together as a=2b=3.
         d.Write("A", "b", "3");
       },
       "[A]\na=2\nb=3\n"},
      {"lines set and keys added in turn, each set again",
       "[A]\r\n x = 1\r\ny=2\n\r\n[B]\r\n",
       [](TIniDocument& d) {
         d.Write("A", "y", "20");
         // Goes after y, the last key, and ends in CR LF like the document's first line, although
         // y itself ends in LF.
         d.Write("A", "new1", "n");
         d.Write("A", "x", "10");
         d.Write("A", "new2", "m");
         // Finds the line added two calls earlier, which keeps its place before new2 and its
         // spelling.
         d.Write("A", "NEW1", "nn");
         d.Write("A", "Y", "200");
       },
       "[A]\r\n x = 10\r\ny=200\nnew1=nn\r\nnew2=m\r\n\r\n[B]\r\n"},
  };
  ExpectEdits(cases);
}

// Written values of every size, some larger than any block the document
// keeps them in and some four times longer once escaped, each set again
// later: every one reads back, before and after a Serialize().
TEST(IniDocumentWrite, ValuesOfEverySizeReadBackAfterBeingSetAgain) {
  TIniDocument doc("[S]\nfirst=1\n");
  std::vector<std::string> values;
  for (size_t i = 0; i < 600; ++i) {
    // The lengths jump about between 0 and 1999: 37 for i = 1, 1700 for i = 100.
    std::string value(i * 37 % 2000, static_cast<char>('a' + i % 26));
    // Each of these codes takes four characters in the file, so i = 595 adds 595 codes to the
    // value but 2380 characters to its line.
    if (i % 7 == 0) value += std::string(i, '\x01');  // escaped as \x01
    // As 300 is a multiple of 3, the loop below sets this key again and replaces a very long line
    // with a much shorter one.
    if (i == 300) value = std::string(200000, 'L');
    values.push_back(value);
    doc.Write("S", "k" + std::to_string(i), value);
  }
  for (size_t i = 0; i < values.size(); i += 3) {
    // Trailing tabs would be cut as blanks, so these values need the escaped form, with two
    // characters for each tab. The capital K in the key still has to reach the line written as k.
    values[i] = "again" + std::to_string(i) + std::string(i * 11 % 5000, '\t');
    doc.Write("S", "K" + std::to_string(i), values[i]);
  }
  TIniDocument reread(doc.Serialize());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(doc.Read("S", "k" + std::to_string(i)), values[i]) << i;
    EXPECT_EQ(reread.Read("s", "k" + std::to_string(i)), values[i]) << i;
  }
  // The extra key is first, from the starting text. A larger count would mean that setting a key
  // again had added a second line.
  EXPECT_EQ(reread.ListKeys("S").size(), values.size() + 1);
  EXPECT_EQ(reread.Read("S", "first"), "1");
}

TEST(IniDocumentWrite, UnchangedTextSerializesByteForByte) {
  // Includes unclosed headers, empty names, a doubled byte-order mark and mixed line ends, which
  // must survive even where they mean nothing. The s suffix keeps the NUL bytes, at which a plain
  // literal would end when made into a string.
  const std::vector<std::string> texts = {
      "",
      "no line end",
      "\n\r\r\n\n",
      "[S]\r\nk=v\r\n\r\n;c\r\n[T]\nj\0=x\n"s,
      "\xEF\xBB\xBF\xEF\xBB\xBF[S]\n",
      "[unclosed\nk=v\n]\n[ ]\n=\n",
      "\xFF\xFE[\0S\0]\0"s,
  };
  for (const std::string& text : texts) EXPECT_EQ(TIniDocument(text).Serialize(), text);
}

TEST(IniDocumentWrite, RefusesNamesThatNoLineCanHold) {
  struct NameCase {
    // Here shown is the refused name as the message must quote it, with control codes escaped.
    std::string section, key, shown;
  };
  // Read back, such names would turn into something else: a=b would be the key a, ;x a comment,
  // and the blank of " x" would be cut. Writing them would store a value that cannot be found
  // again under its name.
  const std::vector<NameCase> cases = {
      {"Form1", "a=b", "\"a=b\""},
      {"Form1", "a\r\nb", "\"a\\r\\nb\""},
      {"Form1", "a\nb", "\"a\\nb\""},
      {"Form1", "a\0b"s, "\"a\\x00b\""},
      {"Form1", "[x", "\"[x\""},
      {"Form1", ";x", "\";x\""},
      {"Form1", " x", "\" x\""},
      {"Form1", "x\t", "\"x\\t\""},
      {"a]b", "k", "\"a]b\""},
      {"a\rb", "k", "\"a\\rb\""},
      {"a\0"s, "k", "\"a\\x00\""},
      {" Form1", "k", "\" Form1\""},
      {"Form1 ", "k", "\"Form1 \""},
  };
  const std::string before = "[Form1]\r\nk=1\r\n";
  for (const NameCase& c : cases) {
    TIniDocument doc(before);
    try {
      doc.Write(c.section, c.key, "v");
      ADD_FAILURE() << "accepted " << c.shown;
    } catch (const EIniFileException& e) {
      EXPECT_NE(std::string(e.what()).find(c.shown), std::string::npos) << e.what();
    }
    // The name is checked before the text is touched, so a refused write leaves no half-made
    // change.
    EXPECT_EQ(doc.Serialize(), before) << c.shown;
  }
}

TEST(IniDocumentRead, FileWrittenOnWindows) {
  const std::string text =
      "; Settings of the demo\r\n"
      "[Form2]\r\n"
      "Caption=Another window\r\n"
      "\r\n"
      "[Form1]\r\n"
      "Caption = \"  My settings  \"\r\n"
      "Left=311\r\n"
      "Top=117\r\n"
      "Edit1.Text=C:\\Users\\me\\file.txt\r\n"
      "Memo1.Color=-16777211\r\n"
      "CheckBox1.Checked=False\r\n"
      "Comment line without equals\r\n"
      "Empty=\r\n";
  TIniDocument doc(text);
  // The line without an equals sign is not listed, whereas Empty= is a key with an empty value.
  EXPECT_EQ(doc.ListKeys("form1"), (std::vector<std::string>{"Caption", "Left", "Top", "Edit1.Text", "Memo1.Color",
                                                             "CheckBox1.Checked", "Empty"}));
  // The quotes are there to keep the blanks at both ends; the blanks around the equals sign are
  // dropped.
  EXPECT_EQ(doc.Read("Form1", "Caption"), "  My settings  ");
  EXPECT_EQ(doc.Read("Form1", "Edit1.Text"), "C:\\Users\\me\\file.txt");
  EXPECT_EQ(doc.Read("Form1", "Memo1.Color"), "-16777211");
  EXPECT_EQ(doc.Read("Form1", "Empty"), "");
  EXPECT_EQ(doc.Read("Form2", "Caption"), "Another window");
}

TEST(IniDocumentWrite, ManyKeysInOneSection) {
  TIniDocument doc("[Other]\nx=1\n");
  // With this many writes to one section, a search through all its lines for each key would make
  // the test very slow.
  const int count = 100000;
  for (int i = 0; i < count; ++i) doc.Write("Big", "k" + std::to_string(i), std::to_string(i * 7));
  TIniDocument reread(doc.Serialize());
  std::vector<std::string> keys = reread.ListKeys("big");
  ASSERT_EQ(keys.size(), static_cast<size_t>(count));
  // The step of 997 samples 101 keys spread over the whole section.
  for (int i = 0; i < count; i += 997) {
    EXPECT_EQ(keys[static_cast<size_t>(i)], "k" + std::to_string(i));
    EXPECT_EQ(reread.Read("Big", "K" + std::to_string(i)), std::to_string(i * 7));
  }
  EXPECT_EQ(reread.Read("Other", "x"), "1");
}

}  // namespace
}  // namespace keepwise::platform
