// The README says what the library does: its table of published properties
// is the one the classes give, and it leaves out no class of the ui layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/component.h>
#include "tests/readme/markdown_text.h"
#include "tests/readme/published_table.h"
#include "tests/support/test_folder.h"

namespace readme_test {

namespace kp = keepwise::platform;
using testing_support::FileExists;
using testing_support::ReadWholeFile;
using testing_support::TTestFolder;
using testing_support::WriteWholeFile;

// The root of the source tree, without a slash at its end: the tests append "/README.md" or
// "/platform/ui" to it.
const std::string kSourceDir = KEEPWISE_SOURCE_DIR;

TEST(ReadmeTable, IsTheOneTheClassesGive) {
  const std::string markdown = ReadWholeFile(kSourceDir + "/README.md");
  // Missing or swapped markers give an empty result, which the assertion below reports before
  // `region` is dereferenced. A marker that occurs twice throws instead and fails the test that
  // way.
  auto region = readme::FindRegion(markdown, "published-properties");
  ASSERT_TRUE(region) << "README.md has lost the lines <!-- begin published-properties --> and "
                         "<!-- end published-properties --> around its table";
  // The region runs up to the end marker's line, so it includes the newline of the last row, which
  // PublishedTable writes as well. A blank line between a marker and the table would make the two
  // differ.
  EXPECT_EQ(markdown.substr(region->offset, region->length), readme::PublishedTable(readme::TableClasses()))
      << "write the table anew: cmake --build build --target published_table && "
         "build/tests/readme/published_table --update README.md";
}

// A control added to the ui layer shows up in the table, or is left out on
// purpose: the classes are read from the sources that publish them.
TEST(ReadmeTable, ShowsEveryClassTheUiLayerPublishesOrSaysWhyNot) {
  std::set<std::string> known;
  // Classes are compared by name, since the sources scanned below give nothing but text.
  for (const kp::TClassInfo* info : readme::TableClasses()) known.insert(info->name);
  for (const readme::TLeftOut& left : readme::LeftOutClasses()) known.insert(left.info->name);
  // The opening bracket belongs to the searched text, so the class name starts right behind each
  // match.
  const std::string macro = "KEEPWISE_PUBLISH_CLASS(";
  std::vector<std::string> found;
  // The iterator does not descend into subfolders, so a class published in a folder below
  // platform/ui would not be seen here.
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir + "/platform/ui")) {
    if (entry.path().extension() != ".cc") continue;
    const std::string source = ReadWholeFile(entry.path().string());
    for (size_t at = source.find(macro); at != std::string::npos; at = source.find(macro, at + 1)) {
      size_t start = at + macro.size();
      // The name ends at the first comma, blank or closing bracket:
      // "KEEPWISE_PUBLISH_CLASS(TSampleChild, TSample)" yields "TSampleChild".
      found.push_back(source.substr(start, source.find_first_of(", )", start) - start));
    }
  }
  // If the macro were renamed or the sources moved, the loop below would have nothing to check and
  // the test would pass without testing anything.
  ASSERT_FALSE(found.empty()) << "no KEEPWISE_PUBLISH_CLASS found in platform/ui";
  for (const std::string& name : found) {
    // An EXPECT, so that one run names each class that is missing and not just the first.
    EXPECT_TRUE(known.count(name)) << name << " is published in platform/ui but neither in the README's table "
                                   << "(TableClasses) nor left out with a reason (LeftOutClasses)";
  }
}

// One property of each sort the table tells apart.
enum TShade : uint8_t { shLight, shDark };
// The names stand in the order of the enumerators, and the table's cell is expected to list them
// in that order.
KEEPWISE_PUBLISH_ENUM(TShade, "shLight", "shDark")

// An event's type lives as long as the class information that points to it.
const kp::TTypeInfo& PingEventType() {
  // The static local is built on the first call and stays until the program ends. A plain local
  // would leave the returned reference dangling.
  static const kp::TTypeInfo type = kp::NamedType("TPingEvent", kp::TTypeKind::tkMethod);
  return type;
}

// A component made for the table test. Its properties reach the integer, colour, enumeration and
// string branches of StoredText, and the reasons of WhyNeverStored for an object reference, an
// event, a read-only and a not loadable property.
class TSample : public kp::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TSample)
 public:
  using TComponent::TComponent;
  int32_t count = 0;
  kp::TColor color = kp::clBlack;
  TShade shade = shLight;
  bool on = false;
  std::string text;
  std::string where;
  kp::TComponent* partner = nullptr;
  // Published through a getter alone, which leaves the property without a setter and leads to the
  // "read-only" reason.
  int32_t Handle() const { return 7; }
};
// The order of this list is the order of the rows in the expected table. `Where` has the same type
// as `Text` and differs just by NotLoadable, so the two rows show that this flag, not the type,
// changes the last cell.
KEEPWISE_PUBLISH_CLASS(TSample, kp::TComponent,
                       Field("Count", &TSample::count),
                       Field("Color", &TSample::color),
                       Field("Shade", &TSample::shade),
                       Field("On", &TSample::on),
                       Field("Text", &TSample::text),
                       NotLoadable(Field("Where", &TSample::where)),
                       Field("Partner", &TSample::partner),
                       ReadOnlyProp("Handle", &TSample::Handle),
                       Event("OnPing", PingEventType()))

