// The procedural database as the Python object morv.pdb, and its procedure objects.
#ifndef MORV_PDB_PDB_H
#define MORV_PDB_PDB_H

#include "module/common.h"

namespace morv {

// A new morv.PDB object, or null when allocation fails.
PyObject *pdb_object_new();

// A new morv.PDBFunction for the procedure called `name`, or null with morv.error
// "procedure not found".
PyObject *pdb_function_lookup(const char *name);

// A new morv.PDBFunction from the host's description of a procedure; the texts are copied,
// both definition arrays become the object's (and are released if it cannot be made).
PyObject *pdb_function_new(const char *name, const char *blurb, const char *help,
                           const char *author, const char *copyright, const char *date,
                           int proc_type, int nparams, int nreturn_vals, ProcParamDef *params,
                           ProcParamDef *return_vals);

}  // namespace morv

#endif
