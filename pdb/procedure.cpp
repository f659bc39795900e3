// morv.PDBFunction: a procedure of the procedural database, callable from Python.
#include "pdb/procedure.h"

#include <cstring>

#include "pdb/marshal.h"

namespace morv {
namespace {

PdbFunctionObject *as_function(PyObject *self) {
  return reinterpret_cast<PdbFunctionObject *>(self);
}

// One (type code, name, description) tuple per definition.
PyObject *definitions_tuple(const ProcParamDef *defs, int count) {
  PyRef tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (int i = 0; i < count; i++) {
    PyObject *item = Py_BuildValue("(iss)", defs[i].type, defs[i].name, defs[i].description);
    if (!item) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

PyObject *text(const char *value) { return PyString_FromString(value ? value : ""); }

void function_dealloc(PyObject *object) {
  PdbFunctionObject *self = as_function(object);
  g_free(self->name);
  for (PyObject *member : {self->proc_name, self->proc_blurb, self->proc_help, self->proc_author,
                           self->proc_copyright, self->proc_date, self->proc_type, self->params,
                           self->return_vals})
    Py_XDECREF(member);
  if (self->param_defs) morv_destroy_paramdefs(self->param_defs, self->nparams);
  if (self->return_defs) morv_destroy_paramdefs(self->return_defs, self->nreturn_vals);
  PyObject_DEL(object);
}

PyObject *function_repr(PyObject *object) {
  PdbFunctionObject *self = as_function(object);
  const char *name = self->proc_name ? PyString_AsString(self->proc_name) : "";
  return PyString_FromFormat("<pdb function '%s'>", name ? name : "");
}

// The run mode from the keywords: only "run_mode" is accepted, as a run-mode enum value.
bool run_mode_from(PyObject *kwargs, gint *run_mode) {
  if (!kwargs) return true;
  Py_ssize_t size = PyDict_Size(kwargs);
  if (size == 0) return true;
  if (size > 1) {
    PyErr_SetString(PyExc_TypeError, "expecting at most one keyword argument");
    return false;
  }
  Py_ssize_t position = 0;
  PyObject *key, *value;
  PyDict_Next(kwargs, &position, &key, &value);
  if (!PyString_Check(key)) {
    PyErr_SetString(PyExc_TypeError, "keyword argument name is not a string");
    return false;
  }
  // Compared with its length, so that a key cut at an embedded NUL does not pass.
  if (PyString_GET_SIZE(key) != 8 || std::strcmp(PyString_AS_STRING(key), "run_mode") != 0) {
    PyErr_SetString(PyExc_TypeError, "only 'run_mode' keyword argument accepted");
    return false;
  }
  return pygobject_api->enum_get_value(morv_run_mode_get_type(), value, run_mode) == 0;
}

// Codes whose value is a plain 32-bit integer, the only kind of record that can carry the
// run mode: a string or array record holding it would be read as a pointer.
bool holds_int32(gint32 type) {
  switch (type) {
    case PARAM_INT32:
    case PARAM_DISPLAY:
    case PARAM_IMAGE:
    case PARAM_LAYER:
    case PARAM_CHANNEL:
    case PARAM_DRAWABLE:
    case PARAM_LAYER_STRICT:
    case PARAM_VECTORS:
    case PARAM_STATUS:
      return true;
    default:
      return false;
  }
}

bool takes_run_mode(const PdbFunctionObject *self) {
  if (self->nparams < 1) return false;
  const ProcParamDef &first = self->param_defs[0];
  return first.name && std::strcmp(first.name, "run-mode") == 0 && holds_int32(first.type);
}

// What a successful run returns: one value itself, none as None, more as a tuple.
PyObject *return_value(const ProcParam *values, int count) {
  PyRef tuple(params_to_tuple(count, values));
  if (!tuple) {
    PyErr_Clear();
    return raise_error("could not make return value");
  }
  switch (PyTuple_GET_SIZE(tuple.get())) {
    case 0:
      return none();
    case 1:
      return PyRef::borrowed(PyTuple_GET_ITEM(tuple.get(), 0)).release();
    default:
      return tuple.release();
  }
}

PyObject *function_call(PyObject *object, PyObject *args, PyObject *kwargs) {
  PdbFunctionObject *self = as_function(object);
  if (!self->name) return raise_error("procedure not found");

  gint run_mode = RUN_NONINTERACTIVE;
  if (!run_mode_from(kwargs, &run_mode)) return nullptr;

  // The converted block always starts at `converted`; the run-mode procedures use its spare
  // record 0 for the run mode, the others start their arguments at record 1.
  ProcParam *converted;
  const ProcParam *arguments;
  int converted_count;
  if (takes_run_mode(self)) {
    converted = tuple_to_params(args, self->param_defs + 1, self->nparams - 1);
    if (!converted) return nullptr;
    converted[0].type = self->param_defs[0].type;
    converted[0].data.d_int32 = run_mode;
    arguments = converted;
    converted_count = self->nparams;
  } else {
    converted = tuple_to_params(args, self->param_defs, self->nparams);
    if (!converted) return nullptr;
    arguments = converted + 1;
    converted_count = self->nparams + 1;
  }

  gint count = 0;
  ProcParam *results = morv_run_procedure2(self->name, &count, self->nparams, arguments);
  morv_destroy_params(converted, converted_count);

  if (!results) return raise_error("no status returned");
  if (count < 1) {
    morv_destroy_params(results, count);
    return raise_error("no status returned");
  }
  PyObject *result;
  switch (results[0].data.d_status) {
    case STATUS_EXECUTION_ERROR:
    case STATUS_CALLING_ERROR:
    case STATUS_CANCEL: {
      const gchar *message = morv_get_pdb_error();
      PyErr_SetString(PyExc_RuntimeError, message ? message : "");
      result = nullptr;
      break;
    }
    case STATUS_SUCCESS:
      result = return_value(results + 1, count - 1);
      break;
    default:
      result = raise_error("unknown return code");
      break;
  }
  morv_destroy_params(results, count);
  return result;
}

PyMemberDef function_members[] = {
    read_only_member("proc_name", &PdbFunctionObject::proc_name),
    read_only_member("proc_blurb", &PdbFunctionObject::proc_blurb),
    read_only_member("proc_help", &PdbFunctionObject::proc_help),
    read_only_member("proc_author", &PdbFunctionObject::proc_author),
    read_only_member("proc_copyright", &PdbFunctionObject::proc_copyright),
    read_only_member("proc_date", &PdbFunctionObject::proc_date),
    read_only_member("proc_type", &PdbFunctionObject::proc_type),
    read_only_member("nparams", &PdbFunctionObject::nparams),
    read_only_member("nreturn_vals", &PdbFunctionObject::nreturn_vals),
    read_only_member("params", &PdbFunctionObject::params),
    read_only_member("return_vals", &PdbFunctionObject::return_vals),
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

PyObject *pdb_function_new(const char *name, const char *blurb, const char *help,
                           const char *author, const char *copyright, const char *date,
                           int proc_type, int nparams, int nreturn_vals, ProcParamDef *params,
                           ProcParamDef *return_vals) {
  PdbFunctionObject *self = PyObject_NEW(PdbFunctionObject, &PyMorvPDBFunction_Type);
  if (!self) {
    if (params) morv_destroy_paramdefs(params, nparams);
    if (return_vals) morv_destroy_paramdefs(return_vals, nreturn_vals);
    return nullptr;
  }
  // The allocator leaves the fields unset; from here on the object owns the arrays, and a
  // failure below releases everything through the object.
  self->name = g_strdup(name);
  self->nparams = params && nparams > 0 ? nparams : 0;
  self->nreturn_vals = return_vals && nreturn_vals > 0 ? nreturn_vals : 0;
  self->param_defs = params;
  self->return_defs = return_vals;
  self->proc_name = text(name);
  self->proc_blurb = text(blurb);
  self->proc_help = text(help);
  self->proc_author = text(author);
  self->proc_copyright = text(copyright);
  self->proc_date = text(date);
  self->proc_type = PyInt_FromLong(proc_type);
  self->params = definitions_tuple(params, self->nparams);
  self->return_vals = definitions_tuple(return_vals, self->nreturn_vals);
  PyRef object(reinterpret_cast<PyObject *>(self));
  for (PyObject *member : {self->proc_name, self->proc_blurb, self->proc_help, self->proc_author,
                           self->proc_copyright, self->proc_date, self->proc_type, self->params,
                           self->return_vals})
    if (!member) return nullptr;
  return object.release();
}

PyObject *pdb_function_lookup(const char *name) {
  GStr blurb, help, author, copyright, date;
  gint proc_type = 0, nparams = 0, nreturn_vals = 0;
  ProcParamDef *params = nullptr, *return_vals = nullptr;
  if (!morv_procedural_db_proc_info(name, blurb.out(), help.out(), author.out(), copyright.out(),
                                    date.out(), &proc_type, &nparams, &nreturn_vals, &params,
                                    &return_vals))
    return raise_error("procedure not found");
  return pdb_function_new(name, blurb.get(), help.get(), author.get(), copyright.get(),
                          date.get(), proc_type, nparams, nreturn_vals, params, return_vals);
}

}  // namespace morv

PyTypeObject PyMorvPDBFunction_Type = morv::make_type("morv.PDBFunction", sizeof(morv::PdbFunctionObject), [](PyTypeObject &type) {
  type.tp_dealloc = morv::function_dealloc;
  type.tp_repr = morv::function_repr;
  type.tp_call = morv::function_call;
  type.tp_members = morv::function_members;
});
