// main.cc
#include <keepwise/platform/ui/application.h>

#include "main_form.h"

int main() {
  keepwise::platform::Application->Initialize();
  TMainForm* form = nullptr;
  keepwise::platform::Application->CreateForm(form);  // the first form made is the main form
  keepwise::platform::Application->Run();             // shows it; returns once it is closed
}
