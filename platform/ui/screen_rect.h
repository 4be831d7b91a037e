// Rectangles on the screen as the X server and the window manager report
// them: a window's frame extents and a rectangle in screen coordinates.
#pragma once

#include <cstdint>

namespace keepwise::platform {

struct TFrameExtents {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const TFrameExtents&, const TFrameExtents&) = default;
};

struct TScreenRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const TScreenRect&, const TScreenRect&) = default;
};

}  // namespace keepwise::platform
