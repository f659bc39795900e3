// A colour painted through a coverage mask, tile by tile on the host's threads.
#include "hostsim/core/edit/mask_fill.h"

#include <algorithm>
#include <cstddef>

#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/progress.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

constexpr int kTileWidth = TileStore::kTileWidth, kTileHeight = TileStore::kTileHeight;

// How a drawable takes the paint, fixed on the calling thread.
struct PaintLayout {
  int bpp = 1, colors = 1;
  bool alpha = false;    // the last byte is alpha and may change
  bool locked = false;   // the last byte is alpha and stays
  bool indexed = false;  // colour bytes are indexes: no mixing
};

inline int div255(int value) { return (value + 127) / 255; }

void paint_pixel(guint8 *pixel, int amount, const MaskPaint &paint, const PaintLayout &layout) {
  if (amount <= 0) return;
  if (paint.erase) {
    if (layout.alpha)
      pixel[layout.bpp - 1] = guint8(div255(pixel[layout.bpp - 1] * (255 - amount)));
    return;
  }
  if (layout.indexed) {
    if (amount < 128) return;
    pixel[0] = paint.color[0];
    if (layout.alpha) pixel[1] = 255;
    return;
  }
  if (!layout.alpha) {  // no alpha, or one that stays: the colour mixes by the amount
    for (int c = 0; c < layout.colors; ++c)
      pixel[c] = guint8(div255(pixel[c] * (255 - amount) + paint.color[c] * amount));
    return;
  }
  // Over: the paint's share of the colour is amount, the pixel's alpha x (255 - amount).
  const int below = pixel[layout.bpp - 1] * (255 - amount);
  const int total = amount * 255 + below;
  for (int c = 0; c < layout.colors; ++c)
    pixel[c] = guint8((paint.color[c] * amount * 255 + pixel[c] * below + total / 2) / total);
  pixel[layout.bpp - 1] = guint8(div255(total));
}

// Paints the part of one tile that lies in `part`.
void paint_tile(TileStore &store, int tile_num, const Rect &part, const guint8 *coverage,
                const MaskPaint &paint, const PaintLayout &layout) {
  const Rect tile = store.tile_rect(tile_num);
  const int x0 = std::max(tile.x, part.x), x1 = std::min(tile.x + tile.width, part.x + part.width);
  const int y0 = std::max(tile.y, part.y),
            y1 = std::min(tile.y + tile.height, part.y + part.height);
  if (x0 >= x1 || y0 >= y1) return;
  guint8 *pixels = store.tile_data(tile_num);
  for (int y = y0; y < y1; ++y) {
    guint8 *row = pixels + (std::size_t(y - tile.y) * tile.width + (x0 - tile.x)) * layout.bpp;
    const guint8 *cover =
        coverage ? coverage + std::size_t(y - part.y) * part.width + (x0 - part.x) : nullptr;
    for (int x = x0; x < x1; ++x, row += layout.bpp) {
      const int amount = div255((cover ? *cover++ : 255) * paint.opacity);
      paint_pixel(row, amount, paint, layout);
    }
  }
}

}  // namespace

void paint_through_mask(Drawable &drawable, const Rect &part, const guint8 *coverage,
                        const MaskPaint &paint) {
  if (part.empty()) return;
  PaintLayout layout;
  layout.bpp = drawable.pixels.bpp();
  const bool has_alpha = !drawable.is_channel_kind() && drawable.has_alpha();
  layout.locked = has_alpha && alpha_locked(drawable);
  layout.alpha = has_alpha && !layout.locked;
  layout.colors = has_alpha ? layout.bpp - 1 : layout.bpp;
  layout.indexed = !drawable.is_channel_kind() && is_indexed_type(drawable.type);
  TileStore &store = drawable.pixels;
  const int first_row = part.y / kTileHeight,
            end_row = (part.y + part.height - 1) / kTileHeight + 1;
  const int first_col = part.x / kTileWidth, end_col = (part.x + part.width - 1) / kTileWidth + 1;
  const int cols = end_col - first_col, rows = end_row - first_row;
  // Rows of tiles in groups, a few for each thread; the progress moves between groups.
  const int group = std::max(1, pixel_threads() * 4);
  for (int start = 0; start < rows; start += group) {
    const int count = std::min(group, rows - start);
    parallel_for(std::size_t(count) * cols, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const int row = first_row + start + int(i / cols), col = first_col + int(i % cols);
        paint_tile(store, row * store.tile_cols() + col, part, coverage, paint, layout);
      }
    });
    if (start + count < rows) progress_set_value(double(start + count) / rows);
  }
  progress_set_value(1.0);
}

}  // namespace hostsim
