// The monitors as the X server has them now, for the placement rule
// (platform/core/window_placement.h). Monitors come and go (a laptop leaves
// its dock, a remote session has a smaller screen), so they are asked for at
// each call.
#pragma once

#include <vector>

#include <keepwise/platform/core/export.h>
#include <keepwise/platform/core/window_placement.h>

namespace keepwise::platform {

// The monitors as the X server has them now: the RandR monitors (RandR 1.5),
// else the Xinerama screens, else the whole screen. The work area of each is
// its share of the window manager's work area (_NET_WORKAREA of the current
// desktop), the whole monitor where there is none. Exactly one is primary.
// Empty without a display connection.
KEEPWISE_EXPORT std::vector<TMonitor> QueryMonitors();

}  // namespace keepwise::platform
