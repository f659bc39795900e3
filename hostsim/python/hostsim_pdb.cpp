// Procedures for the hostsim control module: test procedures implemented in Python, running any
// procedure, and reading the procedural database's state.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/pdb.h"
#include "hostsim_module.h"

namespace hostsim_py {
namespace {

// An array of records being built; released with everything it owns unless handed out.
class Records {
 public:
  // Allocates one record more than there are values: index 0 is for the status and values start at
  // 1, so Records(2) has indices 0 to 2. Giving every record a type up front lets the destructor
  // walk the whole array even if filling it stopped halfway.
  explicit Records(std::size_t count) : count_(count), records_(g_new0(ProcParam, count + 1)) {
    for (std::size_t i = 0; i <= count; ++i) records_[i].type = PARAM_STATUS;
  }
  ~Records() { hostsim::destroy_params(records_, gint(count_ + 1)); }
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;
  ProcParam *all() { return records_; }
  // Clears records_ so that the destructor cannot release an array that now belongs to the caller.
  ProcParam *release() {
    ProcParam *records = records_;
    records_ = nullptr;
    return records;
  }

 private:
  std::size_t count_;
  ProcParam *records_;
};

// The sentinel a test implementation returns for "no array at all".
PyTypeObject no_array_type = {PyVarObject_HEAD_INIT(nullptr, 0) "hostsim.NoArray"};
// The one instance, in static storage with a reference count that starts at 1. answer() recognises
// it by address, not by type or equality.
PyObject no_array_object = {_PyObject_EXTRA_INIT 1, &no_array_type};

PyObject *no_array_repr(PyObject *) { return PyString_FromString("hostsim.NO_ARRAY"); }

// --- Python values to records ------------------------------------------------------------

bool read_long(PyObject *item, long min, long max, long *out) {
  // Accepts both Python 2 integer types, and bool as a subclass of int. Floats are refused here
  // because PyInt_AsLong would silently cut 2.7 down to 2.
  if (!PyInt_Check(item) && !PyLong_Check(item)) {
    PyErr_Format(PyExc_TypeError, "an integer is required, not %s", Py_TYPE(item)->tp_name);
    return false;
  }
  // -1 is both a valid result and the error marker, hence the PyErr_Occurred check. A Python long
  // too big for a C long already raises OverflowError here, before the range test.
  long value = PyInt_AsLong(item);
  if (value == -1 && PyErr_Occurred()) return false;
  if (value < min || value > max) {
    PyErr_Format(PyExc_OverflowError, "%ld is outside %ld to %ld", value, min, max);
    return false;
  }
  *out = value;
  return true;
}

// Integers are accepted and widened to double. Success is judged by PyErr_Occurred alone, so no
// exception may be pending when this is called.
bool read_double(PyObject *item, gdouble *out) {
  if (!PyFloat_Check(item) && !PyInt_Check(item) && !PyLong_Check(item)) {
    PyErr_Format(PyExc_TypeError, "a number is required, not %s", Py_TYPE(item)->tp_name);
    return false;
  }
  *out = PyFloat_AsDouble(item);
  return !PyErr_Occurred();
}

// A str (unicode as UTF-8) or None; the result is g_malloc'd, null for None.
bool read_string(PyObject *item, gchar **out) {
  *out = nullptr;
  if (item == Py_None) return true;
  // Owns the temporary encoding of a unicode object. It must live until g_strndup has copied the
  // text, because item then points to it. The copy ends at the first NUL inside the text.
  Ref utf8;
  if (PyUnicode_Check(item)) {
    utf8.reset(PyUnicode_AsUTF8String(item));
    if (!utf8) return false;
    item = utf8.get();
  }
  if (!PyString_Check(item)) {
    PyErr_Format(PyExc_TypeError, "a str or None is required, not %s", Py_TYPE(item)->tp_name);
    return false;
  }
  *out = g_strndup(PyString_AS_STRING(item), std::size_t(PyString_GET_SIZE(item)));
  return true;
}

// Takes three or four numbers, with alpha defaulting to 1.0: (0.2, 0.4, 0.6) gives {0.2, 0.4, 0.6,
// 1.0}. The components are stored as given, without a range check, and *out is written only when
// all of them have converted.
bool read_color(PyObject *item, RGBColor *out) {
  Ref sequence(PySequence_Fast(item, "a colour is a sequence (r, g, b[, a])"));
  if (!sequence) return false;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
  if (n != 3 && n != 4) {
    PyErr_SetString(PyExc_TypeError, "a colour is a sequence (r, g, b[, a])");
    return false;
  }
  gdouble parts[4] = {0.0, 0.0, 0.0, 1.0};
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!read_double(PySequence_Fast_GET_ITEM(sequence.get(), i), &parts[i])) return false;
  *out = RGBColor{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

bool read_parasite(PyObject *item, MorvParasite *out) {
  const char *name;
  unsigned int flags;
  const char *data;
  // Has to be Py_ssize_t, because PY_SSIZE_T_CLEAN is defined before Python.h is included and "s#"
  // then writes a value of that size.
  Py_ssize_t size;
  if (!PyTuple_Check(item)) {
    PyErr_SetString(PyExc_TypeError, "a parasite is a tuple (name, flags, data)");
    return false;
  }
  if (!PyArg_ParseTuple(item, "sIs#:parasite", &name, &flags, &data, &size)) return false;
  // name and data point into the strings held by the tuple and are valid only while it lives. The
  // const_casts merely fit the struct's field types.
  MorvParasite borrowed{const_cast<gchar *>(name), flags, guint32(size), const_cast<char *>(data)};
  hostsim::copy_parasite_into(*out, borrowed);
  return true;
}

// The element count given before an array, or -1 when there is none to honour.
gint32 count_before(const ProcParam *records, int i) {
  // Looks only at the record directly before, which must therefore be filled already; to_records
  // ensures this by converting from left to right. A stored negative count is returned as it is,
  // and the users of this function treat everything below zero as no count.
  if (i == 0) return -1;
  return hostsim::is_count_type(records[i - 1].type) ? hostsim::count_value(records[i - 1]) : -1;
}

// Arrays get at least as many (zeroed) elements as the count before them says, so that a
// reader following the count rule never reads past the end, whatever the test passed.
template <typename T, typename Read>
bool read_array(PyObject *item, gint32 declared_count, T **out, Read read) {
  Ref sequence(PySequence_Fast(item, "an array value is a sequence"));
  if (!sequence) return false;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
  // The largest of the real length, the declared count and 1. Three elements after a count of 5
  // get 5 slots, the last two zero. An empty sequence without a count gets 1 slot, so the pointer
  // is not null.
  std::size_t slots = std::max<std::size_t>({std::size_t(n), std::size_t(std::max(declared_count, 0)), 1});
  T *array = g_new0(T, slots);
  *out = array;  // owned by the record from here on
  // If an element fails, the slots after it are still zero, so the record can be released with the
  // array partly filled.
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!read(PySequence_Fast_GET_ITEM(sequence.get(), i), &array[i])) return false;
  return true;
}

// Fills records[i] from `item` as a value of `type`. The record gets its type first with a
// zero value, so that it can be released at any point.
bool to_record(PyObject *item, gint32 type, ProcParam *records, int i) {
  ProcParam &record = records[i];
  record = ProcParam{};
  record.type = type;
  ProcParamData &value = record.data;
  long number;
  // Every type whose value lives in d_int32 is handled here, which is why the switch has no cases
  // for them.
  if (hostsim::holds_int32(type)) {
    if (!read_long(item, G_MININT32, G_MAXINT32, &number)) return false;
    value.d_int32 = gint32(number);
    return true;
  }
  switch (type) {
    case PARAM_INT16:
      if (!read_long(item, G_MININT16, G_MAXINT16, &number)) return false;
      value.d_int16 = gint16(number);
      return true;
    // The 8-bit type is unsigned, so the range is 0 to 255 and -1 is refused, unlike the signed
    // 16-bit and 32-bit types.
    case PARAM_INT8:
      if (!read_long(item, 0, 255, &number)) return false;
      value.d_int8 = guint8(number);
      return true;
    case PARAM_FLOAT: return read_double(item, &value.d_float);
    case PARAM_STRING: return read_string(item, &value.d_string);
    case PARAM_INT32ARRAY:
      return read_array(item, count_before(records, i), &value.d_int32array,
                        [](PyObject *element, gint32 *out) {
                          long v;
                          if (!read_long(element, G_MININT32, G_MAXINT32, &v)) return false;
                          *out = gint32(v);
                          return true;
                        });
    case PARAM_INT16ARRAY:
      return read_array(item, count_before(records, i), &value.d_int16array,
                        [](PyObject *element, gint16 *out) {
                          long v;
                          if (!read_long(element, G_MININT16, G_MAXINT16, &v)) return false;
                          *out = gint16(v);
                          return true;
                        });
    case PARAM_INT8ARRAY:
      // Without this branch a str would be split into one-character strs, which read_long refuses.
      if (PyString_Check(item)) {  // bytes may come as a str
        std::size_t n = std::size_t(PyString_GET_SIZE(item));
        // Follows the sizing rule of read_array: "abc" after a count of 5 gets 5 bytes, the last
        // two zero, and an empty str still gets 1.
        std::size_t slots = std::max<std::size_t>({n, std::size_t(std::max(count_before(records, i), 0)), 1});
        value.d_int8array = static_cast<guint8 *>(g_malloc0(slots));
        std::memcpy(value.d_int8array, PyString_AS_STRING(item), n);
        return true;
      }
      return read_array(item, count_before(records, i), &value.d_int8array,
                        [](PyObject *element, guint8 *out) {
                          long v;
                          if (!read_long(element, 0, 255, &v)) return false;
                          *out = guint8(v);
                          return true;
                        });
    case PARAM_FLOATARRAY:
      return read_array(item, count_before(records, i), &value.d_floatarray, read_double);
    case PARAM_STRINGARRAY:
      return read_array(item, count_before(records, i), &value.d_stringarray, read_string);
    case PARAM_COLORARRAY:
      return read_array(item, count_before(records, i), &value.d_colorarray, read_color);
    case PARAM_COLOR: return read_color(item, &value.d_color);
    case PARAM_INT32X4: {
      // The four numbers are stored inside the record itself, so nothing is allocated and a
      // failure halfway leaves nothing extra to release.
      Ref sequence(PySequence_Fast(item, "a PARAM_INT32X4 value is a sequence of 4 ints"));
      if (!sequence) return false;
      if (PySequence_Fast_GET_SIZE(sequence.get()) != 4) {
        PyErr_SetString(PyExc_TypeError, "a PARAM_INT32X4 value is a sequence of 4 ints");
        return false;
      }
      for (int k = 0; k < 4; ++k) {
        if (!read_long(PySequence_Fast_GET_ITEM(sequence.get(), k), G_MININT32, G_MAXINT32, &number))
          return false;
        value.d_int32x4[k] = gint32(number);
      }
      return true;
    }
    case PARAM_PARASITE: return read_parasite(item, &value.d_parasite);
    default:
      // Type codes that neither holds_int32 nor a case above covers cannot be given a value from
      // Python.
      PyErr_Format(PyExc_ValueError, "type code %d has no value", type);
      return false;
  }
}

// Converts `values` into records 1.. of `records` with the given types; the error names the
// position.
bool to_records(PyObject *values, const std::vector<gint32> &types, ProcParam *records) {
  // The items are read without a bounds check, so values must hold at least types.size() of them.
  // Both callers make sure of that first. They pass a list or tuple, which PySequence_Fast returns
  // as it is with a new reference.
  Ref sequence(PySequence_Fast(values, "values must be a sequence"));
  if (!sequence) return false;
  for (std::size_t k = 0; k < types.size(); ++k) {
    // k + 1 is the record index, as record 0 is the status, and also the position that the error
    // reports, counted from 1.
    if (!to_record(PySequence_Fast_GET_ITEM(sequence.get(), Py_ssize_t(k)), types[k], records,
                   int(k + 1))) {
      // The pending exception is replaced by one of the same type whose text starts with the
      // position, so a failure at k = 1 reads "value 2 (...): ...". Normalising comes first
      // because Python 2 may hold the value as a bare string or as null until then.
      PyObject *type, *value, *traceback;
      PyErr_Fetch(&type, &value, &traceback);
      PyErr_NormalizeException(&type, &value, &traceback);
      Ref text(value ? PyObject_Str(value) : nullptr);
      PyErr_Format(type ? type : PyExc_TypeError, "value %d (%s): %s", int(k + 1),
                   hostsim::param_type_name(types[k]),
                   text && PyString_Check(text.get()) ? PyString_AS_STRING(text.get())
                                                      : "cannot be converted");
      // PyErr_Fetch handed over these three references and each may be null. They are dropped only
      // after PyErr_Format has used the type and the text.
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      return false;
    }
  }
  return true;
}

// --- Records to Python values ------------------------------------------------------------

template <typename T, typename Make>
PyObject *array_to_python(const T *array, gint32 count, Make make) {
  // A missing array or a count below zero, such as the -1 from count_before, reads as an empty
  // tuple. An array with no count record before it therefore shows up as ().
  if (!array || count < 0) return PyTuple_New(0);
  Ref tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (gint32 j = 0; j < count; ++j) {
    PyObject *element = make(array[j]);
    if (!element) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), j, element);
  }
  return tuple.release();
}

