// One load or one save of a store in a process of its own: the first call a
// program makes, with nothing warmed up, and the peak memory it needs beyond
// what the process held before the call.
//
//   store_probe [ENTRIES [REPETITIONS]]
//
// prepares the files once (an INI file and a hive with ENTRIES entries each,
// as the store benchmarks make them), then runs every case REPETITIONS times,
// the cases interleaved, each in a new process started from this program's
// own file (fork and exec). Each line of output is one run:
//   <case> <entries> <file bytes> <milliseconds> <peak bytes beyond the start>
// The peak is read from /proc/self/status (VmHWM), after /proc/self/clear_refs
// has set it back to what the process held when the call began (memory freed
// before is given back to the system first, so that it cannot hide a cost).
#include <fcntl.h>
#include <glib.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_entries.h"
#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/core/component.h>
#include <keepwise/platform/core/published.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::TComponent;
using keepwise::platform::TIniFile;
using keepwise::platform::TRegistry;
using keepwise::platform::TStringList;

const char* const kRegistryKey = "Software\\Keepwise Bench\\Bench";

using bench_support::kSection;
using bench_support::MakeEntries;
using bench_support::TEntry;

// An owner with components C0, C1, ... whose Value a TKeepwise remembers.
class TProbeItem : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TProbeItem)
 public:
  using TComponent::TComponent;

 private:
  int32_t value_ = 0;
};

KEEPWISE_PUBLISH_CLASS(TProbeItem, keepwise::platform::TComponent, Field("Value", &TProbeItem::value_))

struct TProbeOwner {
  TProbeOwner(int entries, keepwise::TStoreTarget target, const std::string& iniFile)
      : owner(std::make_unique<TComponent>(nullptr)) {
    owner->SetName("ProbeForm");
    keepwise = new keepwise::TKeepwise(owner.get());
    keepwise->SetName("Keepwise1");
    keepwise->SetRegKey("Software\\Keepwise Probe");
    keepwise->SetStoreTarget(target);
    keepwise->SetIniFile(iniFile);
    for (int i = 0; i < entries; ++i) {
      auto* item = new TProbeItem(owner.get());
      item->SetName("C" + std::to_string(i));
      keepwise->StoredProps()->Add("C" + std::to_string(i) + ".Value");
    }
  }
  std::unique_ptr<TComponent> owner;
  keepwise::TKeepwise* keepwise;  // owned by owner
};

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

// Gives the memory freed so far back to the system first: a call must not
// look lean by reusing what the preparation freed.
void ResetPeak() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The cases: each does one call on prepared files, and its peak memory is
// set against the size of the one file it reads or writes.
struct TCase {
  const char* name;
  std::function<void(const std::vector<TEntry>&, const std::string& ini)> run;
  bool registryFile;  // the file it reads or writes is the hive, not the INI file
};

size_t Sink(size_t bytes) {
  static volatile size_t sink;
  sink = bytes;
  return sink;
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"ini_load",
       [](const std::vector<TEntry>&, const std::string& ini) {
         TIniFile file(ini);
         TStringList names;
         file.ReadSection(kSection, names);
         size_t bytes = 0;
         for (int i = 0; i < names.Count(); ++i) bytes += file.ReadString(kSection, names[i], "").size();
         Sink(bytes);
       },
       false},
      {"ini_save",
       [](const std::vector<TEntry>& entries, const std::string& ini) {
         TIniFile file(ini);
         file.EraseSection(kSection);
         for (const TEntry& e : entries) file.WriteString(kSection, e.key, e.value);
         file.UpdateFile();
       },
       false},
      {"gkeyfile_load",
       [](const std::vector<TEntry>&, const std::string& ini) {
         GKeyFile* file = g_key_file_new();
         size_t bytes = 0;
         if (g_key_file_load_from_file(file, ini.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
           gsize length = 0;
           gchar** keys = g_key_file_get_keys(file, kSection, &length, nullptr);
           for (gsize i = 0; i < length; ++i) {
             gchar* value = g_key_file_get_value(file, kSection, keys[i], nullptr);
             if (value) bytes += std::strlen(value);
             g_free(value);
           }
           g_strfreev(keys);
         }
         g_key_file_free(file);
         Sink(bytes);
       },
       false},
      {"gkeyfile_save",
       [](const std::vector<TEntry>& entries, const std::string& ini) {
         GKeyFile* file = g_key_file_new();
         g_key_file_load_from_file(file, ini.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
         g_key_file_remove_group(file, kSection, nullptr);
         for (const TEntry& e : entries) g_key_file_set_value(file, kSection, e.key.c_str(), e.value.c_str());
         g_key_file_save_to_file(file, ini.c_str(), nullptr);
         g_key_file_free(file);
       },
       false},
      {"registry_load",
       [](const std::vector<TEntry>&, const std::string&) {
         TRegistry registry(keepwise::platform::KEY_READ);
         TStringList names;
         registry.OpenKey(kRegistryKey, false);
         registry.GetValueNames(names);
         size_t bytes = 0;
         for (int i = 0; i < names.Count(); ++i) bytes += registry.ReadString(names[i]).size();
         Sink(bytes);
       },
       true},
      {"registry_save",
       [](const std::vector<TEntry>& entries, const std::string&) {
         TRegistry registry;
         TStringList names;
         registry.OpenKey(kRegistryKey, true);
         registry.GetValueNames(names);
         for (int i = 0; i < names.Count(); ++i) registry.DeleteValue(names[i]);
         for (const TEntry& e : entries) registry.WriteString(e.key, e.value);
         registry.CloseKey();
       },
       true},
  };
  return cases;
}

