// Pixels and drawable state for the hostsim control module: what a drawable holds on the host
// side, written and read without going through the plug-in's tiles.
#include "support/morv_compat.h"

#include <vector>

#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"
#include "hostsim_module.h"

namespace hostsim_py {
namespace {

// Lets tests inspect and change drawables directly in the host's store. The methods taking a
// drawable ID look it up here, where an unknown ID becomes a ValueError, and the pixel methods
// then pass their rectangle through rect_inside before touching any bytes. Pixel data travels as
// tightly packed rows of width times bytes per pixel. The returned pointer belongs to the
// registry, so callers use it within one call and do not free it.
hostsim::Drawable *drawable_or_error(int id) {
  hostsim::Drawable *drawable = hostsim::Registry::instance().drawable(id);
  if (!drawable) PyErr_Format(PyExc_ValueError, "no drawable with ID %d", id);
  return drawable;
}

// The rectangle must lie inside the drawable: tests that read outside have a bug.
bool rect_inside(const hostsim::Drawable &drawable, const hostsim::Rect &rect) {
  // A rectangle that clipping changes reaches over an edge. On a 10x10 drawable, (8, 0, 4, 2)
  // clips to (8, 0, 2, 2), which differs, so it is refused. Empty rectangles are refused too.
  if (!rect.empty() && drawable.pixels.clip(rect) == rect) return true;
  PyErr_Format(PyExc_ValueError, "rectangle (%d, %d, %d, %d) is not inside drawable %d (%dx%d)",
               rect.x, rect.y, rect.width, rect.height, drawable.id, drawable.width,
               drawable.height);
  return false;
}

// Treats the pixel as a 1x1 rectangle, so the bounds check and its message are shared with the
// rectangle methods.
PyObject *py_pixel(PyObject *, PyObject *args) {
  int id, x, y;
  if (!PyArg_ParseTuple(args, "iii:pixel", &id, &x, &y)) return nullptr;
  hostsim::Drawable *drawable = drawable_or_error(id);
  if (!drawable || !rect_inside(*drawable, {x, y, 1, 1})) return nullptr;
  // Has room for four bytes, so a drawable's bytes per pixel must not exceed that; only the first
  // bpp of them go into the tuple.
  guint8 pixel[4];
  drawable->pixels.read_pixel(x, y, pixel);
  int bpp = drawable->pixels.bpp();
  PyObject *tuple = PyTuple_New(bpp);
  if (!tuple) return nullptr;
  for (int i = 0; i < bpp; ++i) PyTuple_SET_ITEM(tuple, i, morv_int_from(pixel[i]));
  return tuple;
}

// Reads the whole rectangle into one buffer, then makes a bytes object from it.
PyObject *py_pixels(PyObject *, PyObject *args) {
  int id;
  hostsim::Rect rect;
  if (!PyArg_ParseTuple(args, "iiiii:pixels", &id, &rect.x, &rect.y, &rect.width, &rect.height))
    return nullptr;
  hostsim::Drawable *drawable = drawable_or_error(id);
  if (!drawable || !rect_inside(*drawable, rect)) return nullptr;
  // Comes after the bounds check, so width and height are positive here. The cast makes the
  // product size_t arithmetic from the first factor on. A 4x3 rectangle at 3 bytes per pixel needs
  // 36 bytes.
  std::vector<guint8> bytes(std::size_t(rect.width) * rect.height * drawable->pixels.bpp());
  drawable->pixels.read_rect(rect, bytes.data());
  return morv_bytes_from(reinterpret_cast<const char *>(bytes.data()), Py_ssize_t(bytes.size()));
}

// Writes only after the ID, the rectangle and the data length have passed, so a refused call
// leaves the drawable's pixels unchanged.
PyObject *py_set_pixels(PyObject *, PyObject *args) {
  int id;
  hostsim::Rect rect;
  morv::DataArg pixels;
  if (!PyArg_ParseTuple(args, "iiiii" MORV_DATA_FORMAT ":set_pixels", &id, &rect.x, &rect.y,
                        &rect.width, &rect.height, MORV_DATA_TARGETS(pixels)))
    return nullptr;
  const char *data = pixels.data();
  const Py_ssize_t size = pixels.length();
  hostsim::Drawable *drawable = drawable_or_error(id);
  if (!drawable || !rect_inside(*drawable, rect)) return nullptr;
  std::size_t expected = std::size_t(rect.width) * rect.height * drawable->pixels.bpp();
  // The length must match exactly: a 2x2 rectangle at 3 bytes per pixel takes 12 bytes, and 11 or
  // 13 are both refused. write_rect gets no length, so this is the check that ties the data to the
  // rectangle.
  if (std::size_t(size) != expected) {
    PyErr_Format(PyExc_ValueError, "%d bytes given for a rectangle of %d bytes", int(size),
                 int(expected));
    return nullptr;
  }
  drawable->pixels.write_rect(rect, reinterpret_cast<const guint8 *>(data));
  Py_RETURN_NONE;
}

PyObject *py_drawable_info(PyObject *, PyObject *args) {
  int id;
  if (!PyArg_ParseTuple(args, "i:drawable_info", &id)) return nullptr;
  hostsim::Drawable *d = drawable_or_error(id);
  if (!d) return nullptr;
  // Indexed by the integer value of the drawable's kind, so the order must follow that enum.
  static const char *const kinds[] = {"layer", "channel", "layer_mask", "selection"};
  // Keys and values must line up with the format by position. The "(ii)" for offsets takes two
  // arguments and makes a nested tuple, and "k" reads an unsigned long, hence the cast of the
  // tattoo. "O" adds a reference to Py_True or Py_False, so passing them borrowed is correct.
  return Py_BuildValue(
      "{s:s,s:s,s:i,s:i,s:i,s:i,s:(ii),s:O,s:d,s:i,s:k,s:i,s:i,s:O}", "kind", kinds[int(d->kind)],
      "name", d->name.c_str(), "image", d->image_id, "type", d->type, "width", d->width, "height",
      d->height, "offsets", d->offset_x, d->offset_y, "visible", d->visible ? Py_True : Py_False,
      "opacity", d->opacity, "mode", d->mode, "tattoo", static_cast<unsigned long>(d->tattoo),
      "mask", d->mask_id, "bpp", d->bpp, "has_shadow", d->has_shadow() ? Py_True : Py_False);
}

PyObject *py_set_visible(PyObject *, PyObject *args) {
  int id, visible;
  if (!PyArg_ParseTuple(args, "ii:set_visible", &id, &visible)) return nullptr;
  hostsim::Drawable *drawable = drawable_or_error(id);
  if (!drawable) return nullptr;
  // Any nonzero integer shows the drawable, so Python's True and False work as well.
  drawable->visible = visible != 0;
  Py_RETURN_NONE;
}

PyObject *py_memory_in_use(PyObject *, PyObject *) {
  return PyLong_FromUnsignedLongLong(hostsim::PixelBudget::in_use());
}

PyMethodDef pixel_methods[] = {
    {"pixel", py_pixel, METH_VARARGS,
     "pixel(drawable, x, y) -> the bytes of one pixel as the host holds it, as a tuple of ints"},
    {"pixels", py_pixels, METH_VARARGS,
     "pixels(drawable, x, y, width, height) -> the bytes of a rectangle, rows top first"},
    {"set_pixels", py_set_pixels, METH_VARARGS,
     "set_pixels(drawable, x, y, width, height, data): write a rectangle on the host side"},
    {"drawable_info", py_drawable_info, METH_VARARGS,
     "drawable_info(drawable) -> dict of what the host keeps about a drawable: kind, name, "
     "image, type, width, height, offsets, visible, opacity, mode, tattoo, mask, bpp, has_shadow"},
    {"set_visible", py_set_visible, METH_VARARGS,
     "set_visible(drawable, visible): show or hide a drawable on the host side"},
    {"memory_in_use", py_memory_in_use, METH_NOARGS,
     "memory_in_use() -> the bytes of the memory budget in use (its limit is the setting "
     "'memory_budget')"},
    {nullptr, nullptr, 0, nullptr},
};

// Adds the pixel methods to the module through the section list.
const MethodSection pixel_section(pixel_methods);

}  // namespace
}  // namespace hostsim_py
