// Shared pieces of the stress tests of TKeepwise: a window whose remembered
// properties are plain texts and a look at what a folder holds. Child
// processes come from tests/support/child_process.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/core/component.h>
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace keepwise {
// Names the store in test output.
inline void PrintTo(TStoreTarget target, std::ostream* out) { *out << (target == stIniFile ? "stIniFile" : "stRegistry"); }
}  // namespace keepwise

namespace stress {

// A window that remembers four text properties, A to D, in the store chosen.
// Its TKeepwise keeps the INI file in `folder` and the registry key below
// "Software\Keepwise Stress".
class TTextWindow : public keepwise::platform::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TTextWindow)
 public:
  static constexpr int kPropertyCount = 4;
  static const char* const kPropertyNames[kPropertyCount];

  TTextWindow(const std::string& name, const testing_support::TTestFolder& folder, keepwise::TStoreTarget target);

  std::string& Text(int index) { return *texts_[index]; }
  // Gives every property the value `prefix` + its name.
  void SetAll(const std::string& prefix);
  keepwise::TKeepwise& Keepwise() { return *keepwise_; }

 private:
  std::string a_, b_, c_, d_;
  std::string* const texts_[kPropertyCount] = {&a_, &b_, &c_, &d_};
  keepwise::TKeepwise* keepwise_;  // owned by the window
};

inline const char kStressRegKey[] = "Software\\Keepwise Stress";

// The file that holds `target`'s entries for a TTextWindow in `folder`.
std::string StoreFilePath(const testing_support::TTestFolder& folder, keepwise::TStoreTarget target);
const char* StoreName(keepwise::TStoreTarget target);

// Loads `window` after clearing its properties and checks, as a test
// expectation, that each came back as `prefix` + its name.
void ExpectLoads(TTextWindow& window, const std::string& prefix);

// The folder part of a path and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The names of the entries of `folder` (not "." and ".."), sorted.
using testing_support::FolderEntries;

}  // namespace stress
