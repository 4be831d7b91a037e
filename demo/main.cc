// The demo program: one window that remembers its settings.
#include "demo/unit1.h"
#include <keepwise/platform/ui/application.h>

int main() {
  keepwise::platform::Application->Initialize();
  keepwise::platform::Application->CreateForm(unit1::Form1);
  keepwise::platform::Application->Run();
  return 0;
}
