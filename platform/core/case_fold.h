// Letter case as Windows ignores it in registry names: Unicode simple case
// folding of the characters of the Basic Multilingual Plane (each folds to
// one character), so "Schlüssel-é" and "SCHLÜSSEL-É" are one name.
#pragma once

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

}  // namespace keepwise::platform
