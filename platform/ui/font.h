// TFont: the face, height, colour and style with which a control draws its
// text. A control owns its font object; changing any property tells the
// control, which redraws.
#pragma once

#include <FL/Enumerations.H>

#include <cstdint>
#include <functional>
#include <string>

#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/published.h>

namespace keepwise::platform {

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
KEEPWISE_PUBLISH_ENUM(TFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut")
using TFontStyles = TSet<TFontStyle>;

class KEEPWISE_EXPORT TFont : public TPersistent {
  KEEPWISE_PUBLISHED_CLASS(TFont)
 public:
  // Screen resolution that Height and Size are converted with.
  static constexpr int32_t kPixelsPerInch = 96;

  // "MS Sans Serif", height -11 (8 points), clWindowText, no style.
  TFont() = default;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  // Negative: the character height in pixels without internal leading;
  // positive: the cell height. Both are drawn as that many pixels.
  int32_t Height() const { return height_; }
  void SetHeight(int32_t height);
  // Points, derived from Height: -Height * 72 / 96, rounded.
  int32_t Size() const;
  void SetSize(int32_t points);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);

  // Copies every property of `source`; a null source leaves the font as it is.
  void Assign(const TFont* source);

  // The FLTK face that stands in for Name and Style: Windows' sans-serif faces
  // (MS Sans Serif, Arial, Tahoma, ...) and unknown names draw in Helvetica,
  // fixed-pitch ones in Courier, serif ones in Times. Bold and italic are
  // drawn; FLTK has no underline or strike-out for labels.
  Fl_Font FlFace() const;
  // The pixel size FLTK draws with (|Height|, at least 1).
  Fl_Fontsize FlSize() const;

  // Called after every change; set by the control that owns the font.
  std::function<void()> OnChange;

 private:
  void Changed();

  std::string name_ = "MS Sans Serif";
  int32_t height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_;
};

}  // namespace keepwise::platform
