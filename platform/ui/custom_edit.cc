/*
 * Gives entry controls their text, length limit and change event on top of an FLTK input widget
 * that the derived class supplies. Typing reaches Change through the widget's callback, and
 * SetInputText calls it directly.
 */
#include <keepwise/platform/ui/custom_edit.h>

#include <FL/Fl_Input_.H>

#include <climits>

#include <keepwise/platform/ui/ui_colors.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TCustomEdit, TWinControl)

namespace {

// Zero or a negative length means no limit.
int TypingLimit(int32_t maxLength) { return maxLength > 0 ? maxLength : INT_MAX; }

}  // namespace

TCustomEdit::TCustomEdit(TComponent* owner, Fl_Input_* input) : TWinControl(owner, input, clWindow, nullptr, true) {
  input->when(FL_WHEN_CHANGED);
  input->maximum_size(INT_MAX);
  input->callback([](Fl_Widget*, void* self) { static_cast<TCustomEdit*>(self)->Change(); }, this);
  FontChanged();
}

Fl_Input_& TCustomEdit::Input() const { return *static_cast<Fl_Input_*>(Widget()); }

std::string TCustomEdit::InputText() const {
  const Fl_Input_& input = Input();
  // Built from pointer and size, so a null byte inside the text does not cut it short.
  return std::string(input.value(), static_cast<size_t>(input.size()));
}

void TCustomEdit::SetInputText(const std::string& text) {
  // Setting the same text again raises no OnChange.
  if (text == InputText()) return;
  Fl_Input_& input = Input();
  input.maximum_size(INT_MAX);  // the widget would cut the text to the limit
  input.value(text.data(), static_cast<int>(text.size()));
  // The limit binds typing only: with a limit of 5, an 8-byte text set from code stays whole.
  input.maximum_size(TypingLimit(maxLength_));
  // FLTK runs no callback when value() is set from code.
  Change();
}

void TCustomEdit::SetMaxLength(int32_t maxLength) {
  maxLength_ = maxLength;
  Input().maximum_size(TypingLimit(maxLength_));
}

bool TCustomEdit::ReadOnly() const { return Input().readonly() != 0; }

void TCustomEdit::SetReadOnly(bool readOnly) { Input().readonly(readOnly ? 1 : 0); }

void TCustomEdit::FontChanged() {
  TWinControl::FontChanged();
  Fl_Input_& input = Input();
  input.textfont(Font()->FlFace());
  input.textsize(Font()->FlSize());
  input.textcolor(ToFlColor(Font()->Color()));
}

void TCustomEdit::Change() {
  if (OnChange) RunEventHandler([this] { OnChange(this); });
}

}  // namespace keepwise::platform
