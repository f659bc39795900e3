// morv.Layer: a layer of an image.
#include "objects/layer.h"

#include "objects/wrappers.h"

namespace morv {
namespace {

// Methods.

PyObject *layer_copy(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("add_alpha");
  int add_alpha = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:copy", kwlist, &add_alpha)) return nullptr;
  ProcedureResults results =
      run_host_procedure("morv-layer-copy", PARAM_LAYER, wrapper_id(self), PARAM_INT32, add_alpha);
  // A success without the copy's record counts as a failure rather than a read past the end.
  const ProcParam *copy = results.status() == STATUS_SUCCESS ? results.record(1) : nullptr;
  if (!copy)
    return raise_error("could not create new layer copy from layer (ID %d)", wrapper_id(self));
  gint32 copy_id = copy->data.d_layer;
  results.reset();  // released before the copy's wrapper asks the host about it
  return layer_object_new(copy_id);
}

PyObject *layer_add_alpha(PyObject *self, PyObject *) {
  return none_or_error(morv_layer_add_alpha(wrapper_id(self)),
                       "could not add alpha to layer (ID %d)", wrapper_id(self));
}

PyObject *layer_add_mask(PyObject *self, PyObject *args) {
  PyObject *mask;
  if (!PyArg_ParseTuple(args, "O!:add_mask", &PyMorvChannel_Type, &mask)) return nullptr;
  gint32 mask_id = wrapper_id(mask);
  return none_or_error(morv_layer_add_mask(wrapper_id(self), mask_id),
                       "could not add mask (ID %d) to layer (ID %d)", mask_id, wrapper_id(self));
}

PyObject *layer_create_mask(PyObject *self, PyObject *args) {
  int type;
  if (!PyArg_ParseTuple(args, "i:create_mask", &type)) return nullptr;
  gint32 mask = morv_layer_create_mask(wrapper_id(self), type);
  if (mask == -1)
    return raise_error("could not create mask of type %d on layer (ID %d)", type, wrapper_id(self));
  return channel_object_new(mask);
}

PyObject *layer_remove_mask(PyObject *self, PyObject *args) {
  int mode;
  if (!PyArg_ParseTuple(args, "i:remove_mask", &mode)) return nullptr;
  return none_or_error(morv_layer_remove_mask(wrapper_id(self), mode),
                       "could not remove mask from layer (ID %d) with mode %d", wrapper_id(self),
                       mode);
}

PyObject *layer_resize(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("width", "height", "offset_x", "offset_y");
  int width, height, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:resize", kwlist, &width, &height, &offset_x,
                                   &offset_y))
    return nullptr;
  return none_or_error(morv_layer_resize(wrapper_id(self), width, height, offset_x, offset_y),
                       "could not resize layer (ID %d) to size %dx%d (offset %d, %d)",
                       wrapper_id(self), width, height, offset_x, offset_y);
}

PyObject *layer_resize_to_image_size(PyObject *self, PyObject *) {
  return none_or_error(morv_layer_resize_to_image_size(wrapper_id(self)),
                       "could not resize layer (ID %d) to image size", wrapper_id(self));
}

PyObject *layer_scale(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("width", "height", "local_origin", "interpolation");
  int width, height, local_origin = 0, interpolation = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:scale", kwlist, &width, &height,
                                   &local_origin, &interpolation))
    return nullptr;
  gboolean scaled =
      interpolation == -1
          ? morv_layer_scale(wrapper_id(self), width, height, local_origin)
          : morv_layer_scale_full(wrapper_id(self), width, height, local_origin, interpolation);
  if (scaled) return none();
  return raise_error("could not scale layer (ID %d) to size %dx%d", wrapper_id(self), width,
                     height);
}

// translate and set_offsets: two required offsets.
bool parse_offsets(PyObject *args, PyObject *kwargs, const char *format, int *x, int *y) {
  static constexpr auto kwlist = keyword_list("offset_x", "offset_y");
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, x, y);
}

PyObject *layer_translate(PyObject *self, PyObject *args, PyObject *kwargs) {
  int offset_x, offset_y;
  if (!parse_offsets(args, kwargs, "ii:translate", &offset_x, &offset_y)) return nullptr;
  return none_or_error(morv_layer_translate(wrapper_id(self), offset_x, offset_y),
                       "could not translate layer (ID %d) to offset %d, %d", wrapper_id(self),
                       offset_x, offset_y);
}

PyObject *layer_set_offsets(PyObject *self, PyObject *args, PyObject *kwargs) {
  int offset_x, offset_y;
  if (!parse_offsets(args, kwargs, "ii:set_offsets", &offset_x, &offset_y)) return nullptr;
  return none_or_error(morv_layer_set_offsets(wrapper_id(self), offset_x, offset_y),
                       "could not set offset %d, %d on layer (ID %d)", offset_x, offset_y,
                       wrapper_id(self));
}

PyMethodDef layer_methods[] = {
    keywords<layer_copy>("copy"),
    noargs<layer_add_alpha>("add_alpha"),
    varargs<layer_add_mask>("add_mask"),
    varargs<layer_create_mask>("create_mask"),
    varargs<layer_remove_mask>("remove_mask"),
    keywords<layer_resize>("resize"),
    noargs<layer_resize_to_image_size>("resize_to_image_size"),
    keywords<layer_scale>("scale"),
    keywords<layer_translate>("translate"),
    keywords<layer_set_offsets>("set_offsets"),
    {nullptr, nullptr, 0, nullptr},
};

// Attributes.

