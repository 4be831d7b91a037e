#include <keepwise/platform/ui/form.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <array>
#include <vector>
#include <chrono>
#include <cstdint>
#include <thread>

#include <keepwise/platform/ui/window_frame.h>
#include <keepwise/platform/ui/window_placement.h>

// Last: X11's macros (None, Bool, ...) would break the headers above.
#include <FL/x.H>

namespace keepwise::platform {

const TTypeInfo& CloseEventType() {
  static const TTypeInfo info = NamedType("TCloseEvent", TTypeKind::tkMethod);
  return info;
}

KEEPWISE_PUBLISH_CLASS(TForm, TWinControl,
              Prop("Caption", &TForm::Caption, &TForm::SetCaption),
              Prop("WindowState", &TForm::WindowState, &TForm::SetWindowState),
              Prop("RestoredLeft", &TForm::RestoredLeft, &TForm::SetRestoredLeft),
              Prop("RestoredTop", &TForm::RestoredTop, &TForm::SetRestoredTop),
              Prop("RestoredWidth", &TForm::RestoredWidth, &TForm::SetRestoredWidth),
              Prop("RestoredHeight", &TForm::RestoredHeight, &TForm::SetRestoredHeight),
              Event("OnClose", CloseEventType()),
              Event("OnCreate", NotifyEventType()))

namespace {

// How long a form waits for the window manager to answer: long enough for a
// busy one, short enough that a missing answer never looks like a hang.
constexpr int kFrameAnswerMs = 1000;
constexpr int kConfigureAnswerMs = 500;
// How often a form puts a window back to the normal rectangle assigned while
// it was maximized, when the window manager moves it away again.
constexpr int kRestoreAttempts = 3;

// The server keeps a window's position in 16 signed bits and its size in 16
// unsigned bits; a rectangle beyond them (from a damaged settings file) is
// brought to the nearest one it can hold instead of wrapping around. Sizes
// stop at 32767, where drawing still works.
constexpr int64_t kMinCoordinate = -32768;
constexpr int64_t kMaxCoordinate = 32767;
constexpr int64_t kMaxSize = 32767;

int32_t Clamped(int64_t value, int64_t low, int64_t high) { return static_cast<int32_t>(std::clamp(value, low, high)); }

bool WaitUntil(int timeoutMs, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

class TForm::TFormWindow : public Fl_Double_Window {
 public:
  explicit TFormWindow(TForm& form) : Fl_Double_Window(0, 0, 320, 240), form_(form) {
    end();  // later widgets join the window only when a control gets it as parent
    // The window is its own resizable widget, which gives it a sizeable frame;
    // without one FLTK fixes the size range at every resize by the program.
    resizable(this);
    size_range(1, 1, 0, 0);
    callback(CloseRequested, &form_);
  }

  // Keeps the program's position when the window is shown; FLTK asks the
  // window manager to put the client area exactly there.
  void ForcePosition() { force_position(1); }

  // FLTK stretches the widgets of a resizable window with it; controls keep
  // their places instead, so they are put back where they were.
  void resize(int x, int y, int w, int h) override {
    std::vector<std::array<int, 4>> places;
    for (int i = 0; i < children(); ++i) {
      Fl_Widget* c = child(i);
      places.push_back({c->x(), c->y(), c->w(), c->h()});
    }
    Fl_Double_Window::resize(x, y, w, h);
    for (int i = 0; i < children() && i < static_cast<int>(places.size()); ++i) {
      const auto& p = places[static_cast<size_t>(i)];
      child(i)->resize(p[0], p[1], p[2], p[3]);
    }
    init_sizes();
    form_.NoteGeometry();
  }

 private:
  static void CloseRequested(Fl_Widget*, void* data) {
    // Escape reaches a window as a close request in FLTK; a form stays open.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto* form = static_cast<TForm*>(data);
    RunEventHandler([form] { form->Close(); });
  }

  TForm& form_;
};

TForm::TForm(TComponent* owner) : TForm(owner, new TFormWindow(*this)) {}

TForm::TForm(TComponent* owner, TFormWindow* window)
    : TWinControl(owner, window, clBtnFace, window, false),
      window_(window),
      frameWatch_(std::make_unique<TFrameWatch>(*window, [this] { FrameChanged(); })) {}

TForm::~TForm() {
  window_->hide();
  DestroyComponents();
}

int32_t TForm::Left() const { return OuterRect().left; }
int32_t TForm::Top() const { return OuterRect().top; }
int32_t TForm::Width() const { return OuterRect().width; }
int32_t TForm::Height() const { return OuterRect().height; }

void TForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  bounds_ = TScreenRect{left, top, width, height};
  if (!window_->shown()) {
    restoredBounds_ = bounds_;
    return;
  }
  TFrameExtents extents;
  placementPending_ = !QueryFrameExtents(*window_, extents);
  PlaceClientArea(bounds_, extents);
}

int32_t TForm::ClientWidth() const { return window_->w(); }
int32_t TForm::ClientHeight() const { return window_->h(); }

// Fl_Window's own copy_label is the one that passes the title to the window
// manager.
void TForm::SetCaption(const std::string& caption) {
  TWinControl::SetCaption(caption);
  window_->copy_label(caption.c_str());
}

bool TForm::Visible() const { return window_->shown() != 0; }

void TForm::SetVisible(bool visible) {
  if (visible) Show();
  else Hide();
}

void TForm::Show() {
  DesignComplete();
  if (window_->shown()) {
    window_->show();  // raises it
    return;
  }
  fl_open_display();  // the monitors and the frame are asked of it before FLTK opens it
  TFrameExtents predicted = PredictFrameExtents(kFrameAnswerMs);
  PlaceReachably(predicted);
  lastRect_ = normalRect_ = bounds_;
  PlaceClientArea(bounds_, predicted);
  window_->show();
  frameWatch_->Listen();
  SettleFrameAfterShow();
  SelectFirst();
}

void TForm::Hide() {
  if (!window_->shown()) return;
  NoteStateForHide();
  bounds_ = OuterRect();
  window_->hide();
}

TWindowState TForm::WindowState() const {
  if (!window_->shown()) return pendingState_;
  switch (QueryFrameState(*window_)) {
    case TFrameState::maximized: return wsMaximized;
    case TFrameState::minimized: return wsMinimized;
    case TFrameState::normal: break;
  }
  return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  pendingState_ = state;
  if (!window_->shown()) return;
  RequestFrameState(*window_, state == wsMaximized   ? TFrameState::maximized
                              : state == wsMinimized ? TFrameState::minimized
                                                     : TFrameState::normal);
}

void TForm::Close() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case caNone: return;
    case caMinimize: SetWindowState(wsMinimized); return;
    case caHide:
    case caFree: Hide(); return;
  }
}

