// Controls: components that stand on a window. TControl holds what every
// control has (position and size in its parent's client area, colour, font,
// enabled, visible, hint); TWinControl adds what a control that can take the
// keyboard focus has (tab order, tab stop) and, for containers, the controls
// that stand on it. Each control wraps one FLTK widget, which it owns.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/component.h>
#include <keepwise/platform/ui/font.h>

class Fl_Group;
class Fl_Widget;

namespace keepwise::platform {

class TWinControl;

// The handler of a simple event; `sender` is the control that raised it.
using TNotifyEvent = std::function<void(TObject* sender)>;
// The method type that events of TNotifyEvent publish.
KEEPWISE_EXPORT const TTypeInfo& NotifyEventType();

// Runs an event handler. An exception that leaves it goes to the event
// error handler and does not propagate; returns false in that case.
KEEPWISE_EXPORT bool RunEventHandler(const std::function<void()>& handler);

// Where an exception that leaves an event handler goes. The application,
// which stands above the controls, installs its standard error box when it
// is made (see application.h); without one the error goes to standard error.
using TEventErrorHandler = void (*)(const std::exception& error);
KEEPWISE_EXPORT void SetEventErrorHandler(TEventErrorHandler handler);

class KEEPWISE_EXPORT TControl : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TControl)
 public:
  ~TControl() override;

  // The control on whose client area this one stands, or null. Setting it
  // moves the widget into the parent's widget; with ParentFont the control
  // takes the parent's font.
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  // Position in the parent's client area and size, in pixels.
  virtual int32_t Left() const;
  virtual void SetLeft(int32_t left);
  virtual int32_t Top() const;
  virtual void SetTop(int32_t top);
  virtual int32_t Width() const;
  virtual void SetWidth(int32_t width);
  virtual int32_t Height() const;
  virtual void SetHeight(int32_t height);
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // The control's own font object; assigning copies the given font's
  // properties (the caller keeps its object) and clears ParentFont.
  TFont* Font() const { return font_.get(); }
  void SetFont(const TFont* font);
  // While true the control uses its parent's font and follows its changes.
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool parentFont);

  bool Enabled() const;
  void SetEnabled(bool enabled);
  virtual bool Visible() const;
  virtual void SetVisible(bool visible);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);

  // The text a label, button, check box or window shows; controls that show
  // it publish it as Caption.
  virtual std::string Caption() const { return caption_; }
  virtual void SetCaption(const std::string& caption);

  Fl_Widget* Widget() const { return widget_.get(); }

 protected:
  // Takes ownership of `widget`, which must not belong to any group yet.
  TControl(TComponent* owner, Fl_Widget* widget, TColor color);

  // Pass the font and colour to the widget; controls that draw text in an
  // entry field override FontChanged to set the text font too. The
  // constructor calls TControl's own versions: a class that overrides them
  // calls its version from its own constructor.
  virtual void FontChanged();
  virtual void ColorChanged();
  void Redraw();

 private:
  friend class TWinControl;
  void ParentFontChanged();

  std::unique_ptr<Fl_Widget> widget_;
  TWinControl* parent_ = nullptr;
  TColor color_;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  std::string hint_;
  std::string caption_;
};

class KEEPWISE_EXPORT TWinControl : public TControl {
  KEEPWISE_PUBLISHED_CLASS(TWinControl)
 public:
  ~TWinControl() override;

  // The control's place in its parent's tab order, from 0; -1 without a
  // parent. A control joins the end of the order when it gets its parent.
  // Setting a value below 0 or beyond the last place moves it to the last
  // place; the others keep their relative order.
  int16_t TabOrder() const;
  void SetTabOrder(int16_t order);
  // Whether Tab and Shift+Tab stop at this control.
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop);

  // Gives the control the keyboard focus; true when it has taken it.
  bool SetFocus();
  bool Focused() const;

  // Focuses the first control in the tab order that is a tab stop, enabled
  // and visible; false when there is none.
  bool SelectFirst();

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }

 protected:
  // `group` is the widget itself for containers, null for simple controls.
  TWinControl(TComponent* owner, Fl_Widget* widget, TColor color, Fl_Group* group, bool tabStop);
  void FontChanged() override;

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Keyboard focus moves through a group's widgets in their order, so the
  // widgets of the controls in the tab order are moved to the end in turn.
  void ApplyTabOrder();

  Fl_Group* group_;
  bool tabStop_;
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
};

}  // namespace keepwise::platform
