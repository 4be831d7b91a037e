// The INI document writer. Starting from any text, a sequence of writes and
// erasures driven by the input is applied; the written text, read anew, must
// give back every value exactly as written, list every written key once, and
// list nothing else in a section that was erased. Names that no line can
// hold are refused with EIniFileException, and only those. Any value survives
// its quoted form. The writes, made again on another text the way the INI
// file service does when another program replaced the file (the changes
// recorded in a change log and made again on it), give that text the same
// sections and values.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/ini_support.h"
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/change_log.h>
#include <keepwise/platform/stores/ini_document.h>

namespace {

using keepwise::platform::TIniDocument;
using keepwise::platform::ReplayOn;
using keepwise::platform::TChangeLog;

// What the writes so far promise about one section.
struct TWrittenSection {
  std::string name;
  bool erased = false;  // erased since the text was read: it holds only what was written since
  std::vector<std::pair<std::string, std::string>> keys;  // first spelling written, last value
};

TWrittenSection& Find(std::vector<TWrittenSection>& sections, const std::string& name) {
  const std::string upper = fuzzing::UpperAscii(name);
  for (auto& section : sections) {
    if (fuzzing::UpperAscii(section.name) == upper) return section;
  }
  sections.push_back(TWrittenSection{name, false, {}});
  return sections.back();
}

// Names are picked often from a few that differ only in case, so that
// writes meet the same section and key again.
std::string ConsumeName(FuzzedDataProvider& input) {
  static const char* const kNames[] = {"Form1", "FORM1", "form1", "Caption", "caption", "Edit1.Text", "Other"};
  if (input.ConsumeBool()) return input.PickValueInArray(kNames);
  return input.ConsumeRandomLengthString(40);
}

void Write(TIniDocument& document, TChangeLog& journal, std::vector<TWrittenSection>& sections,
           const std::string& section, const std::string& key, const std::string& value) {
  const bool refused = TIniDocument::SectionNameProblem(section) || TIniDocument::KeyNameProblem(key);
  bool threw = false;
  try {
    const size_t place = document.Write(section, key, value);
    journal.Set(section, document.KeyAt(section, place), value);
  } catch (const keepwise::platform::EIniFileException&) {
    threw = true;
  }
  if (threw != refused) {
    fuzzing::PrintEscaped(threw ? "refused section" : "accepted section", section);
    fuzzing::PrintEscaped(threw ? "refused key" : "accepted key", key);
  }
  KEEPWISE_FUZZ_CHECK(threw == refused);
  if (threw) return;
  TWrittenSection& written = Find(sections, section);
  const std::string upper = fuzzing::UpperAscii(key);
  auto same = [&](const auto& entry) { return fuzzing::UpperAscii(entry.first) == upper; };
  auto existing = std::find_if(written.keys.begin(), written.keys.end(), same);
  if (existing != written.keys.end()) {
    existing->second = value;
  } else {
    written.keys.emplace_back(key, value);
  }
}

void CheckWritten(TIniDocument& document, const std::vector<TWrittenSection>& sections) {
  for (const TWrittenSection& section : sections) {
    const std::vector<std::string> listed = document.ListKeys(section.name);
    for (const auto& [key, value] : section.keys) {
      const std::optional<std::string> read = document.Read(section.name, key);
      if (read != value) {
        fuzzing::PrintEscaped("section", section.name);
        fuzzing::PrintEscaped("key", key);
        fuzzing::PrintEscaped("value written", value);
        fuzzing::PrintEscaped("value read", read.value_or("<missing>"));
      }
      KEEPWISE_FUZZ_CHECK(read == value);
      const std::string upper = fuzzing::UpperAscii(key);
      const auto times = std::count_if(listed.begin(), listed.end(),
                                       [&](const std::string& name) { return fuzzing::UpperAscii(name) == upper; });
      KEEPWISE_FUZZ_CHECK(times == 1);
    }
    if (section.erased) {
      std::vector<std::string> expected;
      for (const auto& entry : section.keys) expected.push_back(entry.first);
      KEEPWISE_FUZZ_CHECK(listed == expected);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string value = input.ConsumeRandomLengthString(200);
  KEEPWISE_FUZZ_CHECK(TIniDocument::DecodeValue(TIniDocument::EncodeValue(value)) == value);

  TIniDocument document(input.ConsumeRandomLengthString(2000));
  const std::string otherText = input.ConsumeRandomLengthString(2000);
  std::vector<TWrittenSection> sections;
  TChangeLog journal;
  while (input.remaining_bytes() > 0) {
    const std::string section = ConsumeName(input);
    if (input.ConsumeIntegralInRange(0, 4) == 0) {
      document.EraseSection(section);
      journal.Erase(section);
      TWrittenSection& erased = Find(sections, section);
      erased.erased = true;
      erased.keys.clear();
      continue;
    }
    const std::string key = ConsumeName(input);
    Write(document, journal, sections, section, key, input.ConsumeRandomLengthString(200));
  }
  CheckWritten(document, sections);

  const std::string written = document.Serialize();
  TIniDocument reread(written);
  KEEPWISE_FUZZ_CHECK(reread.Serialize() == written);
  CheckWritten(reread, sections);

  // Made again on another text, and from there once more on a third, as a
  // save that fails and is retried does.
  TIniDocument other(otherText);
  bool refused = false;
  TChangeLog madeOnOther;
  try {
    madeOnOther = ReplayOn(journal, other);
  } catch (const keepwise::platform::EIniFileException&) {
    refused = true;
  }
  KEEPWISE_FUZZ_CHECK(!refused);
  CheckWritten(other, sections);
  TIniDocument third(written);
  ReplayOn(madeOnOther, third);
  CheckWritten(third, sections);
  return 0;
}
