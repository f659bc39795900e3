// The transform methods of morv.Drawable, in the order of its method table.
#ifndef MORV_OBJECTS_TRANSFORMS_H
#define MORV_OBJECTS_TRANSFORMS_H

#include "support/morv_compat.h"

namespace morv {

// Declares entry points that take Python's positional and keyword arguments, so the method table
// must register them as keyword methods. Each returns a new reference, either to self or to a
// wrapper of the drawable the host made, or null with an exception set. The plain names take a
// direction and interpolation settings, those ending in _default take just an interpolate switch,
// and the _simple ones exist only for flip and rotate.
PyObject *drawable_transform_flip(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_flip_simple(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_flip_default(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_perspective(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_perspective_default(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_rotate(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_rotate_simple(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_rotate_default(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_scale(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_scale_default(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_shear(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_shear_default(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_2d(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_2d_default(PyObject *self, PyObject *args, PyObject *kwargs);
// Takes nine separate numbers, coeff_0_0 to coeff_2_2, before the transform settings.
PyObject *drawable_transform_matrix(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *drawable_transform_matrix_default(PyObject *self, PyObject *args, PyObject *kwargs);

}  // namespace morv

#endif
