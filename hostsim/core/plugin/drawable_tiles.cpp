// Tile copies of drawable handles and the plug-in's view of a drawable through them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/model/image_common.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

constexpr int kTileW = TileStore::kTileWidth;
constexpr int kTileH = TileStore::kTileHeight;

std::size_t copy_count(const MorvDrawable *handle) {
  return std::size_t(handle->ntile_rows) * handle->ntile_cols;
}

// Every tile copy array handed out, by its first element: lets the tile functions tell a copy
// from any other pointer. A stale array is one its handle let go when the drawable's geometry
// changed; it stays while the plug-in references any of its copies, which have no pixels.
struct CopyArray {
  MorvDrawable *handle;
  std::size_t count;
  bool stale = false;
};

using CopyArrays = std::map<const MorvTile *, CopyArray>;

CopyArrays &copy_arrays() {
  static auto *arrays = new CopyArrays;  // read during exit too
  return *arrays;
}

CopyArrays::iterator find_array(const MorvTile *tile) {
  auto &arrays = copy_arrays();
  if (!tile) return arrays.end();
  auto after = arrays.upper_bound(tile);
  if (after == arrays.begin()) return arrays.end();
  auto found = std::prev(after);
  auto offset =
      reinterpret_cast<std::uintptr_t>(tile) - reinterpret_cast<std::uintptr_t>(found->first);
  if (offset % sizeof(MorvTile) != 0 || offset / sizeof(MorvTile) >= found->second.count)
    return arrays.end();
  return found;
}

const CopyArray *array_of(const MorvTile *tile) {
  auto found = find_array(tile);
  return found == copy_arrays().end() ? nullptr : &found->second;
}

bool is_stale(const MorvTile *tile) {
  const CopyArray *array = array_of(tile);
  return array && array->stale;
}

std::size_t copy_bytes(const MorvTile &tile) {
  return std::size_t(tile.ewidth) * tile.eheight * tile.bpp;
}

// A copy's pixels come from the memory budget: null data when it refuses them (the plug-in's
// side then reports that it cannot reach them). Freeing gives them back.
void free_copy_pixels(MorvTile &tile) {
  if (!tile.data) return;
  g_free(tile.data);
  tile.data = nullptr;
  PixelBudget::give_back(copy_bytes(tile));
}

bool allocate_copy_pixels(MorvTile &tile) {
  if (!PixelBudget::take(copy_bytes(tile))) return false;
  tile.data = static_cast<guchar *>(g_malloc0(copy_bytes(tile)));
  return true;
}

void free_array(CopyArrays::iterator found) {
  g_free(const_cast<MorvTile *>(found->first));
  copy_arrays().erase(found);
}

// A stale array goes with the last reference on any of its copies.
void free_if_unreferenced(CopyArrays::iterator found) {
  const MorvTile *first = found->first;
  for (std::size_t n = 0; n < found->second.count; ++n)
    if (first[n].ref_count > 0) return;
  free_array(found);
}

// The handle lets its copies go: referenced ones stay as stale copies without pixels (the
// plug-in's writes into them were written back before the geometry changed).
void retire_copies(MorvTile *&array, MorvDrawable *handle) {
  if (!array) return;
  bool referenced = false;
  for (std::size_t n = 0; n < copy_count(handle); ++n) {
    free_copy_pixels(array[n]);
    array[n].dirty = 0;
    referenced = referenced || array[n].ref_count > 0;
  }
  auto found = copy_arrays().find(array);
  if (referenced)
    found->second.stale = true;
  else
    free_array(found);
  array = nullptr;
}

Rect copy_rect(const MorvTile &tile, const MorvDrawable &handle) {
  int row = int(tile.tile_num / handle.ntile_cols), col = int(tile.tile_num % handle.ntile_cols);
  return Rect{col * kTileW, row * kTileH, int(tile.ewidth), int(tile.eheight)};
}

// The store a copy or the view reads from; null for a shadow that was never written.
const TileStore *store_for_read(const Drawable &drawable, bool shadow) {
  if (!shadow) return &drawable.pixels;
  return drawable.has_shadow() ? &const_cast<Drawable &>(drawable).shadow() : nullptr;
}

TileStore *store_for_write(Drawable &drawable, bool shadow) {
  return shadow ? shadow_for_write(drawable) : &drawable.pixels;
}

