#include <keepwise/platform/ui/edit.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TEdit, TCustomEdit,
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
  return new TAutoSelectInput(0, 0, 121, 21);
}

}  // namespace

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner, MakeInput()) {}

}  // namespace keepwise::platform
