// A window of your own that remembers its place and one text box, the way
// the demo window does.
#include "persistence/keepwise.h"
#include "platform/ui/application.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"

class TMainForm : public platform::TForm {
  PUBLISHED_CLASS(TMainForm)
 public:
  explicit TMainForm(platform::TComponent* owner) : TForm(owner) {
    SetName("MainForm");                       // the INI section
    SetBounds(100, 100, 400, 300);
    Name1 = new platform::TEdit(this);
    Name1->SetName("Name1");
    Name1->SetParent(this);
    Name1->SetBounds(16, 16, 200, 21);
    Keepwise1 = new keepwise::TKeepwise(this);  // owned and freed by the window
    for (const char* path : {"Left", "Top", "Width", "Height", "Name1.Text"}) Keepwise1->StoredProps()->Add(path);
    OnCreate = [this](platform::TObject*) { Keepwise1->LoadProps(); };
    OnClose = [this](platform::TObject*, platform::TCloseAction&) { Keepwise1->SaveProps(); };
    DesignComplete();                          // Loaded, then OnCreate, before the window is shown
  }
  platform::TEdit* Name1;
  keepwise::TKeepwise* Keepwise1;
};
PUBLISH_CLASS(TMainForm, platform::TForm)

int main() {
  platform::Application->Initialize();
  TMainForm* form = nullptr;
  platform::Application->CreateForm(form);
  platform::Application->Run();
}
