// morv.Image: an image of the host.
#include "objects/image.h"

#include "objects/parasite.h"
#include "objects/wrappers.h"

namespace morv {
namespace {

// A method on one layer or channel of the image; `message` takes the drawable's ID, then the
// image's.
PyObject *stack_operation(PyObject *self, PyObject *args, const char *format, PyTypeObject *type,
                          gboolean (*operation)(gint32, gint32), const char *message) {
  PyObject *drawable;
  // The format must hold "O!" so that the type and the target pointer are both consumed; a wrapper
  // of another type raises TypeError before the host is called.
  if (!PyArg_ParseTuple(args, format, type, &drawable)) return nullptr;
  // The ID is read once and used for the call and the message. Note the order: the host takes the
  // image first, the message takes the drawable first.
  gint32 ID = wrapper_id(drawable);
  if (operation(wrapper_id(self), ID)) return none();
  return raise_error(message, ID, wrapper_id(self));
}

// A method without arguments whose `message` takes the image's ID.
PyObject *image_operation(PyObject *self, gboolean (*operation)(gint32), const char *message) {
  // The operation gets the image's ID and nothing else. The message must have exactly one %d, as
  // that ID is the one value passed with it.
  if (operation(wrapper_id(self))) return none();
  return raise_error(message, wrapper_id(self));
}

// Layer and channel stack.

PyObject *image_add_channel(PyObject *self, PyObject *args) {
  PyObject *channel;
  int position = -1;
  // Without a position, -1 is sent and the host picks the place. The type given with "O!" keeps a
  // layer from being added as a channel.
  if (!PyArg_ParseTuple(args, "O!|i:add_channel", &PyMorvChannel_Type, &channel, &position))
    return nullptr;
  return none_or_error(morv_image_add_channel(wrapper_id(self), wrapper_id(channel), position),
                       "could not add channel (ID %d) to image (ID %d)", wrapper_id(channel),
                       wrapper_id(self));
}

PyObject *image_add_layer(PyObject *self, PyObject *args) {
  PyObject *layer;
  int position = -1;
  // Works like add_channel with the layer type in its place, so passing a channel raises
  // TypeError.
  if (!PyArg_ParseTuple(args, "O!|i:add_layer", &PyMorvLayer_Type, &layer, &position))
    return nullptr;
  // The wrapper passed in is left as it is: it keeps its ID and now stands for a layer inside the
  // image.
  return none_or_error(morv_image_add_layer(wrapper_id(self), wrapper_id(layer), position),
                       "could not add layer (ID %d) to image (ID %d)", wrapper_id(layer),
                       wrapper_id(self));
}

// Layer type with and without alpha for each image base type.
bool layer_type_for(int base_type, bool alpha, int *layer_type) {
  // The codes come in pairs, so the result is twice the base type, plus 1 with alpha: base type 2
  // gives 4, or 5 with alpha.
  switch (base_type) {
    case 0:
      *layer_type = alpha ? 1 : 0;
      return true;
    case 1:
      *layer_type = alpha ? 3 : 2;
      return true;
    case 2:
      *layer_type = alpha ? 5 : 4;
      return true;
    default:
      // layer_type is left unwritten here, so a caller may read it only after a true result.
      return false;
  }
}

// Creates, fills, adds and places a layer; each failure undoes what was done before it.
PyObject *image_new_layer(PyObject *self, PyObject *args, PyObject *kwargs) {
  // The order of the names is the order of positional arguments and must match the format string
  // and the targets below.
  static constexpr auto kwlist = keyword_list("name", "width", "height", "offset_x", "offset_y",
                                              "alpha", "pos", "opacity", "mode", "fill_mode");
  gint32 image = wrapper_id(self);
  const char *name = "New Layer";
  // The size defaults to that of the image. It is asked for before parsing, because the parser
  // overwrites just the variables whose arguments were given.
  int width = morv_image_width(image);
  int height = morv_image_height(image);
  int offset_x = 0, offset_y = 0, alpha = 1, position = -1, mode = 0, fill_mode = -1;
  double opacity = 100.0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|siiiiiidii:new_layer", kwlist, &name, &width,
                                   &height, &offset_x, &offset_y, &alpha, &position, &opacity,
                                   &mode, &fill_mode))
    return nullptr;

  int layer_type;
  // Any non-zero alpha counts as true. This runs before a layer exists, so the error path has
  // nothing to undo.
  if (!layer_type_for(morv_image_base_type(image), alpha != 0, &layer_type))
    return raise_error("Unknown image base type");
  // -1 stands for "not given" and is replaced according to alpha: new_layer() fills with mode 3,
  // new_layer(alpha=0) with mode 1. An explicit mode passes through unchanged.
  if (fill_mode == -1) fill_mode = alpha ? 3 : 1;

