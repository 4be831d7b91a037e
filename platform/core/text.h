// The small text helpers that the rest of the platform shares: ASCII-only
// letter case folding, a hash that agrees with it, and trimming of control
// characters and blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

// ASCII letter case is ignored; bytes above 127 compare as they are, so two
// names match only when a user would call them the same on every locale.
KEEPWISE_EXPORT bool SameText(std::string_view a, std::string_view b);
KEEPWISE_EXPORT char AsciiUpper(char c);
KEEPWISE_EXPORT std::string AsciiUpperCase(std::string_view text);
// A hash that agrees with SameText: texts that SameText calls equal hash
// alike. Lets a table find a name without making an upper-case copy first.
KEEPWISE_EXPORT size_t SameTextHash(std::string_view text);

// Hash and equality of texts as SameText sees them, for hash tables keyed by
// names without regard to ASCII case; transparent, so that a lookup by
// string_view makes no copy.
struct TSameTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return SameTextHash(text); }
};
struct TSameTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};

// Removes leading and trailing characters with codes 0 to 32.
KEEPWISE_EXPORT std::string Trim(std::string_view text);

}  // namespace keepwise::platform
