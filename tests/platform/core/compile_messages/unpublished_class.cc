// A class that declares published properties and is never published: it must
// not link, and the linker's message must name the macro that is missing.
#include <keepwise/platform/core/component.h>

class TPanel : public keepwise::platform::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TPanel)
 public:
  using TComponent::TComponent;
};

int main() {
  keepwise::platform::TComponent owner(nullptr);
  auto* panel = new TPanel(&owner);
  return panel->ClassName().empty() ? 1 : 0;
}
