// Pixel-level work on drawables that whole-image operations build on: colours as pixels,
// fills, resampling and canvas changes. Lives in libmorv.
#ifndef HOSTSIM_DRAWABLE_OPS_H
#define HOSTSIM_DRAWABLE_OPS_H

#include <optional>
#include <vector>

#include "host/morv_types.h"
#include "hostsim/store.h"

namespace hostsim {

enum FillType {
  kFillForeground = 0,
  kFillBackground = 1,
  kFillWhite = 2,
  kFillTransparent = 3,
  kFillPattern = 4
};
enum Interpolation {
  kInterpolationNone = 0,
  kInterpolationLinear = 1,
  kInterpolationCubic = 2,
  kInterpolationLanczos = 3
};

// The weight function of an interpolation and the half-width of its support: linear (also for
// other codes), cubic (Catmull-Rom) or lanczos (3 lobes).
struct ResamplingKernel {
  double (*weight)(double offset);
  double support;
};
ResamplingKernel resampling_kernel(int interpolation);

// Rec. 709 luminance of a colour, 0 to 255.
guint8 color_luminance(const RGBColor &color);
// A colour as one pixel (bpp bytes) of a drawable type: RGB and gray as they are, alpha from
// the colour, indexed types as the nearest entry of `colormap` (0 when it is empty).
void color_to_pixel(const RGBColor &color, int drawable_type, const std::vector<guint8> &colormap,
                    guint8 *pixel);
// The colormap of the image a drawable belongs to (empty when it has none).
const std::vector<guint8> &colormap_of(const Drawable &drawable);

// Fills the whole drawable with a fill type (foreground, background, white, transparent or
// the built-in pattern). Transparent gives black on a drawable without alpha, as the colour
// loses its alpha. False for an unknown fill type or when memory runs out.
bool fill_drawable(Drawable &drawable, int fill_type);
// The colour of a fill type: the context's foreground or background, white, or transparency;
// false for a pattern fill or an unknown type (no colour).
bool fill_type_color(int fill_type, RGBColor &color);

// The drawable's pixels resampled to width x height with an interpolation code (indexed
// drawables always take the nearest pixel, as their values are not colours). Colour is weighted
// by alpha so that transparent pixels do not bleed their colour. Nothing when memory runs out
// (the budget's refusal then waits for the caller: see pixel_budget.h).
std::optional<TileStore> scaled_pixels(const Drawable &drawable, int width, int height,
                                       int interpolation);
// A store of width x height holding `pixels` placed at (offset_x, offset_y); the rest is zero.
std::optional<TileStore> moved_pixels(const TileStore &pixels, int width, int height, int offset_x,
                                      int offset_y);
// Gives the drawable new pixels and their size. The shadow buffer is dropped and the drawable's
// live handle takes the new geometry (refresh_handle). Callers write the plug-in's tile copies
// back (write_back_tile_copies) before they make the new pixels from the old.
void replace_pixels(Drawable &drawable, TileStore pixels);

}  // namespace hostsim

#endif
