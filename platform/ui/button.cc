/*
 * Wraps an FLTK push button whose callback leads to Click, and runs OnClick through
 * RunEventHandler so that a handler's exception does not unwind through FLTK.
 */
#include <keepwise/platform/ui/button.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Button.H>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TButton, TWinControl,
              Prop("Caption", &TButton::Caption, &TButton::SetCaption),
              Event("OnClick", NotifyEventType()))

namespace {

Fl_Button* MakeButton() {
  // Without a current group FLTK adds the new widget to none, as TControl requires.
  Fl_Group::current(nullptr);
  return new Fl_Button(0, 0, 75, 25);
}

}  // namespace

TButton::TButton(TComponent* owner) : TWinControl(owner, MakeButton(), clBtnFace, nullptr, true) {
  Widget()->callback([](Fl_Widget*, void* self) { static_cast<TButton*>(self)->Click(); }, this);
}

void TButton::Click() {
  if (OnClick) RunEventHandler([this] { OnClick(this); });
}

}  // namespace keepwise::platform
