// Layer compositing: how the layers of an image combine, by mode, opacity and mask. Lives in
// libmorv; merging and flattening build on it.
#ifndef HOSTSIM_COMPOSITE_H
#define HOSTSIM_COMPOSITE_H

#include <vector>

#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"

namespace hostsim {

enum LayerMode {
  kModeNormal = 0,
  kModeDissolve,
  kModeBehind,
  kModeMultiply,
  kModeScreen,
  kModeOverlay,
  kModeDifference,
  kModeAddition,
  kModeSubtract,
  kModeDarkenOnly,
  kModeLightenOnly,
  kModeHue,
  kModeSaturation,
  kModeColor,
  kModeValue,
  kModeDivide,
  kModeDodge,
  kModeBurn,
  kModeHardLight,
  kModeSoftLight,
  kModeGrainExtract,
  kModeGrainMerge,
};

// (a * b) / 255, rounded, for bytes.
inline int multiply_bytes(int a, int b) {
  int t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

// The colour of a mode's blend of the pixel above over the pixel below, `channels` bytes each
// (3 for RGB, 1 for gray; hue, saturation and colour leave a gray pixel as it is).
void blend_colors(int mode, int channels, const guint8 *below, const guint8 *above, guint8 *out);

// Composites one pixel in place. `below` and `above` hold `channels` colour bytes and then
// alpha; the alpha of `above` already includes its mask, `opacity` (0 to 255) scales it.
// Normal, dissolve and behind use the above pixel's alpha; the blending modes mix their colour
// in by the smaller of the two alphas and keep the alpha below, so that they leave transparent
// and partly transparent areas below as transparent as they were. Indexed pixels do not
// blend: an above pixel that is at least half opaque replaces the one below. (x, y) place the
// pixel for the dissolve noise.
void composite_pixel(int mode, int channels, bool indexed, guint8 *below, const guint8 *above,
                     int opacity, int x, int y);

// composite_pixel over `count` pixels side by side, (x, y) placing the first. Normal
// compositing onto opaque pixels runs on the widest vectors the processor has
// (vector_width.h).
void composite_row(int mode, int channels, bool indexed, guint8 *below, const guint8 *above,
                   int opacity, int x, int y, int count);
// The same on vectors of `width` bytes, one of vector_widths(): what tests compare.
void composite_row_at(int width, int mode, int channels, bool indexed, guint8 *below,
                      const guint8 *above, int opacity, int x, int y, int count);

// Pixels being composited: a rectangle of image coordinates, `channels` colour bytes (3 for
// RGB, 1 for gray or indexed) and alpha per pixel, rows top first. Starts transparent. Its bytes
// come from the memory budget (OutOfMemory when it refuses them).
struct Canvas {
  Rect area;
  int channels = 3;
  bool indexed = false;
  PixelReservation reserved;  // the bytes of data, taken before they are allocated
  std::vector<guint8> data;

  Canvas(Rect area, int channels, bool indexed);
  int pixel_size() const { return channels + 1; }
  guint8 *pixel(int x, int y) {  // image coordinates
    return &data[(std::size_t(y - area.y) * area.width + (x - area.x)) * pixel_size()];
  }
  void fill(const guint8 *pixel);  // pixel_size() bytes
};

// The canvas form of an image's layers: 3 colour channels for RGB, 1 for gray and indexed.
Canvas canvas_for(const Image &image, Rect area);

// Composites a layer onto the canvas at its offsets with its opacity, mode and applied mask;
// `as_bottom` takes every mode but dissolve as normal, as for the lowest layer of a merge.
void composite_layer(Canvas &canvas, const Drawable &layer, bool as_bottom);

// Composites `layers` (top first, as the stack lists them) bottom to top.
void composite_layers(Canvas &canvas, const std::vector<const Drawable *> &layers);

// Writes the canvas into a drawable of the same base type covering canvas.area; a drawable
// without alpha takes the colour only.
void canvas_to_pixels(const Canvas &canvas, TileStore &pixels, bool with_alpha);

}  // namespace hostsim

#endif
