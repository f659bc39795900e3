// morv.Vectors: a path of an image, made of strokes (objects/vectors_stroke.cpp).
#include "objects/vectors.h"

#include "objects/parasite.h"
#include "objects/wrappers.h"

namespace morv {
namespace {

// Presents a host path to Python as an object known by its ID. Methods and attributes pass that ID
// to the host on each use, so what they read is the host's current state and not a copy kept here.
// vectors_init creates the path and stores its ID, which the rest relies on. The parasite methods
// are templates from objects/parasite.h, bound to this type's host calls by vectors_parasites.
// Strokes leave as wrapper objects and are accepted back either as such or as plain IDs.
PyObject *vectors_remove_stroke(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("stroke");
  PyObject *stroke;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:remove_stroke", kwlist, &stroke))
    return nullptr;
  gint32 stroke_ID;
  if (is_int(stroke)) {
    // Checked before the cast, which would otherwise cut the number down and could name another
    // stroke: 4294967297 would become 1.
    if (!is_int32(stroke)) {
      PyErr_SetString(PyExc_OverflowError, "stroke ID does not fit in 32 bits");
      return nullptr;
    }
    stroke_ID = gint32(morv_int_value(stroke));
  } else if (is_stroke(stroke)) {
    // The stroke's own vectors ID is not compared with this object's.
    stroke_ID = reinterpret_cast<VectorsStrokeObject *>(stroke)->ID;
  } else {
    PyErr_SetString(PyExc_TypeError,
                    "stroke must be a morv.VectorsBezierStroke object or an Integer");
    return nullptr;
  }
  morv_vectors_remove_stroke(wrapper_id(self), stroke_ID);
  return none();
}

PyObject *vectors_to_selection(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      keyword_list("operation", "antialias", "feather", "feather_radius_x", "feather_radius_y");
  // The parser leaves omitted arguments alone, so these values are the real defaults;
  // to_selection() sends 2, 1, 0, 0.0, 0.0. The help text in vectors_methods repeats them and has
  // to be kept in step.
  int operation = 2, antialias = 1, feather = 0;
  double radius_x = 0.0, radius_y = 0.0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|iiidd:to_selection", kwlist, &operation,
                                   &antialias, &feather, &radius_x, &radius_y))
    return nullptr;
  morv_vectors_to_selection(wrapper_id(self), operation, antialias, feather, radius_x, radius_y);
  return none();
}

// Vectors objects have no attach_new_parasite.
constexpr ParasiteOwner vectors_parasites = {
    morv_vectors_parasite_find,
    morv_vectors_parasite_attach,
    nullptr,
    morv_vectors_parasite_detach,
    morv_vectors_parasite_list,
    "could not attach parasite '%s' to vectors (ID %d)",
    nullptr,
    "could not detach parasite '%s' from vectors (ID %d)",
    "could not list parasites on vectors (ID %d)",
};

// owner_attach_new_parasite must stay out of this table while vectors_parasites has a null
// attach_new, because that template calls the pointer without testing it.
PyMethodDef vectors_methods[] = {
    keywords<vectors_remove_stroke>(
        "remove_stroke",
        "remove_stroke(stroke) -> None\n\n"
        "Removes the stroke (a morv.VectorsStroke or a stroke ID) from the path."),
    keywords<vectors_to_selection>(
        "to_selection",
        "to_selection(operation=2, antialias=1, feather=0, feather_radius_x=0.0,\n"
        "             feather_radius_y=0.0) -> None\n"
        "\n"
        "Makes the path into a selection, combined with the current one by the host's channel\n"
        "operation (2: replace), antialiased and feathered as asked."),
    varargs<owner_parasite_find<vectors_parasites>>("parasite_find", parasite_find_doc),
    varargs<owner_parasite_attach<vectors_parasites>>("parasite_attach", parasite_attach_doc),
    varargs<owner_parasite_detach<vectors_parasites>>("parasite_detach", parasite_detach_doc),
    noargs<owner_parasite_list<vectors_parasites>>("parasite_list", parasite_list_doc),
    {nullptr, nullptr, 0, nullptr},
};

// Attributes.

PyObject *get_image(PyObject *self, void *) {
  return image_object_new(morv_vectors_get_image(wrapper_id(self)));
}

// None when the host gives no name.
PyObject *get_name(PyObject *self, void *) {
  return str_from_host(morv_vectors_get_name(wrapper_id(self)));
}

// Two checks because str and unicode are separate types on Python 2; a name may be either.
bool is_text(PyObject *value) { return morv_text_check(value) || PyUnicode_Check(value); }

