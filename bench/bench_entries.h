// The entries the store benchmarks save and load, the same for every store
// and every program that measures them.
#pragma once

#include <string>
#include <vector>

namespace bench_support {

// The section (and, below the benchmark's key, the registry key) they go to.
inline const char* const kSection = "Bench";

struct TEntry {
  std::string key;
  std::string value;
};

// Keys and values like those a form's settings produce: numbers and texts.
inline std::vector<TEntry> MakeEntries(int count) {
  std::vector<TEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string key = "C" + std::to_string(i) + (i % 2 ? ".Text" : ".Value");
    std::string value = i % 2 ? "Some text " + std::to_string(i) : std::to_string(-16777211 + i);
    entries.push_back({std::move(key), std::move(value)});
  }
  return entries;
}

// An INI file with the entries in kSection, and a small section before and
// after it, so that a save has bytes outside its section to keep.
inline std::string MakeIniFile(const std::vector<TEntry>& entries) {
  std::string text = "# settings of the benchmark\n[Before]\nLeft=311\nTop=117\nCaption=Keepwise Demo\n";
  text += "[" + std::string(kSection) + "]\n";
  for (const TEntry& e : entries) text += e.key + "=" + e.value + "\n";
  text += "[After]\nWidth=410\nHeight=395\n";
  return text;
}

}  // namespace bench_support
