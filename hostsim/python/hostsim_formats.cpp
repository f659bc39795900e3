// The file formats the host chooses from for file-load and file-save, for the control module:
// the plug-in's handlers first, then the host's own formats.
#include "support/morv_compat.h"

#include <string>
#include <vector>

#include "hostsim/file_formats.h"
#include "hostsim_module.h"
#include "hostsim_records.h"

namespace hostsim_py {
namespace {

// Builds, on each call, a fresh list of dicts from the host's file formats and exposes it to
// Python as one method. The list keeps the sequence of hostsim::file_formats(), since that is the
// order of the choice. Extensions and prefixes are split into lists by the host's own handler
// functions, while magics stay the raw string. The static section at the end registers the method
// table before the module is initialised.
PyObject *py_file_formats(PyObject *, PyObject *) {
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const hostsim::FileFormat &format : hostsim::file_formats()) {
    PyRef extensions(string_list(hostsim::handler_extensions(format.extensions)));
    PyRef prefixes(string_list(hostsim::handler_prefixes(format.prefixes)));
    // An empty procedure name means the format has no loader, which Python sees as None.
    PyRef load(
        string_or_none(format.load_procedure.empty() ? nullptr : format.load_procedure.c_str()));
    PyRef save(
        string_or_none(format.save_procedure.empty() ? nullptr : format.save_procedure.c_str()));
    if (!extensions || !prefixes || !load || !save) return nullptr;
    PyRef item(Py_BuildValue("{s:s,s:O,s:s,s:O,s:O,s:O}", "name", format.name.c_str(), "extensions",
                             extensions.get(), "magics", format.magics.c_str(), "prefixes",
                             prefixes.get(), "load", load.get(), "save", save.get()));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

PyMethodDef format_methods[] = {
    {"file_formats", py_file_formats, METH_NOARGS,
     "file_formats() -> the formats file-load and file-save choose from, in the order of the "
     "choice: dicts of name, extensions, magics, prefixes, load and save (procedure names or "
     "None)"},
    {nullptr, nullptr, 0, nullptr},
};

const MethodSection format_section(format_methods);

}  // namespace
}  // namespace hostsim_py
