/*
 * Wraps FLTK widgets as components with published properties, parents and tab order. A control
 * reads its position, enabled and visible state straight from its widget, but keeps its own
 * colour, font, hint and caption and pushes each to the widget when it changes. SetParent is the
 * one way into and out of a parent: it has the parent update its lists and its FLTK group
 * together. A font change runs down to the children that still follow their parent's font.
 * Exceptions from event handlers end in one replaceable error handler.
 */
#include <keepwise/platform/ui/control.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <keepwise/platform/ui/ui_colors.h>

namespace keepwise::platform {

namespace {

void WriteToStandardError(const std::exception& error) { std::fprintf(stderr, "%s\n", error.what()); }

TEventErrorHandler eventErrorHandler = WriteToStandardError;

}  // namespace

// A null handler restores the standard error writer, so RunEventHandler can call the stored one
// without a test. TApplication's destructor relies on this.
void SetEventErrorHandler(TEventErrorHandler handler) {
  eventErrorHandler = handler ? handler : WriteToStandardError;
}

// Returns true only when the handler ran to its end. Something thrown that is no std::exception is
// reported as "Unknown exception". The error handler gets a reference that is good only during the
// call.
bool RunEventHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    eventErrorHandler(error);
  } catch (...) {
    eventErrorHandler(std::runtime_error("Unknown exception"));
  }
  return false;
}

const TTypeInfo& NotifyEventType() {
  static const TTypeInfo info = NamedType("TNotifyEvent", TTypeKind::tkMethod);
  return info;
}

namespace {

const TTypeInfo& TabOrderType() {
  static const TTypeInfo info = IntegerType("TTabOrder", TOrdType::otSWord, -1, 32767);
  return info;
}

// Captions are plain text: FLTK would otherwise draw a leading or trailing
// "@word" as a symbol. "&" still underlines the next character, as captions
// do on the platform we stand in for.
void DrawPlainLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(label->color);
  fl_draw(label->value, x, y, w, h, align, label->image, 0);
}

// Must measure with symbols off, as DrawPlainLabel draws, or the size of a caption with "@" in it
// would not match its text.
void MeasurePlainLabel(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  fl_measure(label->value, w, h, 0);
}

// The static registers the label type once, on first use. FL_FREE_LABELTYPE is one slot for the
// whole program, so registering another type there would change the labels of these controls too.
Fl_Labeltype PlainLabelType() {
  static const Fl_Labeltype type = [] {
    Fl::set_labeltype(FL_FREE_LABELTYPE, DrawPlainLabel, MeasurePlainLabel);
    return FL_FREE_LABELTYPE;
  }();
  return type;
}

}  // namespace

KEEPWISE_PUBLISH_CLASS(TControl, TComponent,
              Prop("Left", &TControl::Left, &TControl::SetLeft),
              Prop("Top", &TControl::Top, &TControl::SetTop),
              Prop("Width", &TControl::Width, &TControl::SetWidth),
              Prop("Height", &TControl::Height, &TControl::SetHeight),
              Prop("Color", &TControl::Color, &TControl::SetColor),
              Prop("Font", &TControl::Font, &TControl::SetFont),
              Prop("ParentFont", &TControl::ParentFont, &TControl::SetParentFont),
              Prop("Enabled", &TControl::Enabled, &TControl::SetEnabled),
              Prop("Visible", &TControl::Visible, &TControl::SetVisible),
              Prop("Hint", &TControl::Hint, &TControl::SetHint))

KEEPWISE_PUBLISH_CLASS(TWinControl, TControl,
              Prop("TabOrder", TabOrderType(), &TWinControl::TabOrder, &TWinControl::SetTabOrder),
              Prop("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop))

// ---------------------------------------------------------------------------

TControl::TControl(TComponent* owner, Fl_Widget* widget, TColor color)
    : TComponent(owner), widget_(widget), color_(color), font_(std::make_unique<TFont>()) {
  widget_->labeltype(PlainLabelType());
  // Any change made to the font directly, or through SetFont, detaches the control from its
  // parent's font.
  font_->OnChange = [this] {
    parentFont_ = false;
    FontChanged();
  };
  FontChanged();
  ColorChanged();
}

TControl::~TControl() { SetParent(nullptr); }

// The widget leaves the old parent before it enters the new one, and parent_ is set before
// ParentFontChanged reads it. Setting the same parent again returns early and so keeps the place
// in the tab order.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    if (parentFont_) ParentFontChanged();
  }
}

int32_t TControl::Left() const { return widget_->x(); }
void TControl::SetLeft(int32_t left) { SetBounds(left, Top(), Width(), Height()); }
int32_t TControl::Top() const { return widget_->y(); }
void TControl::SetTop(int32_t top) { SetBounds(Left(), top, Width(), Height()); }
int32_t TControl::Width() const { return widget_->w(); }
void TControl::SetWidth(int32_t width) { SetBounds(Left(), Top(), width, Height()); }
int32_t TControl::Height() const { return widget_->h(); }
void TControl::SetHeight(int32_t height) { SetBounds(Left(), Top(), Width(), height); }

