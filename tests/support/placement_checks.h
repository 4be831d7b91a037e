// What the GUI tests check of a window placed on monitors, whatever toolkit
// made it: whether a user can still grab its title bar, and whether it lies
// inside a monitor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/x_session.h"

namespace gui_testing {

inline int64_t Overlap(int64_t start1, int64_t end1, int64_t start2, int64_t end2) {
  return std::max<int64_t>(0, std::min(end1, end2) - std::max(start1, start2));
}

// What a user needs to drag the window: its whole title bar high, and a
// quarter of its width or 100 pixels of it wide, on one monitor.
inline bool TitleBarGrabbable(const TRect& outer, int titleHeight, const std::vector<TRect>& monitors) {
  for (const TRect& m : monitors) {
    bool fullHeight = outer.top >= m.top && int64_t{outer.top} + titleHeight <= int64_t{m.top} + m.height;
    int64_t shown = Overlap(outer.left, int64_t{outer.left} + outer.width, m.left, int64_t{m.left} + m.width);
    if (fullHeight && shown >= std::min(outer.width / 4, 100)) return true;
  }
  return false;
}

inline bool Inside(const TRect& outer, const TRect& monitor) {
  return outer.left >= monitor.left && outer.top >= monitor.top &&
         outer.left + outer.width <= monitor.left + monitor.width &&
         outer.top + outer.height <= monitor.top + monitor.height;
}

// Waits until the window manager has maximized `window` on `monitor`, wider
// than `normalWidth`. openbox resizes the window and then moves it, so the
// rectangle counts once it lies on the monitor and stays; `maximized` gets
// the last rectangle seen. False when it never settles.
inline bool WaitUntilMaximizedOn(TDisplay& x, unsigned long window, int normalWidth, const TRect& monitor,
                                 TRect& maximized) {
  return WaitFor([&] {
    TRect now = x.OuterRect(window);
    bool settled = x.IsMaximized(window) && now.width > normalWidth && Inside(now, monitor) && now == maximized;
    maximized = now;
    return settled;
  });
}

}  // namespace gui_testing
