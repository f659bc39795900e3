// morv.PDBFunction: a procedure of the procedural database, callable from Python.
#ifndef MORV_PDB_PROCEDURE_H
#define MORV_PDB_PROCEDURE_H

#include "support/common.h"

extern PyTypeObject PyMorvPDBFunction_Type;

namespace morv {

// A snapshot of one procedure's definition. An object made by calling the type directly has
// every field null or zero: it stands for no procedure.
struct PdbFunctionObject {
  PyObject_HEAD
  const gchar *name;  // the name looked up by, used for the call; kept after the fields
  // The host's texts (blurb, help, author, copyright, date) and type code, held until the Python
  // members are first read: a call needs none of them, and most lookups end in a call.
  gchar *texts[5];
  gint32 proc_type_code;
  PyObject *proc_name;
  PyObject *proc_blurb;
  PyObject *proc_help;
  PyObject *proc_author;
  PyObject *proc_copyright;
  PyObject *proc_date;
  PyObject *proc_type;
  PyObject *params;
  PyObject *return_vals;
  gint32 nparams;
  gint32 nreturn_vals;
  bool run_mode;  // the first parameter takes the run mode
  ProcParamDef *param_defs;
  ProcParamDef *return_defs;
};

// A new morv.PDBFunction for the procedure called `name`, or null with morv.error
// "procedure not found".
PyObject *pdb_function_lookup(const char *name);

// A new morv.PDBFunction from the host's description of a procedure; the name is copied, the
// five texts (g_malloc'd) and both definition arrays become the object's (and are released if it
// cannot be made).
PyObject *pdb_function_new(const char *name, gchar *blurb, gchar *help, gchar *author,
                           gchar *copyright, gchar *date, int proc_type, int nparams,
                           int nreturn_vals, ProcParamDef *params, ProcParamDef *return_vals);

}  // namespace morv

#endif
