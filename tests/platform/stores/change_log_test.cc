/*
 * Checks how a change log condenses the changes made on it and what replaying it does to an INI
 * text or a registry hive. The log tests make changes on a fresh log and turn the calls Iterate
 * makes on a recording handler into lines, so order and spelling are compared as plain strings.
 * The replay tests fill a log, apply it with ReplayOn to a parsed target and inspect that target,
 * for INI also the log that ReplayOn returns.
 */
#include <keepwise/platform/stores/change_log.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <keepwise/platform/stores/ini_document.h>
#include <keepwise/platform/stores/reg_hive.h>

namespace keepwise::platform {
namespace {

using namespace std::string_literals;

// Writes each record down as a line, to compare logs by what a replay sees.
class TRecorder final : public TChangeLog::THandler {
 public:
  // An empty scope leaves two spaces in the line, as in "set  v=1".
  void Set(std::string_view scope, std::string_view name, std::string_view value) override {
    lines.push_back("set " + std::string(scope) + " " + std::string(name) + "=" + std::string(value));
  }
  void Delete(std::string_view scope, std::string_view name) override {
    lines.push_back("delete " + std::string(scope) + " " + std::string(name));
  }
  void Erase(std::string_view scope) override { lines.push_back("erase " + std::string(scope)); }
  void Add(std::string_view scope) override { lines.push_back("add " + std::string(scope)); }