void load_copy(MorvTile &tile) {
  tile.dirty = 0;
  if (!allocate_copy_pixels(tile)) return;
  const Drawable *drawable = registry().drawable_of(tile.drawable);
  const TileStore *store = drawable ? store_for_read(*drawable, tile.shadow) : nullptr;
  if (store && store->bpp() == int(tile.bpp))
    store->read_rect(copy_rect(tile, *tile.drawable), tile.data,
                     std::size_t(tile.ewidth) * tile.bpp);
}

void write_back(MorvTile &tile) {
  if (!tile.data || !tile.dirty) return;
  tile.dirty = 0;
  Drawable *drawable = registry().drawable_of(tile.drawable);
  TileStore *store = drawable ? store_for_write(*drawable, tile.shadow) : nullptr;
  if (store && store->bpp() == int(tile.bpp))
    store->write_rect(copy_rect(tile, *tile.drawable), tile.data,
                      std::size_t(tile.ewidth) * tile.bpp);
}

void drop_copies(MorvTile *&array, MorvDrawable *handle) {
  if (!array) return;
  for (std::size_t n = 0; n < copy_count(handle); ++n) {
    write_back(array[n]);
    free_copy_pixels(array[n]);
  }
  copy_arrays().erase(array);
  g_free(array);
  array = nullptr;
}

// The held copy covering grid cell (row, col) with `bpp` bytes per pixel, or null.
MorvTile *held_copy(MorvDrawable *handle, bool shadow, int row, int col, int bpp) {
  MorvTile *array = shadow ? handle->shadow_tiles : handle->tiles;
  if (!array || row >= int(handle->ntile_rows) || col >= int(handle->ntile_cols)) return nullptr;
  MorvTile &tile = array[std::size_t(row) * handle->ntile_cols + col];
  return tile.data && int(tile.bpp) == bpp ? &tile : nullptr;
}

// Copies the rows of `part` between a copy and a buffer laid out for `rect`.
void copy_rows(MorvTile &tile, const Rect &tile_rect, const Rect &part, const Rect &rect, int bpp,
               guint8 *buffer, bool into_tile) {
  const std::size_t stride = std::size_t(rect.width) * bpp;
  const std::size_t tile_stride = std::size_t(tile.ewidth) * bpp;
  const std::size_t bytes = std::size_t(part.width) * bpp;
  for (int y = part.y; y < part.y + part.height; ++y) {
    guint8 *outside =
        buffer + std::size_t(y - rect.y) * stride + std::size_t(part.x - rect.x) * bpp;
    guint8 *inside = tile.data + std::size_t(y - tile_rect.y) * tile_stride +
                     std::size_t(part.x - tile_rect.x) * bpp;
    if (into_tile)
      std::memcpy(inside, outside, bytes);
    else
      std::memcpy(outside, inside, bytes);
  }
}

// Grid cells of `part` (in drawable pixels), calling visit(row, col, cell part).
template <typename Visit>
void for_each_cell(const Rect &part, Visit visit) {
  for (int row = part.y / kTileH; row <= (part.y + part.height - 1) / kTileH; ++row)
    for (int col = part.x / kTileW; col <= (part.x + part.width - 1) / kTileW; ++col)
      visit(row, col, intersect(part, Rect{col * kTileW, row * kTileH, kTileW, kTileH}));
}

}  // namespace

