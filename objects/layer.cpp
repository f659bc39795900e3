// morv.Layer: a layer of an image.
#include "objects/wrappers.h"

namespace morv {
namespace {

// Methods.

PyObject *layer_copy(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("add_alpha"), nullptr};
  // PyArg_ParseTupleAndKeywords leaves the target of an omitted optional argument untouched, so
  // this default is what a plain copy() sends to the host.
  int add_alpha = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:copy", kwlist, &add_alpha)) return nullptr;
  // The layer and the flag travel as type and value pairs, so each PARAM_ tag has to stay directly
  // before the value it describes.
  ProcedureResults results = run_host_procedure("morv-layer-copy", PARAM_LAYER,
                                                 drawable_id(self), PARAM_INT32, add_alpha);
  // A success without the copy's record counts as a failure rather than a read past the end.
  const ProcParam *copy = results.status() == STATUS_SUCCESS ? results.record(1) : nullptr;
  // A failed status and a missing record both arrive here as null, so one test covers the two
  // cases and a single Python error is raised for them.
  if (!copy)
    return raise_error("could not create new layer copy from layer (ID %d)", drawable_id(self));
  // The ID is taken out by value first, because copy points at a record held by results and must
  // not be used after the reset below.
  gint32 copy_id = copy->data.d_layer;
  results.reset();  // released before the copy's wrapper asks the host about it
  return layer_object_new(copy_id);
}

PyObject *layer_add_alpha(PyObject *self, PyObject *) {
  return none_or_error(morv_layer_add_alpha(drawable_id(self)),
                       "could not add alpha to layer (ID %d)", drawable_id(self));
}

PyObject *layer_add_mask(PyObject *self, PyObject *args) {
  PyObject *mask;
  // "O!" raises a TypeError unless the argument is a PyMorvChannel_Type instance or a subclass of
  // it, which is what makes the drawable_id call on it valid. The reference is borrowed from args,
  // so it is not released here.
  if (!PyArg_ParseTuple(args, "O!:add_mask", &PyMorvChannel_Type, &mask)) return nullptr;
  gint32 mask_id = drawable_id(mask);
  return none_or_error(morv_layer_add_mask(drawable_id(self), mask_id),
                       "could not add mask (ID %d) to layer (ID %d)", mask_id, drawable_id(self));
}

PyObject *layer_create_mask(PyObject *self, PyObject *args) {
  int type;
  if (!PyArg_ParseTuple(args, "i:create_mask", &type)) return nullptr;
  gint32 mask = morv_layer_create_mask(drawable_id(self), type);
  // -1 is the host's answer for no mask. It is caught before channel_object_new, so that value
  // never becomes a wrapper.
  if (mask == -1)
    return raise_error("could not create mask of type %d on layer (ID %d)", type,
                       drawable_id(self));
  return channel_object_new(mask);
}

PyObject *layer_remove_mask(PyObject *self, PyObject *args) {
  int mode;
  // Only the conversion to an int happens here; the mode goes to the host as given, and a refusal
  // comes back as the error that quotes it.
  if (!PyArg_ParseTuple(args, "i:remove_mask", &mode)) return nullptr;
  return none_or_error(morv_layer_remove_mask(drawable_id(self), mode),
                       "could not remove mask from layer (ID %d) with mode %d", drawable_id(self),
                       mode);
}

PyObject *layer_resize(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("width"), const_cast<char *>("height"),
                           const_cast<char *>("offset_x"), const_cast<char *>("offset_y"),
                           nullptr};
  // The offsets need their zeros because they follow the "|" in the format and may be omitted:
  // resize(200, 100) asks for 200x100 at offset 0, 0. Width and height need no default, since
  // parsing fails without them.
  int width, height, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:resize", kwlist, &width, &height,
                                   &offset_x, &offset_y))
    return nullptr;
  return none_or_error(morv_layer_resize(drawable_id(self), width, height, offset_x, offset_y),
                       "could not resize layer (ID %d) to size %dx%d (offset %d, %d)",
                       drawable_id(self), width, height, offset_x, offset_y);
}

