// Procedures from Python for the hostsim control module: test procedures whose implementation
// is a Python callable, and running any procedure with Python values.
#include "support/morv_compat.h"

#include <memory>
#include <string>
#include <vector>

#include "hostsim/pdb.h"
#include "hostsim_module.h"
#include "hostsim_records.h"

namespace hostsim_py {
namespace {

// The sentinel a test implementation returns for "no array at all".
PyTypeObject no_array_type = {PyVarObject_HEAD_INIT(nullptr, 0) "hostsim.NoArray"};
// A single static instance that answer() recognises by its address. Its initial reference count of
// 1 belongs to this file and is not given away.
PyObject no_array_object = {_PyObject_EXTRA_INIT 1, &no_array_type};

// Gives the sentinel a readable name when a test prints it.
PyObject *no_array_repr(PyObject *) { return morv_text_from("hostsim.NO_ARRAY"); }

// The Python implementation of a test procedure; released only while the interpreter lives.
struct Implementation {
  // The one reference to the Python callable that this object manages.
  PyRef callable;
  explicit Implementation(PyObject *object) : callable(PyRef::borrowed(object)) {}
  // The last owner can go away when the GIL is not held, or after Python has shut down, so both
  // cases are handled before the reference is dropped.
  ~Implementation() {
    if (!Py_IsInitialized()) {
      // Forgets the pointer without touching the reference count, as Python objects may no longer
      // be used.
      callable.release();  // gone with the interpreter
      return;
    }
    PyGILState_STATE gil = PyGILState_Ensure();
    // Must happen before the GIL is released: the member's own destructor runs only after this
    // body, which would be too late.
    callable.reset();
    PyGILState_Release(gil);
  }
  // Copies are ruled out because sharing goes through std::shared_ptr, so the callable is released
  // once.
  Implementation(const Implementation &) = delete;
  Implementation &operator=(const Implementation &) = delete;
};

// The text of the pending exception (printed with its traceback as well), then cleared.
std::string take_exception_text() {
  // Takes the exception out of the interpreter first, since PyObject_Str must not run while one is
  // pending.
  FetchedError error;
  error.normalize();
  std::string text = "exception";
  if (error.value()) {
    PyRef str(PyObject_Str(error.value()));
    // If str() itself fails, that second error is discarded and the text stays "exception".
    if (!str) PyErr_Clear();
    const char *utf8 =
        str && morv_text_check(str.get()) ? morv::utf8_or(str.get(), nullptr) : nullptr;
    if (utf8) text = utf8;
  }
  if (error.type() && PyType_Check(error.type()))
    text = std::string(reinterpret_cast<PyTypeObject *>(error.type())->tp_name) + ": " + text;
  // The exception goes back only once the text is complete, because PyErr_Print reports the
  // pending exception and clears it. ValueError('bad') gives "ValueError: bad".
  error.restore();
  PyErr_Print();
  return text;
}

// The run fails with the pending exception as its reason.
ProcParam *fail_with_exception(const hostsim::Procedure &procedure, gint *n) {
  return hostsim::execution_failure(procedure.name, take_exception_text(), n);
}

// Turns what the implementation returned into the return array:
// NO_ARRAY, a status, or (status, values[, message]) with values typed by the first
// len(values) return definitions.
ProcParam *answer(const hostsim::Procedure &procedure, PyObject *result, gint *n) {
  if (result == &no_array_object) {
    *n = 0;
    return nullptr;
  }
  // A result that is not a tuple counts as the status alone, leaving values and message null.
  PyObject *status_object = result;
  PyObject *values = nullptr;
  PyObject *message = nullptr;
  if (PyTuple_Check(result)) {
    if (!PyArg_ParseTuple(result, "OO|" MORV_TEXT_OBJECT_FORMAT ":test procedure result",
                          &status_object, &values, &message))
      return fail_with_exception(procedure, n);
  }
  long status;
  if (!read_long(status_object, G_MININT32, G_MAXINT32, &status))
    return fail_with_exception(procedure, n);
  Py_ssize_t nvalues = 0;
  // Declared outside the block because to_records reads the sequence further down.
  PyRef sequence;
  if (values) {
    // Accepts any iterable; for a list or tuple it gives back the same object, otherwise a new
    // list.
    sequence.reset(PySequence_Fast(values, "the values of a test procedure are a sequence"));
    if (!sequence) return fail_with_exception(procedure, n);
    nvalues = PySequence_Fast_GET_SIZE(sequence.get());
  }
  // Too many values fail the run, since there is no definition to type the extra ones. Fewer are
  // accepted: with three definitions and two values, the array has the status and two values, so
  // *n becomes 3.
  if (std::size_t(nvalues) > procedure.returns.size())
    return hostsim::execution_failure(procedure.name, "more values than return definitions", n);
  std::vector<gint32> types;
  for (Py_ssize_t k = 0; k < nvalues; ++k) types.push_back(procedure.returns[std::size_t(k)].type);
  // Sized by the values alone; the array has one more record in front, index 0, which holds the
  // status.
  Records records(types.size());
  if (values && !to_records(sequence.get(), types, records.all(), ShortArrays::refuse))
    return fail_with_exception(procedure, n);
  records.all()[0].data.d_status = gint32(status);
  if (message) {
    const char *text = morv_text_utf8(message);
    if (!text) return fail_with_exception(procedure, n);
    // Sets the host's error text whatever the status is, so an implementation can also leave a
    // message with a successful run.
    hostsim::set_pdb_error(text);
  }
  *n = gint(types.size() + 1);
  // Hands the array over to the caller, so Records no longer frees it.
  return records.release();
}

// The bridge from the host to Python: converts the arguments to one tuple, calls the
// implementation with that tuple as its single argument, and lets answer() build the return array.
// An exception in any of these steps becomes a failed run with its text as the reason, so no
// Python exception is left for the host to deal with.
ProcParam *run_test_procedure(const std::shared_ptr<Implementation> &implementation,
                              const hostsim::Procedure &procedure, gint nargs,
                              const ProcParam *args, gint *n) {
  PyGILState_STATE gil = PyGILState_Ensure();
  ProcParam *values;
  PyRef arguments(records_to_tuple(args, nargs));
  if (!arguments) {
    values = fail_with_exception(procedure, n);
  } else {
    PyRef result(
        PyObject_CallFunctionObjArgs(implementation->callable.get(), arguments.get(), nullptr));
    values = result ? answer(procedure, result.get(), n) : fail_with_exception(procedure, n);
  }
  PyGILState_Release(gil);
  return values;
}

// Appends one definition per tuple and stops at the first bad one, with an exception set. Entries
// read before it stay in the vector, which is harmless to the caller here because it discards the
// whole procedure. Messages count from 1, so the first item is reported as "parameter 1".
bool read_specs(PyObject *list, const char *what, bool is_parameter,
                std::vector<hostsim::ParamSpec> *definitions) {
  PyRef sequence(PySequence_Fast(list, "definitions are a sequence of (type, name, description)"));
  if (!sequence) return false;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
    PyObject *item = PySequence_Fast_GET_ITEM(sequence.get(), i);
    int type;
    const char *name, *description;
    if (!PyTuple_Check(item)) {
      PyErr_Format(PyExc_TypeError, "%s %d: a definition is a tuple (type, name, description)",
                   what, int(i + 1));
      return false;
    }
    if (!PyArg_ParseTuple(item, "iss:definition", &type, &name, &description)) return false;
    // Checked here so that a wrong code fails when the procedure is defined, not when it is run.
    if (!hostsim::is_param_type(type)) {
      PyErr_Format(PyExc_ValueError, "%s %d: unknown type code %d", what, int(i + 1), type);
      return false;
    }
    // Parameters go through plugin_param while return values are stored exactly as given.
    definitions->push_back(is_parameter ? hostsim::plugin_param(type, name, description)
                                        : hostsim::ParamSpec{type, name, description});
  }
  return true;
}

// Checks the callable, the procedure type and both definition lists before anything reaches the
// host, so a bad argument registers nothing.
PyObject *py_add_test_procedure(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"name",      "params", "returns", "implementation",
                                   "proc_type", "blurb",  "help",    "author",
                                   "copyright", "date",   nullptr};
  const char *name;
  PyObject *params, *returns, *implementation;
  // These defaults stay in place for the optional arguments the caller leaves out.
  int proc_type = PROC_PLUG_IN;
  const char *blurb = "A test procedure", *help = "", *author = "hostsim", *copyright = "hostsim",
             *date = "2024";
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sOOO|isssss:add_test_procedure",
                                   const_cast<char **>(keywords), &name, &params, &returns,
                                   &implementation, &proc_type, &blurb, &help, &author, &copyright,
                                   &date))
    return nullptr;
  if (!PyCallable_Check(implementation)) {
    PyErr_SetString(PyExc_TypeError, "the implementation must be callable");
    return nullptr;
  }
  if (!hostsim::is_proc_type(proc_type)) {
    PyErr_Format(PyExc_ValueError, "unknown procedure type %d", proc_type);
    return nullptr;
  }
  hostsim::Procedure procedure;
  procedure.name = name;
  procedure.blurb = blurb;
  procedure.help = help;
  procedure.author = author;
  procedure.copyright = copyright;
  procedure.date = date;
  procedure.proc_type = proc_type;
  if (!read_specs(params, "parameter", true, &procedure.params) ||
      !read_specs(returns, "return value", false, &procedure.returns))
    return nullptr;
  // Shared so that the std::function made from the lambda below can be copied freely while all
  // copies use one Implementation. The callable lives until the last copy is gone.
  auto held = std::make_shared<Implementation>(implementation);
  bool added = hostsim::add_test_procedure(
      std::move(procedure),
      [held](const hostsim::Procedure &proc, gint nargs, const ProcParam *arguments, gint *n) {
        return run_test_procedure(held, proc, nargs, arguments, n);
      });
  if (!added) {
    // The name still points into the Python arguments, so it can be used although the procedure
    // has been moved from.
    PyErr_Format(PyExc_ValueError,
                 "'%s' cannot be a test procedure: the host has a built-in "
                 "procedure of that name",
                 name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Converts Python values to host records, runs the procedure and converts the answer back. The
// types come from the explicit list if given, otherwise from the procedure's own parameters. An
// explicit list skips the lookup, so a test can send types that differ from the definitions or
// name an unknown procedure.
PyObject *py_run_procedure(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"name", "args", "types", nullptr};
  const char *name;
  PyObject *arguments = nullptr, *type_list = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|OO:run_procedure",
                                   const_cast<char **>(keywords), &name, &arguments, &type_list))
    return nullptr;
  // Owns the default empty tuple, so that the plain pointer in arguments stays valid.
  PyRef empty;
  if (!arguments) {
    empty.reset(PyTuple_New(0));
    if (!empty) return nullptr;
    arguments = empty.get();
  }
  PyRef sequence(PySequence_Fast(arguments, "args must be a sequence"));
  if (!sequence) return nullptr;
  Py_ssize_t nargs = PySequence_Fast_GET_SIZE(sequence.get());

  std::vector<gint32> types;
  if (type_list != Py_None) {
    PyRef type_sequence(PySequence_Fast(type_list, "types must be a sequence of type codes"));
    if (!type_sequence) return nullptr;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(type_sequence.get()); ++i) {
      long type;
      if (!read_long(PySequence_Fast_GET_ITEM(type_sequence.get(), i), 0, PARAM_STATUS, &type))
        return nullptr;
      types.push_back(gint32(type));
    }
  } else if (auto procedure = hostsim::find_procedure(name)) {
    for (const hostsim::ParamSpec &definition : procedure->params) types.push_back(definition.type);
  } else if (nargs > 0) {
    // Reached only when there are arguments to convert. An unknown name without arguments goes on,
    // and the host decides how that run ends.
    PyErr_Format(PyExc_KeyError, "no procedure '%s' to take the types from", name);
    return nullptr;
  }
  // to_records pairs each argument with a type by position, so the counts must agree: two
  // arguments for a procedure with three parameters give a TypeError.
  if (std::size_t(nargs) != types.size()) {
    PyErr_Format(PyExc_TypeError, "%d arguments for %d types", int(nargs), int(types.size()));
    return nullptr;
  }

  // Record 0 is reserved for a status, so the arguments start at index 1 and the host is given the
  // array from there on.
  Records records(types.size());
  if (!to_records(sequence.get(), types, records.all(), ShortArrays::pad)) return nullptr;
  gint count = 0;
  ProcParam *values = hostsim::run_procedure(name, &count, gint(types.size()), records.all() + 1);
  // A null array, as from an implementation that returned NO_ARRAY, becomes None, which differs
  // from a status with no values.
  if (!values) Py_RETURN_NONE;
  // The status is split from the rest: for a count of 3, records 1 and 2 form the values tuple.
  PyRef status(morv_int_from(values[0].data.d_status));
  PyRef rest(records_to_tuple(values + 1, count - 1));
  // Placed after both conversions, which read the array, and before the check of their results, so
  // the array is freed even when a conversion failed.
  hostsim::destroy_params(values, count);
  if (!status || !rest) return nullptr;
  return Py_BuildValue("(OO)", status.get(), rest.get());
}