// The reverse of read_string: a null pointer becomes None, while an empty text stays an empty str.
PyObject *string_or_none(const gchar *text) {
  if (!text) Py_RETURN_NONE;
  return PyString_FromString(text);
}

PyObject *color_to_python(const RGBColor &color) {
  return Py_BuildValue("(dddd)", color.r, color.g, color.b, color.a);
}

// Mirrors to_record, with arrays cut to the count in the record before them, whatever their
// allocated size. The result is a new reference, or null with an exception set.
PyObject *from_record(const ProcParam *records, int i) {
  const ProcParam &record = records[i];
  const ProcParamData &value = record.data;
  gint32 count = count_before(records, i);
  if (hostsim::holds_int32(record.type)) return PyInt_FromLong(value.d_int32);
  switch (record.type) {
    case PARAM_INT16: return PyInt_FromLong(value.d_int16);
    case PARAM_INT8: return PyInt_FromLong(value.d_int8);
    case PARAM_FLOAT: return PyFloat_FromDouble(value.d_float);
    case PARAM_STRING: return string_or_none(value.d_string);
    case PARAM_INT32ARRAY:
      return array_to_python(value.d_int32array, count, [](gint32 v) { return PyInt_FromLong(v); });
    case PARAM_INT16ARRAY:
      return array_to_python(value.d_int16array, count, [](gint16 v) { return PyInt_FromLong(v); });
    // Comes back as a tuple of ints even if the test passed a str, so "ab" with a count of 2 reads
    // as (97, 98).
    case PARAM_INT8ARRAY:
      return array_to_python(value.d_int8array, count, [](guint8 v) { return PyInt_FromLong(v); });
    case PARAM_FLOATARRAY:
      return array_to_python(value.d_floatarray, count,
                             [](gdouble v) { return PyFloat_FromDouble(v); });
    case PARAM_STRINGARRAY: return array_to_python(value.d_stringarray, count, string_or_none);
    case PARAM_COLORARRAY: return array_to_python(value.d_colorarray, count, color_to_python);
    case PARAM_COLOR: return color_to_python(value.d_color);
    case PARAM_INT32X4:
      return Py_BuildValue("(iiii)", value.d_int32x4[0], value.d_int32x4[1], value.d_int32x4[2],
                           value.d_int32x4[3]);
    case PARAM_PARASITE: {
      const MorvParasite &parasite = value.d_parasite;
      // A parasite without a name counts as absent and becomes None; otherwise the tuple has the
      // shape that read_parasite accepts.
      if (!parasite.name) Py_RETURN_NONE;
      // "s#" would turn a null pointer into None, so missing data is passed as "" with length 0 to
      // keep the third item a str.
      return Py_BuildValue("(sIs#)", parasite.name, parasite.flags,
                           parasite.data ? static_cast<const char *>(parasite.data) : "",
                           Py_ssize_t(parasite.data ? parasite.size : 0));
    }
    default: Py_RETURN_NONE;
  }
}

