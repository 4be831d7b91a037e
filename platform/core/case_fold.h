// Letter case as Windows ignores it in registry names: Unicode simple case
// folding of the characters of the Basic Multilingual Plane (each folds to
// one character), so "Schlüssel-é" and "SCHLÜSSEL-É" are one name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

// The simple case folding of `c`; `c` itself when it has none.
KEEPWISE_EXPORT char16_t FoldCase(char16_t c);

// `text` (UTF-8) with every character of the Basic Multilingual Plane folded.
// Characters beyond it, and bytes that start no well-formed character, stay
// as they are. Two texts that differ only in letter case fold to one text.
KEEPWISE_EXPORT std::string FoldedText(std::string_view text);

// Whether `a` and `b` fold to the same text.
KEEPWISE_EXPORT bool SameTextAnyCase(std::string_view a, std::string_view b);

// An order of texts by their folded characters: 0 exactly when
// SameTextAnyCase(a, b), and a text before any longer one it begins.
KEEPWISE_EXPORT int CompareTextAnyCase(std::string_view a, std::string_view b);

// A hash that agrees with SameTextAnyCase, computed without folding a copy.
KEEPWISE_EXPORT size_t FoldedTextHash(std::string_view text);

// Hash and equality of names as SameTextAnyCase sees them, for hash tables
// keyed by names in any letter case; transparent, so that a lookup by
// string_view makes no copy.
struct TAnyCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return FoldedTextHash(text); }
};
struct TAnyCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameTextAnyCase(a, b); }
};

}  // namespace keepwise::platform
