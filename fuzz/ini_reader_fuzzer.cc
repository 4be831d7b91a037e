// The INI document reader. Any bytes parse without crashing, hanging or
// leaking; a document written back unchanged is the same bytes; every key
// that a section lists can be read; and a section that is erased lists
// nothing afterwards while every other section reads as before. Each section
// lists the keys that Windows finds in it, and every value not in this
// library's escaped form reads as Windows reads it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/ini_support.h"
#include <keepwise/platform/stores/ini_document.h>

namespace {

using keepwise::platform::TIniDocument;

// Every key each named section lists, with the value read for it.
using TSnapshot = std::map<std::string, std::vector<std::pair<std::string, std::optional<std::string>>>>;

TSnapshot Snapshot(TIniDocument& document, const std::vector<std::string>& sections) {
  TSnapshot snapshot;
  for (const std::string& section : sections) {
    auto& entries = snapshot[fuzzing::UpperAscii(section)];
    if (!entries.empty()) continue;
    for (const std::string& key : document.ListKeys(section)) entries.emplace_back(key, document.Read(section, key));
  }
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TIniDocument document(bytes);
  if (document.Serialize() != bytes) fuzzing::PrintEscaped("written back", document.Serialize());
  KEEPWISE_FUZZ_CHECK(document.Serialize() == bytes);

  std::vector<std::string> sections = fuzzing::SectionNamesIn(bytes);
  const TSnapshot before = Snapshot(document, sections);
  for (const auto& [section, entries] : before) {
    for (const auto& [key, value] : entries) KEEPWISE_FUZZ_CHECK(value.has_value());
  }
  // Each section lists the keys Windows finds in it, and each value that is
  // not in the escaped form reads as Windows reads it.
  for (const std::string& section : sections) {
    const auto& entries = before.at(fuzzing::UpperAscii(section));
    const std::vector<fuzzing::TWindowsEntry> windows = fuzzing::WindowsReading(bytes, section);
    KEEPWISE_FUZZ_CHECK(entries.size() == windows.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      KEEPWISE_FUZZ_CHECK(entries[i].first == windows[i].key);
      if (windows[i].escapedForm || entries[i].second == windows[i].value) continue;
      fuzzing::PrintEscaped("section", section);
      fuzzing::PrintEscaped("key", windows[i].key);
      fuzzing::PrintEscaped("read", entries[i].second.value_or("<missing>"));
      fuzzing::PrintEscaped("Windows reads", windows[i].value);
      KEEPWISE_FUZZ_CHECK(entries[i].second == windows[i].value);
    }
  }
  if (sections.empty()) return 0;

  // Erase one of the sections and read the written text anew.
  const std::string erased = sections[size % sections.size()];
  KEEPWISE_FUZZ_CHECK(document.EraseSection(erased));
  const std::string written = document.Serialize();
  TIniDocument reread(written);
  KEEPWISE_FUZZ_CHECK(reread.Serialize() == written);
  KEEPWISE_FUZZ_CHECK(reread.ListKeys(erased).empty());
  TSnapshot after = Snapshot(reread, sections);
  TSnapshot expected = before;
  expected[fuzzing::UpperAscii(erased)].clear();
  if (after != expected) fuzzing::PrintEscaped("after erasing section", erased);
  KEEPWISE_FUZZ_CHECK(after == expected);
  return 0;
}