// LoadProps and SaveProps: the owner is built before the call, so the peak
// counts only what the call needs beyond it.
void RunProps(const std::string& name, int entries, const std::string& folder) {
  const bool registry = name.find("registry") != std::string::npos;
  const std::string ini = folder + "/Props.ini";
  // IniFile names a file relative to the program's folder.
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exeFolder(self, length > 0 ? static_cast<size_t>(length) : 0);
  exeFolder.resize(exeFolder.rfind('/') + 1);
  TProbeOwner owner(entries, registry ? keepwise::stRegistry : keepwise::stIniFile,
                    ini.substr(ini.rfind(exeFolder, 0) == 0 ? exeFolder.size() : 0));
  const std::string file = registry ? keepwise::platform::CurrentUserHivePath() : ini;
  if (name.find("prepare") != std::string::npos) {
    owner.keepwise->SaveProps();  // the file that the measured calls load or replace
    return;
  }
  const bool load = name.find("load") != std::string::npos;
  ResetPeak();
  const long before = StatusKilobytes("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  if (load) owner.keepwise->LoadProps();
  else owner.keepwise->SaveProps();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const long peak = StatusKilobytes("VmHWM:");
  std::printf("%s %d %ld %.3f %ld\n", name.c_str(), entries, FileSize(file), took.count(), (peak - before) * 1024);
}

void RunOne(const std::string& name, int entries, const std::string& folder) {
  // HOME and XDG_CONFIG_HOME came with the environment from the parent.
  if (name.rfind("props_", 0) == 0) return RunProps(name, entries, folder);
  const std::vector<TEntry> entriesList = MakeEntries(entries);
  const std::string ini = folder + "/Settings.ini";
  for (const TCase& c : Cases()) {
    if (name != c.name) continue;
    const std::string file = c.registryFile ? keepwise::platform::CurrentUserHivePath() : ini;
    const long fileBytes = FileSize(file);
    ResetPeak();
    const long before = StatusKilobytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    c.run(entriesList, ini);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const long peak = StatusKilobytes("VmHWM:");
    std::printf("%s %d %ld %.3f %ld\n", c.name, entries, fileBytes, took.count(), (peak - before) * 1024);
  }
}

int RunChild(const char* self, const std::string& name, int entries, const std::string& folder) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    const std::string count = std::to_string(entries);
    execl(self, self, "--one", name.c_str(), count.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--one") == 0) {
    RunOne(argv[2], std::atoi(argv[3]), argv[4]);
    return 0;
  }
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  testing_support::TTestFolder folder;  // HOME and XDG_CONFIG_HOME point into it
  const std::vector<TEntry> entriesList = MakeEntries(entries);
  const std::string text = bench_support::MakeIniFile(entriesList);
  {
    TRegistry registry;
    registry.OpenKey(kRegistryKey, true);
    for (const TEntry& e : entriesList) registry.WriteString(e.key, e.value);
    registry.CloseKey();
  }
  std::vector<std::string> names;
  for (const TCase& c : Cases()) names.push_back(c.name);
  for (const char* props : {"props_ini_load", "props_ini_save", "props_registry_load", "props_registry_save"})
    names.push_back(props);
  for (const char* prepare : {"props_ini_prepare", "props_registry_prepare"}) {
    if (RunChild(argv[0], prepare, entries, folder.Path()) != 0) return 1;
  }
  for (int round = 0; round < repetitions; ++round) {
    for (const std::string& name : names) {
      // Every run starts from the same files: a save must not feed the next.
      testing_support::WriteWholeFile(folder.File("Settings.ini"), text);
      if (RunChild(argv[0], name, entries, folder.Path()) != 0) {
        std::fprintf(stderr, "%s failed\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}
