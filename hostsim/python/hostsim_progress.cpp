// The host's progress for the hostsim control module: what it shows, and progress changes made
// as the host would make them, which reach every installed progress table.
#include "support/morv_compat.h"

#include "hostsim/progress.h"
#include "hostsim_module.h"

namespace hostsim_py {
namespace {

// Lets Python read and drive the host's progress. Each function here is a thin wrapper that parses
// its arguments, calls into hostsim and turns the outcome into a Python value or exception. No
// progress state is kept on this side, so a read shows what hostsim holds at that moment.
PyObject *py_progress(PyObject *, PyObject *) {
  const hostsim::ProgressState &state = hostsim::progress_state();
  // Both branches must yield a new reference, because the PyRef drops one when it goes out of
  // scope; hence the extra count on None. The O format below adds its own reference for the tuple.
  PyRef message(state.message ? morv_text_from(state.message->c_str())
                              : (Py_INCREF(Py_None), Py_None));
  if (!message) return nullptr;
  return Py_BuildValue("(OOOd)", state.active ? Py_True : Py_False, message.get(),
                       state.cancelable ? Py_True : Py_False, state.value);
}

PyObject *py_progress_start(PyObject *, PyObject *args) {
  const char *message = nullptr;
  int cancelable = 1;
  // The z format turns None into a null pointer, and cancelable keeps its preset 1 when omitted.
  // The text belongs to the argument object, so the pointer is good only during this call.
  if (!PyArg_ParseTuple(args, "z|i:progress_start", &message, &cancelable)) return nullptr;
  hostsim::progress_begin(message, cancelable != 0);
  Py_RETURN_NONE;
}

PyObject *py_progress_value(PyObject *, PyObject *args) {
  double value;
  if (!PyArg_ParseTuple(args, "d:progress_value", &value)) return nullptr;
  // The 0 to 1 range is not checked here; only a refusal by hostsim becomes a ValueError.
  if (!hostsim::progress_set_value(value)) {
    PyErr_SetString(PyExc_ValueError, "the progress value is not a number");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *py_progress_end(PyObject *, PyObject *) {
  hostsim::progress_end();
  Py_RETURN_NONE;
}

PyObject *py_progress_ids(PyObject *, PyObject *) {
  return string_list(hostsim::installed_progress_ids());
}

PyMethodDef progress_methods[] = {
    {"progress", py_progress, METH_NOARGS,
     "progress() -> (active, message, cancelable, value) of the host's progress"},
    {"progress_start", py_progress_start, METH_VARARGS,
     "progress_start(message, cancelable=1): start a progress (message None for none), or "
     "change the text of the active one"},
    {"progress_value", py_progress_value, METH_VARARGS,
     "progress_value(value): set the part done, 0 to 1"},
    {"progress_end", py_progress_end, METH_NOARGS, "progress_end(): end the active progress"},
    {"progress_ids", py_progress_ids, METH_NOARGS,
     "progress_ids() -> identifiers of the installed progress tables, in install order"},
    {nullptr, nullptr, 0, nullptr},
};

const MethodSection progress_section(progress_methods);

}  // namespace
}  // namespace hostsim_py
