// Wrapper records of host objects and the constructors that turn IDs into them.
#ifndef MORV_OBJECTS_WRAPPERS_H
#define MORV_OBJECTS_WRAPPERS_H

#include "include/morv_api.h"
#include "objects/channel.h"
#include "objects/display.h"
#include "objects/drawable.h"
#include "objects/image.h"
#include "objects/layer.h"
#include "objects/vectors.h"
#include "support/common.h"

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

// The ID a wrapper stands for: every wrapper record keeps it first after the object header.
inline gint32 wrapper_id(PyObject *wrapper) { return reinterpret_cast<ImageObject *>(wrapper)->ID; }

// The wrapper's host handle, fetched on first use; the wrapper owns it from then on.
MorvDrawable *drawable_ensure_handle(DrawableObject *drawable);
// The same for pixel work: null with morv.error set when the host gives no handle.
MorvDrawable *drawable_pixel_handle(DrawableObject *drawable);
// A wrapper initialised again lets go of the handle of the drawable it stood for.
void drawable_forget_handle(DrawableObject *drawable);

// `format` (one %s) filled with the drawable's name, "(null)" when the host gives none.
PyObject *repr_with_name(const char *format, gint32 drawable_ID);

// Shared slots of the wrapper types, installed by each type's own file.
void drawable_dealloc(PyObject *self);
// Wrappers compare by ID; larger IDs sort first.
int wrapper_compare(PyObject *left, PyObject *right);
extern PyGetSetDef id_getset[];  // the read-only ID attribute, for types whose table is only it

// The read-only ID getter, for types that list it in a larger table.
PyObject *wrapper_get_id(PyObject *self, void *closure);

// Getters of an int or a bool the host reads for the wrapper's ID.
template <gint (*get)(gint32)>
PyObject *get_int(PyObject *self, void *) {
  return morv_int_from(get(wrapper_id(self)));
}

template <gboolean (*get)(gint32)>
PyObject *get_bool(PyObject *self, void *) {
  return boolean(get(wrapper_id(self)));
}

// The module functions _id2image, _id2drawable, _id2display and _id2vectors (the module's
// function table, module/init.cpp): the wrapper of an ID, None for a negative one.
PyObject *id2image(PyObject *, PyObject *args);
PyObject *id2drawable(PyObject *, PyObject *args);
PyObject *id2display(PyObject *, PyObject *args);
PyObject *id2vectors(PyObject *, PyObject *args);

}  // namespace morv

#endif
