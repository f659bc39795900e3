// morv.Drawable: what layers and channels share: pixels, shadow, geometry, flags and parasites.
#include "objects/drawable.h"

#include "objects/parasite.h"
#include "objects/transforms.h"
#include "pixels/pixels.h"

namespace morv {
namespace {

// The cast also serves subclasses such as morv.Channel, which holds as long as their records begin
// with the fields of DrawableObject.
DrawableObject *as_drawable(PyObject *self) { return reinterpret_cast<DrawableObject *>(self); }

// Callers return at once when this gives null, so the exception must already be set by then.
// Methods that work on tiles go through this handle; the others pass the bare ID to the host.
MorvDrawable *pixel_handle(PyObject *self) { return drawable_pixel_handle(as_drawable(self)); }

// Works on the pixel handle, because the flush concerns tiles reached through that handle. The
// host call reports no result, so None follows whenever a handle was there.
PyObject *drawable_flush(PyObject *self, PyObject *) {
  MorvDrawable *handle = pixel_handle(self);
  if (!handle) return nullptr;
  morv_drawable_flush(handle);
  return none();
}

// The rectangle is given as a corner and a size, by position only, and is passed to the host
// without a range check here.
PyObject *drawable_update(PyObject *self, PyObject *args) {
  int x, y, width, height;
  if (!PyArg_ParseTuple(args, "iiii:update", &x, &y, &width, &height)) return nullptr;
  return none_or_error(morv_drawable_update(wrapper_id(self), x, y, width, height),
                       "could not update drawable (ID %d): x=%d, y=%d, w=%d, h=%d",
                       wrapper_id(self), x, y, width, height);
}

// With no argument undo is 0, so a caller who wants the merge to be undoable has to ask for it.
PyObject *drawable_merge_shadow(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("undo");
  int undo = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:merge_shadow", kwlist, &undo)) return nullptr;
  return none_or_error(morv_drawable_merge_shadow(wrapper_id(self), undo),
                       "could not merge the shadow buffer on drawable (ID %d)", wrapper_id(self));
}

// The counterpart of merge_shadow for a caller who wants to drop the shadow tiles instead of
// merging them.
PyObject *drawable_free_shadow(PyObject *self, PyObject *) {
  return none_or_error(morv_drawable_free_shadow(wrapper_id(self)),
                       "could not free shadow tiles on drawable (ID %d)", wrapper_id(self));
}

// The fill mode is a host code passed on as it stands; leaving it out sends 0.
PyObject *drawable_fill(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("fill");
  int fill = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:fill", kwlist, &fill)) return nullptr;
  return none_or_error(morv_drawable_fill(wrapper_id(self), fill),
                       "could not fill drawable (ID %d) with fill mode %d", wrapper_id(self), fill);
}

// Finds a tile by its place in the tile grid, while get_tile2 finds it by a pixel inside it. All
// three arguments are required.
PyObject *drawable_get_tile(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("shadow", "row", "col");
  int shadow, row, col;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iii:get_tile", kwlist, &shadow, &row, &col))
    return nullptr;
  MorvDrawable *handle = pixel_handle(self);
  if (!handle) return nullptr;
  // A place outside the grid gives None, not an exception: with 3 tile rows, rows 0 to 2 are
  // valid, and 3 or -1 returns None. Negative values are tested first, so the cast to unsigned for
  // the comparison cannot change a value.
  if (row < 0 || guint(row) >= handle->ntile_rows || col < 0 || guint(col) >= handle->ntile_cols)
    return none();
  MorvTile *tile = morv_drawable_get_tile(handle, shadow, row, col);
  // The place was inside the grid, so null here is a real failure of the host and raises, unlike
  // the None above.
  if (!tile)
    return raise_error("could not get tile (row %d, column %d) of drawable (ID %d)", row, col,
                       wrapper_id(self));
  // The wrapper is given the drawable as well, since the tile was obtained through that drawable's
  // handle.
  return tile_object_new(tile, as_drawable(self));
}

// Here x and y are pixel coordinates within the drawable, and the host works out which tile holds
// them.
PyObject *drawable_get_tile2(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("shadow", "x", "y");
  int shadow, x, y;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iii:get_tile2", kwlist, &shadow, &x, &y))
    return nullptr;
  MorvDrawable *handle = pixel_handle(self);
  if (!handle) return nullptr;
  // Tests against the size in pixels, not in tiles: for a width of 100, x from 0 to 99 is valid
  // and 100 gives None.
  if (x < 0 || guint(x) >= handle->width || y < 0 || guint(y) >= handle->height) return none();
  MorvTile *tile = morv_drawable_get_tile2(handle, shadow, x, y);
  if (!tile)
    return raise_error("could not get the tile of pixel (%d, %d) of drawable (ID %d)", x, y,
                       wrapper_id(self));
  return tile_object_new(tile, as_drawable(self));
}

// Unless told otherwise, the region is marked dirty (1) and reads the normal tiles, not the shadow
// ones (0).
PyObject *drawable_get_pixel_rgn(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x", "y", "width", "height", "dirty", "shadow");
  int x, y, width, height, dirty = 1, shadow = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iiii|ii:get_pixel_rgn", kwlist, &x, &y, &width,
                                   &height, &dirty, &shadow))
    return nullptr;
  // The handle itself is not needed here; asking for it makes a drawable without one fail before a
  // region object is built.
  if (!pixel_handle(self)) return nullptr;
  return pixel_rgn_object_new(as_drawable(self), x, y, width, height, dirty, shadow);
}

