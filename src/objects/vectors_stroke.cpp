// morv.VectorsStroke and morv.VectorsBezierStroke: the strokes of a vectors object, their
// geometry, transforms and segments. Stroke calls are made for their effect: the host's result
// is not consulted.
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "objects/vectors.h"
#include "objects/wrappers.h"

namespace morv {
namespace {

using Stroke = VectorsStrokeObject;

Stroke *as_stroke(PyObject *self) { return reinterpret_cast<Stroke *>(self); }

// Parses exactly as many doubles as `values` holds.
template <std::size_t count>
bool parse_doubles(PyObject *args, PyObject *kwargs, const char *format, char **kwlist,
                   std::array<double, count> &values) {
  return std::apply(
      [&](auto &...value) {
        return PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, &value...) != 0;
      },
      values);
}

// A method whose doubles go to the host after the two IDs; None.
template <typename... Doubles>
PyObject *stroke_effect(const Stroke *self, PyObject *args, PyObject *kwargs, const char *format,
                        char **kwlist, gboolean (*host)(gint32, gint32, Doubles...)) {
  std::array<double, sizeof...(Doubles)> values{};
  if (!parse_doubles(args, kwargs, format, kwlist, values)) return nullptr;
  std::apply([&](auto... value) { host(self->vectors_ID, self->ID, value...); }, values);
  return none();
}

// (list of the doubles in array order, closed as a bool); the host's array is released.
PyObject *coordinates_and_closed(gdouble *owned, gint count, gboolean closed) {
  PyRef list(list_from_host(owned, count, PyFloat_FromDouble));
  if (!list) return nullptr;
  PyRef result(PyTuple_New(2));
  if (!result) return nullptr;
  PyTuple_SET_ITEM(result.get(), 0, list.release());
  PyTuple_SET_ITEM(result.get(), 1, boolean(closed));
  return result.release();
}

// A double offset as the host's int: truncated toward zero, held within 32 bits.
gint truncated(double offset) {
  if (std::isnan(offset)) return 0;
  return gint(std::clamp(std::trunc(offset), double(G_MININT32), double(G_MAXINT32)));
}

// Stroke methods.

PyObject *stroke_get_length(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("precision");
  double precision;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d:get_length", kwlist, &precision))
    return nullptr;
  return PyFloat_FromDouble(morv_vectors_stroke_get_length(self->vectors_ID, self->ID, precision));
}

PyObject *stroke_get_point_at_dist(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("dist", "precision");
  double dist, precision;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dd:get_point_at_dist", kwlist, &dist, &precision))
    return nullptr;
  gdouble x = 0.0, y = 0.0, slope = 0.0;
  gboolean valid = FALSE;
  morv_vectors_stroke_get_point_at_dist(self->vectors_ID, self->ID, dist, precision, &x, &y, &slope,
                                        &valid);
  PyRef result(PyTuple_New(4));
  if (!result) return nullptr;
  const gdouble coordinates[] = {x, y, slope};
  for (int i = 0; i < 3; i++) {
    PyObject *item = PyFloat_FromDouble(coordinates[i]);
    if (!item) return nullptr;
    PyTuple_SET_ITEM(result.get(), i, item);
  }
  PyTuple_SET_ITEM(result.get(), 3, boolean(valid));
  return result.release();
}

PyObject *stroke_close(Stroke *self, PyObject *) {
  morv_vectors_stroke_close(self->vectors_ID, self->ID);
  return none();
}

PyObject *stroke_translate(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("off_x", "off_y");
  double off_x, off_y;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dd:translate", kwlist, &off_x, &off_y))
    return nullptr;
  morv_vectors_stroke_translate(self->vectors_ID, self->ID, truncated(off_x), truncated(off_y));
  return none();
}

PyObject *stroke_scale(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("scale_x", "scale_y");
  return stroke_effect(self, args, kwargs, "dd:scale", kwlist, morv_vectors_stroke_scale);
}

PyObject *stroke_rotate(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("center_x", "center_y", "angle");
  return stroke_effect(self, args, kwargs, "ddd:rotate", kwlist, morv_vectors_stroke_rotate);
}

PyObject *stroke_flip(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("flip_type", "axis");
  int flip_type;
  double axis;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "id:flip", kwlist, &flip_type, &axis))
    return nullptr;
  morv_vectors_stroke_flip(self->vectors_ID, self->ID, flip_type, axis);
  return none();
}

