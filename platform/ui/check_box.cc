/*
 * Keeps the three-valued state in state_ and treats the FLTK check button as its display only. A
 * click runs Toggle, which picks the next state and passes it to SetState; that stores it, shows
 * it and raises OnClick.
 */
#include <keepwise/platform/ui/check_box.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Check_Button.H>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TCheckBox, TWinControl,
              Prop("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed),
              Prop("Caption", &TCheckBox::Caption, &TCheckBox::SetCaption),
              Prop("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked),
              Prop("State", &TCheckBox::State, &TCheckBox::SetState),
              Event("OnClick", NotifyEventType()))

namespace {

Fl_Check_Button* MakeCheckButton() {
  Fl_Group::current(nullptr);
  auto* button = new Fl_Check_Button(0, 0, 97, 17);
  button->box(FL_FLAT_BOX);  // paints the control's colour behind box and caption
  button->when(FL_WHEN_CHANGED);
  return button;
}

Fl_Check_Button* ButtonOf(Fl_Widget* widget) { return static_cast<Fl_Check_Button*>(widget); }

}  // namespace

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, MakeCheckButton(), clBtnFace, nullptr, true) {
  // FLTK has flipped the widget's value already; the state decides instead.
  Widget()->callback([](Fl_Widget*, void* self) { static_cast<TCheckBox*>(self)->Toggle(); }, this);
  ShowState();
}

// On a grayed box Checked is already false, yet SetChecked(false) still moves it to cbUnchecked
// and raises OnClick.
void TCheckBox::SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }

void TCheckBox::SetState(TCheckBoxState state) {
  if (state == state_) {
    ShowState();
    return;
  }
  // Stored and shown before OnClick runs, so the handler reads the new state.
  state_ = state;
  ShowState();
  if (OnClick) RunEventHandler([this] { OnClick(this); });
}

void TCheckBox::Toggle() {
  switch (state_) {
    case cbUnchecked: SetState(cbChecked); break;
    case cbChecked: SetState(allowGrayed_ ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

void TCheckBox::ShowState() {
  Fl_Check_Button* button = ButtonOf(Widget());
  // Undoes FLTK's own flip where needed: a click from cbChecked to cbGrayed has set the widget to
  // 0, and this puts it back to 1.
  button->value(state_ == cbUnchecked ? 0 : 1);
  // A grayed box shows its mark dimmed.
  button->selection_color(state_ == cbGrayed ? FL_INACTIVE_COLOR : FL_FOREGROUND_COLOR);
  Redraw();
}

}  // namespace keepwise::platform
