// The placement rule on monitors given by the test: what stays exact, what
// moves and where to, without an X server.
#include <keepwise/platform/core/window_placement.h>

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

namespace keepwise::platform {
std::ostream& operator<<(std::ostream& out, const TScreenRect& r) {
  return out << r.left << ", " << r.top << ", " << r.width << " x " << r.height;
}
}  // namespace keepwise::platform

namespace {

using namespace keepwise::platform;

// Two monitors side by side; a panel takes the bottom 24 rows of the left one.
const TMonitor kLeft{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}, true};
const TMonitor kRight{{1280, 0, 1280, 1024}, {1280, 0, 1280, 1024}, false};
const std::vector<TMonitor> kTwo = {kLeft, kRight};
const TFrameExtents kFrame{1, 1, 20, 4};  // left, right, top, bottom

struct TCase {
  const char* what;
  TScreenRect wanted;
  TScreenRect placed;
};

TEST(PlaceOnMonitorsTest, KeepsWhatCanBeGrabbedAndBringsTheRestOntoTheNearestMonitor) {
  const TCase cases[] = {
      {"on the second monitor", {1500, 200, 400, 300}, {1500, 200, 400, 300}},
      {"across both", {1000, 100, 600, 300}, {1000, 100, 600, 300}},
      {"partly off the right, 160 of the caption show", {2400, 100, 400, 300}, {2400, 100, 400, 300}},
      {"a narrow window needs only a quarter of its width", {2500, 100, 120, 80}, {2500, 100, 120, 80}},
      {"less than a quarter shows", {2540, 100, 120, 80}, {2440, 100, 120, 80}},
      {"a wide window needs 100 pixels", {2460, 100, 1000, 300}, {2460, 100, 1000, 300}},
      {"99 pixels of a wide window", {2461, 100, 1000, 300}, {1560, 100, 1000, 300}},
      {"caption above the top", {300, -10, 400, 300}, {300, 0, 400, 300}},
      {"caption under the panel", {300, 990, 400, 300}, {300, 700, 400, 300}},
      {"partly off the bottom, caption shows", {300, 900, 400, 300}, {300, 900, 400, 300}},
      {"off every monitor on the right", {5000, 100, 400, 300}, {2160, 100, 400, 300}},
      {"off every monitor on the left", {-5000, 500, 400, 300}, {0, 500, 400, 300}},
      {"grabbable but larger than every monitor", {-500, 100, 3000, 2000}, {0, 0, 1280, 1000}},
      {"higher than its monitor", {1400, 50, 400, 5000}, {1400, 0, 400, 1024}},
      {"below the smallest size", {100, 100, 0, -5}, {100, 100, 3, 25}},
      {"the largest numbers", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {1280, 0, 1280, 1024}},
      {"the smallest numbers", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {0, 0, 3, 25}},
      {"left and width at the extremes", {INT_MIN, 100, INT_MAX, 300}, {0, 100, 1280, 300}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PlaceOnMonitors(c.wanted, kFrame, kTwo), c.placed) << c.what;
  }
}

// A small monitor beside a larger one: a window sized for the larger one
// stays exact while its title bar can be grabbed, also on the small one.
TEST(PlaceOnMonitorsTest, ASizeThatSomeMonitorHoldsStaysExact) {
  const TMonitor small{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, true};
  const TMonitor large{{1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}, false};
  const TCase cases[] = {
      {"the caption on both, only the large one holds it", {1100, 100, 1500, 900}, {1100, 100, 1500, 900}},
      {"the caption on the small one alone", {-200, 100, 1500, 900}, {-200, 100, 1500, 900}},
      {"wider than either", {1100, 100, 2000, 900}, {1280, 100, 1920, 900}},
      {"higher than either", {1100, 100, 1500, 1100}, {1280, 0, 1500, 1080}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PlaceOnMonitors(c.wanted, kFrame, {small, large}), c.placed) << c.what;
  }
}

TEST(PlaceOnMonitorsTest, ThePrimaryMonitorWinsBetweenEquallyNearOnes) {
  TMonitor left = kLeft, right = kRight;
  left.primary = false;
  right.primary = true;
  // Straight above the seam: as near to one monitor as to the other.
  const TScreenRect above{1180, -2000, 200, 100};
  EXPECT_EQ(PlaceOnMonitors(above, kFrame, {left, right}), (TScreenRect{1280, 0, 200, 100}));
  EXPECT_EQ(PlaceOnMonitors(above, kFrame, {kLeft, kRight}), (TScreenRect{1080, 0, 200, 100}));
}

TEST(PlaceOnMonitorsTest, WithoutAFrameTheTopEdgeHasToShow) {
  const std::vector<TMonitor> one = {kRight};
  EXPECT_EQ(PlaceOnMonitors({1250, 900, 300, 200}, {}, one), (TScreenRect{1250, 900, 300, 200}));
  EXPECT_EQ(PlaceOnMonitors({1280, 1023, 300, 200}, {}, one), (TScreenRect{1280, 1023, 300, 200}));
  EXPECT_EQ(PlaceOnMonitors({1280, 1024, 300, 200}, {}, one), (TScreenRect{1280, 824, 300, 200}));
  EXPECT_EQ(PlaceOnMonitors({1280, 100, 0, 0}, {}, one), (TScreenRect{1280, 100, 1, 1}));
}

TEST(PlaceOnMonitorsTest, WithoutMonitorsOnlyTheSmallestSizeIsKept) {
  EXPECT_EQ(PlaceOnMonitors({-5000, 9000, 0, 400}, kFrame, {}), (TScreenRect{-5000, 9000, 3, 400}));
}

}  // namespace
