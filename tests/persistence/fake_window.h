// A window as its design leaves it, owning an edit box, a memo and a check
// box, and a TKeepwise that remembers the eight properties the demo window
// remembers: the owner that the persistence tests load and save.
#pragma once

#include <cstdint>
#include <string>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/component.h>
#include <keepwise/platform/core/strings.h>
#include "tests/support/test_folder.h"

namespace testing_support {

using keepwise::TKeepwise;
using keepwise::TStoreTarget;
using keepwise::platform::TColor;
using keepwise::platform::TComponent;

// Owned controls with the kinds of properties a window's controls publish.
class TFakeEdit : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TFakeEdit)
 public:
  TFakeEdit(TComponent* owner, const std::string& name) : TComponent(owner) { SetName(name); }
  std::string text = "Edit1";
  TColor color = keepwise::platform::clWindow;
};

class TFakeFont : public keepwise::platform::TPersistent {
  KEEPWISE_PUBLISHED_CLASS(TFakeFont)
 public:
  TColor color = keepwise::platform::clWindowText;
};

enum TFakeStyle { fsBold, fsItalic, fsUnderline };
KEEPWISE_PUBLISH_ENUM(TFakeStyle, "fsBold", "fsItalic", "fsUnderline")

class TFakeMemo : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TFakeMemo)
 public:
  TFakeMemo(TComponent* owner, const std::string& name) : TComponent(owner) {
    SetName(name);
    lines.Add("Memo1");
    style.Include(fsBold);
  }
  keepwise::platform::TStrings* Lines() const { return const_cast<keepwise::platform::TStringList*>(&lines); }
  void SetLines(const keepwise::platform::TStrings* value) { lines.Assign(value); }
  TFakeFont* Font() const { return const_cast<TFakeFont*>(&font); }
  void SetFont(const TFakeFont*) {}
  std::string Text() const { return lines.Text(); }
  void SetText(const std::string& text) { lines.SetText(text); }

  keepwise::platform::TStringList lines;
  TFakeFont font;
  TColor color = keepwise::platform::clWindow;
  keepwise::platform::TSet<TFakeStyle> style;
};

class TFakeCheckBox : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TFakeCheckBox)
 public:
  TFakeCheckBox(TComponent* owner, const std::string& name) : TComponent(owner) { SetName(name); }
  bool checked = false;
};

// A window as its design leaves it, owning the controls and a TKeepwise that
// remembers the eight properties the demo window remembers.
class TFakeWindow : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TFakeWindow)
 public:
  TFakeWindow(const std::string& name, const TTestFolder& folder, TStoreTarget target) : TComponent(nullptr) {
    SetName(name);
    edit = new TFakeEdit(this, "Edit1");
    memo = new TFakeMemo(this, "Memo1");
    check = new TFakeCheckBox(this, "CheckBox1");
    keepwise = new TKeepwise(this);
    keepwise->SetName("Keepwise1");
    for (const char* path : {"Caption", "Left", "Top", "Width", "Height", "Edit1.Text", "Memo1.Color",
                             "CheckBox1.Checked"}) {
      keepwise->StoredProps()->Add(path);
    }
    keepwise->SetIniFile(folder.RelativeToExe() + "Settings.ini");
    keepwise->SetStoreTarget(target);
  }

  std::string caption = "Keepwise Demo - example.com";
  int32_t left = 311, top = 117, width = 410, height = 395;
  TFakeEdit* edit;
  TFakeMemo* memo;
  TFakeCheckBox* check;
  TKeepwise* keepwise;
};

}  // namespace testing_support