PyObject *stroke_flip_free(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x1", "y1", "x2", "y2");
  return stroke_effect(self, args, kwargs, "dddd:flip_free", kwlist, morv_vectors_stroke_flip_free);
}

PyObject *stroke_interpolate(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("precision");
  double precision;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d:interpolate", kwlist, &precision))
    return nullptr;
  gint count = 0;
  gboolean closed = FALSE;
  gdouble *coordinates =
      morv_vectors_stroke_interpolate(self->vectors_ID, self->ID, precision, &count, &closed);
  return coordinates_and_closed(coordinates, count, closed);
}

PyMethodDef stroke_methods[] = {
    keywords<stroke_get_length>("get_length",
                                "get_length(precision) -> float\n\n"
                                "The length of the stroke, measured to the given precision."),
    keywords<stroke_get_point_at_dist>(
        "get_point_at_dist",
        "get_point_at_dist(dist, precision) -> (x, y, slope, valid)\n\n"
        "The point at distance dist along the stroke, the slope there, and whether the stroke\n"
        "is that long."),
    noargs<stroke_close>("close",
                         "close() -> None\n\n"
                         "Closes the stroke, joining its end to its start."),
    keywords<stroke_translate>("translate",
                               "translate(off_x, off_y) -> None\n\n"
                               "Moves the stroke by (off_x, off_y)."),
    keywords<stroke_scale>("scale",
                           "scale(scale_x, scale_y) -> None\n\n"
                           "Scales the stroke by the two factors."),
    keywords<stroke_rotate>("rotate",
                            "rotate(center_x, center_y, angle) -> None\n\n"
                            "Rotates the stroke by angle (degrees) about (center_x, center_y)."),
    keywords<stroke_flip>("flip",
                          "flip(flip_type, axis) -> None\n\n"
                          "Flips the stroke horizontally or vertically (flip_type) about axis."),
    keywords<stroke_flip_free>("flip_free",
                               "flip_free(x1, y1, x2, y2) -> None\n\n"
                               "Flips the stroke about the line through (x1, y1) and (x2, y2)."),
    keywords<stroke_interpolate>(
        "interpolate",
        "interpolate(precision) -> (list, bool)\n\n"
        "The stroke as a polyline: a flat list of coordinates at the given precision, and\n"
        "whether the stroke is closed."),
    {nullptr, nullptr, 0, nullptr},
};

// Stroke attributes.

PyObject *stroke_get_id(Stroke *self, void *) { return morv_int_from(self->ID); }

PyObject *stroke_get_vectors_id(Stroke *self, void *) { return morv_int_from(self->vectors_ID); }

PyObject *stroke_get_points(Stroke *self, void *) {
  gint count = 0;
  gdouble *points = nullptr;
  gboolean closed = FALSE;
  morv_vectors_stroke_get_points(self->vectors_ID, self->ID, &count, &points, &closed);
  return coordinates_and_closed(points, count, closed);
}

