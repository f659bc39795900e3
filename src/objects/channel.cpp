// morv.Channel: a channel of an image, its selection or a layer mask.
#include "objects/channel.h"

#include "objects/wrappers.h"

namespace morv {
namespace {

// A colour given from Python: a colour object of the host's RGB type, used in place, or a
// tuple of three bytes (each taken modulo 256) read into `local`. Anything else raises
// TypeError "type mismatch" and gives null.
const RGBColor *colour_from_value(PyObject *value, RGBColor *local) {
  // The pointer returned here reaches into the Python value itself, so it stays usable while the
  // caller's reference to that value lives. A boxed value of another type falls through to the
  // shared error at the end instead of being tried as a tuple.
  if (PyObject_TypeCheck(value, pygobject_api->boxed_type)) {
    auto *boxed = reinterpret_cast<PyGBoxed *>(value);
    // A boxed value that wraps nothing is not a colour, whatever its type says.
    if (boxed->gtype == morv_rgb_get_type() && boxed->boxed)
      return static_cast<const RGBColor *>(boxed->boxed);
  } else if (PyTuple_Check(value)) {
    unsigned char red, green, blue;
    // The B code does no overflow check, so (300, 0, -1) reads as 44, 0, 255. The bytes go to
    // separate variables first, which leaves `local` untouched when the tuple has the wrong length
    // or a wrong item.
    if (PyArg_Parse(value, "(BBB)", &red, &green, &blue)) {
      // The host is given red, green and blue; the colour starts opaque.
      *local = RGBColor{0.0, 0.0, 0.0, 1.0};
      morv_rgb_set_uchar(local, red, green, blue);
      return local;
    }
  }
  // A failed PyArg_Parse has already set its own exception; clearing it gives both rejected forms
  // the same message.
  PyErr_Clear();
  PyErr_SetString(PyExc_TypeError, "type mismatch");
  return nullptr;
}

// Methods.

PyObject *channel_copy(PyObject *self, PyObject *) {
  // The host makes the copy and answers with its ID, -1 for failure. The new wrapper stands for
  // that copy and not for self.
  gint32 copy = morv_channel_copy(wrapper_id(self));
  if (copy == -1)
    return raise_error("could not create new channel copy from channel (ID %d)", wrapper_id(self));
  return channel_object_new(copy);
}

// The operation code is required and goes to the host unchecked; the offsets default to 0. The
// result lands in self, the channel passed in being the second operand of the host call.
PyObject *channel_combine_masks(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("channel", "operation", "offset_x", "offset_y");
  PyObject *other;
  int operation, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!i|ii:combine_masks", kwlist,
                                   &PyMorvChannel_Type, &other, &operation, &offset_x, &offset_y))
    return nullptr;
  gint32 other_id = wrapper_id(other);
  return none_or_error(
      morv_channel_combine_masks(wrapper_id(self), other_id, operation, offset_x, offset_y),
      "could not combine masks with channels (ID %d and ID %d) with operation %d, offset %d, %d",
      wrapper_id(self), other_id, operation, offset_x, offset_y);
}

// The row of nulls ends the table, so new methods go above it. Methods shared with layers come
// from the base type and are not listed here.
PyMethodDef channel_methods[] = {
    noargs<channel_copy>("copy"),
    keywords<channel_combine_masks>("combine_masks"),
    {nullptr, nullptr, 0, nullptr},
};

// Attributes.

PyObject *get_color(PyObject *self, void *) {
  // The colour has no value until the host fills it, so it may be read only after the call has
  // succeeded.
  RGBColor colour;
  if (!morv_channel_get_color(wrapper_id(self), &colour))
    return raise_error("could not get compositing color of channel (ID %d)", wrapper_id(self));
  return color_api->rgb_object_new(&colour);
}