  gint32 layer = morv_layer_new(image, name, width, height, layer_type, opacity, mode);
  if (layer < 0) return raise_error("could not create new layer in image (ID %d)", image);
  // The fill comes before the layer joins the image, so a failure can still be undone by deleting
  // a layer that no image holds.
  if (!morv_drawable_fill(layer, fill_mode)) {
    morv_drawable_delete(layer);
    return raise_error("could not fill new layer with fill mode %d", fill_mode);
  }
  // Up to here the layer is on its own; if adding fails it still is, and deleting it is the right
  // way to undo the creation.
  if (!morv_image_add_layer(image, layer, position)) {
    morv_drawable_delete(layer);
    return raise_error("could not add layer (ID %d) to image (ID %d)", layer, image);
  }
  // Offsets are set last, once the layer is part of the image.
  if (!morv_layer_set_offsets(layer, offset_x, offset_y)) {
    // By now the layer belongs to the image's stack, so it is taken out through the image and not
    // deleted on its own as in the earlier failures.
    morv_image_remove_layer(image, layer);
    return raise_error("could not set offset %d, %d on layer (ID %d)", offset_x, offset_y, layer);
  }
  // The returned wrapper stands for a layer that is already in the image, so the caller must not
  // add it again.
  return layer_object_new(layer);
}

// Depends on stack_operation for parsing, the call and the error. The type object must agree with
// the host function: a channel type for a channel operation.
PyObject *image_lower_channel(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:lower_channel", &PyMorvChannel_Type,
                         morv_image_lower_channel,
                         "could not lower channel (ID %d) on image (ID %d)");
}

// The layer form of lower_channel. The host decides what happens to a layer that cannot go lower;
// its false answer becomes an exception.
PyObject *image_lower_layer(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:lower_layer", &PyMorvLayer_Type, morv_image_lower_layer,
                         "could not lower layer (ID %d) on image (ID %d)");
}

// One host call does the whole move, so there is no intermediate position to undo when it fails.
PyObject *image_lower_layer_to_bottom(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:lower_layer_to_bottom", &PyMorvLayer_Type,
                         morv_image_lower_layer_to_bottom,
                         "could not lower layer (ID %d) to bottom on image (ID %d)");
}

// The text after the colon in the format is the method name that Python puts into argument errors,
// so it should stay in step with the method table.
PyObject *image_raise_channel(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:raise_channel", &PyMorvChannel_Type,
                         morv_image_raise_channel,
                         "could not raise channel (ID %d) on image (ID %d)");
}

// Raises in Python when the host refuses the move, so a script that raises a layer in a loop needs
// to handle that exception.
PyObject *image_raise_layer(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:raise_layer", &PyMorvLayer_Type, morv_image_raise_layer,
                         "could not raise layer (ID %d) on image (ID %d)");
}

// Counterpart of lower_layer_to_bottom, with the same checks on the argument.
PyObject *image_raise_layer_to_top(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:raise_layer_to_top", &PyMorvLayer_Type,
                         morv_image_raise_layer_to_top,
                         "could not raise layer (ID %d) to top on image (ID %d)");
}

// Just the image's stack is changed by this call; the Python wrapper of the channel lives on and
// still holds the ID it had.
PyObject *image_remove_channel(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:remove_channel", &PyMorvChannel_Type,
                         morv_image_remove_channel,
                         "could not remove channel (ID %d) from image (ID %d)");
}

// The same host call is used by new_layer to take back a layer whose offsets could not be set.
PyObject *image_remove_layer(PyObject *self, PyObject *args) {
  return stack_operation(self, args, "O!:remove_layer", &PyMorvLayer_Type, morv_image_remove_layer,
                         "could not remove layer (ID %d) from image (ID %d)");
}

// The merge type goes to the host unchecked. The result is the ID of the merged layer, -1 for
// failure, and is wrapped anew; wrappers of the layers that were merged are not updated.
PyObject *image_merge_visible_layers(PyObject *self, PyObject *args) {
  int merge_type;
  if (!PyArg_ParseTuple(args, "i:merge_visible_layers", &merge_type)) return nullptr;
  gint32 layer = morv_image_merge_visible_layers(wrapper_id(self), merge_type);
  if (layer == -1)
    return raise_error("could not merge visible layers on image (ID %d) with merge type %d",
                       wrapper_id(self), merge_type);
  return layer_object_new(layer);
}

PyObject *image_merge_down(PyObject *self, PyObject *args) {
  PyObject *layer;
  int merge_type;
  if (!PyArg_ParseTuple(args, "O!i:merge_down", &PyMorvLayer_Type, &layer, &merge_type))
    return nullptr;
  // The merged layer may have an ID of its own, so callers should go on with the returned wrapper
  // rather than with the one they passed in.
  gint32 merged = morv_image_merge_down(wrapper_id(self), wrapper_id(layer), merge_type);
  if (merged == -1)
    return raise_error("could not merge down layer (ID %d) on image (ID %d) with merge type %d",
                       wrapper_id(layer), wrapper_id(self), merge_type);
  return layer_object_new(merged);
}

PyObject *image_flatten(PyObject *self, PyObject *) {
  return layer_object_new(morv_image_flatten(wrapper_id(self)));
}

PyObject *image_pick_correlate_layer(PyObject *self, PyObject *args) {
  int x, y;
  if (!PyArg_ParseTuple(args, "ii:pick_correlate_layer", &x, &y)) return nullptr;
  // A position without a matching layer is a normal outcome and not an error, which is why the ID
  // goes through wrapper_or_none.
  return wrapper_or_none(morv_image_pick_correlate_layer(wrapper_id(self), x, y), layer_object_new);
}

