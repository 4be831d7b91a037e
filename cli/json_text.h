// Text forms of the tool's output: JSON strings for scripts, which carry any
// UTF-8 exactly and any other bytes as hex, and quoting for people.
#pragma once

#include <string>
#include <string_view>

namespace keepwise::cli {

// True when `text` is valid UTF-8 (no surrogates, no overlong forms).
bool IsUtf8(std::string_view text);

// `"field": "text"` when `text` is UTF-8, else `"field_hex": "<two hex
// digits a byte>"`, so that a script gets every byte whatever the name or
// value holds.
std::string JsonField(std::string_view field, std::string_view text);
// A JSON string for UTF-8 `text`, control characters escaped.
std::string JsonString(std::string_view text);
// The bytes as two lower-case hex digits each.
std::string HexBytes(std::string_view bytes);

}  // namespace keepwise::cli