int set_color(PyObject *self, PyObject *value, void *) {
  // Python calls a setter with a null value for `del channel.color`, so this test must come before
  // colour_from_value looks at the value's type.
  if (!setter_has_value(value, "color")) return -1;
  RGBColor local;
  const RGBColor *colour = colour_from_value(value, &local);
  if (!colour) return -1;
  if (!morv_channel_set_color(wrapper_id(self), colour))
    return raise_failure("could not set compositing color on channel (ID %d)", wrapper_id(self));
  return 0;
}

PyObject *get_opacity(PyObject *self, void *) {
  return PyFloat_FromDouble(morv_channel_get_opacity(wrapper_id(self)));
}

int set_opacity(PyObject *self, PyObject *value, void *) {
  // The type test comes first because PyFloat_AsDouble reports a wrong type as -1.0 plus an
  // exception, which would otherwise reach the host as an opacity.
  if (!setter_accepts(value, "opacity", is_float)) return -1;
  if (!morv_channel_set_opacity(wrapper_id(self), PyFloat_AsDouble(value)))
    return raise_failure("could not set opacity on channel (ID %d)", wrapper_id(self));
  return 0;
}

int set_show_masked(PyObject *self, PyObject *value, void *) {
  // The is_int32 test is what makes the narrowing to gint below lossless.
  if (!setter_accepts(value, "show_masked", is_int32)) return -1;
  if (!morv_channel_set_show_masked(wrapper_id(self), gint(morv_int_value(value))))
    return raise_failure("could not set composite method on channel (ID %d)", wrapper_id(self));
  return 0;
}

// Both spellings of the colour attribute share one getter and setter, so errors speak of "color"
// whichever was used.
PyGetSetDef channel_getsets[] = {
    attribute<get_color, set_color>("color"),
    attribute<get_color, set_color>("colour"),
    attribute<get_opacity, set_opacity>("opacity"),
    attribute<get_bool<morv_channel_get_show_masked>, set_show_masked>("show_masked"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Replaces the repr taken over from morv.Drawable, so that the text names the channel type.
PyObject *channel_repr(PyObject *self) {
  return repr_with_name("<morv.Channel '%s'>", wrapper_id(self));
}

// Positional arguments only: a keyword dictionary is not looked at.
int channel_init(PyObject *self, PyObject *args, PyObject *) {
  PyObject *image, *colour_value;
  const char *name;
  int width, height;
  double opacity;
  // All arguments are parsed and the colour is checked before self is changed, so a bad argument
  // leaves the object as it was.
  if (!PyArg_ParseTuple(args, "O!siidO:morv.Channel.__init__", &PyMorvImage_Type, &image, &name,
                        &width, &height, &opacity, &colour_value))
    return -1;
  RGBColor local;
  const RGBColor *colour = colour_from_value(colour_value, &local);
  if (!colour) return -1;
  gint32 image_ID = wrapper_id(image);
  auto *channel = reinterpret_cast<DrawableObject *>(self);
  // Must run before the ID is replaced: Python code may call __init__ again on a live object, and
  // what was kept for the former ID must not be used with the new one.
  drawable_forget_handle(channel);
  channel->ID = morv_channel_new(image_ID, name, width, height, opacity, colour);
  // The ID is already stored at this point, so after a failure the object holds the host's
  // negative value.
  if (channel->ID < 0)
    return raise_failure("could not create %dx%d channel '%s' on image (ID %d)", width, height,
                         name, image_ID);
  return 0;
}

}  // namespace
}  // namespace morv

// The base type is taken by address, so it does not matter which of the two type objects is
// initialised first. The methods here cast self to DrawableObject, which requires ChannelObject to
// begin with the same fields.
PyTypeObject PyMorvChannel_Type =
    morv::make_type("morv.Channel", sizeof(ChannelObject), [](PyTypeObject &type) {
      type.tp_base = &PyMorvDrawable_Type;
      type.tp_dealloc = morv::drawable_dealloc;
      morv::set_compare<morv::wrapper_compare>(type);
      type.tp_repr = morv::channel_repr;
      type.tp_methods = morv::channel_methods;
      type.tp_getset = morv::channel_getsets;
      type.tp_init = morv::channel_init;
    });