PyObject *image_get_layer_by_tattoo(PyObject *self, PyObject *args) {
  int tattoo;
  if (!PyArg_ParseTuple(args, "i:get_layer_by_tattoo", &tattoo)) return nullptr;
  // No test is made here, so the None that the docstring promises for an unmatched tattoo has to
  // come out of layer_object_new.
  return layer_object_new(morv_image_get_layer_by_tattoo(wrapper_id(self), tattoo));
}

PyObject *image_get_channel_by_tattoo(PyObject *self, PyObject *args) {
  int tattoo;
  if (!PyArg_ParseTuple(args, "i:get_channel_by_tattoo", &tattoo)) return nullptr;
  // As for layers, the ID is passed on untested and channel_object_new decides between a wrapper
  // and None.
  return channel_object_new(morv_image_get_channel_by_tattoo(wrapper_id(self), tattoo));
}

// This is the way to have no active channel: the active_channel attribute takes a morv.Channel and
// refuses None.
PyObject *image_unset_active_channel(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_unset_active_channel,
                         "could not unset active channel on image (ID %d)");
}

// Geometry.

PyObject *image_resize(PyObject *self, PyObject *args, PyObject *kwargs) {
  // Width and height are required. With the offsets left out, the contents keep their position
  // relative to the top left corner.
  static constexpr auto kwlist = keyword_list("width", "height", "offset_x", "offset_y");
  int width, height, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:resize", kwlist, &width, &height, &offset_x,
                                   &offset_y))
    return nullptr;
  return none_or_error(morv_image_resize(wrapper_id(self), width, height, offset_x, offset_y),
                       "could not resize image (ID %d) to %dx%d, offset %d, %d", wrapper_id(self),
                       width, height, offset_x, offset_y);
}

// Takes no size, since the host works it out from the layers.
PyObject *image_resize_to_layers(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_resize_to_layers,
                         "could not resize to layers on image (ID %d)");
}

PyObject *image_scale(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("width", "height", "interpolation");
  // -1 marks an interpolation that was not given; passing -1 has the same effect as leaving it
  // out.
  int width, height, interpolation = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|i:scale", kwlist, &width, &height,
                                   &interpolation))
    return nullptr;
  gint32 image = wrapper_id(self);
  // Two host calls share this method: scale(200, 100) uses morv_image_scale, while scale(200, 100,
  // 2) uses morv_image_scale_full with 2 as the interpolation.
  gboolean ok = interpolation == -1 ? morv_image_scale(image, width, height)
                                    : morv_image_scale_full(image, width, height, interpolation);
  return none_or_error(ok, "could not scale image (ID %d) to %dx%d", image, width, height);
}

// Same arguments as resize. The defaults of 0 keep the rectangle that starts at the image's top
// left corner.
PyObject *image_crop(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("width", "height", "offset_x", "offset_y");
  int width, height, offset_x = 0, offset_y = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|ii:crop", kwlist, &width, &height, &offset_x,
                                   &offset_y))
    return nullptr;
  return none_or_error(morv_image_crop(wrapper_id(self), width, height, offset_x, offset_y),
                       "could not crop image (ID %d) to %dx%d, offset %d, %d", wrapper_id(self),
                       width, height, offset_x, offset_y);
}

// Components.

PyObject *image_get_component_active(PyObject *self, PyObject *args) {
  // The component is a host code that is not checked here. The answer becomes a bool, so a false
  // result does not tell an inactive component from a failed query.
  int component;
  if (!PyArg_ParseTuple(args, "i:get_component_active", &component)) return nullptr;
  return boolean(morv_image_get_component_active(wrapper_id(self), component));
}

// Asks about display, not editing: the two states of a component are read and set by separate
// methods.
PyObject *image_get_component_visible(PyObject *self, PyObject *args) {
  int component;
  if (!PyArg_ParseTuple(args, "i:get_component_visible", &component)) return nullptr;
  return boolean(morv_image_get_component_visible(wrapper_id(self), component));
}

PyObject *image_set_component_active(PyObject *self, PyObject *args) {
  int component, active;
  if (!PyArg_ParseTuple(args, "ii:set_component_active", &component, &active)) return nullptr;
  // The message is put together from "in" and "active": for active=0 it reads "inactive",
  // otherwise "active".
  return none_or_error(morv_image_set_component_active(wrapper_id(self), component, active),
                       "could not set component (%d) %sactive on image (ID %d)", component,
                       active ? "" : "in", wrapper_id(self));
}

PyObject *image_set_component_visible(PyObject *self, PyObject *args) {
  int component, visible;
  if (!PyArg_ParseTuple(args, "ii:set_component_visible", &component, &visible)) return nullptr;
  // Same construction as in set_component_active, giving "visible" or "invisible".
  return none_or_error(morv_image_set_component_visible(wrapper_id(self), component, visible),
                       "could not set component (%d) %svisible on image (ID %d)", component,
                       visible ? "" : "in", wrapper_id(self));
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
  // The position is a y coordinate, as the guide runs horizontally.
  int position;
  if (!PyArg_ParseTuple(args, "i:add_hguide", &position)) return nullptr;
  // The returned int is the guide's ID, which the other guide methods expect; it is not the
  // position.
  return morv_int_from(morv_image_add_hguide(wrapper_id(self), position));
}

