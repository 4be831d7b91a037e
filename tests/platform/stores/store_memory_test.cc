// A load or a save of an INI file or a hive of N bytes needs at most about 2N
// of memory plus a small constant, whatever the file holds. Each case runs in a child
// process of its own, which measures its own peak resident memory (VmHWM,
// set back to the memory in use by /proc/self/clear_refs before each call).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>

#include "tests/support/sanitizer.h"
#include "tests/support/test_folder.h"

namespace keepwise::platform {
namespace {

using testing_support::TTestFolder;

constexpr size_t kFileSize = 100u << 20;
constexpr long kSmallConstant = 16l << 20;

long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1) * 1024;
  }
  return -1;
}

// What `call` adds to the peak resident memory of this process.
long PeakOf(const std::function<void()>& call) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusBytes("VmRSS:");
  call();
  return StatusBytes("VmHWM:") - before;
}

// Writes `unit` over and over until the file holds kFileSize bytes, without
// ever holding the whole text in memory.
void WriteRepeated(const std::string& path, const std::string& head, const std::function<std::string(size_t)>& unit) {
  std::ofstream out(path, std::ios::binary);
  std::string block = head;
  size_t written = 0;
  for (size_t i = 0; written < kFileSize; ++i) {
    block += unit(i);
    if (block.size() >= (1u << 20)) {
      out << block;
      written += block.size();
      block.clear();
    }
  }
  ASSERT_TRUE(out.good());
}

enum class TStore { Ini, Hive };

struct THostileText {
  const char* what;
  TStore store;
  std::string head;  // written once before the repeated unit
  std::function<std::string(size_t)> unit;
};

struct TPeaks {
  long load = 0;
  long save = 0;
  bool saved = false;
};

constexpr char kFormKey[] = "Software\\My Company\\My Program\\Form1";
constexpr char kHiveHead[] =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\My Company\\My Program\\Form1]\r\n"
    "\"Caption\"=\"loaded\"\r\n";

// In the child: the load (the keys of the program's section, and a value)
// and the save (the section erased and written anew) of the INI file.
TPeaks MeasureIniInChild(const std::string& path) {
  TPeaks peaks;
  peaks.load = PeakOf([&] {
    TIniFile ini(path);
    TStringList names;
    ini.ReadSection("Form1", names);
    (void)ini.ReadString("Form1", "Caption", "");
  });
  peaks.save = PeakOf([&] {
    TIniFile ini(path);
    ini.EraseSection("Form1");
    ini.WriteString("Form1", "Caption", "saved");
    ini.UpdateFile();
  });
  peaks.saved = TIniFile(path).ReadString("Form1", "Caption", "") == "saved";
  return peaks;
}

// The same for the hive: the values of the program's key listed and one
// read, then the values deleted and one written anew.
TPeaks MeasureHiveInChild() {
  TPeaks peaks;
  peaks.load = PeakOf([&] {
    TRegistry registry;
    registry.OpenKey(kFormKey, false);
    TStringList names;
    registry.GetValueNames(names);
    (void)registry.ReadString("Caption");
    registry.CloseKey();
  });
  peaks.save = PeakOf([&] {
    TRegistry registry;
    registry.OpenKey(kFormKey, true);
    TStringList names;
    registry.GetValueNames(names);
    for (int i = 0; i < names.Count(); ++i) registry.DeleteValue(names[i]);
    registry.WriteString("Caption", "saved");
    registry.CloseKey();
  });
  TRegistry registry;
  peaks.saved = registry.OpenKey(kFormKey, false) && registry.ReadString("Caption") == "saved";
  return peaks;
}

void PrintTo(const THostileText& text, std::ostream* out) { *out << text.what; }

class StoreMemoryTest : public testing::TestWithParam<THostileText> {};

TEST_P(StoreMemoryTest, ALoadAndASaveNeedAtMostTwiceTheFileSize) {
  if (testing_support::kUnderAddressSanitizer) GTEST_SKIP() << "memory is not measurable under the address sanitizer";
  TTestFolder folder;
  const std::string path = GetParam().store == TStore::Ini ? folder.File("Settings.ini") : CurrentUserHivePath();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteRepeated(path, GetParam().head, GetParam().unit);
    const TPeaks peaks = GetParam().store == TStore::Ini ? MeasureIniInChild(path) : MeasureHiveInChild();
    const bool wrote = write(fds[1], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
    _exit(wrote ? 0 : 1);
  }
  close(fds[1]);
  TPeaks peaks;
  const bool read = ::read(fds[0], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  const long bound = 2 * static_cast<long>(kFileSize) + kSmallConstant;
  EXPECT_LE(peaks.load, bound) << GetParam().what << ": load peak " << peaks.load / 1048576 << " MB";
  EXPECT_LE(peaks.save, bound) << GetParam().what << ": save peak " << peaks.save / 1048576 << " MB";
  EXPECT_TRUE(peaks.saved) << GetParam().what;
  std::printf("%s: load %ld MB, save %ld MB for a %zu MB file\n", GetParam().what, peaks.load >> 20, peaks.save >> 20,
              kFileSize >> 20);
}

INSTANTIATE_TEST_SUITE_P(
    HundredMegabytes, StoreMemoryTest,
    testing::Values(
        THostileText{"empty lines", TStore::Ini, "", [](size_t) { return std::string(64, '\n'); }},
        THostileText{"empty lines in the program's own section", TStore::Ini, "[Form1]\r\n",
                     [](size_t) { return std::string(64, '\n'); }},
        THostileText{"section headers", TStore::Ini, "",
                     [](size_t i) { return "[Section" + std::to_string(i) + "]\r\n"; }},
        THostileText{"headers of the program's own section", TStore::Ini, "",
                     [](size_t) { return std::string("[Form1]\n"); }},
        THostileText{"empty lines in the hive", TStore::Hive, kHiveHead, [](size_t) { return std::string(64, '\n'); }},
        THostileText{"damaged lines in the hive", TStore::Hive, kHiveHead, [](size_t) { return std::string("x\n"); }},
        THostileText{"headers of the program's own key", TStore::Hive, kHiveHead,
                     [](size_t) { return "[HKEY_CURRENT_USER\\" + std::string(kFormKey) + "]\r\n"; }},
        THostileText{"distinct key headers in the hive", TStore::Hive, kHiveHead,
                     [](size_t i) { return "[HKEY_CURRENT_USER\\Software\\K" + std::to_string(i) + "]\r\n"; }}),
    [](const testing::TestParamInfo<THostileText>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
}  // namespace keepwise::platform
