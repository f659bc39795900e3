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

// Any drawable by ID: a layer or a channel wrapper, None for an unknown ID.
PyObject *drawable_from_id(gint32 ID);

// A host result of -1 is None; any other ID goes through the constructor.
inline PyObject *wrapper_or_none(gint32 ID, PyObject *(*make)(gint32)) {
  if (ID == -1) return none();
  return make(ID);
}

// The IDs the wrappers stand for.
inline gint32 image_id(PyObject *image) { return reinterpret_cast<ImageObject *>(image)->ID; }
inline gint32 drawable_id(PyObject *drawable) {
  return reinterpret_cast<DrawableObject *>(drawable)->ID;
}

// The wrapper's host handle, fetched on first use; the wrapper owns it from then on.
MorvDrawable *drawable_ensure_handle(DrawableObject *drawable);
// The same for pixel work: null with morv.error set when the host gives no handle.
MorvDrawable *drawable_pixel_handle(DrawableObject *drawable);
// A wrapper initialised again lets go of the handle of the drawable it stood for.
void drawable_forget_handle(DrawableObject *drawable);

// `format` (one %s) filled with the drawable's name, "(null)" when the host gives none.
PyObject *repr_with_name(const char *format, gint32 drawable_ID);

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
