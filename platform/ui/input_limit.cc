#include <keepwise/platform/ui/input_limit.h>

#include <FL/Fl_Input.H>

#include <climits>

namespace keepwise::platform {

void SetTypingLimit(Fl_Input& input, int32_t maxLength) { input.maximum_size(maxLength > 0 ? maxLength : INT_MAX); }

void SetInputText(Fl_Input& input, std::string_view text, int32_t maxLength) {
  input.maximum_size(INT_MAX);  // the widget would cut the text to the limit
  input.value(text.data(), static_cast<int>(text.size()));
  SetTypingLimit(input, maxLength);
}

}  // namespace keepwise::platform
