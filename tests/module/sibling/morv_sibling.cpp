// A sibling extension module that reaches morv only through its published record.
#include "include/morv_api.h"

#include <string>

#include "host/libmorv.h"
#include "support/morv_pyref.h"

namespace {

PyObject *api_error(PyObject *, PyObject *) {
  return morv::PyRef::borrowed(morv_api->error).release();
}

PyObject *api_types(PyObject *, PyObject *) {
  return Py_BuildValue("(OOOOOO)", morv_api->image_type, morv_api->display_type,
                       morv_api->drawable_type, morv_api->layer_type, morv_api->channel_type,
                       morv_api->vectors_type);
}

// make(kind, ID): the wrapper made by the record's constructor of that kind.
PyObject *make(PyObject *, PyObject *args) {
  const char *kind;
  int ID;
  if (!PyArg_ParseTuple(args, "si:make", &kind, &ID)) return nullptr;
  const std::string name(kind);
  if (name == "image") return morv_api->image_new(ID);
  if (name == "display") return morv_api->display_new(ID);
  if (name == "drawable") return morv_api->drawable_new(nullptr, ID);
  if (name == "layer") return morv_api->layer_new(ID);
  if (name == "channel") return morv_api->channel_new(ID);
  if (name == "vectors") return morv_api->vectors_new(ID);
  PyErr_Format(PyExc_ValueError, "unknown kind %s", kind);
  return nullptr;
}

// wrap_handle(ID): a wrapper built from a host handle, as tiles and regions build theirs. The
// handle fetched here is given back at once, so the wrapper's own hold is all that remains.
PyObject *wrap_handle(PyObject *, PyObject *args) {
  int ID;
  if (!PyArg_ParseTuple(args, "i:wrap_handle", &ID)) return nullptr;
  MorvDrawable *handle = morv_drawable_get(ID);
  if (!handle) {
    PyErr_SetString(PyExc_ValueError, "no such drawable");
    return nullptr;
  }
  PyObject *wrapper = morv_api->drawable_new(handle, 0);
  morv_drawable_detach(handle);
  return wrapper;
}

PyMethodDef functions[] = {
    {"wrap_handle", wrap_handle, METH_VARARGS, nullptr},
    {"api_error", api_error, METH_NOARGS, nullptr},
    {"api_types", api_types, METH_NOARGS, nullptr},
    {"make", make, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MORV_MODULE_INIT(morv_sibling) {
  if (morv_api_import() < 0) MORV_INIT_RESULT(nullptr);
  PyObject *module = morv_module_new("morv_sibling", functions, nullptr);
  MORV_INIT_RESULT(module);
}
