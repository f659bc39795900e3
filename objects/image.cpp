// morv.Image: an image of the host.
#include "objects/wrappers.h"

#include "module/types.h"
#include "objects/parasite.h"

namespace morv {
namespace {

// A method on one layer or channel of the image; `message` takes the drawable's ID, then the
// image's.
PyObject *stack_operation(PyObject *self, PyObject *args, const char *format, PyTypeObject *type,
                          gboolean (*operation)(gint32, gint32), const char *message) {
  PyObject *drawable;
  if (!PyArg_ParseTuple(args, format, type, &drawable)) return nullptr;
  gint32 ID = drawable_id(drawable);
  if (operation(image_id(self), ID)) return none();
  return raise_error(message, ID, image_id(self));
}

// A method without arguments whose `message` takes the image's ID.
PyObject *image_operation(PyObject *self, gboolean (*operation)(gint32), const char *message) {
  if (operation(image_id(self))) return none();
  return raise_error(message, image_id(self));
}

// A list of wrappers of a host ID array, which is released.
PyObject *wrapper_list(gint32 *owned, gint count, PyObject *(*make)(gint32)) {
  GMem<gint32> IDs(owned);
  if (!IDs) count = 0;
  PyRef list(PyList_New(count));
  if (!list) return nullptr;
  for (gint i = 0; i < count; i++) {
    PyObject *wrapper = make(IDs[i]);
    if (!wrapper) return nullptr;
    PyList_SET_ITEM(list.get(), i, wrapper);
  }
  return list.release();
}

// Layer and channel stack.

PyObject *image_add_channel(PyObject *self, PyObject *args) {
  PyObject *channel;
  int position = -1;
  if (!PyArg_ParseTuple(args, "O!|i:add_channel", &PyMorvChannel_Type, &channel, &position))
    return nullptr;
  return none_or_error(morv_image_add_channel(image_id(self), drawable_id(channel), position),
                       "could not add channel (ID %d) to image (ID %d)", drawable_id(channel),
                       image_id(self));
}

PyObject *image_add_layer(PyObject *self, PyObject *args) {
  PyObject *layer;
  int position = -1;
  if (!PyArg_ParseTuple(args, "O!|i:add_layer", &PyMorvLayer_Type, &layer, &position))
    return nullptr;
  return none_or_error(morv_image_add_layer(image_id(self), drawable_id(layer), position),
                       "could not add layer (ID %d) to image (ID %d)", drawable_id(layer),
                       image_id(self));
}

// Layer type with and without alpha for each image base type.
bool layer_type_for(int base_type, bool alpha, int *layer_type) {
  switch (base_type) {
    case 0: *layer_type = alpha ? 1 : 0; return true;
    case 1: *layer_type = alpha ? 3 : 2; return true;
    case 2: *layer_type = alpha ? 5 : 4; return true;
    default: return false;
  }
}

// Creates, fills, adds and places a layer; each failure undoes what was done before it.
PyObject *image_new_layer(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("name"),     const_cast<char *>("width"),
                           const_cast<char *>("height"),   const_cast<char *>("offset_x"),
                           const_cast<char *>("offset_y"), const_cast<char *>("alpha"),
                           const_cast<char *>("pos"),      const_cast<char *>("opacity"),
                           const_cast<char *>("mode"),     const_cast<char *>("fill_mode"),
                           nullptr};
  gint32 image = image_id(self);
  const char *name = "New Layer";
  int width = morv_image_width(image);
  int height = morv_image_height(image);
  int offset_x = 0, offset_y = 0, alpha = 1, position = -1, mode = 0, fill_mode = -1;
  double opacity = 100.0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|siiiiiidii:new_layer", kwlist, &name, &width,
                                   &height, &offset_x, &offset_y, &alpha, &position, &opacity,
                                   &mode, &fill_mode))
    return nullptr;

  int layer_type;
  if (!layer_type_for(morv_image_base_type(image), alpha != 0, &layer_type))
    return raise_error("Unknown image base type");
  if (fill_mode == -1) fill_mode = alpha ? 3 : 1;

  gint32 layer = morv_layer_new(image, name, width, height, layer_type, opacity, mode);
  if (layer < 0) return raise_error("could not create new layer in image (ID %d)", image);
  if (!morv_drawable_fill(layer, fill_mode)) {
    morv_drawable_delete(layer);
    return raise_error("could not fill new layer with fill mode %d", fill_mode);
  }
  if (!morv_image_add_layer(image, layer, position)) {
    morv_drawable_delete(layer);
    return raise_error("could not add layer (ID %d) to image (ID %d)", layer, image);
  }
  if (!morv_layer_set_offsets(layer, offset_x, offset_y)) {
    morv_image_remove_layer(image, layer);
    return raise_error("could not set offset %d, %d on layer (ID %d)", offset_x, offset_y, layer);
  }
  return layer_object_new(layer);
}