TileStore *shadow_for_write(Drawable &drawable) {
  try {
    return &drawable.shadow();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

MorvTile *tile_copy(MorvDrawable *handle, bool shadow, int row, int col) {
  if (!registry().drawable_of(handle)) return nullptr;
  if (row < 0 || col < 0 || row >= int(handle->ntile_rows) || col >= int(handle->ntile_cols))
    return nullptr;
  MorvTile *&array = shadow ? handle->shadow_tiles : handle->tiles;
  if (!array) {
    array = g_new0(MorvTile, copy_count(handle));
    copy_arrays()[array] = CopyArray{handle, copy_count(handle)};
  }
  MorvTile &tile = array[std::size_t(row) * handle->ntile_cols + col];
  if (tile.ewidth == 0) {
    tile.ewidth = guint(std::min(kTileW, int(handle->width) - col * kTileW));
    tile.eheight = guint(std::min(kTileH, int(handle->height) - row * kTileH));
    tile.bpp = handle->bpp;
    tile.tile_num = guint(row) * handle->ntile_cols + guint(col);
    tile.shadow = shadow;
    tile.drawable = handle;
  }
  // The copy's pixels are allocated when it is first referenced: it is handed out only while
  // they fit the memory budget.
  if (!tile.data && !PixelBudget::fits(copy_bytes(tile))) return nullptr;
  return &tile;
}

bool is_tile_copy(const MorvTile *tile) { return array_of(tile) != nullptr; }

void ref_tile(MorvTile *tile) {
  if (!is_tile_copy(tile) || tile->ref_count == G_MAXUINT16) return;
  if (is_stale(tile) && tile->ref_count == 0) return;  // nothing left to load it from
  if (tile->ref_count++ > 0) return;
  load_copy(*tile);
  ++tile->drawable->held_tiles;
}

void unref_tile(MorvTile *tile, bool dirty) {
  auto found = find_array(tile);
  if (found == copy_arrays().end() || tile->ref_count == 0) return;
  if (found->second.stale) {
    --tile->ref_count;
    free_if_unreferenced(found);
    return;
  }
  if (dirty) tile->dirty = 1;
  if (--tile->ref_count > 0) return;
  write_back(*tile);
  free_copy_pixels(*tile);
  --tile->drawable->held_tiles;
}

void flush_tile(MorvTile *tile) {
  if (is_tile_copy(tile)) write_back(*tile);
}

void flush_tile_copies(MorvDrawable *handle) {
  if (!registry().handle_holders(handle)) return;
  for (MorvTile *array : {handle->tiles, handle->shadow_tiles})
    if (array)
      for (std::size_t n = 0; n < copy_count(handle); ++n) write_back(array[n]);
}

void release_tile_copies(MorvDrawable *handle) {
  drop_copies(handle->tiles, handle);
  drop_copies(handle->shadow_tiles, handle);
  handle->held_tiles = 0;
  auto &arrays = copy_arrays();
  for (auto found = arrays.begin(); found != arrays.end();) {
    auto next = std::next(found);
    if (found->second.handle == handle) free_array(found);
    found = next;
  }
}

void write_back_tile_copies(const Drawable &drawable) {
  if (MorvDrawable *handle = registry().live_handle(drawable.id)) flush_tile_copies(handle);
}

void retire_tile_copies(MorvDrawable *handle) {
  retire_copies(handle->tiles, handle);
  retire_copies(handle->shadow_tiles, handle);
  handle->held_tiles = 0;
}

bool view_read(MorvDrawable *handle, bool shadow, const Rect &rect, int bpp, guint8 *buffer) {
  if (rect.width < 0 || rect.height < 0 || bpp < 1 || !buffer) return false;
  if (rect.empty()) return true;
  const std::size_t stride = std::size_t(rect.width) * bpp;
  const Drawable *drawable = registry().drawable_of(handle);
  const bool matches = drawable && drawable->pixels.bpp() == bpp;
  const TileStore *store = matches ? store_for_read(*drawable, shadow) : nullptr;
  Rect bounds = matches ? Rect{0, 0, drawable->width, drawable->height} : Rect{};
  Rect part = intersect(rect, bounds);
  const bool whole = part == rect;
  if (!store || !whole) std::memset(buffer, 0, std::size_t(rect.height) * stride);
  if (part.empty()) return false;
  if (store) store->read_rect(rect, buffer);
  if (handle->held_tiles == 0) return whole;
  for_each_cell(part, [&](int row, int col, const Rect &cell) {
    if (MorvTile *tile = held_copy(handle, shadow, row, col, bpp)) {
      Rect tile_rect = copy_rect(*tile, *handle);
      Rect covered = intersect(cell, tile_rect);
      if (!covered.empty()) copy_rows(*tile, tile_rect, covered, rect, bpp, buffer, false);
    }
  });
  return whole;
}

bool view_write(MorvDrawable *handle, bool shadow, const Rect &rect, int bpp,
                const guint8 *buffer) {
  if (rect.width < 0 || rect.height < 0 || bpp < 1 || !buffer) return false;
  if (rect.empty()) return true;
  Drawable *drawable = registry().drawable_of(handle);
  if (!drawable || drawable->pixels.bpp() != bpp) return false;
  TileStore *store = store_for_write(*drawable, shadow);
  if (!store || store->bpp() != bpp) return false;
  // A write that does not fit the drawable (a view older than a resize) writes nothing.
  if (!(store->clip(rect) == rect)) return false;
  const Rect &part = rect;
  if (handle->held_tiles == 0) {
    store->write_rect(rect, buffer);
    return true;
  }
  const std::size_t stride = std::size_t(rect.width) * bpp;
  guint8 *source = const_cast<guint8 *>(buffer);  // only read: copy_rows copies into the tile
  // Band by band: each run of cells that the store takes whole (no copy held, or a copy that
  // does not cover the cell) goes to it in one write_rect, not one per tile.
  const int first_col = part.x / kTileW, last_col = (part.x + part.width - 1) / kTileW;
  for (int row = part.y / kTileH; row <= (part.y + part.height - 1) / kTileH; ++row) {
    const int y0 = std::max(part.y, row * kTileH);
    const int y1 = std::min(part.y + part.height, (row + 1) * kTileH);
    auto cell_x = [&](int col) { return std::clamp(col * kTileW, part.x, part.x + part.width); };
    int run_start = first_col;
    for (int col = first_col; col <= last_col + 1; ++col) {
      bool in_copy = false;
      if (MorvTile *tile = col <= last_col ? held_copy(handle, shadow, row, col, bpp) : nullptr) {
        const Rect cell{cell_x(col), y0, cell_x(col + 1) - cell_x(col), y1 - y0};
        const Rect tile_rect = copy_rect(*tile, *handle);
        const Rect covered = intersect(cell, tile_rect);
        if (!covered.empty()) {
          copy_rows(*tile, tile_rect, covered, rect, bpp, source, true);
          tile->dirty = 1;
        }
        in_copy = covered == cell;
      }
      if (col <= last_col && !in_copy) continue;
      if (run_start < col) {
        const Rect run{cell_x(run_start), y0, cell_x(col) - cell_x(run_start), y1 - y0};
        store->write_rect(
            run, buffer + std::size_t(y0 - rect.y) * stride + std::size_t(run.x - rect.x) * bpp,
            stride);
      }
      run_start = col + 1;
    }
  }
  return true;
}

}  // namespace hostsim

MorvTile *morv_drawable_get_tile(MorvDrawable *drawable, gboolean shadow, gint row, gint col) try {
  if (hostsim::enter(__func__, drawable, shadow, row, col)) return nullptr;
  return hostsim::tile_copy(drawable, shadow, row, col);
}
HOSTSIM_CATCH(nullptr)

MorvTile *morv_drawable_get_tile2(MorvDrawable *drawable, gboolean shadow, gint x, gint y) try {
  if (hostsim::enter(__func__, drawable, shadow, x, y)) return nullptr;
  if (!hostsim::Registry::instance().drawable_of(drawable)) return nullptr;
  if (x < 0 || y < 0 || x >= gint(drawable->width) || y >= gint(drawable->height)) return nullptr;
  return hostsim::tile_copy(drawable, shadow, y / hostsim::kTileH, x / hostsim::kTileW);
}
HOSTSIM_CATCH(nullptr)

void morv_drawable_flush(MorvDrawable *drawable) try {
  hostsim::enter_always(__func__, drawable);  // no failure value
  hostsim::flush_tile_copies(drawable);
}
HOSTSIM_CATCH()

void morv_tile_ref(MorvTile *tile) try {
  hostsim::enter_always(__func__, tile);
  hostsim::ref_tile(tile);
}
HOSTSIM_CATCH()

void morv_tile_unref(MorvTile *tile, gboolean dirty) try {
  hostsim::enter_always(__func__, tile, dirty);
  hostsim::unref_tile(tile, dirty);
}
HOSTSIM_CATCH()

void morv_tile_flush(MorvTile *tile) try {
  hostsim::enter_always(__func__, tile);
  hostsim::flush_tile(tile);
}
HOSTSIM_CATCH()

guint morv_tile_width(void) try {
  hostsim::enter_always(__func__);
  return MORV_TILE_WIDTH;
}
HOSTSIM_CATCH(MORV_TILE_WIDTH)

guint morv_tile_height(void) try {
  hostsim::enter_always(__func__);
  return MORV_TILE_HEIGHT;
}
HOSTSIM_CATCH(MORV_TILE_HEIGHT)
