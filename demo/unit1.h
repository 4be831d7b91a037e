// Unit1: the demo window. It remembers its caption, position and size, the
// text of Edit1, the colour of Memo1 and the state of CheckBox1 with a
// TKeepwise, loading them when it is created and saving them when it closes.
#pragma once

#include <array>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/ui/button.h>
#include <keepwise/platform/ui/check_box.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/form.h>
#include <keepwise/platform/ui/label.h>
#include <keepwise/platform/ui/memo.h>

namespace unit1 {

// The colours that the button gives the memo, drawn at random.
extern const std::array<keepwise::platform::TColor, 14> MemoColors;

class TForm1 : public keepwise::platform::TForm {
  KEEPWISE_PUBLISHED_CLASS(TForm1)
 public:
  // Creates the window from its design, loads the remembered values and
  // fills the memo, all before the window is first shown.
  explicit TForm1(keepwise::platform::TComponent* owner);

  keepwise::platform::TLabel* Label1;
  keepwise::platform::TLabel* Label2;
  keepwise::platform::TLabel* Label3;
  keepwise::platform::TEdit* Edit1;
  keepwise::platform::TButton* Button1;
  keepwise::platform::TMemo* Memo1;
  keepwise::platform::TCheckBox* CheckBox1;
  keepwise::platform::TEdit* Edit2;
  keepwise::TKeepwise* Keepwise1;

  void FormCreate(keepwise::platform::TObject* sender);
  void FormClose(keepwise::platform::TObject* sender, keepwise::platform::TCloseAction& action);
  void Button1Click(keepwise::platform::TObject* sender);
  void Edit2Change(keepwise::platform::TObject* sender);

 private:
  void CreateDesign();
};

// The program's main window, set by the program's entry.
extern TForm1* Form1;

}  // namespace unit1
