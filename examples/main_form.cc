// main_form.cc
#include "main_form.h"

namespace kp = keepwise::platform;

KEEPWISE_PUBLISH_CLASS(TMainForm, kp::TForm)

TMainForm::TMainForm(kp::TComponent* owner) : TForm(owner) {
  SetName("MainForm");  // the INI section
  SetCaption("My Program");
  SetBounds(100, 100, 400, 300);
  Name1 = new kp::TEdit(this);  // owned, and freed, by the window
  Name1->SetName("Name1");      // the first part of its paths
  Name1->SetParent(this);
  Name1->SetBounds(16, 16, 200, 21);

  Keepwise1 = new keepwise::TKeepwise(this);
  // The normal rectangle, then the state: a maximized window comes back
  // maximized and returns to its normal rectangle when un-maximized.
  for (const char* path :
       {"RestoredLeft", "RestoredTop", "RestoredWidth", "RestoredHeight", "WindowState", "Name1.Text"}) {
    Keepwise1->StoredProps()->Add(path);
  }
  OnCreate = [this](kp::TObject*) { Keepwise1->LoadProps(); };
  // An error of SaveProps leaves OnClose: the application shows it and the
  // window stays open.
  OnClose = [this](kp::TObject*, kp::TCloseAction&) { Keepwise1->SaveProps(); };
  DesignComplete();  // Loaded, then OnCreate, before the window is shown
}