  std::vector<std::string> lines;
};

std::vector<std::string> Records(const TChangeLog& log) {
  TRecorder recorder;
  log.Iterate(recorder);
  return recorder.lines;
}

// The changes run on an empty log; replayed lists every record expected afterwards, in order.
struct TLogCase {
  const char* what;
  std::function<void(TChangeLog&)> changes;
  std::vector<std::string> replayed;
};

TEST(ChangeLog, KeepsWhatAReplayNeedsInTheOrderItWasMade) {
  const std::vector<TLogCase> cases = {
      {"a later set gives its value to the earlier record",
       [](TChangeLog& log) {
         log.Set("S", "a", "1");
         log.Set("S", "b", "2");
         // Changes the first record where it stands, so a stays ahead of b and no third record
         // appears.
         log.Set("S", "a", "3");
       },
       {"set S a=3", "set S b=2"}},
      {"scopes and names match in any ASCII case",
       [](TChangeLog& log) {
         log.Set("Form1", "Caption", "1");
         // The record keeps the spelling of the first set and takes only the value of this one.
         log.Set("FORM1", "caption", "2");
       },
       {"set Form1 Caption=2"}},
      {"a delete drops the earlier sets of its name",
       [](TChangeLog& log) {
         log.Set("S", "a", "1");
         log.Set("S", "b", "2");
         // The delete is itself recorded, at the end and in its own spelling, because the target
         // of a replay may hold the name.
         log.Delete("S", "A");
       },
       {"set S b=2", "delete S A"}},
      {"a set after a delete comes after it",
       [](TChangeLog& log) {
         log.Set("S", "a", "1");
         log.Delete("S", "a");
         // Needs a record of its own behind the delete; placed before it, the value would be lost
         // in a replay.
         log.Set("S", "a", "2");
       },
       {"delete S a", "set S a=2"}},
      {"the same name in another scope is another record",
       [](TChangeLog& log) {
         log.Set("S", "a", "1");
         log.Set("T", "a", "2");
         log.Delete("T", "a");
       },
       {"set S a=1", "delete T a"}},
      {"an erase drops every earlier record of its scope and only those",
       [](TChangeLog& log) {
         log.Set("S", "a", "1");
         log.Set("T", "b", "2");
         log.Delete("S", "c");
         // Drops both the set of a and the delete of c, while T keeps its record.
         log.Erase("s");
         log.Set("S", "a", "3");
       },
       {"set T b=2", "erase s", "set S a=3"}},
      {"a scope made stays where it was made",
       [](TChangeLog& log) {
         log.Add("");
         log.Set("", "v", "1");
       },
       {"add ", "set  v=1"}},
      {"values are bytes, zeros among them",
       [](TChangeLog& log) { log.Set("", "v", "a\0b"s); },
       {"set  v=a\0b"s}},
  };
  for (const TLogCase& c : cases) {
    TChangeLog log;
    c.changes(log);
    EXPECT_EQ(Records(log), c.replayed) << c.what;
    // Checked before Clear, so that the emptiness seen afterwards is the work of Clear.
    EXPECT_FALSE(log.Empty()) << c.what;
    log.Clear();
    EXPECT_TRUE(log.Empty()) << c.what;
    EXPECT_TRUE(Records(log).empty()) << c.what;
  }
}

TEST(ChangeLog, CopiesWhatItIsGiven) {
  TChangeLog log;
  {
    std::string scope = "Section", name = "Name", value = "Value";
    log.Set(scope, name, value);
    // A log holding only views of these strings would now show the x, y and z runs.
    scope.assign(100, 'x');
    name.assign(100, 'y');
    value.assign(100, 'z');
  }
  TChangeLog moved = std::move(log);
  moved.Set("section", "name", "later");  // still found by the moved index
  EXPECT_EQ(Records(moved), std::vector<std::string>{"set Section Name=later"});
}

TEST(IniReplay, MakesTheChangesOnAnotherTextAndLogsThemAsItSpellsThem) {
  TChangeLog log;
  log.Set("Form1", "Caption", "new");
  log.Set("Form1", "Added", "1");
  log.Delete("Form1", "Gone");
  log.Delete("Form1", "NotThere");
  log.Erase("Old");
  // The target differs from the log in case, and kept is named by no change, so it has to survive.
  TIniDocument target("[old]\r\nk=v\r\n[form1]\r\ncaption=was\r\ngone=x\r\nkept=y\r\n");

  // The returned log takes the key spelling caption from the target but keeps Form1 from the
  // replayed log.
  const TChangeLog made = ReplayOn(log, target);

  EXPECT_EQ(target.Serialize(), "[form1]\r\ncaption=new\r\nkept=y\r\nAdded=1\r\n");
  // The delete that found nothing there has nothing to make again later.
  EXPECT_EQ(Records(made), (std::vector<std::string>{"set Form1 caption=new", "set Form1 Added=1",
                                                      "delete Form1 Gone", "erase Old"}));
}

TEST(RegReplay, SetsTypeAndDataAndBringsBackNoKeyForAValueSetThenDeleted) {
  const std::vector<std::string> path = {"HKEY_CURRENT_USER", "Software", "App"};
  // The s suffix keeps the zero bytes, giving 4 bytes here and 3 below.
  const std::string dword = "\x01\x00\x00\x80"s;
  const std::string binary = "\x00\xff\x00"s;

  TChangeLog setThenDeleted;
  setThenDeleted.Set("", "Temp", LoggedRegValue(REG_SZ, TextToRegData("t")));
  // Only the delete remains in the log now, and replaying it must not create the missing App key.
  setThenDeleted.Delete("", "TEMP");
  TRegHive without = TRegHive::Parse("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n");
  ReplayOn(setThenDeleted, without, path);
  EXPECT_EQ(without.FindKey(path), nullptr);

  TChangeLog sets;
  sets.Add("");
  sets.Set("", "Number", LoggedRegValue(REG_DWORD, dword));
  sets.Set("", "Bytes", LoggedRegValue(REG_BINARY, binary));
  // The hive starts without keys, so the replay has to make the whole path.
  TRegHive hive = TRegHive::Parse("");
  ReplayOn(sets, hive, path);
  TRegKey* key = hive.FindKey(path);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->FindValue("Number")->type, REG_DWORD);
  EXPECT_EQ(key->FindValue("Number")->data, dword);
  EXPECT_EQ(key->FindValue("Bytes")->type, REG_BINARY);
  EXPECT_EQ(key->FindValue("Bytes")->data, binary);

  TChangeLog created;
  // With no value set, this record alone makes the replay create the key.
  created.Add("");
  TRegHive empty = TRegHive::Parse("");
  ReplayOn(created, empty, path);
  ASSERT_NE(empty.FindKey(path), nullptr);
  EXPECT_EQ(empty.FindKey(path)->ValueCount(), 0u);
}

}  // namespace
}  // namespace keepwise::platform
