// Progress: reporting the plug-in's own progress to the host, and Python callables installed
// as a progress display that the host tells about every progress.
#include "module/functions.h"
#include "support/common.h"

namespace morv {
namespace {

// One installed progress display: a reference to each callable and to the optional data,
// handed to the host as the user data of its table and given back on uninstallation.
struct ProgressCallbacks {
  PyObject *start;
  PyObject *end;
  PyObject *text;
  PyObject *value;
  PyObject *data;  // null when none was given
};

ProgressCallbacks *callbacks_of(gpointer user_data) {
  return static_cast<ProgressCallbacks *>(user_data);
}

// Calls `callable` with the argument tuple `build` makes and drops the result. A raised
// exception is printed and cleared; one already pending outside is kept for after the call.
// The callable and data stay referenced for the call, so that a callback which uninstalls its
// own display does not lose them while it runs.
template <typename Build>
void call_display(PyObject *callable, PyObject *data, Build build) {
  FetchedError outside;
  PyRef keep_callable = PyRef::borrowed(callable), keep_data = PyRef::borrowed(data);
  PyRef arguments(build());
  PyRef result(arguments ? PyObject_Call(callable, arguments.get(), nullptr) : nullptr);
  if (!result) PyErr_Print();
  outside.restore();
}

// The formats are tuples even for one object, so that data which is itself a tuple still
// arrives as one argument.
void progress_start_callback(const gchar *message, gboolean cancelable, gpointer user_data) {
  ProgressCallbacks *display = callbacks_of(user_data);
  call_display(display->start, display->data, [&] {
    return display->data ? Py_BuildValue("(siO)", message, int(cancelable), display->data)
                         : Py_BuildValue("(si)", message, int(cancelable));
  });
}

void progress_end_callback(gpointer user_data) {
  ProgressCallbacks *display = callbacks_of(user_data);
  call_display(display->end, display->data, [&] {
    return display->data ? Py_BuildValue("(O)", display->data) : PyTuple_New(0);
  });
}

void progress_text_callback(const gchar *message, gpointer user_data) {
  ProgressCallbacks *display = callbacks_of(user_data);
  call_display(display->text, display->data, [&] {
    return display->data ? Py_BuildValue("(sO)", message, display->data)
                         : Py_BuildValue("(s)", message);
  });
}

void progress_value_callback(gdouble percentage, gpointer user_data) {
  ProgressCallbacks *display = callbacks_of(user_data);
  call_display(display->value, display->data, [&] {
    return display->data ? Py_BuildValue("(dO)", percentage, display->data)
                         : Py_BuildValue("(d)", percentage);
  });
}

}  // namespace

PyObject *progress_init(PyObject *, PyObject *args) {
  const char *message = nullptr;
  if (!PyArg_ParseTuple(args, "|s:progress_init", &message)) return nullptr;
  morv_progress_init(message);
  return none();
}

PyObject *progress_update(PyObject *, PyObject *args) {
  double percentage;
  if (!PyArg_ParseTuple(args, "d:progress_update", &percentage)) return nullptr;
  morv_progress_update(percentage);
  return none();
}

PyObject *progress_install(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("start", "end", "text", "value", "data");
  GMem<ProgressCallbacks> record(g_new0(ProgressCallbacks, 1));
  ProgressCallbacks *display = record.get();
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:progress_install", kwlist, &display->start,
                                   &display->end, &display->text, &display->value, &display->data))
    return nullptr;
  struct Named {
    PyObject *callable;
    const char *message;
  };
  const Named callables[] = {{display->start, "startargument must be callable"},
                             {display->end, "endargument must be callable"},
                             {display->text, "textargument must be callable"},
                             {display->value, "valueargument must be callable"}};
  for (const Named &named : callables)
    if (!PyCallable_Check(named.callable)) return raise_error("%s", named.message);

  // Held here until the host has the record; released with it on any failure.
  PyRef references[] = {PyRef::borrowed(display->start), PyRef::borrowed(display->end),
                        PyRef::borrowed(display->text), PyRef::borrowed(display->value),
                        PyRef::borrowed(display->data)};
  ProgressVtable table{};
  table.start = progress_start_callback;
  table.end = progress_end_callback;
  table.set_text = progress_text_callback;
  table.set_value = progress_value_callback;
  const gchar *identifier = morv_progress_install_vtable(&table, display);
  if (!identifier) return raise_error("error occurred while installing progress functions");
  PyObject *result = morv_text_from(identifier);
  if (!result) {
    morv_progress_uninstall(identifier);
    return nullptr;
  }
  for (PyRef &reference : references) reference.release();
  record.release();
  return result;
}

PyObject *progress_uninstall(PyObject *, PyObject *args) {
  const char *identifier;
  if (!PyArg_ParseTuple(args, "s:progress_uninstall", &identifier)) return nullptr;
  gpointer user_data = morv_progress_uninstall(identifier);
  if (!user_data) return raise_error("error occurred while uninstalling progress functions");
  GMem<ProgressCallbacks> record(callbacks_of(user_data));
  ProgressCallbacks *display = record.get();
  Py_DECREF(display->start);
  Py_DECREF(display->end);
  Py_DECREF(display->text);
  Py_DECREF(display->value);
  Py_XDECREF(display->data);
  return none();
}

}  // namespace morv