class TSampleChild : public TSample {
  KEEPWISE_PUBLISHED_CLASS(TSampleChild)
 public:
  using TSample::TSample;
};
// Publishes no property of its own, which brings up the "(none of its own)" row, while its base is
// still named because TSample publishes some.
KEEPWISE_PUBLISH_CLASS(TSampleChild, TSample)

TEST(PublishedTable, SaysForEachSortOfPropertyHowItIsStoredOrWhyItNeverComesBack) {
  // The whole table is compared, so the wording, the row order and the empty first cells are all
  // fixed here. `On` shows that a Boolean is described by the names of its values, like an
  // enumeration.
  EXPECT_EQ(readme::PublishedTable({&TSample::StaticClassInfo(), &TSampleChild::StaticClassInfo()}),
            "| class | property | type | stored as |\n"
            "|---|---|---|---|\n"
            "| `TSample`, based on `TComponent` | `Count` | `Integer` | a whole number from -2147483648 to 2147483647 |\n"
            "|  | `Color` | `TColor` | a colour's number (`clWindow` is -16777211, `clRed` 255) |\n"
            "|  | `Shade` | `TShade` | `shLight` or `shDark` |\n"
            "|  | `On` | `Boolean` | `False` or `True` |\n"
            "|  | `Text` | `AnsiString` | the text as it is |\n"
            "|  | `Where` | `AnsiString` | never loaded from a store |\n"
            "|  | `Partner` | `TComponent` | never comes back: an object reference |\n"
            "|  | `Handle` | `Integer` | never comes back: it is read-only |\n"
            "|  | `OnPing` | `TPingEvent` | never comes back: an event |\n"
            "| `TSampleChild`, based on `TSample` | (none of its own) | | |\n");
}

// The base that publishes nothing is not named: TComponent's TPersistent.
TEST(PublishedTable, NamesNoBaseThatPublishesNothing) {
  std::string table = readme::PublishedTable({&kp::TComponent::StaticClassInfo()});
  // The cell has to close right after the class name; a named base would put ", based on" in
  // between and this text would not be found.
  EXPECT_NE(table.find("| `TComponent` | `Name` |"), std::string::npos) << table;
  EXPECT_EQ(table.find("TPersistent"), std::string::npos) << table;
}

TEST(FencedBlocks, TakesTheLanguageAndTheLinesBetweenTheFences) {
  // The second block opens with four backquotes, so the fences of three inside it are shorter than
  // the opening one and count as code. The last fence has no newline after it and must still close
  // its block.
  const auto blocks = readme::FencedBlocks(
      "text\n"
      "```cpp\n"
      "int a;\n"
      "\n"
      "```\n"
      "````markdown title\n"
      "```cpp\n"
      "not a fence of its own\n"
      "```\n"
      "````\n"
      "```\n"
      "plain\n"
      "```");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].language, "cpp");
  // Each code line gets its "\n" back, so the blank line before the closing fence shows up as the
  // second newline.
  EXPECT_EQ(blocks[0].text, "int a;\n\n");
  EXPECT_EQ(blocks[0].line, 2);
  // The language is the first word after the fence; "title" is dropped.
  EXPECT_EQ(blocks[1].language, "markdown");
  EXPECT_EQ(blocks[1].text, "```cpp\nnot a fence of its own\n```\n");
  EXPECT_EQ(blocks[2].language, "");
  EXPECT_EQ(blocks[2].text, "plain\n");
}

TEST(FencedBlocks, ABlockNeverClosedIsAnError) {
  try {
    readme::FencedBlocks("```cpp\nint a;\n```\n\n```cpp\nint b;\n");
    FAIL() << "no error for a block that is never closed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the code block opened in line 5 is never closed");
  }
}

