/*
 * Builds a component with four published text properties and a TKeepwise set up to save them, and
 * gives the tests the means to fill it, load it back and find the file behind each store. One
 * table of property names drives it all: the constructor registers those names for saving, SetAll
 * derives the values from them, and ExpectLoads compares what a load brought back with the same
 * names.
 */
#include "tests/persistence/stress/stress_support.h"

#include <gtest/gtest.h>

#include <keepwise/platform/stores/registry.h>

namespace stress {

// The order must match texts_ in the header, because SetAll and ExpectLoads pair names with texts
// by index.
const char* const TTextWindow::kPropertyNames[kPropertyCount] = {"A", "B", "C", "D"};

KEEPWISE_PUBLISH_CLASS(TTextWindow, keepwise::platform::TComponent,
              Field("A", &TTextWindow::a_),
              Field("B", &TTextWindow::b_),
              Field("C", &TTextWindow::c_),
              Field("D", &TTextWindow::d_))

TTextWindow::TTextWindow(const std::string& name, const testing_support::TTestFolder& folder,
                         keepwise::TStoreTarget target)
    : TComponent(nullptr) {
  SetName(name);
  keepwise_ = new keepwise::TKeepwise(this);
  keepwise_->SetName("Keepwise1");
  for (const char* property : kPropertyNames) keepwise_->StoredProps()->Add(property);
  keepwise_->SetIniFile(folder.RelativeToExe() + "Settings.ini");
  keepwise_->SetRegKey(kStressRegKey);
  keepwise_->SetStoreTarget(target);
}

void TTextWindow::SetAll(const std::string& prefix) {
  for (int i = 0; i < kPropertyCount; ++i) *texts_[i] = prefix + kPropertyNames[i];
}

std::string StoreFilePath(const testing_support::TTestFolder& folder, keepwise::TStoreTarget target) {
  return target == keepwise::stIniFile ? folder.File("Settings.ini") : keepwise::platform::CurrentUserHivePath();
}

const char* StoreName(keepwise::TStoreTarget target) {
  return target == keepwise::stIniFile ? "IniFile" : "Registry";
}

void ExpectLoads(TTextWindow& window, const std::string& prefix) {
  // Overwrites the values left by the last save, so a load that restores nothing fails the check.
  window.SetAll("");
  window.Keepwise().LoadProps();
  for (int i = 0; i < TTextWindow::kPropertyCount; ++i) {
    EXPECT_EQ(window.Text(i), prefix + TTextWindow::kPropertyNames[i]) << "property " << TTextWindow::kPropertyNames[i];
  }
}

// A path without a slash comes back whole from both: rfind gives npos, and npos + 1 wraps to 0 in
// NameOf.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace stress