PyObject *image_lower_channel(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:lower_channel", &PyMorvChannel_Type,
                         morv_image_lower_channel, "could not lower channel (ID %d) on image (ID %d)");
}

PyObject *image_lower_layer(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:lower_layer", &PyMorvLayer_Type, morv_image_lower_layer,
                         "could not lower layer (ID %d) on image (ID %d)");
}

PyObject *image_lower_layer_to_bottom(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:lower_layer_to_bottom", &PyMorvLayer_Type,
                         morv_image_lower_layer_to_bottom,
                         "could not lower layer (ID %d) to bottom on image (ID %d)");
}

PyObject *image_raise_channel(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:raise_channel", &PyMorvChannel_Type,
                         morv_image_raise_channel, "could not raise channel (ID %d) on image (ID %d)");
}

PyObject *image_raise_layer(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:raise_layer", &PyMorvLayer_Type, morv_image_raise_layer,
                         "could not raise layer (ID %d) on image (ID %d)");
}

PyObject *image_raise_layer_to_top(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:raise_layer_to_top", &PyMorvLayer_Type,
                         morv_image_raise_layer_to_top,
                         "could not raise layer (ID %d) to top on image (ID %d)");
}

// The wrapper that was passed in is not changed: it keeps its ID after the channel has left the
// image.
PyObject *image_remove_channel(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:remove_channel", &PyMorvChannel_Type,
                         morv_image_remove_channel,
                         "could not remove channel (ID %d) from image (ID %d)");
}

// The host call is the one new_layer uses to take back a layer it could not place.
PyObject *image_remove_layer(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:remove_layer", &PyMorvLayer_Type, morv_image_remove_layer,
                         "could not remove layer (ID %d) from image (ID %d)");
}

PyObject *image_merge_visible_layers(PyObject *self, PyObject *args) {
  int merge_type;
  if (!PyArg_ParseTuple(args, "i:merge_visible_layers", &merge_type)) return nullptr;
  gint32 layer = morv_image_merge_visible_layers(image_id(self), merge_type);
  if (layer == -1)
    return raise_error("could not merge visible layers on image (ID %d) with merge type %d",
                       image_id(self), merge_type);
  return layer_object_new(layer);
}

PyObject *image_merge_down(PyObject *self, PyObject *args) {
  PyObject *layer;
  int merge_type;
  if (!PyArg_ParseTuple(args, "O!i:merge_down", &PyMorvLayer_Type, &layer, &merge_type))
    return nullptr;
  gint32 merged = morv_image_merge_down(image_id(self), drawable_id(layer), merge_type);
  if (merged == -1)
    return raise_error("could not merge down layer (ID %d) on image (ID %d) with merge type %d",
                       drawable_id(layer), image_id(self), merge_type);
  return layer_object_new(merged);
}

PyObject *image_flatten(PyObject *self, PyObject *) {
  return layer_object_new(morv_image_flatten(image_id(self)));
}

