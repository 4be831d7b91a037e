// The screen rectangles live in platform/core, where every toolkit's windows
// find them; this name stays for the programs that include it.
#pragma once

#include <keepwise/platform/core/screen_rect.h>