// The vertical counterpart of add_hguide: here the position is an x coordinate.
PyObject *image_add_vguide(PyObject *self, PyObject *args) {
  int position;
  if (!PyArg_ParseTuple(args, "i:add_vguide", &position)) return nullptr;
  return morv_int_from(morv_image_add_vguide(wrapper_id(self), position));
}

// Takes the ID given by add_hguide, add_vguide or find_next_guide. A refusal by the host raises an
// error naming both IDs.
PyObject *image_delete_guide(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:delete_guide", &guide)) return nullptr;
  return none_or_error(morv_image_delete_guide(wrapper_id(self), guide),
                       "could not delete guide (ID %d) from image (ID %d)", guide,
                       wrapper_id(self));
}

// Made for walking through the guides: start with 0 and pass each result back in until 0 is
// returned. With guides 5 and 9 in that order, the calls give 5, 9 and then 0.
PyObject *image_find_next_guide(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:find_next_guide", &guide)) return nullptr;
  return morv_int_from(morv_image_find_next_guide(wrapper_id(self), guide));
}

PyObject *image_get_guide_orientation(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:get_guide_orientation", &guide)) return nullptr;
  // The host's orientation code is returned as a plain int, without being turned into a name.
  return morv_int_from(morv_image_get_guide_orientation(wrapper_id(self), guide));
}

PyObject *image_get_guide_position(PyObject *self, PyObject *args) {
  int guide;
  if (!PyArg_ParseTuple(args, "i:get_guide_position", &guide)) return nullptr;
  // Read together with the orientation: the same number is a y coordinate for a horizontal guide
  // and an x coordinate for a vertical one.
  return morv_int_from(morv_image_get_guide_position(wrapper_id(self), guide));
}

// Undo.

PyObject *image_disable_undo(PyObject *self, PyObject *) {
  // The host's answer is returned as a bool. A false does not raise, so callers who care have to
  // look at the result; this holds for the other undo switches below as well, but not for the undo
  // groups.
  return boolean(morv_image_undo_disable(wrapper_id(self)));
}
// Meant to follow disable_undo. Nothing here remembers whether undo was disabled before, so
// restoring an earlier state is up to the caller, who can ask undo_is_enabled first.
PyObject *image_enable_undo(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_enable(wrapper_id(self)));
}
// A plain query that changes nothing, so here false is an answer and not a sign of failure.
PyObject *image_undo_is_enabled(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_is_enabled(wrapper_id(self)));
}
// Each freeze needs a thaw by the caller: no object here thaws the image when an exception
// interrupts the script, so a try/finally is the usual way.
PyObject *image_undo_freeze(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_freeze(wrapper_id(self)));
}
// The other half of undo_freeze. The module keeps no state between the two calls, the host alone
// does.
PyObject *image_undo_thaw(PyObject *self, PyObject *) {
  return boolean(morv_image_undo_thaw(wrapper_id(self)));
}

// Raises on failure, unlike the switches above. The group stays open until undo_group_end is
// called, so a script that may fail in between should end it in a finally block.
PyObject *image_undo_group_start(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_undo_group_start,
                         "could not start undo group on image (ID %d)");
}

// Closes a group on the same image; this wrapper does not check that one was started and leaves
// that to the host.
PyObject *image_undo_group_end(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_undo_group_end,
                         "could not end undo group on image (ID %d)");
}

// Other methods.

PyObject *image_clean_all(PyObject *self, PyObject *) {
  // Affects what the dirty attribute reports and does not save anything.
  return image_operation(self, morv_image_clean_all, "could not clean all on image (ID %d)");
}

// Acts on the image as a whole, while the method of the same name on a drawable frees the shadow
// of that drawable.
PyObject *image_free_shadow(PyObject *self, PyObject *) {
  return image_operation(self, morv_image_free_shadow,
                         "could not free shadow tiles on image (ID %d)");
}

// The copy has its own ID, so changes made through the returned wrapper do not touch the image it
// came from.
PyObject *image_duplicate(PyObject *self, PyObject *) {
  return image_object_new(morv_image_duplicate(wrapper_id(self)));
}

