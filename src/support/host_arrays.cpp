#include "support/host_arrays.h"

#include "support/morv_pyref.h"

namespace morv {

ProcedureResults run_host_procedure(const gchar *name, gint nparams, const ProcParam *params) {
  gint count = 0;
  ProcParam *records = morv_run_procedure2(name, &count, nparams, params);
  return ProcedureResults(records, count);
}

void free_strings(gchar **strings, gint count) {
  for (gint i = 0; i < count; i++) g_free(strings[i]);
  g_free(strings);
}

PyObject *StringArray::to_tuple() const {
  gint size = get() ? count() : 0;
  PyRef tuple(PyTuple_New(size));
  if (!tuple) return nullptr;
  for (gint i = 0; i < size; i++) {
    const gchar *text = (*this)[i];
    PyObject *item = morv_text_from(text ? text : "");
    if (!item) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

PyObject *StringArray::to_list() const {
  PyRef tuple(to_tuple());
  return tuple ? PySequence_List(tuple.get()) : nullptr;
}

}  // namespace morv
