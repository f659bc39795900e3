/* The shapes of the Python C API that differ between Python 2.7 and Python 3, for every
 * extension module of the tree. The rest of the sources use these names and carry no version
 * tests of their own:
 *
 *   text    names, messages, file names: str on both (UTF-8 to and from the host on Python 3)
 *   bytes   pixel, parasite and procedure data: str on 2.7, bytes on Python 3; writes take any
 *           object with the buffer protocol on Python 3
 *   int     int on 2.7 (a C long), int that fits a C long on Python 3
 *   records the API records of the modules: CObject on 2.7, capsule on Python 3
 *   modules the entry point and the module object
 *   compare a three-way comparison: tp_compare on 2.7, rich comparison on Python 3
 *
 * Includes Python.h with PY_SSIZE_T_CLEAN: every "#" format takes a Py_ssize_t length. */
#ifndef MORV_COMPAT_H
#define MORV_COMPAT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <limits.h>
#include <string.h>

#if PY_MAJOR_VERSION >= 3
#define MORV_PY3 1
#else
#define MORV_PY3 0
#endif

/* ---- text ---- */

#if MORV_PY3
/* Host texts are UTF-8; a byte that is not decodes as a lone surrogate, as file names do. */
static inline PyObject *morv_text_from_size(const char *text, Py_ssize_t size) {
  return PyUnicode_DecodeUTF8(text, size, "surrogateescape");
}
static inline PyObject *morv_text_from(const char *text) {
  return morv_text_from_size(text, (Py_ssize_t)strlen(text));
}
#define morv_text_from_format PyUnicode_FromFormat
#define MORV_TEXT_OBJECT_FORMAT "U" /* the format unit of a str object */
#define morv_text_check PyUnicode_Check
#define morv_text_check_exact PyUnicode_CheckExact
/* The UTF-8 of a str, kept by the str; null with an exception for another type or a text that
 * has no UTF-8 (lone surrogates: see morv_text_encoded). */
#define morv_text_utf8 PyUnicode_AsUTF8
/* The UTF-8 of a str and its length in bytes. */
#define morv_text_utf8_and_size PyUnicode_AsUTF8AndSize
/* A new reference to the bytes of a text for the host: Python 3's str as UTF-8 with lone
 * surrogates back to the bytes they stand for; on 2.7 a unicode as UTF-8, a str itself. */
static inline PyObject *morv_text_encoded(PyObject *text) {
  return PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
}
#else
#define morv_text_from_size PyString_FromStringAndSize
#define morv_text_from PyString_FromString
#define morv_text_from_format PyString_FromFormat
#define MORV_TEXT_OBJECT_FORMAT "S"
#define morv_text_check PyString_Check
#define morv_text_check_exact PyString_CheckExact
/* A str is read in place; anything else (a unicode, a subclass) goes through the interpreter. */
static inline char *morv_text_utf8(PyObject *text) {
  return PyString_CheckExact(text) ? PyString_AS_STRING(text) : PyString_AsString(text);
}
static inline const char *morv_text_utf8_and_size(PyObject *text, Py_ssize_t *size) {
  if (PyString_CheckExact(text)) {
    *size = PyString_GET_SIZE(text);
    return PyString_AS_STRING(text);
  }
  char *bytes = NULL;
  return PyString_AsStringAndSize(text, &bytes, size) < 0 ? NULL : bytes;
}
static inline PyObject *morv_text_encoded(PyObject *text) {
  if (PyUnicode_Check(text)) return PyUnicode_AsUTF8String(text);
  Py_INCREF(text);
  return text;
}
#endif

/* ---- bytes ---- */

#if MORV_PY3
#define morv_bytes_from PyBytes_FromStringAndSize
#define morv_bytes_check PyBytes_Check
#define morv_bytes_data PyBytes_AS_STRING
#define morv_bytes_size PyBytes_GET_SIZE
#define morv_bytes_resize _PyBytes_Resize
/* The format unit of a data argument and its targets (a MorvDataArg). */
#define MORV_DATA_FORMAT "y*"
#define MORV_BYTES_TYPE_NAME "bytes object"
#define MORV_BYTES_BUILD "y#" /* Py_BuildValue's unit of bytes and a length */
#define MORV_DATA_TARGETS(arg) &(arg).view
#else
#define morv_bytes_from PyString_FromStringAndSize
#define morv_bytes_check PyString_Check
#define morv_bytes_data PyString_AS_STRING
#define morv_bytes_size PyString_GET_SIZE
#define morv_bytes_resize _PyString_Resize
#define MORV_DATA_FORMAT "s#"
#define MORV_BYTES_TYPE_NAME "str"
#define MORV_BYTES_BUILD "s#"
#define MORV_DATA_TARGETS(arg) &(arg).bytes, &(arg).size
#endif

/* ---- int ---- */

