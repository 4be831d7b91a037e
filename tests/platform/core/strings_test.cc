/*
 * Exercises TStringList and the text helpers Trim and SameText. A list gives its lines as one text
 * through Text and takes a text apart again through SetText, which replaces what it held. Bad
 * indexes and a null source raise EStringListError. Lines turns a list into a vector so that whole
 * lists can be compared at once.
 */
#include <keepwise/platform/core/strings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>

namespace {

using keepwise::platform::TStringList;

std::vector<std::string> Lines(const keepwise::platform::TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

TEST(Strings, AssignCopiesEveryLineAndKeepsTheSource) {
  TStringList source{"b", "a", "b", ""};
  TStringList target{"old"};
  target.Assign(&source);
  EXPECT_EQ(Lines(target), (std::vector<std::string>{"b", "a", "b", ""}));
  source.Put(0, "changed");
  EXPECT_EQ(target[0], "b");  // a copy, not a share
  EXPECT_EQ(source.Count(), 4);
  // Clearing the target before copying would lose the lines here, as source and target are one
  // list.
  target.Assign(&target);
  EXPECT_EQ(target.Count(), 4);
}

TEST(Strings, AssigningNilFailsAndKeepsTheList) {
  TStringList list{"one", "two"};
  try {
    list.Assign(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const keepwise::platform::EStringListError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a nil to a TStringList");
  }
  // The refusal must come before the old lines are dropped.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "two"}));
}

TEST(Strings, TextEndsEveryLineWithCrLf) {
  EXPECT_EQ(TStringList{}.Text(), "");
  EXPECT_EQ((TStringList{"Edit1.Text", "", "Left"}.Text()), "Edit1.Text\r\n\r\nLeft\r\n");
}

TEST(Strings, SetTextSplitsAtEveryLineBreak) {
  struct TCase {
    const char* text;
    std::vector<std::string> lines;
  };
  // CR LF counts as one break, but LF CR as two, so "a\n\rb" has an empty line in the middle. A
  // break at the very end starts no further line.
  const TCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
  };
  for (const TCase& c : cases) {
    TStringList list{"previous"};
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << '"' << c.text << '"';
  }
  TStringList list{"x", "y"};
  // The text ends in CR LF, yet reading it back gives two lines, not three.
  list.SetText(list.Text());
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"x", "y"}));
}

TEST(Strings, TrimRemovesCodesUpToBlankAtBothEnds) {
  std::string allControls;
  for (int c = 0; c <= 32; ++c) allControls += static_cast<char>(c);
  EXPECT_EQ(keepwise::platform::Trim(allControls + "Edit1 .Text" + allControls), "Edit1 .Text");
  EXPECT_EQ(keepwise::platform::Trim(allControls), "");
  EXPECT_EQ(keepwise::platform::Trim(""), "");
  // Code 127 and bytes above it are text.
  EXPECT_EQ(keepwise::platform::Trim("\x7F" "a\xC2\xA0"), "\x7F" "a\xC2\xA0");
}

TEST(Strings, SameTextIgnoresOnlyAsciiLetterCase) {
  EXPECT_TRUE(keepwise::platform::SameText("Edit1.Text", "EDIT1.text"));
  EXPECT_FALSE(keepwise::platform::SameText("Edit1", "Edit1 "));
  EXPECT_FALSE(keepwise::platform::SameText("\xC3\xA4", "\xC3\x84"));  // ä and Ä stay different
  // These two codes, 0x5B and 0x7B, differ by 0x20 just as upper and lower case letters do, so
  // folding case by that bit alone would wrongly make them equal.
  EXPECT_FALSE(keepwise::platform::SameText("[", "{"));
}

TEST(Strings, IndexedAccessOutsideTheListFails) {
  TStringList list{"a"};
  EXPECT_THROW(list.Get(1), keepwise::platform::EStringListError);
  EXPECT_THROW(list.Get(-1), keepwise::platform::EStringListError);
  EXPECT_THROW(list.Delete(1), keepwise::platform::EStringListError);
  // IndexOf ignores letter case and answers -1 for a missing line instead of throwing.
  EXPECT_EQ(list.IndexOf("A"), 0);
  EXPECT_EQ(list.IndexOf("b"), -1);
}

}  // namespace
