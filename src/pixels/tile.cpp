// morv.Tile: the plug-in's copy of one tile of a drawable, read and written in place.
#include "pixels/tile.h"

#include <cstddef>
#include <cstring>

#include "pixels/pixels.h"

namespace morv {
namespace {

TileObject *as_tile(PyObject *self) { return reinterpret_cast<TileObject *>(self); }

void tile_dealloc(PyObject *self) {
  TileObject *tile = as_tile(self);
  morv_tile_unref(tile->tile, FALSE);
  Py_XDECREF(tile->drawable);
  PyObject_DEL(self);
}

PyObject *tile_repr(PyObject *self) {
  const MorvTile *tile = as_tile(self)->tile;
  gint32 ID = handle_id(tile->drawable, as_tile(self)->drawable->ID);
  return repr_with_name(
      tile->shadow ? "<morv.Tile for drawable '%s' (shadow)>" : "<morv.Tile for drawable '%s'>",
      ID);
}

PyObject *tile_flush(TileObject *self, PyObject *args) {
  if (!PyArg_ParseTuple(args, ":flush")) return nullptr;
  morv_tile_flush(self->tile);
  return none();
}

PyMethodDef tile_methods[] = {
    varargs<tile_flush>("flush",
                        "flush() -> None\n\n"
                        "Sends the tile's changed pixels to the host."),
    {nullptr, nullptr, 0, nullptr},
};

// ewidth, eheight, bpp and tile_num: the closure is the field's offset in the record.
PyObject *tile_get_field(TileObject *self, void *offset) {
  const char *record = reinterpret_cast<const char *>(self->tile);
  guint value;
  std::memcpy(&value, record + reinterpret_cast<std::size_t>(offset), sizeof value);
  return morv_int_from(long(value));
}

PyObject *tile_get_dirty(TileObject *self, void *) { return boolean(self->tile->dirty); }
PyObject *tile_get_shadow(TileObject *self, void *) { return boolean(self->tile->shadow); }

PyObject *tile_get_drawable(TileObject *self, void *) {
  return handle_wrapper(self->tile->drawable);
}

PyGetSetDef tile_getsets[] = {
    attribute<tile_get_field>(
        "ewidth", "The width of the tile in pixels (tiles at the right edge may be narrower).",
        field(offsetof(MorvTile, ewidth))),
    attribute<tile_get_field>(
        "eheight", "The height of the tile in pixels (tiles at the bottom edge may be lower).",
        field(offsetof(MorvTile, eheight))),
    attribute<tile_get_field>("bpp", "Bytes per pixel.", field(offsetof(MorvTile, bpp))),
    attribute<tile_get_field>("tile_num", "The number of the tile in its drawable.",
                              field(offsetof(MorvTile, tile_num))),
    attribute<tile_get_dirty>("dirty", "Whether the tile has been written to."),
    attribute<tile_get_shadow>("shadow",
                               "Whether the tile belongs to the drawable's shadow buffer."),
    attribute<tile_get_drawable>("drawable", "The drawable the tile belongs to."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

Py_ssize_t tile_length(PyObject *self) {
  const MorvTile *tile = as_tile(self)->tile;
  return Py_ssize_t(tile->ewidth) * tile->eheight;
}

// The pixel a key names, or null with the exception set. An int counts pixels row by row; a
// tuple is (x, y) within the tile.
guchar *pixel_at(TileObject *self, PyObject *key) {
  const MorvTile *tile = self->tile;
  Py_ssize_t index;
  long i;
  if (int32_value(key, i)) {
    if (i < 0 || i >= Py_ssize_t(tile->ewidth) * tile->eheight) {
      PyErr_SetString(PyExc_IndexError, "index out of range");
      return nullptr;
    }
    index = i;
  } else if (PyTuple_Check(key)) {
    // "ii": coordinates beyond 32 bits are refused as a 32-bit build refuses them.
    int x, y;
    if (!PyArg_ParseTuple(key, "ii", &x, &y)) return nullptr;
    if (x < 0 || y < 0 || guint(x) >= tile->ewidth || guint(y) >= tile->eheight) {
      PyErr_SetString(PyExc_IndexError, "index out of range");
      return nullptr;
    }
    index = Py_ssize_t(y) * tile->ewidth + x;
  } else {
    PyErr_SetString(PyExc_TypeError, "tile subscript not int or 2-tuple");
    return nullptr;
  }
  if (!tile->data) {
    raise_error("could not reach the pixels of tile %u of drawable (ID %d)", tile->tile_num,
                handle_id(tile->drawable, self->drawable->ID));
    return nullptr;
  }
  return tile->data + index * Py_ssize_t(tile->bpp);
}

PyObject *tile_subscript(PyObject *self, PyObject *key) {
  const guchar *pixel = pixel_at(as_tile(self), key);
  if (!pixel) return nullptr;
  return morv_bytes_from(reinterpret_cast<const char *>(pixel), as_tile(self)->tile->bpp);
}

int tile_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
  MorvTile *tile = as_tile(self)->tile;
  if (!value) {
    PyErr_SetString(PyExc_TypeError, "can not delete pixels in tile");
    return -1;
  }
  BytesView bytes;
  if (!bytes.open(value) || bytes.size() != Py_ssize_t(tile->bpp)) {
    PyErr_SetString(PyExc_TypeError, "invalid subscript");
    return -1;
  }
  guchar *pixel = pixel_at(as_tile(self), key);
  if (!pixel) return -1;
  std::memcpy(pixel, bytes.data(), tile->bpp);
  tile->dirty = 1;
  return 0;
}

PyMappingMethods tile_mapping = {tile_length, tile_subscript, tile_ass_subscript};

}  // namespace

PyObject *tile_object_new(MorvTile *tile, DrawableObject *drawable) {
  TileObject *self = PyObject_NEW(TileObject, &PyMorvTile_Type);
  if (!self) return nullptr;
  morv_tile_ref(tile);
  self->tile = tile;
  Py_INCREF(drawable);
  self->drawable = drawable;
  return reinterpret_cast<PyObject *>(self);
}

}  // namespace morv

PyTypeObject PyMorvTile_Type =
    morv::make_type("morv.Tile", sizeof(morv::TileObject), [](PyTypeObject &type) {
      type.tp_doc =
          "One tile of a drawable's pixels, made by Drawable.get_tile. tile[x, y] or tile[i]\n"
          "reads and writes a pixel as a byte string.";
      type.tp_dealloc = morv::tile_dealloc;
      type.tp_repr = morv::tile_repr;
      type.tp_as_mapping = &morv::tile_mapping;
      type.tp_methods = morv::tile_methods;
      type.tp_getset = morv::tile_getsets;
    });