PyGetSetDef stroke_getsets[] = {
    attribute<stroke_get_id>("ID", "The stroke's ID within its path (an int)."),
    attribute<stroke_get_vectors_id>("vectors_ID", "The ID of the path the stroke belongs to."),
    attribute<stroke_get_points>(
        "points", "The stroke's control points: a (list of coordinates, closed) tuple."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Strokes sort by descending vectors ID, then by descending stroke ID.
int stroke_compare(PyObject *left, PyObject *right) {
  const Stroke *a = as_stroke(left), *b = as_stroke(right);
  if (a->vectors_ID != b->vectors_ID) return a->vectors_ID > b->vectors_ID ? -1 : 1;
  if (a->ID != b->ID) return a->ID > b->ID ? -1 : 1;
  return 0;
}

constexpr char stroke_format[] = "<morv.VectorsStroke %d of morv.Vectors '%s'>";
constexpr char bezier_format[] = "<morv.VectorsBezierStroke %d of morv.Vectors '%s'>";

template <const char *format>
PyObject *stroke_repr(PyObject *self) {
  const Stroke *stroke = as_stroke(self);
  GStr name(morv_vectors_get_name(stroke->vectors_ID));
  return morv_text_from_format(format, int(stroke->ID), name ? name.get() : "(null)");
}

// Bezier strokes: creation and segments.

// A method of the class: the class itself comes as `self` and is not used.
PyMethodDef class_method(PyMethodDef method) {
  method.ml_flags |= METH_CLASS;
  return method;
}

PyObject *bezier_new_moveto(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("vectors", "x0", "y0");
  PyObject *vectors;
  double x0, y0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!dd:new_moveto", kwlist, &PyMorvVectors_Type,
                                   &vectors, &x0, &y0))
    return nullptr;
  gint32 vectors_ID = wrapper_id(vectors);
  return bezier_stroke_object_new(vectors_ID,
                                  morv_vectors_bezier_stroke_new_moveto(vectors_ID, x0, y0));
}

PyObject *bezier_new_ellipse(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      keyword_list("vectors", "x0", "y0", "radius_x", "radius_y", "angle");
  PyObject *vectors;
  double x0, y0, radius_x, radius_y, angle;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!ddddd:new_ellipse", kwlist, &PyMorvVectors_Type,
                                   &vectors, &x0, &y0, &radius_x, &radius_y, &angle))
    return nullptr;
  gint32 vectors_ID = wrapper_id(vectors);
  return bezier_stroke_object_new(vectors_ID, morv_vectors_bezier_stroke_new_ellipse(
                                                  vectors_ID, x0, y0, radius_x, radius_y, angle));
}

PyObject *bezier_lineto(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x0", "y0");
  return stroke_effect(self, args, kwargs, "dd:lineto", kwlist, morv_vectors_bezier_stroke_lineto);
}

PyObject *bezier_conicto(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x0", "y0", "x1", "y1");
  return stroke_effect(self, args, kwargs, "dddd:conicto", kwlist,
                       morv_vectors_bezier_stroke_conicto);
}

PyObject *bezier_cubicto(Stroke *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("x0", "y0", "x1", "y1", "x2", "y2");
  return stroke_effect(self, args, kwargs, "dddddd:cubicto", kwlist,
                       morv_vectors_bezier_stroke_cubicto);
}

PyMethodDef bezier_methods[] = {
    class_method(keywords<bezier_new_moveto>(
        "new_moveto",
        "new_moveto(vectors, x0, y0) -> morv.VectorsBezierStroke\n\n"
        "Starts a new Bezier stroke at (x0, y0) in the morv.Vectors vectors.")),
    class_method(keywords<bezier_new_ellipse>(
        "new_ellipse",
        "new_ellipse(vectors, x0, y0, radius_x, radius_y, angle) -> morv.VectorsBezierStroke\n\n"
        "Adds an ellipse centred at (x0, y0) with the two radii, rotated by angle, to the\n"
        "morv.Vectors vectors, as a new Bezier stroke.")),
    keywords<bezier_lineto>("lineto",
                            "lineto(x0, y0) -> None\n\n"
                            "Extends the stroke by a straight line to (x0, y0)."),
    keywords<bezier_conicto>(
        "conicto",
        "conicto(x0, y0, x1, y1) -> None\n\n"
        "Extends the stroke by a quadratic curve with control point (x0, y0) to (x1, y1)."),
    keywords<bezier_cubicto>(
        "cubicto",
        "cubicto(x0, y0, x1, y1, x2, y2) -> None\n\n"
        "Extends the stroke by a cubic curve with control points (x0, y0) and (x1, y1) to (x2,\n"
        "y2)."),
    {nullptr, nullptr, 0, nullptr},
};

