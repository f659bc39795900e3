// morv.Parasite: the record behind it and the constructor other files use.
#ifndef MORV_OBJECTS_PARASITE_H
#define MORV_OBJECTS_PARASITE_H

#include "include/morv_api.h"
#include "objects/wrappers.h"
#include "support/common.h"

extern PyTypeObject PyMorvParasite_Type;

namespace morv {

struct ParasiteObject {
  PyObject_HEAD
  MorvParasite *para;  // owned; null until __init__ succeeds
};

// A new morv.Parasite owning `parasite` (freed with the object, or at once if the object
// cannot be made); None for a null record.
PyObject *parasite_object_new(MorvParasite *parasite);

inline bool is_parasite(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvParasite_Type); }

// The record of a morv.Parasite, or null with morv.error set when it has none yet.
MorvParasite *parasite_record(PyObject *parasite);

// The parasite methods of a kind of wrapper (image, drawable) over its host calls. Each message
// takes what the call was given (a parasite name for those with %s), then the wrapper's ID.
struct ParasiteOwner {
  MorvParasite *(*find)(gint32, const gchar *);
  gboolean (*attach)(gint32, const MorvParasite *);
  gboolean (*attach_new)(gint32, const gchar *, guint32, guint32, gconstpointer);
  gboolean (*detach)(gint32, const gchar *);
  gboolean (*list)(gint32, gint *, gchar ***);
  const char *attach_message;
  const char *attach_new_message;
  const char *detach_message;
  const char *list_message;
};

template <const ParasiteOwner &owner>
PyObject *owner_parasite_find(PyObject *self, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:parasite_find", &name)) return nullptr;
  return parasite_object_new(owner.find(wrapper_id(self), name));
}

template <const ParasiteOwner &owner>
PyObject *owner_parasite_attach(PyObject *self, PyObject *args) {
  PyObject *parasite;
  if (!PyArg_ParseTuple(args, "O!:parasite_attach", &PyMorvParasite_Type, &parasite))
    return nullptr;
  const MorvParasite *record = parasite_record(parasite);
  if (!record) return nullptr;
  if (owner.attach(wrapper_id(self), record)) return none();
  const gchar *name = morv_parasite_name(record);
  return raise_error(owner.attach_message, name ? name : "(null)", wrapper_id(self));
}

template <const ParasiteOwner &owner>
PyObject *owner_attach_new_parasite(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("name", "flags", "data");
  const char *name;
  int flags;
  DataArg data;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "si" MORV_DATA_FORMAT ":attach_new_parasite",
                                   kwlist, &name, &flags, MORV_DATA_TARGETS(data)) ||
      !data.fits_int())
    return nullptr;
  return none_or_error(
      owner.attach_new(wrapper_id(self), name, guint32(flags), guint32(data.length()), data.data()),
      owner.attach_new_message, name, wrapper_id(self));
}

template <const ParasiteOwner &owner>
PyObject *owner_parasite_detach(PyObject *self, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:parasite_detach", &name)) return nullptr;
  return none_or_error(owner.detach(wrapper_id(self), name), owner.detach_message, name,
                       wrapper_id(self));
}

template <const ParasiteOwner &owner>
PyObject *owner_parasite_list(PyObject *self, PyObject *) {
  StringArray names;
  if (!owner.list(wrapper_id(self), names.count_out(), names.out()))
    return raise_error(owner.list_message, wrapper_id(self));
  return names.to_tuple();
}

// Help texts of the parasite methods, the same for every owner.
constexpr char parasite_find_doc[] =
    "parasite_find(name) -> morv.Parasite or None\n\n"
    "The parasite called name attached to the object, or None.";
constexpr char parasite_attach_doc[] =
    "parasite_attach(parasite) -> None\n\n"
    "Attaches the morv.Parasite to the object.";
constexpr char attach_new_parasite_doc[] =
    "attach_new_parasite(name, flags, data) -> None\n\n"
    "Attaches a new parasite made of name, the int flags and the byte string data to the\n"
    "object.";
constexpr char parasite_detach_doc[] =
    "parasite_detach(name) -> None\n\n"
    "Removes the parasite called name from the object.";
constexpr char parasite_list_doc[] =
    "parasite_list() -> tuple\n\n"
    "The names of the parasites attached to the object.";

}  // namespace morv

#endif
