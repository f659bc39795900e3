// Python values to parameter records and back, for the hostsim control module.
#include "support/morv_compat.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "hostsim_module.h"
#include "hostsim_records.h"

namespace hostsim_py {

// Converts Python values into ProcParam records and records back into Python values. to_records
// walks the type codes and hands each value to to_record, which picks a reader by type;
// records_to_tuple goes the other way through from_record. Array lengths come from count_before,
// which looks at the records ahead of the array, so records must be filled in ascending order with
// the count before its array. A failure is a pending Python exception plus a false or null return,
// and to_records rewrites that exception to name the position of the bad value.
bool read_long(PyObject *item, long min, long max, long *out) {
  if (!morv_int_check(item) && !PyLong_Check(item)) {
    PyErr_Format(PyExc_TypeError, "an integer is required, not %s", Py_TYPE(item)->tp_name);
    return false;
  }
  long value = morv_int_as_long(item);
  // -1 is also a legal value, so only a pending exception tells a failed conversion from a real
  // -1.
  if (value == -1 && PyErr_Occurred()) return false;
  // Both limits are inclusive. With 0 to 255, a value of 255 passes and 300 raises "300 is outside
  // 0 to 255".
  if (value < min || value > max) {
    PyErr_Format(PyExc_OverflowError, "%ld is outside %ld to %ld", value, min, max);
    return false;
  }
  *out = value;
  return true;
}

// Keeps a null pointer distinct from an empty string. from_record also passes it to
// array_to_python as the maker of string array elements, so it has to return a new reference in
// both cases.
PyObject *string_or_none(const gchar *text) {
  if (!text) Py_RETURN_NONE;
  return morv_text_from(text);
}

namespace {

// --- Python values to records ------------------------------------------------------------

bool read_double(PyObject *item, gdouble *out) {
  // The type is tested first because PyFloat_AsDouble would also accept any object with a
  // __float__ method.
  if (!PyFloat_Check(item) && !morv_int_check(item) && !PyLong_Check(item)) {
    PyErr_Format(PyExc_TypeError, "a number is required, not %s", Py_TYPE(item)->tp_name);
    return false;
  }
  *out = PyFloat_AsDouble(item);
  // The error state decides, not the value: a long too large for a double raises OverflowError,
  // and the -1.0 returned with it could also be a real number. This relies on no exception being
  // pending on entry.
  return !PyErr_Occurred();
}

// A str (unicode as UTF-8) or None; the result is g_malloc'd, null for None.
bool read_string(PyObject *item, gchar **out) {
  *out = nullptr;
  if (item == Py_None) return true;
  // Declared outside the branch because item points into the encoded bytes until g_strndup has
  // copied them.
  PyRef utf8;
  if (PyUnicode_Check(item)) {
    utf8.reset(morv_text_encoded(item));
    if (!utf8) return false;
    item = utf8.get();
  }
  if (!morv_bytes_check(item)) {
    PyErr_Format(PyExc_TypeError, "a str or None is required, not %s", Py_TYPE(item)->tp_name);
    return false;
  }
  *out = g_strndup(morv_bytes_data(item), std::size_t(morv_bytes_size(item)));
  return true;
}

// Reads three or four numbers and writes the colour only once all of them have converted, so a
// failure leaves the target as it was. The components are not limited to a range here.
bool read_color(PyObject *item, RGBColor *out) {
  PyRef sequence(PySequence_Fast(item, "a colour is a sequence (r, g, b[, a])"));
  if (!sequence) return false;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
  if (n != 3 && n != 4) {
    PyErr_SetString(PyExc_TypeError, "a colour is a sequence (r, g, b[, a])");
    return false;
  }
  // The preset 1.0 makes a colour without alpha opaque: (0.2, 0.4, 0.6) becomes 0.2, 0.4, 0.6,
  // 1.0.
  gdouble parts[4] = {0.0, 0.0, 0.0, 1.0};
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!read_double(PySequence_Fast_GET_ITEM(sequence.get(), i), &parts[i])) return false;
  *out = RGBColor{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Parses the tuple into pointers that still belong to Python objects, wraps them in a temporary
// MorvParasite and has hostsim copy that into the record.
bool read_parasite(PyObject *item, MorvParasite *out) {
  const char *name;
  unsigned int flags;
  morv::DataArg data;
  // PyArg_ParseTuple treats anything but a tuple as an internal error, so the check gives the
  // caller a plain TypeError instead.
  if (!PyTuple_Check(item)) {
    PyErr_SetString(PyExc_TypeError, "a parasite is a tuple (name, flags, data)");
    return false;
  }
  if (!PyArg_ParseTuple(item, "sI" MORV_DATA_FORMAT ":parasite", &name, &flags,
                        MORV_DATA_TARGETS(data)))
    return false;
  // The length is narrowed to guint32 just below, so one that does not fit has to stop here.
  if (!data.fits_int()) return false;
  // This struct only borrows: the name belongs to item and the bytes to data, so it must not
  // outlive the function. The const_casts merely satisfy the field types.
  MorvParasite borrowed{const_cast<gchar *>(name), flags, guint32(data.length()),
                        const_cast<char *>(data.data())};
  hostsim::copy_parasite_into(*out, borrowed);
  return true;
}

// The number of elements to allocate for an array of `elements` after `declared_count`, or 0
// with ValueError set when a short array is refused.
std::size_t array_slots(Py_ssize_t elements, gint32 declared_count, ShortArrays short_arrays) {
  // A count larger than the array is an error only in refuse mode; in pad mode the allocation
  // below grows to match the count.
  if (declared_count > elements && short_arrays == ShortArrays::refuse) {
    PyErr_Format(PyExc_ValueError, "an array of %zd elements after a count of %d", elements,
                 int(declared_count));
    return 0;
  }
  // The largest of the element count, the declared count and 1, with a negative count taken as 0.
  // Two elements after a count of 5 get 5 slots in pad mode, and an empty array after a count of 0
  // gets 1. The minimum of 1 keeps the result 0 free to mean failure.
  return std::max<std::size_t>(
      {std::size_t(elements), std::size_t(std::max(declared_count, 0)), 1});
}

// Allocates an array for the record and fills it through read, which converts one element and
// returns false with an exception set on failure. The same code serves every element type,
// including strings and colours.
template <typename T, typename Read>
bool read_array(PyObject *item, gint32 declared_count, ShortArrays short_arrays, T **out,
                Read read) {
  PyRef sequence(PySequence_Fast(item, "an array value is a sequence"));
  if (!sequence) return false;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
  std::size_t slots = array_slots(n, declared_count, short_arrays);
  if (!slots) return false;
  // Zeroed memory matters twice: padded elements read as zero or null, and if an element fails
  // halfway, the string pointers not yet filled are null when the record is released.
  T *array = g_new0(T, slots);
  *out = array;  // owned by the record from here on
  // The record is released by its count, so elements past it are not taken (strings would
  // leak).
  const Py_ssize_t taken = std::min<Py_ssize_t>(n, std::max(declared_count, 0));
  // With 5 elements after a count of 3, 5 slots are allocated and 3 are read. With 2 elements
  // after a count of 4 in pad mode, 4 slots are allocated, 2 are read and the other 2 stay zero.
  for (Py_ssize_t i = 0; i < taken; ++i)
    if (!read(PySequence_Fast_GET_ITEM(sequence.get(), i), &array[i])) return false;
  return true;
}

// Fills records[i] from `item` as a value of `type`. The record gets its type first with a
// zero value, so that it can be released at any point.
bool to_record(PyObject *item, gint32 type, ProcParam *records, int i, ShortArrays short_arrays) {
  ProcParam &record = records[i];
  record = ProcParam{};
  record.type = type;
  ProcParamData &value = record.data;
  long number;
  // Several type codes can share the d_int32 field, and hostsim decides which; they are dealt with
  // before the switch, both here and in from_record.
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
    // Unlike the 16 and 32 bit integers, this one is unsigned, so -1 is refused and 255 is
    // accepted.
    case PARAM_INT8:
      if (!read_long(item, 0, 255, &number)) return false;
      value.d_int8 = guint8(number);
      return true;
    case PARAM_FLOAT:
      return read_double(item, &value.d_float);
    case PARAM_STRING:
      return read_string(item, &value.d_string);
    case PARAM_INT32ARRAY:
      return read_array(item, hostsim::count_before(records, i), short_arrays, &value.d_int32array,
                        [](PyObject *element, gint32 *out) {
                          long v;
                          if (!read_long(element, G_MININT32, G_MAXINT32, &v)) return false;
                          *out = gint32(v);
                          return true;
                        });
    case PARAM_INT16ARRAY:
      return read_array(item, hostsim::count_before(records, i), short_arrays, &value.d_int16array,
                        [](PyObject *element, gint16 *out) {
                          long v;
                          if (!read_long(element, G_MININT16, G_MAXINT16, &v)) return false;
                          *out = gint16(v);
                          return true;
                        });
    case PARAM_INT8ARRAY:
      if (morv_bytes_check(item)) {  // bytes may come as a str
        std::size_t n = std::size_t(morv_bytes_size(item));
        std::size_t slots =
            array_slots(Py_ssize_t(n), hostsim::count_before(records, i), short_arrays);
        if (!slots) return false;
        value.d_int8array = static_cast<guint8 *>(g_malloc0(slots));
        // All n bytes fit because array_slots never returns less than the element count. Bytes
        // past the declared count are copied too, which is harmless as they own no memory, unlike
        // the strings in read_array.
        std::memcpy(value.d_int8array, morv_bytes_data(item), n);
        return true;
      }
      return read_array(item, hostsim::count_before(records, i), short_arrays, &value.d_int8array,
                        [](PyObject *element, guint8 *out) {
                          long v;
                          if (!read_long(element, 0, 255, &v)) return false;
                          *out = guint8(v);
                          return true;
                        });
    case PARAM_FLOATARRAY:
      return read_array(item, hostsim::count_before(records, i), short_arrays, &value.d_floatarray,
                        read_double);
    // Each element becomes a separately allocated string, or a null pointer for None.
    case PARAM_STRINGARRAY:
      return read_array(item, hostsim::count_before(records, i), short_arrays, &value.d_stringarray,
                        read_string);
    case PARAM_COLORARRAY:
      return read_array(item, hostsim::count_before(records, i), short_arrays, &value.d_colorarray,
                        read_color);
    case PARAM_COLOR:
      return read_color(item, &value.d_color);
    // The size is fixed by the type, so no count record is consulted and the length must be
    // exactly 4.
    case PARAM_INT32X4: {
      PyRef sequence(PySequence_Fast(item, "a PARAM_INT32X4 value is a sequence of 4 ints"));
      if (!sequence) return false;
      if (PySequence_Fast_GET_SIZE(sequence.get()) != 4) {
        PyErr_SetString(PyExc_TypeError, "a PARAM_INT32X4 value is a sequence of 4 ints");
        return false;
      }
      for (int k = 0; k < 4; ++k) {
        if (!read_long(PySequence_Fast_GET_ITEM(sequence.get(), k), G_MININT32, G_MAXINT32,
                       &number))
          return false;
        value.d_int32x4[k] = gint32(number);
      }
      return true;
    }
    case PARAM_PARASITE:
      return read_parasite(item, &value.d_parasite);
    // The record already has its type and a zero value at this point, so it can still be released
    // after the error.
    default:
      PyErr_Format(PyExc_ValueError, "type code %d has no value", type);
      return false;
  }
}

// --- Records to Python values ------------------------------------------------------------

template <typename T, typename Make>
PyObject *array_to_python(const T *array, gint32 count, Make make) {
  // A missing array or a negative count gives an empty tuple, not an error.
  if (!array || count < 0) return PyTuple_New(0);
  PyRef tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (gint32 j = 0; j < count; ++j) {
    PyObject *element = make(array[j]);
    if (!element) return nullptr;
    // The tuple takes over the reference to the element. If a later make call fails, the PyRef
    // frees the tuple with the elements stored so far, and the slots still null are skipped.
    PyTuple_SET_ITEM(tuple.get(), j, element);
  }
  return tuple.release();
}

// Always gives four numbers, even for a colour that was read from three.
PyObject *color_to_python(const RGBColor &color) {
  return Py_BuildValue("(dddd)", color.r, color.g, color.b, color.a);
}

// The reverse of to_record, giving a new reference. It needs the whole array and an index, not
// just one record, because an array value finds its length in the records before it.
PyObject *from_record(const ProcParam *records, int i) {
  const ProcParam &record = records[i];
  const ProcParamData &value = record.data;
  gint32 count = hostsim::count_before(records, i);
  if (hostsim::holds_int32(record.type)) return morv_int_from(value.d_int32);
  switch (record.type) {
    case PARAM_INT16:
      return morv_int_from(value.d_int16);
    case PARAM_INT8:
      return morv_int_from(value.d_int8);
    case PARAM_FLOAT:
      return PyFloat_FromDouble(value.d_float);
    case PARAM_STRING:
      return string_or_none(value.d_string);
    case PARAM_INT32ARRAY:
      return array_to_python(value.d_int32array, count, [](gint32 v) { return morv_int_from(v); });
    case PARAM_INT16ARRAY:
      return array_to_python(value.d_int16array, count, [](gint16 v) { return morv_int_from(v); });
    case PARAM_INT8ARRAY:
      return array_to_python(value.d_int8array, count, [](guint8 v) { return morv_int_from(v); });
    case PARAM_FLOATARRAY:
      return array_to_python(value.d_floatarray, count,
                             [](gdouble v) { return PyFloat_FromDouble(v); });
    case PARAM_STRINGARRAY:
      return array_to_python(value.d_stringarray, count, string_or_none);
    case PARAM_COLORARRAY:
      return array_to_python(value.d_colorarray, count, color_to_python);
    case PARAM_COLOR:
      return color_to_python(value.d_color);
    case PARAM_INT32X4:
      return Py_BuildValue("(iiii)", value.d_int32x4[0], value.d_int32x4[1], value.d_int32x4[2],
                           value.d_int32x4[3]);
    case PARAM_PARASITE: {
      const MorvParasite &parasite = value.d_parasite;
      // A parasite without a name is shown as None; otherwise it has the (name, flags, data) shape
      // that read_parasite accepts.
      if (!parasite.name) Py_RETURN_NONE;
      return Py_BuildValue("(sI" MORV_BYTES_BUILD ")", parasite.name, parasite.flags,
                           parasite.data ? static_cast<const char *>(parasite.data) : "",
                           Py_ssize_t(parasite.data ? parasite.size : 0));
    }
    default:
      // A type without a case becomes None here, while to_record refuses it, so such a record does
      // not stop the rest from being shown.
      Py_RETURN_NONE;
  }
}

}  // namespace

// Needs at least types.size() values, as items are fetched without a bounds check, and room in
// records up to index types.size(). Value k goes to record k + 1, so record 0 is left alone. On
// failure the records filled so far keep their contents, for the caller to release.
bool to_records(PyObject *values, const std::vector<gint32> &types, ProcParam *records,
                ShortArrays short_arrays) {
  PyRef sequence(PySequence_Fast(values, "values must be a sequence"));
  if (!sequence) return false;
  for (std::size_t k = 0; k < types.size(); ++k) {
    if (!to_record(PySequence_Fast_GET_ITEM(sequence.get(), Py_ssize_t(k)), types[k], records,
                   int(k + 1), short_arrays)) {
      // The pending exception is taken over so that it can be raised again with the position in
      // front. An INT8 value of 300 in second place gives an OverflowError that starts with "value
      // 2" and ends with "300 is outside 0 to 255". The error object has to stay alive until
      // PyErr_Format is done, because type may point to what it holds.
      FetchedError error;
      error.normalize();
      PyRef text(error.value() ? PyObject_Str(error.value()) : nullptr);
      // A type that takes more than a message (UnicodeEncodeError) is told as a TypeError.
      PyObject *type =
          error.type() && !PyErr_GivenExceptionMatches(error.type(), PyExc_UnicodeError)
              ? error.type()
              : PyExc_TypeError;
      PyErr_Format(type, "value %d (%s): %s", int(k + 1), hostsim::param_type_name(types[k]),
                   text && morv_text_check(text.get())
                       ? morv::utf8_or(text.get(), "cannot be converted")
                       : "cannot be converted");
      return false;
    }
  }
  return true;
}

// Starts at index 0, whereas to_records starts at 1. A negative count gives an empty tuple, and a
// value that fails to convert discards the tuple and returns null.
PyObject *records_to_tuple(const ProcParam *records, gint count) {
  PyRef tuple(PyTuple_New(std::max(count, 0)));
  if (!tuple) return nullptr;
  for (gint i = 0; i < count; ++i) {
    PyObject *item = from_record(records, i);
    if (!item) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

}  // namespace hostsim_py
