// Shared pieces of the hostsim control module. Further control functions (e.g. test procedures)
// go in their own hostsim_*.cpp file, which adds them to the module with
//
//   static PyMethodDef procedure_methods[] = {..., {nullptr, nullptr, 0, nullptr}};
//   static hostsim_py::MethodSection procedure_section(procedure_methods);
//
// and, for anything else the module needs at import (types, constants), an InitStep.
#ifndef HOSTSIM_PY_MODULE_H
#define HOSTSIM_PY_MODULE_H

#include "support/morv_compat.h"

#include <string>
#include <vector>

#include "hostsim/control.h"
#include "support/morv_pyref.h"

namespace hostsim_py {

using morv::FetchedError;
using morv::PyRef;

// A null-terminated method table added to the module at import.
struct MethodSection {
  explicit MethodSection(PyMethodDef *methods);
};

// Runs at import after the methods are added; returns false with a Python exception set.
struct InitStep {
  explicit InitStep(bool (*step)(PyObject *module));
};

// New references, or null with a Python exception set.
PyObject *log_value_to_python(const hostsim::LogValue &value);
PyObject *setting_to_python(const hostsim::Setting &value);
// Reads an int, long, float or str (unicode as UTF-8) into a setting value; false with
// TypeError or OverflowError set.
bool setting_from_python(PyObject *object, hostsim::Setting *value);
PyObject *string_list(const std::vector<std::string> &texts);  // a list of str

}  // namespace hostsim_py

#endif