#if MORV_PY3
/* An int that a C long holds: what Python 2's int is. */
static inline int morv_int_check(PyObject *value) {
  if (!PyLong_Check(value)) return 0;
  int overflow = 0;
  PyLong_AsLongAndOverflow(value, &overflow);
  return overflow == 0;
}
static inline int morv_int_check_exact(PyObject *value) {
  return PyLong_CheckExact(value) && morv_int_check(value);
}
/* The general case of morv_int_value_of, out of line so that the one-digit case stays small. */
__attribute__((noinline, cold)) static int morv_int_value_of_any(PyObject *value, long *out) {
  if (!PyLong_Check(value)) return 0;
  int overflow = 0;
  long number = PyLong_AsLongAndOverflow(value, &overflow);
  if (overflow) return 0;
  *out = number;
  return 1;
}

/* Whether `value` is such an int, its value then in *out: one conversion for both, read in
 * place for an int of one digit (every coordinate and count), as Python 2's int is. */
static inline int morv_int_value_of(PyObject *value, long *out) {
#if PY_VERSION_HEX >= 0x030C0000
  if (PyLong_CheckExact(value) && PyUnstable_Long_IsCompact((PyLongObject *)value)) {
    *out = (long)PyUnstable_Long_CompactValue((PyLongObject *)value);
    return 1;
  }
#elif PY_VERSION_HEX >= 0x030B0000 /* 3.11: Python.h declares the digits (longintrepr.h) */
  if (PyLong_CheckExact(value)) {
    const Py_ssize_t digits = Py_SIZE(value); /* the sign is the number's */
    if (digits >= -1 && digits <= 1) {
      *out = (long)digits * (long)((PyLongObject *)value)->ob_digit[0];
      return 1;
    }
  }
#endif
  return morv_int_value_of_any(value, out);
}
#define morv_int_from PyLong_FromLong
#define morv_int_from_size PyLong_FromSize_t
/* The value of a morv_int_check int. */
#define morv_int_value PyLong_AsLong
#define morv_int_as_long PyLong_AsLong
#define morv_number_int PyNumber_Long
#else
#define morv_int_check PyInt_Check
static inline int morv_int_value_of(PyObject *value, long *out) {
  if (!PyInt_Check(value)) return 0;
  *out = PyInt_AS_LONG(value);
  return 1;
}
#define morv_int_check_exact PyInt_CheckExact
#define morv_int_from PyInt_FromLong
#define morv_int_from_size PyInt_FromSize_t
#define morv_int_value PyInt_AS_LONG
#define morv_int_as_long PyInt_AsLong
#define morv_number_int PyNumber_Int
#endif

/* ---- API records ---- */

/* A record of a module's C API under the attribute `attribute` of module `module` (the
 * capsule's name is "module.attribute"). */
#if MORV_PY3
static inline PyObject *morv_record_new(void *record, const char *capsule_name) {
  return PyCapsule_New(record, capsule_name, NULL);
}
/* The record held by `object`, or null (no exception) when it holds none of that name. */
static inline void *morv_record_pointer(PyObject *object, const char *capsule_name) {
  if (!PyCapsule_IsValid(object, capsule_name)) return NULL;
  return PyCapsule_GetPointer(object, capsule_name);
}
#else
static inline PyObject *morv_record_new(void *record, const char *capsule_name) {
  (void)capsule_name;
  return PyCObject_FromVoidPtr(record, NULL);
}
static inline void *morv_record_pointer(PyObject *object, const char *capsule_name) {
  (void)capsule_name;
  if (!PyCObject_Check(object)) return NULL;
  return PyCObject_AsVoidPtr(object);
}
#endif

/* ---- modules ---- */

/* MORV_MODULE_INIT(name) { PyObject *m = morv_module_new(...); ...; MORV_INIT_RESULT(m); } */
#if MORV_PY3
/* Exported whatever the visibility of the rest: PyMODINIT_FUNC says so itself only from 3.9. */
#ifdef __cplusplus
#define MORV_MODULE_INIT(name) \
  extern "C" __attribute__((visibility("default"))) PyObject *PyInit_##name(void)
#else
#define MORV_MODULE_INIT(name) __attribute__((visibility("default"))) PyObject *PyInit_##name(void)
#endif
#define MORV_INIT_RESULT(module) return (module)
/* A new module. Each extension module makes one, from its entry point: the definition is the
 * one of the translation unit, which lives as long as the process. */
static inline PyObject *morv_module_new(const char *name, PyMethodDef *methods, const char *doc) {
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT};
  definition.m_name = name;
  definition.m_doc = doc;
  definition.m_size = -1;
  definition.m_methods = methods;
  return PyModule_Create(&definition);
}
#else
#define MORV_MODULE_INIT(name) \
  PyMODINIT_FUNC __attribute__((visibility("default"))) init##name(void)
