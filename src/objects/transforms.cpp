// The transform methods of morv.Drawable: each parses its arguments, hands them unchanged to
// the host's transform of the same name and turns the resulting drawable ID into its answer.
#include "objects/transforms.h"

#include <tuple>

#include "objects/wrappers.h"

namespace morv {
namespace {

// The three forms differ in their optional arguments; only the full form's recursion level
// has a default other than 0.
enum class Form { full, simple, with_defaults };

// The arguments after the drawable ID, deduced from the host function's signature.
template <typename... Args>
std::tuple<Args...> arguments_of(gint32 (*)(gint32, Args...));

// The wrapper itself when the host transformed it in place, a wrapper of the new drawable
// when it made one (a floating selection), morv.error with the verb on -1.
PyObject *drawable_transform_result(PyObject *self, gint32 result, const char *verb) {
  gint32 id = wrapper_id(self);
  // With a wrapper of drawable 7, a result of 7 gives back the same Python object, 12 gives a new
  // wrapper and -1 raises the error.
  if (result == id) {
    // self is borrowed from the caller while a method's result must be a new reference, hence the
    // extra count.
    Py_INCREF(self);
    return self;
  }
  if (result == -1) return raise_error("could not %s drawable (ID %d)", verb, id);
  return drawable_object_new(nullptr, result);
}

// Shared body of all the methods below. The format needs one code for each host argument after the
// ID, in the same order: d for a double, i for an int. The parser takes the addresses as C
// varargs, so the compiler does not catch a mismatch, and a wrong code would write the wrong
// number of bytes into a value.
template <auto host, Form form>
PyObject *transform(PyObject *self, PyObject *args, PyObject *kwargs, const char *format,
                    char **kwlist, const char *verb) {
  // arguments_of is named only inside decltype, so it needs no body. The braces zero each value,
  // and the parser leaves omitted optional arguments alone, so those reach the host as 0.
  decltype(arguments_of(host)) values{};
  constexpr std::size_t count = std::tuple_size_v<decltype(values)>;
  // The full form ends in recursion_level, clip_result, so the level is second from last: flip has
  // 9 values and sets index 7. In the other forms that position holds something else, such as axis
  // in the simple flip. It must be set before parsing, so that a given level overrides it.
  if constexpr (form == Form::full) std::get<count - 2>(values) = 3;  // recursion_level
  bool parsed = std::apply(
      [&](auto &...value) {
        // Values are taken by reference here so that the parser fills the tuple itself; the call
        // to the host below takes copies.
        return PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, &value...) != 0;
      },
      values);
  // The parser has already set the Python exception, and the host has not been called yet.
  if (!parsed) return nullptr;
  gint32 result =
      std::apply([&](auto... value) { return host(wrapper_id(self), value...); }, values);
  return drawable_transform_result(self, result, verb);
}

// Keyword lists: the geometry, then what its form adds.
template <typename... Names>
constexpr auto full_form(Names... geometry) {
  // Adds five names, matched in the formats by "ii|iii": direction and interpolation are required,
  // the last three optional. A change to this tail has to be made in each full format too, and in
  // the index used for recursion_level.
  return keyword_list(geometry..., "transform_direction", "interpolation", "supersample",
                      "recursion_level", "clip_result");
}

template <typename... Names>
constexpr auto default_form(Names... geometry) {
  // Adds two names, matched by "|ii" in the formats. Both are optional and 0 when left out.
  return keyword_list(geometry..., "interpolate", "clip_result");
}

}  // namespace

// Called with only its six required arguments, it sends supersample 0, recursion_level 3 and
// clip_result 0. The text after the colon in the format is the name Python shows in argument
// errors.
PyObject *drawable_transform_flip(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = full_form("x0", "y0", "x1", "y1");
  return transform<morv_drawable_transform_flip, Form::full>(
      self, args, kwargs, "ddddii|iii:transform_flip", kwlist, "flip");
}

PyObject *drawable_transform_flip_simple(PyObject *self, PyObject *args, PyObject *kwargs) {
  // Written out in full because neither helper's tail fits: clip_result is the only optional
  // argument.
  static constexpr auto kwlist = keyword_list("flip_type", "auto_center", "axis", "clip_result");
  return transform<morv_drawable_transform_flip_simple, Form::simple>(
      self, args, kwargs, "iid|i:transform_flip_simple", kwlist, "flip");
}

PyObject *drawable_transform_flip_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = default_form("x0", "y0", "x1", "y1");
  return transform<morv_drawable_transform_flip_default, Form::with_defaults>(
      self, args, kwargs, "dddd|ii:transform_flip_default", kwlist, "flip");
}

