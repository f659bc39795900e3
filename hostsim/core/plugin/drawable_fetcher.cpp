// Pixel fetchers: single pixels of a drawable at any coordinates, with an edge mode for those
// outside it. A fetcher works on the tile copy it is on (held, so the rest of the plug-in sees
// the same pixels); moving to another tile or being destroyed lets the copy go, which writes
// it back when it was changed. A fetcher keeps the bytes per pixel of its drawable at the time it
// was made: once they change (an alpha channel added) it refuses every pixel, and after any
// other change of geometry it works on the drawable as it is now.
#include <algorithm>
#include <memory>
#include <set>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/plugin_pixels.h"

struct MorvPixelFetcher {
  MorvDrawable *handle;  // one holder of it is the fetcher's
  bool shadow;
  gint edge_mode;
  RGBColor background;
  MorvTile *tile;  // the copy it is on, referenced; null before the first pixel
  guint bpp;       // the drawable's bytes per pixel when the fetcher was made
};

namespace hostsim {
namespace {

enum EdgeMode { kEdgeNone = 0, kEdgeWrap = 1, kEdgeSmear = 2, kEdgeBlack = 3, kEdgeBackground = 4 };

std::set<const MorvPixelFetcher *> &live_fetchers() {
  static auto *fetchers = new std::set<const MorvPixelFetcher *>;
  return *fetchers;
}

bool is_live(const MorvPixelFetcher *pf) { return pf && live_fetchers().count(pf) > 0; }

int wrapped(int value, int size) {
  int rest = value % size;
  return rest < 0 ? rest + size : rest;
}

// The copy holding pixel (x, y) of the handle's grid, made current; null when there is none.
MorvTile *tile_at(MorvPixelFetcher *pf, int x, int y) {
  const int row = y / TileStore::kTileHeight, col = x / TileStore::kTileWidth;
  // The fetcher's holder keeps the handle, and so its copies, alive. A copy without pixels is
  // stale: the handle let it go when the drawable's geometry changed.
  if (pf->tile && pf->tile->data &&
      int(pf->tile->tile_num) == row * int(pf->handle->ntile_cols) + col)
    return pf->tile;
  if (pf->tile) unref_tile(pf->tile, false);
  pf->tile = tile_copy(pf->handle, pf->shadow, row, col);
  if (pf->tile) ref_tile(pf->tile);
  return pf->tile && pf->tile->data ? pf->tile : nullptr;
}

guchar *pixel_in(MorvTile *tile, int x, int y) {
  const int tx = x % TileStore::kTileWidth, ty = y % TileStore::kTileHeight;
  if (tx >= int(tile->ewidth) || ty >= int(tile->eheight)) return nullptr;
  return tile->data + (std::size_t(ty) * tile->ewidth + tx) * tile->bpp;
}

bool inside(const MorvDrawable *handle, int x, int y) {
  return x >= 0 && y >= 0 && x < int(handle->width) && y < int(handle->height);
}

// Whether the fetcher can still serve its drawable: it exists, with the fetcher's bytes per pixel.
bool matches(const MorvPixelFetcher *pf) {
  return Registry::instance().drawable_of(pf->handle) && pf->handle->bpp == pf->bpp;
}

bool get_pixel(MorvPixelFetcher *pf, int x, int y, guchar *pixel) {
  if (!is_live(pf) || !pixel || !matches(pf)) return false;
  MorvDrawable *handle = pf->handle;
  if (handle->width == 0 || handle->height == 0) return false;
  if (!inside(handle, x, y)) {
    switch (pf->edge_mode) {
      case kEdgeWrap:
        x = wrapped(x, int(handle->width));
        y = wrapped(y, int(handle->height));
        break;
      case kEdgeSmear:
        x = std::clamp(x, 0, int(handle->width) - 1);
        y = std::clamp(y, 0, int(handle->height) - 1);
        break;
      case kEdgeBlack:
        std::fill(pixel, pixel + handle->bpp, guchar(0));
        return true;
      case kEdgeBackground: {
        const Drawable *drawable = Registry::instance().drawable_of(handle);
        guint8 color[4] = {0, 0, 0, 0};
        if (drawable->bpp == int(handle->bpp))
          color_to_pixel(pf->background, drawable->type, colormap_of(*drawable), color);
        std::copy(color, color + std::min(handle->bpp, 4u), pixel);
        return true;
      }
      default:  // none, or a mode the host does not know: the pixel is left as it is
        return true;
    }
  }
  MorvTile *tile = tile_at(pf, x, y);
  const guchar *source = tile ? pixel_in(tile, x, y) : nullptr;
  if (!source) return false;
  std::copy(source, source + tile->bpp, pixel);
  return true;
}

bool put_pixel(MorvPixelFetcher *pf, int x, int y, const guchar *pixel) {
  if (!is_live(pf) || !pixel || !matches(pf)) return false;
  if (!inside(pf->handle, x, y)) return true;  // outside the drawable a pixel is ignored
  MorvTile *tile = tile_at(pf, x, y);
  guchar *target = tile ? pixel_in(tile, x, y) : nullptr;
  if (!target) return false;
  std::copy(pixel, pixel + tile->bpp, target);
  tile->dirty = 1;
  return true;
}

MorvPixelFetcher *new_fetcher(MorvDrawable *handle, bool shadow) {
  Registry &registry = Registry::instance();
  Drawable *drawable = registry.drawable_of(handle);
  if (!drawable) return nullptr;
  MorvDrawable *held = registry.acquire_handle(drawable->id);
  // Owned here until it is known: memory running out on the way lets go of the handle too.
  std::unique_ptr<MorvPixelFetcher> pf;
  try {
    pf.reset(
        new MorvPixelFetcher{held, shadow, kEdgeNone, {0.0, 0.0, 0.0, 1.0}, nullptr, held->bpp});
    live_fetchers().insert(pf.get());
  } catch (const std::exception &) {
    registry.release_handle(held);
    throw;
  }
  return pf.release();
}

void destroy_fetcher(MorvPixelFetcher *pf) {
  if (!is_live(pf)) return;
  live_fetchers().erase(pf);
  if (pf->tile) unref_tile(pf->tile, false);
  Registry::instance().release_handle(pf->handle);
  delete pf;
}

}  // namespace
}  // namespace hostsim

