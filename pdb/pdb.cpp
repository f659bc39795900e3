// morv.PDB: the procedural database as a Python object.
#include "module/common.h"
#include "module/types.h"

PyTypeObject PyMorvPDB_Type = morv::make_type("morv.PDB", sizeof(PyObject), [](PyTypeObject &type) {
  (void)type;
});