PyObject *layer_resize_to_image_size(PyObject *self, PyObject *) {
  return none_or_error(morv_layer_resize_to_image_size(drawable_id(self)),
                       "could not resize layer (ID %d) to image size", drawable_id(self));
}

PyObject *layer_scale(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("width"), const_cast<char *>("height"),
                           const_cast<char *>("local_origin"),
                           const_cast<char *>("interpolation"), nullptr};
  // -1 stands for "no interpolation given". A caller who passes -1 explicitly gets the same path
  // as one who leaves it out.
  int width, height, local_origin = 0, interpolation = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:scale", kwlist, &width, &height,
                                   &local_origin, &interpolation))
    return nullptr;
  // The two host calls differ only in the interpolation argument: scale(64, 32) goes to
  // morv_layer_scale with local_origin 0, while scale(64, 32, 1, 2) goes to morv_layer_scale_full
  // with local_origin 1 and interpolation 2.
  gboolean scaled =
      interpolation == -1
          ? morv_layer_scale(drawable_id(self), width, height, local_origin)
          : morv_layer_scale_full(drawable_id(self), width, height, local_origin, interpolation);
  if (scaled) return none();
  return raise_error("could not scale layer (ID %d) to size %dx%d", drawable_id(self), width,
                     height);
}

// translate and set_offsets: two required offsets.
bool parse_offsets(PyObject *args, PyObject *kwargs, const char *format, int *x, int *y) {
  // The names must stay in the order of the x and y pointers passed below. The caller's format
  // supplies the method name after its colon, so a parse error names translate or set_offsets
  // correctly. On false the Python exception is already set and the caller just returns.
  static char *kwlist[] = {const_cast<char *>("offset_x"), const_cast<char *>("offset_y"),
                           nullptr};
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, x, y);
}

PyObject *layer_translate(PyObject *self, PyObject *args, PyObject *kwargs) {
  int offset_x, offset_y;
  if (!parse_offsets(args, kwargs, "ii:translate", &offset_x, &offset_y)) return nullptr;
  return none_or_error(morv_layer_translate(drawable_id(self), offset_x, offset_y),
                       "could not translate layer (ID %d) to offset %d, %d", drawable_id(self),
                       offset_x, offset_y);
}

PyObject *layer_set_offsets(PyObject *self, PyObject *args, PyObject *kwargs) {
  int offset_x, offset_y;
  if (!parse_offsets(args, kwargs, "ii:set_offsets", &offset_x, &offset_y)) return nullptr;
  return none_or_error(morv_layer_set_offsets(drawable_id(self), offset_x, offset_y),
                       "could not set offset %d, %d on layer (ID %d)", offset_x, offset_y,
                       drawable_id(self));
}

// Expands to two initialisers, the function and its flags. METH_KEYWORDS makes Python pass a third
// argument, the keyword dictionary, so it has to go with the three-parameter functions; the macro
// keeps the two together.
#define KEYWORDS(function) with_keywords(function), METH_VARARGS | METH_KEYWORDS