PyObject *image_pick_correlate_layer(PyObject *self, PyObject *args) {
  int x, y;
  if (!PyArg_ParseTuple(args, "ii:pick_correlate_layer", &x, &y)) return nullptr;
  return wrapper_or_none(morv_image_pick_correlate_layer(image_id(self), x, y), layer_object_new);
}

PyObject *image_get_layer_by_tattoo(PyObject *self, PyObject *args) {
  int tattoo;
  if (!PyArg_ParseTuple(args, "i:get_layer_by_tattoo", &tattoo)) return nullptr;
  return layer_object_new(morv_image_get_layer_by_tattoo(image_id(self), tattoo));
}

PyObject *image_get_channel_by_tattoo(PyObject *self, PyObject *args) {
  int tattoo;
  if (!PyArg_ParseTuple(args, "i:get_channel_by_tattoo", &tattoo)) return nullptr;
  return channel_object_new(morv_image_get_channel_by_tattoo(image_id(self), tattoo));
}

// Exists as a method because the active_channel setter takes only a channel and so cannot be used
// to clear it.
PyObject *image_unset_active_channel(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_unset_active_channel,
                         "could not unset active channel on image (ID %d)");
}

// Geometry.

PyObject *image_resize(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("width"), const_cast<char *>("height"),
                           const_cast<char *>("offset_x"), const_cast<char *>("offset_y"),
                           nullptr};
  int width, height, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:resize", kwlist, &width, &height,
                                   &offset_x, &offset_y))
    return nullptr;
  return none_or_error(morv_image_resize(image_id(self), width, height, offset_x, offset_y),
                       "could not resize image (ID %d) to %dx%d, offset %d, %d", image_id(self),
                       width, height, offset_x, offset_y);
}

// Needs no size from the script, so the new size is worked out entirely by the host.
PyObject *image_resize_to_layers(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_resize_to_layers,
                         "could not resize to layers on image (ID %d)");
}

PyObject *image_scale(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("width"), const_cast<char *>("height"),
                           const_cast<char *>("interpolation"), nullptr};
  int width, height, interpolation = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|i:scale", kwlist, &width, &height,
                                   &interpolation))
    return nullptr;
  gint32 image = image_id(self);
  gboolean ok = interpolation == -1
                    ? morv_image_scale(image, width, height)
                    : morv_image_scale_full(image, width, height, interpolation);
  return none_or_error(ok, "could not scale image (ID %d) to %dx%d", image, width, height);
}

PyObject *image_crop(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("width"), const_cast<char *>("height"),
                           const_cast<char *>("offset_x"), const_cast<char *>("offset_y"),
                           nullptr};
  int width, height, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:crop", kwlist, &width, &height,
                                   &offset_x, &offset_y))
    return nullptr;
  return none_or_error(morv_image_crop(image_id(self), width, height, offset_x, offset_y),
                       "could not crop image (ID %d) to %dx%d, offset %d, %d", image_id(self),
                       width, height, offset_x, offset_y);
}

// Components.

PyObject *image_get_component_active(PyObject *self, PyObject *args) {
  int component;
  if (!PyArg_ParseTuple(args, "i:get_component_active", &component)) return nullptr;
  return boolean(morv_image_get_component_active(image_id(self), component));
}

PyObject *image_get_component_visible(PyObject *self, PyObject *args) {
  int component;
  if (!PyArg_ParseTuple(args, "i:get_component_visible", &component)) return nullptr;
  return boolean(morv_image_get_component_visible(image_id(self), component));
}

PyObject *image_set_component_active(PyObject *self, PyObject *args) {
  int component, active;
  if (!PyArg_ParseTuple(args, "ii:set_component_active", &component, &active)) return nullptr;
  return none_or_error(morv_image_set_component_active(image_id(self), component, active),
                       "could not set component (%d) %sactive on image (ID %d)", component,
                       active ? "" : "in", image_id(self));
}

