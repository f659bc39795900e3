// The selection's part and coverage on a drawable.
#include "hostsim/core/selection/selection_coverage.h"

#include <algorithm>

#include "hostsim/core/model/image_common.h"

namespace hostsim {

// Tiles never written select nothing and are passed over without a look at their pixels.
std::optional<Rect> selection_bounds(const Drawable &selection) {
  const TileStore &pixels = selection.pixels;
  // The minimums start past the far edges and the maximums at -1, so the first selected pixel
  // replaces all four; x1 still at -1 at the end means there was none.
  int x0 = pixels.width(), y0 = pixels.height(), x1 = -1, y1 = -1;
  for (int n = 0; n < pixels.tile_count(); ++n) {
    const guint8 *tile = pixels.written_tile_data(n);
    if (!tile) continue;
    const Rect rect = pixels.tile_rect(n);
    for (int y = 0; y < rect.height; ++y) {
      // A tile's rows are packed at the tile's own width, one byte a pixel.
      const guint8 *row = tile + std::size_t(y) * rect.width, *end = row + rect.width;
      const guint8 *first = std::find_if(row, end, [](guint8 v) { return v != 0; });
      if (first == end) continue;
      // The backward scan needs no limit: the pixel at first isn't 0 and stops it.
      const guint8 *last = end - 1;
      while (*last == 0) --last;
      x0 = std::min(x0, rect.x + int(first - row));
      x1 = std::max(x1, rect.x + int(last - row));
      y0 = std::min(y0, rect.y + y);
      y1 = std::max(y1, rect.y + y);
    }
  }
  if (x1 < 0) return std::nullopt;
  // x1 and y1 are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The selection itself has none, so it gives null.
const Drawable *selection_of(const Drawable &drawable) {
  if (drawable.kind == DrawableKind::selection) return nullptr;
  const Image *image = registry().image(drawable.image_id);
  return image ? registry().drawable(image->selection) : nullptr;
}

// A layer mask takes its layer's position but keeps its own size.
Rect image_area(const Drawable &drawable) {
  const Drawable *placed = &drawable;
  if (drawable.kind == DrawableKind::layer_mask)
    if (const Drawable *layer = registry().drawable(drawable.layer_id)) placed = layer;
  return Rect{placed->offset_x, placed->offset_y, drawable.width, drawable.height};
}

// Nothing when nothing is selected, an empty Rect when the selection misses the drawable, else the
// overlap in the drawable's coordinates.
std::optional<Rect> selected_part(const Drawable &drawable) {
  const Drawable *selection = selection_of(drawable);
  std::optional<Rect> bounds = selection ? selection_bounds(*selection) : std::nullopt;
  if (!bounds) return std::nullopt;
  const Rect area = image_area(drawable);
  Rect part = intersect(*bounds, area);
  if (part.empty()) return Rect{};
  return Rect{part.x - area.x, part.y - area.y, part.width, part.height};
}

// One byte a pixel, rows packed at part.width; all 0 without a selection.
PixelVector<guint8> selection_coverage(const Drawable &drawable, const Rect &part) {
  PixelVector<guint8> coverage(std::size_t(std::max(part.width, 0)) * std::max(part.height, 0), 0);
  const Drawable *selection = selection_of(drawable);
  if (!selection || coverage.empty()) return coverage;
  const Rect area = image_area(drawable);
  selection->pixels.read_rect({area.x + part.x, area.y + part.y, part.width, part.height},
                              coverage.data());
  return coverage;
}

void blend_by_coverage(const guint8 *original, guint8 *changed, const guint8 *coverage,
                       std::size_t pixel_count, int bpp) {
  for (std::size_t p = 0; p < pixel_count; ++p) {
    const int amount = coverage[p];
    for (int c = 0; c < bpp; ++c) {
      const std::size_t i = p * std::size_t(bpp) + std::size_t(c);
      // Adding 127 rounds to the nearest: original 200, changed 100 and coverage 128 give 38327 /
      // 255 = 150. Coverage 0 keeps the original exactly, 255 the change.
      changed[i] = guint8((original[i] * (255 - amount) + changed[i] * amount + 127) / 255);
    }
  }
}

}  // namespace hostsim
