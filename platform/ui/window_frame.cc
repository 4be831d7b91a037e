/*
 * Deals with the X server directly about a top-level window's frame, client area and state.
 * Queries read properties or geometry afresh, while changes go out as requests that the window
 * manager may carry out later or refuse. TFrameWatch tells its owner when such a property has
 * changed, so that it can query again; all watches share one FLTK system handler. Functions that
 * take a window test the connection and shown() before they use its X window, which exists only
 * while it is shown.
 */
#include <keepwise/platform/ui/window_frame.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include <keepwise/platform/ui/x_properties.h>

namespace keepwise::platform {

namespace {

// Nothing sets this back to false, so a lost display stays lost for the rest of the run.
std::atomic<bool> displayLost{false};

// The pointer alone does not tell that the connection has ended, hence the second test.
bool Connected() { return fl_display && !displayLost.load(); }

bool ReadExtents(Window window, TFrameExtents& extents) {
  long values[4] = {0, 0, 0, 0};
  // The property lists left, right, top, bottom, the field order of TFrameExtents. With fewer than
  // four values `extents` stays as it was.
  if (ReadLongs(window, "_NET_FRAME_EXTENTS", XA_CARDINAL, values, 4) != 4) return false;
  extents = TFrameExtents{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                          static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])};
  return true;
}