// The docstrings repeat the defaults that the functions set before parsing, so both places must be
// changed together. parasite_list is a noargs entry here and rejects arguments, whereas the
// drawable's version accepts and ignores them. The null row ends the table.
PyMethodDef image_methods[] = {
    varargs<image_add_channel>(
        "add_channel",
        "add_channel(channel, position=-1) -> None\n\n"
        "Adds the morv.Channel to the image at position in its channel stack (-1: above the\n"
        "active channel)."),
    varargs<image_add_layer>(
        "add_layer",
        "add_layer(layer, position=-1) -> None\n\n"
        "Adds the morv.Layer to the image at position in its layer stack (-1: above the active\n"
        "layer)."),
    keywords<image_new_layer>(
        "new_layer",
        "new_layer(name=\"New Layer\", width=image width, height=image height, offset_x=0,\n"
        "          offset_y=0, alpha=1, pos=-1, opacity=100.0, mode=0, fill_mode=-1) -> "
        "morv.Layer\n"
        "\n"
        "Makes a layer of the image's type (with alpha when alpha is true), fills it with\n"
        "fill_mode (-1: transparent or background), adds it at pos and returns it."),
    varargs<image_lower_channel>("lower_channel",
                                 "lower_channel(channel) -> None\n\n"
                                 "Moves the morv.Channel one step down the image's channel stack."),
    varargs<image_lower_layer>("lower_layer",
                               "lower_layer(layer) -> None\n\n"
                               "Moves the morv.Layer one step down the image's layer stack."),
    varargs<image_lower_layer_to_bottom>(
        "lower_layer_to_bottom",
        "lower_layer_to_bottom(layer) -> None\n\n"
        "Moves the morv.Layer to the bottom of the image's layer stack."),
    varargs<image_raise_channel>("raise_channel",
                                 "raise_channel(channel) -> None\n\n"
                                 "Moves the morv.Channel one step up the image's channel stack."),
    varargs<image_raise_layer>("raise_layer",
                               "raise_layer(layer) -> None\n\n"
                               "Moves the morv.Layer one step up the image's layer stack."),
    varargs<image_raise_layer_to_top>(
        "raise_layer_to_top",
        "raise_layer_to_top(layer) -> None\n\n"
        "Moves the morv.Layer to the top of the image's layer stack."),
    varargs<image_remove_channel>("remove_channel",
                                  "remove_channel(channel) -> None\n\n"
                                  "Removes the morv.Channel from the image."),
    varargs<image_remove_layer>("remove_layer",
                                "remove_layer(layer) -> None\n\n"
                                "Removes the morv.Layer from the image."),
    varargs<image_merge_visible_layers>(
        "merge_visible_layers",
        "merge_visible_layers(merge_type) -> morv.Layer\n\n"
        "Merges the visible layers into one, sized by the host's merge type; returns it."),
    varargs<image_merge_down>(
        "merge_down",
        "merge_down(layer, merge_type) -> morv.Layer\n\n"
        "Merges the morv.Layer into the visible layer below it; returns the merged layer."),
    noargs<image_flatten>("flatten",
                          "flatten() -> morv.Layer\n\n"
                          "Merges all layers into one without alpha and returns it."),
    varargs<image_pick_correlate_layer>(
        "pick_correlate_layer",
        "pick_correlate_layer(x, y) -> morv.Layer or None\n\n"
        "The layer whose pixel at image position (x, y) is visible, or None."),
    varargs<image_get_layer_by_tattoo>("get_layer_by_tattoo",
                                       "get_layer_by_tattoo(tattoo) -> morv.Layer or None\n\n"
                                       "The image's layer with that tattoo, or None."),
    varargs<image_get_channel_by_tattoo>("get_channel_by_tattoo",
                                         "get_channel_by_tattoo(tattoo) -> morv.Channel or None\n\n"
                                         "The image's channel with that tattoo, or None."),
    noargs<image_unset_active_channel>("unset_active_channel",
                                       "unset_active_channel() -> None\n\n"
                                       "Leaves the image without an active channel."),
    keywords<image_resize>(
        "resize",
        "resize(width, height, offset_x=0, offset_y=0) -> None\n\n"
        "Changes the image's canvas size, moving its contents by (offset_x, offset_y)."),
    noargs<image_resize_to_layers>("resize_to_layers",
                                   "resize_to_layers() -> None\n\n"
                                   "Resizes the image's canvas to fit all its layers."),
    keywords<image_scale>(
        "scale",
        "scale(width, height, interpolation=-1) -> None\n\n"
        "Scales the image and its contents to width by height (-1: the host's interpolation)."),
    keywords<image_crop>(
        "crop",
        "crop(width, height, offset_x=0, offset_y=0) -> None\n\n"
        "Crops the image to the rectangle of width by height at (offset_x, offset_y)."),
    varargs<image_get_component_active>(
        "get_component_active",
        "get_component_active(component) -> bool\n\n"
        "Whether the colour component (a channel type code) is active for editing."),
    varargs<image_get_component_visible>(
        "get_component_visible",
        "get_component_visible(component) -> bool\n\n"
        "Whether the colour component (a channel type code) is shown."),
    varargs<image_set_component_active>("set_component_active",
                                        "set_component_active(component, active) -> None\n\n"
                                        "Makes the colour component active for editing or not."),
    varargs<image_set_component_visible>("set_component_visible",
                                         "set_component_visible(component, visible) -> None\n\n"
                                         "Shows or hides the colour component."),
    varargs<owner_parasite_find<image_parasites>>("parasite_find", parasite_find_doc),
    varargs<owner_parasite_attach<image_parasites>>("parasite_attach", parasite_attach_doc),
    keywords<owner_attach_new_parasite<image_parasites>>("attach_new_parasite",
                                                         attach_new_parasite_doc),
    varargs<owner_parasite_detach<image_parasites>>("parasite_detach", parasite_detach_doc),
    noargs<owner_parasite_list<image_parasites>>("parasite_list", parasite_list_doc),
    varargs<image_add_hguide>("add_hguide",
                              "add_hguide(position) -> int\n\n"
                              "Adds a horizontal guide at the y position and returns its ID."),
    varargs<image_add_vguide>("add_vguide",
                              "add_vguide(position) -> int\n\n"
                              "Adds a vertical guide at the x position and returns its ID."),
    varargs<image_delete_guide>("delete_guide",
                                "delete_guide(guide) -> None\n\n"
                                "Removes the guide with that ID."),
    varargs<image_find_next_guide>(
        "find_next_guide",
        "find_next_guide(guide) -> int\n\n"
        "The ID of the guide after guide (0: the first one); 0 when there is none."),
    varargs<image_get_guide_orientation>("get_guide_orientation",
                                         "get_guide_orientation(guide) -> int\n\n"
                                         "The orientation of the guide: horizontal or vertical."),
    varargs<image_get_guide_position>("get_guide_position",
                                      "get_guide_position(guide) -> int\n\n"
                                      "The position of the guide in pixels."),
    noargs<image_disable_undo>("disable_undo",
                               "disable_undo() -> bool\n\n"
                               "Turns off undo recording for the image."),
    noargs<image_enable_undo>("enable_undo",
                              "enable_undo() -> bool\n\n"
                              "Turns undo recording for the image back on."),
    noargs<image_undo_is_enabled>("undo_is_enabled",
                                  "undo_is_enabled() -> bool\n\n"
                                  "Whether the image records undo steps."),
    noargs<image_undo_freeze>("undo_freeze",
                              "undo_freeze() -> bool\n\n"
                              "Suspends undo recording until undo_thaw."),
    noargs<image_undo_thaw>("undo_thaw",
                            "undo_thaw() -> bool\n\n"
                            "Resumes the undo recording suspended by undo_freeze."),
    noargs<image_undo_group_start>("undo_group_start",
                                   "undo_group_start() -> None\n\n"
                                   "Starts a group of changes that undo treats as one step."),
    noargs<image_undo_group_end>("undo_group_end",
                                 "undo_group_end() -> None\n\n"
                                 "Ends the group started by undo_group_start."),
    noargs<image_clean_all>("clean_all",
                            "clean_all() -> None\n\n"
                            "Marks the image as having no unsaved changes."),
    noargs<image_free_shadow>("free_shadow",
                              "free_shadow() -> None\n\n"
                              "Releases the image's shadow buffers."),
    noargs<image_duplicate>("duplicate",
                            "duplicate() -> morv.Image\n\n"
                            "A copy of the image, with all its layers and channels."),
    {nullptr, nullptr, 0, nullptr},
};

