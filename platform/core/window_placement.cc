#include <keepwise/platform/core/window_placement.h>

#include <algorithm>
#include <limits>

namespace keepwise::platform {

namespace {

// Edges in 64 bits: a rectangle read from a damaged settings file can reach
// past what 32 bits hold (2147483647 + 2147483647).
struct TEdges {
  int64_t left, top, right, bottom;
};

TEdges EdgesOf(const TScreenRect& r) {
  return TEdges{r.left, r.top, int64_t{r.left} + r.width, int64_t{r.top} + r.height};
}

int64_t Overlap(int64_t start1, int64_t end1, int64_t start2, int64_t end2) {
  return std::max<int64_t>(0, std::min(end1, end2) - std::max(start1, start2));
}

// How far apart two ranges are; 0 when they meet.
int64_t Gap(int64_t start1, int64_t end1, int64_t start2, int64_t end2) {
  if (end1 < start2) return start2 - end1;
  if (end2 < start1) return start1 - end2;
  return 0;
}

bool CaptionGrabbable(const TScreenRect& window, int32_t captionHeight, const TScreenRect& workArea) {
  TEdges w = EdgesOf(window), area = EdgesOf(workArea);
  if (w.top < area.top || w.top + captionHeight > area.bottom) return false;
  int64_t needed = std::max<int64_t>(1, std::min<int64_t>(window.width / kGrabbableCaptionShare, kGrabbableCaptionWidth));
  return Overlap(w.left, w.right, area.left, area.right) >= needed;
}

bool Fits(const TScreenRect& window, const TScreenRect& workArea) {
  return window.width <= workArea.width && window.height <= workArea.height;
}

// The monitor that the window overlaps most; when it overlaps none, the
// closest one; the primary one wins among equals.
const TMonitor& NearestMonitor(const TScreenRect& window, const std::vector<TMonitor>& monitors) {
  TEdges w = EdgesOf(window);
  const TMonitor* best = nullptr;
  int64_t bestOverlap = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const TMonitor& m : monitors) {
    TEdges b = EdgesOf(m.bounds);
    int64_t overlap = Overlap(w.left, w.right, b.left, b.right) * Overlap(w.top, w.bottom, b.top, b.bottom);
    double dx = static_cast<double>(Gap(w.left, w.right, b.left, b.right));
    double dy = static_cast<double>(Gap(w.top, w.bottom, b.top, b.bottom));
    double distance = dx * dx + dy * dy;
    bool better = overlap > bestOverlap || (overlap == bestOverlap && distance < bestDistance);
    bool equal = overlap == bestOverlap && distance == bestDistance;
    if (!best || better || (equal && m.primary)) {
      best = &m;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  return *best;
}

// Shrinks `window` to `workArea` where it is larger (never below the
// smallest size) and moves it as little as it takes to lie inside.
TScreenRect FitInto(const TScreenRect& window, const TScreenRect& workArea, const TScreenRect& smallest) {
  int32_t width = std::max(smallest.width, std::min(window.width, workArea.width));
  int32_t height = std::max(smallest.height, std::min(window.height, workArea.height));
  auto inside = [](int64_t start, int64_t areaStart, int64_t areaSize, int64_t size) {
    return static_cast<int32_t>(std::clamp(start, areaStart, std::max(areaStart, areaStart + areaSize - size)));
  };
  return TScreenRect{inside(window.left, workArea.left, workArea.width, width),
                     inside(window.top, workArea.top, workArea.height, height), width, height};
}

}  // namespace

TScreenRect PlaceOnMonitors(const TScreenRect& wanted, const TFrameExtents& extents,
                            const std::vector<TMonitor>& monitors) {
  const TScreenRect smallest{0, 0, extents.left + extents.right + kMinimumClientSize,
                             extents.top + extents.bottom + kMinimumClientSize};
  TScreenRect window{wanted.left, wanted.top, std::max(wanted.width, smallest.width),
                     std::max(wanted.height, smallest.height)};
  if (monitors.empty()) return window;
  int32_t captionHeight = extents.top > 0 ? extents.top : kBareCaptionHeight;
  bool grabbable = std::any_of(monitors.begin(), monitors.end(), [&](const TMonitor& m) {
    return CaptionGrabbable(window, captionHeight, m.workArea);
  });
  // The monitor the title bar is grabbed on may be a smaller one than the
  // window was sized for: what stays exact is any size some monitor holds.
  bool sizeHeld =
      std::any_of(monitors.begin(), monitors.end(), [&](const TMonitor& m) { return Fits(window, m.workArea); });
  if (grabbable && sizeHeld) return window;
  return FitInto(window, NearestMonitor(window, monitors).workArea, smallest);
}

TScreenRect Intersection(const TScreenRect& a, const TScreenRect& b) {
  TEdges x = EdgesOf(a), y = EdgesOf(b);
  int64_t left = std::max(x.left, y.left), top = std::max(x.top, y.top);
  int64_t right = std::min(x.right, y.right), bottom = std::min(x.bottom, y.bottom);
  if (right <= left || bottom <= top) return TScreenRect{};
  return TScreenRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                     static_cast<int32_t>(bottom - top)};
}

}  // namespace keepwise::platform
