/*
 * Publishes the properties by which the fake controls, font and window are found by name in
 * StoredProps paths. Field entries reach a member directly, while Prop entries go through a getter
 * and setter, so the memo's Text and Lines are two views of one string list. The window must not
 * publish ClientWidth, which the trace tests expect to be unknown.
 */
#include "tests/persistence/fake_window.h"

namespace testing_support {

KEEPWISE_PUBLISH_CLASS(TFakeEdit, keepwise::platform::TComponent,
              Field("Text", &TFakeEdit::text),
              Field("Color", &TFakeEdit::color))
KEEPWISE_PUBLISH_CLASS(TFakeFont, keepwise::platform::TPersistent, Field("Color", &TFakeFont::color))
KEEPWISE_PUBLISH_CLASS(TFakeMemo, keepwise::platform::TComponent,
              Field("Color", &TFakeMemo::color),
              Prop("Lines", &TFakeMemo::Lines, &TFakeMemo::SetLines),
              Prop("Font", &TFakeMemo::Font, &TFakeMemo::SetFont),
              Prop("Text", &TFakeMemo::Text, &TFakeMemo::SetText),
              Field("Style", &TFakeMemo::style))
KEEPWISE_PUBLISH_CLASS(TFakeCheckBox, keepwise::platform::TComponent, Field("Checked", &TFakeCheckBox::checked))
KEEPWISE_PUBLISH_CLASS(TFakeWindow, keepwise::platform::TComponent,
              Field("Caption", &TFakeWindow::caption),
              Field("Left", &TFakeWindow::left),
              Field("Top", &TFakeWindow::top),
              Field("Width", &TFakeWindow::width),
              Field("Height", &TFakeWindow::height))

}  // namespace testing_support
