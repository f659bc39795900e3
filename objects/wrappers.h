// Wrapper records of host objects and the constructors that turn IDs into them.
#ifndef MORV_OBJECTS_WRAPPERS_H
#define MORV_OBJECTS_WRAPPERS_H

#include "include/morv_api.h"
#include "module/common.h"

extern PyTypeObject PyMorvImage_Type;
extern PyTypeObject PyMorvDisplay_Type;
extern PyTypeObject PyMorvDrawable_Type;
extern PyTypeObject PyMorvLayer_Type;
extern PyTypeObject PyMorvChannel_Type;
extern PyTypeObject PyMorvVectors_Type;

namespace morv {

PyObject *image_object_new(gint32 ID);
PyObject *display_object_new(gint32 ID);
PyObject *drawable_object_new(MorvDrawable *drawable, gint32 ID);
PyObject *layer_object_new(gint32 ID);
PyObject *channel_object_new(gint32 ID);
PyObject *vectors_object_new(gint32 ID);

// The wrapper's host handle, fetched on first use; the wrapper owns it from then on.
MorvDrawable *drawable_ensure_handle(DrawableObject *drawable);

inline bool is_image(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvImage_Type); }
inline bool is_display(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvDisplay_Type); }
inline bool is_drawable(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvDrawable_Type); }
inline bool is_layer(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvLayer_Type); }
inline bool is_channel(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvChannel_Type); }
inline bool is_vectors(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvVectors_Type); }

// Shared slots of the wrapper types, installed by each type's own file.
void drawable_dealloc(PyObject *self);
int drawable_compare(PyObject *left, PyObject *right);
int image_compare(PyObject *left, PyObject *right);
int vectors_compare(PyObject *left, PyObject *right);
extern PyGetSetDef id_getset[];  // the read-only ID attribute, for types whose table is only it

// The read-only ID getter, for types that list it in a larger table.
PyObject *wrapper_get_id(PyObject *self, void *closure);

}  // namespace morv

#endif
