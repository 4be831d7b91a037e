// TButton: a push button that raises OnClick.
#pragma once

#include <keepwise/platform/ui/control.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TButton : public TWinControl {
  KEEPWISE_PUBLISHED_CLASS(TButton)
 public:
  // An empty caption at 0, 0, 75 x 25 in clBtnFace; a tab stop.
  explicit TButton(TComponent* owner);

  // Raises OnClick as a click by the user does.
  void Click();

  TNotifyEvent OnClick;
};

}  // namespace keepwise::platform
