#include <keepwise/platform/ui/ui_colors.h>

#include <array>

namespace keepwise::platform {

namespace {

// Indexed by the system colour's number (its low byte), as 0x00BBGGRR.
constexpr std::array<uint32_t, 25> kSystemColors = {
    0xC8C8C8,  // clScrollBar
    0x000000,  // clBackground
    0xD1B499,  // clActiveCaption
    0xDBCDBF,  // clInactiveCaption
    0xF0F0F0,  // clMenu
    0xFFFFFF,  // clWindow
    0x646464,  // clWindowFrame
    0x000000,  // clMenuText
    0x000000,  // clWindowText
    0x000000,  // clCaptionText
    0xB4B4B4,  // clActiveBorder
    0xFCF7F4,  // clInactiveBorder
    0xABABAB,  // clAppWorkSpace
    0xFF9933,  // clHighlight
    0xFFFFFF,  // clHighlightText
    0xF0F0F0,  // clBtnFace
    0xA0A0A0,  // clBtnShadow
    0x6D6D6D,  // clGrayText
    0x000000,  // clBtnText
    0x544E43,  // clInactiveCaptionText
    0xFFFFFF,  // clBtnHighlight
    0x696969,  // cl3DDkShadow
    0xE3E3E3,  // cl3DLight
    0x000000,  // clInfoText
    0xE1FFFF,  // clInfoBk
};

constexpr uint32_t kSystemColorFlag = 0xFF000000u;

}  // namespace

uint32_t ColorToRGB(TColor color) {
  uint32_t bits = static_cast<uint32_t>(color);
  if ((bits & 0xFF000000u) == kSystemColorFlag) {
    uint32_t index = bits & 0x00FFFFFFu;
    return index < kSystemColors.size() ? kSystemColors[index] : 0;
  }
  if (bits > 0x00FFFFFFu) return 0;
  return bits;
}

Fl_Color ToFlColor(TColor color) {
  uint32_t rgb = ColorToRGB(color);
  return fl_rgb_color(static_cast<uchar>(rgb & 0xFF), static_cast<uchar>((rgb >> 8) & 0xFF),
                      static_cast<uchar>((rgb >> 16) & 0xFF));
}

}  // namespace keepwise::platform