// Python keeps pointers into this table, so it needs static storage, and the all-null row marks
// its end. METH_NOARGS functions still receive a second parameter, which they leave unnamed.
PyMethodDef layer_methods[] = {
    {"copy", KEYWORDS(layer_copy), nullptr},
    {"add_alpha", layer_add_alpha, METH_NOARGS, nullptr},
    {"add_mask", layer_add_mask, METH_VARARGS, nullptr},
    {"create_mask", layer_create_mask, METH_VARARGS, nullptr},
    {"remove_mask", layer_remove_mask, METH_VARARGS, nullptr},
    {"resize", KEYWORDS(layer_resize), nullptr},
    {"resize_to_image_size", layer_resize_to_image_size, METH_NOARGS, nullptr},
    {"scale", KEYWORDS(layer_scale), nullptr},
    {"translate", KEYWORDS(layer_translate), nullptr},
    {"set_offsets", KEYWORDS(layer_set_offsets), nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef KEYWORDS

// Attributes.

PyObject *get_is_floating_sel(PyObject *self, void *) {
  return boolean(morv_layer_is_floating_sel(drawable_id(self)));
}

PyObject *get_mask(PyObject *self, void *) {
  return wrapper_or_none(morv_layer_get_mask(drawable_id(self)), channel_object_new);
}

// The boolean and int settings: a getter and a setter over one host pair each.
struct IntSetting {
  // Flags and numbers share this signature because GLib's gboolean is itself a gint; as_bool tells
  // the getter which of the two it has read.
  gint (*get)(gint32);
  gboolean (*set)(gint32, gint);
  const char *name;     // for "cannot delete <name>"
  const char *message;  // takes the layer's ID
  // Affects reading only: set_setting applies the same is_int32 check whatever this says.
  bool as_bool;
};

// These objects are passed to Python by address as closures, so they must live as long as the type
// does. Each message needs exactly one %d, as set_setting supplies the layer's ID and nothing
// else.
const IntSetting apply_mask_setting = {morv_layer_get_apply_mask, morv_layer_set_apply_mask,
                                       "apply_mask",
                                       "could not set layer mask on layer (ID %d)", true};
const IntSetting edit_mask_setting = {morv_layer_get_edit_mask, morv_layer_set_edit_mask,
                                      "edit_mask",
                                      "could not set layer mask active on layer (ID %d)", true};
// as_bool is false because the value is a number to be kept: a mode of 3 has to read back as 3,
// not True.
const IntSetting mode_setting = {morv_layer_get_mode, morv_layer_set_mode, "mode",
                                 "could not set mode on layer (ID %d)", false};
const IntSetting lock_alpha_setting = {morv_layer_get_lock_alpha, morv_layer_set_lock_alpha,
                                       "lock_alpha",
                                       "could not set lock alpha setting on layer (ID %d)", true};
const IntSetting show_mask_setting = {morv_layer_get_show_mask, morv_layer_set_show_mask,
                                      "show_mask",
                                      "could not set mask visibility on layer (ID %d)", true};

// One getter serves every SETTING row. Python hands back the closure stored in the row, and that
// pointer selects the host function and the result type.
PyObject *get_setting(PyObject *self, void *closure) {
  const auto *setting = static_cast<const IntSetting *>(closure);
  gint value = setting->get(drawable_id(self));
  return setting->as_bool ? boolean(value) : PyInt_FromLong(value);
}

int set_setting(PyObject *self, PyObject *value, void *closure) {
  const auto *setting = static_cast<const IntSetting *>(closure);
  // This check must come first: Python passes a null value when the attribute is deleted, and
  // PyInt_AS_LONG below reads the object without checking its type.
  if (!setter_accepts(value, setting->name, is_int32)) return -1;
  if (!setting->set(drawable_id(self), gint(PyInt_AS_LONG(value)))) {
    // The null that raise_error returns is dropped, since a setter reports failure with -1 and a
    // Python exception already set.
    raise_error(setting->message, drawable_id(self));
    return -1;
  }
  return 0;
}

PyObject *get_opacity(PyObject *self, void *) {
  return PyFloat_FromDouble(morv_layer_get_opacity(drawable_id(self)));
}

// Opacity has its own getter and setter because it is a double, which the gint functions in
// IntSetting cannot carry. The order is that of set_setting: check the value, call the host, then
// turn a refusal into an exception and -1.
int set_opacity(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "opacity", is_float)) return -1;
  if (!morv_layer_set_opacity(drawable_id(self), PyFloat_AsDouble(value))) {
    raise_error("could not set opacity on layer (ID %d)", drawable_id(self));
    return -1;
  }
  return 0;
}

// The old name of lock_alpha: warns, then does what lock_alpha does. A warning turned into an
// error stops the access.
bool warn_preserve_trans() {
  // PyErr_WarnEx returns 0 when the warning was shown or ignored and -1 when a filter raised it as
  // an exception. Stack level 1 attributes it to the script line that touched the attribute, as C
  // functions have no Python frame.
  return PyErr_WarnEx(PyExc_DeprecationWarning, "use lock_alpha attribute", 1) == 0;
}

