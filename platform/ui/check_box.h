// TCheckBox: a box with a caption that the user ticks and unticks. State has
// a third value, cbGrayed, which clicks reach only when AllowGrayed is set.
#pragma once

#include <keepwise/platform/ui/control.h>

namespace keepwise::platform {

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
KEEPWISE_PUBLISH_ENUM(TCheckBoxState, "cbUnchecked", "cbChecked", "cbGrayed")

class KEEPWISE_EXPORT TCheckBox : public TWinControl {
  KEEPWISE_PUBLISHED_CLASS(TCheckBox)
 public:
  // Unchecked, an empty caption, at 0, 0, 97 x 17 in clBtnFace; a tab stop.
  explicit TCheckBox(TComponent* owner);

  // True exactly when State is cbChecked; setting it gives cbChecked or
  // cbUnchecked.
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool checked);
  // Raises OnClick when the state changes, whoever changes it.
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState state);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool allowGrayed) { allowGrayed_ = allowGrayed; }

  // The next state a click gives: unchecked -> checked -> grayed (only with
  // AllowGrayed) -> unchecked.
  void Toggle();

  TNotifyEvent OnClick;

 private:
  void ShowState();
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
};

}  // namespace keepwise::platform
