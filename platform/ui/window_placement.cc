/*
 * Asks the X server for the monitors through helpers that return an empty list when their
 * extension cannot tell, which moves QueryMonitors on to the next source. A monitor starts out
 * with its bounds as its work area; QueryMonitors then settles the primary flag and clips the work
 * areas. The helpers do not test the display connection themselves, so QueryMonitors does it
 * before calling them.
 */
#include <keepwise/platform/ui/window_placement.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include <keepwise/platform/ui/window_frame.h>
#include <keepwise/platform/ui/x_properties.h>

namespace keepwise::platform {

namespace {

std::vector<TMonitor> RandrMonitors(Window root) {
  std::vector<TMonitor> monitors;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5. With major * 100 + minor, version 1.4 gives 104 and is turned
  // away, 1.5 gives 105 and passes.
  if (!XRRQueryExtension(fl_display, &eventBase, &errorBase) || !XRRQueryVersion(fl_display, &major, &minor) ||
      major * 100 + minor < 105) {
    return monitors;
  }
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(fl_display, root, True, &count);
  for (int i = 0; info && i < count; ++i) {
    TScreenRect bounds{info[i].x, info[i].y, info[i].width, info[i].height};
    monitors.push_back(TMonitor{bounds, bounds, info[i].primary != 0});
  }
  if (info) XRRFreeMonitors(info);
  return monitors;
}

std::vector<TMonitor> XineramaMonitors() {
  std::vector<TMonitor> monitors;
  int eventBase = 0, errorBase = 0;
  if (!XineramaQueryExtension(fl_display, &eventBase, &errorBase) || !XineramaIsActive(fl_display)) return monitors;
  int count = 0;
  XineramaScreenInfo* screens = XineramaQueryScreens(fl_display, &count);
  for (int i = 0; screens && i < count; ++i) {
    TScreenRect bounds{screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height};
    monitors.push_back(TMonitor{bounds, bounds, i == 0});  // Xinerama lists the primary screen first
  }
  if (screens) XFree(screens);
  return monitors;
}

long ReadCardinal(Window window, const char* name, long fallback) {
  long value = fallback;
  ReadLongs(window, name, XA_CARDINAL, &value, 1);
  return value;
}

// The window manager's work area of the current desktop; false without one.
bool WorkArea(Window root, TScreenRect& area) {
  const long desktop = std::max(0L, ReadCardinal(root, "_NET_CURRENT_DESKTOP", 0));
  long v[4] = {0, 0, 0, 0};
  // The property holds four items per desktop, so desktop 2 is read from item 8 on.
  if (ReadLongs(root, "_NET_WORKAREA", XA_CARDINAL, v, 4, desktop * 4) != 4) return false;
  area = TScreenRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                     static_cast<int32_t>(v[3])};
  return area.width > 0 && area.height > 0;
}

}  // namespace

std::vector<TMonitor> QueryMonitors() {
  if (!fl_display || DisplayLost()) return {};
  Window root = RootWindow(fl_display, fl_screen);
  std::vector<TMonitor> monitors = RandrMonitors(root);
  if (monitors.empty()) monitors = XineramaMonitors();
  if (monitors.empty()) {
    TScreenRect screen{0, 0, DisplayWidth(fl_display, fl_screen), DisplayHeight(fl_display, fl_screen)};
    monitors.push_back(TMonitor{screen, screen, true});
  }
  // RandR may name no primary monitor: the first one then serves.
  auto primary = std::find_if(monitors.begin(), monitors.end(), [](const TMonitor& m) { return m.primary; });
  // The search must come before this loop, which wipes the flags it looks at. When several
  // monitors were marked, the first keeps the flag.
  for (TMonitor& m : monitors) m.primary = false;
  (primary == monitors.end() ? monitors.front() : *primary).primary = true;
  TScreenRect area;
  if (WorkArea(root, area)) {
    for (TMonitor& m : monitors) {
      TScreenRect shared = Intersection(m.bounds, area);
      // A monitor the area does not reach keeps its whole bounds. A 1920 x 1080 monitor at 1920, 0
      // under an area of 3840 x 1040 at 0, 0 gets 1920 x 1040 at 1920, 0.
      if (shared.width > 0) m.workArea = shared;
    }
  }
  return monitors;
}

}  // namespace keepwise::platform