// The records must start at the first value, not at the status, because from_record looks back one
// record for array counts. A negative count gives an empty tuple, as PyTuple_New would fail on it.
PyObject *records_to_tuple(const ProcParam *records, gint count) {
  Ref tuple(PyTuple_New(std::max(count, 0)));
  if (!tuple) return nullptr;
  for (gint i = 0; i < count; ++i) {
    PyObject *item = from_record(records, i);
    if (!item) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

// --- Test procedures ---------------------------------------------------------------------

// The Python implementation of a test procedure; released only while the interpreter lives.
struct Implementation {
  // Holds one strong reference. Copying is disabled below because a copied pointer would be
  // released twice.
  PyObject *callable;
  explicit Implementation(PyObject *object) : callable(object) { Py_INCREF(callable); }
  ~Implementation() {
    if (Py_IsInitialized()) {
      // The last owner can be the function stored by the host, so the current thread may not hold
      // the interpreter lock. PyGILState_Ensure also works when it already does.
      PyGILState_STATE gil = PyGILState_Ensure();
      Py_DECREF(callable);
      PyGILState_Release(gil);
    }
  }
  Implementation(const Implementation &) = delete;
  Implementation &operator=(const Implementation &) = delete;
};

// The text of the pending exception (printed with its traceback as well), then cleared.
std::string take_exception_text() {
  // Must be called while an exception is pending. The fetched objects are inspected for the text
  // and then put back, so that PyErr_Print can show the traceback and clear them.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = "exception";
  if (value) {
    Ref str(PyObject_Str(value));
    if (str && PyString_Check(str.get())) text = PyString_AS_STRING(str.get());
  }
  // Old-style classes are not type objects and get no prefix. A built-in ValueError("bad") gives
  // "exceptions.ValueError: bad" in Python 2.
  if (type && PyType_Check(type))
    text = std::string(reinterpret_cast<PyTypeObject *>(type)->tp_name) + ": " + text;
  // Takes back the three references, so none are released here. It also discards an error that
  // PyObject_Str may have raised above, in which case the text stays "exception".
  PyErr_Restore(type, value, traceback);
  PyErr_Print();
  return text;
}

// The common way out for failed test procedures: the reason goes into the database's error message
// and the caller gets a status array with STATUS_EXECUTION_ERROR instead of a Python exception.
ProcParam *fail_with(const hostsim::Procedure &procedure, const std::string &why, gint *n) {
  hostsim::set_pdb_error("Procedure '" + procedure.name + "' failed: " + why);
  return hostsim::status_array(STATUS_EXECUTION_ERROR, n);
}

// Turns what the implementation returned into the return array:
// NO_ARRAY, a status, or (status, values[, message]) with values typed by the first
// len(values) return definitions.
ProcParam *answer(const hostsim::Procedure &procedure, PyObject *result, gint *n) {
  // Compared by identity, which works because there is only one such object. The caller sees a
  // null array and a count of 0.
  if (result == &no_array_object) {
    *n = 0;
    return nullptr;
  }
  PyObject *status_object = result;
  PyObject *values = nullptr;
  PyObject *message = nullptr;
  if (PyTuple_Check(result)) {
    // A tuple needs at least a status and values, so a one-item tuple fails here. The parsed
    // objects are borrowed from result, which the caller keeps alive meanwhile.
    if (!PyArg_ParseTuple(result, "OO|S:test procedure result", &status_object, &values, &message))
      return fail_with(procedure, take_exception_text(), n);
  }
  long status;
  if (!read_long(status_object, G_MININT32, G_MAXINT32, &status))
    return fail_with(procedure, take_exception_text(), n);
  Py_ssize_t nvalues = 0;
  Ref sequence;
  if (values) {
    sequence.reset(PySequence_Fast(values, "the values of a test procedure are a sequence"));
    if (!sequence) return fail_with(procedure, take_exception_text(), n);
    nvalues = PySequence_Fast_GET_SIZE(sequence.get());
  }
  // Fewer values than definitions are allowed, which lets a test give a shortened answer. More are
  // refused because there would be no type to convert them with.
  if (std::size_t(nvalues) > procedure.returns.size())
    return fail_with(procedure, "more values than return definitions", n);
  std::vector<gint32> types;
  for (Py_ssize_t k = 0; k < nvalues; ++k) types.push_back(procedure.returns[std::size_t(k)].type);
  // Sized by the values actually returned. With two return definitions, (status, [7]) makes two
  // records, the status and one value, and *n becomes 2.
  Records records(types.size());
  if (values && !to_records(sequence.get(), types, records.all()))
    return fail_with(procedure, take_exception_text(), n);
  records.all()[0].data.d_status = gint32(status);
  // Set only after all values have converted, so a conversion failure keeps its own message from
  // fail_with.
  if (message) hostsim::set_pdb_error(PyString_AS_STRING(message));
  *n = gint(types.size() + 1);
  return records.release();
}

// The bridge from the host to Python: the argument records become a tuple, the callable runs, and
// answer() turns its result into records. A Python exception at any of these stages ends as an
// execution-error array, so none is left pending for the host.
ProcParam *run_test_procedure(const std::shared_ptr<Implementation> &implementation,
                              const hostsim::Procedure &procedure, gint nargs,
                              const ProcParam *args, gint *n) {
  PyGILState_STATE gil = PyGILState_Ensure();
  ProcParam *values;
  Ref arguments(records_to_tuple(args, nargs));
  if (!arguments) {
    values = fail_with(procedure, take_exception_text(), n);
  } else {
    // The callable gets a single argument, the whole tuple, not one argument per record. The
    // trailing nullptr ends the variable argument list.
    Ref result(PyObject_CallFunctionObjArgs(implementation->callable, arguments.get(), nullptr));
    values = result ? answer(procedure, result.get(), n)
                    : fail_with(procedure, take_exception_text(), n);
  }
  PyGILState_Release(gil);
  return values;
}

// Appends to *definitions as it goes, so a failure can leave some entries behind; the caller then
// discards the whole procedure. The what text and a position counted from 1 make most errors point
// at the bad entry.
bool read_specs(PyObject *list, const char *what, bool none_ok_default,
                std::vector<hostsim::ParamSpec> *definitions) {
  Ref sequence(PySequence_Fast(list, "definitions are a sequence of (type, name, description)"));
  if (!sequence) return false;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
    PyObject *item = PySequence_Fast_GET_ITEM(sequence.get(), i);
    int type;
    const char *name, *description;
    if (!PyTuple_Check(item)) {
      PyErr_Format(PyExc_TypeError, "%s %d: a definition is a tuple (type, name, description)",
                   what, int(i + 1));
      return false;
    }
    if (!PyArg_ParseTuple(item, "iss:definition", &type, &name, &description)) return false;
    if (type < PARAM_INT32 || type > PARAM_STATUS) {
      PyErr_Format(PyExc_ValueError, "%s %d: unknown type code %d", what, int(i + 1), type);
      return false;
    }
    hostsim::ParamSpec definition{type, name, description};
    // Only types between PARAM_DISPLAY and PARAM_DRAWABLE can get this flag, so the test depends
    // on the order of the type codes. Parameters pass true for none_ok_default and return values
    // pass false.
    definition.none_ok = none_ok_default && type >= PARAM_DISPLAY && type <= PARAM_DRAWABLE;
    definitions->push_back(std::move(definition));
  }
  return true;
}

// Everything is checked before the host is told of the procedure, so a bad argument leaves the
// database as it was. The initial values of the locals are the defaults for keywords that are left
// out.
PyObject *py_add_test_procedure(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"name", "params", "returns", "implementation", "proc_type",
                                   "blurb", "help", "author", "copyright", "date", nullptr};
  const char *name;
  PyObject *params, *returns, *implementation;
  int proc_type = PROC_PLUG_IN;
  const char *blurb = "A test procedure", *help = "", *author = "hostsim",
             *copyright = "hostsim", *date = "2024";
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sOOO|isssss:add_test_procedure",
                                   const_cast<char **>(keywords), &name, &params, &returns,
                                   &implementation, &proc_type, &blurb, &help, &author,
                                   &copyright, &date))
    return nullptr;
  if (!PyCallable_Check(implementation)) {
    PyErr_SetString(PyExc_TypeError, "the implementation must be callable");
    return nullptr;
  }
  // A range test on the code, which relies on PROC_INTERNAL being the lowest and PROC_TEMPORARY
  // the highest of the procedure types.
  if (proc_type < PROC_INTERNAL || proc_type > PROC_TEMPORARY) {
    PyErr_Format(PyExc_ValueError, "unknown procedure type %d", proc_type);
    return nullptr;
  }
  hostsim::Procedure procedure;
  procedure.name = name;
  procedure.blurb = blurb;
  procedure.help = help;
  procedure.author = author;
  procedure.copyright = copyright;
  procedure.date = date;
  procedure.proc_type = proc_type;
  if (!read_specs(params, "parameter", true, &procedure.params) ||
      !read_specs(returns, "return value", false, &procedure.returns))
    return nullptr;
  // Shared because Implementation cannot be copied: all copies of the lambda below use one
  // reference to the callable, and it is dropped with the last of them.
  auto held = std::make_shared<Implementation>(implementation);
  bool added = hostsim::add_test_procedure(
      std::move(procedure), [held](const hostsim::Procedure &proc, gint nargs,
                                   const ProcParam *arguments, gint *n) {
        return run_test_procedure(held, proc, nargs, arguments, n);
      });
  if (!added) {
    // Uses name rather than procedure.name, because the procedure has been moved from by now.
    PyErr_Format(PyExc_ValueError, "'%s' cannot be a test procedure: the host has a built-in "
                 "procedure of that name", name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Gets the types either from the caller or from the procedure's own parameters, converts the
// arguments with them, runs the procedure and converts the array that comes back. Explicit types
// make it possible to call with arguments that do not match the definition.
PyObject *py_run_procedure(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"name", "args", "types", nullptr};
  const char *name;
  PyObject *arguments = nullptr, *type_list = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|OO:run_procedure",
                                   const_cast<char **>(keywords), &name, &arguments, &type_list))
    return nullptr;
  // Declared outside the block so that the default empty tuple lives until the end of the
  // function.
  Ref empty;
  if (!arguments) {
    empty.reset(PyTuple_New(0));
    if (!empty) return nullptr;
    arguments = empty.get();
  }
  Ref sequence(PySequence_Fast(arguments, "args must be a sequence"));
  if (!sequence) return nullptr;
  Py_ssize_t nargs = PySequence_Fast_GET_SIZE(sequence.get());

  std::vector<gint32> types;
  if (type_list != Py_None) {
    Ref type_sequence(PySequence_Fast(type_list, "types must be a sequence of type codes"));
    if (!type_sequence) return nullptr;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(type_sequence.get()); ++i) {
      long type;
      if (!read_long(PySequence_Fast_GET_ITEM(type_sequence.get(), i), 0, PARAM_STATUS, &type))
        return nullptr;
      types.push_back(gint32(type));
    }
  } else if (auto procedure = hostsim::find_procedure(name)) {
    for (const hostsim::ParamSpec &definition : procedure->params) types.push_back(definition.type);
  } else if (nargs > 0) {
    // Only raised when there are arguments to convert. An unknown name without arguments goes
    // through to the host, so a test can see how the host answers it.
    PyErr_Format(PyExc_KeyError, "no procedure '%s' to take the types from", name);
    return nullptr;
  }
  // to_records reads one item per type without a bounds check, so the lengths have to agree
  // exactly; two arguments for three types end here.
  if (std::size_t(nargs) != types.size()) {
    PyErr_Format(PyExc_TypeError, "%d arguments for %d types", int(nargs), int(types.size()));
    return nullptr;
  }

  // Owns the converted arguments until this function returns, so they outlive the call. The
  // procedure is given the array from index 1, without the unused status record.
  Records records(types.size());
  if (!to_records(sequence.get(), types, records.all())) return nullptr;
  gint count = 0;
  ProcParam *values =
      hostsim::run_procedure(name, &count, gint(types.size()), records.all() + 1);
  if (!values) Py_RETURN_NONE;
  // Both Python values are built before the array they read from is destroyed. They are checked
  // only afterwards, so that a failed conversion does not leak the array.
  Ref status(PyInt_FromLong(values[0].data.d_status));
  Ref rest(records_to_tuple(values + 1, count - 1));
  hostsim::destroy_params(values, count);
  if (!status || !rest) return nullptr;
  return Py_BuildValue("(OO)", status.get(), rest.get());
}