// Attributes.

PyObject *get_active_channel(PyObject *self, void *) {
  // The ID and the function that makes the wrapper are passed separately, so that an image without
  // an active channel gives None and no wrapper is made.
  return wrapper_or_none(morv_image_get_active_channel(wrapper_id(self)), channel_object_new);
}

int set_active_channel(PyObject *self, PyObject *value, void *) {
  // The value must be a morv.Channel or a subclass; None is refused, and clearing the active
  // channel is the job of unset_active_channel.
  if (!setter_accepts(value, "active_channel", is_channel)) return -1;
  gint32 channel = wrapper_id(value);
  // A channel of another image passes the type test, so whether it belongs to this image is for
  // the host to decide.
  if (!morv_image_set_active_channel(wrapper_id(self), channel))
    return raise_failure("could not set active channel (ID %d) on image (ID %d)", channel,
                         wrapper_id(self));
  return 0;
}

PyObject *get_active_drawable(PyObject *self, void *) {
  // The active drawable can be a layer or a channel, so drawable_from_id is used here instead of a
  // maker for one fixed type.
  return wrapper_or_none(morv_image_get_active_drawable(wrapper_id(self)), drawable_from_id);
}

// None stands for an image that has no active layer at the moment.
PyObject *get_active_layer(PyObject *self, void *) {
  return wrapper_or_none(morv_image_get_active_layer(wrapper_id(self)), layer_object_new);
}

int set_active_layer(PyObject *self, PyObject *value, void *) {
  // Just the type is tested here. There is no method to unset the active layer as there is for the
  // channel.
  if (!setter_accepts(value, "active_layer", is_layer)) return -1;
  gint32 layer = wrapper_id(value);
  if (!morv_image_set_active_layer(wrapper_id(self), layer))
    return raise_failure("could not set active layer (ID %d) on image (ID %d)", layer,
                         wrapper_id(self));
  return 0;
}

PyObject *get_channels(PyObject *self, void *) {
  gint count = 0;
  // The ID array and its count are handed to list_from_host and not touched afterwards. The list
  // is built anew at each access, so changing it in Python does not change the image.
  gint32 *IDs = morv_image_get_channels(wrapper_id(self), &count);
  return list_from_host(IDs, count, channel_object_new);
}

