// The demo program: one window that remembers its settings.
#include "demo/unit1.h"
#include "platform/ui/application.h"

int main() {
  platform::Application->Initialize();
  platform::Application->CreateForm(unit1::Form1);
  platform::Application->Run();
  return 0;
}