// Both functions take keywords, a signature that does not match PyCFunction, so they are cast, and
// METH_KEYWORDS tells Python to call them with three arguments.
PyMethodDef procedure_methods[] = {
    {"add_test_procedure",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(py_add_test_procedure)),
     METH_VARARGS | METH_KEYWORDS,
     "add_test_procedure(name, params, returns, implementation, proc_type=1, blurb=..., "
     "help=..., author=..., copyright=..., date=...): a procedure run by "
     "implementation(args_tuple), which returns (status, values[, pdb_error]), a status, or "
     "NO_ARRAY; params and returns are lists of (type code, name, description)"},
    {"run_procedure",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(py_run_procedure)),
     METH_VARARGS | METH_KEYWORDS,
     "run_procedure(name, args=(), types=None) -> (status, values), or None when no array comes "
     "back; the args are converted by the procedure's parameter types unless types is given"},
    {nullptr, nullptr, 0, nullptr},
};

const MethodSection procedure_section(procedure_methods);

// Completes the type before PyType_Ready, which needs the size and flags. No tp_new is set, and a
// static type deriving directly from object does not inherit one, so Python code cannot create a
// second instance.
bool add_no_array(PyObject *module) {
  no_array_type.tp_basicsize = sizeof(PyObject);
  no_array_type.tp_flags = Py_TPFLAGS_DEFAULT;
  no_array_type.tp_repr = no_array_repr;
  no_array_type.tp_doc = "The result of a test procedure that returns no array at all.";
  if (PyType_Ready(&no_array_type) < 0) return false;
  // PyModule_AddObject takes over a reference, so one is added for the module and the static
  // object keeps its own.
  Py_INCREF(&no_array_object);
  return PyModule_AddObject(module, "NO_ARRAY", &no_array_object) == 0;
}

// Runs add_no_array at import, once the methods are in the module.
const InitStep no_array_step(add_no_array);

}  // namespace
}  // namespace hostsim_py