PyObject *get_mask(PyObject *self, void *) {
  return wrapper_or_none(morv_layer_get_mask(wrapper_id(self)), channel_object_new);
}

// The boolean and int settings: a getter and a setter over one host pair each.
struct IntSetting {
  gint (*get)(gint32);
  gboolean (*set)(gint32, gint);
  const char *name;     // for "cannot delete <name>"
  const char *message;  // takes the layer's ID
  bool as_bool;
};

const IntSetting apply_mask_setting = {morv_layer_get_apply_mask, morv_layer_set_apply_mask,
                                       "apply_mask", "could not set layer mask on layer (ID %d)",
                                       true};
const IntSetting edit_mask_setting = {morv_layer_get_edit_mask, morv_layer_set_edit_mask,
                                      "edit_mask",
                                      "could not set layer mask active on layer (ID %d)", true};
const IntSetting mode_setting = {morv_layer_get_mode, morv_layer_set_mode, "mode",
                                 "could not set mode on layer (ID %d)", false};
const IntSetting lock_alpha_setting = {morv_layer_get_lock_alpha, morv_layer_set_lock_alpha,
                                       "lock_alpha",
                                       "could not set lock alpha setting on layer (ID %d)", true};
const IntSetting show_mask_setting = {morv_layer_get_show_mask, morv_layer_set_show_mask,
                                      "show_mask", "could not set mask visibility on layer (ID %d)",
                                      true};

PyObject *get_setting(PyObject *self, void *closure) {
  const auto *setting = static_cast<const IntSetting *>(closure);
  gint value = setting->get(wrapper_id(self));
  return setting->as_bool ? boolean(value) : morv_int_from(value);
}

int set_setting(PyObject *self, PyObject *value, void *closure) {
  const auto *setting = static_cast<const IntSetting *>(closure);
  if (!setter_accepts(value, setting->name, is_int32)) return -1;
  if (!setting->set(wrapper_id(self), gint(morv_int_value(value))))
    return raise_failure(setting->message, wrapper_id(self));
  return 0;
}

// The closure of a setting's attribute.
void *as_closure(const IntSetting &setting) { return const_cast<IntSetting *>(&setting); }

PyObject *get_opacity(PyObject *self, void *) {
  return PyFloat_FromDouble(morv_layer_get_opacity(wrapper_id(self)));
}

int set_opacity(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "opacity", is_float)) return -1;
  if (!morv_layer_set_opacity(wrapper_id(self), PyFloat_AsDouble(value)))
    return raise_failure("could not set opacity on layer (ID %d)", wrapper_id(self));
  return 0;
}

// The old name of lock_alpha: warns, then does what lock_alpha does. A warning turned into an
// error stops the access.
bool warn_preserve_trans() {
  return PyErr_WarnEx(PyExc_DeprecationWarning, "use lock_alpha attribute", 1) == 0;
}

PyObject *get_preserve_trans(PyObject *self, void *) {
  if (!warn_preserve_trans()) return nullptr;
  return get_setting(self, as_closure(lock_alpha_setting));
}

int set_preserve_trans(PyObject *self, PyObject *value, void *) {
  if (!warn_preserve_trans()) return -1;
  return set_setting(self, value, as_closure(lock_alpha_setting));
}

PyGetSetDef layer_getsets[] = {
    attribute<get_bool<morv_layer_is_floating_sel>>("is_floating_sel"),
    attribute<get_mask>("mask"),
    attribute<get_setting, set_setting>("apply_mask", nullptr, as_closure(apply_mask_setting)),
    attribute<get_setting, set_setting>("edit_mask", nullptr, as_closure(edit_mask_setting)),
    attribute<get_setting, set_setting>("mode", nullptr, as_closure(mode_setting)),
    attribute<get_opacity, set_opacity>("opacity"),
    attribute<get_setting, set_setting>("lock_alpha", nullptr, as_closure(lock_alpha_setting)),
    attribute<get_setting, set_setting>("show_mask", nullptr, as_closure(show_mask_setting)),
    attribute<get_preserve_trans, set_preserve_trans>("preserve_trans"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject *layer_repr(PyObject *self) {
  return repr_with_name("<morv.Layer '%s'>", wrapper_id(self));
}

// Positional arguments only: a keyword dictionary is not looked at.
int layer_init(PyObject *self, PyObject *args, PyObject *) {
  PyObject *image;
  const char *name;
  int width, height, type = 0, mode = 0;
  double opacity = 100.0;
  if (!PyArg_ParseTuple(args, "O!sii|idi:morv.Layer.__init__", &PyMorvImage_Type, &image, &name,
                        &width, &height, &type, &opacity, &mode))
    return -1;
  gint32 image_ID = wrapper_id(image);
  auto *layer = reinterpret_cast<DrawableObject *>(self);
  drawable_forget_handle(layer);
  layer->ID = morv_layer_new(image_ID, name, width, height, type, opacity, mode);
  if (layer->ID < 0)
    return raise_failure("could not create %dx%d layer '%s' of type %d on image (ID %d)", width,
                         height, name, type, image_ID);
  return 0;
}

}  // namespace
}  // namespace morv

PyTypeObject PyMorvLayer_Type =
    morv::make_type("morv.Layer", sizeof(LayerObject), [](PyTypeObject &type) {
      type.tp_base = &PyMorvDrawable_Type;
      type.tp_dealloc = morv::drawable_dealloc;
      morv::set_compare<morv::wrapper_compare>(type);
      type.tp_repr = morv::layer_repr;
      type.tp_methods = morv::layer_methods;
      type.tp_getset = morv::layer_getsets;
      type.tp_init = morv::layer_init;
    });
