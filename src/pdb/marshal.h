// Conversion between the host's parameter arrays and Python tuples.
#ifndef MORV_PDB_MARSHAL_H
#define MORV_PDB_MARSHAL_H

#include "support/common.h"

namespace morv {

// A new tuple of the values of `count` records (cut at a PARAM_END record), or null with an
// exception set. Takes ownership of nothing.
PyObject *params_to_tuple(int count, const ProcParam *params);

// What a procedure's `count` return values make for a Python caller: the one value itself,
// None for none (or a PARAM_END first), a tuple of two or more. Null with params_to_tuple's
// exception where that fails.
PyObject *params_to_result(int count, const ProcParam *params);

// A new g_malloc'ed array of count + 1 records converted from `args` by `defs`: record 0 is
// spare (PARAM_STATUS). Null with an exception set on failure, everything released. The caller
// releases the array with morv_destroy_params(array, count + 1).
ProcParam *tuple_to_params(PyObject *args, const ProcParamDef *defs, int count);

}  // namespace morv

#endif
