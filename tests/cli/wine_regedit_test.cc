// What "keepwise reg export" writes, the registry editor imports: Wine's
// regedit reads the export of a key a program wrote into its own registry,
// exports it again, and every name and value, non-ASCII ones included, is
// the one the program wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/cli/run_tool.h"
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::TRegFileKey;
using keepwise::platform::TRegistry;

const std::string kKey = "Software\\Keepwise Wine Test\\Form1";

std::string TextData(const std::string& text) { return keepwise::platform::AnsiToUtf16Le(text) + std::string(2, '\0'); }

std::string FirstProgram(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Wine keeps a server for the prefix running after its programs end; it
// must not outlive the test folder it works in.
struct TWineServerStop {
  ~TWineServerStop() {
    const std::string server = FirstProgram({"/usr/lib/wine/wineserver64", "/usr/bin/wineserver"});
    if (!server.empty()) cli_test::RunProgram({server, "-k"});
  }
};

TEST(WineRegeditTest, TheRegistryEditorImportsTheExportWithEveryNameAndValue) {
  const std::string wine = FirstProgram({"/usr/lib/wine/wine64", "/usr/bin/wine64"});
  if (wine.empty()) GTEST_SKIP() << "wine64 is not installed (Debian: apt-get install wine64)";
  testing_support::TTestFolder folder;
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"Caption", "Grüße aus Köln – €"}, {"Ünïcödé name", "日本語 😀"}, {"Quote \"and\" \\slash", "C:\\temp\\\"x\""},
      {"Empty", ""}, {"", "the default"}};
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    for (const auto& [name, text] : texts) registry.WriteString(name, text);
    registry.WriteData("Left", keepwise::platform::REG_DWORD, std::string("\x37\x01\x00\x00", 4));
    registry.WriteData("Blob", keepwise::platform::REG_BINARY, std::string("\x00\x01\xFE\xFF", 4));
    registry.WriteData("Path", keepwise::platform::REG_EXPAND_SZ, TextData("%HOME%\\ä"));
    registry.WriteString("Memo", "two\nlines");
    registry.CloseKey();
    ASSERT_TRUE(registry.OpenKey(kKey + "\\Edit1", true));
    registry.WriteString("Text", "ß");
    registry.CloseKey();
  }
  const cli_test::TToolRun exported = cli_test::RunTool({"reg", "export", "HKCU\\Software\\Keepwise Wine Test"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  const std::string exportFile = folder.File("export.reg");
  testing_support::WriteWholeFile(exportFile, exported.out);

  setenv("WINEPREFIX", folder.File("wine").c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  const TWineServerStop stopServer;
  const cli_test::TToolRun imported = cli_test::RunProgram({wine, "regedit", "/S", exportFile});
  ASSERT_EQ(imported.code, 0) << imported.err;
  const std::string againFile = folder.File("again.reg");
  const cli_test::TToolRun again =
      cli_test::RunProgram({wine, "regedit", "/E", againFile, "HKEY_CURRENT_USER\\Software\\Keepwise Wine Test"});
  ASSERT_EQ(again.code, 0) << again.err;
  const std::string againText = testing_support::ReadWholeFile(againFile);
  ASSERT_EQ(againText.substr(0, 2), "\xFF\xFE");

  // Wine writes a line break in a text as "\n", an escape of its own that no
  // other reader undoes; that the two lines arrived is seen in its text.
  const std::string againUtf8 = keepwise::platform::Utf16LeToAnsi(againText.substr(2));
  EXPECT_NE(againUtf8.find("\"Memo\"=\"two\\nlines\"\r\n"), std::string::npos) << againUtf8;

  const keepwise::platform::TRegFileContent read = keepwise::platform::ReadRegFile(againText);
  EXPECT_TRUE(read.problems.empty());
  const auto find = [&](const std::string& path) -> const TRegFileKey* {
    for (const TRegFileKey& key : read.keys) {
      if (key.path == path) return &key;
    }
    return nullptr;
  };
  for (const std::string& path : {kKey, kKey + "\\Edit1"}) {
    const TRegFileKey* key = find("HKEY_CURRENT_USER\\" + path);
    ASSERT_NE(key, nullptr) << path << " is missing from:\n" << againUtf8;
    TRegistry registry(keepwise::platform::KEY_READ);
    ASSERT_TRUE(registry.OpenKey(path, false));
    keepwise::platform::TStringList names;
    registry.GetValueNames(names);
    size_t compared = 0;
    for (int i = 0; i < names.Count(); ++i) {
      if (names[i] == "Memo") continue;
      uint32_t type = 0;
      std::string data;
      ASSERT_TRUE(registry.ReadData(names[i], type, data));
      bool found = false;
      for (const keepwise::platform::TRegFileValue& value : key->values) {
        if (value.name != names[i]) continue;
        found = true;
        EXPECT_EQ(value.type, type) << names[i];
        EXPECT_EQ(value.data, data) << names[i];
        ++compared;
      }
      EXPECT_TRUE(found) << "\"" << names[i] << "\" is missing from:\n" << againUtf8;
    }
    EXPECT_EQ(compared + (path == kKey ? 1 : 0), key->values.size()) << againUtf8;
  }
}

}  // namespace
