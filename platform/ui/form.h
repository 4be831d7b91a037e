// TForm: a top-level window. Left, Top, Width and Height are its outer
// rectangle on the screen, the frame that the window manager draws included;
// its controls stand in its client area. A designed form creates its
// components in its constructor and then calls DesignComplete.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <keepwise/platform/ui/control.h>
#include <keepwise/platform/ui/screen_rect.h>

namespace keepwise::platform {

class TFrameWatch;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
KEEPWISE_PUBLISH_ENUM(TCloseAction, "caNone", "caHide", "caFree", "caMinimize")

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
KEEPWISE_PUBLISH_ENUM(TWindowState, "wsNormal", "wsMinimized", "wsMaximized")

// The handler of a close request; it may change `action` (caHide when called).
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
KEEPWISE_EXPORT const TTypeInfo& CloseEventType();

class KEEPWISE_EXPORT TForm : public TWinControl {
  KEEPWISE_PUBLISHED_CLASS(TForm)
 public:
  // A hidden window with an empty caption, outer rectangle 0, 0, 320 x 240,
  // clBtnFace, with a sizeable frame.
  explicit TForm(TComponent* owner);
  // Frees the owned components (the controls among them) before the window.
  ~TForm() override;

  // The outer rectangle. While the window is shown each read asks the server
  // and the window manager; while it is maximized that is the maximized
  // rectangle, while minimized the last normal one. A hidden window reports
  // what was set or what it had when it was hidden. Setting places the outer
  // rectangle there (the client area inside the current frame), also partly
  // off the screen; a rectangle beyond what the X server can hold (positions
  // beyond -32768 to 32767, sizes beyond 32767) gets the nearest one it can.
  int32_t Left() const override;
  int32_t Top() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

  // The normal rectangle: the outer rectangle the window has, or returns
  // to, when it is neither maximized nor minimized, in every state. Setting
  // it while the window is maximized or minimized sets where it returns to;
  // while it is normal or hidden it is the same as setting the bounds.
  int32_t RestoredLeft() const { return RestoredRect().left; }
  int32_t RestoredTop() const { return RestoredRect().top; }
  int32_t RestoredWidth() const { return RestoredRect().width; }
  int32_t RestoredHeight() const { return RestoredRect().height; }
  void SetRestoredLeft(int32_t left);
  void SetRestoredTop(int32_t top);
  void SetRestoredWidth(int32_t width);
  void SetRestoredHeight(int32_t height);
  void SetRestoredBounds(const TScreenRect& rect);

  // The size of the client area, where the controls stand.
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;

  // The window title.
  void SetCaption(const std::string& caption) override;

  // Whether the window is shown; setting shows or hides it.
  bool Visible() const override;
  void SetVisible(bool visible) override;
  // Shows the window. A form whose design was never finished finishes it
  // first (DesignComplete: Loaded, then OnCreate), so that OnCreate always
  // runs, and loads what it loads, before the window is first shown. The
  // window's normal rectangle is placed by PlaceOnMonitors
  // (window_placement.h) on the monitors as they are now: exactly where it
  // was asked to be wherever its title bar can be grabbed, on a monitor and
  // no larger than its work area otherwise. Then it takes its state; a form
  // whose state says minimized comes up normal, so that a window closed
  // while minimized comes back where the user sees it.
  void Show();
  void Hide();

  // Asked of the window manager while shown; a hidden window reports the
  // state it will be shown in.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);

  // A close request, as from the window's close box: runs OnClose with
  // caHide and then does what the action says (caNone: nothing, caMinimize:
  // minimizes, caHide and caFree: hides; the owner frees the form). An
  // exception from OnClose leaves Close, and the window stays as it was.
  void Close();
  // Runs OnClose for a session that is ending, whatever the action; the
  // window is not hidden. Exceptions from OnClose leave it.
  void CloseForSessionEnd();

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;

 protected:
  // The end of a design: tells every owned component, then the form itself,
  // that loading is complete, and runs OnCreate (an exception from it goes
  // to the standard error box). Call it at the end of the constructor; Show
  // calls it for a form that did not, and later calls do nothing.
  void DesignComplete();

 private:
  class TFormWindow;
  TForm(TComponent* owner, TFormWindow* window);
  TScreenRect OuterRect() const;
  TScreenRect RestoredRect() const;
  void PlaceReachably(const TFrameExtents& extents);
  void NoteStateForHide();
  void ReturnToRestoredRect();
  bool StillNormal() const;
  TScreenRect LiveOuterRect() const;
  void PlaceClientArea(const TScreenRect& outer, const TFrameExtents& extents);
  void WaitForClientRect(const TScreenRect& client) const;
  void SettleFrameAfterShow();
  void NoteGeometry();
  void FrameChanged();

  TFormWindow* window_;
  TScreenRect bounds_{0, 0, 320, 240};  // while hidden
  // The normal rectangle while hidden: differs from bounds_ only once a
  // maximized window has been hidden.
  TScreenRect restoredBounds_{0, 0, 320, 240};
  // What the window last reported while shown (the last normal rectangle
  // while minimized), kept for the moment the display connection is gone.
  mutable TScreenRect lastRect_;
  mutable TScreenRect normalRect_;  // last one read in the normal state
  // Set when the normal rectangle was assigned while the window was
  // maximized: it goes there when it is normal again.
  bool restorePending_ = false;
  int restoreAttempts_ = 0;
  TFrameExtents normalExtents_;  // the frame of the window when normal
  TWindowState pendingState_ = wsNormal;
  // Set while the client area was placed without knowing the frame: once the
  // window manager tells it, the outer rectangle is put where it was asked.
  bool placementPending_ = false;
  bool designComplete_ = false;
  std::unique_ptr<TFrameWatch> frameWatch_;
};

}  // namespace keepwise::platform