// Eight coordinates, two for each of four points, and the five common values make 13, so the
// default level goes to index 11. The verb ends in "to" because "drawable (ID ...)" follows it in
// the error message.
PyObject *drawable_transform_perspective(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = full_form("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3");
  return transform<morv_drawable_transform_perspective, Form::full>(
      self, args, kwargs, "ddddddddii|iii:transform_perspective", kwlist,
      "apply perspective transform to");
}

PyObject *drawable_transform_perspective_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = default_form("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3");
  return transform<morv_drawable_transform_perspective_default, Form::with_defaults>(
      self, args, kwargs, "dddddddd|ii:transform_perspective_default", kwlist,
      "apply perspective transform to");
}

// Only the angle is a double. The five required ints are auto_center, the two centre coordinates,
// the direction and the interpolation.
PyObject *drawable_transform_rotate(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = full_form("angle", "auto_center", "center_x", "center_y");
  return transform<morv_drawable_transform_rotate, Form::full>(
      self, args, kwargs, "diiiii|iii:transform_rotate", kwlist, "rotate");
}

// No doubles at all: rotate_type is an int, where the other two rotations take an angle.
PyObject *drawable_transform_rotate_simple(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      keyword_list("rotate_type", "auto_center", "center_x", "center_y", "clip_result");
  return transform<morv_drawable_transform_rotate_simple, Form::simple>(
      self, args, kwargs, "iiii|i:transform_rotate_simple", kwlist, "rotate");
}

PyObject *drawable_transform_rotate_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = default_form("angle", "auto_center", "center_x", "center_y");
  return transform<morv_drawable_transform_rotate_default, Form::with_defaults>(
      self, args, kwargs, "diii|ii:transform_rotate_default", kwlist, "rotate");
}

// Has the same names and format as transform_flip; only the host function and the verb differ.
PyObject *drawable_transform_scale(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = full_form("x0", "y0", "x1", "y1");
  return transform<morv_drawable_transform_scale, Form::full>(
      self, args, kwargs, "ddddii|iii:transform_scale", kwlist, "scale");
}

PyObject *drawable_transform_scale_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = default_form("x0", "y0", "x1", "y1");
  return transform<morv_drawable_transform_scale_default, Form::with_defaults>(
      self, args, kwargs, "dddd|ii:transform_scale_default", kwlist, "scale");
}

// The int shear_type comes before the double magnitude, so the format starts with "id".
PyObject *drawable_transform_shear(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = full_form("shear_type", "magnitude");
  return transform<morv_drawable_transform_shear, Form::full>(
      self, args, kwargs, "idii|iii:transform_shear", kwlist, "shear");
}

PyObject *drawable_transform_shear_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = default_form("shear_type", "magnitude");
  return transform<morv_drawable_transform_shear_default, Form::with_defaults>(
      self, args, kwargs, "id|ii:transform_shear_default", kwlist, "shear");
}

// Seven doubles, then the five common values: 12 in all, with the default level at index 10.
PyObject *drawable_transform_2d(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      full_form("source_x", "source_y", "scale_x", "scale_y", "angle", "dest_x", "dest_y");
  return transform<morv_drawable_transform_2d, Form::full>(
      self, args, kwargs, "dddddddii|iii:transform_2d", kwlist, "apply 2d transform to");
}

PyObject *drawable_transform_2d_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      default_form("source_x", "source_y", "scale_x", "scale_y", "angle", "dest_x", "dest_y");
  return transform<morv_drawable_transform_2d_default, Form::with_defaults>(
      self, args, kwargs, "ddddddd|ii:transform_2d_default", kwlist, "apply 2d transform to");
}

// The nine coefficients are separate arguments, row by row, not a nested sequence. With the common
// five they make 14 values, and the default level lands at index 12.
PyObject *drawable_transform_matrix(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      full_form("coeff_0_0", "coeff_0_1", "coeff_0_2", "coeff_1_0", "coeff_1_1", "coeff_1_2",
                "coeff_2_0", "coeff_2_1", "coeff_2_2");
  return transform<morv_drawable_transform_matrix, Form::full>(
      self, args, kwargs, "dddddddddii|iii:transform_matrix", kwlist,
      "apply 2d matrix transform to");
}

// Eleven values: the nine coefficients, which are required, and the two optional ints.
PyObject *drawable_transform_matrix_default(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist =
      default_form("coeff_0_0", "coeff_0_1", "coeff_0_2", "coeff_1_0", "coeff_1_1", "coeff_1_2",
                   "coeff_2_0", "coeff_2_1", "coeff_2_2");
  return transform<morv_drawable_transform_matrix_default, Form::with_defaults>(
      self, args, kwargs, "ddddddddd|ii:transform_matrix_default", kwlist,
      "apply 2d matrix transform to");
}

}  // namespace morv
