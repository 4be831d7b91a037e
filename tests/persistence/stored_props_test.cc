// The component's rules, given an object model of a few named values: the
// choices a design makes (which stored entries load, what a stored empty
// text does), and values the owner cannot know now, which a save keeps as
// the store held them.
#include <keepwise/persistence/stored_props.h>

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/registry.h>

#include "tests/support/test_folder.h"

namespace {

using keepwise::TComponentDesign;
using keepwise::TPropertyPath;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// An owner "Board" whose values are texts by stored name; "Position" is one
// it cannot know now while `positionUnknown` holds.
class BoardModel : public keepwise::TObjectModel {
 public:
  std::string OwnerName() const override { return "Board"; }
  std::string OwnerClassName() const override { return "TBoard"; }
  // The board itself and its pin are the objects a path finds.
  keepwise::TObjectRef Find(const TPropertyPath& path) const override {
    // An empty object part stands for the board itself. The board and its pin both yield this same
    // object, so the model tells their values apart by stored name alone. The cast is needed
    // because this const method returns a reference that WriteText may later be called with.
    const bool found = path.object.empty() || path.object == "pin";
    return {found ? const_cast<BoardModel*>(this) : nullptr};
  }
  std::string ProblemOf(const TPropertyPath& path) const override {
    // An unknown object is reported before an unknown value, and an empty text means the path has
    // no problem.
    if (!Find(path)) return "the board has no " + path.object;
    return values.count(path.StoredName()) ? "" : "no value named " + path.StoredName();
  }
  bool KnowsEveryValue() const override { return !positionUnknown; }
  std::string LoadsOnlyWhenListed(keepwise::TObjectRef, const TPropertyPath&) const override { return ""; }
  // Must agree with KnowsEveryValue: both follow positionUnknown, and only Position ever gets a
  // reason. An empty text means the value is not kept back.
  std::string WhyKept(keepwise::TObjectRef, const TPropertyPath& path) const override {
    return positionUnknown && path.property == "Position" ? "the position is unknown now" : "";
  }
  std::string ReadText(keepwise::TObjectRef, const TPropertyPath& path) const override {
    auto value = values.find(path.StoredName());
    if (value == values.end()) throw std::runtime_error("no value named " + path.StoredName());
    return value->second;
  }
  void WriteText(keepwise::TObjectRef, const TPropertyPath& path, std::string_view text) override {
    auto value = values.find(path.StoredName());
    // Assigning through values[...] would quietly add an entry for a wrong name; throwing keeps
    // the set of names fixed.
    if (value == values.end()) throw std::runtime_error("no value named " + path.StoredName());
    value->second = text;
  }