TEST(FindRegion, FindsTheTextBetweenItsMarkerLinesAndNothingElse) {
  const std::string markdown = "a\n<!-- begin t -->\nrow 1\nrow 2\n<!-- end t -->\nb\n";
  auto region = readme::FindRegion(markdown, "t");
  ASSERT_TRUE(region);
  // The begin marker is at offset 2 and 16 characters long, so the region starts at 2 + 16 + 1 =
  // 19, past the newline. The end marker is at 31, which gives a length of 12.
  EXPECT_EQ(markdown.substr(region->offset, region->length), "row 1\nrow 2\n");

  EXPECT_FALSE(readme::FindRegion(markdown, "other"));
  // Both markers are there, but the end marker comes first, at offset 0 against 15.
  EXPECT_FALSE(readme::FindRegion("<!-- end t -->\n<!-- begin t -->\n", "t"));
  EXPECT_FALSE(readme::FindRegion("text <!-- begin t -->\n<!-- end t -->\n", "t"));  // not a line of its own
  // A second end marker throws even though a complete pair comes before it, because the whole text
  // is searched for each marker.
  EXPECT_THROW(readme::FindRegion(markdown + "<!-- end t -->\n", "t"), std::runtime_error);
}

// Every link of the README and of CONTRIBUTING.md leads somewhere: to a
// heading of the file it names and to a file of the repository.
TEST(ReadmeLinks, LeadToAHeadingOrAFileThatIsThere) {
  for (const std::string file : {"README.md", "CONTRIBUTING.md"}) {
    const std::vector<std::string> targets = readme::LinkTargets(ReadWholeFile(kSourceDir + "/" + file));
    // A file in which no link is found would pass the loop below unchecked.
    EXPECT_FALSE(targets.empty()) << file;
    for (const std::string& target : targets) {
      // Only this prefix marks an outside address; a target with another scheme would be looked up
      // as a file in the source tree.
      if (target.starts_with("https://")) continue;
      const size_t hash = target.find('#');
      // "CONTRIBUTING.md#fuzzing" splits into the path "CONTRIBUTING.md" and the anchor "fuzzing".
      // Without a "#", `hash` is npos and substr takes the whole target as the path.
      const std::string path = target.substr(0, hash), anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      // A target such as "#installing" has no path and means a heading of the file it stands in.
      const std::string linked = path.empty() ? file : path;
      // Ends the whole test at the first file that is not there, since its headings are read next.
      // A wrong anchor is only noted below, and the loop goes on.
      ASSERT_TRUE(FileExists(kSourceDir + "/" + linked)) << file << " links to " << target << ", which is not there";
      if (anchor.empty()) continue;
      const auto anchors = readme::HeadingAnchors(ReadWholeFile(kSourceDir + "/" + linked));
      EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end())
          << file << " links to " << target << ", but " << linked << " has no heading of that anchor";
    }
  }
}

TEST(HeadingAnchors, AreGitHubsAnchorsOfTheHeadingsOutsideCodeBlocks) {
  // The cases in turn: "(", ")", "$", the apostrophe, ":" and "," drop out while "_" stays; blanks
  // at the end of a heading do not become dashes; "#not" lacks the blank that makes a heading; the
  // shell comment lies in a code block. The repeated heading gets "-1".
  EXPECT_EQ(readme::HeadingAnchors("# Keepwise\n"
                                   "## Quick start (Debian 12)\n"
                                   "### Settings under $XDG_CONFIG_HOME\n"
                                   "### LoadProps assigns every entry of the owner's section\n"
                                   "## Names: the namespace, the headers and the macros  \n"
                                   "#not a heading\n"
                                   "```sh\n# a comment, not a heading\n```\n"
                                   "## Quick start (Debian 12)\n"),
            (std::vector<std::string>{"keepwise", "quick-start-debian-12", "settings-under-xdg_config_home",
                                      "loadprops-assigns-every-entry-of-the-owners-section",
                                      "names-the-namespace-the-headers-and-the-macros", "quick-start-debian-12-1"}));
}

TEST(LinkTargets, AreTheLinksOfTheProseNotOfCode) {
  // The image is found by the same "](" as a link. The lambda in the second line contains "]("
  // too, but between backquotes, and the one in the fenced block is never looked at as prose.
  EXPECT_EQ(readme::LinkTargets("See [Installing](#installing) and ![shot](docs/screenshot.png).\n"
                                "`f = [this](int x) {}` is code, and so is\n"
                                "```cpp\nauto f = [this](kp::TObject*) {};\n```\n"
                                "[the rules](CONTRIBUTING.md#fuzzing)\n"),
            (std::vector<std::string>{"#installing", "docs/screenshot.png", "CONTRIBUTING.md#fuzzing"}));
}

// readme_blocks writes each C++ block under the name its first line gives,
// and refuses what would leave a block unbuilt or the examples unlike it.
struct TBlocksCase {
  // Also becomes the test's name, so it must stay different from the other cases once its other
  // characters are turned into "_".
  const char* what;
  std::string markdown;
  std::string example;  // examples/main.cc, when not empty
  std::string error;    // what readme_blocks says; empty when it succeeds
  // GoogleTest calls this to show the parameter, which keeps the Markdown texts out of the test's
  // output.
  friend void PrintTo(const TBlocksCase& c, std::ostream* out) { *out << c.what; }
};

