// morv.Drawable: what layers and channels share: pixels, shadow, geometry, flags and parasites.
#include "objects/parasite.h"
#include "pixels/pixels.h"

namespace morv {
namespace {

// Lets scripts work on the pixels, geometry, flags and parasites of one host drawable. Methods
// such as fill and offset pass the stored ID straight to the host, while flush, the tile getters
// and get_pixel_rgn first obtain a pixel handle through pixel_handle. Arguments are parsed before
// the host is called, and a host failure in a method becomes a Python exception; the attribute
// setters do not look at the host's result. Tiles and pixel regions are given the drawable object
// itself, not just its handle. Channels build on this type as their base.
DrawableObject *as_drawable(PyObject *self) { return reinterpret_cast<DrawableObject *>(self); }

// Callers take null as an error that has already been raised and return at once without setting
// another.
MorvDrawable *pixel_handle(PyObject *self) { return drawable_pixel_handle(as_drawable(self)); }

// Works on the handle rather than the ID, so a handle may have to be obtained first, and failing
// to get one is the only error raised here.
PyObject *drawable_flush(PyObject *self, PyObject *) {
  MorvDrawable *handle = pixel_handle(self);
  if (!handle) return nullptr;
  morv_drawable_flush(handle);
  return none();
}

PyObject *drawable_update(PyObject *self, PyObject *args) {
  int x, y, width, height;
  if (!PyArg_ParseTuple(args, "iiii:update", &x, &y, &width, &height)) return nullptr;
  return none_or_error(morv_drawable_update(drawable_id(self), x, y, width, height),
                       "could not update drawable (ID %d): x=%d, y=%d, w=%d, h=%d",
                       drawable_id(self), x, y, width, height);
}

PyObject *drawable_merge_shadow(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"undo", nullptr};
  int undo = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:merge_shadow", const_cast<char **>(keywords),
                                   &undo))
    return nullptr;
  return none_or_error(morv_drawable_merge_shadow(drawable_id(self), undo),
                       "could not merge the shadow buffer on drawable (ID %d)", drawable_id(self));
}

PyObject *drawable_free_shadow(PyObject *self, PyObject *) {
  return none_or_error(morv_drawable_free_shadow(drawable_id(self)),
                       "could not free shadow tiles on drawable (ID %d)", drawable_id(self));
}

PyObject *drawable_fill(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"fill", nullptr};
  int fill = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:fill", const_cast<char **>(keywords), &fill))
    return nullptr;
  return none_or_error(morv_drawable_fill(drawable_id(self), fill),
                       "could not fill drawable (ID %d) with fill mode %d", drawable_id(self),
                       fill);
}

PyObject *drawable_get_tile(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"shadow", "row", "col", nullptr};
  int shadow, row, col;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iii:get_tile", const_cast<char **>(keywords),
                                   &shadow, &row, &col))
    return nullptr;
  MorvDrawable *handle = pixel_handle(self);
  if (!handle) return nullptr;
  if (row < 0 || guint(row) >= handle->ntile_rows || col < 0 || guint(col) >= handle->ntile_cols)
    return none();
  MorvTile *tile = morv_drawable_get_tile(handle, shadow, row, col);
  if (!tile)
    return raise_error("could not get tile (row %d, column %d) of drawable (ID %d)", row, col,
                       drawable_id(self));
  return tile_object_new(tile, as_drawable(self));
}

PyObject *drawable_get_tile2(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"shadow", "x", "y", nullptr};
  int shadow, x, y;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iii:get_tile2", const_cast<char **>(keywords),
                                   &shadow, &x, &y))
    return nullptr;
  MorvDrawable *handle = pixel_handle(self);
  if (!handle) return nullptr;
  if (x < 0 || guint(x) >= handle->width || y < 0 || guint(y) >= handle->height) return none();
  MorvTile *tile = morv_drawable_get_tile2(handle, shadow, x, y);
  if (!tile)
    return raise_error("could not get the tile of pixel (%d, %d) of drawable (ID %d)", x, y,
                       drawable_id(self));
  return tile_object_new(tile, as_drawable(self));
}

