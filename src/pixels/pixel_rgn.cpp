// morv.PixelRgn: a rectangle of a drawable read and written with subscripts, pr[x, y],
// pr[x1:x2, y], pr[x, y1:y2] and pr[x1:x2, y1:y2], in drawable coordinates. Each subscript is
// one host call moving the bytes straight between the drawable and the str's own storage.
#include "pixels/pixel_rgn.h"

#include <cstddef>
#include <cstdint>

#include "pixels/pixels.h"

namespace morv {
namespace {

PixelRgnObject *as_region(PyObject *self) { return reinterpret_cast<PixelRgnObject *>(self); }

void pixel_rgn_dealloc(PyObject *self) {
  Py_XDECREF(as_region(self)->drawable);
  PyObject_DEL(self);
}

PyObject *pixel_rgn_repr(PyObject *self) {
  const DrawableObject *drawable = as_region(self)->drawable;
  return repr_with_name("<morv.PixelRgn for drawable '%s'>",
                        handle_id(drawable->drawable, drawable->ID));
}

PyObject *pixel_rgn_resize(PixelRgnObject *self, PyObject *args) {
  int x, y, width, height;
  if (!PyArg_ParseTuple(args, "iiii:resize", &x, &y, &width, &height)) return nullptr;
  morv_pixel_rgn_resize(&self->pr, x, y, width, height);
  return none();
}

PyMethodDef pixel_rgn_methods[] = {
    varargs<pixel_rgn_resize>("resize",
                              "resize(x, y, width, height) -> None\n\n"
                              "Moves the region to the given rectangle of its drawable."),
    {nullptr, nullptr, 0, nullptr},
};

// bpp, rowstride, x, y, w and h: the closure is the field's offset in the record.
PyObject *pixel_rgn_get_field(PixelRgnObject *self, void *offset) {
  const char *record = reinterpret_cast<const char *>(&self->pr);
  return morv_int_from(
      long(*reinterpret_cast<const guint *>(record + reinterpret_cast<std::size_t>(offset))));
}

PyObject *pixel_rgn_get_dirty(PixelRgnObject *self, void *) { return boolean(self->pr.dirty); }
PyObject *pixel_rgn_get_shadow(PixelRgnObject *self, void *) { return boolean(self->pr.shadow); }

PyObject *pixel_rgn_get_drawable(PixelRgnObject *self, void *) {
  return handle_wrapper(self->pr.drawable);
}

PyGetSetDef pixel_rgn_getsets[] = {
    attribute<pixel_rgn_get_drawable>("drawable", "The drawable the region works on."),
    attribute<pixel_rgn_get_field>("bpp", "Bytes per pixel.", field(offsetof(PixelRgnRecord, bpp))),
    attribute<pixel_rgn_get_field>("rowstride",
                                   "Bytes from one row of the region's data to the next.",
                                   field(offsetof(PixelRgnRecord, rowstride))),
    attribute<pixel_rgn_get_field>("x", "The x position of the region in its drawable.",
                                   field(offsetof(PixelRgnRecord, x))),
    attribute<pixel_rgn_get_field>("y", "The y position of the region in its drawable.",
                                   field(offsetof(PixelRgnRecord, y))),
    attribute<pixel_rgn_get_field>("w", "The width of the region in pixels.",
                                   field(offsetof(PixelRgnRecord, w))),
    attribute<pixel_rgn_get_field>("h", "The height of the region in pixels.",
                                   field(offsetof(PixelRgnRecord, h))),
    attribute<pixel_rgn_get_dirty>("dirty", "Whether writes to the region reach the drawable."),
    attribute<pixel_rgn_get_shadow>("shadow",
                                    "Whether the region works on the drawable's shadow buffer."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

Py_ssize_t pixel_rgn_length(PyObject *) { return raise_failure("Can't get size of pixel region"); }

// One item of a key resolved against the region's extent [origin, origin + size): a single
// coordinate or a run of them.
struct Span {
  Py_ssize_t start = 0, count = 0;
  bool is_slice = false;
};

enum class Item { ok, not_int_or_slice, unusable_slice, out_of_range };

Item resolve(PyObject *item, std::int64_t origin, std::int64_t size, Span &span) {
  long i;
  if (int32_value(item, i)) {
    if (i < origin || i >= origin + size) return Item::out_of_range;
    span = Span{i, 1, false};
    return Item::ok;
  }
  if (Py_TYPE(item) != &PySlice_Type) return Item::not_int_or_slice;
  // The length given is the end coordinate: a missing stop means the region's right or bottom
  // edge, and negative values count back from it.
  Py_ssize_t start, stop, step;
  int failed = morv_slice_indices(item, Py_ssize_t(origin + size), &start, &stop, &step);
  if (PyErr_Occurred()) {  // an index too large for the conversion
    PyErr_Clear();
    return Item::unusable_slice;
  }
  if (failed || start >= stop || step != 1) return Item::unusable_slice;
  // A negative index below the 32-bit range, counted back from the end, lands below
  // end - 2^31; a 32-bit build cannot convert it.
  const Py_ssize_t lowest = Py_ssize_t(origin + size) + G_MININT32;
  if (start < lowest || stop < lowest) return Item::unusable_slice;
  if (start == 0) start = Py_ssize_t(origin);  // a slice from 0 starts at the region's origin
  if (start < origin || stop < origin) return Item::out_of_range;
  span = Span{start, stop - start, true};
  return Item::ok;
}

// Resolves the x or y item of a key; false with the exception set. `name` is "x" or "y";
// `not_slice_error` is the exception for an item that is neither an int nor a slice.
bool resolve_item(PyObject *item, guint origin, guint size, const char *name,
                  PyObject *not_slice_error, Span &span) {
  switch (resolve(item, origin, size, span)) {
    case Item::ok:
      return true;
    case Item::not_int_or_slice:
      PyErr_Format(not_slice_error, "invalid %s subscript", name);
      return false;
    case Item::unusable_slice:
      PyErr_Format(PyExc_IndexError, "invalid %s slice", name);
      return false;
    case Item::out_of_range:
      PyErr_Format(PyExc_IndexError, "%s subscript out of range", name);
      return false;
  }
  return false;
}

Py_ssize_t byte_count(const Span &xs, const Span &ys, guint bpp) {
  return xs.count * ys.count * Py_ssize_t(bpp);
}

// The host calls moving each shape of block, the reading or the writing ones, and the verb of
// the error when the host refuses one.
template <typename Buffer>
struct Transfers {
  gboolean (*pixel)(PixelRgnRecord *, Buffer, gint, gint);
  gboolean (*col)(PixelRgnRecord *, Buffer, gint, gint, gint);
  gboolean (*row)(PixelRgnRecord *, Buffer, gint, gint, gint);
  gboolean (*rect)(PixelRgnRecord *, Buffer, gint, gint, gint, gint);
  const char *verb;
};

const Transfers<guchar *> reads = {morv_pixel_rgn_get_pixel, morv_pixel_rgn_get_col,
                                   morv_pixel_rgn_get_row, morv_pixel_rgn_get_rect, "read"};
const Transfers<const guchar *> writes = {morv_pixel_rgn_set_pixel, morv_pixel_rgn_set_col,
                                          morv_pixel_rgn_set_row, morv_pixel_rgn_set_rect, "write"};

// One host call for the block the spans name: a pixel, a column, a row or a rectangle. The host
// refuses a block the region no longer matches (its drawable gone, or changed in size or bytes
// per pixel since the region was made): false with morv.error set.
template <typename Buffer>
bool transfer(const Transfers<Buffer> &calls, PixelRgnObject *self, Buffer buf, const Span &xs,
              const Span &ys) {
  PixelRgnRecord *pr = &self->pr;
  const gint x = gint(xs.start), y = gint(ys.start), w = gint(xs.count), h = gint(ys.count);
  gboolean moved;
  if (!xs.is_slice && !ys.is_slice)
    moved = calls.pixel(pr, buf, x, y);
  else if (!xs.is_slice)
    moved = calls.col(pr, buf, x, y, h);
  else if (!ys.is_slice)
    moved = calls.row(pr, buf, x, y, w);
  else
    moved = calls.rect(pr, buf, x, y, w, h);
  if (moved) return true;
  raise_error("could not %s %d x %d pixels at (%d, %d) of drawable (ID %d)", calls.verb, w, h, x, y,
              self->drawable->ID);
  return false;
}

PyObject *pixel_rgn_subscript(PyObject *self, PyObject *key) {
  PixelRgnRecord *pr = &as_region(self)->pr;
  if (!is_pair(key)) return nullptr;
  Span xs, ys;
  if (!resolve_item(PyTuple_GET_ITEM(key, 0), pr->x, pr->w, "x", PyExc_TypeError, xs) ||
      !resolve_item(PyTuple_GET_ITEM(key, 1), pr->y, pr->h, "y", PyExc_TypeError, ys))
    return nullptr;
  PyObject *result = morv_bytes_from(nullptr, byte_count(xs, ys, pr->bpp));
  if (!result) return nullptr;
  if (!transfer(reads, as_region(self), reinterpret_cast<guchar *>(morv_bytes_data(result)), xs,
                ys)) {
    Py_DECREF(result);
    return nullptr;
  }
  return result;
}

int pixel_rgn_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
  PixelRgnRecord *pr = &as_region(self)->pr;
  BytesView pixels;
  if (!open_pixels(value, pixels) || !is_pair(key)) return -1;
  const auto *buf = reinterpret_cast<const guchar *>(pixels.data());
  Span xs, ys;
  if (!resolve_item(PyTuple_GET_ITEM(key, 0), pr->x, pr->w, "x", PyExc_TypeError, xs) ||
      !resolve_item(PyTuple_GET_ITEM(key, 1), pr->y, pr->h, "y", PyExc_IndexError, ys))
    return -1;
  if (pixels.size() != byte_count(xs, ys, pr->bpp)) {
    PyErr_SetString(PyExc_TypeError, "string is wrong length");
    return -1;
  }
  return transfer(writes, as_region(self), buf, xs, ys) ? 0 : -1;
}

PyMappingMethods pixel_rgn_mapping = {pixel_rgn_length, pixel_rgn_subscript,
                                      pixel_rgn_ass_subscript};

// The clamping of a requested rectangle, step by step: negative origins to 0, a negative size
// to the drawable's edge, an origin beyond the edge to the last pixel, a size beyond the edge
// to the edge. A size still negative after that (an origin beyond the edge with a negative
// size) becomes 0: an empty region at the last pixel, as an origin on the edge gives.
void clamp_request(int W, int H, int &x, int &y, int &width, int &height) {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width < 0) width = W - x;
  if (height < 0) height = H - y;
  if (x >= W) x = W - 1;
  if (y >= H) y = H - 1;
  if (std::int64_t(x) + width > W) width = W - x;
  if (std::int64_t(y) + height > H) height = H - y;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
}

}  // namespace

PyObject *pixel_rgn_object_new(DrawableObject *drawable, int x, int y, int width, int height,
                               int dirty, int shadow) {
  PixelRgnObject *self = PyObject_NEW(PixelRgnObject, &PyMorvPixelRgn_Type);
  if (!self) return nullptr;
  Py_INCREF(drawable);
  self->drawable = drawable;
  const int W = morv_drawable_width(drawable->ID), H = morv_drawable_height(drawable->ID);
  clamp_request(W, H, x, y, width, height);
  morv_pixel_rgn_init(&self->pr, drawable->drawable, x, y, width, height, dirty, shadow);
  return reinterpret_cast<PyObject *>(self);
}

}  // namespace morv

PyTypeObject PyMorvPixelRgn_Type =
    morv::make_type("morv.PixelRgn", sizeof(morv::PixelRgnObject), [](PyTypeObject &type) {
      type.tp_doc =
          "A rectangle of a drawable's pixels, made by Drawable.get_pixel_rgn. Subscripting with\n"
          "positions or slices, region[x, y] or region[x1:x2, y1:y2], reads and writes its pixels\n"
          "as byte strings.";
      type.tp_dealloc = morv::pixel_rgn_dealloc;
      type.tp_repr = morv::pixel_rgn_repr;
      type.tp_as_mapping = &morv::pixel_rgn_mapping;
      type.tp_methods = morv::pixel_rgn_methods;
      type.tp_getset = morv::pixel_rgn_getsets;
    });
