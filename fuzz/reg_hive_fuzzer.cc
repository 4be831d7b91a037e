// The .reg hive reader and writer. Any bytes parse without crashing, hanging
// or leaking; whatever tree they give is written as text that reads back as
// the same tree and is written again as the same text. The input also drives
// a sequence of edits (keys, values of every type, removals) whose hive must
// come back from its text unchanged, and the reader of .reg files for import
// reads each text as the hive does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include <keepwise/platform/stores/reg_file.h>
#include <keepwise/platform/stores/reg_hive.h>

namespace {

using keepwise::platform::TRegHive;
using keepwise::platform::TRegKey;

bool SameKey(const TRegKey& a, const TRegKey& b, const std::string& path) {
  const std::string here = path + "\\" + a.Name();
  if (a.Name() != b.Name()) {
    fuzzing::PrintEscaped("key name written", a.Name());
    fuzzing::PrintEscaped("key name read back", b.Name());
    return false;
  }
  const auto valuesA = a.Values();
  const auto valuesB = b.Values();
  if (valuesA.size() != valuesB.size()) {
    fuzzing::PrintEscaped("values differ in number below", here);
    return false;
  }
  for (auto va = valuesA.begin(), vb = valuesB.begin(); va != valuesA.end(); ++va, ++vb) {
    if (va->name != vb->name || va->type != vb->type || va->data != vb->data) {
      fuzzing::PrintEscaped("in key", here);
      fuzzing::PrintEscaped("value written", va->name + " type " + std::to_string(va->type) + " data " + va->data);
      fuzzing::PrintEscaped("value read back", vb->name + " type " + std::to_string(vb->type) + " data " + vb->data);
      return false;
    }
  }
  if (a.SubKeys().size() != b.SubKeys().size()) {
    fuzzing::PrintEscaped("sub keys differ in number below", here);
    return false;
  }
  for (auto ka = a.SubKeys().begin(), kb = b.SubKeys().begin(); ka != a.SubKeys().end(); ++ka, ++kb) {
    if (!SameKey(*ka, *kb, here)) return false;
  }
  return true;
}

// Roots() opens every key of both hives, so that their whole trees compare.
bool SameHive(TRegHive& a, TRegHive& b) {
  if (a.Roots().size() != b.Roots().size()) {
    std::fprintf(stderr, "%zu roots written, %zu read back\n", a.Roots().size(), b.Roots().size());
    return false;
  }
  for (auto ra = a.Roots().begin(), rb = b.Roots().begin(); ra != a.Roots().end(); ++ra, ++rb) {
    if (!SameKey(*ra, *rb, "")) return false;
  }
  return true;
}

// The reader of .reg files that tools import reads a hive's text line by
// line, deletions as lines of their own: made in order on an empty hive,
// its keys and values give the tree the hive read from that text.
void CheckFileReader(const std::string& text, TRegHive& read) {
  const keepwise::platform::TRegFileContent content = keepwise::platform::ReadRegFile(text);
  if (!content.problems.empty()) fuzzing::PrintEscaped("line the file reader cannot read", content.problems.front().text);
  KEEPWISE_FUZZ_CHECK(content.problems.empty());
  TRegHive made;
  for (const keepwise::platform::TRegFileKey& key : content.keys) {
    KEEPWISE_FUZZ_CHECK(!key.remove);
    TRegKey& added = made.AddKey(keepwise::platform::SplitKeyPath(key.path));
    for (const keepwise::platform::TRegFileValue& value : key.values) {
      if (value.remove) {
        added.DeleteValue(value.name);
      } else {
        added.SetValue(value.name, value.type, value.data);
      }
    }
  }
  const bool same = SameHive(made, read);
  if (!same) fuzzing::PrintEscaped("hive text", text);
  KEEPWISE_FUZZ_CHECK(same);
}

// Writing `hive` and reading the text back gives the same tree, nothing in
// the text is unreadable, and writing that tree gives the same text. The
// texts are written before the trees are walked: a hive writes the keys it
// never opened from the text it read, and those must mean the same as the
// keys decoded.
void CheckRoundTrip(TRegHive& hive) {
  const std::string text = hive.Serialize();
  TRegHive again = TRegHive::Parse(text);
  if (!again.UnreadableLines().empty()) {
    fuzzing::PrintEscaped("hive text", text);
    fuzzing::PrintEscaped("unreadable line", again.UnreadableLines().front().text);
  }
  KEEPWISE_FUZZ_CHECK(again.UnreadableLines().empty());
  if (again.Serialize() != text) fuzzing::PrintEscaped("hive text", text);
  KEEPWISE_FUZZ_CHECK(again.Serialize() == text);
  const bool same = SameHive(hive, again);
  if (!same) fuzzing::PrintEscaped("hive text", text);
  KEEPWISE_FUZZ_CHECK(same);
  CheckFileReader(text, again);
  // Opened, the keys are written from their decoded values: the same tree.
  TRegHive decoded = TRegHive::Parse(hive.Serialize());
  TRegHive reread = TRegHive::Parse(text);
  KEEPWISE_FUZZ_CHECK(SameHive(decoded, reread));
}

std::vector<std::string> ConsumePath(FuzzedDataProvider& input) {
  std::vector<std::string> path;
  const int depth = input.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < depth; ++i) path.push_back(input.ConsumeRandomLengthString(64));
  // Most edits go below the root the program uses, as a real hive's do.
  if (input.ConsumeBool()) path.front() = "HKEY_CURRENT_USER";
  return path;
}

uint32_t ConsumeType(FuzzedDataProvider& input) {
  // REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD.
  static constexpr uint32_t kTypes[] = {0, 1, 2, 3, 4, 7, 11};
  if (input.ConsumeIntegralInRange(0, 7) == 7) return input.ConsumeIntegral<uint32_t>();
  return input.PickValueInArray(kTypes);
}

std::string ConsumeData(FuzzedDataProvider& input, uint32_t type) {
  // Strings usually come the way TRegistry writes them; otherwise any bytes,
  // which a hive must keep as given all the same.
  if ((type == 1 || type == 2) && input.ConsumeBool()) {
    return keepwise::platform::TextToRegData(input.ConsumeRandomLengthString(256));
  }
  return input.ConsumeRandomLengthString(256);
}

void EditAndCheck(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TRegHive hive;
  while (input.remaining_bytes() > 0) {
    std::vector<std::string> path = ConsumePath(input);
    if (!keepwise::platform::IsValidKeyPath(path)) continue;
    switch (input.ConsumeIntegralInRange(0, 7)) {
      case 0:
        hive.RemoveKey(path);
        break;
      case 1:
        hive.AddKey(path);
        break;
      default: {
        TRegKey& key = hive.AddKey(path);
        const std::string name = input.ConsumeRandomLengthString(64);
        if (!keepwise::platform::IsValidValueName(name)) break;
        if (input.ConsumeIntegralInRange(0, 5) == 0) {
          key.DeleteValue(name);
        } else {
          const uint32_t type = ConsumeType(input);
          key.SetValue(name, type, ConsumeData(input, type));
        }
      }
    }
  }
  CheckRoundTrip(hive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TRegHive parsed = TRegHive::Parse(std::string(text));
  CheckRoundTrip(parsed);
  EditAndCheck(data, size);
  return 0;
}