PyObject *drawable_get_pixel_rgn(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"x", "y", "width", "height", "dirty", "shadow", nullptr};
  int x, y, width, height, dirty = 1, shadow = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iiii|ii:get_pixel_rgn",
                                   const_cast<char **>(keywords), &x, &y, &width, &height, &dirty,
                                   &shadow))
    return nullptr;
  if (!pixel_handle(self)) return nullptr;
  return pixel_rgn_object_new(as_drawable(self), x, y, width, height, dirty, shadow);
}

PyObject *drawable_offset(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"wrap_around", "fill_type", "offset_x", "offset_y", nullptr};
  int wrap_around, fill_type, offset_x, offset_y;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iiii:offset", const_cast<char **>(keywords),
                                   &wrap_around, &fill_type, &offset_x, &offset_y))
    return nullptr;
  return none_or_error(
      morv_drawable_offset(drawable_id(self), wrap_around, fill_type, offset_x, offset_y),
      "could not offset drawable (ID %d) by x: %d, y: %d", drawable_id(self), offset_x, offset_y);
}

// (x, y) given as one 2-item sequence or as two ints; the second form's error is the one raised.
bool parse_position(PyObject *args, const char *pair_format, const char *flat_format, int &x,
                    int &y, PyObject **value = nullptr) {
  // get_pixel((3, 4)) arrives as a tuple holding one pair and matches "(ii)". get_pixel(3, 4)
  // arrives as two ints, fails here and is parsed by the flat format below.
  bool parsed = value ? PyArg_ParseTuple(args, pair_format, &x, &y, value)
                      : PyArg_ParseTuple(args, pair_format, &x, &y);
  if (parsed) return true;
  // Without this, a successful second parse would return a result while the first one's exception
  // was still pending.
  PyErr_Clear();
  return value ? PyArg_ParseTuple(args, flat_format, &x, &y, value)
               : PyArg_ParseTuple(args, flat_format, &x, &y);
}

PyObject *drawable_get_pixel(PyObject *self, PyObject *args) {
  int x, y;
  if (!parse_position(args, "(ii):get_pixel", "ii:get_pixel", x, y)) return nullptr;
  gint count = 0;
  GMem<guint8> pixel(morv_drawable_get_pixel(drawable_id(self), x, y, &count));
  if (!pixel)
    return raise_error("could not get pixel (%d, %d) on drawable (ID %d)", x, y, drawable_id(self));
  PyRef values(PyTuple_New(count));
  if (!values) return nullptr;
  for (gint i = 0; i < count; i++) {
    PyObject *value = PyInt_FromLong(pixel[i]);
    if (!value) return nullptr;
    PyTuple_SET_ITEM(values.get(), i, value);
  }
  return values.release();
}

// The bytes of a pixel value given as a sequence of ints 0 to 255, in a new buffer (null for
// an empty sequence); false with the TypeError set.
bool pixel_bytes(PyObject *sequence, GMem<guint8> &bytes, int &count) {
  Py_ssize_t length = PySequence_Size(sequence);
  if (length < 0) return false;
  if (length > G_MAXINT32) {
    PyErr_SetString(PyExc_TypeError, "pixel values must be a sequence of ints");
    return false;
  }
  count = int(length);
  bytes.reset(static_cast<guint8 *>(g_malloc(gsize(length))));
  for (Py_ssize_t i = 0; i < length; i++) {
    PyRef item(PySequence_GetItem(sequence, i));
    if (!item) return false;
    if (!is_int32(item.get())) {
      PyErr_SetString(PyExc_TypeError, "pixel values must be a sequence of ints");
      return false;
    }
    long value = PyInt_AS_LONG(item.get());
    if (value < 0 || value > 255) {
      PyErr_SetString(PyExc_TypeError, "pixel values must be between 0 and 255");
      return false;
    }
    bytes[std::size_t(i)] = guint8(value);
  }
  return true;
}

