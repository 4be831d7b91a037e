// The INI service's own load and save against GLib's GKeyFile doing the same
// steps on the same files, the registry service doing them on the same
// entries, and all against the floor of touching the file's bytes at all:
//   load: open the file, list the keys of one section, read every value;
//   save: on the existing file, drop the section, write every key again and
//         replace the file atomically (temporary file, fsync, rename).
// The file holds a small section before and after the measured one, so that
// a save has bytes outside its section to keep.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_entries.h"
#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/support/test_folder.h"

namespace {

using bench_support::kSection;
using bench_support::MakeEntries;
using bench_support::TEntry;

// One prepared file per benchmark, in the benchmark's own folder.
struct TFixture {
  explicit TFixture(int count) : entries(MakeEntries(count)), bytes(bench_support::MakeIniFile(entries)), path(folder.File("Settings.ini")) {
    testing_support::WriteWholeFile(path, bytes);
  }
  testing_support::TTestFolder folder;
  std::vector<TEntry> entries;
  std::string bytes;
  std::string path;
};

void CountItems(benchmark::State& state, size_t entries) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
}

// --- what each library sees in the file, used to check the benchmarks' work

size_t KeepwiseKeyCount(const std::string& path, const char* section) {
  keepwise::platform::TIniFile ini(path);
  keepwise::platform::TStringList names;
  ini.ReadSection(section, names);
  return static_cast<size_t>(names.Count());
}

size_t GKeyFileKeyCount(const std::string& path, const char* section) {
  GKeyFile* file = g_key_file_new();
  gsize length = 0;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
    g_strfreev(g_key_file_get_keys(file, section, &length, nullptr));
  }
  g_key_file_free(file);
  return length;
}

// Both libraries must find the whole section and the neighbours intact.
bool FileIsWhole(const TFixture& f) {
  const size_t n = f.entries.size();
  return KeepwiseKeyCount(f.path, kSection) == n && GKeyFileKeyCount(f.path, kSection) == n &&
         KeepwiseKeyCount(f.path, "Before") == 3 && GKeyFileKeyCount(f.path, "After") == 2;
}

// --- load

void BM_Load_Keepwise(benchmark::State& state) {
  TFixture f(static_cast<int>(state.range(0)));
  size_t valueBytes = 0;
  for (auto _ : state) {
    keepwise::platform::TIniFile ini(f.path);
    keepwise::platform::TStringList names;
    ini.ReadSection(kSection, names);
    valueBytes = 0;
    for (int i = 0; i < names.Count(); ++i) valueBytes += ini.ReadString(kSection, names[i], "").size();
    benchmark::DoNotOptimize(valueBytes);
  }
  if (valueBytes == 0) state.SkipWithError("the INI service read no values");
  CountItems(state, f.entries.size());
}

