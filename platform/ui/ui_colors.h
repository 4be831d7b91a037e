// TColor on the screen: named colours are RGB values already; system colours
// stand for the colours of the classic Windows desktop scheme, so a window
// designed in clBtnFace and clWindow looks as it was designed.
#pragma once

#include <FL/Enumerations.H>

#include <cstdint>

#include <keepwise/platform/core/colors.h>

namespace keepwise::platform {

// The colour as 0x00BBGGRR. A system colour gives its scheme colour; an index
// beyond the known system colours, clNone and clDefault give black.
uint32_t ColorToRGB(TColor color);

// The FLTK colour that draws `color`.
Fl_Color ToFlColor(TColor color);

}  // namespace keepwise::platform