PyObject *image_set_component_visible(PyObject *self, PyObject *args) {
  int component, visible;
  if (!PyArg_ParseTuple(args, "ii:set_component_visible", &component, &visible)) return nullptr;
  return none_or_error(morv_image_set_component_visible(image_id(self), component, visible),
                       "could not set component (%d) %svisible on image (ID %d)", component,
                       visible ? "" : "in", image_id(self));
}

// Parasites.

constexpr ParasiteOwner image_parasites = {
    morv_image_parasite_find,
    morv_image_parasite_attach,
    morv_image_attach_new_parasite,
    morv_image_parasite_detach,
    morv_image_parasite_list,
    "could not attach parasite '%s' to image (ID %d)",
    "could not attach new parasite '%s' to image (ID %d)",
    "could not detach parasite '%s' from image (ID %d)",
    "could not list parasites on image (ID %d)",
};

// Guides.

PyObject *image_add_hguide(PyObject *self, PyObject *args) {
  int position;
  if (!PyArg_ParseTuple(args, "i:add_hguide", &position)) return nullptr;
  return PyInt_FromLong(morv_image_add_hguide(image_id(self), position));
}

PyObject *image_add_vguide(PyObject *self, PyObject *args) {
  int position;
  if (!PyArg_ParseTuple(args, "i:add_vguide", &position)) return nullptr;
  return PyInt_FromLong(morv_image_add_vguide(image_id(self), position));
}

PyObject *image_delete_guide(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:delete_guide", &guide)) return nullptr;
  return none_or_error(morv_image_delete_guide(image_id(self), guide),
                       "could not delete guide (ID %d) from image (ID %d)", guide, image_id(self));
}

PyObject *image_find_next_guide(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:find_next_guide", &guide)) return nullptr;
  return PyInt_FromLong(morv_image_find_next_guide(image_id(self), guide));
}

PyObject *image_get_guide_orientation(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:get_guide_orientation", &guide)) return nullptr;
  return PyInt_FromLong(morv_image_get_guide_orientation(image_id(self), guide));
}

PyObject *image_get_guide_position(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:get_guide_position", &guide)) return nullptr;
  return PyInt_FromLong(morv_image_get_guide_position(image_id(self), guide));
}

// Undo.

PyObject *image_disable_undo(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_disable(image_id(self)));
}
PyObject *image_enable_undo(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_enable(image_id(self)));
}
PyObject *image_undo_is_enabled(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_is_enabled(image_id(self)));
}
PyObject *image_undo_freeze(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_freeze(image_id(self)));
}
PyObject *image_undo_thaw(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_thaw(image_id(self)));
}

// Raises on failure, unlike freeze and thaw. Each start needs its own undo_group_end, also when
// the script fails in between, or later changes fall into the same group.
PyObject *image_undo_group_start(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_undo_group_start,
                         "could not start undo group on image (ID %d)");
}

// Belongs after the last change of the group; whether a group is open is not tracked here but left
// to the host to judge.
PyObject *image_undo_group_end(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_undo_group_end,
                         "could not end undo group on image (ID %d)");
}

// Other methods.

PyObject *image_clean_all(PyObject *self, PyObject *) {
  // Affects the state that the `dirty` attribute reads; nothing is saved by this call.
  return image_operation(self, morv_image_clean_all, "could not clean all on image (ID %d)");
}

// The counterpart for a whole image of the drawable method with the same name, which frees the
// buffer of one drawable.
PyObject *image_free_shadow(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_free_shadow,
                         "could not free shadow tiles on image (ID %d)");
}

PyObject *image_duplicate(PyObject *self, PyObject *) {
  return image_object_new(morv_image_duplicate(image_id(self)));
}

#define VARARGS(function) reinterpret_cast<PyCFunction>(function), METH_VARARGS
#define KEYWORDS(function) with_keywords(function), METH_VARARGS | METH_KEYWORDS
#define NOARGS(function) reinterpret_cast<PyCFunction>(function), METH_NOARGS

