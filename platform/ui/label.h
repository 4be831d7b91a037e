// TLabel: a line of text on the window's background.
#pragma once

#include <keepwise/platform/ui/control.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TLabel : public TControl {
  KEEPWISE_PUBLISHED_CLASS(TLabel)
 public:
  // An empty caption at 0, 0, 65 x 13 in clBtnFace.
  explicit TLabel(TComponent* owner);

  // Whether text that does not fit the width continues on further lines
  // (false: one line, drawn past the right edge when it is longer).
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wordWrap);

 private:
  void ApplyAlignment();
  bool wordWrap_ = false;
};

}  // namespace keepwise::platform
