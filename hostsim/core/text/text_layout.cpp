// Text through Pango: one font map for the host (its caches of fonts and glyphs kept from one
// text to the next), a layout per text, drawn by cairo into a coverage mask.
#include "hostsim/core/text/text_layout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "hostsim/core/pdb/operation.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// cairo's image surfaces are at most 32767 pixels a side: a larger mask is drawn in parts.
constexpr int kDrawPart = 8192;

PangoFontMap *&font_map_slot() {
  static PangoFontMap *map = nullptr;  // never released: its caches serve every later text
  return map;
}

PangoFontMap *font_map() {
  PangoFontMap *&map = font_map_slot();
  if (!map) map = pango_cairo_font_map_new();
  return map;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";  // whatever its sign bit
  char text[32];
  g_ascii_formatd(text, sizeof text, "%g", value);
  return text;
}

bool check_range(double value, double lowest, double highest, bool above_lowest,
                 const char *parameter) {
  if (std::isfinite(value) && (above_lowest ? value > lowest : value >= lowest) && value <= highest)
    return true;
  return refuse(std::string(parameter) + " must be " + (above_lowest ? "above " : "from ") +
                number_text(lowest) + (above_lowest ? " and at most " : " to ") +
                number_text(highest) + " pixels, not " + number_text(value));
}

// A layout of the text in the style, with the context it was made in.
class TextLayout {
 public:
  TextLayout(const std::string &text, const TextStyle &style) : style_(style) {
    context_ = pango_font_map_create_context(font_map());
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options,
                                     style.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // The outlines as the font draws them, at their fractional advances: no pixel grid moves
    // a glyph or stretches a line, whatever the size.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    const bool forced = style.direction != kDirectionAuto;
    if (forced)
      pango_context_set_base_dir(context_, style.direction == kDirectionRightToLeft
                                               ? PANGO_DIRECTION_RTL
                                               : PANGO_DIRECTION_LTR);
    layout_ = pango_layout_new(context_);
    pango_layout_set_auto_dir(layout_, !forced);
    description_ = pango_font_description_from_string(style.font.c_str());
    pango_font_description_set_absolute_size(description_, style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout_, description_);
    pango_layout_set_text(layout_, text.data(), int(text.size()));
    if (style.letter_spacing != 0.0) {
      PangoAttrList *attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(
                                             int(std::lround(style.letter_spacing * PANGO_SCALE))));
      pango_layout_set_attributes(layout_, attributes);
      pango_attr_list_unref(attributes);
    }
    pango_layout_set_spacing(layout_, int(std::lround(style.line_spacing * PANGO_SCALE)));
    if (style.box_width > 0.0) {
      pango_layout_set_width(layout_, int(std::lround(style.box_width * PANGO_SCALE)));
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout_, alignment(style));
    pango_layout_set_justify(layout_, style.justification == kJustifyFill);
  }
  ~TextLayout() {
    pango_font_description_free(description_);
    g_object_unref(layout_);
    g_object_unref(context_);
  }
  TextLayout(const TextLayout &) = delete;
  TextLayout &operator=(const TextLayout &) = delete;

  PangoLayout *layout() const { return layout_; }

  // The logical box (the box width wide when words wrap) grown to hold the ink beyond it
  // (accents above capitals, italic overhangs), in whole pixels rounded outwards.
  PangoRectangle box() const {
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout_, &ink, &logical);
    if (style_.box_width > 0.0) {
      logical.x = 0;
      logical.width = int(std::lround(style_.box_width * PANGO_SCALE));
    }
    if (ink.width > 0 && ink.height > 0) {
      // cairo puts each glyph's image at a whole pixel, up to half a pixel from its place.
      ink.x -= PANGO_SCALE / 2;
      ink.y -= PANGO_SCALE / 2;
      ink.width += PANGO_SCALE;
      ink.height += PANGO_SCALE;
      const int right = std::max(ink.x + ink.width, logical.x + logical.width);
      const int bottom = std::max(ink.y + ink.height, logical.y + logical.height);
      logical.x = std::min(ink.x, logical.x);
      logical.y = std::min(ink.y, logical.y);
      logical.width = right - logical.x;
      logical.height = bottom - logical.y;
    }
    pango_extents_to_pixels(&logical, nullptr);  // rounded outwards
    return logical;
  }

  std::string used_font() const {
    PangoFont *font = pango_context_load_font(context_, description_);
    if (!font) return std::string();
    PangoFontDescription *described = pango_font_describe(font);
    g_object_unref(font);
    pango_font_description_unset_fields(
        described,
        PangoFontMask(PANGO_FONT_MASK_SIZE | PANGO_FONT_MASK_GRAVITY | PANGO_FONT_MASK_VARIATIONS));
    gchar *name = pango_font_description_to_string(described);
    pango_font_description_free(described);
    std::string used = name;
    g_free(name);
    return used;
  }

 private:
  // Left and right are those of the paragraph's direction: Pango mirrors them for a paragraph
  // that goes against the base direction when it finds the direction itself, and a base
  // direction given as right-to-left mirrors them here.
  static PangoAlignment alignment(const TextStyle &style) {
    const bool mirrored = style.direction == kDirectionRightToLeft;
    switch (style.justification) {
      case kJustifyRight:
        return mirrored ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
      case kJustifyCenter:
        return PANGO_ALIGN_CENTER;
      default:
        return mirrored ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    }
  }

  TextStyle style_;
  PangoContext *context_ = nullptr;
  PangoLayout *layout_ = nullptr;
  PangoFontDescription *description_ = nullptr;
};

}  // namespace