PyObject *get_colormap(PyObject *self, void *) {
  gint count = 0;
  GMem<guchar> colormap(morv_image_get_colormap(wrapper_id(self), &count));
  // An image for which the host has no colormap raises here; it gives neither None nor an empty
  // string.
  if (!colormap) return raise_error("could not get colormap for image (ID %d)", wrapper_id(self));
  // The host counts colours, not bytes, hence the factor of 3: 256 colours make a string of 768
  // bytes.
  return morv_bytes_from(reinterpret_cast<const char *>(colormap.get()), count * 3);
}

int set_colormap(PyObject *self, PyObject *value, void *) {
  // Rules out `del image.colormap`, which arrives as a null value, before the view is opened on
  // it.
  if (!setter_has_value(value, "colormap")) return -1;
  BytesView view;
  // Whatever error the view leaves is replaced by the general one. The view must outlive the host
  // call, because bytes points into it.
  if (!view.open(value)) {
    PyErr_SetString(PyExc_TypeError, "type mismatch");
    return -1;
  }
  const guchar *bytes = reinterpret_cast<const guchar *>(view.data());
  // Turns bytes into whole colours, rounding down: 768 bytes give 256 colours, and so do 770, the
  // last 2 being ignored. The cap keeps the cast to gint from overflowing.
  gint count = gint(std::min<Py_ssize_t>(view.size() / 3, G_MAXINT));
  if (!morv_image_set_colormap(wrapper_id(self), bytes, count))
    return raise_failure("could not set colormap on image (ID %d)", wrapper_id(self));
  return 0;
}

PyObject *get_filename(PyObject *self, void *) {
  // The helper handles the host's string, including the null that stands for an image without a
  // file name and becomes None.
  return str_from_host(morv_image_get_filename(wrapper_id(self)));
}

int set_filename(PyObject *self, PyObject *value, void *) {
  // The test is is_str, narrower than the one for a drawable's name, which names unicode text
  // explicitly.
  if (!setter_accepts(value, "filename", is_str)) return -1;
  GStr name(host_text(value));  // undecodable bytes of a file name go back as they came
  if (!name) return -1;
  // The host's refusal is reported as a TypeError, the exception type that this setter uses for a
  // bad value.
  if (!morv_image_set_filename(wrapper_id(self), name.get())) {
    PyErr_SetString(PyExc_TypeError, "could not set filename (possibly bad encoding)");
    return -1;
  }
  return 0;
}

// Having no floating selection is a normal state and gives None. When there is one, it is wrapped
// as a layer.
PyObject *get_floating_selection(PyObject *self, void *) {
  return wrapper_or_none(morv_image_get_floating_sel(wrapper_id(self)), layer_object_new);
}

PyObject *get_floating_sel_attached_to(PyObject *self, void *) {
  return wrapper_or_none(morv_image_floating_sel_attached_to(wrapper_id(self)), layer_object_new);
}

PyObject *get_layers(PyObject *self, void *) {
  gint count = 0;
  // Same pattern as the channels: count starts at 0 and is filled by the host together with the
  // array.
  gint32 *IDs = morv_image_get_layers(wrapper_id(self), &count);
  return list_from_host(IDs, count, layer_object_new);
}

// Read-only, unlike filename: the attribute table gives it no setter.
PyObject *get_name(PyObject *self, void *) {
  return str_from_host(morv_image_get_name(wrapper_id(self)));
}

PyObject *get_resolution(PyObject *self, void *) {
  // The values start at 0.0 and the host's result is not consulted, so a query that writes nothing
  // would read as (0.0, 0.0).
  gdouble x = 0.0, y = 0.0;
  morv_image_get_resolution(wrapper_id(self), &x, &y);
  return Py_BuildValue("(dd)", x, y);
}

int set_resolution(PyObject *self, PyObject *value, void *) {
  if (!setter_has_value(value, "resolution")) return -1;
  double x, y;
  // The sequence test lets lists through, but PyArg_ParseTuple then refuses anything that is not a
  // tuple, so [72.0, 72.0] ends in the error below. Ints are converted: (300, 300) is read as
  // 300.0 and 300.0.
  if (!PySequence_Check(value) || !PyArg_ParseTuple(value, "dd", &x, &y)) {
    // Drops the parser's own exception, if there is one, so that every wrong value gives the same
    // message.
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "type mismatch");
    return -1;
  }
  // Reached with two numbers of any size; a resolution out of range is turned down by the host and
  // reported as TypeError.
  if (!morv_image_set_resolution(wrapper_id(self), x, y)) {
    PyErr_SetString(PyExc_TypeError, "could not set resolution");
    return -1;
  }
  return 0;
}

// The selection mask is wrapped as a channel, so the drawable methods, such as get_pixel, work on
// it.
PyObject *get_selection(PyObject *self, void *) {
  return channel_object_new(morv_image_get_selection(wrapper_id(self)));
}

int set_tattoo_state(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "tattoo_state", is_int32)) return -1;
  // The host's result is not consulted, so any int of 32 bits is accepted without an error.
  morv_image_set_tattoo_state(wrapper_id(self), morv_int_as_long(value));
  return 0;
}

