// A class that publishes a property of an enumeration whose identifiers were
// never declared: it must not compile, and the message must say what to add.
#include <keepwise/platform/core/component.h>

enum TShade { shLight, shDark };

class TPanel : public keepwise::platform::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TPanel)
 public:
  using TComponent::TComponent;
  TShade shade = shLight;
};

KEEPWISE_PUBLISH_CLASS(TPanel, keepwise::platform::TComponent, Field("Shade", &TPanel::shade))