PyMethodDef image_methods[] = {
    {"add_channel", VARARGS(image_add_channel), nullptr},
    {"add_layer", VARARGS(image_add_layer), nullptr},
    {"new_layer", KEYWORDS(image_new_layer), nullptr},
    {"lower_channel", VARARGS(image_lower_channel), nullptr},
    {"lower_layer", VARARGS(image_lower_layer), nullptr},
    {"lower_layer_to_bottom", VARARGS(image_lower_layer_to_bottom), nullptr},
    {"raise_channel", VARARGS(image_raise_channel), nullptr},
    {"raise_layer", VARARGS(image_raise_layer), nullptr},
    {"raise_layer_to_top", VARARGS(image_raise_layer_to_top), nullptr},
    {"remove_channel", VARARGS(image_remove_channel), nullptr},
    {"remove_layer", VARARGS(image_remove_layer), nullptr},
    {"merge_visible_layers", VARARGS(image_merge_visible_layers), nullptr},
    {"merge_down", VARARGS(image_merge_down), nullptr},
    {"flatten", NOARGS(image_flatten), nullptr},
    {"pick_correlate_layer", VARARGS(image_pick_correlate_layer), nullptr},
    {"get_layer_by_tattoo", VARARGS(image_get_layer_by_tattoo), nullptr},
    {"get_channel_by_tattoo", VARARGS(image_get_channel_by_tattoo), nullptr},
    {"unset_active_channel", NOARGS(image_unset_active_channel), nullptr},
    {"resize", KEYWORDS(image_resize), nullptr},
    {"resize_to_layers", NOARGS(image_resize_to_layers), nullptr},
    {"scale", KEYWORDS(image_scale), nullptr},
    {"crop", KEYWORDS(image_crop), nullptr},
    {"get_component_active", VARARGS(image_get_component_active), nullptr},
    {"get_component_visible", VARARGS(image_get_component_visible), nullptr},
    {"set_component_active", VARARGS(image_set_component_active), nullptr},
    {"set_component_visible", VARARGS(image_set_component_visible), nullptr},
    {"parasite_find", VARARGS(owner_parasite_find<image_parasites>), nullptr},
    {"parasite_attach", VARARGS(owner_parasite_attach<image_parasites>), nullptr},
    {"attach_new_parasite", KEYWORDS(owner_attach_new_parasite<image_parasites>), nullptr},
    {"parasite_detach", VARARGS(owner_parasite_detach<image_parasites>), nullptr},
    {"parasite_list", NOARGS(owner_parasite_list<image_parasites>), nullptr},
    {"add_hguide", VARARGS(image_add_hguide), nullptr},
    {"add_vguide", VARARGS(image_add_vguide), nullptr},
    {"delete_guide", VARARGS(image_delete_guide), nullptr},
    {"find_next_guide", VARARGS(image_find_next_guide), nullptr},
    {"get_guide_orientation", VARARGS(image_get_guide_orientation), nullptr},
    {"get_guide_position", VARARGS(image_get_guide_position), nullptr},
    {"disable_undo", NOARGS(image_disable_undo), nullptr},
    {"enable_undo", NOARGS(image_enable_undo), nullptr},
    {"undo_is_enabled", NOARGS(image_undo_is_enabled), nullptr},
    {"undo_freeze", NOARGS(image_undo_freeze), nullptr},
    {"undo_thaw", NOARGS(image_undo_thaw), nullptr},
    {"undo_group_start", NOARGS(image_undo_group_start), nullptr},
    {"undo_group_end", NOARGS(image_undo_group_end), nullptr},
    {"clean_all", NOARGS(image_clean_all), nullptr},
    {"free_shadow", NOARGS(image_free_shadow), nullptr},
    {"duplicate", NOARGS(image_duplicate), nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef VARARGS
#undef KEYWORDS
#undef NOARGS

// Attributes.

PyObject *get_active_channel(PyObject *self, void *) {
  return wrapper_or_none(morv_image_get_active_channel(image_id(self)), channel_object_new);
}

int set_active_channel(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "active_channel", is_channel)) return -1;
  gint32 channel = drawable_id(value);
  if (!morv_image_set_active_channel(image_id(self), channel)) {
    raise_error("could not set active channel (ID %d) on image (ID %d)", channel, image_id(self));
    return -1;
  }
  return 0;
}