// All four arguments are required. The error text gives the offsets but not the wrap or fill
// settings.
PyObject *drawable_offset(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("wrap_around", "fill_type", "offset_x", "offset_y");
  int wrap_around, fill_type, offset_x, offset_y;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iiii:offset", kwlist, &wrap_around, &fill_type,
                                   &offset_x, &offset_y))
    return nullptr;
  return none_or_error(
      morv_drawable_offset(wrapper_id(self), wrap_around, fill_type, offset_x, offset_y),
      "could not offset drawable (ID %d) by x: %d, y: %d", wrapper_id(self), offset_x, offset_y);
}

// (x, y) given as one 2-item sequence or as two ints; the second form's error is the one raised.
bool parse_position(PyObject *args, const char *pair_format, const char *flat_format, int &x,
                    int &y, PyObject **value = nullptr) {
  // Tries the pair form first: set_pixel((3, 4), v) has two arguments and matches, while
  // set_pixel(3, 4, v) has three and fails here. The object stored through `value` is a borrowed
  // reference, alive as long as args.
  bool parsed = value ? PyArg_ParseTuple(args, pair_format, &x, &y, value)
                      : PyArg_ParseTuple(args, pair_format, &x, &y);
  if (parsed) return true;
  // The first attempt left an exception behind. It must go before the second, or a successful call
  // would return a result with an exception still set.
  PyErr_Clear();
  return value ? PyArg_ParseTuple(args, flat_format, &x, &y, value)
               : PyArg_ParseTuple(args, flat_format, &x, &y);
}

// Gives one int per byte of the pixel, as many as the host reports: a count of 4 makes a 4-item
// tuple.
PyObject *drawable_get_pixel(PyObject *self, PyObject *args) {
  int x, y;
  if (!parse_position(args, "(ii):get_pixel", "ii:get_pixel", x, y)) return nullptr;
  gint count = 0;
  GMem<guint8> pixel(morv_drawable_get_pixel(wrapper_id(self), x, y, &count));
  // Null is the one sign of failure; count is looked at only after this test.
  if (!pixel)
    return raise_error("could not get pixel (%d, %d) on drawable (ID %d)", x, y, wrapper_id(self));
  // The tuple stays in a PyRef until it is full, so an early return in the loop drops the
  // half-filled tuple.
  PyRef values(PyTuple_New(count));
  if (!values) return nullptr;
  for (gint i = 0; i < count; i++) {
    PyObject *value = morv_int_from(pixel[i]);
    if (!value) return nullptr;
    // PyTuple_SET_ITEM takes over the reference to value, so it must not be released here. It does
    // no checks, which is fine for a new tuple not yet seen by other code.
    PyTuple_SET_ITEM(values.get(), i, value);
  }
  return values.release();
}

