// The frame an X window manager puts around a Qt window, asked of the X
// server itself: Qt keeps the frame it computed once and learns of a new one
// only with the next configure event, which a window manager that frames a
// window after mapping it may never send.
#pragma once

#include <chrono>
#include <optional>

#include <QRect>

#include <QWindow>

#include <keepwise/platform/core/screen_rect.h>

namespace keepwise::qt::detail {

// The frame of `window` as its window manager says it (_NET_FRAME_EXTENTS);
// std::nullopt when the program does not run on X11, the window has no
// native window yet, or no window manager has said it.
std::optional<platform::TFrameExtents> X11FrameExtents(const QWindow& window);

// Asks the window manager for the frame it will put around `window`, which
// has a native window but is not mapped yet (_NET_REQUEST_FRAME_EXTENTS),
// and waits at most `timeout` for the answer; std::nullopt without one.
std::optional<platform::TFrameExtents> X11PredictFrameExtents(const QWindow& window, std::chrono::milliseconds timeout);

// The client area of the mapped `window` as the X server has it now: Qt
// takes the rectangle it asked for as the window's until the server says
// otherwise. std::nullopt when not on X11 or the server cannot tell.
std::optional<QRect> X11ClientRect(const QWindow& window);

// The state of the mapped `window` as the X server has it now (_NET_WM_STATE,
// and WM_STATE for an iconic one): Qt reads the state only when told that it
// changed and drops a change that matches the last state it reported, so a
// maximize the program asked for and a restore that followed before Qt
// looked leave Qt's window maximized. std::nullopt when not on X11.
std::optional<Qt::WindowStates> X11WindowState(const QWindow& window);

}  // namespace keepwise::qt::detail