MorvPixelFetcher *morv_pixel_fetcher_new(MorvDrawable *drawable, gboolean shadow) try {
  if (hostsim::enter(__func__, drawable, shadow)) return nullptr;
  return hostsim::new_fetcher(drawable, shadow);
}
HOSTSIM_CATCH(nullptr)

void morv_pixel_fetcher_destroy(MorvPixelFetcher *pf) try {
  hostsim::enter_always(__func__, pf);
  hostsim::destroy_fetcher(pf);
}
HOSTSIM_CATCH()

void morv_pixel_fetcher_set_edge_mode(MorvPixelFetcher *pf, gint edge_mode) try {
  hostsim::enter_always(__func__, pf, edge_mode);
  if (hostsim::is_live(pf)) pf->edge_mode = edge_mode;
}
HOSTSIM_CATCH()

void morv_pixel_fetcher_set_bg_color(MorvPixelFetcher *pf, const RGBColor *color) try {
  hostsim::enter_always(__func__, pf, hostsim::log_color(color));
  if (hostsim::is_live(pf) && color) pf->background = *color;
}
HOSTSIM_CATCH()

gboolean morv_pixel_fetcher_get_pixel(MorvPixelFetcher *pf, gint x, gint y, guchar *pixel) try {
  if (hostsim::enter(__func__, pf, x, y, pixel)) return FALSE;
  return hostsim::get_pixel(pf, x, y, pixel);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_fetcher_put_pixel(MorvPixelFetcher *pf, gint x, gint y,
                                      const guchar *pixel) try {
  if (hostsim::enter(__func__, pf, x, y, pixel)) return FALSE;
  return hostsim::put_pixel(pf, x, y, pixel);
}
HOSTSIM_CATCH(FALSE)
