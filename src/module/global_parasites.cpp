// The host's global parasites: named data kept apart from any image. The five functions take
// positional arguments only.
#include "module/functions.h"
#include "objects/parasite.h"
#include "support/common.h"

namespace morv {

// The lookup result goes to parasite_object_new unchecked, so an unknown name is handled by that
// constructor and raises nothing here.
PyObject *global_parasite_find(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:parasite_find", &name)) return nullptr;
  return parasite_object_new(morv_parasite_find(name));
}

PyObject *global_parasite_attach(PyObject *, PyObject *args) {
  PyObject *parasite;
  // O! makes the parser raise TypeError for anything that is not a morv.Parasite or a subclass, so
  // parasite_record below is given an object of the right layout.
  if (!PyArg_ParseTuple(args, "O!:parasite_attach", &PyMorvParasite_Type, &parasite))
    return nullptr;
  const MorvParasite *record = parasite_record(parasite);
  if (!record) return nullptr;
  if (morv_parasite_attach(record)) return none();
  // The name is fetched for the error message alone, and may be null, which must not reach the %s.
  const gchar *name = morv_parasite_name(record);
  return raise_error("could not attach parasite '%s'", name ? name : "(null)");
}

PyObject *global_attach_new_parasite(PyObject *, PyObject *args) {
  const char *name;
  int flags;
  DataArg data;
  // The length check runs only after a successful parse, since data is not filled in before that;
  // both failures return null with the exception already set.
  if (!PyArg_ParseTuple(args, "si" MORV_DATA_FORMAT ":attach_new_parasite", &name, &flags,
                        MORV_DATA_TARGETS(data)) ||
      !data.fits_int())
    return nullptr;
  // The length travels separately from the bytes. The signed flags keep their bit pattern in the
  // cast, so -1 arrives as 0xFFFFFFFF.
  return none_or_error(
      morv_attach_new_parasite(name, guint32(flags), guint32(data.length()), data.data()),
      "could not attach new parasite '%s'", name);
}

PyObject *global_parasite_detach(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:parasite_detach", &name)) return nullptr;
  return none_or_error(morv_parasite_detach(name), "could not detach parasite '%s'", name);
}

PyObject *global_parasite_list(PyObject *, PyObject *) {
  StringArray names;
  // The host reports the count and the array through two out pointers, and a false return is an
  // error, distinct from a successful call that lists no names.
  if (!morv_parasite_list(names.count_out(), names.out()))
    return raise_error("could not list parasites");
  return names.to_tuple();
}

}  // namespace morv
