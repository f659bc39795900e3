// Reading the procedural database's state from the hostsim control module: names, one
// procedure's definitions and registrations, the plug-in's domain, the pdb error and procedure
// data.
#include "support/morv_compat.h"

#include <optional>
#include <string>
#include <vector>

#include "hostsim/pdb.h"
#include "hostsim_module.h"
#include "hostsim_records.h"

namespace hostsim_py {
namespace {

// Answers questions about the procedural database by looking up host state and converting it to
// Python values. The methods here only read, so calling them leaves the database as it was. Small
// converters turn definitions, optional texts and file handlers into tuples, lists or None, and
// procedure_info combines them into one dict. A procedure, domain or data entry that is not found
// is reported as None rather than as an exception.
PyObject *py_procedure_names(PyObject *, PyObject *) {
  return string_list(hostsim::procedure_names());
}

// Copies out just the names, keeping the sequence in which the host returns the procedures.
PyObject *py_plugin_procedures(PyObject *, PyObject *) {
  std::vector<std::string> names;
  for (const auto &procedure : hostsim::plugin_procedures()) names.push_back(procedure->name);
  return string_list(names);
}

// Gives a list of (type, name, description) tuples, the same shape add_test_procedure accepts for
// its definitions.
PyObject *definitions_to_python(const std::vector<hostsim::ParamSpec> &definitions) {
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const hostsim::ParamSpec &definition : definitions) {
    PyRef item(Py_BuildValue("(iss)", definition.type, definition.name.c_str(),
                             definition.description.c_str()));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

// An unset optional is passed on as a null pointer, while a set but empty text is passed as a real
// pointer, which keeps the two cases apart.
PyObject *optional_to_python(const std::optional<std::string> &text) {
  return string_or_none(text ? text->c_str() : nullptr);
}

// Two levels can be absent: no handler at all gives None, and a handler without magics gives a
// tuple whose third item is None, such as ('png', '', None).
PyObject *handler_to_python(const std::optional<hostsim::FileHandler> &handler) {
  if (!handler) Py_RETURN_NONE;
  PyRef magics(optional_to_python(handler->magics));
  if (!magics) return nullptr;
  return Py_BuildValue("(ssO)", handler->extensions.c_str(), handler->prefixes.c_str(),
                       magics.get());
}

PyObject *py_procedure_info(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:procedure_info", &name)) return nullptr;
  auto procedure = hostsim::find_procedure(name);
  if (!procedure) Py_RETURN_NONE;
  // Indexed by the integer value of the procedure's origin, so the names must stay in the order of
  // that enum, and a new origin needs an entry here.
  static const char *const origins[] = {"builtin", "plugin", "temporary", "test"};
  PyRef menu_paths(string_list(procedure->menu_paths));
  if (!menu_paths) return nullptr;
  PyRef params(definitions_to_python(procedure->params)),
      returns(definitions_to_python(procedure->returns));
  PyRef menu_label(optional_to_python(procedure->menu_label));
  PyRef image_types(optional_to_python(procedure->image_types));
  PyRef load(handler_to_python(procedure->load_handler));
  PyRef save(handler_to_python(procedure->save_handler));
  if (!params || !returns || !menu_label || !image_types || !load || !save) return nullptr;
  // The format holds fifteen key and value pairs read from untyped arguments, so a new key must be
  // added to the format and to the arguments at the same position. "O" takes its own reference,
  // which lets the PyRefs above release theirs on return.
  return Py_BuildValue("{s:s,s:s,s:s,s:s,s:s,s:s,s:i,s:s,s:O,s:O,s:O,s:O,s:O,s:O,s:O}", "name",
                       procedure->name.c_str(), "blurb", procedure->blurb.c_str(), "help",
                       procedure->help.c_str(), "author", procedure->author.c_str(), "copyright",
                       procedure->copyright.c_str(), "date", procedure->date.c_str(), "proc_type",
                       procedure->proc_type, "origin", origins[int(procedure->origin)],
                       "menu_label", menu_label.get(), "image_types", image_types.get(), "params",
                       params.get(), "returns", returns.get(), "menu_paths", menu_paths.get(),
                       "load_handler", load.get(), "save_handler", save.get());
}

// The path inside the pair is optional as well: a domain registered without one gives (name,
// None).
PyObject *py_plugin_domain(PyObject *, PyObject *) {
  auto domain = hostsim::plugin_domain();
  if (!domain) Py_RETURN_NONE;
  PyRef path(optional_to_python(domain->second));
  if (!path) return nullptr;
  return Py_BuildValue("(sO)", domain->first.c_str(), path.get());
}

PyObject *py_pdb_error(PyObject *, PyObject *) {
  const std::string &message = hostsim::pdb_error();
  return morv_text_from_size(message.data(), Py_ssize_t(message.size()));
}

// Tells missing data from empty data: an identifier the host does not know gives None, one stored
// with no bytes gives an empty bytes object.
PyObject *py_data(PyObject *, PyObject *args) {
  const char *identifier;
  if (!PyArg_ParseTuple(args, "s:data", &identifier)) return nullptr;
  const std::vector<guint8> *bytes = hostsim::procedure_data(identifier);
  if (!bytes) Py_RETURN_NONE;
  return morv_bytes_from(reinterpret_cast<const char *>(bytes->data()), Py_ssize_t(bytes->size()));
}

PyMethodDef pdb_state_methods[] = {
    {"procedure_names", py_procedure_names, METH_NOARGS,
     "procedure_names() -> sorted names of every procedure"},
    {"plugin_procedures", py_plugin_procedures, METH_NOARGS,
     "plugin_procedures() -> names of the procedures the plug-in installed, in install order"},
    {"procedure_info", py_procedure_info, METH_VARARGS,
     "procedure_info(name) -> dict describing the procedure and its registrations, or None"},
    {"plugin_domain", py_plugin_domain, METH_NOARGS,
     "plugin_domain() -> (name, path) registered by the plug-in, or None"},
    {"pdb_error", py_pdb_error, METH_NOARGS,
     "pdb_error() -> the message of the last failed procedure"},
    {"data", py_data, METH_VARARGS,
     "data(identifier) -> the bytes stored as procedure data, or None"},
    {nullptr, nullptr, 0, nullptr},
};

// Registers the table during static initialisation, so the module initialisation needs no mention
// of this section.
const MethodSection pdb_state_section(pdb_state_methods);

}  // namespace
}  // namespace hostsim_py