// The control points as `points` gives them: a flat sequence of floats, x and y of three
// control points (incoming handle, anchor, outgoing handle) for each anchor. False with a
// TypeError for anything else.
bool read_controlpoints(PyObject *controlpoints, std::vector<gdouble> &coordinates) {
  PyRef items(PySequence_Fast(controlpoints, "controlpoints must be a sequence of floats"));
  if (!items) return false;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
  if (count == 0 || count % 6 != 0 || count > G_MAXINT) {
    PyErr_Format(PyExc_TypeError,
                 "controlpoints must hold 6 floats for each anchor (x and y of three control "
                 "points), for one anchor or more; got %zd items",
                 count);
    return false;
  }
  coordinates.resize(std::size_t(count));
  for (Py_ssize_t i = 0; i < count; i++) {
    PyObject *item = PySequence_Fast_GET_ITEM(items.get(), i);
    if (!is_float(item)) {
      PyErr_Format(PyExc_TypeError, "controlpoints must be floats, but item %zd is of type %.100s",
                   i, Py_TYPE(item)->tp_name);
      return false;
    }
    coordinates[std::size_t(i)] = PyFloat_AS_DOUBLE(item);
  }
  return true;
}

// morv.VectorsBezierStroke(vectors, controlpoints, closed=0): a new stroke on `vectors` from
// the control points, so that VectorsBezierStroke(vectors, *stroke.points) copies a stroke.
int bezier_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("vectors", "controlpoints", "closed");
  PyObject *vectors, *controlpoints;
  int closed = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!O|i:morv.VectorsBezierStroke.__init__", kwlist,
                                   &PyMorvVectors_Type, &vectors, &controlpoints, &closed))
    return -1;
  std::vector<gdouble> coordinates;
  if (!read_controlpoints(controlpoints, coordinates)) return -1;
  const gint32 vectors_ID = wrapper_id(vectors);
  const gint32 ID = morv_vectors_stroke_new_from_points(vectors_ID, gint(coordinates.size()),
                                                        coordinates.data(), closed);
  if (ID < 0) return raise_failure("could not create stroke on vectors (ID %d)", vectors_ID);
  as_stroke(self)->vectors_ID = vectors_ID;
  as_stroke(self)->ID = ID;
  return 0;
}

}  // namespace

PyObject *bezier_stroke_object_new(gint32 vectors_ID, gint32 stroke_ID) {
  Stroke *self = PyObject_NEW(Stroke, &PyMorvVectorsBezierStroke_Type);
  if (!self) return nullptr;
  self->vectors_ID = vectors_ID;
  self->ID = stroke_ID;
  return reinterpret_cast<PyObject *>(self);
}

}  // namespace morv

// Freeing is the inherited one: the record's memory only.
PyTypeObject PyMorvVectorsStroke_Type = morv::make_type(
    "morv.VectorsStroke", sizeof(morv::VectorsStrokeObject), [](PyTypeObject &type) {
      type.tp_doc = "A stroke of a path: one connected run of its segments, made by the path.";
      type.tp_flags |= Py_TPFLAGS_BASETYPE;
      morv::set_compare<morv::stroke_compare>(type);
      type.tp_repr = morv::stroke_repr<morv::stroke_format>;
      type.tp_methods = morv::stroke_methods;
      type.tp_getset = morv::stroke_getsets;
    });

PyTypeObject PyMorvVectorsBezierStroke_Type = morv::make_type(
    "morv.VectorsBezierStroke", sizeof(morv::VectorsStrokeObject), [](PyTypeObject &type) {
      type.tp_doc =
          "VectorsBezierStroke(vectors, controlpoints, closed=0)\n"
          "\n"
          "A Bezier stroke of a path: a new one in the morv.Vectors vectors, from a flat sequence\n"
          "of control point coordinates, closed if closed is true.";
      type.tp_base = &PyMorvVectorsStroke_Type;
      morv::set_compare<morv::stroke_compare>(type);
      type.tp_repr = morv::stroke_repr<morv::bezier_format>;
      type.tp_methods = morv::bezier_methods;
      type.tp_init = morv::bezier_init;
    });