PyObject *py_procedure_names(PyObject *, PyObject *) {
  std::vector<std::string> names = hostsim::procedure_names();
  Ref list(PyList_New(Py_ssize_t(names.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyObject *item = PyString_FromString(names[i].c_str());
    if (!item) return nullptr;
    PyList_SET_ITEM(list.get(), Py_ssize_t(i), item);
  }
  return list.release();
}

// Unlike PyList_SET_ITEM in py_procedure_names, PyList_Append takes its own reference, so item
// releases its one each round.
PyObject *py_plugin_procedures(PyObject *, PyObject *) {
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  for (const auto &procedure : hostsim::plugin_procedures()) {
    Ref item(PyString_FromString(procedure->name.c_str()));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

// Gives (type, name, description) tuples, the shape that read_specs accepts, so the definitions of
// one procedure can be passed on to add_test_procedure.
PyObject *definitions_to_python(const std::vector<hostsim::ParamSpec> &definitions) {
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  for (const hostsim::ParamSpec &definition : definitions) {
    Ref item(Py_BuildValue("(iss)", definition.type, definition.name.c_str(), definition.description.c_str()));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject *optional_to_python(const std::optional<std::string> &text) {
  if (!text) Py_RETURN_NONE;
  return PyString_FromString(text->c_str());
}

// None means that no handler is registered. Within a handler only the magics can be None, while
// extensions and prefixes are always strs.
PyObject *handler_to_python(const std::optional<hostsim::FileHandler> &handler) {
  if (!handler) Py_RETURN_NONE;
  Ref magics(optional_to_python(handler->magics));
  if (!magics) return nullptr;
  return Py_BuildValue("(ssO)", handler->extensions.c_str(), handler->prefixes.c_str(),
                       magics.get());
}

// An unknown name gives None instead of an exception, so tests can use this to ask whether a
// procedure exists.
PyObject *py_procedure_info(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:procedure_info", &name)) return nullptr;
  auto procedure = hostsim::find_procedure(name);
  if (!procedure) Py_RETURN_NONE;
  // Indexed by the integer value of procedure->origin, so the order must match that enum and a new
  // origin needs an entry here.
  static const char *const origins[] = {"builtin", "plugin", "temporary", "test"};
  Ref menu_paths(PyList_New(0));
  if (!menu_paths) return nullptr;
  for (const std::string &path : procedure->menu_paths) {
    Ref item(PyString_FromString(path.c_str()));
    if (!item || PyList_Append(menu_paths.get(), item.get()) < 0) return nullptr;
  }
  // These are all owned by Refs, so the single check further down can return on any failure
  // without leaking the others.
  Ref params(definitions_to_python(procedure->params)), returns(definitions_to_python(procedure->returns));
  Ref menu_label(optional_to_python(procedure->menu_label));
  Ref image_types(optional_to_python(procedure->image_types));
  Ref load(handler_to_python(procedure->load_handler));
  Ref save(handler_to_python(procedure->save_handler));
  if (!params || !returns || !menu_label || !image_types || !load || !save) return nullptr;
  // The format pairs each key with one value, so a new entry needs its "s:..." in the string and
  // both arguments in the same place. "O" adds a reference of its own, so the Refs still release
  // theirs.
  return Py_BuildValue(
      "{s:s,s:s,s:s,s:s,s:s,s:s,s:i,s:s,s:O,s:O,s:O,s:O,s:O,s:O,s:O}", "name",
      procedure->name.c_str(), "blurb", procedure->blurb.c_str(), "help",
      procedure->help.c_str(), "author", procedure->author.c_str(), "copyright",
      procedure->copyright.c_str(), "date", procedure->date.c_str(), "proc_type",
      procedure->proc_type, "origin", origins[int(procedure->origin)], "menu_label",
      menu_label.get(), "image_types", image_types.get(), "params", params.get(), "returns",
      returns.get(), "menu_paths", menu_paths.get(), "load_handler", load.get(), "save_handler",
      save.get());
}

// The path is optional within the domain: a registered domain without one gives (name, None),
// while None alone means that no domain is registered.
PyObject *py_plugin_domain(PyObject *, PyObject *) {
  auto domain = hostsim::plugin_domain();
  if (!domain) Py_RETURN_NONE;
  Ref path(optional_to_python(domain->second));
  if (!path) return nullptr;
  return Py_BuildValue("(sO)", domain->first.c_str(), path.get());
}

// Built from pointer and length, so the text is not cut at a NUL.
PyObject *py_pdb_error(PyObject *, PyObject *) {
  const std::string &message = hostsim::pdb_error();
  return PyString_FromStringAndSize(message.data(), Py_ssize_t(message.size()));
}

PyObject *py_data(PyObject *, PyObject *args) {
  const char *identifier;
  if (!PyArg_ParseTuple(args, "s:data", &identifier)) return nullptr;
  const std::vector<guint8> *bytes = hostsim::procedure_data(identifier);
  // Distinguishes an identifier with nothing stored, which gives None, from one stored with no
  // bytes, which gives an empty str.
  if (!bytes) Py_RETURN_NONE;
  return PyString_FromStringAndSize(reinterpret_cast<const char *>(bytes->data()),
                                    Py_ssize_t(bytes->size()));
}

// The two functions with keywords take three parameters and are cast to the two-parameter
// PyCFunction. METH_KEYWORDS tells Python to call them with three, so that flag must stay with the
// cast.
PyMethodDef procedure_methods[] = {
    {"add_test_procedure",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(py_add_test_procedure)),
     METH_VARARGS | METH_KEYWORDS,
     "add_test_procedure(name, params, returns, implementation, proc_type=1, blurb=..., "
     "help=..., author=..., copyright=..., date=...): a procedure run by "
     "implementation(args_tuple), which returns (status, values[, pdb_error]), a status, or "
     "NO_ARRAY; params and returns are lists of (type code, name, description)"},
    {"run_procedure",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(py_run_procedure)),
     METH_VARARGS | METH_KEYWORDS,
     "run_procedure(name, args=(), types=None) -> (status, values), or None when no array comes "
     "back; the args are converted by the procedure's parameter types unless types is given"},
    {"procedure_names", py_procedure_names, METH_NOARGS,
     "procedure_names() -> sorted names of every procedure"},
    {"plugin_procedures", py_plugin_procedures, METH_NOARGS,
     "plugin_procedures() -> names of the procedures the plug-in installed, in install order"},
    {"procedure_info", py_procedure_info, METH_VARARGS,
     "procedure_info(name) -> dict describing the procedure and its registrations, or None"},
    {"plugin_domain", py_plugin_domain, METH_NOARGS,
     "plugin_domain() -> (name, path) registered by the plug-in, or None"},
    {"pdb_error", py_pdb_error, METH_NOARGS, "pdb_error() -> the message of the last failed procedure"},
    {"data", py_data, METH_VARARGS,
     "data(identifier) -> the bytes stored as procedure data, or None"},
    {nullptr, nullptr, 0, nullptr},
};

// Adds this table to the same hostsim module as the control methods; the module init function
// needs no mention of it.
const MethodSection procedure_section(procedure_methods);

// Completes the type before the object is published: PyType_Ready must see the fields set here. No
// tp_new is given, and a static type directly below object does not inherit one, so Python code
// cannot create a second instance.
bool add_no_array(PyObject *module) {
  no_array_type.tp_basicsize = sizeof(PyObject);
  no_array_type.tp_flags = Py_TPFLAGS_DEFAULT;
  no_array_type.tp_repr = no_array_repr;
  no_array_type.tp_doc = "The result of a test procedure that returns no array at all.";
  if (PyType_Ready(&no_array_type) < 0) return false;
  // PyModule_AddObject steals a reference. This extra one is for the module, so the initial count
  // of the static object is never given away.
  Py_INCREF(&no_array_object);
  return PyModule_AddObject(module, "NO_ARRAY", &no_array_object) == 0;
}

const InitStep no_array_step(add_no_array);

}  // namespace
}  // namespace hostsim_py
