/*
 * Measures a message, sizes a modal window round it and runs FLTK's event loop until that window
 * is hidden. The button and the window's close request both end the wait by hiding the window.
 * Measuring and drawing share one face, size and wrap width; if they differed, the text could
 * outgrow the space laid out for it.
 */
#include <keepwise/platform/ui/error_box.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace keepwise::platform {

namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMinTextWidth = 200;
constexpr int kMaxTextWidth = 480;
constexpr Fl_Font kFace = FL_HELVETICA;
constexpr Fl_Fontsize kSize = 12;

// A red disc with a white cross.
class TErrorIcon : public Fl_Box {
 public:
  TErrorIcon(int x, int y) : Fl_Box(x, y, kIconSize, kIconSize) {}
  void draw() override {
    fl_color(fl_rgb_color(0xD0, 0x20, 0x20));
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID, 3);
    int inset = w() / 3;
    fl_line(x() + inset, y() + inset, x() + w() - inset, y() + h() - inset);
    fl_line(x() + w() - inset, y() + inset, x() + inset, y() + h() - inset);
    // The line style is shared drawing state, so the default is put back for whatever is drawn
    // next.
    fl_line_style(0);
  }
};

// The message as plain text: no "@" symbols.
class TMessageText : public Fl_Box {
 public:
  TMessageText(int x, int y, int w, int h, const std::string& text) : Fl_Box(x, y, w, h), text_(text) {}
  void draw() override {
    fl_font(kFace, kSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP, nullptr, 0);
  }

 private:
  std::string text_;
};

class TErrorWindow : public Fl_Double_Window {
 public:
  TErrorWindow(int w, int h, const std::string& message) : Fl_Double_Window(w, h), message_(message) {}
  int handle(int event) override {
    // Tested before the base class passes the event on to the focused button.
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && (Fl::event_state() & FL_CTRL) &&
        (Fl::event_key() == 'c' || Fl::event_key() == 'C')) {
      Fl::copy(message_.c_str(), static_cast<int>(message_.size()), 1);
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  std::string message_;
};

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& message) {
  fl_font(kFace, kSize);
  int textW = kMaxTextWidth, textH = 0;
  // Takes textW as the wrap limit and returns the width used; the final 0 measures "@" literally,
  // as TMessageText draws it.
  fl_measure(message.c_str(), textW, textH, 0);
  textW = std::clamp(textW, kMinTextWidth, kMaxTextWidth);
  // Measured again at the chosen width, with wrapping.
  int wrappedW = textW;
  textH = 0;
  fl_measure(message.c_str(), wrappedW, textH, 0);
  textH = std::max(textH, kIconSize);

  // A one-line text 200 wide gives 16 + 32 + 16 + 200 + 16 = 280 across and, with the icon's 32 as
  // text height, 103 down.
  int width = kMargin + kIconSize + kMargin + textW + kMargin;
  int height = kMargin + textH + kMargin + kButtonHeight + kMargin;

  // Without a current group the window is top-level; its constructor then makes it current, so the
  // widgets created before end() join it and are deleted with it.
  Fl_Group::current(nullptr);
  TErrorWindow window(width, height, message);
  window.copy_label(caption.c_str());
  new TErrorIcon(kMargin, kMargin);
  new TMessageText(2 * kMargin + kIconSize, kMargin, textW, textH, message);
  auto* ok = new Fl_Return_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth,
                                  kButtonHeight, "OK");
  ok->labelfont(kFace);
  ok->labelsize(kSize);
  ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
  window.end();
  window.callback([](Fl_Widget* w, void*) { w->hide(); });
  window.set_modal();
  window.position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
  window.show();
  ok->take_focus();
  while (window.shown()) Fl::wait();
}

}  // namespace keepwise::platform
