#include "support/common.h"

#include <cstdarg>
#include <cstring>

namespace morv {

PyObject *str_from_host(gchar *owned) {
  if (!owned) return none();
  PyObject *result = morv_text_from(owned);
  g_free(owned);
  return result;
}

PyObject *str_from_kept(const gchar *kept) {
  if (!kept) return none();
  return morv_text_from(kept);
}

gchar *host_text(PyObject *text) {
  if (const char *utf8 = morv_text_utf8(text)) return g_strdup(utf8);
  if (!morv_text_check(text)) return nullptr;
  PyErr_Clear();
  PyRef bytes(morv_text_encoded(text));
  return bytes ? g_strdup(morv_bytes_data(bytes.get())) : nullptr;
}

PyObject *reused_str(PyObject *&reused, const gchar *text) {
  const char *held = reused ? utf8_or(reused, nullptr) : nullptr;
  if (!held || std::strcmp(held, text) != 0) {
    PyObject *made = morv_text_from(text);
    if (!made) return nullptr;
    Py_XDECREF(reused);
    reused = made;
  }
  Py_INCREF(reused);
  return reused;
}

namespace {

PyObject *raise_error_v(const char *format, va_list args) {
  GStr message(g_strdup_vprintf(format, args));
  PyErr_SetString(error, message.get());
  return nullptr;
}

}  // namespace

PyObject *raise_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  raise_error_v(format, args);
  va_end(args);
  return nullptr;
}

int raise_failure(const char *format, ...) {
  va_list args;
  va_start(args, format);
  raise_error_v(format, args);
  va_end(args);
  return -1;
}

PyObject *none_or_error(gboolean ok, const char *format, ...) {
  if (ok) return none();
  va_list args;
  va_start(args, format);
  raise_error_v(format, args);
  va_end(args);
  return nullptr;
}

PyObject *filtered_names(PyObject *args, PyObject *kwargs, const char *format,
                         gchar **(*list)(const gchar *filter, gint *count),
                         const char *empty_message) {
  static constexpr auto kwlist = keyword_list("filter");
  const char *filter = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, &filter)) return nullptr;
  gint count = 0;
  gchar **raw = list(filter, &count);
  StringArray names(raw, raw ? count : 0);
  if (empty_message && names.count() <= 0) return raise_error("%s", empty_message);
  return names.to_list();
}

bool setter_has_value(PyObject *value, const char *name) {
  if (value) return true;
  PyErr_Format(PyExc_TypeError, "cannot delete %s", name);
  return false;
}

bool setter_accepts(PyObject *value, const char *name, bool (*matches)(PyObject *)) {
  if (!setter_has_value(value, name)) return false;
  if (!matches(value)) {
    PyErr_SetString(PyExc_TypeError, "type mismatch");
    return false;
  }
  return true;
}

bool is_int(PyObject *value) { return morv_int_check(value); }
bool is_int32(PyObject *value) {
  long number;
  return int32_value(value, number);
}
bool is_float(PyObject *value) { return PyFloat_Check(value); }
bool is_str(PyObject *value) { return morv_text_check(value); }
bool is_number(PyObject *value) {
  return morv_int_check(value) || PyLong_Check(value) || PyFloat_Check(value);
}

}  // namespace morv