void TForm::CloseForSessionEnd() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
}

void TForm::DesignComplete() {
  if (designComplete_) return;
  designComplete_ = true;
  for (int i = 0; i < ComponentCount(); ++i) Components(i)->Loaded();
  Loaded();
  if (OnCreate) RunEventHandler([this] { OnCreate(this); });
}

TScreenRect TForm::OuterRect() const {
  if (!window_->shown()) return bounds_;
  return LiveOuterRect();
}

TScreenRect TForm::LiveOuterRect() const {
  if (DisplayLost()) return lastRect_;
  TFrameState state = QueryFrameState(*window_);
  if (state == TFrameState::minimized) return lastRect_ = normalRect_;
  TScreenRect client;
  if (!QueryClientRect(*window_, client)) return lastRect_;
  TFrameExtents extents;
  QueryFrameExtents(*window_, extents);
  lastRect_ = TScreenRect{client.left - extents.left, client.top - extents.top,
                          client.width + extents.left + extents.right, client.height + extents.top + extents.bottom};
  if (state == TFrameState::normal && !restorePending_ && StillNormal()) normalRect_ = lastRect_;
  return lastRect_;
}

// Minimizing a window configures nothing, so FLTK never calls resize for it:
// a change of state is read here, because once the display is gone what was
// read last is all the form can report.
void TForm::FrameChanged() {
  TFrameExtents extents;
  if (placementPending_ && QueryFrameExtents(*window_, extents)) {
    placementPending_ = false;
    if (LiveOuterRect() != bounds_) PlaceClientArea(bounds_, extents);
  }
  NoteGeometry();
}

void TForm::NoteGeometry() {
  if (!window_->shown()) return;
  ReturnToRestoredRect();
  LiveOuterRect();
}

void TForm::PlaceClientArea(const TScreenRect& outer, const TFrameExtents& extents) {
  TScreenRect client{Clamped(int64_t{outer.left} + extents.left, kMinCoordinate, kMaxCoordinate),
                     Clamped(int64_t{outer.top} + extents.top, kMinCoordinate, kMaxCoordinate),
                     Clamped(int64_t{outer.width} - extents.left - extents.right, 1, kMaxSize),
                     Clamped(int64_t{outer.height} - extents.top - extents.bottom, 1, kMaxSize)};
  window_->ForcePosition();
  window_->resize(client.left, client.top, client.width, client.height);
  if (window_->shown()) {
    RequestClientRect(*window_, client);
    WaitForClientRect(client);
  }
}