int set_unit(PyObject *self, PyObject *value, void *) {
  if (!setter_accepts(value, "unit", is_int32)) return -1;
  // Unlike tattoo_state, the host's answer counts here: a unit code it rejects raises TypeError
  // and the assignment fails.
  if (!morv_image_set_unit(wrapper_id(self), morv_int_as_long(value))) {
    PyErr_SetString(PyExc_TypeError, "could not set unit");
    return -1;
  }
  return 0;
}

// Paths are neither layers nor channels, so they come with their own maker, vectors_object_new,
// which the import functions use too.
PyObject *get_vectors(PyObject *self, void *) {
  gint count = 0;
  gint32 *IDs = morv_image_get_vectors(wrapper_id(self), &count);
  return list_from_host(IDs, count, vectors_object_new);
}

// An entry with a single function is read-only, and assigning to it raises AttributeError. Those
// with a second function can be set: active_channel, active_layer, colormap, filename, resolution,
// tattoo_state and unit.
PyGetSetDef image_getsets[] = {
    attribute<wrapper_get_id>("ID", "The image's ID in the host (an int)."),
    attribute<get_active_channel, set_active_channel>(
        "active_channel", "The active morv.Channel, or None; may be set to a morv.Channel."),
    attribute<get_active_drawable>("active_drawable", "The active layer or channel, or None."),
    attribute<get_active_layer, set_active_layer>(
        "active_layer", "The active morv.Layer, or None; may be set to a morv.Layer."),
    attribute<get_int<morv_image_base_type>>("base_type",
                                             "The image's base type: RGB, grey or indexed."),
    attribute<get_channels>("channels",
                            "The image's channels, a list of morv.Channel from the top."),
    attribute<get_colormap, set_colormap>(
        "colormap",
        "The colormap of an indexed image, a byte string of 3 bytes per colour; may be set."),
    attribute<get_bool<morv_image_is_dirty>>("dirty", "Whether the image has unsaved changes."),
    attribute<get_filename, set_filename>("filename",
                                          "The image's file name, or None; may be set."),
    attribute<get_floating_selection>("floating_selection",
                                      "The image's floating selection (a morv.Layer), or None."),
    attribute<get_floating_sel_attached_to>(
        "floating_sel_attached_to", "The layer the floating selection is attached to, or None."),
    attribute<get_int<morv_image_height>>("height", "The image's height in pixels."),
    attribute<get_layers>("layers", "The image's layers, a list of morv.Layer from the top."),
    attribute<get_name>("name", "The image's name, or None."),
    attribute<get_resolution, set_resolution>(
        "resolution",
        "The image's resolution (x, y) in pixels per inch; may be set to two floats."),
    attribute<get_selection>("selection", "The image's selection mask, a morv.Channel."),
    attribute<get_int<morv_image_get_tattoo_state>, set_tattoo_state>(
        "tattoo_state", "The next tattoo the image gives out; may be set."),
    attribute<get_int<morv_image_get_unit>, set_unit>(
        "unit", "The image's unit of measure (a host unit code); may be set."),
    attribute<get_vectors>("vectors", "The image's paths, a list of morv.Vectors."),
    attribute<get_int<morv_image_width>>("width", "The image's width in pixels."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject *image_repr(PyObject *self) {
  GStr name(morv_image_get_name(wrapper_id(self)));
  // A missing name is replaced by "(null)" because a null pointer must not be passed for %s. The
  // name is held in a GStr until the text has been formatted.
  return morv_text_from_format("<morv.Image '%s'>", name ? name.get() : "(null)");
}

int image_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("width", "height", "type");
  int width, height, type = 0;
  // Keywords are accepted here, in contrast to the constructors of morv.Channel and morv.Display.
  // Image(640, 480) leaves type at 0.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|i:morv.Image.__init__", kwlist, &width,
                                   &height, &type))
    return -1;
  gint32 ID = morv_image_new(width, height, type);
  // The ID is stored before the test, so a failed creation leaves the host's negative value in the
  // object. Calling __init__ again on a live object makes a second image and replaces the ID; the
  // first image is not deleted here.
  reinterpret_cast<ImageObject *>(self)->ID = ID;
  if (ID < 0)
    return raise_failure("could not create image (width: %d, height: %d, type: %d)", width, height,
                         type);
  return 0;
}

}  // namespace
}  // namespace morv

// Placed last because it refers to the functions and tables above. Comparison is the shared
// wrapper_compare, the same function that drawables and channels use.
PyTypeObject PyMorvImage_Type =
    morv::make_type("morv.Image", sizeof(ImageObject), [](PyTypeObject &type) {
      type.tp_doc =
          "Image(width, height, type=0)\n"
          "\n"
          "An image of the host: a new one of the given size and base type (RGB, grey,\n"
          "indexed), or a wrapper the module hands out for an existing one.";
      morv::set_compare<morv::wrapper_compare>(type);
      type.tp_repr = morv::image_repr;
      type.tp_methods = morv::image_methods;
      type.tp_getset = morv::image_getsets;
      type.tp_init = morv::image_init;
    });
