// Text laid out by Pango with the fonts fontconfig finds, measured and drawn into a coverage mask
// through cairo. Every Pango, cairo and fontconfig call of the host's text runs here, on the
// calling thread.
#ifndef HOSTSIM_CORE_TEXT_TEXT_LAYOUT_H
#define HOSTSIM_CORE_TEXT_TEXT_LAYOUT_H

#include <string>

#include "hostsim/pixel_budget.h"

namespace hostsim {

enum TextJustification { kJustifyLeft = 0, kJustifyRight, kJustifyCenter, kJustifyFill };
enum TextDirection { kDirectionAuto = 0, kDirectionLeftToRight, kDirectionRightToLeft };

// The largest font size, letter and line spacing, in pixels.
constexpr double kMaxTextPixels = 8192.0;

// What a text looks like apart from its colour. Sizes and spacings in pixels.
struct TextStyle {
  std::string font;  // as fontconfig takes it ("DejaVu Sans Bold"); empty: the default font
  double size = 0.0;
  bool antialias = true;
  int justification = kJustifyLeft;
  double letter_spacing = 0.0;  // added between characters, may be negative
  double line_spacing = 0.0;    // added between lines, may be negative
  double box_width = 0.0;       // 0: no wrapping; else words wrap at this width
  int direction = kDirectionAuto;
};

// A size in `unit` (a host unit code: pixels, inches, millimetres, points, picas) in pixels at
// `resolution` pixels per inch; false with a refusal that names `parameter` for an unknown unit.
bool text_pixels(double size, int unit, double resolution, const char *parameter, double &pixels);

// Refusals naming the parameter: `text` null or not UTF-8 (empty too when `needs_ink`), a size
// or spacing out of range, a box width below 0, an unknown justification or direction.
bool check_text(const char *text, bool needs_ink);
bool check_style(const TextStyle &style);

struct TextExtents {
  int width = 0, height = 0;  // the logical extents: the box the lines take, in whole pixels
  int ascent = 0;             // from the top to the first line's baseline
  int descent = 0;            // from the last line's baseline to the bottom
  std::string used_font;      // the font fontconfig chose for the style's font name
};

// Extents of a checked text and style.
TextExtents measure_text(const std::string &text, const TextStyle &style);

// A width x height coverage mask (one byte a pixel, rows `stride` bytes apart) with the text's
// logical box at (x, y). Throws OutOfMemory when the budget refuses the mask.
struct TextCoverage {
  int width = 0, height = 0, stride = 0;
  PixelVector<unsigned char> values;
};
TextCoverage draw_text(const std::string &text, const TextStyle &style, int width, int height,
                       int x, int y);
// The bytes draw_text takes from the budget for a mask of that size.
ByteCount coverage_bytes(int width, int height);

// Makes the fonts installed since the first text was laid out known to it.
void reload_text_fonts();

}  // namespace hostsim

#endif
