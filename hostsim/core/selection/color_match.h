// Pixels by colour: how far each pixel of a drawable (or of the merged image) lies from a colour
// by a select criterion, and the region of matching pixels joined to a point. The colour
// selections and the bucket fill share it.
#ifndef HOSTSIM_CORE_SELECTION_COLOR_MATCH_H
#define HOSTSIM_CORE_SELECTION_COLOR_MATCH_H

#include <optional>

#include "hostsim/core/selection/selection_mask.h"

namespace hostsim {

enum SelectCriterion {
  kCriterionComposite = 0,
  kCriterionRed,
  kCriterionGreen,
  kCriterionBlue,
  kCriterionHue,
  kCriterionSaturation,
  kCriterionValue,
  kCriterionAlpha,
};

// The pixels colours are matched in: red, green, blue, alpha a pixel (gray in all three colour
// bytes, indexed pixels by their colormap, 255 alpha without alpha), where they lie in the image.
struct ColorSource {
  Rect area;  // image coordinates
  bool alpha = false;
  bool gray = false;
  PixelVector<guint8> rgba;
  const guint8 *pixel(int x, int y) const {  // source coordinates
    return rgba.data() + (std::size_t(y) * area.width + x) * 4;
  }
};

// The drawable's pixels, or with `merged` the image's visible layers composited (the drawable
// only says which image).
ColorSource color_source(const Drawable &drawable, const Image &image, bool merged);
// A colour in the source's form (gray sources by the colour's luminance).
void source_color(const ColorSource &source, const RGBColor &color, guint8 rgba[4]);

bool check_criterion(int criterion);
bool check_threshold(double threshold);

// How far a pixel lies from the colour by the criterion, 0 to 255: the largest difference of the
// colour bytes (and alpha, in a source with alpha) for composite; of one byte for red, green,
// blue and alpha; of hue (degrees round the circle, 180 apart giving 255), saturation or value
// (HSV, each 0 to 255) for those.
double color_distance(const guint8 *pixel, const guint8 *color, int criterion, bool alpha);

// The mask of the source's size: 255 where a pixel's distance d is at most the threshold (with
// antialias 255 x (1 - d / (threshold + 1)), rounded), 0 elsewhere. On the host's threads.
Mask match_mask(const ColorSource &source, const guint8 *color, double threshold, int criterion,
                bool antialias);
// Keeps of the mask only what is joined to (x, y) through selected pixels side by side or above
// one another.
void keep_contiguous(Mask &mask, int x, int y);

// A point of the drawable (drawable coordinates, floored), or nothing with a refusal.
std::optional<std::pair<int, int>> drawable_point(const Drawable &drawable, double x, double y);

}  // namespace hostsim

#endif
