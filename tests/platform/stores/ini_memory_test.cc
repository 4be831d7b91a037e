// A load or a save of an INI file of N bytes needs at most about 2N of memory
// plus a small constant, whatever the file holds. Each case runs in a child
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
#include <fstream>
#include <functional>
#include <string>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/ini_file.h>

#include "tests/support/test_folder.h"

namespace keepwise::platform {
namespace {

using testing_support::TTestFolder;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;  // the sanitizer's own bookkeeping would be counted
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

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

struct THostileText {
  const char* what;
  std::string head;  // written once before the repeated unit
  std::function<std::string(size_t)> unit;
};

struct TPeaks {
  long load = 0;
  long save = 0;
  bool saved = false;
};

// In the child: the load (the keys of the program's section, and a value)
// and the save (the section erased and written anew) of the file.
TPeaks MeasureInChild(const std::string& path) {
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

class IniMemoryTest : public testing::TestWithParam<THostileText> {};

TEST_P(IniMemoryTest, ALoadAndASaveNeedAtMostTwiceTheFileSize) {
  if (!kMemoryIsMeasurable) GTEST_SKIP() << "memory is not measurable under the address sanitizer";
  TTestFolder folder;
  const std::string path = folder.File("Settings.ini");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    WriteRepeated(path, GetParam().head, GetParam().unit);
    const TPeaks peaks = MeasureInChild(path);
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
    HundredMegabytes, IniMemoryTest,
    testing::Values(THostileText{"empty lines", "", [](size_t) { return std::string(64, '\n'); }},
                    THostileText{"empty lines in the program's own section", "[Form1]\r\n",
                                 [](size_t) { return std::string(64, '\n'); }},
                    THostileText{"section headers", "",
                                 [](size_t i) { return "[Section" + std::to_string(i) + "]\r\n"; }},
                    THostileText{"headers of the program's own section", "", [](size_t) { return std::string("[Form1]\n"); }}),
    [](const testing::TestParamInfo<THostileText>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
}  // namespace keepwise::platform
