// morv.PixelFetcher: single pixels of a drawable at any coordinates through the host's pixel
// fetcher, which applies its edge mode outside the drawable.
#include "pixels/pixel_fetcher.h"

#include <cstring>

#include "pixels/pixels.h"

namespace morv {
namespace {

// Pixels are fetched into a buffer of this size; drawables with more bytes per pixel are
// refused when the fetcher is made.
constexpr int kPixelBufferSize = 4;

PixelFetcherObject *as_fetcher(PyObject *self) {
  return reinterpret_cast<PixelFetcherObject *>(self);
}

// False with morv.error set when __init__ has not succeeded.
bool is_ready(PixelFetcherObject *self) {
  if (self->fetcher) return true;
  raise_error("the pixel fetcher is not initialised");
  return false;
}

int pixel_fetcher_init(PyObject *object, PyObject *args, PyObject *kwargs) {
  PixelFetcherObject *self = as_fetcher(object);
  static constexpr auto kwlist = keyword_list("drawable", "shadow", "bg_color", "edge_mode");
  PyObject *drawable_arg;
  int shadow = 0, edge_mode = 0;
  RGBColor bg_color = {0.0, 0.0, 0.0, 1.0};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!|iO&i:morv.PixelFetcher.__init__", kwlist,
                                   &PyMorvDrawable_Type, &drawable_arg, &shadow,
                                   color_api->rgb_from_object, &bg_color, &edge_mode))
    return -1;
  auto *drawable = reinterpret_cast<DrawableObject *>(drawable_arg);
  MorvDrawable *handle = drawable_pixel_handle(drawable);
  if (!handle) return -1;
  MorvPixelFetcher *fetcher = morv_pixel_fetcher_new(handle, shadow);
  if (!fetcher)
    return raise_failure("could not make a pixel fetcher for drawable (ID %d)", drawable->ID);
  int bpp = morv_drawable_bpp(handle->drawable_id);
  if (bpp < 1 || bpp > kPixelBufferSize) {
    morv_pixel_fetcher_destroy(fetcher);
    return raise_failure(
        "could not make a pixel fetcher for drawable (ID %d) of %d bytes per pixel", drawable->ID,
        bpp);
  }
  // A second __init__ replaces the fetcher and drawable of the first.
  if (self->fetcher) morv_pixel_fetcher_destroy(self->fetcher);
  Py_INCREF(drawable);
  Py_XDECREF(self->drawable);
  self->fetcher = fetcher;
  self->drawable = drawable;
  self->shadow = shadow;
  self->bg_color = bg_color;
  self->edge_mode = edge_mode;
  self->bpp = bpp;
  morv_pixel_fetcher_set_bg_color(fetcher, &bg_color);
  morv_pixel_fetcher_set_edge_mode(fetcher, edge_mode);
  return 0;
}

void pixel_fetcher_dealloc(PyObject *object) {
  PixelFetcherObject *self = as_fetcher(object);
  if (self->fetcher) morv_pixel_fetcher_destroy(self->fetcher);
  Py_XDECREF(self->drawable);
  PyObject_DEL(object);
}

PyObject *pixel_fetcher_repr(PyObject *object) {
  PixelFetcherObject *self = as_fetcher(object);
  if (!self->drawable) return morv_text_from("<morv.PixelFetcher (not initialised)>");
  return repr_with_name(self->shadow ? "<morv.PixelFetcher for drawable '%s' (shadow)>"
                                     : "<morv.PixelFetcher for drawable '%s'>",
                        handle_id(self->drawable->drawable, self->drawable->ID));
}

// The host refuses a pixel when the fetcher no longer matches its drawable (gone, or its bytes
// per pixel changed since the fetcher was made).
PyObject *fetch(PixelFetcherObject *self, int x, int y) {
  guchar pixel[kPixelBufferSize] = {0, 0, 0, 0};  // an edge mode may leave it as it is
  if (!morv_pixel_fetcher_get_pixel(self->fetcher, x, y, pixel))
    return raise_error("could not read pixel (%d, %d) of drawable (ID %d)", x, y,
                       self->drawable->ID);
  return morv_bytes_from(reinterpret_cast<const char *>(pixel), self->bpp);
}

bool put(PixelFetcherObject *self, int x, int y, const char *pixel) {
  if (morv_pixel_fetcher_put_pixel(self->fetcher, x, y, reinterpret_cast<const guchar *>(pixel)))
    return true;
  raise_error("could not write pixel (%d, %d) of drawable (ID %d)", x, y, self->drawable->ID);
  return false;
}

bool has_pixel_size(PixelFetcherObject *self, Py_ssize_t length) {
  if (length == self->bpp) return true;
  PyErr_Format(PyExc_TypeError, "pixel must be %d bpp", self->bpp);
  return false;
}

PyObject *pixel_fetcher_get_pixel(PixelFetcherObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x", "y");
  int x, y;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii:get_pixel", kwlist, &x, &y)) return nullptr;
  if (!is_ready(self)) return nullptr;
  return fetch(self, x, y);
}

