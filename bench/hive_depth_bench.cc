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

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/stores/reg_hive.h>
#include <keepwise/platform/stores/registry.h>
#include <keepwise/platform/stores/store_file.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::TRegHive;
using keepwise::platform::TRegistry;

constexpr int kHiveBytes = 10 << 20;
constexpr int kDeepLevels = 500;
constexpr int kDeepBranches = 2;
const std::vector<std::string> kProgramKey = {"HKEY_CURRENT_USER", "Software", "Keepwise Bench", "Bench"};

// Hive text as the registry service writes it, so that every save writes the
// bytes it read and each measures the same hive: every key after its parent,
// the parents included, each after a blank line.
class THiveText {
 public:
  // Appends the key `names` with the values `values` (lines), after every
  // parent of it that the key before it did not have.
  void Add(const std::vector<std::string>& names, const std::string& values) {
    size_t same = 0;
    while (same < last_.size() && same < names.size() && last_[same] == names[same]) ++same;
    std::string path;
    for (size_t depth = 0; depth < names.size(); ++depth) {
      path += (depth == 0 ? "" : "\\") + names[depth];
      if (depth >= same) text_ += "\r\n[" + path + "]\r\n" + (depth + 1 == names.size() ? values : "");
    }
    last_ = names;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_ = "Windows Registry Editor Version 5.00\r\n";
  std::vector<std::string> last_;
};

// A number, a text and a few bytes, as a window's settings have them.
std::string ValuesOfKey(int i) {
  char number[16];
  std::snprintf(number, sizeof number, "%08x", static_cast<unsigned>(i));
  return "\"Left\"=dword:" + std::string(number) + "\r\n\"Caption\"=\"Window " + std::to_string(i) +
         "\"\r\n\"Data\"=hex:01,02,03,04,05,06,07,08\r\n";
}

// Keys side by side below `parent` (in branches of `perBranch` bytes, each
// branch's parent made by `branch`) until the hive holds `size` bytes, then
// the key the benchmark's program saves.
std::string MakeHive(size_t size, size_t perBranch, const std::function<std::vector<std::string>(int)>& branch) {
  THiveText hive;
  int key = 0;
  for (int number = 0; hive.Text().size() < size; ++number) {
    std::vector<std::string> parent = branch(number);
    const size_t end = std::min(size, hive.Text().size() + perBranch);
    while (hive.Text().size() < end) {
      std::vector<std::string> names = parent;
      names.push_back("Key" + std::to_string(key));
      hive.Add(names, ValuesOfKey(key++));
    }
  }
  hive.Add(kProgramKey, "\"Saved\"=\"0\"\r\n");
  return hive.Text();
}

// Keys 500 names deep, root included: two branches that each run down 495
// levels, where the keys sit side by side.
std::string DeepHive(size_t size) {
  return MakeHive(size, size / kDeepBranches, [](int number) {
    std::vector<std::string> names = {"HKEY_CURRENT_USER", "Software", "Deep", "Branch" + std::to_string(number)};
    for (int level = 5; level < kDeepLevels; ++level) names.push_back("Level" + std::to_string(level));
    return names;
  });
}

// Keys just below the root.
std::string ShallowHive(size_t size) {
  return MakeHive(size, size, [](int) { return std::vector<std::string>{"HKEY_CURRENT_USER", "Software", "Shallow"}; });
}

// True when the hive reads back as the service would write it.
bool IsAsWritten(const std::string& bytes) { return TRegHive::Parse(bytes).Serialize() == bytes; }

// The hive in the benchmark's own folder, where the registry service finds it.
struct THiveFixture {
  explicit THiveFixture(std::string hive) : bytes(std::move(hive)) {
    const std::string path = keepwise::platform::CurrentUserHivePath();
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    testing_support::WriteWholeFile(path, bytes);
    chmod(path.c_str(), 0600);
  }
  testing_support::TTestFolder folder;  // before the hive: it sets XDG_CONFIG_HOME
  std::string bytes;
};

// The hive after `saves` saves: every key as it was, and the program's
// value the last one saved.
bool SavedWhole(const std::string& bytes, int saves) {
  std::string expected = bytes;
  const std::string first = "\"Saved\"=\"0\"";
  expected.replace(expected.rfind(first), first.size(), "\"Saved\"=\"" + std::to_string(saves) + "\"");
  return testing_support::ReadWholeFile(keepwise::platform::CurrentUserHivePath()) == expected;
}

void SaveHive(benchmark::State& state, const std::function<std::string(size_t)>& makeHive) {
  THiveFixture f(makeHive(static_cast<size_t>(state.range(0))));
  if (!IsAsWritten(f.bytes)) state.SkipWithError("the hive is not as the service writes it");
  int saves = 0;
  for (auto _ : state) {
    TRegistry registry;
    registry.OpenKey("Software\\Keepwise Bench\\Bench", true);
    registry.WriteString("Saved", std::to_string(++saves));
    registry.CloseKey();
  }
  if (!SavedWhole(f.bytes, saves)) state.SkipWithError("the saved hive is not the hive read with the value saved");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}

// Counts what it is given and keeps none of it.
struct TCountingSink final : keepwise::platform::TContentSink {
  size_t bytes = 0;
  void Put(std::string_view piece) override { bytes += piece.size(); }
};

void RewriteHive(benchmark::State& state, const std::function<std::string(size_t)>& makeHive) {
  const std::string bytes = makeHive(static_cast<size_t>(state.range(0)));
  if (!IsAsWritten(bytes)) state.SkipWithError("the hive is not as the service writes it");
  TCountingSink sink;
  for (auto _ : state) {
    TRegHive hive = TRegHive::Parse(bytes);
    hive.AddKey(kProgramKey).SetText("Saved", "1");
    sink.bytes = 0;
    hive.Write(sink);
  }
  if (sink.bytes != bytes.size()) state.SkipWithError("the written hive is not the size of the one read");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_SaveHive_Deep(benchmark::State& state) { SaveHive(state, DeepHive); }
void BM_SaveHive_Shallow(benchmark::State& state) { SaveHive(state, ShallowHive); }
void BM_RewriteHive_Deep(benchmark::State& state) { RewriteHive(state, DeepHive); }
void BM_RewriteHive_Shallow(benchmark::State& state) { RewriteHive(state, ShallowHive); }

void Size(benchmark::internal::Benchmark* b) { b->Arg(kHiveBytes)->Unit(benchmark::kMillisecond)->UseRealTime(); }

BENCHMARK(BM_SaveHive_Deep)->Apply(Size);
BENCHMARK(BM_SaveHive_Shallow)->Apply(Size);
BENCHMARK(BM_RewriteHive_Deep)->Apply(Size);
BENCHMARK(BM_RewriteHive_Shallow)->Apply(Size);

}  // namespace

BENCHMARK_MAIN();
