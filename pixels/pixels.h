// Pixel access types (tile, pixel region, pixel fetcher): their constructors for the drawable
// methods, and what their files share.
#ifndef MORV_PIXELS_PIXELS_H
#define MORV_PIXELS_PIXELS_H

#include "objects/wrappers.h"

extern PyTypeObject PyMorvTile_Type;
extern PyTypeObject PyMorvPixelRgn_Type;
extern PyTypeObject PyMorvPixelFetcher_Type;

namespace morv {

// A new morv.Tile holding a host reference on `tile` and a reference to `drawable`, or null
// with MemoryError (then no host reference is taken).
PyObject *tile_object_new(MorvTile *tile, DrawableObject *drawable);

// A new morv.PixelRgn on the rectangle, cut to the drawable; `drawable` has its host handle.
PyObject *pixel_rgn_object_new(DrawableObject *drawable, int x, int y, int width, int height,
                               int dirty, int shadow);

// An int as a 32-bit build sees it: an int or a subtype (bool too) whose value fits 32 bits;
// beyond that the value would be a long there.
inline bool is_int32(PyObject *value) {
  if (!PyInt_Check(value)) return false;
  long number = PyInt_AS_LONG(value);
  return number >= G_MININT32 && number <= G_MAXINT32;
}

// `format` (one %s) filled with the drawable's name, "(null)" when the host gives none.
PyObject *repr_with_name(const char *format, gint32 drawable_ID);

// The ID of the drawable a host handle belongs to, or `fallback` without a handle.
inline gint32 handle_id(const MorvDrawable *handle, gint32 fallback) {
  return handle ? handle->drawable_id : fallback;
}

}  // namespace morv

#endif
