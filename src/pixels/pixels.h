// Pixel access types (tile, pixel region, pixel fetcher): their constructors for the drawable
// methods, and what their files share.
#ifndef MORV_PIXELS_PIXELS_H
#define MORV_PIXELS_PIXELS_H

#include "objects/wrappers.h"

#include <cstddef>

#include "pixels/pixel_fetcher.h"
#include "pixels/pixel_rgn.h"
#include "pixels/tile.h"

namespace morv {

// A new morv.Tile holding a host reference on `tile` and a reference to `drawable`, or null
// with MemoryError (then no host reference is taken).
PyObject *tile_object_new(MorvTile *tile, DrawableObject *drawable);

// A new morv.PixelRgn on the rectangle, cut to the drawable; `drawable` has its host handle.
PyObject *pixel_rgn_object_new(DrawableObject *drawable, int x, int y, int width, int height,
                               int dirty, int shadow);

// The ID of the drawable a host handle belongs to, or `fallback` without a handle.
inline gint32 handle_id(const MorvDrawable *handle, gint32 fallback) {
  return handle ? handle->drawable_id : fallback;
}

// The drawable wrapper of a tile's or a region's handle, None without one.
inline PyObject *handle_wrapper(MorvDrawable *handle) {
  if (!handle) return none();
  return drawable_object_new(handle, 0);
}

// The closure of a getter reading an unsigned field of a record at this offset.
inline void *field(std::size_t offset) { return reinterpret_cast<void *>(offset); }

// A subscript key of two items; false with TypeError otherwise.
inline bool is_pair(PyObject *key) {
  if (PyTuple_Check(key) && PyTuple_GET_SIZE(key) == 2) return true;
  PyErr_SetString(PyExc_TypeError, "subscript must be a 2-tuple");
  return false;
}

// The value of a subscript assignment of pixels, opened in `pixels`: bytes (or a buffer, see
// BytesView); false with TypeError otherwise.
inline bool open_pixels(PyObject *value, BytesView &pixels) {
  if (!value) {
    PyErr_SetString(PyExc_TypeError, "can't delete subscripts");
    return false;
  }
  if (!pixels.open(value)) {
    PyErr_SetString(PyExc_TypeError, "must assign string to subscript");
    return false;
  }
  return true;
}

}  // namespace morv

#endif
