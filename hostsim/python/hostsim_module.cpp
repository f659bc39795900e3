// The hostsim control module: call log, fault injection, settings and reset of the simulated host.
#include "support/morv_compat.h"

#include "hostsim_module.h"

#include <vector>

namespace hostsim_py {

namespace {

// Function-local so that sections registering from other files' static objects find it built.
std::vector<PyMethodDef *> &method_sections() {
  static std::vector<PyMethodDef *> sections;
  return sections;
}

// Holds the steps in the order their static objects were constructed. That order is unspecified
// between source files, so a step must not depend on one registered in another file.
std::vector<bool (*)(PyObject *)> &init_steps() {
  static std::vector<bool (*)(PyObject *)> steps;
  return steps;
}

// Converts one argument list and calls log_value_to_python for each element, which calls back here
// for a nested tuple, so nesting of any depth is followed.
PyObject *args_to_tuple(const std::vector<hostsim::LogValue> &args) {
  PyRef tuple(PyTuple_New(Py_ssize_t(args.size())));
  if (!tuple) return nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    PyObject *item = log_value_to_python(args[i]);
    // The tuple may still have unfilled slots here; its deallocation skips null slots, so dropping
    // it halfway is allowed.
    if (!item) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), Py_ssize_t(i), item);  // steals item
  }
  return tuple.release();
}

PyObject *py_reset(PyObject *, PyObject *) {
  hostsim::reset();
  Py_RETURN_NONE;
}

