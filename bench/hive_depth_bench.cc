// A save of a large hive whose keys lie 500 levels deep against one of the
// same size whose keys lie just below the root: the cost of a byte must not
// grow with the depth of the key it belongs to, or a deep hive holds the
// hive's lock for long enough that other programs' saves give up waiting.
//   SaveHive: a program opens its own small key, sets one value and closes
//             the key, through the registry service, which rewrites the whole
//             hive atomically;
//   RewriteHive: the same in memory alone, the hive read from its bytes and
//             written to a sink that keeps nothing, which leaves out the file
//             system's share of the cost.
// Both hives hold the same keys with the same values; only their paths
// differ. The argument is the hive's size in bytes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <keepwise/platform/stores/reg_hive.h>
#include <keepwise/platform/stores/registry.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::TRegHive;
using keepwise::platform::TRegistry;

constexpr int kHiveBytes = 10 << 20;
constexpr int kBranches = 16;
constexpr int kDeepLevels = 500;
const char* const kProgramKey = "Software\\Keepwise Bench\\Bench";

// Key `i` 500 names deep, root included: one of 16 branches that each run
// down 495 levels, where the keys sit side by side.
std::string DeepPath(int i) {
  std::string path = "HKEY_CURRENT_USER\\Software\\Deep\\Branch" + std::to_string(i % kBranches);
  for (int level = 5; level < kDeepLevels; ++level) path += "\\Level" + std::to_string(level);
  return path + "\\Key" + std::to_string(i);
}

std::string ShallowPath(int i) { return "HKEY_CURRENT_USER\\Software\\Shallow\\Key" + std::to_string(i); }

// A hive of at least `size` bytes: keys at the paths `pathOf` gives, each
// with a number, a text and a few bytes, as a window's settings have them.
std::string MakeHive(size_t size, const std::function<std::string(int)>& pathOf) {
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  char number[16];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(number, sizeof number, "%08x", static_cast<unsigned>(i));
    text += "\r\n[" + pathOf(i) + "]\r\n";
    text += "\"Left\"=dword:" + std::string(number) + "\r\n";
    text += "\"Caption\"=\"Window " + std::to_string(i) + "\"\r\n";
    text += "\"Data\"=hex:01,02,03,04,05,06,07,08\r\n";
  }
  return text;
}

// The hive in the benchmark's own folder, where the registry service finds it.
struct THiveFixture {
  THiveFixture(size_t size, const std::function<std::string(int)>& pathOf) : bytes(MakeHive(size, pathOf)) {
    const std::string path = keepwise::platform::CurrentUserHivePath();
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    testing_support::WriteWholeFile(path, bytes);
    chmod(path.c_str(), 0600);
  }
  testing_support::TTestFolder folder;  // before the hive: it sets XDG_CONFIG_HOME
  std::string bytes;
};

// The first key of the hive is still there with its values.
bool KeptItsKeys(const std::string& firstKeyPath) {
  TRegistry registry(keepwise::platform::KEY_READ);
  const std::string belowRoot = firstKeyPath.substr(firstKeyPath.find('\\') + 1);
  return registry.OpenKey(belowRoot, false) && registry.ReadString("Caption") == "Window 0";
}

void SaveHive(benchmark::State& state, const std::function<std::string(int)>& pathOf) {
  THiveFixture f(static_cast<size_t>(state.range(0)), pathOf);
  int saves = 0;
  for (auto _ : state) {
    TRegistry registry;
    registry.OpenKey(kProgramKey, true);
    registry.WriteString("Saved", std::to_string(++saves));
    registry.CloseKey();
  }
  if (!KeptItsKeys(pathOf(0))) state.SkipWithError("the saved hive lost keys");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}

// Counts what it is given and keeps none of it.
struct TCountingSink final : keepwise::platform::TContentSink {
  size_t bytes = 0;
  void Put(std::string_view piece) override { bytes += piece.size(); }
};

void RewriteHive(benchmark::State& state, const std::function<std::string(int)>& pathOf) {
  const std::string bytes = MakeHive(static_cast<size_t>(state.range(0)), pathOf);
  TCountingSink sink;
  for (auto _ : state) {
    TRegHive hive = TRegHive::Parse(bytes);
    hive.AddKey({"HKEY_CURRENT_USER", "Software", "Keepwise Bench", "Bench"}).SetText("Saved", "1");
    sink.bytes = 0;
    hive.Write(sink);
  }
  if (sink.bytes < bytes.size()) state.SkipWithError("the written hive is shorter than the one read");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_SaveHive_Deep(benchmark::State& state) { SaveHive(state, DeepPath); }
void BM_SaveHive_Shallow(benchmark::State& state) { SaveHive(state, ShallowPath); }
void BM_RewriteHive_Deep(benchmark::State& state) { RewriteHive(state, DeepPath); }
void BM_RewriteHive_Shallow(benchmark::State& state) { RewriteHive(state, ShallowPath); }

void Size(benchmark::internal::Benchmark* b) { b->Arg(kHiveBytes)->Unit(benchmark::kMillisecond)->UseRealTime(); }

BENCHMARK(BM_SaveHive_Deep)->Apply(Size);
BENCHMARK(BM_SaveHive_Shallow)->Apply(Size);
BENCHMARK(BM_RewriteHive_Deep)->Apply(Size);
BENCHMARK(BM_RewriteHive_Shallow)->Apply(Size);

}  // namespace

BENCHMARK_MAIN();
