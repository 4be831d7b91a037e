/*
 * Builds a window in code and keeps chosen properties of it between runs. The constructor first
 * creates the controls, event handlers and list of property paths, then signals that the design is
 * complete, which leads to the load. From there events drive it: a button recolours the memo,
 * typing in one edit box renames the window, and closing saves the listed properties.
 */
#include "demo/unit1.h"

#include <keepwise/platform/core/random.h>

namespace unit1 {

using namespace keepwise::platform;

const std::array<TColor, 14> MemoColors = {clMaroon, clGreen, clOlive, clNavy,    clPurple, clTeal, clSilver,
                                           clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};

TForm1* Form1 = nullptr;

KEEPWISE_PUBLISH_CLASS(TForm1, TForm)

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  // Must come before DesignComplete, which fires OnCreate: the handler, the controls and the path
  // list have to exist by then, and design values set later would overwrite the loaded ones.
  CreateDesign();
  DesignComplete();
}

void TForm1::CreateDesign() {
  SetName("Form1");
  SetBounds(311, 117, 410, 395);
  SetCaption("Keepwise Demo - example.com");
  SetColor(clBtnFace);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  Font()->SetColor(clWindowText);
  Font()->SetStyle({});
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetBounds(32, 32, 99, 13);
  Label1->SetCaption("Type something here");

  Label2 = new TLabel(this);
  Label2->SetName("Label2");
  Label2->SetParent(this);
  Label2->SetBounds(32, 120, 309, 13);
  Label2->SetCaption("Next time you open this program, it will remember these properties:");

  Label3 = new TLabel(this);
  Label3->SetName("Label3");
  Label3->SetParent(this);
  Label3->SetBounds(32, 72, 167, 13);
  Label3->SetCaption("Type here to change form's caption");

  Edit1 = new TEdit(this);
  Edit1->SetName("Edit1");
  Edit1->SetParent(this);
  Edit1->SetBounds(32, 48, 193, 21);
  Edit1->SetTabOrder(0);
  Edit1->SetText("Edit1");

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(104, 320, 209, 25);
  Button1->SetCaption("Change Memo Color");
  Button1->SetTabOrder(1);
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(this);
  Memo1->SetBounds(32, 136, 345, 169);
  Memo1->Lines()->Clear();
  Memo1->Lines()->Add("Memo1");
  Memo1->SetTabOrder(2);

  CheckBox1 = new TCheckBox(this);
  CheckBox1->SetName("CheckBox1");
  CheckBox1->SetParent(this);
  CheckBox1->SetBounds(240, 50, 97, 17);
  CheckBox1->SetCaption("CheckBox1");
  CheckBox1->SetTabOrder(3);

  Edit2 = new TEdit(this);
  Edit2->SetName("Edit2");
  Edit2->SetParent(this);
  Edit2->SetBounds(32, 88, 193, 21);
  Edit2->SetTabOrder(4);
  Edit2->OnChange = [this](TObject* sender) { Edit2Change(sender); };

  Keepwise1 = new keepwise::TKeepwise(this);
  Keepwise1->SetName("Keepwise1");
  // A bare name is a property of the window itself; "Edit1.Text" means Text of the owned component
  // named Edit1, so these paths must match the SetName calls above.
  for (const char* path : {"Caption", "Left", "Top", "Width", "Height", "Edit1.Text", "Memo1.Color",
                           "CheckBox1.Checked"}) {
    Keepwise1->StoredProps()->Add(path);
  }
  Keepwise1->SetRegKey("Software\\My Company\\My Program");
  Keepwise1->SetIniFile("Settings.ini");
  Keepwise1->SetStoreTarget(keepwise::stIniFile);
}

void TForm1::FormCreate(TObject*) {
  Keepwise1->LoadProps();
  // Replaces the designed "Memo1" line with the list of stored paths. The memo's text is not
  // itself stored, so it is filled again on each start.
  Memo1->SetText(Keepwise1->StoredProps()->Text());
}

void TForm1::FormClose(TObject*, TCloseAction&) { Keepwise1->SaveProps(); }

void TForm1::Button1Click(TObject*) {
  // The bound comes from the array, so 14 colours need an index from 0 to 13, and the list can
  // grow without a change here.
  Memo1->SetColor(MemoColors[static_cast<size_t>(Random(static_cast<int32_t>(MemoColors.size())))]);
}

void TForm1::Edit2Change(TObject*) { SetCaption(Edit2->Text()); }

}  // namespace unit1
