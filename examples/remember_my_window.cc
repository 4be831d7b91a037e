// remember_my_window.cc: the smallest program that remembers settings with
// Keepwise, an owner with one owned component, two remembered paths, a load
// and a save
#include <cstdio>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/core/component.h>

// Any component publishes properties by declaring them next to its class.
class TCounter : public keepwise::platform::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TCounter)
 public:
  using TComponent::TComponent;
  int32_t Value() const { return value_; }
  void SetValue(int32_t value) { value_ = value; }

 private:
  int32_t value_ = 0;
};
KEEPWISE_PUBLISH_CLASS(TCounter, keepwise::platform::TComponent, Prop("Value", &TCounter::Value, &TCounter::SetValue))

int main() {
  keepwise::platform::TComponent window(nullptr);
  window.SetName("MainWindow");
  auto* counter = new TCounter(&window);  // owned, and freed, by the window
  counter->SetName("Counter1");
  auto* keepwise = new keepwise::TKeepwise(&window);
  keepwise->StoredProps()->Add("Tag");             // a property of the window itself
  keepwise->StoredProps()->Add("Counter1.Value");  // a property of an owned component
  keepwise->SetIniFile("example-settings.ini");    // beside this program

  keepwise->LoadProps();
  counter->SetValue(counter->Value() + 1);
  std::printf("This program has run %d times.\n", counter->Value());
  keepwise->SaveProps();
}