int set_name(PyObject *self, PyObject *value, void *) {
  // Python calls a setter with a null value for "del path.name", so this test has to stand before
  // anything that reads value.
  if (!setter_accepts(value, "name", is_text)) return -1;
  GStr name(host_text(value));
  // If the text cannot be converted, the host is not called and the path keeps its name.
  if (!name) return -1;
  morv_vectors_set_name(wrapper_id(self), name.get());
  return 0;
}

// Setters of an int property; the host's result is not consulted.
template <gboolean (*set)(gint32, gint), const char *name>
int set_int(PyObject *self, PyObject *value, void *) {
  // Makes sure the value fits before it is narrowed to gint; name only serves the error message.
  if (!setter_accepts(value, name, is_int32)) return -1;
  set(wrapper_id(self), gint(morv_int_value(value)));
  return 0;
}

// Named arrays because a string literal cannot be a template argument. Each serves both as the
// attribute's name in vectors_getsets and as the name set_int gives in its errors.
constexpr char visible[] = "visible";
constexpr char linked[] = "linked";
constexpr char tattoo[] = "tattoo";

// Every stroke as a morv.VectorsBezierStroke, whatever its kind in the host.
PyObject *get_strokes(PyObject *self, void *) {
  // Starts at 0 so that the count is defined even if the host does not write one.
  gint count = 0;
  gint32 *IDs = morv_vectors_get_strokes(wrapper_id(self), &count);
  // Each stroke object gets the path's ID along with its own.
  return list_from_host(
      IDs, count, [self](gint32 ID) { return bezier_stroke_object_new(wrapper_id(self), ID); });
}

// Entries with a single function have no setter. visible and linked are read through get_bool but
// set through set_int, so assignment is checked as for a 32-bit int.
PyGetSetDef vectors_getsets[] = {
    attribute<wrapper_get_id>("ID", "The path's ID in the host (an int)."),
    attribute<get_image>("image", "The morv.Image the path belongs to, or None."),
    attribute<get_name, set_name>("name", "The path's name (a str); may be set."),
    attribute<get_bool<morv_vectors_get_visible>, set_int<morv_vectors_set_visible, visible>>(
        visible, "Whether the path is visible; may be set."),
    attribute<get_bool<morv_vectors_get_linked>, set_int<morv_vectors_set_linked, linked>>(
        linked, "Whether the path is linked to others for transforms; may be set."),
    attribute<get_int<morv_vectors_get_tattoo>, set_int<morv_vectors_set_tattoo, tattoo>>(
        tattoo, "The path's tattoo, an int that stays the same for its whole life; may be set."),
    attribute<get_strokes>("strokes", "The path's strokes, a list of morv.VectorsBezierStroke."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject *vectors_repr(PyObject *self) {
  // Held in a GStr until the text has been formatted. A null name is shown as "(null)", since %s
  // must not be given a null pointer.
  GStr name(morv_vectors_get_name(wrapper_id(self)));
  return morv_text_from_format("<morv.Vectors '%s'>", name ? name.get() : "(null)");
}

// The O! in the format admits only morv.Image objects and their subclasses, so wrapper_id(image)
// reads a real image wrapper.
int vectors_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("image", "name");
  PyObject *image;
  const char *name;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!s:morv.Vectors.__init__", kwlist,
                                   &PyMorvImage_Type, &image, &name))
    return -1;
  gint32 ID = morv_vectors_new(wrapper_id(image), name);
  // Stored before the test, so a failed __init__ leaves the host's negative ID here and not an
  // earlier one. A second __init__ that succeeds points the object at a new path; nothing here
  // deletes the former one.
  reinterpret_cast<VectorsObject *>(self)->ID = ID;
  if (ID < 0)
    return raise_failure("could not create vectors '%s' on image (ID %d)", name, wrapper_id(image));
  return 0;
}

}  // namespace
}  // namespace morv

// No tp_dealloc is set here, unlike for morv.Parasite: the object refers to the path by ID and has
// no record of its own to free.
PyTypeObject PyMorvVectors_Type =
    morv::make_type("morv.Vectors", sizeof(VectorsObject), [](PyTypeObject &type) {
      type.tp_doc =
          "Vectors(image, name)\n"
          "\n"
          "A path of the host: a new, empty one in image, or a wrapper of an existing one.";
      morv::set_compare<morv::wrapper_compare>(type);
      type.tp_repr = morv::vectors_repr;
      type.tp_methods = morv::vectors_methods;
      type.tp_getset = morv::vectors_getsets;
      type.tp_init = morv::vectors_init;
    });