// A window manager applies a new position or size when it gets to it; the
// form waits (briefly) so that reading the geometry right after setting it
// gives the new values.
void TForm::WaitForClientRect(const TScreenRect& client) const {
  WaitUntil(kConfigureAnswerMs, [&] {
    TScreenRect now;
    return !QueryClientRect(*window_, now) || now == client;
  });
}

// The frame can differ from the one predicted (or none was predicted): once
// the window manager has framed the window, the client area is placed again
// so that the outer rectangle is exactly the one asked for. A window manager
// that is slow to answer (one that is still starting) is waited for briefly;
// its answer, when it comes later, still places the window.
void TForm::SettleFrameAfterShow() {
  TFrameExtents extents;
  if (WindowManagerRunning()) {
    placementPending_ = !WaitUntil(kFrameAnswerMs, [&] { return QueryFrameExtents(*window_, extents); });
  }
  // FLTK pulls a new window onto the screen when it creates it: with or
  // without a window manager, the window goes back where it was asked to be.
  if (!placementPending_ && LiveOuterRect() != bounds_) PlaceClientArea(bounds_, extents);
  if (pendingState_ != wsNormal) SetWindowState(pendingState_);
  LiveOuterRect();
}

// The monitors and the frame are asked for at each showing: the user can
// plug, unplug and rearrange monitors between any two.
void TForm::PlaceReachably(const TFrameExtents& extents) {
  if (pendingState_ == wsMinimized) pendingState_ = wsNormal;
  normalExtents_ = extents;
  bounds_ = restoredBounds_ = PlaceOnMonitors(restoredBounds_, extents, QueryMonitors());
}

void TForm::NoteStateForHide() {
  restoredBounds_ = RestoredRect();
  pendingState_ = WindowState();
}

TScreenRect TForm::RestoredRect() const {
  if (!window_->shown()) return restoredBounds_;
  if (DisplayLost() || restorePending_) return normalRect_;
  if (QueryFrameState(*window_) == TFrameState::normal) return LiveOuterRect();
  return normalRect_;
}

// A window minimized from the normal state is moved at once, unseen; the
// window manager keeps a maximized one where it is, so that one is moved
// when it is normal again.
void TForm::SetRestoredBounds(const TScreenRect& rect) {
  if (!window_->shown() || DisplayLost() || !QueryMaximized(*window_)) {
    bool minimized = window_->shown() && !DisplayLost() && QueryFrameState(*window_) == TFrameState::minimized;
    SetBounds(rect.left, rect.top, rect.width, rect.height);
    if (minimized) normalRect_ = lastRect_ = bounds_;
    return;
  }
  normalRect_ = rect;
  restorePending_ = true;
  restoreAttempts_ = 0;
}

void TForm::SetRestoredLeft(int32_t left) {
  TScreenRect r = RestoredRect();
  SetRestoredBounds(TScreenRect{left, r.top, r.width, r.height});
}

void TForm::SetRestoredTop(int32_t top) {
  TScreenRect r = RestoredRect();
  SetRestoredBounds(TScreenRect{r.left, top, r.width, r.height});
}

void TForm::SetRestoredWidth(int32_t width) {
  TScreenRect r = RestoredRect();
  SetRestoredBounds(TScreenRect{r.left, r.top, width, r.height});
}

void TForm::SetRestoredHeight(int32_t height) {
  TScreenRect r = RestoredRect();
  SetRestoredBounds(TScreenRect{r.left, r.top, r.width, height});
}

// The window manager brings a window back to the rectangle it had before it
// was maximized; one assigned meanwhile is put in place as soon as the window
// is normal again. The frame of a maximized window is thinner,
// and the window manager may tell the normal one only after the state: the
// client area is placed inside the frame a normal window has. While it
// finishes restoring the window it may still put it back where it had it, so
// the placement is tried again (a few times) until the window stays.
void TForm::ReturnToRestoredRect() {
  if (!restorePending_ || DisplayLost() || QueryFrameState(*window_) != TFrameState::normal) return;
  TFrameExtents extents = normalExtents_;
  if (extents == TFrameExtents{}) QueryFrameExtents(*window_, extents);
  const TScreenRect target = normalRect_;
  restorePending_ = false;  // placing the window calls back here
  bounds_ = target;
  PlaceClientArea(bounds_, extents);
  if (LiveOuterRect() != target && ++restoreAttempts_ < kRestoreAttempts) {
    normalRect_ = target;
    restorePending_ = true;
  } else {
    restoreAttempts_ = 0;
  }
}

// The state and the geometry are read one after the other while the window
// manager may maximize the window in between; it sets the state before it
// moves the window, so a rectangle read between two readings of the normal
// state is a normal one.
bool TForm::StillNormal() const { return QueryFrameState(*window_) == TFrameState::normal; }

}  // namespace keepwise::platform
