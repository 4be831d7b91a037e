// The standard error box: a modal window with a caption, an error icon, a
// message and an OK button. Ctrl+C in the box copies the message to the
// clipboard, as message boxes on the desktop we stand in for allow.
#pragma once

#include <string>

namespace keepwise::platform {

// Shows the box and returns when the user has pressed OK (Enter, Escape or
// the close box do the same) or when every window has been hidden.
void ShowErrorBox(const std::string& caption, const std::string& message);

}  // namespace keepwise::platform