bool text_pixels(double size, int unit, double resolution, const char *parameter, double &pixels) {
  static const double units_per_inch[] = {0.0, 1.0, 25.4, 72.0, 6.0};  // by host unit code
  if (unit < 0 || unit > 4)
    return refuse(std::string(parameter) + " must be from 0 (pixels) to 4 (picas), not " +
                  std::to_string(unit));
  pixels = unit == 0 ? size : size * resolution / units_per_inch[unit];
  return true;
}

bool check_text(const char *text, bool needs_ink) {
  if (!text) return refuse("text must be given, not null");
  const gchar *end = nullptr;
  if (!g_utf8_validate(text, -1, &end))
    return refuse("text is not valid UTF-8 (at byte " + std::to_string(end - text) + ")");
  if (needs_ink && !*text) return refuse("text is empty: a text layer needs a character to show");
  return true;
}

bool check_style(const TextStyle &style) {
  if (!g_utf8_validate(style.font.data(), gssize(style.font.size()), nullptr))
    return refuse("fontname is not valid UTF-8");
  if (!check_range(style.size, 0.0, kMaxTextPixels, true, "size") ||
      !check_range(style.letter_spacing, -kMaxTextPixels, kMaxTextPixels, false,
                   "letter-spacing") ||
      !check_range(style.line_spacing, -kMaxTextPixels, kMaxTextPixels, false, "line-spacing") ||
      !check_range(style.box_width, 0.0, kMaxImageSize, false, "box-width"))
    return false;
  if (style.justification < kJustifyLeft || style.justification > kJustifyFill)
    return refuse("justification must be 0 (left), 1 (right), 2 (center) or 3 (fill), not " +
                  std::to_string(style.justification));
  if (style.direction < kDirectionAuto || style.direction > kDirectionRightToLeft)
    return refuse("base-direction must be 0 (auto), 1 (left to right) or 2 (right to left), not " +
                  std::to_string(style.direction));
  return true;
}

TextExtents measure_text(const std::string &text, const TextStyle &style) {
  TextLayout layout(text, style);
  const PangoRectangle box = layout.box();
  TextExtents extents;
  extents.width = box.width;
  extents.height = box.height;
  PangoLayoutIter *lines = pango_layout_get_iter(layout.layout());
  extents.ascent = PANGO_PIXELS(pango_layout_iter_get_baseline(lines)) - box.y;
  while (pango_layout_iter_next_line(lines)) {
  }
  extents.descent = box.y + box.height - PANGO_PIXELS(pango_layout_iter_get_baseline(lines));
  pango_layout_iter_free(lines);
  extents.used_font = layout.used_font();
  return extents;
}

ByteCount coverage_bytes(int width, int height) {
  return pixel_bytes(ByteCount(cairo_format_stride_for_width(CAIRO_FORMAT_A8, width)),
                     ByteCount(height));
}

TextCoverage draw_text(const std::string &text, const TextStyle &style, int width, int height,
                       int x, int y) {
  TextCoverage coverage;
  coverage.width = width;
  coverage.height = height;
  coverage.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  coverage.values.assign(std::size_t(coverage.stride) * std::size_t(height), 0);
  TextLayout layout(text, style);
  const PangoRectangle box = layout.box();
  for (int top = 0; top < height; top += kDrawPart)
    for (int left = 0; left < width; left += kDrawPart) {
      // Parts start at multiples of 8192 bytes: pixman wants their rows 4-byte aligned.
      cairo_surface_t *surface = cairo_image_surface_create_for_data(
          coverage.values.data() + std::size_t(top) * coverage.stride + left, CAIRO_FORMAT_A8,
          std::min(kDrawPart, width - left), std::min(kDrawPart, height - top), coverage.stride);
      cairo_t *cairo = cairo_create(surface);
      cairo_set_source_rgba(cairo, 1.0, 1.0, 1.0, 1.0);
      cairo_move_to(cairo, x - box.x - left, y - box.y - top);
      pango_cairo_show_layout(cairo, layout.layout());
      cairo_destroy(cairo);
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
  return coverage;
}

void reload_text_fonts() {
  PangoFontMap *&map = font_map_slot();
  if (!map) return;  // nothing laid out yet: the first text reads the fonts as they are then
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcConfigSetCurrent(config);  // takes its own reference
  FcConfigDestroy(config);
  g_object_unref(map);
  map = nullptr;
}

}  // namespace hostsim