void BM_Load_GKeyFile(benchmark::State& state) {
  TFixture f(static_cast<int>(state.range(0)));
  size_t valueBytes = 0;
  for (auto _ : state) {
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    valueBytes = 0;
    if (g_key_file_load_from_file(file, f.path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
      gsize length = 0;
      gchar** keys = g_key_file_get_keys(file, kSection, &length, &error);
      for (gsize i = 0; i < length; ++i) {
        gchar* value = g_key_file_get_value(file, kSection, keys[i], nullptr);
        if (value) valueBytes += std::char_traits<char>::length(value);
        g_free(value);
      }
      g_strfreev(keys);
    }
    if (error) g_error_free(error);
    g_key_file_free(file);
    benchmark::DoNotOptimize(valueBytes);
  }
  if (valueBytes == 0) state.SkipWithError("GKeyFile read no values");
  CountItems(state, f.entries.size());
}

// Reading the file's bytes once: no program can load it faster.
void BM_Load_Floor(benchmark::State& state) {
  TFixture f(static_cast<int>(state.range(0)));
  std::string buffer;
  for (auto _ : state) {
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    fstat(fd, &info);
    buffer.resize(static_cast<size_t>(info.st_size));
    ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (buffer != f.bytes) state.SkipWithError("the file did not read back whole");
  CountItems(state, f.entries.size());
}

// --- save

void BM_Save_Keepwise(benchmark::State& state) {
  TFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    keepwise::platform::TIniFile ini(f.path);
    ini.EraseSection(kSection);
    for (const TEntry& e : f.entries) ini.WriteString(kSection, e.key, e.value);
    ini.UpdateFile();
  }
  if (!FileIsWhole(f)) state.SkipWithError("the saved file lost entries");
  CountItems(state, f.entries.size());
}

void BM_Save_GKeyFile(benchmark::State& state) {
  TFixture f(static_cast<int>(state.range(0)));
  bool saved = true;
  for (auto _ : state) {
    GKeyFile* file = g_key_file_new();
    // Keeping the other sections means reading the file first, as the INI
    // service does at its first change.
    saved &= g_key_file_load_from_file(file, f.path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr) != FALSE;
    g_key_file_remove_group(file, kSection, nullptr);
    for (const TEntry& e : f.entries) g_key_file_set_value(file, kSection, e.key.c_str(), e.value.c_str());
    saved &= g_key_file_save_to_file(file, f.path.c_str(), nullptr) != FALSE;
    g_key_file_free(file);
  }
  if (!saved || !FileIsWhole(f)) state.SkipWithError("GKeyFile did not save the file whole");
  CountItems(state, f.entries.size());
}

// Writing the bytes to a temporary file, fsync, rename: the least an atomic
// and durable replacement costs.
void BM_Save_Floor(benchmark::State& state) {
  TFixture f(static_cast<int>(state.range(0)));
  const std::string temporary = f.path + ".tmp";
  bool saved = true;
  for (auto _ : state) {
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    saved &= write(fd, f.bytes.data(), f.bytes.size()) == static_cast<ssize_t>(f.bytes.size());
    saved &= fsync(fd) == 0;
    saved &= close(fd) == 0;
    saved &= std::rename(temporary.c_str(), f.path.c_str()) == 0;
  }
  if (!saved || !FileIsWhole(f)) state.SkipWithError("the floor's replacement failed");
  CountItems(state, f.entries.size());
}

// --- the registry service on the same entries: one key holds them all

const char* const kRegistryKey = "Software\\Keepwise Bench\\Bench";

// A hive whose key holds the entries, saved by the registry service itself.
struct TRegistryFixture {
  explicit TRegistryFixture(int count) : entries(MakeEntries(count)) {
    keepwise::platform::TRegistry registry;
    registry.OpenKey(kRegistryKey, true);
    for (const TEntry& e : entries) registry.WriteString(e.key, e.value);
    registry.CloseKey();
  }
  testing_support::TTestFolder folder;  // the hive lands in its XDG_CONFIG_HOME
  std::vector<TEntry> entries;
};

size_t RegistryValueCount() {
  keepwise::platform::TRegistry registry(keepwise::platform::KEY_READ);
  keepwise::platform::TStringList names;
  if (registry.OpenKey(kRegistryKey, false)) registry.GetValueNames(names);
  return static_cast<size_t>(names.Count());
}

void BM_Load_Registry(benchmark::State& state) {
  TRegistryFixture f(static_cast<int>(state.range(0)));
  size_t valueBytes = 0;
  for (auto _ : state) {
    keepwise::platform::TRegistry registry(keepwise::platform::KEY_READ);
    keepwise::platform::TStringList names;
    registry.OpenKey(kRegistryKey, false);
    registry.GetValueNames(names);
    valueBytes = 0;
    for (int i = 0; i < names.Count(); ++i) valueBytes += registry.ReadString(names[i]).size();
    benchmark::DoNotOptimize(valueBytes);
  }
  if (valueBytes == 0) state.SkipWithError("the registry service read no values");
  CountItems(state, f.entries.size());
}

// What a save of a form does: every value of the key deleted, every entry
// written again, the hive replaced atomically.
void BM_Save_Registry(benchmark::State& state) {
  TRegistryFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    keepwise::platform::TRegistry registry;
    keepwise::platform::TStringList names;
    registry.OpenKey(kRegistryKey, true);
    registry.GetValueNames(names);
    for (int i = 0; i < names.Count(); ++i) registry.DeleteValue(names[i]);
    for (const TEntry& e : f.entries) registry.WriteString(e.key, e.value);
    registry.CloseKey();
  }
  if (RegistryValueCount() != f.entries.size()) state.SkipWithError("the saved hive lost entries");
  CountItems(state, f.entries.size());
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime(); }

BENCHMARK(BM_Load_Keepwise)->Apply(Sizes);
BENCHMARK(BM_Load_GKeyFile)->Apply(Sizes);
BENCHMARK(BM_Load_Floor)->Apply(Sizes);
BENCHMARK(BM_Save_Keepwise)->Apply(Sizes);
BENCHMARK(BM_Save_GKeyFile)->Apply(Sizes);
BENCHMARK(BM_Save_Floor)->Apply(Sizes);
BENCHMARK(BM_Load_Registry)->Apply(Sizes);
BENCHMARK(BM_Save_Registry)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
