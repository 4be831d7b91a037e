// The user's regional number settings. They are asked of the user's locale
// (the LC_ALL, LC_NUMERIC / LC_MONETARY and LANG environment, and LOCPATH
// where locales are looked up) at each call, so a change the user makes while
// the program runs takes effect at the next conversion. Safe to call from
// several threads.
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
// locale, else the "C" locale's.
KEEPWISE_EXPORT TFormatSettings CurrentFormatSettings();

// Replaces the user's locale for this process (tests, and programs that want
// fixed settings); std::nullopt goes back to the user's locale.
KEEPWISE_EXPORT void SetFormatSettingsOverride(std::optional<TFormatSettings> settings);

}  // namespace keepwise::platform