  // "designed" marks a text that no load has touched, so a test can tell it from a stored one.
  std::map<std::string, std::string> values{{"Title", "designed"}, {"Note", "designed"}, {"Position", "1,1"}};
  bool positionUnknown = false;
};

// Only the two choices under test vary; the other texts are the same for every test.
constexpr TComponentDesign Design(TComponentDesign::TEntries entries, TComponentDesign::TEmptyText emptyText) {
  return {"Load", "Save", "Lines", "Name", "a Name", entries, emptyText};
}

class StoredPropsTest : public ::testing::Test {
 protected:
  keepwise::TStoredPropsSettings Settings(std::vector<std::string> lines) {
    // A list doesn't move its elements as it grows, so the lines of earlier calls stay in place
    // when a test calls Settings again.
    lines_.emplace_back(std::move(lines));
    return {lines_.back(), keepwise::stIniFile, folder.File("Board.ini"), "Software\\Board", "keeper"};
  }
  std::list<keepwise::TLineVector> lines_;  // each call's, kept for the test's length
  testing_support::TTestFolder folder;
};

TEST_F(StoredPropsTest, TheDesignChoosesWhichEntriesLoadAndWhatAnEmptyTextDoes) {
  struct Case {
    TComponentDesign::TEntries entries;
    TComponentDesign::TEmptyText emptyText;
    std::map<std::string, std::string> loaded;
  };
  // All four pairings of the two choices. With every stored entry loaded, the unlisted Title
  // becomes "stored"; with listed ones only, it stays "designed". Note turns empty only under
  // assignEmptyText. Position is listed but not stored, so it stays "1,1" in each row.
  const Case cases[] = {
      {TComponentDesign::everyStoredEntry, TComponentDesign::passOverEmptyText,
       {{"Title", "stored"}, {"Note", "designed"}, {"Position", "1,1"}}},
      {TComponentDesign::everyStoredEntry, TComponentDesign::assignEmptyText,
       {{"Title", "stored"}, {"Note", ""}, {"Position", "1,1"}}},
      {TComponentDesign::listedEntriesOnly, TComponentDesign::passOverEmptyText,
       {{"Title", "designed"}, {"Note", "designed"}, {"Position", "1,1"}}},
      {TComponentDesign::listedEntriesOnly, TComponentDesign::assignEmptyText,
       {{"Title", "designed"}, {"Note", ""}, {"Position", "1,1"}}},
  };
  // Title is stored but not listed; Note is listed, stored empty.
  WriteWholeFile(folder.File("Board.ini"), "[Board]\nTitle=stored\nNote=\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + "/" + std::to_string(c.emptyText));
    // A fresh board for each case, so that a value loaded by one case can't pass for the result of
    // the next.
    BoardModel board;
    keepwise::LoadStoredProps(Design(c.entries, c.emptyText), Settings({"Note", "Position"}), &board);
    EXPECT_EQ(board.values, c.loaded);
  }
}

TEST_F(StoredPropsTest, AValueTheOwnerCannotKnowKeepsItsStoredEntry) {
  const TComponentDesign design = Design(TComponentDesign::listedEntriesOnly, TComponentDesign::assignEmptyText);
  // The lower-case "position" must still be found as Position; the save below writes it back in
  // the listed spelling.
  WriteWholeFile(folder.File("Board.ini"), "[Board]\nposition=5,7\nTitle=old\n");
  BoardModel board;
  board.positionUnknown = true;
  keepwise::LoadStoredProps(design, Settings({"Title", "Position"}), &board);
  EXPECT_EQ(board.values.at("Position"), "1,1") << "a load leaves what the owner cannot know";
  EXPECT_EQ(board.values.at("Title"), "old");

  board.values["Title"] = "new";
  keepwise::SaveStoredProps(design, Settings({"Title", "Position"}), &board);
  // Position keeps the store's 5,7 and not the board's 1,1, while Title takes its new text. The
  // entries now stand in the order of the settings' lines, not in the file's earlier order.
  EXPECT_EQ(ReadWholeFile(folder.File("Board.ini")), "[Board]\nTitle=new\nPosition=5,7\n");

  // Where the store held nothing for it, nothing is written for it.
  WriteWholeFile(folder.File("Board.ini"), "[Board]\nTitle=old\n");
  keepwise::SaveStoredProps(design, Settings({"Position", "Title"}), &board);
  EXPECT_EQ(ReadWholeFile(folder.File("Board.ini")), "[Board]\nTitle=new\n");

  // Once the value is known, the same save writes the board's own 1,1, and Position comes first as
  // listed.
  board.positionUnknown = false;
  keepwise::SaveStoredProps(design, Settings({"Position", "Title"}), &board);
  EXPECT_EQ(ReadWholeFile(folder.File("Board.ini")), "[Board]\nPosition=1,1\nTitle=new\n");
}

// A value the owner cannot know, held by the store as no text, cannot be
// written back as it was: the save fails before it empties the store.
TEST_F(StoredPropsTest, AKeptValueTheStoreHoldsAsNoTextFailsTheSaveAndChangesNothing) {
  keepwise::TStoredPropsSettings settings = Settings({"Title", "Position"});
  settings.storeTarget = keepwise::stRegistry;
  {
    keepwise::platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Board\\Board", true));
    registry.WriteString("Title", "old");
    // The length is given because the bytes contain zeros: without it the string would end after
    // the first byte, and the entry would not be a four-byte number.
    registry.WriteData("Position", keepwise::platform::REG_DWORD, std::string("\x05\0\0\0", 4));
    registry.CloseKey();
  }
  // Taken after the registry object above is gone, so the bytes compared at the end include both
  // seeded entries.
  const std::string hive = ReadWholeFile(keepwise::platform::CurrentUserHivePath());
  BoardModel board;
  board.positionUnknown = true;
  // Differs from the stored "old", so a save that wrote Title before failing would show in the
  // hive's bytes.
  board.values["Title"] = "new";
  const TComponentDesign design = Design(TComponentDesign::listedEntriesOnly, TComponentDesign::assignEmptyText);
  try {
    keepwise::SaveStoredProps(design, settings, &board);
    FAIL() << "the save did not fail";
  } catch (const keepwise::platform::ERegistryException& failure) {
    // The message names the kept Position, not Title, which shows which entry stopped the save.
    EXPECT_EQ(std::string(failure.what()), "Invalid data type for 'Position'");
  }
  EXPECT_EQ(ReadWholeFile(keepwise::platform::CurrentUserHivePath()), hive);
}

TEST_F(StoredPropsTest, AFailedWriteSaysWhyInItsText) {
  // A plain file where the path below needs a folder, so opening anything beneath it fails with
  // "Not a directory".
  WriteWholeFile(folder.File("blocker"), "");
  BoardModel board;
  keepwise::TStoredPropsSettings settings = Settings({"Title"});
  settings.iniFile = folder.File("blocker/Board.ini");
  try {
    keepwise::SaveStoredProps(Design(TComponentDesign::everyStoredEntry, TComponentDesign::passOverEmptyText),
                              settings, &board);
    FAIL() << "the save did not fail";
  } catch (const keepwise::platform::EIniFileException& failure) {
    // The exception's own message has only the path; the cause in parentheses comes from
    // FailureText.
    EXPECT_EQ(std::string(failure.what()), "Unable to write to " + settings.iniFile);
    const std::string text = keepwise::FailureText(failure);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(text.rfind("Unable to write to " + settings.iniFile + " (", 0), 0u) << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
  }
}

}  // namespace
