// Pixel-level drawable work: colours as pixels, fills, resampling and canvas changes, with
// morv_drawable_fill and its procedure.
#include "hostsim/drawable_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "host/libmorv.h"
#include "hostsim/context.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/core/pixels/resample.h"
#include "hostsim/layers.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

// Clamping comes first because the cast to guint8 would wrap a value outside 0 to 1. Halves round
// up: 0.5 gives 127.5, stored as 128.
guint8 to_byte(double value) { return guint8(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

// Compares squared RGB distances. A tie keeps the lower index, and an empty colormap gives 0. For
// example, 128, 128, 128 against black and white scores 49152 and 48387, so white's index wins.
int nearest_index(const std::vector<guint8> &colormap, const guint8 rgb[3]) {
  int best = 0;
  long best_distance = -1;
  for (std::size_t i = 0; i + 2 < colormap.size(); i += 3) {
    long distance = 0;
    for (int c = 0; c < 3; ++c) {
      long delta = long(colormap[i + c]) - rgb[c];
      distance += delta * delta;
    }
    if (best_distance < 0 || distance < best_distance) {
      best_distance = distance;
      best = int(i / 3);
    }
  }
  return best;
}

// The built-in pattern: 8 x 8 squares of light and dark gray, from the drawable's corner.
constexpr int kPatternSquare = 8;
const RGBColor kPatternLight = {0.8, 0.8, 0.8, 1.0};
const RGBColor kPatternDark = {0.4, 0.4, 0.4, 1.0};

// Only two distinct rows exist, so both are built once and chosen by y. At y = 0, x = 8 the pixel
// is dark; at y = 8 the second row shifts the phase and the same x is light.
void fill_pattern(Drawable &drawable) {
  const std::vector<guint8> &colormap = colormap_of(drawable);
  const int bpp = drawable.pixels.bpp();
  std::vector<guint8> light(bpp), dark(bpp);
  color_to_pixel(kPatternLight, drawable.type, colormap, light.data());
  color_to_pixel(kPatternDark, drawable.type, colormap, dark.data());
  std::vector<guint8> rows[2];
  for (int phase = 0; phase < 2; ++phase) {
    rows[phase].resize(std::size_t(drawable.width) * bpp);
    for (int x = 0; x < drawable.width; ++x) {
      bool is_light = ((x / kPatternSquare) + phase) % 2 == 0;
      std::memcpy(&rows[phase][std::size_t(x) * bpp], is_light ? light.data() : dark.data(), bpp);
    }
  }
  for (int y = 0; y < drawable.height; ++y)
    drawable.pixels.write_row(0, y, drawable.width, rows[(y / kPatternSquare) % 2].data());
}

// Resampling kernels, each with the half-width of its support.
double linear_kernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// The two pieces meet at zero where x is 1. Halfway between samples the weights are 0.5625 for the
// near pair and -0.0625 for the far pair, which add up to 1.
double cubic_kernel(double x) {  // Catmull-Rom
  x = std::fabs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

// 0 / 0 at the centre would give NaN, so the limit 1 is returned directly.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}

double lanczos_kernel(double x) {
  x = std::fabs(x);
  return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

}  // namespace

// The number beside each function is the distance at which it reaches zero, so the two must change
// together. Any value other than cubic and Lanczos gets the linear kernel.
ResamplingKernel resampling_kernel(int interpolation) {
  if (interpolation == kInterpolationCubic) return {cubic_kernel, 2.0};
  if (interpolation == kInterpolationLanczos) return {lanczos_kernel, 3.0};
  return {linear_kernel, 1.0};
}

// The weights add up to 1, so white stays 255; pure green gives 0.7152 * 255 = 182.4, stored as
// 182.
guint8 color_luminance(const RGBColor &color) {
  return to_byte(0.2126 * color.r + 0.7152 * color.g + 0.0722 * color.b);
}

// The types come in pairs, RGB, gray and indexed, and the odd one of each pair adds an alpha byte.
// The caller's buffer must hold up to 4 bytes. An even type drops the colour's alpha, so
// transparent black becomes plain black. An unknown type leaves the buffer as it was.
void color_to_pixel(const RGBColor &color, int drawable_type, const std::vector<guint8> &colormap,
                    guint8 *pixel) {
  const guint8 rgb[3] = {to_byte(color.r), to_byte(color.g), to_byte(color.b)};
  switch (drawable_type) {
    case 0:
    case 1:
      std::memcpy(pixel, rgb, 3);
      if (drawable_type == 1) pixel[3] = to_byte(color.a);
      return;
    case 2:
    case 3:
      pixel[0] = color_luminance(color);
      if (drawable_type == 3) pixel[1] = to_byte(color.a);
      return;
    case 4:
    case 5:
      pixel[0] = guint8(nearest_index(colormap, rgb));
      if (drawable_type == 5) pixel[1] = to_byte(color.a);
      return;
  }
}

// Returns a reference into the image, so it must not be kept beyond the image. A drawable whose
// image isn't found gets the shared empty vector, which outlives the call because it is static.
const std::vector<guint8> &colormap_of(const Drawable &drawable) {
  static const std::vector<guint8> none;
  const Image *image = Registry::instance().image(drawable.image_id);
  return image ? image->colormap : none;
}

// False leaves color untouched and covers the pattern as well as unknown numbers, so fill_drawable
// has to tell the two apart.
bool fill_type_color(int fill_type, RGBColor &color) {
  switch (fill_type) {
    case kFillForeground:
      color = context().foreground;
      return true;
    case kFillBackground:
      color = context().background;
      return true;
    case kFillWhite:
      color = {1.0, 1.0, 1.0, 1.0};
      return true;
    case kFillTransparent:
      color = {0.0, 0.0, 0.0, 0.0};
      return true;
    default:
      return false;
  }
}

bool fill_drawable(Drawable &drawable, int fill_type) {
  RGBColor color;
  if (!fill_type_color(fill_type, color) && fill_type != kFillPattern)
    return refuse("unknown fill type " + std::to_string(fill_type));
  try {
    AlphaLock lock(drawable);  // a layer whose alpha is locked keeps it
    if (fill_type == kFillPattern) {
      fill_pattern(drawable);
    } else {
      guint8 pixel[4] = {0, 0, 0, 0};
      color_to_pixel(color, drawable.type, colormap_of(drawable), pixel);
      drawable.pixels.fill(pixel);
    }
    // Has to follow the writes of both branches, since either one can overwrite alpha.
    lock.restore();
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to fill the drawable");
  }
  return true;
}

std::optional<TileStore> scaled_pixels(const Drawable &drawable, int width, int height,
                                       int interpolation) {
  // Indexed pixels are colormap positions; a blend of entries 2 and 10 would be 6, an unrelated
  // colour.
  if (is_indexed_type(drawable.type)) interpolation = kInterpolationNone;
  return scale_store(drawable.pixels, drawable.has_alpha(), width, height, interpolation);
}

// Moving a 10 x 10 store by (-3, 2) into an 8 x 8 one gives a target at (0, 2), 7 wide and 6 high,
// read from (3, 0) of the old pixels. If nothing lands inside, the new store is returned without a
// copy; running out of memory returns no value.
std::optional<TileStore> moved_pixels(const TileStore &pixels, int width, int height, int offset_x,
                                      int offset_y) {
  try {
    TileStore result(width, height, pixels.bpp());
    if (result.width() == 0) return std::nullopt;
    // Only the part of the old pixels that lands inside the new store is copied.
    Rect target = result.clip(Rect{offset_x, offset_y, pixels.width(), pixels.height()});
    if (target.empty()) return result;
    PixelVector<guint8> rows(std::size_t(target.width) * target.height * pixels.bpp());
    pixels.read_rect(Rect{target.x - offset_x, target.y - offset_y, target.width, target.height},
                     rows.data());
    result.write_rect(target, rows.data());
    return result;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

// The size is read before the move empties the argument. The shadow goes because it was made for
// the old pixels, and merge_shadow refuses one of another size.
void replace_pixels(Drawable &drawable, TileStore pixels) {
  drawable.width = pixels.width();
  drawable.height = pixels.height();
  drawable.pixels = std::move(pixels);
  drawable.free_shadow();
  refresh_handle(drawable);
}

namespace {

gboolean fill(gint32 drawable_id, gint fill_type) {
  Registry &registry = Registry::instance();
  Drawable *drawable = registry.drawable(drawable_id);
  if (!drawable) return refuse("no drawable (ID " + std::to_string(drawable_id) + ")");
  if (!fill_drawable(*drawable, fill_type)) return FALSE;
  Image *image = registry.image(drawable->image_id);
  // Only a drawable attached to its image counts as a change to that image.
  if (image && registry.is_attached(*drawable)) ++image->dirty;
  return TRUE;
}

const BuiltinRegistrar drawable_fill_procedure{
    {"morv-drawable-fill",
     "Fills a drawable.",
     "Fills the whole drawable, regardless of the selection, with the foreground colour (0), "
     "the background colour (1), white (2), transparency (3: black without alpha) or the "
     "pattern (4).",
     {drawable_param(), int32_param("fill-type", "The fill type (0 to 4)")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return fill(call.id(0), call.int32(1)); });
     }}};

// The procedure of morv_drawable_delete (objects.cpp).
const BuiltinRegistrar drawable_delete_procedure{
    {"morv-drawable-delete",
     "Deletes a drawable.",
     "Deletes a layer (with its mask) or channel that is in none of its image's stacks; "
     "drawables that are part of an image are refused.",
     {drawable_param()},
     {},
     [](ProcCall &call) {
       if (morv_drawable_delete(call.id(0))) return STATUS_SUCCESS;
       return call.fail("morv-drawable-delete: drawable (ID " + std::to_string(call.id(0)) +
                        ") is part of an image; remove it first");
     }}};

}  // namespace
}  // namespace hostsim

gboolean morv_drawable_fill(gint32 drawable_ID, gint fill_type) try {
  // A true result from enter ends the call before the drawable is looked up.
  if (hostsim::enter(__func__, drawable_ID, fill_type)) return FALSE;
  return hostsim::fill(drawable_ID, fill_type);
}
HOSTSIM_CATCH(FALSE)