PyObject *drawable_set_pixel(PyObject *self, PyObject *args) {
  int x, y;
  PyObject *value;
  if (!parse_position(args, "(ii)O:set_pixel", "iiO:set_pixel", x, y, &value)) return nullptr;
  GMem<guint8> copied;
  const guint8 *bytes;
  int count;
  if (PyString_Check(value)) {
    bytes = reinterpret_cast<const guint8 *>(PyString_AS_STRING(value));
    count = int(PyString_GET_SIZE(value));
  } else if (!PySequence_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "pixel values must be a sequence");
    return nullptr;
  } else {
    if (!pixel_bytes(value, copied, count)) return nullptr;
    bytes = copied.get();
  }
  return none_or_error(morv_drawable_set_pixel(drawable_id(self), x, y, count, bytes),
                       "could not set %d-element pixel (%d, %d) on drawable (ID %d)", count, x, y,
                       drawable_id(self));
}

PyObject *drawable_mask_intersect(PyObject *self, PyObject *) {
  gint x = 0, y = 0, width = 0, height = 0;
  if (!morv_drawable_mask_intersect(drawable_id(self), &x, &y, &width, &height))
    return raise_error("could not get selection bounds of drawable (ID %d)", drawable_id(self));
  return Py_BuildValue("(iiii)", x, y, width, height);
}

// The order is fixed by the fields of ParasiteOwner: five host functions, then messages for
// attach, attach new, detach and list. There is none for find. The first three messages take the
// parasite's name and then the ID, the last only the ID. It is constexpr because the method
// templates take it as a template argument.
constexpr ParasiteOwner drawable_parasites = {
    morv_drawable_parasite_find,
    morv_drawable_parasite_attach,
    morv_drawable_attach_new_parasite,
    morv_drawable_parasite_detach,
    morv_drawable_parasite_list,
    "could not attach parasite '%s' on drawable (ID %d)",
    "could not attach new parasite '%s' to drawable (ID %d)",
    "could not detach parasite '%s' from drawable (ID %d)",
    "could not list parasites on drawable (ID %d)",
};

PyMethodDef drawable_methods[] = {
    {"flush", drawable_flush, METH_NOARGS, nullptr},
    {"update", drawable_update, METH_VARARGS, nullptr},
    {"merge_shadow", with_keywords(drawable_merge_shadow), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"free_shadow", drawable_free_shadow, METH_NOARGS, nullptr},
    {"fill", with_keywords(drawable_fill), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"get_tile", with_keywords(drawable_get_tile), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"get_tile2", with_keywords(drawable_get_tile2), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"get_pixel_rgn", with_keywords(drawable_get_pixel_rgn), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"offset", with_keywords(drawable_offset), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"get_pixel", drawable_get_pixel, METH_VARARGS, nullptr},
    {"set_pixel", drawable_set_pixel, METH_VARARGS, nullptr},
    {"mask_intersect", drawable_mask_intersect, METH_NOARGS, nullptr},
    {"parasite_find", owner_parasite_find<drawable_parasites>, METH_VARARGS, nullptr},
    {"parasite_attach", owner_parasite_attach<drawable_parasites>, METH_VARARGS, nullptr},
    {"attach_new_parasite", with_keywords(owner_attach_new_parasite<drawable_parasites>), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"parasite_detach", owner_parasite_detach<drawable_parasites>, METH_VARARGS, nullptr},
    // Any arguments are accepted and ignored.
    {"parasite_list", owner_parasite_list<drawable_parasites>, METH_VARARGS, nullptr},
    // The transform methods follow here.
    {nullptr, nullptr, 0, nullptr},
};

// Attributes.

PyObject *get_name(PyObject *self, void *) {
  return str_from_host(morv_drawable_get_name(drawable_id(self)));
}

bool is_text(PyObject *value) { return PyString_Check(value) || PyUnicode_Check(value); }

int set_name(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "name", is_text)) return -1;
  const char *name = PyString_AsString(value);  // unicode: in the default encoding
  if (!name) return -1;
  morv_drawable_set_name(drawable_id(self), name);
  return 0;
}