void SendToRoot(Window window, const char* message, long a0, long a1, long a2) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = AtomNamed(message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a0;
  event.xclient.data.l[1] = a1;
  event.xclient.data.l[2] = a2;
  event.xclient.data.l[3] = 1;  // a request from a normal application
  // The window manager listens on the root window with these masks, so the message goes there; its
  // window field names the window that is meant.
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Waits for a PropertyNotify on `window` until `deadline`; true when one came.
bool WaitForPropertyChange(Window window, std::chrono::steady_clock::time_point deadline) {
  XEvent event;
  for (;;) {
    // Checked before the clock, so an event that arrived during the last poll still counts. Events
    // of other types or windows stay queued for FLTK.
    if (XCheckTypedWindowEvent(fl_display, window, PropertyNotify, &event)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(fl_display), POLLIN, 0};
    // The result is not needed: other traffic or a signal can end the poll early, and the loop
    // then checks the queue and the time again.
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

bool DisplayLost() { return displayLost.load(); }
void MarkDisplayLost() { displayLost.store(true); }

bool WindowManagerRunning() {
  if (!Connected()) return false;
  long check = 0;
  return ReadLongs(RootWindow(fl_display, fl_screen), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) == 1 &&
         check != 0;
}

bool QueryFrameExtents(Fl_Window& window, TFrameExtents& extents) {
  extents = TFrameExtents{};
  if (!Connected() || !window.shown()) return false;
  return ReadExtents(fl_xid(&window), extents);
}

TFrameExtents PredictFrameExtents(int timeoutMs) {
  TFrameExtents extents;
  if (!WindowManagerRunning()) return extents;
  Window probe = XCreateSimpleWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0, 100, 100, 0, 0, 0);
  // Must precede the request: an answer set before the selection would raise no event, and the
  // wait could last until the deadline.
  XSelectInput(fl_display, probe, PropertyChangeMask);
  SendToRoot(probe, "_NET_REQUEST_FRAME_EXTENTS", 0, 0, 0);
  XFlush(fl_display);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The property is read before each wait, so an answer already there costs no time. Any property
  // change ends a wait, and the next read tells whether it brought the extents. On a timeout they
  // are still zero.
  while (!ReadExtents(probe, extents) && WaitForPropertyChange(probe, deadline)) {
  }
  XDestroyWindow(fl_display, probe);
  XFlush(fl_display);
  return extents;
}

bool QueryClientRect(Fl_Window& window, TScreenRect& rect) {
  if (!Connected() || !window.shown()) return false;
  Window xid = fl_xid(&window);
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(fl_display, xid, &root, &x, &y, &width, &height, &border, &depth)) return false;
  // XGetGeometry gives a position relative to the parent, which is often the window manager's
  // frame. Translating the client's own 0, 0 to the root replaces it with screen coordinates.
  if (!XTranslateCoordinates(fl_display, xid, root, 0, 0, &x, &y, &child)) return false;
  rect = TScreenRect{x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return true;
}

void RequestClientRect(Fl_Window& window, const TScreenRect& rect) {
  if (!Connected() || !window.shown()) return;
  // X rejects a zero size, and a negative one would turn into a huge unsigned number.
  XMoveResizeWindow(fl_display, fl_xid(&window), rect.left, rect.top, static_cast<unsigned>(std::max(1, rect.width)),
                    static_cast<unsigned>(std::max(1, rect.height)));
  XFlush(fl_display);
}

TFrameState QueryFrameState(Fl_Window& window) {
  if (!Connected() || !window.shown()) return TFrameState::normal;
  Window xid = fl_xid(&window);
  long wmState = 0;
  Atom wmStateAtom = AtomNamed("WM_STATE");
  // The type of the WM_STATE property is the atom of the same name. Only its first value, the
  // state, is read.
  if (ReadLongs(xid, "WM_STATE", wmStateAtom, &wmState, 1) == 1 && wmState == IconicState) {
    return TFrameState::minimized;
  }
  long states[16];
  int count = ReadLongs(xid, "_NET_WM_STATE", XA_ATOM, states, 16);
  bool vertical = false, horizontal = false;
  for (int i = 0; i < count; ++i) {
    Atom state = static_cast<Atom>(states[i]);
    // Returning at once lets minimized win whatever the order of the list. One maximized atom
    // without the other ends as normal.
    if (state == AtomNamed("_NET_WM_STATE_HIDDEN")) return TFrameState::minimized;
    if (state == AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT")) vertical = true;
    if (state == AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ")) horizontal = true;
  }
  return vertical && horizontal ? TFrameState::maximized : TFrameState::normal;
}

bool QueryMaximized(Fl_Window& window) {
  if (!Connected() || !window.shown()) return false;
  long states[16];
  int count = ReadLongs(fl_xid(&window), "_NET_WM_STATE", XA_ATOM, states, 16);
  bool vertical = false, horizontal = false;
  for (int i = 0; i < count; ++i) {
    Atom state = static_cast<Atom>(states[i]);
    vertical = vertical || state == AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT");
    horizontal = horizontal || state == AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  return vertical && horizontal;
}

void RequestFrameState(Fl_Window& window, TFrameState state) {
  if (!Connected() || !window.shown()) return;
  Window xid = fl_xid(&window);
  if (state == TFrameState::minimized) {
    XIconifyWindow(fl_display, xid, fl_screen);
  } else {
    constexpr long kRemove = 0, kAdd = 1;
    // An iconified window comes back by being mapped; changing its maximized state alone need not
    // show it.
    if (QueryFrameState(window) == TFrameState::minimized) XMapWindow(fl_display, xid);
    // One message carries both directions, so they change together. Asking for normal removes
    // both, also from a window that was minimized while maximized.
    SendToRoot(xid, "_NET_WM_STATE", state == TFrameState::maximized ? kAdd : kRemove,
               static_cast<long>(AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT")),
               static_cast<long>(AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ")));
  }
  XFlush(fl_display);
}

namespace {

// FLTK removes system handlers by function, so one handler serves every watch.
// The list is never destroyed: a form still alive when the program ends is
// freed by the application's own static destructor, which may run after the
// destructors of statics made later than it, such as this list.
std::vector<TFrameWatch*>& Watches() {
  static auto* watches = new std::vector<TFrameWatch*>;
  return *watches;
}

}  // namespace

TFrameWatch::TFrameWatch(Fl_Window& window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed)) {
  // The test comes before push_back: only the first watch installs the handler, and the destructor
  // of the last one removes it.
  if (Watches().empty()) Fl::add_system_handler(OnEvent, nullptr);
  Watches().push_back(this);
}

TFrameWatch::~TFrameWatch() {
  auto& watches = Watches();
  // The search always succeeds, since the constructor added this watch and watches cannot be
  // copied.
  watches.erase(std::find(watches.begin(), watches.end(), this));
  if (watches.empty()) Fl::remove_system_handler(OnEvent);
}

void TFrameWatch::Listen() {
  if (!Connected() || !window_.shown()) return;
  XWindowAttributes attributes;
  Window xid = fl_xid(&window_);
  if (XGetWindowAttributes(fl_display, xid, &attributes)) {
    // XSelectInput replaces this client's whole mask. Without the bits already set, FLTK would
    // stop getting its own events for the window. The selection belongs to the X window, so it has
    // to be made again when FLTK creates a new one.
    XSelectInput(fl_display, xid, attributes.your_event_mask | PropertyChangeMask);
  }
}

namespace {

bool IsFrameProperty(Atom property) {
  for (const char* name : {"_NET_FRAME_EXTENTS", "_NET_WM_STATE", "WM_STATE"}) {
    if (property == AtomNamed(name)) return true;
  }
  return false;
}

}  // namespace

int TFrameWatch::OnEvent(void* event, void*) {
  const XEvent* e = static_cast<const XEvent*>(event);
  // The type is tested first because xproperty is meaningful only in a PropertyNotify event.
  if (e->type != PropertyNotify || !Connected() || !IsFrameProperty(e->xproperty.atom)) return 0;
  // A copy: a handler may free its form and with it the watch.
  std::vector<TFrameWatch*> watches = Watches();
  for (TFrameWatch* watch : watches) {
    if (watch->window_.shown() && e->xproperty.window == fl_xid(&watch->window_)) watch->changed_();
  }
  return 0;  // FLTK handles the event as usual
}

}  // namespace keepwise::platform
