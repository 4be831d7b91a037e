// The rule that decides where a top-level window may come up on the monitors
// there are now: a remembered rectangle stays exactly as it was wherever the
// user can still grab its title bar, and otherwise comes onto a monitor. It
// needs no toolkit: each toolkit asks its own windowing system for the
// monitors and the frame, and places its windows by this one rule.
#pragma once

#include <cstdint>
#include <vector>

#include <keepwise/platform/core/export.h>
#include <keepwise/platform/core/screen_rect.h>

namespace keepwise::platform {

struct TMonitor {
  TScreenRect bounds;    // in screen coordinates
  TScreenRect workArea;  // the part the window manager leaves to windows
  bool primary = false;
  friend bool operator==(const TMonitor&, const TMonitor&) = default;
};

// A title bar can be grabbed on a monitor when a part of it this wide, and
// its full height, lies in the monitor's work area: a quarter of the
// window's width or this many pixels, whichever is less (a narrow window
// needs less to be dragged).
constexpr int32_t kGrabbableCaptionWidth = 100;
constexpr int32_t kGrabbableCaptionShare = 4;  // one part in this many
// Without a frame there is no title bar to grab: the window's top edge, this
// many pixels tall, has to show instead.
constexpr int32_t kBareCaptionHeight = 1;
// The smallest client area the window manager is asked to allow.
constexpr int32_t kMinimumClientSize = 1;

// The outer rectangle a window with frame `extents` gets for the `wanted`
// one on `monitors`:
// - its size is raised to the smallest the frame allows (a client area of
//   kMinimumClientSize);
// - a rectangle whose title bar can be grabbed on a monitor, and whose size
//   the work area of some monitor holds, is kept exactly;
// - any other goes onto the monitor nearest to it (the one it overlaps most,
//   else the closest; the primary one among equals), keeping its size where
//   that monitor's work area holds it, shrunk where not, and moved as little
//   as it takes to lie inside that work area.
// Without monitors the rectangle is only given its smallest size.
KEEPWISE_EXPORT TScreenRect PlaceOnMonitors(const TScreenRect& wanted, const TFrameExtents& extents,
                                            const std::vector<TMonitor>& monitors);

// The part two rectangles share; an empty one (all zero) when they share
// none. Rectangles read from a damaged settings file may reach past what
// 32 bits hold: the edges are reckoned in 64 bits.
KEEPWISE_EXPORT TScreenRect Intersection(const TScreenRect& a, const TScreenRect& b);

}  // namespace keepwise::platform
