// Unit1: the demo window. It remembers its caption, position and size, the
// text of Edit1, the colour of Memo1 and the state of CheckBox1 with a
// TKeepwise, loading them when it is created and saving them when it closes.
#pragma once

#include <array>

#include "persistence/keepwise.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/memo.h"

namespace unit1 {

// The colours that the button gives the memo, drawn at random.
extern const std::array<platform::TColor, 14> MemoColors;

class TForm1 : public platform::TForm {
  PUBLISHED_CLASS(TForm1)
 public:
  // Creates the window from its design, loads the remembered values and
  // fills the memo, all before the window is first shown.
  explicit TForm1(platform::TComponent* owner);

  platform::TLabel* Label1;
  platform::TLabel* Label2;
  platform::TLabel* Label3;
  platform::TEdit* Edit1;
  platform::TButton* Button1;
  platform::TMemo* Memo1;
  platform::TCheckBox* CheckBox1;
  platform::TEdit* Edit2;
  keepwise::TKeepwise* Keepwise1;

  void FormCreate(platform::TObject* sender);
  void FormClose(platform::TObject* sender, platform::TCloseAction& action);
  void Button1Click(platform::TObject* sender);
  void Edit2Change(platform::TObject* sender);

 private:
  void CreateDesign();
};

// The program's main window, set by the program's entry.
extern TForm1* Form1;

}  // namespace unit1
