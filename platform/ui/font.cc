/*
 * Holds a font's properties and turns them into the face and pixel size FLTK draws with. Only the
 * height is stored; the point size is converted from and to it. Setters and Assign end in Changed,
 * which calls OnChange even when the value is the same.
 */
#include <keepwise/platform/ui/font.h>

#include <cmath>
#include <cstdlib>

#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TFont, TPersistent,
              Prop("Color", &TFont::Color, &TFont::SetColor),
              Prop("Height", &TFont::Height, &TFont::SetHeight),
              Prop("Name", &TFont::Name, &TFont::SetName),
              Prop("Size", &TFont::Size, &TFont::SetSize),
              Prop("Style", &TFont::Style, &TFont::SetStyle))

namespace {

// Halves round away from zero: 8 points give 8 * 96 / 72 = 10.67, so height -11, which reads back
// as 8.25, so 8.
int32_t MulDivRounded(int64_t value, int64_t numerator, int64_t denominator) {
  return static_cast<int32_t>(std::llround(static_cast<double>(value * numerator) / static_cast<double>(denominator)));
}

bool NameContains(const std::string& name, const char* word) {
  return AsciiUpperCase(name).find(AsciiUpperCase(word)) != std::string::npos;
}

Fl_Font BaseFace(const std::string& name) {
  for (const char* fixed : {"Courier", "Consolas", "Fixedsys", "Lucida Console", "Mono", "Terminal"}) {
    if (NameContains(name, fixed)) return FL_COURIER;
  }
  // Must come before the serif words, since "MS Sans Serif" contains "Serif" too, and after the
  // fixed-pitch ones, so that a "Sans Mono" name gets Courier.
  if (NameContains(name, "Sans")) return FL_HELVETICA;
  for (const char* serif : {"Times", "Georgia", "Serif", "Garamond"}) {
    if (NameContains(name, serif)) return FL_TIMES;
  }
  return FL_HELVETICA;
}

}  // namespace

void TFont::SetName(const std::string& name) {
  name_ = name;
  Changed();
}

void TFont::SetHeight(int32_t height) {
  height_ = height;
  Changed();
}

int32_t TFont::Size() const { return MulDivRounded(-int64_t{height_}, 72, kPixelsPerInch); }

void TFont::SetSize(int32_t points) { SetHeight(-MulDivRounded(points, kPixelsPerInch, 72)); }

void TFont::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  style_ = style;
  Changed();
}

// Writes the fields directly so that OnChange runs once, not once per property; the handler itself
// is not copied.
void TFont::Assign(const TFont* source) {
  if (!source || source == this) return;
  name_ = source->name_;
  height_ = source->height_;
  color_ = source->color_;
  style_ = source->style_;
  Changed();
}

Fl_Font TFont::FlFace() const {
  Fl_Font face = BaseFace(name_);
  // FLTK numbers a family's bold and italic faces as offsets from its plain one, so both can be
  // added.
  if (style_.Contains(fsBold)) face += FL_BOLD;
  if (style_.Contains(fsItalic)) face += FL_ITALIC;
  return face;
}

Fl_Fontsize TFont::FlSize() const {
  int32_t pixels = std::abs(height_);
  return pixels < 1 ? 1 : pixels;
}

void TFont::Changed() {
  if (OnChange) OnChange();
}

}  // namespace keepwise::platform
