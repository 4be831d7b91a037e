/*
 * Shows text in a flat FLTK box. The word wrap setting reaches the box only through its alignment
 * flags, which the constructor and SetWordWrap rebuild in full.
 */
#include <keepwise/platform/ui/label.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Box.H>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TLabel, TControl,
              Prop("Caption", &TLabel::Caption, &TLabel::SetCaption),
              Prop("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap))

namespace {

Fl_Box* MakeLabelBox() {
  // FLTK would otherwise make the new box a child of the current group.
  Fl_Group::current(nullptr);
  auto* box = new Fl_Box(FL_FLAT_BOX, 0, 0, 65, 13, nullptr);
  return box;
}

}  // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner, MakeLabelBox(), clBtnFace) { ApplyAlignment(); }

void TLabel::SetWordWrap(bool wordWrap) {
  wordWrap_ = wordWrap;
  ApplyAlignment();
  Redraw();
}

void TLabel::ApplyAlignment() {
  Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_LEFT;
  if (wordWrap_) align |= FL_ALIGN_WRAP;
  Widget()->align(align);
}

}  // namespace keepwise::platform
