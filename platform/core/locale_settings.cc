#include <keepwise/platform/core/locale_settings.h>

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <array>
#include <mutex>
#include <string_view>

namespace keepwise::platform {

namespace {

// The environment variables that decide the numeric and monetary locale:
// the names the C library consults, and the folder it loads them from.
constexpr std::array<const char*, 5> kLocaleVariables = {"LC_ALL", "LC_NUMERIC", "LC_MONETARY", "LANG",
                                                         "LOCPATH"};

using TEnvironmentValues = std::array<std::string, kLocaleVariables.size()>;

TEnvironmentValues ReadLocaleEnvironment() {
  TEnvironmentValues values;
  for (size_t i = 0; i < kLocaleVariables.size(); ++i) {
    const char* value = getenv(kLocaleVariables[i]);
    // A leading marker keeps "unset" apart from "set but empty".
    values[i] = value ? std::string("=") + value : std::string();
  }
  return values;
}

// The currency string of nl_langinfo carries a position marker in front of
// the symbol ("-" before the amount, "+" after, "." in place of the decimal
// separator); only the symbol itself is part of a number's text.
std::string StripCurrencyPosition(std::string_view currency) {
  if (!currency.empty() && (currency[0] == '-' || currency[0] == '+' || currency[0] == '.')) {
    currency.remove_prefix(1);
  }
  return std::string(currency);
}

// Opening a locale reads files from disk, far too slow for a conversion that
// runs once per stored value. The handle depends only on the environment, so
// it is reopened whenever one of the deciding variables changes; the values
// themselves are asked of the handle at every call.
class TUserLocale {
 public:
  ~TUserLocale() { Close(); }

  TFormatSettings Settings() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (override_) return *override_;
    TEnvironmentValues environment = ReadLocaleEnvironment();
    if (!opened_ || environment != environment_) Reopen(std::move(environment));
    if (handle_ == locale_t{}) return TFormatSettings{};
    TFormatSettings settings;
    settings.decimalSeparator = nl_langinfo_l(RADIXCHAR, handle_);
    settings.thousandSeparator = nl_langinfo_l(THOUSEP, handle_);
    settings.currencyString = StripCurrencyPosition(nl_langinfo_l(CRNCYSTR, handle_));
    if (settings.decimalSeparator.empty()) settings.decimalSeparator = ".";
    return settings;
  }

  void SetOverride(std::optional<TFormatSettings> settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    override_ = std::move(settings);
  }

 private:
  void Reopen(TEnvironmentValues environment) {
    Close();
    // A locale that is not installed leaves the handle empty: the "C"
    // settings apply then.
    handle_ = newlocale(LC_NUMERIC_MASK | LC_MONETARY_MASK, "", locale_t{});
    environment_ = std::move(environment);
    opened_ = true;
  }

  void Close() {
    if (handle_ != locale_t{}) freelocale(handle_);
    handle_ = locale_t{};
    opened_ = false;
  }

  std::mutex mutex_;
  std::optional<TFormatSettings> override_;
  bool opened_ = false;
  locale_t handle_{};
  TEnvironmentValues environment_;
};

// Never destroyed, so conversions made while the program exits stay safe.
TUserLocale& UserLocale() {
  static TUserLocale* userLocale = new TUserLocale;
  return *userLocale;
}

// The outermost scope open on this thread, if any.
thread_local TFormatSettingsScope* openScope = nullptr;

}  // namespace

TFormatSettingsScope::TFormatSettingsScope() : outermost_(openScope == nullptr) {
  if (outermost_) openScope = this;
}

TFormatSettingsScope::~TFormatSettingsScope() {
  if (outermost_) openScope = nullptr;
}

TFormatSettings CurrentFormatSettings() {
  if (!openScope) return UserLocale().Settings();
  if (!openScope->settings_) openScope->settings_ = UserLocale().Settings();
  return *openScope->settings_;
}

void SetFormatSettingsOverride(std::optional<TFormatSettings> settings) {
  UserLocale().SetOverride(std::move(settings));
}

}  // namespace keepwise::platform