PyObject *get_active_drawable(PyObject *self, void *) {
  return wrapper_or_none(morv_image_get_active_drawable(image_id(self)), drawable_from_id);
}

PyObject *get_active_layer(PyObject *self, void *) {
  return wrapper_or_none(morv_image_get_active_layer(image_id(self)), layer_object_new);
}

int set_active_layer(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "active_layer", is_layer)) return -1;
  gint32 layer = drawable_id(value);
  if (!morv_image_set_active_layer(image_id(self), layer)) {
    raise_error("could not set active layer (ID %d) on image (ID %d)", layer, image_id(self));
    return -1;
  }
  return 0;
}

PyObject *get_base_type(PyObject *self, void *) {
  return PyInt_FromLong(morv_image_base_type(image_id(self)));
}

PyObject *get_channels(PyObject *self, void *) {
  gint count = 0;
  gint32 *IDs = morv_image_get_channels(image_id(self), &count);
  return wrapper_list(IDs, count, channel_object_new);
}

PyObject *get_colormap(PyObject *self, void *) {
  gint count = 0;
  GMem<guchar> colormap(morv_image_get_colormap(image_id(self), &count));
  if (!colormap) return raise_error("could not get colormap for image (ID %d)", image_id(self));
  return PyString_FromStringAndSize(reinterpret_cast<const char *>(colormap.get()), count * 3);
}

int set_colormap(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "colormap", is_str)) return -1;
  const guchar *bytes = reinterpret_cast<const guchar *>(PyString_AS_STRING(value));
  gint count = gint(PyString_GET_SIZE(value) / 3);
  if (!morv_image_set_colormap(image_id(self), bytes, count)) {
    raise_error("could not set colormap on image (ID %d)", image_id(self));
    return -1;
  }
  return 0;
}

PyObject *get_dirty(PyObject *self, void *) { return boolean(morv_image_is_dirty(image_id(self))); }

PyObject *get_filename(PyObject *self, void *) {
  return str_from_host(morv_image_get_filename(image_id(self)));
}

int set_filename(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "filename", is_str)) return -1;
  if (!morv_image_set_filename(image_id(self), PyString_AS_STRING(value))) {
    PyErr_SetString(PyExc_TypeError, "could not set filename (possibly bad encoding)");
    return -1;
  }
  return 0;
}

PyObject *get_floating_selection(PyObject *self, void *) {
  return wrapper_or_none(morv_image_get_floating_sel(image_id(self)), layer_object_new);
}

PyObject *get_floating_sel_attached_to(PyObject *self, void *) {
  return wrapper_or_none(morv_image_floating_sel_attached_to(image_id(self)), layer_object_new);
}

PyObject *get_height(PyObject *self, void *) {
  return PyInt_FromLong(morv_image_height(image_id(self)));
}

PyObject *get_layers(PyObject *self, void *) {
  gint count = 0;
  gint32 *IDs = morv_image_get_layers(image_id(self), &count);
  return wrapper_list(IDs, count, layer_object_new);
}

PyObject *get_name(PyObject *self, void *) {
  return str_from_host(morv_image_get_name(image_id(self)));
}

PyObject *get_resolution(PyObject *self, void *) {
  gdouble x = 0.0, y = 0.0;
  morv_image_get_resolution(image_id(self), &x, &y);
  return Py_BuildValue("(dd)", x, y);
}

int set_resolution(PyObject *self, PyObject *value, void *) {
  if (!setter_has_value(value, "resolution")) return -1;
  double x, y;
  if (!PySequence_Check(value) || !PyArg_ParseTuple(value, "dd", &x, &y)) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "type mismatch");
    return -1;
  }
  if (!morv_image_set_resolution(image_id(self), x, y)) {
    PyErr_SetString(PyExc_TypeError, "could not set resolution");
    return -1;
  }
  return 0;
}

