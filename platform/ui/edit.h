// TEdit: a single-line edit box that raises OnChange on every change of its
// text, by the user or by the program, and selects all its text when it gets
// the focus.
#pragma once

#include <string>

#include <keepwise/platform/ui/custom_edit.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TEdit : public TCustomEdit {
  KEEPWISE_PUBLISHED_CLASS(TEdit)
 public:
  // Empty text at 0, 0, 121 x 21 in clWindow; a tab stop.
  explicit TEdit(TComponent* owner);

  std::string Text() const { return InputText(); }
  // Raises OnChange when the text differs from the current one. Text beyond
  // MaxLength is kept: the limit applies to what the user types.
  void SetText(const std::string& text) { SetInputText(text); }
};

}  // namespace keepwise::platform
