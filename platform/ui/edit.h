// TEdit: a single-line edit box that raises OnChange on every change of its
// text, by the user or by the program.
#pragma once

#include <string>

#include <keepwise/platform/ui/control.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TEdit : public TWinControl {
  KEEPWISE_PUBLISHED_CLASS(TEdit)
 public:
  // Empty text at 0, 0, 121 x 21 in clWindow; a tab stop.
  explicit TEdit(TComponent* owner);

  std::string Text() const;
  // Raises OnChange when the text differs from the current one. Text beyond
  // MaxLength is kept: the limit applies to what the user types.
  void SetText(const std::string& text);
  // The most characters the user can type; 0 for no limit.
  int32_t MaxLength() const { return maxLength_; }
  void SetMaxLength(int32_t maxLength);
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);

  TNotifyEvent OnChange;

 protected:
  void FontChanged() override;

 private:
  void Change();
  int32_t maxLength_ = 0;
};

}  // namespace keepwise::platform
