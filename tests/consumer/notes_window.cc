// A window of its own that remembers a title, a check box and notes in
// Settings.ini beside the program: what the user left there is back at the
// next start.
#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/ui/application.h>
#include <keepwise/platform/ui/check_box.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/form.h>
#include <keepwise/platform/ui/memo.h>

namespace kp = keepwise::platform;

class TNotesWindow : public kp::TForm {
  KEEPWISE_PUBLISHED_CLASS(TNotesWindow)
 public:
  explicit TNotesWindow(kp::TComponent* owner) : TForm(owner) {
    // The names matter beyond display: the stored paths below find each control by the name set
    // here, so a renamed control needs its path renamed too.
    SetName("NotesWindow");
    SetCaption("Consumer Notes");
    SetBounds(120, 80, 360, 260);
    TitleEdit = new kp::TEdit(this);
    TitleEdit->SetName("TitleEdit");
    TitleEdit->SetParent(this);
    TitleEdit->SetBounds(16, 16, 320, 24);
    DoneCheck = new kp::TCheckBox(this);
    DoneCheck->SetName("DoneCheck");
    DoneCheck->SetParent(this);
    DoneCheck->SetCaption("Done");
    DoneCheck->SetBounds(16, 52, 160, 24);
    NotesMemo = new kp::TMemo(this);
    NotesMemo->SetName("NotesMemo");
    NotesMemo->SetParent(this);
    NotesMemo->SetBounds(16, 88, 320, 150);
    Keepwise1 = new keepwise::TKeepwise(this);
    for (const char* path : {"TitleEdit.Text", "DoneCheck.Checked", "NotesMemo.Text"}) {
      Keepwise1->StoredProps()->Add(path);
    }
    // Loading and saving hang on the window's events, not on the constructor's own steps. Both
    // handlers are set after the paths are listed and before DesignComplete, so whenever they run
    // the controls exist and the list is full.
    OnCreate = [this](kp::TObject*) { Keepwise1->LoadProps(); };
    OnClose = [this](kp::TObject*, kp::TCloseAction&) { Keepwise1->SaveProps(); };
    DesignComplete();
  }

  // Set once in the constructor and not deleted by this class; each object was constructed with
  // the window as its owner.
  kp::TEdit* TitleEdit;
  kp::TCheckBox* DoneCheck;
  kp::TMemo* NotesMemo;
  keepwise::TKeepwise* Keepwise1;
};
KEEPWISE_PUBLISH_CLASS(TNotesWindow, kp::TForm)

int main() {
  kp::Application->Initialize();
  TNotesWindow* window = nullptr;
  kp::Application->CreateForm(window);
  kp::Application->Run();
}
