// main_form.h: a window that remembers where it was and what was typed into its box
#pragma once

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/form.h>

class TMainForm : public keepwise::platform::TForm {
  KEEPWISE_PUBLISHED_CLASS(TMainForm)
 public:
  explicit TMainForm(keepwise::platform::TComponent* owner);

  keepwise::platform::TEdit* Name1;
  keepwise::TKeepwise* Keepwise1;
};
