/*
 * Writes keys as the text of a .reg file and reads such text back, comparing paths, value names,
 * types and raw data. A read gives both the keys and a list of problems, so the tests look at the
 * two together: a line that cannot be read must cost neither the keys nor the values before it.
 */
#include <keepwise/platform/stores/reg_file.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_types.h>

namespace keepwise::platform {
namespace {

TEST(RegFileTest, WrittenKeysReadBackTheSameFromTheKeyAsked) {
  const std::vector<TRegFileKey> keys = {
      {"HKEY_CURRENT_USER\\Software\\A", false,
       {{"", REG_SZ, AnsiToUtf16Le("default") + std::string(2, '\0'), false},
        {"Quote \"and\" \\slash", REG_SZ, AnsiToUtf16Le("line\nbreak") + std::string(2, '\0'), false},
        {"Gr\xC3\xBC\xC3\x9F", REG_SZ, AnsiToUtf16Le("\xE2\x82\xAC") + std::string(2, '\0'), false},
        {"Count", REG_DWORD, std::string("\x2A\x00\x00\x00", 4), false},
        {"Blob", REG_BINARY, std::string(100, '\x7F'), false}}},
      {"HKEY_CURRENT_USER\\Software\\A\\Sub", false, {}},
  };
  const std::string text = WriteRegFile(keys);
  // The header has 36 characters and the two line ends 4, so 43 characters reach just into the
  // first key line.
  EXPECT_EQ(text.substr(0, 43), "Windows Registry Editor Version 5.00\r\n\r\n[HK");
  // The parent of the keys given gets no section of its own.
  EXPECT_EQ(text.find("[HKEY_CURRENT_USER]"), std::string::npos);
  const TRegFileContent read = ReadRegFile(text);
  EXPECT_TRUE(read.problems.empty());
  ASSERT_EQ(read.keys.size(), keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(read.keys[k].path, keys[k].path);
    ASSERT_EQ(read.keys[k].values.size(), keys[k].values.size());
    for (size_t v = 0; v < keys[k].values.size(); ++v) {
      EXPECT_EQ(read.keys[k].values[v].name, keys[k].values[v].name);
      EXPECT_EQ(read.keys[k].values[v].type, keys[k].values[v].type);
      EXPECT_EQ(read.keys[k].values[v].data, keys[k].values[v].data);
    }
  }
}

TEST(RegFileTest, DeletionsAndProblemsAreReadLineByLine) {
  const std::string text =
      "REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\Old]\r\n[HKEY_CURRENT_USER\\K]\r\n\"gone\"=-\r\n\"v\"=\"1\"\r\n"
      "nonsense\r\n";
  // The same text in UTF-16LE behind its byte order mark must read the same.
  const std::string utf16 = "\xFF\xFE" + AnsiToUtf16Le(text);
  for (const std::string& bytes : {text, utf16}) {
    const TRegFileContent read = ReadRegFile(bytes);
    ASSERT_EQ(read.keys.size(), 2u);
    EXPECT_TRUE(read.keys[0].remove);
    EXPECT_EQ(read.keys[0].path, "HKEY_CURRENT_USER\\Old");
    ASSERT_EQ(read.keys[1].values.size(), 2u);
    EXPECT_TRUE(read.keys[1].values[0].remove);
    EXPECT_EQ(read.keys[1].values[1].name, "v");
    ASSERT_EQ(read.problems.size(), 1u);
    // Lines count from 1, with the header and the blank line included.
    EXPECT_EQ(read.problems[0].lineNumber, 7u);
  }
  EXPECT_EQ(ReadRegFile("[HKEY_CURRENT_USER\\K]\r\n").problems.size(), 1u);  // no header
}

}  // namespace
}  // namespace keepwise::platform
