// Pixel regions: rectangles of a drawable handle moved to and from packed buffers through the
// plug-in's view of the drawable.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

// The record for (x, y, width, height) cut to the handle's drawable: a region never describes
// pixels outside it. Without a live handle the region is empty.
void place_region(PixelRgnRecord *pr, gint x, gint y, gint width, gint height) {
  MorvDrawable *handle = pr->drawable;
  const bool live = Registry::instance().handle_holders(handle) > 0;
  const std::int64_t W = live ? handle->width : 0, H = live ? handle->height : 0;
  const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, W), y0 = std::clamp<std::int64_t>(y, 0, H);
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(x) + std::max(width, 0), x0, W);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t(y) + std::max(height, 0), y0, H);
  pr->x = guint(x0);
  pr->y = guint(y0);
  pr->w = guint(x1 - x0);
  pr->h = guint(y1 - y0);
  pr->rowstride = pr->w * pr->bpp;
}

// The region's own bytes per pixel go with the transfer: a region made before the drawable's
// geometry changed is refused (false) where it no longer fits, never read as zeros or dropped.
gboolean read(PixelRgnRecord *pr, guchar *buf, const Rect &rect) {
  return pr && view_read(pr->drawable, pr->shadow, rect, int(pr->bpp), buf);
}

gboolean write(PixelRgnRecord *pr, const guchar *buf, const Rect &rect) {
  return pr && view_write(pr->drawable, pr->shadow, rect, int(pr->bpp), buf);
}

}  // namespace
}  // namespace hostsim

void morv_pixel_rgn_init(PixelRgnRecord *pr, MorvDrawable *drawable, gint x, gint y, gint width,
                         gint height, gboolean dirty, gboolean shadow) try {
  hostsim::enter_always(__func__, pr, drawable, x, y, width, height, dirty, shadow);
  if (!pr) return;
  std::memset(pr, 0, sizeof *pr);
  if (hostsim::Registry::instance().handle_holders(drawable) > 0) {
    pr->drawable = drawable;
    pr->bpp = drawable->bpp;
  }
  pr->dirty = dirty != 0;
  pr->shadow = shadow != 0;
  hostsim::place_region(pr, x, y, width, height);
}
HOSTSIM_CATCH()

void morv_pixel_rgn_resize(PixelRgnRecord *pr, gint x, gint y, gint width, gint height) try {
  hostsim::enter_always(__func__, pr, x, y, width, height);
  if (pr) hostsim::place_region(pr, x, y, width, height);
}
HOSTSIM_CATCH()

gboolean morv_pixel_rgn_get_pixel(PixelRgnRecord *pr, guchar *buf, gint x, gint y) try {
  if (hostsim::enter(__func__, pr, buf, x, y)) return FALSE;
  return hostsim::read(pr, buf, {x, y, 1, 1});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_get_row(PixelRgnRecord *pr, guchar *buf, gint x, gint y, gint width) try {
  if (hostsim::enter(__func__, pr, buf, x, y, width)) return FALSE;
  return hostsim::read(pr, buf, {x, y, width, 1});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_get_col(PixelRgnRecord *pr, guchar *buf, gint x, gint y, gint height) try {
  if (hostsim::enter(__func__, pr, buf, x, y, height)) return FALSE;
  return hostsim::read(pr, buf, {x, y, 1, height});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_get_rect(PixelRgnRecord *pr, guchar *buf, gint x, gint y, gint width,
                                 gint height) try {
  if (hostsim::enter(__func__, pr, buf, x, y, width, height)) return FALSE;
  return hostsim::read(pr, buf, {x, y, width, height});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_set_pixel(PixelRgnRecord *pr, const guchar *buf, gint x, gint y) try {
  if (hostsim::enter(__func__, pr, buf, x, y)) return FALSE;
  return hostsim::write(pr, buf, {x, y, 1, 1});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_set_row(PixelRgnRecord *pr, const guchar *buf, gint x, gint y,
                                gint width) try {
  if (hostsim::enter(__func__, pr, buf, x, y, width)) return FALSE;
  return hostsim::write(pr, buf, {x, y, width, 1});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_set_col(PixelRgnRecord *pr, const guchar *buf, gint x, gint y,
                                gint height) try {
  if (hostsim::enter(__func__, pr, buf, x, y, height)) return FALSE;
  return hostsim::write(pr, buf, {x, y, 1, height});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_pixel_rgn_set_rect(PixelRgnRecord *pr, const guchar *buf, gint x, gint y, gint width,
                                 gint height) try {
  if (hostsim::enter(__func__, pr, buf, x, y, width, height)) return FALSE;
  return hostsim::write(pr, buf, {x, y, width, height});
}
HOSTSIM_CATCH(FALSE)