// Returns a snapshot: later host calls or clear_calls() do not change a list already handed out.
PyObject *py_calls(PyObject *, PyObject *) {
  const auto &log = hostsim::call_log();
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const hostsim::LoggedCall &call : log) {
    PyRef args(args_to_tuple(call.args));
    if (!args) return nullptr;
    // "O" takes its own reference to the tuple, so args can drop its own at the end of the
    // iteration.
    PyRef entry(Py_BuildValue("(sO)", call.name.c_str(), args.get()));
    if (!entry || PyList_Append(list.get(), entry.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject *py_dropped_calls(PyObject *, PyObject *) {
  return PyLong_FromSize_t(hostsim::dropped_calls());
}

PyObject *py_clear_calls(PyObject *, PyObject *) {
  hostsim::clear_call_log();
  Py_RETURN_NONE;
}

// Filters the log by exact, case-sensitive name and returns the argument tuples without the name.
// A name that was never logged gives an empty list, not an error.
PyObject *py_calls_named(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:calls_named", &name)) return nullptr;
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const hostsim::LoggedCall &call : hostsim::call_log()) {
    if (call.name != name) continue;
    PyRef entry(args_to_tuple(call.args));
    if (!entry || PyList_Append(list.get(), entry.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject *py_fail(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"name", "times", nullptr};
  const char *name;
  // The parser leaves this untouched when the argument is omitted, so the default is one failing
  // call.
  int times = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|i:fail", const_cast<char **>(keywords), &name,
                                   &times))
    return nullptr;
  hostsim::inject_fault(name, times);
  Py_RETURN_NONE;
}

PyObject *py_clear_faults(PyObject *, PyObject *) {
  hostsim::clear_faults();
  Py_RETURN_NONE;
}

// The lookup yields a pointer, null for an unknown name, which becomes a KeyError just as in
// set_setting.
PyObject *py_setting(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:setting", &name)) return nullptr;
  const hostsim::Setting *value = hostsim::find_setting(name);
  if (!value) {
    PyErr_Format(PyExc_KeyError, "unknown setting '%s'", name);
    return nullptr;
  }
  return setting_to_python(*value);
}

// Converts the Python object first, then lets the host judge name, type and value. Each refusal
// maps to its own exception: KeyError for the name, TypeError for the type, ValueError for the
// value.
PyObject *py_set_setting(PyObject *, PyObject *args) {
  const char *name;
  PyObject *object;
  if (!PyArg_ParseTuple(args, "sO:set_setting", &name, &object)) return nullptr;
  hostsim::Setting value;
  // The conversion has already set the exception, so it is passed on as it is.
  if (!setting_from_python(object, &value)) return nullptr;
  switch (hostsim::set_setting(name, std::move(value))) {
    case hostsim::SettingResult::ok:
      Py_RETURN_NONE;
    case hostsim::SettingResult::unknown:
      PyErr_Format(PyExc_KeyError, "unknown setting '%s'", name);
      return nullptr;
    case hostsim::SettingResult::wrong_type:
      // Names the type of the Python object the caller passed, not the setting type it was
      // converted to.
      PyErr_Format(PyExc_TypeError, "setting '%s' does not take a value of type %s", name,
                   Py_TYPE(object)->tp_name);
      return nullptr;
    case hostsim::SettingResult::refused:
      PyErr_Format(PyExc_ValueError, "setting '%s' refuses this value", name);
      return nullptr;
  }
  // Every case above returns, so only a result outside the four listed values gets here. Returning
  // null without an exception set would itself be an error in Python.
  PyErr_SetString(PyExc_SystemError, "unexpected setting result");
  return nullptr;
}

PyObject *py_setting_names(PyObject *, PyObject *) { return string_list(hostsim::setting_names()); }

// The last entry, with a null name, ends the loop in add_methods; new methods go before it.
PyMethodDef control_methods[] = {
    {"reset", py_reset, METH_NOARGS,
     "reset(): back to an empty host with default settings, no faults and an empty call log"},
    {"calls", py_calls, METH_NOARGS,
     "calls() -> list of (name, args) of the logged host calls, the latest 10000 at most"},
    {"clear_calls", py_clear_calls, METH_NOARGS, "clear_calls(): empty the call log"},
    {"dropped_calls", py_dropped_calls, METH_NOARGS,
     "dropped_calls() -> how many of the oldest calls the full log let go since it was cleared"},
    {"calls_named", py_calls_named, METH_VARARGS,
     "calls_named(name) -> list of the argument tuples of the logged calls of one function"},
    {"fail", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(py_fail)),
     METH_VARARGS | METH_KEYWORDS,
     "fail(name, times=1): make a host function fail the next `times` calls (-1: always, 0: no "
     "more)"},
    {"clear_faults", py_clear_faults, METH_NOARGS, "clear_faults(): no injected faults"},
    {"setting", py_setting, METH_VARARGS, "setting(name) -> the value of a host setting"},
    {"set_setting", py_set_setting, METH_VARARGS,
     "set_setting(name, value): change a host setting"},
    {"setting_names", py_setting_names, METH_NOARGS, "setting_names() -> sorted setting names"},
    {nullptr, nullptr, 0, nullptr},
};

// Only the constructor's side effect matters: it puts the table on the list that the module
// initialisation walks.
const MethodSection control_section(control_methods);

// Creates one function object per table entry. Each keeps a pointer to its PyMethodDef, so the
// tables must live as long as the module, which is why they are static. A method name used in two
// tables ends up with the function added last.
bool add_methods(PyObject *module, PyMethodDef *methods) {
  // Passed to each function as its __module__ value.
  PyRef module_name(morv_text_from(PyModule_GetName(module)));
  if (!module_name) return false;
  for (PyMethodDef *method = methods; method->ml_name; ++method) {
    PyRef function(PyCFunction_NewEx(method, nullptr, module_name.get()));
    // PyModule_AddObject steals the reference only when it succeeds; on failure the PyRef still
    // owns the function and frees it.
    if (!function || PyModule_AddObject(module, method->ml_name, function.get()) < 0) return false;
    function.release();  // PyModule_AddObject stole it
  }
  return true;
}

}  // namespace

// Stores only the pointer, so the table passed in must outlive the import.
MethodSection::MethodSection(PyMethodDef *methods) { method_sections().push_back(methods); }

InitStep::InitStep(bool (*step)(PyObject *)) { init_steps().push_back(step); }

// Tests the variant's alternatives one by one; what remains must be a tuple. For example, a tuple
// holding the integer 7 and the text "a" becomes (7, 'a'). A new alternative in LogValue needs a
// branch here, or std::get throws at the end.
PyObject *log_value_to_python(const hostsim::LogValue &value) {
  const auto &v = value.value;
  if (std::holds_alternative<std::monostate>(v)) Py_RETURN_NONE;
  if (auto number = std::get_if<std::int64_t>(&v)) return morv_int_from(long(*number));
  if (auto real = std::get_if<double>(&v)) return PyFloat_FromDouble(*real);
  // Text and bytes are passed with their lengths, so embedded zero bytes do not cut them short.
  if (auto text = std::get_if<std::string>(&v))
    return morv_text_from_size(text->data(), Py_ssize_t(text->size()));
  if (auto data = std::get_if<hostsim::LogBytes>(&v))
    return morv_bytes_from(data->bytes.data(), Py_ssize_t(data->bytes.size()));
  return args_to_tuple(std::get<hostsim::LogValue::Tuple>(v));
}

// The counterpart of setting_from_python. A setting is an integer, a real or a text, so std::get
// is reached only for text.
PyObject *setting_to_python(const hostsim::Setting &value) {
  if (auto number = std::get_if<std::int64_t>(&value)) return morv_int_from(long(*number));
  if (auto real = std::get_if<double>(&value)) return PyFloat_FromDouble(*real);
  const std::string &text = std::get<std::string>(value);
  return morv_text_from_size(text.data(), Py_ssize_t(text.size()));
}

// Allocates the list at its final size and fills the slots directly; an empty vector gives an
// empty list.
PyObject *string_list(const std::vector<std::string> &texts) {
  PyRef list(PyList_New(Py_ssize_t(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject *text = morv_text_from(texts[i].c_str());
    if (!text) return nullptr;
    PyList_SET_ITEM(list.get(), Py_ssize_t(i), text);  // steals text
  }
  return list.release();
}

// Picks the setting's alternative from the Python type alone, without knowing what the named
// setting expects; set_setting reports a mismatch afterwards. On failure *value is left as it was.
bool setting_from_python(PyObject *object, hostsim::Setting *value) {
  if (morv_int_check(object)) {
    *value = std::int64_t{morv_int_value(object)};
    return true;
  }
  if (PyLong_Check(object)) {
    long long number = PyLong_AsLongLong(object);
    // -1 is both a valid number and the error mark of PyLong_AsLongLong, so only a pending
    // exception tells them apart. A plain -1 is stored, while a number too large for long long
    // fails with OverflowError.
    if (number == -1 && PyErr_Occurred()) return false;
    *value = std::int64_t{number};
    return true;
  }
  if (PyFloat_Check(object)) {
    *value = PyFloat_AS_DOUBLE(object);
    return true;
  }
  if (morv_text_check(object) || PyUnicode_Check(object)) {
    // Holds the encoded bytes alive until they are copied into the std::string below.
    PyRef utf8(morv_text_encoded(object));
    if (!utf8) return false;
    *value = std::string(morv_bytes_data(utf8.get()), std::size_t(morv_bytes_size(utf8.get())));
    return true;
  }
  PyErr_Format(PyExc_TypeError, "a setting value must be an int, float or str, not %s",
               Py_TYPE(object)->tp_name);
  return false;
}

}  // namespace hostsim_py

// The static sections and steps have registered themselves by the time this runs. Methods are
// added before the steps, so a step may rely on them. A failure in either loop ends the import
// before call recording is switched on.
MORV_MODULE_INIT(hostsim) {
  PyObject *module = morv_module_new("hostsim", nullptr, "Control of the simulated host for tests");
  if (!module) MORV_INIT_RESULT(nullptr);
  for (PyMethodDef *methods : hostsim_py::method_sections())
    if (!hostsim_py::add_methods(module, methods)) MORV_INIT_RESULT(nullptr);
  for (auto step : hostsim_py::init_steps())
    if (!step(module)) MORV_INIT_RESULT(nullptr);
  // A client of the control module is here: from now on host calls are kept in the log.
  hostsim::set_call_recording(true);
  MORV_INIT_RESULT(module);
}
