// morv.PDBFunction: a procedure of the procedural database, callable from Python.
#include "module/common.h"
#include "module/types.h"

PyTypeObject PyMorvPDBFunction_Type = morv::make_type("morv.PDBFunction", sizeof(PyObject), [](PyTypeObject &type) {
  (void)type;
});