PyObject *get_preserve_trans(PyObject *self, void *) {
  if (!warn_preserve_trans()) return nullptr;
  // The setting is named directly because the preserve_trans row carries a null closure. The
  // const_cast only satisfies the void pointer parameter; get_setting turns it back to const and
  // does not write through it.
  return get_setting(self, const_cast<IntSetting *>(&lock_alpha_setting));
}

int set_preserve_trans(PyObject *self, PyObject *value, void *) {
  if (!warn_preserve_trans()) return -1;
  return set_setting(self, value, const_cast<IntSetting *>(&lock_alpha_setting));
}

#define ATTRIBUTE(name, get, set) {const_cast<char *>(name), get, set, nullptr, nullptr}
// Stores the address of the setting as the closure, so a new int or boolean attribute needs only
// an IntSetting object and one row here.
#define SETTING(name, setting) \
  {const_cast<char *>(name), get_setting, set_setting, nullptr, \
   const_cast<IntSetting *>(&setting)}

// A null setter makes an attribute read-only, so Python itself refuses assignments to
// is_floating_sel and mask. The all-null row ends the table.
PyGetSetDef layer_getsets[] = {
    ATTRIBUTE("is_floating_sel", get_is_floating_sel, nullptr),
    ATTRIBUTE("mask", get_mask, nullptr),
    SETTING("apply_mask", apply_mask_setting),
    SETTING("edit_mask", edit_mask_setting),
    SETTING("mode", mode_setting),
    ATTRIBUTE("opacity", get_opacity, set_opacity),
    SETTING("lock_alpha", lock_alpha_setting),
    SETTING("show_mask", show_mask_setting),
    ATTRIBUTE("preserve_trans", get_preserve_trans, set_preserve_trans),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef ATTRIBUTE
#undef SETTING

PyObject *layer_repr(PyObject *self) {
  return repr_with_name("<morv.Layer '%s'>", drawable_id(self));
}

// Positional arguments only: a keyword dictionary is not looked at.
int layer_init(PyObject *self, PyObject *args, PyObject *) {
  PyObject *image;
  const char *name;
  // The defaults cover what follows the "|" in the format: Layer(image, "sky", 64, 48) creates a
  // 64x48 layer of type 0 with opacity 100.0 and mode 0.
  int width, height, type = 0, mode = 0;
  double opacity = 100.0;
  if (!PyArg_ParseTuple(args, "O!sii|idi:morv.Layer.__init__", &PyMorvImage_Type, &image, &name,
                        &width, &height, &type, &opacity, &mode))
    return -1;
  gint32 image_ID = image_id(image);
  auto *layer = reinterpret_cast<DrawableObject *>(self);
  // Done before the ID is replaced, because Python allows __init__ to be called again on an object
  // that already stands for a layer.
  drawable_forget_handle(layer);
  layer->ID = morv_layer_new(image_ID, name, width, height, type, opacity, mode);
  // A negative ID means that the host created nothing. Returning -1 with the exception set makes
  // the constructor call fail in Python.
  if (layer->ID < 0) {
    raise_error("could not create %dx%d layer '%s' of type %d on image (ID %d)", width, height,
                name, type, image_ID);
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace morv

// Builds the Python type from the tables and functions above. With the drawable type as its base,
// names missing from the layer tables are looked up there, and a LayerObject has to begin with the
// DrawableObject layout, which layer_init relies on in its cast.
PyTypeObject PyMorvLayer_Type = morv::make_type("morv.Layer", sizeof(LayerObject), [](PyTypeObject &type) {
  type.tp_base = &PyMorvDrawable_Type;
  type.tp_dealloc = morv::drawable_dealloc;
  type.tp_compare = morv::drawable_compare;
  type.tp_repr = morv::layer_repr;
  type.tp_methods = morv::layer_methods;
  type.tp_getset = morv::layer_getsets;
  type.tp_init = morv::layer_init;
});
