// The host's images, displays and deletion of its objects; fonts; the tile cache and the
// extension protocol; and the read-only settings of the user interface and environment.
#include "module/functions.h"
#include "objects/wrappers.h"
#include "support/common.h"

namespace morv {

PyObject *image_list(PyObject *, PyObject *) {
  gint count = 0;
  gint32 *ids = morv_image_list(&count);
  return list_from_host(ids, count, image_object_new);
}

PyObject *default_display(PyObject *, PyObject *) {
  return display_object_new(morv_default_display());
}

// The wrapper stays as it is, keeping the ID of the object now gone.
PyObject *delete_object(PyObject *, PyObject *args) {
  PyObject *object;
  if (!PyArg_ParseTuple(args, "O:delete", &object)) return nullptr;
  if (is_image(object))
    morv_image_delete(wrapper_id(object));
  else if (is_drawable(object))
    morv_drawable_delete(wrapper_id(object));
  else if (is_display(object))
    morv_display_delete(wrapper_id(object));
  return none();
}

PyObject *displays_flush(PyObject *, PyObject *) { return none_after<morv_displays_flush>(); }

PyObject *displays_reconnect(PyObject *, PyObject *args) {
  PyObject *old_image, *new_image;
  if (!PyArg_ParseTuple(args, "O!O!:displays_reconnect", &PyMorvImage_Type, &old_image,
                        &PyMorvImage_Type, &new_image))
    return nullptr;
  gint32 old_id = wrapper_id(old_image), new_id = wrapper_id(new_image);
  return none_or_error(morv_displays_reconnect(old_id, new_id),
                       "could not reconnect the displays of image (ID %d) to image (ID %d)", old_id,
                       new_id);
}

PyObject *fonts_refresh(PyObject *, PyObject *) {
  return none_or_error(morv_fonts_refresh(), "could not refresh fonts");
}

// Unlike the gradients, no font at all is a failure.
PyObject *fonts_get_list(PyObject *, PyObject *args, PyObject *kwargs) {
  return filtered_names(args, kwargs, "|s:fonts_get_list", morv_fonts_get_list,
                        "could not get font list");
}

PyObject *tile_cache_size(PyObject *, PyObject *args) {
  long kilobytes;
  if (!PyArg_ParseTuple(args, "l:tile_cache_size", &kilobytes)) return nullptr;
  morv_tile_cache_size(static_cast<gulong>(kilobytes));
  return none();
}

PyObject *tile_cache_ntiles(PyObject *, PyObject *args) {
  long ntiles;
  if (!PyArg_ParseTuple(args, "l:tile_cache_ntiles", &ntiles)) return nullptr;
  morv_tile_cache_ntiles(static_cast<gulong>(ntiles));
  return none();
}

PyObject *tile_width(PyObject *, PyObject *) { return morv_int_from(morv_tile_width()); }
PyObject *tile_height(PyObject *, PyObject *) { return morv_int_from(morv_tile_height()); }

PyObject *extension_ack(PyObject *, PyObject *) { return none_after<morv_extension_ack>(); }
PyObject *extension_enable(PyObject *, PyObject *) { return none_after<morv_extension_enable>(); }

PyObject *extension_process(PyObject *, PyObject *args) {
  unsigned int timeout;
  if (!PyArg_ParseTuple(args, "I:extension_process", &timeout)) return nullptr;
  morv_extension_process(timeout);
  return none();
}

// Strings the host keeps come back as str, or None when the host gives none.
PyObject *host_gamma(PyObject *, PyObject *) { return PyFloat_FromDouble(morv_gamma()); }
PyObject *install_cmap(PyObject *, PyObject *) { return boolean(morv_install_cmap()); }
PyObject *min_colors(PyObject *, PyObject *) { return morv_int_from(morv_min_colors()); }
PyObject *gtkrc(PyObject *, PyObject *) { return str_from_kept(morv_gtkrc()); }
PyObject *show_tool_tips(PyObject *, PyObject *) { return boolean(morv_show_tool_tips()); }
PyObject *show_help_button(PyObject *, PyObject *) { return boolean(morv_show_help_button()); }
PyObject *check_size(PyObject *, PyObject *) { return morv_int_from(morv_check_size()); }
PyObject *check_type(PyObject *, PyObject *) { return morv_int_from(morv_check_type()); }
PyObject *wm_class(PyObject *, PyObject *) { return str_from_kept(morv_wm_class()); }
PyObject *display_name(PyObject *, PyObject *) { return str_from_kept(morv_display_name()); }
PyObject *monitor_number(PyObject *, PyObject *) { return morv_int_from(morv_monitor_number()); }
PyObject *get_progname(PyObject *, PyObject *) { return str_from_kept(morv_get_progname()); }

PyObject *personal_rc_file(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("basename");
  const char *basename;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:personal_rc_file", kwlist, &basename))
    return nullptr;
  return str_from_host(morv_personal_rc_file(basename));
}

PyObject *checks_get_shades(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("type");
  int type;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i:checks_get_shades", kwlist, &type))
    return nullptr;
  if (type < 0 || type > 5) {
    PyErr_SetString(PyExc_ValueError, "Invalid check type");
    return nullptr;
  }
  guchar first = 0, second = 0;
  morv_checks_get_shades(type, &first, &second);
  return Py_BuildValue("(ii)", int(first), int(second));
}

PyObject *user_directory(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("type");
  PyObject *object;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:user_directory", kwlist, &object))
    return nullptr;
  gint type = 0;
  if (pygobject_api->enum_get_value(morv_user_directory_get_type(), object, &type) != 0)
    return nullptr;
  return str_from_kept(morv_user_directory(type));
}

}  // namespace morv
