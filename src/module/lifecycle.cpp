// The plug-in's life: handing control to the host library, the host's callbacks into the
// script, and the functions that end the plug-in or talk to the user.
#include "module/lifecycle.h"

#include <string>

#include "module/functions.h"
#include "pdb/marshal.h"
#include "support/common.h"

namespace morv {
namespace {

enum Slot { FIRST, SECOND, QUERY, RUN, SLOT_COUNT };

// The script's callables, one reference each; they and the record outlive main().
PyObject *callables[SLOT_COUNT];
PlugInCallbacks plugin_info;

// Copies sys.argv into `copy` as the NULL-terminated string array morv_main takes; false with
// a TypeError set when sys.argv is not a list of strings.
bool copy_sys_argv(StringArray &copy) {
  PyObject *argv = PySys_GetObject(const_cast<char *>("argv"));
  if (!argv || !PyList_Check(argv)) {
    PyErr_SetString(PyExc_TypeError, "sys.argv must be a list of strings");
    return false;
  }
  Py_ssize_t size = PyList_GET_SIZE(argv);
  for (Py_ssize_t i = 0; i < size; i++) {
    if (!morv_text_check(PyList_GET_ITEM(argv, i))) {
      PyErr_SetString(PyExc_TypeError, "sys.argv must be a list of strings");
      return false;
    }
  }
  gchar **strings = g_new0(gchar *, size + 1);
  copy.reset(strings, static_cast<gint>(size));
  for (Py_ssize_t i = 0; i < size; i++) {
    strings[i] = host_text(PyList_GET_ITEM(argv, i));  // arguments the shell gave, as it gave them
    if (!strings[i]) return false;
  }
  return true;
}

// The slot's callable, kept alive for the call even if the script replaces it meanwhile.
PyRef callable_in(Slot slot) { return PyRef::borrowed(callables[slot]); }

void call_without_arguments(Slot slot) {
  PyRef callable = callable_in(slot);
  if (!callable) return;
  PyRef result(PyObject_CallObject(callable.get(), nullptr));
  if (!result) PyErr_Print();
}

void first_callback() { call_without_arguments(FIRST); }
void second_callback() { call_without_arguments(SECOND); }
void query_callback() { call_without_arguments(QUERY); }

// The str of the procedure name the host ran last: a procedure run over and over passes the
// script an equal str each time.
PyObject *last_name;

// run(name, arguments); takes the reference to `arguments`.
PyObject *call_run(PyObject *run, const gchar *name, PyObject *arguments) {
  PyRef owned_arguments(arguments);
  PyRef text(name ? reused_str(last_name, name) : none());
  if (!text) return nullptr;
  return morv_call_two(run, text.get(), arguments);
}

// "Type: text", the last line of a traceback, of the pending exception (left pending); empty
// when it cannot be told.
std::string exception_summary() {
  FetchedError error;
  error.normalize();
  std::string summary;
  PyRef name(error.type() ? PyObject_GetAttrString(error.type(), "__name__") : nullptr);
  PyRef text(error.value() ? PyObject_Str(error.value()) : nullptr);
  GStr name_text(name ? host_text(name.get()) : nullptr);
  GStr value_text(text ? host_text(text.get()) : nullptr);
  PyErr_Clear();
  if (name_text) summary = name_text.get();
  if (value_text && *value_text.get()) summary += std::string(": ") + value_text.get();
  error.restore();
  return summary;
}

// A run the script's run function ended with an exception: its summary becomes the host's
// error of the run (what the host's failure line and a caller's morv_get_pdb_error show),
// unless the exception says the script has told the host already (host_error_set), then the
// traceback is shown.
void report_run_failure() {
  PyObject *value = nullptr, *type = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  bool told = value && PyObject_HasAttrString(value, "host_error_set");
  PyErr_Restore(type, value, traceback);
  if (!told) {
    std::string summary = exception_summary();
    if (!summary.empty()) {
      FetchedError pending;
      run_host_procedure("morv-pdb-set-error", PARAM_STRING, summary.c_str());
      pending.restore();
    }
  }
  PyErr_Print();
}

void answer_status(MorvStatus status, gint32 *nreturn_vals, ProcParam **return_vals) {
  ProcParam *record = g_new0(ProcParam, 1);
  record->type = PARAM_STATUS;
  record->data.d_status = status;
  *nreturn_vals = 1;
  *return_vals = record;
}

}  // namespace

void run_callback(const gchar *name, gint32 nparams, const ProcParam *params, gint32 *nreturn_vals,
                  ProcParam **return_vals) {
  ParamDefs value_defs;
  {
    GStr blurb, help, author, copyright, date;
    gint proc_type = 0;
    ParamDefs arg_defs;
    gboolean known = morv_procedural_db_proc_info(
        name, blurb.out(), help.out(), author.out(), copyright.out(), date.out(), &proc_type,
        arg_defs.count_out(), value_defs.count_out(), arg_defs.out(), value_defs.out());
    // Without the return-value definitions no result could be converted: run nothing.
    if (!known) return answer_status(STATUS_EXECUTION_ERROR, nreturn_vals, return_vals);
  }

  PyRef arguments(params_to_tuple(nparams, params));
  if (!arguments) {
    PyErr_Clear();
    return answer_status(STATUS_CALLING_ERROR, nreturn_vals, return_vals);
  }

  PyRef run = callable_in(RUN);
  if (!run) {
    raise_error("a run procedure must be provided");
    PyErr_Print();
    return answer_status(STATUS_EXECUTION_ERROR, nreturn_vals, return_vals);
  }
  PyRef result(call_run(run.get(), name, arguments.release()));
  if (!result) {
    report_run_failure();
    return answer_status(STATUS_EXECUTION_ERROR, nreturn_vals, return_vals);
  }

  ProcParam *values = tuple_to_params(result.get(), value_defs.get(), value_defs.count());
  gint nvalues = value_defs.count();
  value_defs.reset();
  if (!values) {
    PyErr_Clear();
    return answer_status(STATUS_EXECUTION_ERROR, nreturn_vals, return_vals);
  }
  result.reset();
  values[0].type = PARAM_STATUS;
  values[0].data.d_status = STATUS_SUCCESS;
  *nreturn_vals = nvalues + 1;
  *return_vals = values;
}

PyObject *plugin_main(PyObject *, PyObject *args) {
  PyObject *given[SLOT_COUNT];
  if (!PyArg_ParseTuple(args, "OOOO:main", &given[FIRST], &given[SECOND], &given[QUERY],
                        &given[RUN]))
    return nullptr;
  for (PyObject *callable : given) {
    if (callable != Py_None && !PyCallable_Check(callable))
      return raise_error("arguments must be callable");
  }
  if (given[QUERY] == Py_None) return raise_error("a query procedure must be provided");

  // Copied before anything is stored, so that a bad sys.argv leaves the plug-in as it was.
  StringArray argv;
  if (!copy_sys_argv(argv)) return nullptr;

  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (given[slot] == Py_None) continue;
    PyObject *previous = callables[slot];
    Py_INCREF(given[slot]);
    callables[slot] = given[slot];
    Py_XDECREF(previous);
  }
  if (given[FIRST] != Py_None) plugin_info.init_proc = first_callback;
  if (given[SECOND] != Py_None) plugin_info.quit_proc = second_callback;
  plugin_info.query_proc = query_callback;
  if (given[RUN] != Py_None) plugin_info.run_proc = run_callback;

  morv_main(&plugin_info, argv.count(), argv.get());
  // The callbacks clear what the script raised; anything still pending is not ours to hide.
  if (PyErr_Occurred()) return nullptr;
  return none();
}

PyObject *plugin_quit(PyObject *, PyObject *) { morv_quit(); }

PyObject *plugin_message(PyObject *, PyObject *args) {
  const char *text;
  if (!PyArg_ParseTuple(args, "s:message", &text)) return nullptr;
  morv_message(text);
  return none();
}

PyObject *plugin_exit(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("force");
  int force = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:exit", kwlist, &force)) return nullptr;
  ProcedureResults results = run_host_procedure("morv-quit", static_cast<gint>(PARAM_INT32), force);
  if (results.status() != STATUS_SUCCESS) return raise_error("error while exiting");
  return none();
}

}  // namespace morv
