#include <keepwise/platform/ui/edit.h>

#include <FL/Fl_Group.H>
#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <climits>

#include <keepwise/platform/ui/input_limit.h>
#include <keepwise/platform/ui/ui_colors.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TEdit, TWinControl,
              Prop("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength),
              Prop("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly),
              Prop("Text", &TEdit::Text, &TEdit::SetText),
              Event("OnChange", NotifyEventType()))

namespace {

// An edit box that selects all its text when it gets the focus, so that
// typing replaces it; a click then places the cursor where it points.
class TAutoSelectInput : public Fl_Input {
 public:
  using Fl_Input::Fl_Input;
  int handle(int event) override {
    int used = Fl_Input::handle(event);
    if (event == FL_FOCUS) position(size(), 0);
    return used;
  }
};

Fl_Input* MakeInput() {
  Fl_Group::current(nullptr);
  auto* input = new TAutoSelectInput(0, 0, 121, 21);
  input->when(FL_WHEN_CHANGED);
  input->maximum_size(INT_MAX);
  return input;
}

Fl_Input* InputOf(Fl_Widget* widget) { return static_cast<Fl_Input*>(widget); }

}  // namespace

TEdit::TEdit(TComponent* owner) : TWinControl(owner, MakeInput(), clWindow, nullptr, true) {
  Widget()->callback([](Fl_Widget*, void* self) { static_cast<TEdit*>(self)->Change(); }, this);
  FontChanged();
}

std::string TEdit::Text() const {
  const Fl_Input* input = InputOf(Widget());
  return std::string(input->value(), static_cast<size_t>(input->size()));
}

void TEdit::SetText(const std::string& text) {
  if (text == Text()) return;
  SetInputText(*InputOf(Widget()), text, maxLength_);
  Change();
}

void TEdit::SetMaxLength(int32_t maxLength) {
  maxLength_ = maxLength;
  SetTypingLimit(*InputOf(Widget()), maxLength_);
}

bool TEdit::ReadOnly() const { return InputOf(Widget())->readonly() != 0; }

void TEdit::SetReadOnly(bool readOnly) { InputOf(Widget())->readonly(readOnly ? 1 : 0); }

void TEdit::FontChanged() {
  TWinControl::FontChanged();
  Fl_Input* input = InputOf(Widget());
  input->textfont(Font()->FlFace());
  input->textsize(Font()->FlSize());
  input->textcolor(ToFlColor(Font()->Color()));
}

void TEdit::Change() {
  if (OnChange) RunEventHandler([this] { OnChange(this); });
}

}  // namespace keepwise::platform
