// A class published without declaring itself as published in its class body:
// it must not compile, and the message must say what to add.
#include <keepwise/platform/core/component.h>

class TPanel : public keepwise::platform::TComponent {
 public:
  using TComponent::TComponent;
  int32_t width = 0;
};

KEEPWISE_PUBLISH_CLASS(TPanel, keepwise::platform::TComponent, Field("Width", &TPanel::width))
