// Small pieces every file of the module uses: owners for Python references and GLib memory,
// the module-wide state and the recurring shapes of getters, setters and host failures.
#ifndef MORV_MODULE_COMMON_H
#define MORV_MODULE_COMMON_H

#include "support/morv_compat.h"

#include <utility>

#include "host/libmorv.h"
#include "host/morvcolor_api.h"
#include "host/pygobject_api.h"
#include "support/host_arrays.h"
#include "support/morv_pyref.h"
#include "support/tables.h"

namespace morv {

// Owns memory allocated by GLib (g_malloc, g_strdup, host results); g_free on scope exit.
template <typename T>
class GMem {
 public:
  GMem() = default;
  explicit GMem(T *owned) : pointer_(owned) {}
  GMem(const GMem &) = delete;
  GMem &operator=(const GMem &) = delete;
  GMem(GMem &&other) noexcept : pointer_(other.release()) {}
  ~GMem() {
    if (pointer_) g_free(pointer_);  // most holders end empty: handed over or never filled
  }

  T *get() const { return pointer_; }
  T **out() {
    reset();
    return &pointer_;
  }
  T &operator[](std::size_t i) const { return pointer_[i]; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T *release() { return std::exchange(pointer_, nullptr); }
  void reset(T *owned = nullptr) {
    if (T *old = std::exchange(pointer_, owned)) g_free(old);
  }

 private:
  T *pointer_ = nullptr;
};

using GStr = GMem<gchar>;

// A new list of make(item) for the `count` items of a host array, which is released; a null
// array gives an empty list. Null with an exception set when the list or an item fails.
template <typename T, typename Make>
PyObject *list_from_host(T *owned, gint count, Make make) {
  GMem<T> items(owned);
  if (!items) count = 0;
  PyRef list(PyList_New(count));
  if (!list) return nullptr;
  for (gint i = 0; i < count; i++) {
    PyObject *item = make(items[i]);
    if (!item) return nullptr;
    PyList_SET_ITEM(list.get(), i, item);
  }
  return list.release();
}

// A GLib-allocated string result as a Python str (None for null); the string is released.
PyObject *str_from_host(gchar *owned);
// A string the host keeps as a Python str (None for null); nothing is released.
PyObject *str_from_kept(const gchar *kept);
// A new reference to a str of `text` (not null) for a text that comes back the same call after
// call: the str in `reused` when it holds that text, else a new one, which `reused` holds from
// then on. What `reused` holds is never released.
PyObject *reused_str(PyObject *&reused, const gchar *text);

// A g_malloc'd copy of a text for the host: its UTF-8 (a Python 2 unicode in the default
// encoding), or for a Python 3 text with lone surrogates the bytes they stand for, as a name
// read from the host gives them. Null with the exception set when it has neither.
gchar *host_text(PyObject *text);

// Module-wide state set once by initmorv.
extern PyObject *error;              // morv.error
extern MorvColorAPI *color_api;      // _PyMorvColor_API of morvcolor
extern PyGObjectAPI *pygobject_api;  // _PyGObject_API of gobject

// Raises morv.error with a printf-style message; returns null for use in return statements.
PyObject *raise_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

// A new reference to None.
inline PyObject *none() {
  Py_INCREF(Py_None);
  return Py_None;
}

// Makes the host call `call` without arguments, ignoring any result it has, and gives None.
template <auto call>
PyObject *none_after() {
  call();
  return none();
}

// A new reference to True or False.
inline PyObject *boolean(bool value) { return PyBool_FromLong(value); }

// None when the host reports success, else morv.error with the formatted message.
PyObject *none_or_error(gboolean ok, const char *format, ...) G_GNUC_PRINTF(2, 3);

// morv.error with the formatted message, returning -1 for the slots that report failure so:
// setters, __init__ and length.
int raise_failure(const char *format, ...) G_GNUC_PRINTF(1, 2);

// The names a host list function gives for the optional argument `filter` (null when not
// given; keywords allowed; `format` is "|s:" and the function's name), as a new list. With
// `empty_message`, no name at all is morv.error with that message.
PyObject *filtered_names(PyObject *args, PyObject *kwargs, const char *format,
                         gchar **(*list)(const gchar *filter, gint *count),
                         const char *empty_message = nullptr);

// Attribute setter preamble: refuses deletion with "cannot delete <name>" and a value failing
// `matches` with "type mismatch". Returns false with the TypeError set.
bool setter_accepts(PyObject *value, const char *name, bool (*matches)(PyObject *));
// The deletion half of it, for setters that check the value themselves.
bool setter_has_value(PyObject *value, const char *name);
bool is_int(PyObject *value);  // int or a subclass of int
// An int that a 32-bit build holds as an int (bool passes; beyond 32 bits it would be a long).
bool is_int32(PyObject *value);
// The same test, giving the value when it passes.
inline bool int32_value(PyObject *value, long &out) {
  return morv_int_value_of(value, &out) && out >= G_MININT32 && out <= G_MAXINT32;
}
bool is_float(PyObject *value);   // float or a subclass of float
bool is_str(PyObject *value);     // str or a subclass
bool is_number(PyObject *value);  // int, long or float

// Builds a type object filled at load time; `fill` sets the slots of the type's own file.
template <typename Fill>
PyTypeObject make_type(const char *name, Py_ssize_t basicsize, Fill fill) {
  PyTypeObject type{PyVarObject_HEAD_INIT(nullptr, 0)};
  type.tp_name = name;
  type.tp_basicsize = basicsize;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  fill(type);
  return type;
}

}  // namespace morv

#endif
