// The user's regional number settings. They are asked of the user's locale
// (the LC_ALL, LC_NUMERIC / LC_MONETARY and LANG environment, and LOCPATH
// where locales are looked up) when a conversion needs them, so a change the
// user makes while the program runs takes effect at the next conversion, or,
// inside a TFormatSettingsScope, at the next scope. Safe to call from several
// threads.
#pragma once

#include <optional>
#include <string>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

struct TFormatSettings {
  std::string decimalSeparator = ".";
  std::string thousandSeparator;  // may be empty: then no grouping is read
  std::string currencyString;     // may be empty
};

// The settings in force now: the override when one is set, else the user's
// locale, else the "C" locale's. Inside a TFormatSettingsScope, the settings
// asked at the scope's first call.
KEEPWISE_EXPORT TFormatSettings CurrentFormatSettings();

// Holds the settings still for one piece of work that converts many values,
// such as a load or a save of stored properties: the first conversion in the
// scope that needs them asks the user's locale, and the others on the same
// thread reuse that answer until the scope ends. A change of locale made
// meanwhile applies from the next scope. Work that converts no number never
// asks. A scope opened inside another one on the same thread adds nothing.
class KEEPWISE_EXPORT TFormatSettingsScope {
 public:
  TFormatSettingsScope();
  ~TFormatSettingsScope();
  TFormatSettingsScope(const TFormatSettingsScope&) = delete;
  TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

 private:
  friend TFormatSettings CurrentFormatSettings();
  bool outermost_;
  std::optional<TFormatSettings> settings_;
};

// Replaces the user's locale for this process (tests, and programs that want
// fixed settings); std::nullopt goes back to the user's locale.
KEEPWISE_EXPORT void SetFormatSettingsOverride(std::optional<TFormatSettings> settings);

}  // namespace keepwise::platform