template <gint (*get)(gint32)>
PyObject *get_int(PyObject *self, void *) {
  return PyInt_FromLong(get(drawable_id(self)));
}

template <gboolean (*get)(gint32)>
PyObject *get_bool(PyObject *self, void *) {
  return boolean(get(drawable_id(self)));
}

PyObject *get_image(PyObject *self, void *) {
  return image_object_new(morv_drawable_get_image(drawable_id(self)));
}

PyObject *get_mask_bounds(PyObject *self, void *) {
  gint x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  morv_drawable_mask_bounds(drawable_id(self), &x1, &y1, &x2, &y2);
  return Py_BuildValue("(iiii)", x1, y1, x2, y2);
}

PyObject *get_offsets(PyObject *self, void *) {
  gint x = 0, y = 0;
  morv_drawable_offsets(drawable_id(self), &x, &y);
  return Py_BuildValue("(ii)", x, y);
}

// linked, tattoo and visible: an int in, the host's result not consulted.
template <typename Value, gboolean (*set)(gint32, Value)>
int set_int(PyObject *self, PyObject *value, void *name) {
  if (!setter_accepts(value, static_cast<const char *>(name), is_int32)) return -1;
  set(drawable_id(self), Value(PyInt_AS_LONG(value)));
  return 0;
}

char *text(const char *name) { return const_cast<char *>(name); }

PyGetSetDef drawable_getsets[] = {
    {text("ID"), wrapper_get_id, nullptr, nullptr, nullptr},
    {text("name"), get_name, set_name, nullptr, nullptr},
    {text("bpp"), get_int<morv_drawable_bpp>, nullptr, nullptr, nullptr},
    {text("has_alpha"), get_bool<morv_drawable_has_alpha>, nullptr, nullptr, nullptr},
    {text("height"), get_int<morv_drawable_height>, nullptr, nullptr, nullptr},
    {text("image"), get_image, nullptr, nullptr, nullptr},
    {text("is_rgb"), get_bool<morv_drawable_is_rgb>, nullptr, nullptr, nullptr},
    {text("is_gray"), get_bool<morv_drawable_is_gray>, nullptr, nullptr, nullptr},
    {text("is_grey"), get_bool<morv_drawable_is_gray>, nullptr, nullptr, nullptr},
    {text("is_indexed"), get_bool<morv_drawable_is_indexed>, nullptr, nullptr, nullptr},
    {text("is_layer_mask"), get_bool<morv_drawable_is_layer_mask>, nullptr, nullptr, nullptr},
    {text("mask_bounds"), get_mask_bounds, nullptr, nullptr, nullptr},
    {text("offsets"), get_offsets, nullptr, nullptr, nullptr},
    {text("type"), get_int<morv_drawable_type>, nullptr, nullptr, nullptr},
    {text("type_with_alpha"), get_int<morv_drawable_type_with_alpha>, nullptr, nullptr, nullptr},
    {text("width"), get_int<morv_drawable_width>, nullptr, nullptr, nullptr},
    {text("linked"), get_bool<morv_drawable_get_linked>,
     set_int<gboolean, morv_drawable_set_linked>, nullptr, text("linked")},
    {text("tattoo"), get_int<morv_drawable_get_tattoo>, set_int<gint, morv_drawable_set_tattoo>,
     nullptr, text("tattoo")},
    {text("visible"), get_bool<morv_drawable_get_visible>,
     set_int<gboolean, morv_drawable_set_visible>, nullptr, text("visible")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject *drawable_repr(PyObject *self) {
  return repr_with_name("<morv.Drawable '%s'>", drawable_id(self));
}

}  // namespace
}  // namespace morv

PyTypeObject PyMorvDrawable_Type = morv::make_type("morv.Drawable", sizeof(DrawableObject), [](PyTypeObject &type) {
  type.tp_dealloc = morv::drawable_dealloc;
  type.tp_compare = morv::drawable_compare;
  type.tp_repr = morv::drawable_repr;
  type.tp_methods = morv::drawable_methods;
  type.tp_getset = morv::drawable_getsets;
});
