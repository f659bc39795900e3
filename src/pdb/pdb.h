// The procedural database as the Python object morv.pdb.
#ifndef MORV_PDB_PDB_H
#define MORV_PDB_PDB_H

#include "support/common.h"

// Its record is a bare PyObject.
extern PyTypeObject PyMorvPDB_Type;

namespace morv {

// A new morv.PDB object, or null when allocation fails.
PyObject *pdb_object_new();

}  // namespace morv

#endif