PyObject *pixel_fetcher_put_pixel(PixelFetcherObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x", "y", "pixel");
  int x, y;
  DataArg pixel;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii" MORV_DATA_FORMAT ":put_pixel", kwlist, &x, &y,
                                   MORV_DATA_TARGETS(pixel)))
    return nullptr;
  if (!is_ready(self)) return nullptr;
  if (!has_pixel_size(self, pixel.length()) || !put(self, x, y, pixel.data())) return nullptr;
  return none();
}

PyMethodDef pixel_fetcher_methods[] = {
    keywords<pixel_fetcher_get_pixel>(
        "get_pixel",
        "get_pixel(x, y) -> str\n\n"
        "The pixel at (x, y) as a byte string of bpp bytes; positions outside the drawable give\n"
        "what edge_mode says."),
    keywords<pixel_fetcher_put_pixel>(
        "put_pixel",
        "put_pixel(x, y, pixel) -> None\n\n"
        "Sets the pixel at (x, y) from the byte string pixel, of exactly bpp bytes."),
    {nullptr, nullptr, 0, nullptr},
};

PyObject *pixel_fetcher_get_bg_color(PixelFetcherObject *self, void *) {
  return color_api->rgb_object_new(&self->bg_color);
}

int pixel_fetcher_set_bg_color(PixelFetcherObject *self, PyObject *value, void *) {
  if (!setter_has_value(value, "bg_color")) return -1;
  // Converted aside, so that a refused colour leaves the stored one as it was.
  RGBColor color;
  if (!color_api->rgb_from_object(value, &color)) return -1;
  self->bg_color = color;
  if (self->fetcher) morv_pixel_fetcher_set_bg_color(self->fetcher, &self->bg_color);
  return 0;
}

PyObject *pixel_fetcher_get_edge_mode(PixelFetcherObject *self, void *) {
  return morv_int_from(self->edge_mode);
}

int pixel_fetcher_set_edge_mode(PixelFetcherObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "edge_mode", is_int32)) return -1;
  self->edge_mode = int(morv_int_value(value));
  if (self->fetcher) morv_pixel_fetcher_set_edge_mode(self->fetcher, self->edge_mode);
  return 0;
}

PyGetSetDef pixel_fetcher_getsets[] = {
    attribute<pixel_fetcher_get_bg_color, pixel_fetcher_set_bg_color>(
        "bg_color",
        "The colour given for positions outside the drawable in background edge mode; may be\n"
        "set to a colour."),
    attribute<pixel_fetcher_get_edge_mode, pixel_fetcher_set_edge_mode>(
        "edge_mode",
        "What positions outside the drawable give (the host's edge mode: none, wrap, smear,\n"
        "black, background); may be set."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

Py_ssize_t pixel_fetcher_length(PyObject *) {
  return raise_failure("Can't get size of pixel fetcher");
}

// The (x, y) of a key; false with the TypeError set. The tuple shape is tested by the caller.
bool key_coordinates(PyObject *key, int &x, int &y) {
  PyObject *x_item = PyTuple_GET_ITEM(key, 0), *y_item = PyTuple_GET_ITEM(key, 1);
  long x_value, y_value;
  if (!int32_value(x_item, x_value)) {
    PyErr_SetString(PyExc_TypeError, "invalid x subscript");
    return false;
  }
  if (!int32_value(y_item, y_value)) {
    PyErr_SetString(PyExc_TypeError, "invalid y subscript");
    return false;
  }
  x = int(x_value);
  y = int(y_value);
  return true;
}

PyObject *pixel_fetcher_subscript(PyObject *object, PyObject *key) {
  PixelFetcherObject *self = as_fetcher(object);
  int x, y;
  if (!is_ready(self) || !is_pair(key) || !key_coordinates(key, x, y)) return nullptr;
  return fetch(self, x, y);
}

int pixel_fetcher_ass_subscript(PyObject *object, PyObject *key, PyObject *value) {
  PixelFetcherObject *self = as_fetcher(object);
  BytesView pixel;
  if (!open_pixels(value, pixel)) return -1;
  int x, y;
  if (!is_ready(self) || !is_pair(key) || !has_pixel_size(self, pixel.size()) ||
      !key_coordinates(key, x, y))
    return -1;
  return put(self, x, y, pixel.data()) ? 0 : -1;
}

PyMappingMethods pixel_fetcher_mapping = {pixel_fetcher_length, pixel_fetcher_subscript,
                                          pixel_fetcher_ass_subscript};

}  // namespace
}  // namespace morv

PyTypeObject PyMorvPixelFetcher_Type =
    morv::make_type("morv.PixelFetcher", sizeof(morv::PixelFetcherObject), [](PyTypeObject &type) {
      type.tp_doc =
          "PixelFetcher(drawable, shadow=0, bg_color=(0, 0, 0, 1), edge_mode=0)\n"
          "\n"
          "Reads and writes single pixels of a drawable (or of its shadow buffer), also at\n"
          "positions outside it; fetcher[x, y] gets and sets a pixel as a byte string.";
      type.tp_dealloc = morv::pixel_fetcher_dealloc;
      type.tp_repr = morv::pixel_fetcher_repr;
      type.tp_as_mapping = &morv::pixel_fetcher_mapping;
      type.tp_methods = morv::pixel_fetcher_methods;
      type.tp_getset = morv::pixel_fetcher_getsets;
      type.tp_init = morv::pixel_fetcher_init;
    });
