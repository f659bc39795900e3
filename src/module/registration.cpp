// Making the plug-in's procedures, handlers, menus and domain known to the host.
#include "module/functions.h"
#include "module/lifecycle.h"
#include "support/common.h"

namespace morv {
namespace {

// Definitions built for the host: owned here until handed over, released whole on failure.
class DefinitionArray {
 public:
  DefinitionArray() = default;
  DefinitionArray(const DefinitionArray &) = delete;
  DefinitionArray &operator=(const DefinitionArray &) = delete;
  ~DefinitionArray() {
    for (gint i = 0; i < count_; i++) {
      g_free(defs_[i].name);
      g_free(defs_[i].description);
    }
    g_free(defs_);
  }

  // Each item of `sequence` must be a tuple (type code, name, description).
  bool build(PyObject *sequence, Py_ssize_t length) {
    if (length > G_MAXINT) {
      PyErr_SetString(PyExc_OverflowError, "too many definitions");
      return false;
    }
    if (length == 0) return true;
    defs_ = static_cast<ProcParamDef *>(g_try_malloc0_n(length, sizeof(ProcParamDef)));
    if (!defs_) {
      PyErr_NoMemory();
      return false;
    }
    count_ = static_cast<gint>(length);
    for (gint i = 0; i < count_; i++) {
      PyRef item(PySequence_GetItem(sequence, i));
      if (!item) return false;
      int type;
      const char *name, *description;
      // The parser takes only tuples; anything else it would refuse with a SystemError.
      if (!PyTuple_Check(item.get())) {
        PyErr_SetString(PyExc_TypeError,
                        "parameter definition must be a (type, name, description) tuple");
        return false;
      }
      if (!PyArg_ParseTuple(item.get(), "iss", &type, &name, &description)) return false;
      defs_[i].type = type;
      defs_[i].name = g_strdup(name);
      defs_[i].description = g_strdup(description);
    }
    return true;
  }

  gint count() const { return count_; }
  // The host takes the array and its strings.
  ProcParamDef *hand_over() {
    count_ = 0;
    return std::exchange(defs_, nullptr);
  }

 private:
  ProcParamDef *defs_ = nullptr;
  gint count_ = 0;
};

PyObject *install(PyObject *args, const char *format, bool temporary) {
  const char *name, *blurb, *help, *author, *copyright, *date, *menu_label, *image_types;
  int type;
  PyObject *param_sequence, *value_sequence;
  if (!PyArg_ParseTuple(args, format, &name, &blurb, &help, &author, &copyright, &date, &menu_label,
                        &image_types, &type, &param_sequence, &value_sequence))
    return nullptr;
  if (!PySequence_Check(param_sequence) || !PySequence_Check(value_sequence)) {
    PyErr_SetString(PyExc_TypeError, "last two args must be sequences");
    return nullptr;
  }
  Py_ssize_t nparams = PySequence_Length(param_sequence);
  if (nparams < 0) return nullptr;
  Py_ssize_t nvalues = PySequence_Length(value_sequence);
  if (nvalues < 0) return nullptr;

  DefinitionArray params, values;
  if (!params.build(param_sequence, nparams) || !values.build(value_sequence, nvalues))
    return nullptr;

  gint param_count = params.count(), value_count = values.count();
  if (temporary) {
    morv_install_temp_proc(name, blurb, help, author, copyright, date, menu_label, image_types,
                           type, param_count, value_count, params.hand_over(), values.hand_over(),
                           run_callback);
  } else {
    morv_install_procedure(name, blurb, help, author, copyright, date, menu_label, image_types,
                           type, param_count, value_count, params.hand_over(), values.hand_over());
  }
  return none();
}

}  // namespace

PyObject *install_procedure(PyObject *, PyObject *args) {
  return install(args, "sssssszziOO:install_procedure", false);
}

PyObject *install_temp_proc(PyObject *, PyObject *args) {
  return install(args, "sssssszziOO:install_temp_proc", true);
}

PyObject *uninstall_temp_proc(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:uninstall_temp_proc", &name)) return nullptr;
  morv_uninstall_temp_proc(name);
  return none();
}

PyObject *register_magic_load_handler(PyObject *, PyObject *args) {
  const char *procedure, *extensions, *prefixes, *magics;
  if (!PyArg_ParseTuple(args, "ssss:register_magic_load_handler", &procedure, &extensions,
                        &prefixes, &magics))
    return nullptr;
  morv_register_magic_load_handler(procedure, extensions, prefixes, magics);
  return none();
}

PyObject *register_load_handler(PyObject *, PyObject *args) {
  const char *procedure, *extensions, *prefixes;
  if (!PyArg_ParseTuple(args, "sss:register_load_handler", &procedure, &extensions, &prefixes))
    return nullptr;
  morv_register_load_handler(procedure, extensions, prefixes);
  return none();
}

PyObject *register_save_handler(PyObject *, PyObject *args) {
  const char *procedure, *extensions, *prefixes;
  if (!PyArg_ParseTuple(args, "sss:register_save_handler", &procedure, &extensions, &prefixes))
    return nullptr;
  morv_register_save_handler(procedure, extensions, prefixes);
  return none();
}

PyObject *domain_register(PyObject *, PyObject *args) {
  const char *domain, *path = nullptr;
  if (!PyArg_ParseTuple(args, "s|s:domain_register", &domain, &path)) return nullptr;
  morv_plugin_domain_register(domain, path);
  return none();
}

PyObject *menu_register(PyObject *, PyObject *args) {
  const char *procedure, *menu_path;
  if (!PyArg_ParseTuple(args, "ss:menu_register", &procedure, &menu_path)) return nullptr;
  morv_plugin_menu_register(procedure, menu_path);
  return none();
}

}  // namespace morv
