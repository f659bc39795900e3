// Constructors, freeing and comparison of the wrappers of host objects.
#include "objects/wrappers.h"

namespace morv {
namespace {

template <typename Record>
PyObject *wrap_id(PyTypeObject *type, gint32 ID) {
  Record *self = PyObject_NEW(Record, type);
  if (!self) return nullptr;
  self->ID = ID;
  return reinterpret_cast<PyObject *>(self);
}

PyObject *wrap_drawable(PyTypeObject *type, gint32 ID) {
  PyObject *self = wrap_id<DrawableObject>(type, ID);
  if (self) reinterpret_cast<DrawableObject *>(self)->drawable = nullptr;
  return self;
}

// The _id2image family: a negative ID is None without asking the host.
template <PyObject *(*make)(gint32)>
PyObject *id_to_wrapper(PyObject *args, const char *format) {
  int ID;
  if (!PyArg_ParseTuple(args, format, &ID)) return nullptr;
  if (ID < 0) return none();
  return make(ID);
}

}  // namespace

PyObject *drawable_from_id(gint32 ID) { return drawable_object_new(nullptr, ID); }

PyObject *image_object_new(gint32 ID) {
  if (!morv_image_is_valid(ID)) return none();
  return wrap_id<ImageObject>(&PyMorvImage_Type, ID);
}

PyObject *display_object_new(gint32 ID) {
  if (!morv_display_is_valid(ID)) return none();
  return wrap_id<DisplayObject>(&PyMorvDisplay_Type, ID);
}

PyObject *vectors_object_new(gint32 ID) {
  if (!morv_vectors_is_valid(ID)) return none();
  return wrap_id<VectorsObject>(&PyMorvVectors_Type, ID);
}

PyObject *layer_object_new(gint32 ID) {
  if (!morv_drawable_is_valid(ID) || !morv_drawable_is_layer(ID)) return none();
  return wrap_drawable(&PyMorvLayer_Type, ID);
}

PyObject *channel_object_new(gint32 ID) {
  if (!morv_drawable_is_valid(ID) || !morv_drawable_is_channel(ID)) return none();
  return wrap_drawable(&PyMorvChannel_Type, ID);
}

PyObject *drawable_object_new(MorvDrawable *drawable, gint32 ID) {
  if (drawable) ID = drawable->drawable_id;
  if (!morv_drawable_is_valid(ID)) return none();
  PyObject *self = morv_drawable_is_layer(ID) ? layer_object_new(ID) : channel_object_new(ID);
  if (self && drawable && is_drawable(self)) {
    // The handle already belongs to another wrapper (a tile's or a region's drawable); this
    // wrapper takes its own hold on it so that each can detach it when freed.
    reinterpret_cast<DrawableObject *>(self)->drawable = morv_drawable_get(ID);
  }
  return self;
}

MorvDrawable *drawable_ensure_handle(DrawableObject *self) {
  if (!self->drawable) self->drawable = morv_drawable_get(self->ID);
  return self->drawable;
}

MorvDrawable *drawable_pixel_handle(DrawableObject *self) {
  MorvDrawable *handle = drawable_ensure_handle(self);
  if (!handle) raise_error("could not get the pixels of drawable (ID %d)", self->ID);
  return handle;
}

void drawable_forget_handle(DrawableObject *self) {
  if (self->drawable) morv_drawable_detach(self->drawable);
  self->drawable = nullptr;
}

PyObject *repr_with_name(const char *format, gint32 drawable_ID) {
  GStr name(morv_drawable_get_name(drawable_ID));
  return morv_text_from_format(format, name ? name.get() : "(null)");
}

void drawable_dealloc(PyObject *self) {
  drawable_forget_handle(reinterpret_cast<DrawableObject *>(self));
  PyObject_DEL(self);
}

int wrapper_compare(PyObject *left, PyObject *right) {
  gint32 a = wrapper_id(left), b = wrapper_id(right);
  if (a == b) return 0;
  return a > b ? -1 : 1;
}

PyObject *wrapper_get_id(PyObject *self, void *) { return morv_int_from(wrapper_id(self)); }

PyGetSetDef id_getset[] = {
    attribute<wrapper_get_id>("ID", "The object's ID in the host (an int)."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject *id2image(PyObject *, PyObject *args) {
  return id_to_wrapper<image_object_new>(args, "i:_id2image");
}
PyObject *id2drawable(PyObject *, PyObject *args) {
  return id_to_wrapper<drawable_from_id>(args, "i:_id2drawable");
}
PyObject *id2display(PyObject *, PyObject *args) {
  return id_to_wrapper<display_object_new>(args, "i:_id2display");
}
PyObject *id2vectors(PyObject *, PyObject *args) {
  return id_to_wrapper<vectors_object_new>(args, "i:_id2vectors");
}

}  // namespace morv
