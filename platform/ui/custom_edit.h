// TCustomEdit: what the edit box (TEdit) and the memo (TMemo) share, the way
// FLTK builds its multi-line input on its single-line one: an FLTK text
// input (Fl_Input_) with a typing limit, a read-only switch, the control's
// font for the text, and OnChange on every change of the text, by the user
// or by the program. Each descendant publishes what it shows of this.
#pragma once

#include <cstdint>
#include <string>

#include <keepwise/platform/ui/control.h>

class Fl_Input_;

namespace keepwise::platform {

class KEEPWISE_EXPORT TCustomEdit : public TWinControl {
  KEEPWISE_PUBLISHED_CLASS(TCustomEdit)
 public:
  // The most characters the user can type; 0 for no limit. The limit
  // applies to typing only: text the program sets is kept whole.
  int32_t MaxLength() const { return maxLength_; }
  void SetMaxLength(int32_t maxLength);
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);

  TNotifyEvent OnChange;

 protected:
  // Takes ownership of `input`, in clWindow and a tab stop.
  TCustomEdit(TComponent* owner, Fl_Input_* input);

  Fl_Input_& Input() const;
  // The text as the widget holds it (line breaks as LF).
  std::string InputText() const;
  // Replaces the widget's text, however long, and raises OnChange, when
  // `text` differs from it.
  void SetInputText(const std::string& text);

  void FontChanged() override;

 private:
  void Change();
  int32_t maxLength_ = 0;
};

}  // namespace keepwise::platform