#define MORV_INIT_RESULT(module) \
  do {                           \
    (void)(module);              \
    return;                      \
  } while (0)
static inline PyObject *morv_module_new(const char *name, PyMethodDef *methods, const char *doc) {
  return Py_InitModule3(name, methods, doc); /* borrowed on 2.7; the module lives on */
}
#endif

/* Python 2 turns unicode into str with a default encoding: UTF-8, the host's. Python 3's is. */
static inline void morv_default_encoding_utf8(void) {
#if !MORV_PY3
  PyUnicode_SetDefaultEncoding("utf-8");
#endif
}

/* Sets the type of an object (a static type object's own type, before PyType_Ready). */
#if PY_VERSION_HEX >= 0x03090000
#define morv_set_type Py_SET_TYPE
#else /* 2.7 and 3.8, whose Py_TYPE is an lvalue */
#define morv_set_type(object, type) (Py_TYPE(object) = (type))
#endif

/* PySlice_GetIndices of a slice object (Python 2 declares it for PySliceObject). */
static inline int morv_slice_indices(PyObject *slice, Py_ssize_t length, Py_ssize_t *start,
                                     Py_ssize_t *stop, Py_ssize_t *step) {
#if MORV_PY3
  return PySlice_GetIndices(slice, length, start, stop, step);
#else
  return PySlice_GetIndices((PySliceObject *)slice, length, start, stop, step);
#endif
}

/* The sq_slice slot of a sequence's methods: Python 3 has none (see morv::set_slices). */
#if MORV_PY3
#define MORV_SQ_SLICE(function) nullptr
#else
#define MORV_SQ_SLICE(function) function
#endif

/* An object whose str() is its data on 2.7 gives it through bytes() on Python 3, where str()
 * is text: MORV_DATA_STR(f) is the tp_str of 2.7 (none on Python 3, so str() is the repr), and
 * MORV_ON_PYTHON3(entry) an entry of a plain table that Python 3 alone has (__bytes__). */
#if MORV_PY3
#define MORV_DATA_STR(function) nullptr
#define MORV_ON_PYTHON3(...) __VA_ARGS__,
#else
#define MORV_DATA_STR(function) function
#define MORV_ON_PYTHON3(...)
#endif

/* ---- calls ---- */

/* callable(first, second), without an argument tuple where the interpreter can: Python 3's
 * vector call, or on 2.7 a Python function's code run with the two as its arguments, as the
 * interpreter's own call of a function does (anything else gets the tuple). */
static inline PyObject *morv_call_two(PyObject *callable, PyObject *first, PyObject *second) {
  PyObject *args[2] = {first, second};
#if PY_VERSION_HEX >= 0x03090000
  return PyObject_Vectorcall(callable, args, 2, NULL);
#elif MORV_PY3
  /* 3.8 has the vector call under its provisional name only. */
  return _PyObject_Vectorcall(callable, args, 2, NULL);
#else
  if (!PyFunction_Check(callable)) {
    PyObject *tuple = PyTuple_Pack(2, first, second), *result;
    if (!tuple) return NULL;
    result = PyObject_Call(callable, tuple, NULL);
    Py_DECREF(tuple);
    return result;
  }
  PyObject *defaults = PyFunction_GET_DEFAULTS(callable), *result;
  if (Py_EnterRecursiveCall(" while calling a Python object")) return NULL;
  result = PyEval_EvalCodeEx(
      (PyCodeObject *)PyFunction_GET_CODE(callable), PyFunction_GET_GLOBALS(callable), NULL, args,
      2, NULL, 0, defaults ? &PyTuple_GET_ITEM(defaults, 0) : NULL,
      defaults ? (int)PyTuple_GET_SIZE(defaults) : 0, PyFunction_GET_CLOSURE(callable));
  Py_LeaveRecursiveCall();
  return result;
#endif
}

/* ---- C++ helpers ---- */