// Negative sizes become 0: a width of -5 is stored, and read back, as 0.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  widget_->resize(left, top, std::max(width, 0), std::max(height, 0));
  Redraw();
}

void TControl::SetColor(TColor color) {
  color_ = color;
  ColorChanged();
}

void TControl::SetFont(const TFont* font) { font_->Assign(font); }

void TControl::SetParentFont(bool parentFont) {
  parentFont_ = parentFont;
  if (parentFont_) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parent_) return;
  font_->Assign(parent_->Font());
  parentFont_ = true;  // Assign reported a change, which clears it
}

// Tells the control's own flag; a disabled parent does not make it false. Visible works the same
// way.
bool TControl::Enabled() const { return widget_->active() != 0; }

void TControl::SetEnabled(bool enabled) {
  if (enabled) widget_->activate();
  else widget_->deactivate();
}

bool TControl::Visible() const { return widget_->visible() != 0; }

void TControl::SetVisible(bool visible) {
  if (visible) widget_->show();
  else widget_->hide();
  Redraw();
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  // FLTK keeps this pointer without copying the text, so hint_ must hold it and the tooltip must
  // be set again after each change. copy_label in SetCaption does copy.
  widget_->tooltip(hint_.empty() ? nullptr : hint_.c_str());
}

void TControl::SetCaption(const std::string& caption) {
  caption_ = caption;
  widget_->copy_label(caption_.c_str());
  Redraw();
}

void TControl::FontChanged() {
  widget_->labelfont(font_->FlFace());
  widget_->labelsize(font_->FlSize());
  widget_->labelcolor(ToFlColor(font_->Color()));
  Redraw();
}

void TControl::ColorChanged() {
  widget_->color(ToFlColor(color_));
  Redraw();
}

// window() is null for a top-level window and for a widget that is in no window yet; the widget
// itself is then marked.
void TControl::Redraw() {
  // Labels may draw beyond their bounds, and a moved control leaves its old
  // place, so the whole window is drawn again (it is small).
  if (Fl_Widget* window = widget_->window()) window->redraw();
  else widget_->redraw();
}

// ---------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, Fl_Widget* widget, TColor color, Fl_Group* group, bool tabStop)
    : TControl(owner, widget, color), group_(group), tabStop_(tabStop) {
  Widget()->visible_focus(tabStop_ ? 1 : 0);
}

TWinControl::~TWinControl() {
  // The children's widgets must leave this widget before it is deleted.
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
}

int16_t TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& list = Parent()->tabList_;
  return static_cast<int16_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int16_t order) {
  if (!Parent()) return;
  auto& list = Parent()->tabList_;
  // The place counts in the list without this control. Moving A to 2 in A, B, C, D leaves B, C, D
  // and gives B, C, A, D, so TabOrder then returns 2. A negative or too large order means the end.
  list.erase(std::find(list.begin(), list.end(), this));
  size_t place = order < 0 || static_cast<size_t>(order) > list.size() ? list.size() : static_cast<size_t>(order);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), this);
  Parent()->ApplyTabOrder();
}

void TWinControl::SetTabStop(bool tabStop) {
  tabStop_ = tabStop;
  Widget()->visible_focus(tabStop_ ? 1 : 0);
}

bool TWinControl::SetFocus() { return Widget()->take_focus() != 0; }

bool TWinControl::SelectFirst() {
  for (TWinControl* control : tabList_) {
    // SetFocus stands last because it moves the focus; it may still be refused, and the search
    // then goes on.
    if (control->TabStop() && control->Enabled() && control->Visible() && control->SetFocus()) return true;
  }
  return false;
}

bool TWinControl::Focused() const { return Fl::focus() == Widget(); }

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* control : controls_) {
    if (control->ParentFont()) control->ParentFontChanged();
  }
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  if (auto* win = dynamic_cast<TWinControl*>(control)) tabList_.push_back(win);
  if (group_) {
    group_->add(control->Widget());
    // Needed after a plain control too: adding label L to A, B gives A, B, L, and this makes it L,
    // A, B.
    ApplyTabOrder();
  }
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::find(controls_.begin(), controls_.end(), control));
  // Searches by address instead of casting: when ~TControl leads here, the object is no longer a
  // TWinControl, so a dynamic_cast would fail and leave a dangling entry in tabList_.
  auto tab = std::find(tabList_.begin(), tabList_.end(), control);
  if (tab != tabList_.end()) tabList_.erase(tab);
  if (group_) {
    group_->remove(control->Widget());
    group_->redraw();
  }
}

void TWinControl::ApplyTabOrder() {
  // Adding a widget that is already in the group moves it to the end. After the loop the plain
  // controls come first, then the others in tab order, which FLTK's keyboard navigation follows.
  for (TWinControl* control : tabList_) group_->add(control->Widget());
}

}  // namespace keepwise::platform
