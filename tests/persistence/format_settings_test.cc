// The user's number settings hold still for one LoadProps or SaveProps call
// and a change of them applies from the next call. The probe below changes
// the settings in the middle of a call, as a user changing the locale while
// a window loads would.
#include <keepwise/persistence/keepwise.h>

#include <gtest/gtest.h>

#include <string>

#include <keepwise/platform/core/component.h>
#include <keepwise/platform/core/locale_settings.h>
#include <keepwise/platform/core/published.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::SetFormatSettingsOverride;
using keepwise::platform::TComponent;
using keepwise::platform::TFormatSettings;

TFormatSettings Separator(const char* decimal) {
  TFormatSettings settings;
  settings.decimalSeparator = decimal;
  return settings;
}

// Two floats around a property that switches the decimal separator to
// `next` whenever it is read or written.
class TLocaleProbe : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TLocaleProbe)
 public:
  using TComponent::TComponent;
  std::string Switch() const {
    SetFormatSettingsOverride(Separator(next));
    return "switch";
  }
  void SetSwitch(const std::string&) { SetFormatSettingsOverride(Separator(next)); }

  double first = 0;
  double second = 0;
  const char* next = ",";
};

}  // namespace

KEEPWISE_PUBLISH_CLASS(TLocaleProbe, keepwise::platform::TComponent,
              Field("First", &TLocaleProbe::first),
              Prop("Switch", &TLocaleProbe::Switch, &TLocaleProbe::SetSwitch),
              Field("Second", &TLocaleProbe::second))

namespace {

class FormatSettingsPerCallTest : public ::testing::Test {
 protected:
  FormatSettingsPerCallTest() {
    window.SetName("Form1");
    probe->SetName("Probe");
    keepwise->SetIniFile(folder.RelativeToExe() + "Settings.ini");
    for (const char* path : {"Probe.First", "Probe.Switch", "Probe.Second"}) keepwise->StoredProps()->Add(path);
  }
  ~FormatSettingsPerCallTest() override { SetFormatSettingsOverride(std::nullopt); }

  testing_support::TTestFolder folder;
  TComponent window{nullptr};
  TLocaleProbe* probe = new TLocaleProbe(&window);
  keepwise::TKeepwise* keepwise = new keepwise::TKeepwise(&window);
};

TEST_F(FormatSettingsPerCallTest, ALoadKeepsTheSettingsItStartedWith) {
  testing_support::WriteWholeFile(folder.File("Settings.ini"),
                                  "[Form1]\nProbe.First=1.5\nProbe.Switch=x\nProbe.Second=2.5\n");
  SetFormatSettingsOverride(Separator("."));
  keepwise->LoadProps();
  EXPECT_EQ(probe->first, 1.5);
  EXPECT_EQ(probe->second, 2.5) << "the separator changed in the middle of the load";

  // The switch made "," the separator: the next load reads with it.
  testing_support::WriteWholeFile(folder.File("Settings.ini"),
                                  "[Form1]\nProbe.First=3,5\nProbe.Switch=x\nProbe.Second=4,5\n");
  probe->next = ".";
  keepwise->LoadProps();
  EXPECT_EQ(probe->first, 3.5);
  EXPECT_EQ(probe->second, 4.5);
}

TEST_F(FormatSettingsPerCallTest, ASaveKeepsTheSettingsItStartedWithAndTheNextSaveTakesTheNewOnes) {
  probe->first = 1.5;
  probe->second = 2.5;
  SetFormatSettingsOverride(Separator("."));
  keepwise->SaveProps();
  EXPECT_EQ(testing_support::ReadWholeFile(folder.File("Settings.ini")),
            "[Form1]\r\nProbe.First=1.5\r\nProbe.Switch=switch\r\nProbe.Second=2.5\r\n");
  keepwise->SaveProps();
  EXPECT_EQ(testing_support::ReadWholeFile(folder.File("Settings.ini")),
            "[Form1]\r\nProbe.First=1,5\r\nProbe.Switch=switch\r\nProbe.Second=2,5\r\n");
}

}  // namespace