// The bytes of a pixel value given as a sequence of ints 0 to 255, in a new buffer (null for
// an empty sequence); false with the TypeError set.
bool pixel_bytes(PyObject *sequence, GMem<guint8> &bytes, int &count) {
  // A negative length means that the object's own length method failed; its exception is passed on
  // unchanged.
  Py_ssize_t length = PySequence_Size(sequence);
  if (length < 0) return false;
  // Keeps the cast to int below from cutting the length.
  if (length > G_MAXINT32) {
    PyErr_SetString(PyExc_TypeError, "pixel values must be a sequence of ints");
    return false;
  }
  count = int(length);
  // g_malloc gives null for a size of 0, so an empty sequence leaves bytes null and count 0, and
  // the loop does not run.
  bytes.reset(static_cast<guint8 *>(g_malloc(gsize(length))));
  for (Py_ssize_t i = 0; i < length; i++) {
    PyRef item(PySequence_GetItem(sequence, i));
    if (!item) return false;
    // The type is tested before the value is read, so morv_int_value sees nothing but ints that
    // fit 32 bits.
    if (!is_int32(item.get())) {
      PyErr_SetString(PyExc_TypeError, "pixel values must be a sequence of ints");
      return false;
    }
    long value = morv_int_value(item.get());
    // Values out of range are refused, not wrapped: 256 or -1 raises TypeError, whereas a colour
    // tuple given to a channel takes them modulo 256.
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
  // Both the copy and the view are declared at function level because `bytes` points into one of
  // them and must stay valid until the host call at the end.
  GMem<guint8> copied;
  const guint8 *bytes;
  int count;
  BytesView view;
  // A byte string is used in place. It has to be tried before the sequence test, since it is a
  // sequence too and would otherwise be read item by item.
  if (view.open(value)) {
    bytes = reinterpret_cast<const guint8 *>(view.data());
    // The size is capped before the cast, so a huge byte string cannot turn into a negative count.
    count = view.size() > G_MAXINT ? G_MAXINT : int(view.size());
  } else if (!PySequence_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "pixel values must be a sequence");
    return nullptr;
  } else {
    // pixel_bytes has set the exception itself on failure. On success, (255, 128, 0) becomes three
    // bytes with count 3.
    if (!pixel_bytes(value, copied, count)) return nullptr;
    bytes = copied.get();
  }
  // The count is sent along with the bytes; whether it suits the drawable's bytes per pixel is
  // left to the host to judge.
  return none_or_error(morv_drawable_set_pixel(wrapper_id(self), x, y, count, bytes),
                       "could not set %d-element pixel (%d, %d) on drawable (ID %d)", count, x, y,
                       wrapper_id(self));
}

// Returns a corner and a size, unlike the mask_bounds attribute, which returns two corners.
PyObject *drawable_mask_intersect(PyObject *self, PyObject *) {
  gint x = 0, y = 0, width = 0, height = 0;
  // The host's false is turned into an exception, so a returned tuple means that the call
  // succeeded.
  if (!morv_drawable_mask_intersect(wrapper_id(self), &x, &y, &width, &height))
    return raise_error("could not get selection bounds of drawable (ID %d)", wrapper_id(self));
  return Py_BuildValue("(iiii)", x, y, width, height);
}

// Binds the shared owner_parasite_ templates to the drawable calls of the host. The initialisers
// are matched by position: five functions, then four messages, as finding has no message. The
// first three messages take the parasite's name and then the ID, the last one just the ID.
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

// Subclasses reach these methods through their base type. The kind of wrapper must suit the
// function's signature: noargs and varargs for two parameters, keywords for three. The transform
// functions are declared in objects/transforms.h.
PyMethodDef drawable_methods[] = {
    noargs<drawable_flush>("flush"),
    varargs<drawable_update>("update"),
    keywords<drawable_merge_shadow>("merge_shadow"),
    noargs<drawable_free_shadow>("free_shadow"),
    keywords<drawable_fill>("fill"),
    keywords<drawable_get_tile>("get_tile"),
    keywords<drawable_get_tile2>("get_tile2"),
    keywords<drawable_get_pixel_rgn>("get_pixel_rgn"),
    keywords<drawable_offset>("offset"),
    varargs<drawable_get_pixel>("get_pixel"),
    varargs<drawable_set_pixel>("set_pixel"),
    noargs<drawable_mask_intersect>("mask_intersect"),
    varargs<owner_parasite_find<drawable_parasites>>("parasite_find"),
    varargs<owner_parasite_attach<drawable_parasites>>("parasite_attach"),
    keywords<owner_attach_new_parasite<drawable_parasites>>("attach_new_parasite"),
    varargs<owner_parasite_detach<drawable_parasites>>("parasite_detach"),
    // Any arguments are accepted and ignored.
    varargs<owner_parasite_list<drawable_parasites>>("parasite_list"),
    keywords<drawable_transform_flip>("transform_flip"),
    keywords<drawable_transform_flip_simple>("transform_flip_simple"),
    keywords<drawable_transform_flip_default>("transform_flip_default"),
    keywords<drawable_transform_perspective>("transform_perspective"),
    keywords<drawable_transform_perspective_default>("transform_perspective_default"),
    keywords<drawable_transform_rotate>("transform_rotate"),
    keywords<drawable_transform_rotate_simple>("transform_rotate_simple"),
    keywords<drawable_transform_rotate_default>("transform_rotate_default"),
    keywords<drawable_transform_scale>("transform_scale"),
    keywords<drawable_transform_scale_default>("transform_scale_default"),
    keywords<drawable_transform_shear>("transform_shear"),
    keywords<drawable_transform_shear_default>("transform_shear_default"),
    keywords<drawable_transform_2d>("transform_2d"),
    keywords<drawable_transform_2d_default>("transform_2d_default"),
    keywords<drawable_transform_matrix>("transform_matrix"),
    keywords<drawable_transform_matrix_default>("transform_matrix_default"),
    {nullptr, nullptr, 0, nullptr},
};

// Attributes.

PyObject *get_name(PyObject *self, void *) {
  return str_from_host(morv_drawable_get_name(wrapper_id(self)));
}

