// A window of your own that remembers its place and one text box, the way
// the demo window does.
#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/ui/application.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/form.h>

class TMainForm : public keepwise::platform::TForm {
  KEEPWISE_PUBLISHED_CLASS(TMainForm)
 public:
  explicit TMainForm(keepwise::platform::TComponent* owner) : TForm(owner) {
    SetName("MainForm");                       // the INI section
    SetBounds(100, 100, 400, 300);
    Name1 = new keepwise::platform::TEdit(this);
    Name1->SetName("Name1");
    Name1->SetParent(this);
    Name1->SetBounds(16, 16, 200, 21);
    Keepwise1 = new keepwise::TKeepwise(this);  // owned and freed by the window
    // The normal rectangle, then the state: a maximized window comes back
    // maximized and returns to its normal rectangle when un-maximized.
    for (const char* path :
         {"RestoredLeft", "RestoredTop", "RestoredWidth", "RestoredHeight", "WindowState", "Name1.Text"}) {
      Keepwise1->StoredProps()->Add(path);
    }
    OnCreate = [this](keepwise::platform::TObject*) { Keepwise1->LoadProps(); };
    OnClose = [this](keepwise::platform::TObject*, keepwise::platform::TCloseAction&) { Keepwise1->SaveProps(); };
    DesignComplete();                          // Loaded, then OnCreate, before the window is shown
  }
  keepwise::platform::TEdit* Name1;
  keepwise::TKeepwise* Keepwise1;
};
KEEPWISE_PUBLISH_CLASS(TMainForm, keepwise::platform::TForm)

int main() {
  keepwise::platform::Application->Initialize();
  TMainForm* form = nullptr;
  keepwise::platform::Application->CreateForm(form);
  keepwise::platform::Application->Run();
}
