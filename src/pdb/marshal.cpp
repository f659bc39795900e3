// Conversion between the host's parameter arrays and Python tuples.
#include "pdb/marshal.h"

#include <climits>
#include <type_traits>

#include "objects/parasite.h"
#include "objects/wrappers.h"

namespace morv {
namespace {

// --- host records to Python ---

template <typename Element, typename Make>
PyObject *tuple_of(const Element *elements, long count, Make make) {
  PyRef tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (long i = 0; i < count; i++) {
    PyObject *item = make(elements[i]);
    if (!item) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

PyObject *int_of(long value) { return morv_int_from(value); }

PyObject *array_to_tuple(const ProcParam &param, PyObject *previous) {
  const ProcParamData &data = param.data;
  // Every array pointer shares the union's first word.
  if (!data.d_int32array) return PyTuple_New(0);
  if (!previous) return nullptr;  // the array is the first record: IndexError is set
  if (!morv_int_check(previous)) {
    PyErr_SetString(PyExc_TypeError, "count type must be integer");
    return nullptr;
  }
  long count = morv_int_value(previous);
  if (count < 0) count = 0;
  switch (param.type) {
    case PARAM_INT32ARRAY:
      return tuple_of(data.d_int32array, count, [](gint32 v) { return int_of(v); });
    case PARAM_INT16ARRAY:
      return tuple_of(data.d_int16array, count, [](gint16 v) { return int_of(v); });
    case PARAM_INT8ARRAY:
      return tuple_of(data.d_int8array, count, [](guint8 v) { return int_of(v); });
    case PARAM_FLOATARRAY:
      return tuple_of(data.d_floatarray, count, [](gdouble v) { return PyFloat_FromDouble(v); });
    case PARAM_STRINGARRAY:
      return tuple_of(data.d_stringarray, count,
                      [](const gchar *v) { return morv_text_from(v ? v : ""); });
    default:  // PARAM_COLORARRAY
      return tuple_of(data.d_colorarray, count,
                      [](const RGBColor &v) { return color_api->rgb_object_new(&v); });
  }
}

bool is_array_code(gint32 type) {
  switch (type) {
    case PARAM_INT32ARRAY:
    case PARAM_INT16ARRAY:
    case PARAM_INT8ARRAY:
    case PARAM_FLOATARRAY:
    case PARAM_STRINGARRAY:
    case PARAM_COLORARRAY:
      return true;
    default:
      return false;
  }
}

// The Python value of record `index`; `tuple` holds the values of the records before it.
PyObject *param_to_object(const ProcParam &param, PyObject *tuple, int index) {
  const ProcParamData &data = param.data;
  switch (param.type) {
    case PARAM_INT32:
    case PARAM_STATUS:
      return int_of(data.d_int32);
    case PARAM_INT16:
      return int_of(data.d_int16);
    case PARAM_INT8:
      return int_of(data.d_int8);
    case PARAM_FLOAT:
      return PyFloat_FromDouble(data.d_float);
    case PARAM_STRING:
      return str_from_kept(data.d_string);
    case PARAM_INT32ARRAY:
    case PARAM_INT16ARRAY:
    case PARAM_INT8ARRAY:
    case PARAM_FLOATARRAY:
    case PARAM_STRINGARRAY:
    case PARAM_COLORARRAY: {
      PyObject *previous = data.d_int32array ? PyTuple_GetItem(tuple, index - 1) : nullptr;
      return array_to_tuple(param, previous);
    }
    case PARAM_COLOR:
      return color_api->rgb_object_new(&data.d_color);
    case PARAM_INT32X4:
      return Py_BuildValue("(iiii)", data.d_int32x4[0], data.d_int32x4[1], data.d_int32x4[2],
                           data.d_int32x4[3]);
    case PARAM_DISPLAY:
      return display_object_new(data.d_display);
    case PARAM_IMAGE:
      return image_object_new(data.d_image);
    case PARAM_LAYER:
    case PARAM_LAYER_STRICT:
      return layer_object_new(data.d_layer);
    case PARAM_CHANNEL:
      return channel_object_new(data.d_channel);
    case PARAM_DRAWABLE:
      return drawable_object_new(nullptr, data.d_drawable);
    case PARAM_VECTORS:
      return vectors_object_new(data.d_vectors);
    case PARAM_PARASITE:
      return parasite_object_new(morv_parasite_copy(&data.d_parasite));
    default:  // a code with no Python form
      return none();
  }
}

// --- Python to host records ---

// int() of `item` as a 32-bit value; false, with no exception left, if it has none.
bool int32_of(PyObject *item, gint32 *value) {
  if (morv_int_check_exact(item)) {  // int() of an int is the int itself
    long result = morv_int_value(item);
    if (result < INT32_MIN || result > INT32_MAX) return false;
    *value = static_cast<gint32>(result);
    return true;
  }
  PyRef number(morv_number_int(item));
  long result = number ? morv_int_as_long(number.get()) : -1;
  if (!number || (result == -1 && PyErr_Occurred()) || result < INT32_MIN || result > INT32_MAX) {
    PyErr_Clear();
    return false;
  }
  *value = static_cast<gint32>(result);
  return true;
}

bool double_of(PyObject *item, gdouble *value) {
  PyRef number(PyNumber_Float(item));
  if (!number) {
    PyErr_Clear();
    return false;
  }
  *value = PyFloat_AS_DOUBLE(number.get());
  return true;
}

// A g_strdup copy of str(item), null for None.
bool string_of(PyObject *item, gchar **value) {
  if (item == Py_None) {
    *value = nullptr;
    return true;
  }
  PyRef text(PyObject_Str(item));
  if (!text) {
    PyErr_Clear();
    return false;
  }
  *value = host_text(text.get());
  if (!*value) PyErr_Clear();
  return *value != nullptr;
}

// A plain int (not a long) whose value fits 32 bits.
bool small_int_of(PyObject *item, gint32 *value) {
  long result;
  if (!int32_value(item, result)) return false;
  *value = static_cast<gint32>(result);
  return true;
}

bool fail(const char *message) {
  PyErr_SetString(PyExc_TypeError, message);
  return false;
}

// An element array being filled: released with its elements unless handed to a record.
template <typename Element>
class ElementArray {
 public:
  explicit ElementArray(Py_ssize_t size) : elements_(g_new0(Element, size)), size_(size) {}
  ~ElementArray() {
    if constexpr (std::is_same_v<Element, gchar *>) {
      if (elements_)
        for (Py_ssize_t i = 0; i < size_; i++) g_free(elements_[i]);
    }
  }
  Element &operator[](Py_ssize_t i) { return elements_[i]; }
  Element *release() { return elements_.release(); }

 private:
  GMem<Element> elements_;
  Py_ssize_t size_;
};

// Fills a g_malloc'ed array from the items of `sequence` with `convert(item, &element)`;
// `convert` sets its own exception or leaves none for "subscript of wrong type".
template <typename Element, typename Convert>
bool sequence_to_array(PyObject *sequence, Element **array, Py_ssize_t *length, Convert convert) {
  if (!PySequence_Check(sequence)) return fail("wrong parameter type");
  Py_ssize_t size = PySequence_Size(sequence);
  if (size < 0) {
    PyErr_Clear();
    return fail("wrong parameter type");
  }
  ElementArray<Element> elements(size);
  for (Py_ssize_t i = 0; i < size; i++) {
    PyRef item(PySequence_GetItem(sequence, i));
    if (!item) PyErr_Clear();
    if (!item || !convert(item.get(), &elements[i])) {
      if (!PyErr_Occurred()) fail("subscript of wrong type");
      return false;
    }
  }
  *array = elements.release();
  *length = size;
  return true;
}

// A narrowed copy of int() of the element; the 32-bit range is the limit for every width.
template <typename Element>
bool narrow_int_of(PyObject *item, Element *element) {
  gint32 value;
  if (!int32_of(item, &value)) return false;
  *element = static_cast<Element>(value);
  return true;
}

bool color_of(PyObject *item, RGBColor *color) { return color_api->rgb_from_object(item, color); }

bool int32x4_of(PyObject *item, gint32 *values) {
  if (!PySequence_Check(item) || PySequence_Size(item) < 4) {
    PyErr_Clear();
    return fail("wrong parameter type");
  }
  for (Py_ssize_t i = 0; i < 4; i++) {
    PyRef element(PySequence_GetItem(item, i));
    if (!element || !small_int_of(element.get(), &values[i])) {
      PyErr_Clear();
      return fail("wrong parameter type");
    }
  }
  return true;
}

// The ID of a wrapper of the kind `matches` accepts; None gives -1 where `none_allowed`.
bool id_of(PyObject *item, bool (*matches)(PyObject *), bool none_allowed, gint32 *ID) {
  if (item == Py_None && none_allowed) {
    *ID = -1;
    return true;
  }
  if (!matches(item)) return fail("wrong parameter type");
  // Every wrapper record starts its fields with the ID.
  *ID = reinterpret_cast<ImageObject *>(item)->ID;
  return true;
}

bool parasite_of(PyObject *item, MorvParasite *value) {
  if (!is_parasite(item)) return fail("wrong parameter type");
  MorvParasite *record = parasite_record(item);
  if (!record) return false;
  MorvParasite *copy = morv_parasite_copy(record);
  if (!copy) {
    raise_error("could not copy parasite '%s'", morv_parasite_name(record));
    return false;
  }
  // The record's contents move into the array; only the copy's shell is released here.
  *value = *copy;
  g_free(copy);
  return true;
}

bool is_count_code(gint32 type) {
  return type == PARAM_INT32 || type == PARAM_INT16 || type == PARAM_INT8;
}

gint32 count_in(const ProcParam &record) {
  switch (record.type) {
    case PARAM_INT16:
      return record.data.d_int16;
    case PARAM_INT8:
      return record.data.d_int8;
    default:
      return record.data.d_int32;
  }
}

// The host reads (and releases) as many elements as the count before an array says, so an
// array that disagrees with its count would make it read past the end or leak strings.
bool array_fits_count(const ProcParam &previous, bool has_previous, Py_ssize_t length) {
  if (!has_previous || !is_count_code(previous.type)) {
    if (length == 0) return true;
    return fail("array argument has no element count before it");
  }
  if (count_in(previous) != length) return fail("array length does not match its count");
  return true;
}

// Releases an element array that never reached its record.
void release_array(gint32 type, ProcParamData &value, Py_ssize_t length) {
  if (type == PARAM_STRINGARRAY && value.d_stringarray)
    for (Py_ssize_t i = 0; i < length; i++) g_free(value.d_stringarray[i]);
  g_free(value.d_int32array);  // every array pointer shares the union's first word
}

// Converts `item` into `value` by the type code; false with an exception set. An array
// conversion also gives the array's length.
bool object_to_param(PyObject *item, gint32 type, ProcParamData &value, Py_ssize_t *length) {
  switch (type) {
    case PARAM_INT32:
      return int32_of(item, &value.d_int32) || fail("wrong parameter type");
    case PARAM_INT16:
      return narrow_int_of(item, &value.d_int16) || fail("wrong parameter type");
    case PARAM_INT8:
      return narrow_int_of(item, &value.d_int8) || fail("wrong parameter type");
    case PARAM_FLOAT:
      return double_of(item, &value.d_float) || fail("wrong parameter type");
    case PARAM_STRING:
      return string_of(item, &value.d_string) || fail("wrong parameter type");
    case PARAM_INT32ARRAY:
      return sequence_to_array(item, &value.d_int32array, length, narrow_int_of<gint32>);
    case PARAM_INT16ARRAY:
      return sequence_to_array(item, &value.d_int16array, length, narrow_int_of<gint16>);
    case PARAM_INT8ARRAY:
      return sequence_to_array(item, &value.d_int8array, length, narrow_int_of<guint8>);
    case PARAM_FLOATARRAY:
      return sequence_to_array(item, &value.d_floatarray, length, double_of);
    case PARAM_STRINGARRAY:
      return sequence_to_array(item, &value.d_stringarray, length, string_of);
    case PARAM_COLOR:
      return color_of(item, &value.d_color);
    case PARAM_INT32X4:
      return int32x4_of(item, value.d_int32x4);
    case PARAM_DISPLAY:
      return id_of(item, is_display, true, &value.d_display);
    case PARAM_IMAGE:
      return id_of(item, is_image, true, &value.d_image);
    case PARAM_LAYER:
      return id_of(item, is_layer, true, &value.d_layer);
    case PARAM_CHANNEL:
      return id_of(item, is_channel, true, &value.d_channel);
    case PARAM_DRAWABLE:
      return id_of(item, is_drawable, true, &value.d_drawable);
    case PARAM_LAYER_STRICT:
      return id_of(item, is_layer, false, &value.d_layer_strict);
    case PARAM_COLORARRAY:
      return sequence_to_array(item, &value.d_colorarray, length, color_of);
    case PARAM_VECTORS:
      return id_of(item, is_vectors, false, &value.d_vectors);
    case PARAM_PARASITE:
      return parasite_of(item, &value.d_parasite);
    case PARAM_STATUS:
      return small_int_of(item, &value.d_status) || fail("wrong parameter type");
    default:  // no value to store; the record stays zero-filled
      return true;
  }
}

}  // namespace

PyObject *params_to_tuple(int count, const ProcParam *params) {
  if (count < 0) count = 0;
  PyRef tuple(PyTuple_New(count));
  if (!tuple) return nullptr;
  for (int i = 0; i < count; i++) {
    if (params[i].type == PARAM_END) {
      // The records end early: the tuple holds only the values made so far.
      PyObject *cut = tuple.release();
      if (_PyTuple_Resize(&cut, i) < 0) return nullptr;
      return cut;
    }
    PyObject *value = param_to_object(params[i], tuple.get(), i);
    if (!value) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), i, value);
  }
  return tuple.release();
}

PyObject *params_to_result(int count, const ProcParam *params) {
  // One value of a code that needs no record before it: the tuple would only be taken apart.
  if (count == 1 && params[0].type != PARAM_END && !is_array_code(params[0].type))
    return param_to_object(params[0], nullptr, 0);
  PyRef tuple(params_to_tuple(count, params));
  if (!tuple) return nullptr;
  switch (PyTuple_GET_SIZE(tuple.get())) {
    case 0:
      return none();
    case 1:
      return PyRef::borrowed(PyTuple_GET_ITEM(tuple.get(), 0)).release();
    default:
      return tuple.release();
  }
}

ProcParam *tuple_to_params(PyObject *args, const ProcParamDef *defs, int count) {
  // The items to convert. With no definitions nothing is looked at; a lone argument that is
  // not a tuple stands for the one-item tuple (args,), and is converted as that item.
  PyObject *const *items = nullptr;
  if (count == 1 && !PyTuple_Check(args)) {
    items = &args;
  } else if (count != 0) {
    if (!PyTuple_Check(args)) {
      PyErr_SetString(PyExc_TypeError, "wrong type of parameter");
      return nullptr;
    }
    if (PyTuple_GET_SIZE(args) != count) {
      PyErr_SetString(PyExc_TypeError, "wrong number of parameters");
      return nullptr;
    }
    items = &PyTuple_GET_ITEM(args, 0);
  }

  // Every record starts as PARAM_STATUS, which owns nothing, so the array can be destroyed
  // whole at any point; a record gets its own code only once its value is stored. Filled
  // here rather than by g_new0, whose zeroing path of the allocator is the slower one.
  ParamArray params(g_new(ProcParam, count + 1), count + 1);
  for (int i = 0; i <= count; i++) {
    params[i] = ProcParam{};
    params[i].type = PARAM_STATUS;
  }
  for (int i = 1; i <= count; i++) {
    ProcParamData value{};
    Py_ssize_t length = -1;
    if (!object_to_param(items[i - 1], defs[i - 1].type, value, &length)) return nullptr;
    if (length >= 0 && !array_fits_count(params[i - 1], i > 1, length)) {
      release_array(defs[i - 1].type, value, length);
      return nullptr;
    }
    params[i].data = value;
    params[i].type = defs[i - 1].type;
  }
  return params.release();
}

}  // namespace morv
