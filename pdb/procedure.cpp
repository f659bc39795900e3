// morv.PDBFunction: a procedure of the procedural database, callable from Python.
#include "pdb/procedure.h"

#include <cstring>

#include "pdb/marshal.h"

namespace morv {
namespace {

PdbFunctionObject *as_function(PyObject *self) {
  return reinterpret_cast<PdbFunctionObject *>(self);
}

// A definition's name or description: None for a null string.
PyObject *definition_text(const char *text) {
  return text ? PyString_FromString(text) : none();
}

// One (type code, name, description) tuple per definition, as "(iss)" builds them; made
// directly, since every lookup of a procedure makes them anew.
PyObject *definitions_tuple(const ProcParamDef *defs, int count) {
  PyRef tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (int i = 0; i < count; i++) {
    PyRef item(PyTuple_New(3));
    if (!item) return nullptr;
    PyObject *fields[3] = {PyInt_FromLong(defs[i].type), definition_text(defs[i].name),
                           definition_text(defs[i].description)};
    // Stored even when one failed: the item releases the others.
    for (int field = 0; field < 3; field++) PyTuple_SET_ITEM(item.get(), field, fields[field]);
    if (!fields[0] || !fields[1] || !fields[2]) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item.release());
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
  // The object's definition arrays, the parameters first.
  ParamDefs(self->param_defs, self->nparams).reset();
  ParamDefs(self->return_defs, self->nreturn_vals).reset();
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
  ParamArray converted;
  const ProcParam *arguments;
  if (takes_run_mode(self)) {
    converted.reset(tuple_to_params(args, self->param_defs + 1, self->nparams - 1),
                    self->nparams);
    if (!converted) return nullptr;
    converted[0].type = self->param_defs[0].type;
    converted[0].data.d_int32 = run_mode;
    arguments = converted.get();
  } else {
    converted.reset(tuple_to_params(args, self->param_defs, self->nparams), self->nparams + 1);
    if (!converted) return nullptr;
    arguments = converted.get() + 1;
  }

  ProcedureResults results = run_host_procedure(self->name, self->nparams, arguments);
  converted.reset();

  if (!results.has_status()) return raise_error("no status returned");
  PyObject *result;
  switch (results.status()) {
    case STATUS_EXECUTION_ERROR:
    case STATUS_CALLING_ERROR:
    case STATUS_CANCEL: {
      const gchar *message = morv_get_pdb_error();
      PyErr_SetString(PyExc_RuntimeError, message ? message : "");
      result = nullptr;
      break;
    }
    case STATUS_SUCCESS:
      result = return_value(results.values(), results.value_count());
      break;
    default:
      result = raise_error("unknown return code");
      break;
  }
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
  ParamDefs owned_params(params, nparams), owned_values(return_vals, nreturn_vals);
  PdbFunctionObject *self = PyObject_NEW(PdbFunctionObject, &PyMorvPDBFunction_Type);
  if (!self) {
    owned_params.reset();  // the parameters go first, the values with their owner
    return nullptr;
  }
  // The allocator leaves the fields unset; from here on the object owns the arrays, and a
  // failure below releases everything through the object.
  self->name = g_strdup(name);
  self->nparams = params && nparams > 0 ? nparams : 0;
  self->nreturn_vals = return_vals && nreturn_vals > 0 ? nreturn_vals : 0;
  self->param_defs = owned_params.release();
  self->return_defs = owned_values.release();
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
  gint proc_type = 0;
  ParamDefs params, return_vals;
  if (!morv_procedural_db_proc_info(name, blurb.out(), help.out(), author.out(), copyright.out(),
                                    date.out(), &proc_type, params.count_out(),
                                    return_vals.count_out(), params.out(), return_vals.out()))
    return raise_error("procedure not found");
  return pdb_function_new(name, blurb.get(), help.get(), author.get(), copyright.get(),
                          date.get(), proc_type, params.count(), return_vals.count(),
                          params.release(), return_vals.release());
}

}  // namespace morv

PyTypeObject PyMorvPDBFunction_Type = morv::make_type("morv.PDBFunction", sizeof(morv::PdbFunctionObject), [](PyTypeObject &type) {
  type.tp_dealloc = morv::function_dealloc;
  type.tp_repr = morv::function_repr;
  type.tp_call = morv::function_call;
  type.tp_members = morv::function_members;
});
