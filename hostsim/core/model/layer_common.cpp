// What the layer and channel operations share: lookups, the alpha lock and adding alpha.
#include <cstring>
#include <new>

#include "hostsim/core/model/image_common.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {

// Returns null after recording a refusal that says why, so callers can simply return on null. A
// missing ID and a drawable of the wrong kind get different messages.
Drawable *find_layer(gint32 id) {
  Drawable *drawable = registry().drawable(id);
  if (!drawable) {
    refuse("no layer " + id_text(id));
    return nullptr;
  }
  if (drawable->kind != DrawableKind::layer) {
    refuse("drawable " + id_text(id) +
           (drawable->kind == DrawableKind::layer_mask ? " is a layer mask, not a layer"
                                                       : " is a channel, not a layer"));
    return nullptr;
  }
  return drawable;
}

Drawable *find_channel(gint32 id) {
  Drawable *drawable = registry().drawable(id);
  if (!drawable) {
    refuse("no channel " + id_text(id));
    return nullptr;
  }
  if (!drawable->is_channel_kind()) {
    refuse("drawable " + id_text(id) + " is a layer, not a channel");
    return nullptr;
  }
  return drawable;
}

// A drawable that is not attached to its image can change without making that image dirty.
void mark_changed(const Drawable &drawable) {
  Image *image = registry().image(drawable.image_id);
  if (image && registry().is_attached(drawable)) mark_dirty(*image);
}

// The lock has an effect just where there is alpha to keep: a locked layer without an alpha
// channel counts as unlocked.
bool alpha_locked(const Drawable &drawable) {
  return drawable.kind == DrawableKind::layer && drawable.lock_alpha && drawable.has_alpha();
}

// Saves the alpha of each pixel before a change; restore puts it back afterwards. If the lock
// doesn't apply, alpha_ stays empty, and restore takes that as nothing to do. The drawable is held
// by reference and must outlive this object.
AlphaLock::AlphaLock(Drawable &drawable) : drawable_(drawable) {
  if (!alpha_locked(drawable)) return;
  const int width = drawable.width, bpp = drawable.pixels.bpp();
  std::vector<guint8> row(std::size_t(width) * bpp);
  alpha_.resize(std::size_t(width) * drawable.height);
  for (int y = 0; y < drawable.height; ++y) {
    // Alpha is the last byte of a pixel: with 4 bytes a pixel, that of pixel 2 is at 2 * 4 + 3 =
    // 11 in the row.
    drawable.pixels.read_row(0, y, width, row.data());
    for (int x = 0; x < width; ++x)
      alpha_[std::size_t(y) * width + x] = row[std::size_t(x) * bpp + bpp - 1];
  }
}

void AlphaLock::restore() {
  if (alpha_.empty()) return;
  const int width = drawable_.width, bpp = drawable_.pixels.bpp();
  // The change may not have altered the size; if it did, the old alpha no longer fits.
  if (alpha_.size() != std::size_t(width) * drawable_.height) return;
  std::vector<guint8> row(std::size_t(width) * bpp);
  for (int y = 0; y < drawable_.height; ++y) {
    // The row is read back first so that the changed colour bytes survive; just the alpha byte of
    // each pixel is replaced.
    drawable_.pixels.read_row(0, y, width, row.data());
    for (int x = 0; x < width; ++x)
      row[std::size_t(x) * bpp + bpp - 1] = alpha_[std::size_t(y) * width + x];
    drawable_.pixels.write_row(0, y, width, row.data());
  }
}

std::optional<TileStore> pixels_with_alpha(const Drawable &layer) {
  const TileStore &source = layer.pixels;
  const int width = source.width(), from_bpp = source.bpp(), to_bpp = from_bpp + 1;
  try {
    TileStore result(width, source.height(), to_bpp);
    // A result of width 0 is treated like running out of memory.
    if (result.width() == 0) return std::nullopt;
    std::vector<guint8> row(std::size_t(width) * from_bpp), widened(std::size_t(width) * to_bpp);
    for (int y = 0; y < source.height(); ++y) {
      source.read_row(0, y, width, row.data());
      for (int x = 0; x < width; ++x) {
        std::memcpy(&widened[std::size_t(x) * to_bpp], &row[std::size_t(x) * from_bpp],
                    std::size_t(from_bpp));
        // The new byte follows the copied ones and is fully opaque, so the layer looks the same:
        // RGB 10, 20, 30 becomes 10, 20, 30, 255.
        widened[std::size_t(x) * to_bpp + from_bpp] = 255;
      }
      result.write_row(0, y, width, widened.data());
    }
    return result;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

bool add_alpha_channel(Drawable &layer) {
  if (layer.has_alpha()) return true;
  // Must come before the pixels are read, so that the widened copy includes what the tile copies
  // hold.
  write_back_tile_copies(layer);
  std::optional<TileStore> widened = pixels_with_alpha(layer);
  // Nothing of the layer's format has changed yet, so a refusal leaves its pixels, type and bpp in
  // agreement.
  if (!widened) return refuse_memory("not enough memory to add an alpha channel");
  layer.pixels = std::move(*widened);
  layer.free_shadow();
  layer.type += 1;  // RGB, GRAY, INDEXED to their alpha types
  layer.bpp = layer.pixels.bpp();
  // Comes last, once pixels, type and bpp agree again.
  refresh_handle(layer);
  return true;
}

}  // namespace hostsim
