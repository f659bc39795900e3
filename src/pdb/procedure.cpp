// morv.PDBFunction: a procedure of the procedural database, callable from Python.
#include "pdb/procedure.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "pdb/marshal.h"

namespace morv {
namespace {

// The object's Python members, each set and released by code written out for it at compile
// time: a lookup and a release touch nine fields, not a loop over a table of them.
template <PyObject *PdbFunctionObject::*...member>
struct MemberList {
  static void clear(PdbFunctionObject *self) { ((self->*member = nullptr), ...); }
  static void release(PdbFunctionObject *self) { (drop(self->*member), ...); }
  static void drop(PyObject *object) { Py_XDECREF(object); }
};
using PythonMembers = MemberList<&PdbFunctionObject::proc_name, &PdbFunctionObject::proc_blurb,
                                 &PdbFunctionObject::proc_help, &PdbFunctionObject::proc_author,
                                 &PdbFunctionObject::proc_copyright, &PdbFunctionObject::proc_date,
                                 &PdbFunctionObject::proc_type, &PdbFunctionObject::params,
                                 &PdbFunctionObject::return_vals>;

PdbFunctionObject *as_function(PyObject *self) {
  return reinterpret_cast<PdbFunctionObject *>(self);
}

// A definition's name or description: None for a null string.
PyObject *definition_text(const char *text) { return text ? morv_text_from(text) : none(); }

// One (type code, name, description) tuple per definition, as "(iss)" builds them.
PyObject *definitions_tuple(const ProcParamDef *defs, int count) {
  PyRef tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (int i = 0; i < count; i++) {
    PyRef item(PyTuple_New(3));
    if (!item) return nullptr;
    PyObject *fields[3] = {morv_int_from(defs[i].type), definition_text(defs[i].name),
                           definition_text(defs[i].description)};
    // Stored even when one failed: the item releases the others.
    for (int field = 0; field < 3; field++) PyTuple_SET_ITEM(item.get(), field, fields[field]);
    if (!fields[0] || !fields[1] || !fields[2]) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item.release());
  }
  return tuple.release();
}

PyObject *text(const char *value) { return morv_text_from(value ? value : ""); }

void release_texts(PdbFunctionObject *self) {
  for (gchar *&held : self->texts) g_free(std::exchange(held, nullptr));
}

// Makes the Python members of a looked-up procedure from what it holds, once; each one made
// stays even if a later one fails, and the next read makes the rest. An object made by the type
// has nothing to make them of: its members stay None.
bool make_members(PdbFunctionObject *self) {
  if (!self->name || self->return_vals) return true;
  PyObject *PdbFunctionObject::*const text_members[] = {
      &PdbFunctionObject::proc_blurb, &PdbFunctionObject::proc_help,
      &PdbFunctionObject::proc_author, &PdbFunctionObject::proc_copyright,
      &PdbFunctionObject::proc_date};
  if (!self->proc_name && !(self->proc_name = text(self->name))) return false;
  for (int i = 0; i < 5; i++) {
    PyObject *&member = self->*text_members[i];
    if (!member && !(member = text(self->texts[i]))) return false;
  }
  if (!self->proc_type && !(self->proc_type = morv_int_from(self->proc_type_code))) return false;
  if (!self->params && !(self->params = definitions_tuple(self->param_defs, self->nparams)))
    return false;
  self->return_vals = definitions_tuple(self->return_defs, self->nreturn_vals);
  if (!self->return_vals) return false;
  release_texts(self);
  return true;
}

void function_dealloc(PyObject *object) {
  PdbFunctionObject *self = as_function(object);
  release_texts(self);
  PythonMembers::release(self);
  // The object's definition arrays, the parameters first.
  ParamDefs(self->param_defs, self->nparams).reset();
  ParamDefs(self->return_defs, self->nreturn_vals).reset();
  PyObject_DEL(object);
}

PyObject *function_repr(PyObject *object) {
  PdbFunctionObject *self = as_function(object);
  if (!make_members(self)) return nullptr;
  const char *name = self->proc_name ? utf8_or(self->proc_name, "") : "";
  return morv_text_from_format("<pdb function '%s'>", name);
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
  if (!morv_text_check(key)) {
    PyErr_SetString(PyExc_TypeError, "keyword argument name is not a string");
    return false;
  }
  // Compared with its length, so that a key cut at an embedded NUL does not pass.
  Py_ssize_t key_size = 0;
  const char *spelled = morv_text_utf8_and_size(key, &key_size);
  if (!spelled) PyErr_Clear();
  if (!spelled || key_size != 8 || std::strcmp(spelled, "run_mode") != 0) {
    PyErr_SetString(PyExc_TypeError, "only 'run_mode' keyword argument accepted");
    return false;
  }
  return pygobject_api->enum_get_value(morv_run_mode_get_type(), value, run_mode) == 0;
}

// Only a record of a plain 32-bit integer can carry the run mode: a string or array record
// holding it would be read as a pointer.
bool first_takes_run_mode(const ProcParamDef *defs, int count) {
  if (count < 1) return false;
  return defs[0].name && std::strcmp(defs[0].name, "run-mode") == 0 &&
         morv_param_holds_int32(defs[0].type);
}

bool takes_run_mode(const PdbFunctionObject *self) { return self->run_mode; }

// What a successful run returns: one value itself, none as None, more as a tuple.
PyObject *return_value(const ProcParam *values, int count) {
  PyObject *result = params_to_result(count, values);
  if (!result) {
    PyErr_Clear();
    return raise_error("could not make return value");
  }
  return result;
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
    converted.reset(tuple_to_params(args, self->param_defs + 1, self->nparams - 1), self->nparams);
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

// Every member reads and refuses writes as the interpreter's read-only member of its field
// does. The counts are plain fields; the others are made on first read (make_members), so they
// go through a getter that makes them and then reads the field with the interpreter's own code.
PyMemberDef function_members[] = {
    read_only_member("proc_name", &PdbFunctionObject::proc_name,
                     "The procedure's name, as it was looked up."),
    read_only_member("proc_blurb", &PdbFunctionObject::proc_blurb,
                     "A one-line description of the procedure."),
    read_only_member("proc_help", &PdbFunctionObject::proc_help, "The procedure's help text."),
    read_only_member("proc_author", &PdbFunctionObject::proc_author, "The procedure's author."),
    read_only_member("proc_copyright", &PdbFunctionObject::proc_copyright,
                     "The procedure's copyright notice."),
    read_only_member("proc_date", &PdbFunctionObject::proc_date, "The date of the procedure."),
    read_only_member("proc_type", &PdbFunctionObject::proc_type,
                     "The procedure's type code: internal, plug-in, extension or temporary."),
    read_only_member("params", &PdbFunctionObject::params,
                     "The parameters, one (type code, name, description) tuple each."),
    read_only_member("return_vals", &PdbFunctionObject::return_vals,
                     "The return values, one (type code, name, description) tuple each."),
    read_only_member("nparams", &PdbFunctionObject::nparams, "The number of parameters."),
    read_only_member("nreturn_vals", &PdbFunctionObject::nreturn_vals,
                     "The number of return values."),
    {nullptr, 0, 0, 0, nullptr},
};
constexpr int made_member_count = 9;  // the entries before the counts

PyObject *made_member(PdbFunctionObject *self, void *member) {
  if (!make_members(self)) return nullptr;
  return PyMember_GetOne(reinterpret_cast<char *>(self), static_cast<PyMemberDef *>(member));
}

int refuse_write(PdbFunctionObject *self, PyObject *value, void *member) {
  return PyMember_SetOne(reinterpret_cast<char *>(self), static_cast<PyMemberDef *>(member), value);
}

PyGetSetDef made_on_read(PyMemberDef &member) {
  return attribute<made_member, refuse_write>(member.name, member.doc, &member);
}

// Help texts.

// The name of a parameter type code, as the help text shows it.
const char *type_name(gint32 type) {
  static const char *const names[] = {
      "INT32",      "INT16",     "INT8",       "FLOAT",       "STRING",   "INT32ARRAY",
      "INT16ARRAY", "INT8ARRAY", "FLOATARRAY", "STRINGARRAY", "COLOR",    "INT32X4",
      "DISPLAY",    "IMAGE",     "LAYER",      "CHANNEL",     "DRAWABLE", "LAYER_STRICT",
      "COLORARRAY", "VECTORS",   "PARASITE",   "STATUS",
  };
  static_assert(sizeof(names) / sizeof(names[0]) == PARAM_END, "one name per type code");
  return type >= 0 && type < PARAM_END ? names[type] : nullptr;
}

// A name as Python spells it: dashes become underscores.
void append_python_name(GString *text, const char *name) {
  gsize start = text->len;
  g_string_append(text, name ? name : "");
  for (gsize i = start; i < text->len; i++)
    if (text->str[i] == '-') text->str[i] = '_';
}

// "    name (TYPE): description" for each definition.
void append_definitions(GString *text, const char *heading, const ProcParamDef *defs, int count) {
  if (count == 0) return;
  g_string_append_printf(text, "\n%s:\n", heading);
  for (int i = 0; i < count; i++) {
    const char *type = type_name(defs[i].type);
    g_string_append_printf(text, "    %s (", defs[i].name ? defs[i].name : "");
    if (type)
      g_string_append(text, type);
    else
      g_string_append_printf(text, "type %d", int(defs[i].type));
    g_string_append_printf(text, "): %s\n", defs[i].description ? defs[i].description : "");
  }
}

// The call as a script writes it: the run mode goes by keyword, one return value is the
// result itself and several are a tuple.
void append_signature(GString *text, const PdbFunctionObject *self) {
  append_python_name(text, self->name);
  g_string_append_c(text, '(');
  const bool run_mode = takes_run_mode(self);
  for (int i = run_mode ? 1 : 0; i < self->nparams; i++) {
    if (i > (run_mode ? 1 : 0)) g_string_append(text, ", ");
    append_python_name(text, self->param_defs[i].name);
  }
  if (run_mode) g_string_append(text, self->nparams > 1 ? ", run_mode=1" : "run_mode=1");
  g_string_append(text, ") -> ");
  if (self->nreturn_vals == 0) g_string_append(text, "None");
  if (self->nreturn_vals > 1) g_string_append_c(text, '(');
  for (int i = 0; i < self->nreturn_vals; i++) {
    if (i > 0) g_string_append(text, ", ");
    append_python_name(text, self->return_defs[i].name);
  }
  if (self->nreturn_vals > 1) g_string_append_c(text, ')');
}

void append_paragraph(GString *text, PyObject *value) {
  const char *paragraph = value ? utf8_or(value, nullptr) : nullptr;
  if (paragraph && *paragraph) g_string_append_printf(text, "\n%s\n", paragraph);
}

// The help text of the procedure: its call, blurb and help, then its definitions with types.
PyObject *function_doc(PdbFunctionObject *self, void *) {
  if (!self->name) return morv_text_from(PyMorvPDBFunction_Type.tp_doc);
  if (!make_members(self)) return nullptr;
  GString *text = g_string_new(nullptr);
  append_signature(text, self);
  g_string_append_c(text, '\n');
  append_paragraph(text, self->proc_blurb);
  append_paragraph(text, self->proc_help);
  append_definitions(text, "Parameters", self->param_defs, self->nparams);
  append_definitions(text, "Return values", self->return_defs, self->nreturn_vals);
  PyObject *doc = morv_text_from_size(text->str, Py_ssize_t(text->len));
  g_string_free(text, TRUE);
  return doc;
}

PyObject *function_name(PdbFunctionObject *self, void *) { return text(self->name); }

PyGetSetDef function_getsets[] = {
    made_on_read(function_members[0]),
    made_on_read(function_members[1]),
    made_on_read(function_members[2]),
    made_on_read(function_members[3]),
    made_on_read(function_members[4]),
    made_on_read(function_members[5]),
    made_on_read(function_members[6]),
    made_on_read(function_members[7]),
    made_on_read(function_members[8]),
    attribute<function_doc>("__doc__", "The procedure's call, texts and parameters."),
    attribute<function_name>("__name__", "The name the procedure was looked up by."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Read through a class or an instance, a procedure stays itself, as it would without this
// slot; with it, pydoc documents a procedure as a routine, with its own help text.
PyObject *function_descr_get(PyObject *self, PyObject *, PyObject *) {
  Py_INCREF(self);
  return self;
}

}  // namespace

PyObject *pdb_function_new(const char *name, gchar *blurb, gchar *help, gchar *author,
                           gchar *copyright, gchar *date, int proc_type, int nparams,
                           int nreturn_vals, ProcParamDef *params, ProcParamDef *return_vals) {
  gchar *const texts[] = {blurb, help, author, copyright, date};
  ParamDefs owned_params(params, nparams), owned_values(return_vals, nreturn_vals);
  // The name lives in the object's own block, right after the fields: one allocation fewer
  // per lookup, and nothing of its own to release.
  std::size_t name_size = name ? std::strlen(name) + 1 : 0;
  void *block = PyObject_MALLOC(sizeof(PdbFunctionObject) + name_size);
  if (!block) {
    PyErr_NoMemory();
    for (gchar *text : texts) g_free(text);
    owned_params.reset();  // the parameters go first, the values with their owner
    return nullptr;
  }
  PdbFunctionObject *self =
      reinterpret_cast<PdbFunctionObject *>(PyObject_INIT(block, &PyMorvPDBFunction_Type));
  // The allocator leaves the fields unset; from here on the object owns what it was given.
  char *kept_name = name ? reinterpret_cast<char *>(self + 1) : nullptr;
  if (kept_name) std::memcpy(kept_name, name, name_size);
  self->name = kept_name;
  std::copy(std::begin(texts), std::end(texts), self->texts);
  self->proc_type_code = proc_type;
  PythonMembers::clear(self);
  self->nparams = params && nparams > 0 ? nparams : 0;
  self->nreturn_vals = return_vals && nreturn_vals > 0 ? nreturn_vals : 0;
  self->run_mode = first_takes_run_mode(params, self->nparams);
  self->param_defs = owned_params.release();
  self->return_defs = owned_values.release();
  return reinterpret_cast<PyObject *>(self);
}

PyObject *pdb_function_lookup(const char *name) {
  GStr blurb, help, author, copyright, date;
  gint proc_type = 0;
  ParamDefs params, return_vals;
  if (!morv_procedural_db_proc_info(name, blurb.out(), help.out(), author.out(), copyright.out(),
                                    date.out(), &proc_type, params.count_out(),
                                    return_vals.count_out(), params.out(), return_vals.out()))
    return raise_error("procedure not found");
  return pdb_function_new(name, blurb.release(), help.release(), author.release(),
                          copyright.release(), date.release(), proc_type, params.count(),
                          return_vals.count(), params.release(), return_vals.release());
}

}  // namespace morv

PyTypeObject PyMorvPDBFunction_Type =
    morv::make_type("morv.PDBFunction", sizeof(morv::PdbFunctionObject), [](PyTypeObject &type) {
      type.tp_dealloc = morv::function_dealloc;
      type.tp_repr = morv::function_repr;
      type.tp_call = morv::function_call;
      type.tp_members = morv::function_members + morv::made_member_count;
      type.tp_getset = morv::function_getsets;
      type.tp_descr_get = morv::function_descr_get;
      type.tp_doc =
          "A procedure of the procedural database, called like a function with its parameters\n"
          "(a leading run mode goes by the run_mode keyword). Its help text lists them.";
    });
