// Colours as the platform numbers them: 0x00BBGGRR for an RGB colour, and
// 0xFF000000 plus an index for a system colour, which makes system colours
// negative as 32-bit signed numbers.
#pragma once

#include <cstdint>

#include <keepwise/platform/core/published.h>

namespace keepwise::platform {

enum TColor : int32_t {
  clBlack = 0x000000,
  clMaroon = 0x000080,
  clGreen = 0x008000,
  clOlive = 0x008080,
  clNavy = 0x800000,
  clPurple = 0x800080,
  clTeal = 0x808000,
  clGray = 0x808080,
  clSilver = 0xC0C0C0,
  clRed = 0x0000FF,
  clLime = 0x00FF00,
  clYellow = 0x00FFFF,
  clBlue = 0xFF0000,
  clFuchsia = 0xFF00FF,
  clAqua = 0xFFFF00,
  clWhite = 0xFFFFFF,

  clScrollBar = -16777216,          // 0xFF000000
  clBackground = -16777215,
  clActiveCaption = -16777214,
  clInactiveCaption = -16777213,
  clMenu = -16777212,
  clWindow = -16777211,
  clWindowFrame = -16777210,
  clMenuText = -16777209,
  clWindowText = -16777208,
  clCaptionText = -16777207,
  clActiveBorder = -16777206,
  clInactiveBorder = -16777205,
  clAppWorkSpace = -16777204,
  clHighlight = -16777203,
  clHighlightText = -16777202,
  clBtnFace = -16777201,
  clBtnShadow = -16777200,
  clGrayText = -16777199,
  clBtnText = -16777198,
  clInactiveCaptionText = -16777197,
  clBtnHighlight = -16777196,
  cl3DDkShadow = -16777195,
  cl3DLight = -16777194,
  clInfoText = -16777193,
  clInfoBk = -16777192,

  clNone = 0x1FFFFFFF,
  clDefault = 0x20000000,
};

// Colours are integers: they are stored and read back as numbers only.
KEEPWISE_EXPORT const TTypeInfo& TypeInfoFor(TColor*);

}  // namespace keepwise::platform
