// What the edit box and the memo share about their FLTK input widget: the
// length limit applies to what the user types, never to text the program
// sets.
#pragma once

#include <cstdint>
#include <string_view>

class Fl_Input;

namespace keepwise::platform {

// Limits typing to `maxLength` characters; 0 means no limit.
void SetTypingLimit(Fl_Input& input, int32_t maxLength);
// Replaces the widget's text, however long, keeping the typing limit.
void SetInputText(Fl_Input& input, std::string_view text, int32_t maxLength);

}  // namespace keepwise::platform
