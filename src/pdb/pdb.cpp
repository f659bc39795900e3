// morv.PDB: the procedural database as a Python object.
#include "pdb/pdb.h"

#include <cstring>

#include "pdb/procedure.h"

namespace morv {
namespace {

// Runs the host's query into `result`, the names it hands over; false with morv.error set if
// the host refuses it.
bool run_query(const char *const filters[7], StringArray &result) {
  if (!morv_procedural_db_query(filters[0], filters[1], filters[2], filters[3], filters[4],
                                filters[5], filters[6], result.count_out(), result.out()))
    return raise_error("could not query the procedural database"), false;
  return true;
}

// A list of the names in their attribute spelling: every '-' an '_'.
PyObject *attribute_names(const StringArray &result) {
  gint count = result ? result.count() : 0;
  PyRef list(PyList_New(count > 0 ? count : 0));
  if (!list) return nullptr;
  for (gint i = 0; i < count; i++) {
    GStr spelled(g_strdup(result[i] ? result[i] : ""));
    g_strdelimit(spelled.get(), "-", '_');
    PyObject *name = morv_text_from(spelled.get());
    if (!name) return nullptr;
    PyList_SET_ITEM(list.get(), i, name);
  }
  return list.release();
}

PyObject *pdb_query(PyObject *, PyObject *args) {
  const char *filters[7] = {".*", ".*", ".*", ".*", ".*", ".*", ".*"};
  if (!PyArg_ParseTuple(args, "|zzzzzzz:morv.pdb.query", &filters[0], &filters[1], &filters[2],
                        &filters[3], &filters[4], &filters[5], &filters[6]))
    return nullptr;
  StringArray result;
  if (!run_query(filters, result)) return nullptr;
  return result.to_list();
}

// Every procedure name in its attribute spelling.
PyObject *pdb_members() {
  const char *const filters[7] = {".*", ".*", ".*", ".*", ".*", ".*", ".*"};
  StringArray result;
  if (!run_query(filters, result)) return nullptr;
  return attribute_names(result);
}

// Whether `size` bytes from `name` hold no NUL: a name cut at an embedded NUL would reach
// another procedure.
bool is_whole(const char *name, Py_ssize_t size) {
  return std::strlen(name) == static_cast<size_t>(size);
}

// The C string of a str without NUL bytes, else null (with no exception set).
const char *whole_name(PyObject *text) {
  Py_ssize_t size;
  const char *name = morv_text_utf8_and_size(text, &size);
  if (!name) {
    PyErr_Clear();
    return nullptr;
  }
  return is_whole(name, size) ? name : nullptr;
}

PyObject *pdb_subscript(PyObject *, PyObject *key) {
  if (!morv_text_check(key)) {
    PyErr_SetString(PyExc_TypeError, "Subscript must be a string");
    return nullptr;
  }
  const char *name = whole_name(key);
  PyObject *function = name ? pdb_function_lookup(name) : nullptr;
  if (!function) {
    PyErr_Clear();
    PyErr_SetObject(PyExc_KeyError, key);
  }
  return function;
}

PyObject *pdb_getattro(PyObject *self, PyObject *attribute) {
  Py_ssize_t size = 0;
  const char *name = morv_text_utf8_and_size(attribute, &size);
  if (!name) {
    PyErr_Clear();
    // A text without UTF-8 names no attribute of the type nor any procedure.
    if (morv_text_check(attribute)) return raise_error("procedure not found");
    return PyObject_GenericGetAttr(self, attribute);
  }
  if (name[0] == '_') {
    if (std::strcmp(name, "__members__") == 0 && size == 11) return pdb_members();
    return PyObject_GenericGetAttr(self, attribute);
  }
  // The generic lookup can only find what the type has (query and the standard attributes):
  // a name it lacks goes to the host at once, without an AttributeError made and cleared first.
  PyTypeObject *type = Py_TYPE(self);
  const bool type_lacks = morv_text_check_exact(attribute) && type->tp_dictoffset == 0 &&
                          !_PyType_Lookup(type, attribute);
  if (!type_lacks) {
    if (PyObject *found = PyObject_GenericGetAttr(self, attribute)) return found;
    PyErr_Clear();
  }
  if (!is_whole(name, size)) return raise_error("procedure not found");
  return pdb_function_lookup(name);
}

PyObject *pdb_repr(PyObject *) { return morv_text_from("<morv procedural database>"); }

void pdb_dealloc(PyObject *self) { PyObject_DEL(self); }

PyMethodDef pdb_methods[] = {
    varargs<pdb_query>(
        "query",
        "query([name[, blurb[, help[, author[, copyright[, date[, type]]]]]]]) -> list\n\n"
        "The names of the procedures whose texts match all seven regular expressions, each '.*'\n"
        "when left out; a None filter is passed to the host as no filter."),
    {nullptr, nullptr, 0, nullptr},
};

PyMappingMethods pdb_mapping = {nullptr, pdb_subscript, nullptr};

}  // namespace

PyObject *pdb_object_new() { return PyObject_NEW(PyObject, &PyMorvPDB_Type); }

}  // namespace morv

PyTypeObject PyMorvPDB_Type = morv::make_type("morv.PDB", sizeof(PyObject), [](PyTypeObject &type) {
  type.tp_doc =
      "The procedural database: morv.pdb.name or morv.pdb['name'] gives the procedure\n"
      "(dashes in the name may be written as underscores); query searches it.";
  type.tp_dealloc = morv::pdb_dealloc;
  type.tp_repr = morv::pdb_repr;
  type.tp_as_mapping = &morv::pdb_mapping;
  type.tp_getattro = morv::pdb_getattro;
  // The interpreter caches type lookups only for types with a version tag, which extension
  // types lack by default; every procedure read as an attribute asks whether the type has it.
  // The type's dictionary is never changed after it is made ready.
  type.tp_flags |= Py_TPFLAGS_HAVE_VERSION_TAG;
  type.tp_methods = morv::pdb_methods;
});
