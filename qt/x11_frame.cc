/*
 * Reads a window's frame widths, client rectangle and state straight from the X server over the
 * xcb connection Qt already holds. The public functions first fetch that connection and give
 * std::nullopt without one, then send requests and block on the replies. Atoms are looked up by
 * name again on each call, so a call costs several round trips. The prediction sends a message to
 * the root window and then polls with the same read that serves mapped windows.
 */
#include <keepwise/qt/x11_frame.h>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace keepwise::qt::detail {

namespace {

// xcb hands out replies as malloc'ed memory that the caller owns, so they go back through free,
// not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// `onlyIfExists`: an atom nobody created means nobody set it either.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
  // With nullptr for the error, xcb drops it and gives a null reply, so a failed lookup ends as
  // XCB_ATOM_NONE, like a name nobody created.
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The handle is checked here because winId() would create a missing native window; call this
// before NativeWindow.
xcb_connection_t* Connection(const QWindow& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window.handle()) return nullptr;
  return x11->connection();
}

xcb_window_t NativeWindow(const QWindow& window) { return static_cast<xcb_window_t>(window.winId()); }

// The 32-bit values of a window's property of `type`; empty when unset.
std::vector<uint32_t> Cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return {};
  // Counted in 32-bit units, so at most 256 bytes are read and a longer property is cut.
  constexpr uint32_t kAtMost = 64;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, kAtMost), nullptr));
  // A missing property comes back with format 0; one of another type comes without a value and
  // also ends as an empty vector.
  if (!reply || reply->format != 32) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: three atoms are 12 bytes, 12 / 4 = 3 values. They are copied because
  // the reply is freed on return.
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(reply.get()) / 4);
}

}  // namespace

std::optional<platform::TFrameExtents> X11FrameExtents(const QWindow& window) {
  xcb_connection_t* connection = Connection(window);
  if (!connection) return std::nullopt;
  xcb_atom_t atom = Atom(connection, "_NET_FRAME_EXTENTS", true);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, NativeWindow(window), atom, XCB_ATOM_CARDINAL, 0, 4),
      nullptr));
  // Four 32-bit values make 16 bytes; a shorter property or one of another type is refused. The
  // order is left, right, top, bottom.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return platform::TFrameExtents{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                                 static_cast<int32_t>(v[3])};
}

std::optional<platform::TFrameExtents> X11PredictFrameExtents(const QWindow& window,
                                                              std::chrono::milliseconds timeout) {
  xcb_connection_t* connection = Connection(window);
  if (!connection) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return std::nullopt;
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = NativeWindow(window);
  // Created if missing: the message needs a real atom as its type even when no client has used the
  // name yet.
  request.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS", false);
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&request));
  // Sends the buffered request out before the clock starts.
  xcb_flush(connection);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The property is read before the deadline is checked, so a zero timeout still gets one read.
  // The calling thread sleeps between reads, and a property that is already set ends the wait at
  // once.
  for (;;) {
    if (auto extents = X11FrameExtents(window)) return extents;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<QRect> X11ClientRect(const QWindow& window) {
  xcb_connection_t* connection = Connection(window);
  if (!connection) return std::nullopt;
  const xcb_window_t id = NativeWindow(window);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  if (!geometry) return std::nullopt;
  // The geometry's own x and y are relative to the parent, which may be the window manager's
  // frame. Translating the window's (0, 0) gives root coordinates: a client at (4, 24) in a frame
  // at (100, 50) yields (104, 74).
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<Qt::WindowStates> X11WindowState(const QWindow& window) {
  xcb_connection_t* connection = Connection(window);
  if (!connection) return std::nullopt;
  const xcb_window_t id = NativeWindow(window);
  auto has = [&](const std::vector<uint32_t>& atoms, const char* name) {
    xcb_atom_t atom = Atom(connection, name, true);
    return atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
  };
  const std::vector<uint32_t> net = Cardinals(connection, id, Atom(connection, "_NET_WM_STATE", true), XCB_ATOM_ATOM);
  constexpr uint32_t kIconicState = 3;
  const xcb_atom_t wmState = Atom(connection, "WM_STATE", true);
  // WM_STATE is both the property's name and its type; its first value is the state.
  const std::vector<uint32_t> icccm = Cardinals(connection, id, wmState, wmState);
  Qt::WindowStates state = Qt::WindowNoState;
  if (has(net, "_NET_WM_STATE_HIDDEN") || (!icccm.empty() && icccm[0] == kIconicState)) state |= Qt::WindowMinimized;
  // Both directions are required, so a window maximized only vertically does not count.
  if (has(net, "_NET_WM_STATE_MAXIMIZED_VERT") && has(net, "_NET_WM_STATE_MAXIMIZED_HORZ")) state |= Qt::WindowMaximized;
  if (has(net, "_NET_WM_STATE_FULLSCREEN")) state |= Qt::WindowFullScreen;
  return state;
}

}  // namespace keepwise::qt::detail