// Python's unicode type is accepted besides whatever morv_text_check takes as text, so either kind
// can name a drawable.
bool is_text(PyObject *value) { return morv_text_check(value) || PyUnicode_Check(value); }

int set_name(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "name", is_text)) return -1;
  // The converted text is held until after the host call, which gets a plain pointer into it. Null
  // means that the conversion failed, and the setter then reports an error with the name
  // unchanged.
  GStr name(host_text(value));
  if (!name) return -1;
  // The host's result is not consulted, so assigning a name succeeds once the text could be
  // converted.
  morv_drawable_set_name(wrapper_id(self), name.get());
  return 0;
}

// Makes the wrapper from the ID the host gives at that moment, so the image is asked for again at
// each access.
PyObject *get_image(PyObject *self, void *) {
  return image_object_new(morv_drawable_get_image(wrapper_id(self)));
}

// The corners start at 0 and the host's result is not consulted, so values that the host does not
// write read as 0.
PyObject *get_mask_bounds(PyObject *self, void *) {
  gint x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  morv_drawable_mask_bounds(wrapper_id(self), &x1, &y1, &x2, &y2);
  return Py_BuildValue("(iiii)", x1, y1, x2, y2);
}

// As with mask_bounds, the pair starts at zero and no error is raised from the host's answer.
PyObject *get_offsets(PyObject *self, void *) {
  gint x = 0, y = 0;
  morv_drawable_offsets(wrapper_id(self), &x, &y);
  return Py_BuildValue("(ii)", x, y);
}

// linked, tattoo and visible: an int in, the host's result not consulted.
template <typename Value, gboolean (*set)(gint32, Value)>
int set_int(PyObject *self, PyObject *value, void *name) {
  // The attribute's name comes in through the closure, because one template serves several
  // attributes and the error has to name the right one. Casting away const in name_closure is
  // harmless, as the text is just read here.
  if (!setter_accepts(value, static_cast<const char *>(name), is_int32)) return -1;
  set(wrapper_id(self), Value(morv_int_value(value)));
  return 0;
}

// The closure of set_int: the attribute's name.
void *name_closure(const char *name) { return const_cast<char *>(name); }

// Only name, linked, tattoo and visible have setters. The last three need their name as the
// closure, since set_int passes it on; without it the error would have no name to show. The two
// spellings of is_gray share one getter.
PyGetSetDef drawable_getsets[] = {
    attribute<wrapper_get_id>("ID"),
    attribute<get_name, set_name>("name"),
    attribute<get_int<morv_drawable_bpp>>("bpp"),
    attribute<get_bool<morv_drawable_has_alpha>>("has_alpha"),
    attribute<get_int<morv_drawable_height>>("height"),
    attribute<get_image>("image"),
    attribute<get_bool<morv_drawable_is_rgb>>("is_rgb"),
    attribute<get_bool<morv_drawable_is_gray>>("is_gray"),
    attribute<get_bool<morv_drawable_is_gray>>("is_grey"),
    attribute<get_bool<morv_drawable_is_indexed>>("is_indexed"),
    attribute<get_bool<morv_drawable_is_layer_mask>>("is_layer_mask"),
    attribute<get_mask_bounds>("mask_bounds"),
    attribute<get_offsets>("offsets"),
    attribute<get_int<morv_drawable_type>>("type"),
    attribute<get_int<morv_drawable_type_with_alpha>>("type_with_alpha"),
    attribute<get_int<morv_drawable_width>>("width"),
    attribute<get_bool<morv_drawable_get_linked>, set_int<gboolean, morv_drawable_set_linked>>(
        "linked", nullptr, name_closure("linked")),
    attribute<get_int<morv_drawable_get_tattoo>, set_int<gint, morv_drawable_set_tattoo>>(
        "tattoo", nullptr, name_closure("tattoo")),
    attribute<get_bool<morv_drawable_get_visible>, set_int<gboolean, morv_drawable_set_visible>>(
        "visible", nullptr, name_closure("visible")),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Serves objects of the base type itself; morv.Channel puts its own text in place of this one.
PyObject *drawable_repr(PyObject *self) {
  return repr_with_name("<morv.Drawable '%s'>", wrapper_id(self));
}

}  // namespace
}  // namespace morv

// No tp_init is set here: making a new drawable in the host is left to subclasses such as
// morv.Channel.
PyTypeObject PyMorvDrawable_Type =
    morv::make_type("morv.Drawable", sizeof(DrawableObject), [](PyTypeObject &type) {
      type.tp_dealloc = morv::drawable_dealloc;
      morv::set_compare<morv::wrapper_compare>(type);
      type.tp_repr = morv::drawable_repr;
      type.tp_methods = morv::drawable_methods;
      type.tp_getset = morv::drawable_getsets;
    });
