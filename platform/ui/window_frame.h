// What the X server and the window manager tell about a top-level window:
// the frame the window manager draws around it, where its client area lies
// on the screen, and whether it is maximized or minimized. Every function
// asks the server at the call, because the user can change all of it at any
// moment. Without a display connection (or once it is lost) they answer as
// for a window that is not shown.
#pragma once

#include <cstdint>
#include <functional>

#include <keepwise/platform/ui/screen_rect.h>

class Fl_Window;

namespace keepwise::platform {

enum class TFrameState { normal, maximized, minimized };

// The frame of the shown `window` (_NET_FRAME_EXTENTS). Returns false, with
// zero extents, while the window manager has not said it (or there is none).
bool QueryFrameExtents(Fl_Window& window, TFrameExtents& extents);

// The frame the window manager would put around a new normal window, asked
// before the window is mapped (_NET_REQUEST_FRAME_EXTENTS); waits at most
// `timeoutMs` for the answer. Zero extents when no window manager runs or it
// does not answer in time.
TFrameExtents PredictFrameExtents(int timeoutMs);

// The client area of the shown `window`: its top-left corner in screen
// coordinates and its size. Returns false when the server cannot tell.
bool QueryClientRect(Fl_Window& window, TScreenRect& rect);

// Asks the server (and the window manager) to put the client area of the
// shown `window` at `rect`, in screen coordinates. Unlike Fl_Window::resize
// this does not trust FLTK's idea of where the window is: FLTK creates a
// window pulled onto the screen and learns where it really is only from a
// later event, so a move back to the asked place would look like no move.
void RequestClientRect(Fl_Window& window, const TScreenRect& rect);

// Maximized means maximized both ways; minimized wins over maximized.
TFrameState QueryFrameState(Fl_Window& window);
// Whether the window is maximized both ways, minimized or not: a minimized
// window that was maximized returns maximized.
bool QueryMaximized(Fl_Window& window);

// Asks the window manager to maximize, restore or minimize the shown window.
void RequestFrameState(Fl_Window& window, TFrameState state);

// Calls `changed` each time the window manager sets or changes the frame
// extents of `window` or its state (maximized, minimized) while it is shown,
// from FLTK's event handling.
class TFrameWatch {
 public:
  TFrameWatch(Fl_Window& window, std::function<void()> changed);
  ~TFrameWatch();
  TFrameWatch(const TFrameWatch&) = delete;
  TFrameWatch& operator=(const TFrameWatch&) = delete;
  // Makes sure the server reports property changes of the shown window.
  void Listen();

 private:
  static int OnEvent(void* event, void* watch);
  Fl_Window& window_;
  std::function<void()> changed_;
};

// Whether a window manager runs on the display (_NET_SUPPORTING_WM_CHECK).
bool WindowManagerRunning();

// Set once the connection to the display has ended; from then on nothing
// may talk to the server.
bool DisplayLost();
void MarkDisplayLost();

}  // namespace keepwise::platform
