// morv.Parasite: the record behind it and the constructor other files use.
#ifndef MORV_OBJECTS_PARASITE_H
#define MORV_OBJECTS_PARASITE_H

#include "module/common.h"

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

}  // namespace morv

#endif