class ReadmeBlocks : public testing::TestWithParam<TBlocksCase> {};

// Runs the built program as a process of its own, so that its arguments, exit status and error
// output are tested along with the files it writes.
TEST_P(ReadmeBlocks, WritesNamedBlocksOrSaysWhyNot) {
  const TBlocksCase& c = GetParam();
  TTestFolder folder;
  WriteWholeFile(folder.File("README.md"), c.markdown);
  std::filesystem::create_directories(folder.File("examples"));
  // Without this file the program has nothing to compare main.cc with and writes the block as it
  // is.
  if (!c.example.empty()) WriteWholeFile(folder.File("examples/main.cc"), c.example);
  // The examples' own build file is not the README's, and is never compared.
  WriteWholeFile(folder.File("examples/CMakeLists.txt"), "add_executable(main main.cc)\n");
  // The logs go beside the "blocks" folder and not into it, because its entries are compared with
  // an exact list below.
  const std::string command = std::string(KEEPWISE_README_BLOCKS) + " " + folder.File("README.md") + " " +
                              folder.File("blocks") + " " + folder.File("examples") + " >" +
                              folder.File("out.txt") + " 2>" + folder.File("err.txt");
  // What std::system returns for a failed command depends on the platform, so the value is only
  // compared with 0.
  const int status = std::system(command.c_str());
  const std::string err = ReadWholeFile(folder.File("err.txt"));
  if (c.error.empty()) {
    ASSERT_EQ(status, 0) << err;
    // The expected files are fixed, so a further case without an error would have to produce these
    // same three.
    EXPECT_EQ(ReadWholeFile(folder.File("blocks/main.cc")), "// main.cc: a program\nint main() {}\n");
    EXPECT_EQ(ReadWholeFile(folder.File("blocks/part.h")), "// part.h\n#pragma once\n");
    EXPECT_EQ(ReadWholeFile(folder.File("blocks/CMakeLists.txt")), "# CMakeLists.txt\nproject(y)\n");
    // The full list also shows that the CMake block without the naming line and the block without
    // a language were not written.
    EXPECT_EQ(testing_support::FolderEntries(folder.File("blocks")),
              (std::vector<std::string>{"CMakeLists.txt", "main.cc", "part.h"}));
  } else {
    EXPECT_NE(status, 0);
    // Searched as a part of the output, since the program puts its own name in front and some
    // messages go on with a path of the scratch folder.
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

const std::string kProgram = "```cpp\n// main.cc: a program\nint main() {}\n```\n";
// Tagged "c++" where kProgram says "cpp", so that both spellings are covered.
const std::string kPart = "```c++\n// part.h\n#pragma once\n```\n";

// "../main.cc" is refused because the name starts with a dot. "main.txt" is a plain file name but
// lacks a C++ ending. In the last case the CMake block is written, yet does not count as C++, so
// the run still fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadmeBlocks,
    testing::Values(
        TBlocksCase{"named blocks, with blocks of other languages between them",
                    "# Title\n" + kProgram + "```cmake\nproject(x)\n```\n```\nplain\n```\n" + kPart +
                        "```cmake\n# CMakeLists.txt\nproject(y)\n```\n",
                    "// main.cc: a program\nint main() {}\n", ""},
        TBlocksCase{"a C++ block without a file name", kProgram + "\n```cpp\nint x;\n```\n", "",
                    "the C++ block in line 6 does not start with a line \"// <file>.h\" or \"// <file>.cc\""},
        TBlocksCase{"a C++ block named by a path", "```cpp\n// ../main.cc: outside the folder\n```\n", "",
                    "the C++ block in line 1 does not start with a line"},
        TBlocksCase{"a C++ block named as no C++ file", "```cpp\n// main.txt\n```\n", "",
                    "the C++ block in line 1 does not start with a line"},
        TBlocksCase{"two blocks of one name", kProgram + kProgram, "", "the block in line 5 is a second main.cc"},
        TBlocksCase{"a block unlike its example", kProgram, "// main.cc: a program\nint main() { return 1; }\n",
                    "the block in line 1 is not "},
        TBlocksCase{"no C++ block at all", "```sh\nls\n```\n```cmake\n# CMakeLists.txt\n```\n", "",
                    "has no C++ code block"}),
    [](const testing::TestParamInfo<TBlocksCase>& info) {
      std::string name;
      // GoogleTest takes only letters, digits and "_" in these names: "two blocks of one name"
      // becomes "two_blocks_of_one_name". The cast is needed because std::isalnum is undefined for
      // negative values.
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace readme_test