PyObject *get_selection(PyObject *self, void *) {
  return channel_object_new(morv_image_get_selection(image_id(self)));
}

PyObject *get_tattoo_state(PyObject *self, void *) {
  return PyInt_FromLong(morv_image_get_tattoo_state(image_id(self)));
}

int set_tattoo_state(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "tattoo_state", is_int32)) return -1;
  morv_image_set_tattoo_state(image_id(self), PyInt_AsLong(value));
  return 0;
}

PyObject *get_unit(PyObject *self, void *) {
  return PyInt_FromLong(morv_image_get_unit(image_id(self)));
}

int set_unit(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "unit", is_int32)) return -1;
  if (!morv_image_set_unit(image_id(self), PyInt_AsLong(value))) {
    PyErr_SetString(PyExc_TypeError, "could not set unit");
    return -1;
  }
  return 0;
}

PyObject *get_vectors(PyObject *self, void *) {
  gint count = 0;
  gint32 *IDs = morv_image_get_vectors(image_id(self), &count);
  return wrapper_list(IDs, count, vectors_object_new);
}

PyObject *get_width(PyObject *self, void *) {
  return PyInt_FromLong(morv_image_width(image_id(self)));
}

#define ATTRIBUTE(name, get, set) {const_cast<char *>(name), get, set, nullptr, nullptr}

PyGetSetDef image_getsets[] = {
    ATTRIBUTE("ID", wrapper_get_id, nullptr),
    ATTRIBUTE("active_channel", get_active_channel, set_active_channel),
    ATTRIBUTE("active_drawable", get_active_drawable, nullptr),
    ATTRIBUTE("active_layer", get_active_layer, set_active_layer),
    ATTRIBUTE("base_type", get_base_type, nullptr),
    ATTRIBUTE("channels", get_channels, nullptr),
    ATTRIBUTE("colormap", get_colormap, set_colormap),
    ATTRIBUTE("dirty", get_dirty, nullptr),
    ATTRIBUTE("filename", get_filename, set_filename),
    ATTRIBUTE("floating_selection", get_floating_selection, nullptr),
    ATTRIBUTE("floating_sel_attached_to", get_floating_sel_attached_to, nullptr),
    ATTRIBUTE("height", get_height, nullptr),
    ATTRIBUTE("layers", get_layers, nullptr),
    ATTRIBUTE("name", get_name, nullptr),
    ATTRIBUTE("resolution", get_resolution, set_resolution),
    ATTRIBUTE("selection", get_selection, nullptr),
    ATTRIBUTE("tattoo_state", get_tattoo_state, set_tattoo_state),
    ATTRIBUTE("unit", get_unit, set_unit),
    ATTRIBUTE("vectors", get_vectors, nullptr),
    ATTRIBUTE("width", get_width, nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef ATTRIBUTE

PyObject *image_repr(PyObject *self) {
  GStr name(morv_image_get_name(image_id(self)));
  return PyString_FromFormat("<morv.Image '%s'>", name ? name.get() : "(null)");
}

int image_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {const_cast<char *>("width"), const_cast<char *>("height"),
                           const_cast<char *>("type"), nullptr};
  int width, height, type = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|i:morv.Image.__init__", kwlist, &width,
                                   &height, &type))
    return -1;
  gint32 ID = morv_image_new(width, height, type);
  reinterpret_cast<ImageObject *>(self)->ID = ID;
  if (ID < 0) {
    raise_error("could not create image (width: %d, height: %d, type: %d)", width, height, type);
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace morv

PyTypeObject PyMorvImage_Type = morv::make_type("morv.Image", sizeof(ImageObject), [](PyTypeObject &type) {
  type.tp_compare = morv::image_compare;
  type.tp_repr = morv::image_repr;
  type.tp_methods = morv::image_methods;
  type.tp_getset = morv::image_getsets;
  type.tp_init = morv::image_init;
});