#ifdef __cplusplus
namespace morv {

// The UTF-8 of a str, or `fallback` with no exception left when it has none (a text with lone
// surrogates, which Python 3 makes of bytes that are not UTF-8).
inline const char *utf8_or(PyObject *text, const char *fallback) {
  const char *utf8 = morv_text_utf8(text);
  if (utf8) return utf8;
  PyErr_Clear();
  return fallback;
}

// A data argument parsed with MORV_DATA_FORMAT / MORV_DATA_TARGETS: the bytes of a str (2.7) or
// of any buffer (Python 3), readable while the holder lives.
struct DataArg {
#if MORV_PY3
  Py_buffer view{};
  DataArg() = default;
  DataArg(const DataArg &) = delete;
  DataArg &operator=(const DataArg &) = delete;
  ~DataArg() {
    if (view.obj) PyBuffer_Release(&view);
  }
  const char *data() const { return static_cast<const char *>(view.buf); }
  Py_ssize_t length() const { return view.len; }
#else
  const char *bytes = nullptr;
  Py_ssize_t size = 0;
  const char *data() const { return bytes; }
  Py_ssize_t length() const { return size; }
#endif
  // False with OverflowError when the host's count (a C int) cannot hold the length, as
  // Python 2's parser tells it for an int length.
  bool fits_int() const {
    if (length() <= INT_MAX) return true;
    PyErr_SetString(PyExc_OverflowError, "size does not fit in an int");
    return false;
  }
};

// The bytes of a value written to pixels: a str on 2.7; on Python 3 bytes or any object with a
// contiguous buffer (bytearray, memoryview, an array), read in place. open() is false, with no
// exception set, for any other value, so that the caller raises its own error.
class BytesView {
 public:
  BytesView() = default;
  BytesView(const BytesView &) = delete;
  BytesView &operator=(const BytesView &) = delete;
#if MORV_PY3
  ~BytesView() {
    if (view_.obj) PyBuffer_Release(&view_);
  }
  bool open(PyObject *value) {
    if (PyBytes_Check(value)) {
      data_ = PyBytes_AS_STRING(value);
      size_ = PyBytes_GET_SIZE(value);
      return true;
    }
    if (PyUnicode_Check(value) || !PyObject_CheckBuffer(value)) return false;
    if (PyObject_GetBuffer(value, &view_, PyBUF_SIMPLE) < 0) {
      PyErr_Clear();  // not contiguous: refused like any other value
      return false;
    }
    data_ = static_cast<const char *>(view_.buf);
    size_ = view_.len;
    return true;
  }
#else
  bool open(PyObject *value) {
    if (!PyString_Check(value)) return false;
    data_ = PyString_AS_STRING(value);
    size_ = PyString_GET_SIZE(value);
    return true;
  }
#endif
  const char *data() const { return data_; }
  Py_ssize_t size() const { return size_; }

 private:
#if MORV_PY3
  Py_buffer view_{};
#endif
  const char *data_ = nullptr;
  Py_ssize_t size_ = 0;
};

// Slicing of a sequence type with a simple slice function, as Python 2 slices it through
// sq_slice: on Python 3 a subscript of the mapping protocol takes indices and simple slices.
using SequenceLength = Py_ssize_t (*)(PyObject *);
using SequenceItem = PyObject *(*)(PyObject *, Py_ssize_t);
using SequenceSlice = PyObject *(*)(PyObject *, Py_ssize_t, Py_ssize_t);

#if MORV_PY3
template <SequenceLength length, SequenceItem item, SequenceSlice slice>
PyObject *sliced_subscript(PyObject *self, PyObject *key) {
  const Py_ssize_t size = length(self);
  if (PySlice_Check(key)) {
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
    if (reinterpret_cast<PySliceObject *>(key)->step != Py_None) {
      PyErr_SetString(PyExc_TypeError, "sequence index must be integer, not 'slice'");
      return nullptr;
    }
    PySlice_AdjustIndices(size, &start, &stop, step);
    return slice(self, start, stop);
  }
  if (!PyIndex_Check(key)) {
    PyErr_Format(PyExc_TypeError, "sequence index must be integer, not '%.200s'",
                 Py_TYPE(key)->tp_name);
    return nullptr;
  }
  Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
  if (index == -1 && PyErr_Occurred()) return nullptr;
  if (index < 0) index += size;
  return item(self, index);
}
#endif

template <SequenceLength length, SequenceItem item, SequenceSlice slice>
void set_slices(PyTypeObject &type) {
#if MORV_PY3
  static PyMappingMethods mapping = {length, sliced_subscript<length, item, slice>, nullptr};
  type.tp_as_mapping = &mapping;
#else
  (void)type;
#endif
}

// A three-way comparison of two objects of a type (negative, zero, positive; -1 with an
// exception set on failure) set as the type's comparison.
using ThreeWay = int (*)(PyObject *, PyObject *);

#if MORV_PY3
template <ThreeWay compare>
PyObject *rich_compare(PyObject *a, PyObject *b, int op) {
  // Python 2 calls a three-way comparison for two objects whose types share it.
  if (Py_TYPE(b)->tp_richcompare != Py_TYPE(a)->tp_richcompare) Py_RETURN_NOTIMPLEMENTED;
  int order = compare(a, b);
  if (order == -1 && PyErr_Occurred()) return nullptr;
  Py_RETURN_RICHCOMPARE(order, 0, op);
}
template <ThreeWay compare>
void set_compare(PyTypeObject &type) {
  type.tp_richcompare = rich_compare<compare>;
}
#else
template <ThreeWay compare>
void set_compare(PyTypeObject &type) {
  type.tp_compare = compare;
}
#endif

}  // namespace morv
#endif

#endif
