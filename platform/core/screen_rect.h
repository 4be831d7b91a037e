// Rectangles on the screen as a windowing system reports them: a window's
// frame extents and a rectangle in screen coordinates. They need no toolkit,
// so that every toolkit's windows share them and the rule that places them.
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
