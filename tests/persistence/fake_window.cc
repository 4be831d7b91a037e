#include "tests/persistence/fake_window.h"

namespace testing_support {

PUBLISH_CLASS(TFakeEdit, platform::TComponent,
              Field("Text", &TFakeEdit::text),
              Field("Color", &TFakeEdit::color))
PUBLISH_CLASS(TFakeFont, platform::TPersistent, Field("Color", &TFakeFont::color))
PUBLISH_CLASS(TFakeMemo, platform::TComponent,
              Field("Color", &TFakeMemo::color),
              Prop("Lines", &TFakeMemo::Lines, &TFakeMemo::SetLines),
              Prop("Font", &TFakeMemo::Font, &TFakeMemo::SetFont),
              Prop("Text", &TFakeMemo::Text, &TFakeMemo::SetText),
              Field("Style", &TFakeMemo::style))
PUBLISH_CLASS(TFakeCheckBox, platform::TComponent, Field("Checked", &TFakeCheckBox::checked))
PUBLISH_CLASS(TFakeWindow, platform::TComponent,
              Field("Caption", &TFakeWindow::caption),
              Field("Left", &TFakeWindow::left),
              Field("Top", &TFakeWindow::top),
              Field("Width", &TFakeWindow::width),
              Field("Height", &TFakeWindow::height))

}  // namespace testing_support
