// One colour painted through a coverage mask.
#include "hostsim/core/edit/mask_fill.h"

#include <cstring>

#include "hostsim/composite.h"
#include "hostsim/layers.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

constexpr std::size_t kRowsAChunk = 16;

// One pixel of `bpp` bytes painted by `amount` of `paint`.
void paint_pixel(guint8 *out, const guint8 *paint, int bpp, int amount, bool alpha, bool locked,
                 bool indexed) {
  if (amount == 0) return;
  const int colors = alpha ? bpp - 1 : bpp;
  if (indexed) {
    if (amount < 128) return;
    std::memcpy(out, paint, std::size_t(colors));
    if (alpha && !locked) out[bpp - 1] = 255;
    return;
  }
  if (!alpha || locked) {
    for (int c = 0; c < colors; ++c)
      out[c] = guint8((out[c] * (255 - amount) + paint[c] * amount + 127) / 255);
    return;
  }
  const int weight = multiply_bytes(paint[bpp - 1], amount);
  const int below = out[bpp - 1];
  const int result = below + multiply_bytes(255 - below, weight);
  if (result == 0) return;
  for (int c = 0; c < colors; ++c)
    out[c] = guint8((paint[c] * weight + out[c] * (result - weight) + result / 2) / result);
  out[bpp - 1] = guint8(result);
}

}  // namespace

void fill_through_mask(Drawable &drawable, const Rect &part, const guint8 *coverage,
                       const guint8 *pixel) {
  if (part.empty()) return;
  const int bpp = drawable.pixels.bpp();
  const bool channel = drawable.is_channel_kind();
  const bool alpha = !channel && drawable.has_alpha();
  const bool indexed = !channel && (drawable.type == 4 || drawable.type == 5);
  const bool locked = alpha_locked(drawable);
  PixelVector<guint8> pixels(std::size_t(part.width) * part.height * bpp);
  drawable.pixels.read_rect(part, pixels.data());
  parallel_for(std::size_t(part.height), kRowsAChunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * part.width; i < end * part.width; ++i)
      paint_pixel(&pixels[i * bpp], pixel, bpp, coverage[i], alpha, locked, indexed);
  });
  drawable.pixels.write_rect(part, pixels.data());
}

}  // namespace hostsim
