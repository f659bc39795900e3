// The gobject stand-in: boxed value wrappers and enum conversion over the real GObject type
// system, published through _PyGObject_API the way PyGObject 2 publishes its own.
#include "support/morv_compat.h"

#include <climits>
#include <cstring>

#include "host/libmorvbase.h"
#include "host/libmorvcolor.h"
#include "host/pygobject_api.h"
#include "hostsim/control.h"
#include "support/morv_pyref.h"

namespace {

// GTypes above the fundamental range are pointers inside GLib, so a GType that came from
// Python is only trusted once it is found in the registered type tree.
bool type_tree_contains(GType root, GType wanted) {
  // Depth-first walk from `root` that compares `wanted` only as a number. GLib is handed nothing
  // but types it listed itself, so an arbitrary integer is never followed as a pointer.
  if (root == wanted) return true;
  guint count = 0;
  // GLib returns a newly allocated array that the caller owns, so the loop ends through its
  // condition rather than by returning, and the g_free below is reached either way.
  GType *children = g_type_children(root, &count);
  bool found = false;
  for (guint i = 0; i < count && !found; ++i) found = type_tree_contains(children[i], wanted);
  g_free(children);
  return found;
}

bool is_registered_type(GType type) {
  if (type == G_TYPE_INVALID) return false;
  // Fundamental types are small multiples of G_TYPE_MAKE_FUNDAMENTAL(1), which is 4, the low two
  // bits being kept for flags. 24 is G_TYPE_INT and passes; 26 leaves a remainder of 2 and is
  // refused before GLib is asked for a name.
  if (type <= G_TYPE_FUNDAMENTAL_MAX)
    return type % G_TYPE_MAKE_FUNDAMENTAL(1) == 0 && g_type_name(type) != nullptr;
  GType next = g_type_fundamental_next();
  // A larger value can only be a derived type, so the tree under each fundamental is searched.
  // Numbers in the range that no type was registered for have no name and are skipped.
  for (GType fundamental = G_TYPE_MAKE_FUNDAMENTAL(1); fundamental < next;
       fundamental += G_TYPE_MAKE_FUNDAMENTAL(1)) {
    if (g_type_name(fundamental) && type_tree_contains(fundamental, type)) return true;
  }
  return false;
}

PyObject *gtype_to_python(GType type) { return morv_int_from_size(type); }

// Reads a GType given from Python; refuses anything the type system does not know.
bool gtype_from_python(PyObject *object, GType *type) {
  unsigned long long value;
  if (morv_int_check(object)) {
    long small = morv_int_value(object);
    // Refused before the cast below, which would turn -1 into the largest unsigned value.
    if (small < 0) {
      PyErr_Format(PyExc_TypeError, "%ld is not a registered GType", small);
      return false;
    }
    value = static_cast<unsigned long long>(small);
  } else if (PyLong_Check(object)) {
    value = PyLong_AsUnsignedLongLong(object);
    // The error indicator decides here, since the value returned on failure is also a valid
    // unsigned number. The OverflowError raised for a negative or too large long becomes the
    // TypeError that the other refusals give.
    if (PyErr_Occurred()) {
      PyErr_Clear();
      PyErr_SetString(PyExc_TypeError, "GType out of range");
      return false;
    }
  } else {
    PyErr_Format(PyExc_TypeError, "a GType must be an int, not %.200s", Py_TYPE(object)->tp_name);
    return false;
  }
  // The size test must come first: where GType is narrower than 64 bits, the cast would drop the
  // high bits and could turn an unknown number into a registered one.
  if (value > G_MAXSIZE || !is_registered_type(static_cast<GType>(value))) {
    PyErr_Format(PyExc_TypeError, "%llu is not a registered GType", value);
    return false;
  }
  *type = static_cast<GType>(value);
  return true;
}

// --- gobject.GBoxed ---

void boxed_dealloc(PyObject *self) {
  auto *boxed = reinterpret_cast<PyGBoxed *>(self);
  // A wrapper made without a copy and without own_ref only borrows its value, which is left alone
  // here.
  if (boxed->free_on_dealloc && boxed->boxed) g_boxed_free(boxed->gtype, boxed->boxed);
  boxed->boxed = nullptr;
  Py_TYPE(self)->tp_free(self);
}

PyObject *boxed_repr(PyObject *self) {
  auto *boxed = reinterpret_cast<PyGBoxed *>(self);
  const char *type_name = boxed->gtype ? g_type_name(boxed->gtype) : nullptr;
  return morv_text_from_format("<%s object at %p (%s at %p)>", Py_TYPE(self)->tp_name,
                               static_cast<void *>(self), type_name ? type_name : "invalid type",
                               boxed->boxed);
}

PyObject *boxed_get_gtype(PyObject *self, void *) {
  return gtype_to_python(reinterpret_cast<PyGBoxed *>(self)->gtype);
}

// Declared ahead because boxed_copy calls it, while its body needs boxed_type, which is defined
// further down.
PyObject *boxed_new(GType gtype, gpointer value, gboolean copy_boxed, gboolean own_ref);

PyObject *boxed_copy(PyObject *self, PyObject *) {
  auto *boxed = reinterpret_cast<PyGBoxed *>(self);
  return boxed_new(boxed->gtype, boxed->boxed, TRUE, TRUE);
}

PyMethodDef boxed_methods[] = {
    {"copy", boxed_copy, METH_NOARGS, "Returns a new boxed value holding a copy of this one."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef boxed_getset[] = {
    {const_cast<char *>("__gtype__"), boxed_get_gtype, nullptr,
     const_cast<char *>("The GType of the wrapped value."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the name and size are given here; the module's init fills in the other slots. None of them
// is tp_new, so Python code cannot make a GBoxed by calling the type: wrappers come from
// boxed_new.
PyTypeObject boxed_type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0) "gobject.GBoxed", /* tp_name */
    sizeof(PyGBoxed),                                        /* tp_basicsize */
};

// A wrapper of the boxed value; None for a null value. With copy_boxed the wrapper holds its
// own copy, which it always frees; otherwise it frees the value only when own_ref is set.
PyObject *boxed_new(GType gtype, gpointer value, gboolean copy_boxed, gboolean own_ref) {
  // Tested before the type, so a null value gives None even when `gtype` is not a boxed type.
  if (!value) Py_RETURN_NONE;
  if (!G_TYPE_IS_BOXED(gtype)) {
    PyErr_Format(PyExc_TypeError, "%s is not a boxed type", g_type_name(gtype));
    return nullptr;
  }
  // PyObject_New sets up only the object header, so all three fields must be assigned before the
  // wrapper is returned, or boxed_dealloc would read garbage. The value is copied after this
  // succeeds, so a failed allocation leaves no copy behind.
  auto *self = PyObject_New(PyGBoxed, &boxed_type);
  if (!self) return nullptr;
  if (copy_boxed) {
    value = g_boxed_copy(gtype, value);
    own_ref = TRUE;
  }
  self->boxed = value;
  self->gtype = gtype;
  self->free_on_dealloc = own_ref;
  return reinterpret_cast<PyObject *>(self);
}

// --- enum conversion ---

gint enum_get_value(GType enum_type, PyObject *object, gint *value) {
  if (!object || !value) {
    PyErr_BadInternalCall();
    return -1;
  }
  if (!G_TYPE_IS_ENUM(enum_type)) {
    PyErr_Format(PyExc_TypeError, "%s is not an enum type",
                 enum_type ? g_type_name(enum_type) : "invalid type");
    return -1;
  }
  const char *type_name = g_type_name(enum_type);
  // The reference keeps the class's value table alive while `found` points into it. From here on
  // every branch runs down to the single unref at the end, so an early return added between them
  // would leak the reference.
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(enum_type));
  const GEnumValue *found = nullptr;
  if (morv_int_check(object) || PyLong_Check(object)) {
    int overflow = 0;
    long number = PyLong_AsLongAndOverflow(object, &overflow);
    if (PyErr_Occurred()) PyErr_Clear();
    // The range test guards the cast to gint: with a 64-bit long, 4294967297 would otherwise be
    // cut to 1 and accepted as that value.
    if (!overflow && number >= INT_MIN && number <= INT_MAX)
      found = g_enum_get_value(klass, static_cast<gint>(number));
    if (!found) {
      morv::PyRef text(PyObject_Repr(object));
      PyErr_Format(PyExc_TypeError, "%s is not a value of %s",
                   text ? morv::utf8_or(text.get(), "the number") : "the number", type_name);
    }
  } else if (morv_text_check(object) || PyUnicode_Check(object)) {
    morv::PyRef bytes(morv_text_encoded(object));
    if (bytes) {
      const char *text = morv_bytes_data(bytes.get());
      Py_ssize_t length = morv_bytes_size(bytes.get());
      // A string with an embedded NUL names no value.
      if (text && static_cast<size_t>(length) == strlen(text)) {
        // Full names win over nicks: a string that is the name of one value and the nick of
        // another gives the first.
        found = g_enum_get_value_by_name(klass, text);
        if (!found) found = g_enum_get_value_by_nick(klass, text);
      }
      if (!found) {
        morv::PyRef shown(PyObject_Repr(object));
        PyErr_Format(PyExc_TypeError, "%s is not a value name or nick of %s",
                     shown ? morv::utf8_or(shown.get(), "the string") : "the string", type_name);
      }
    } else {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "a %s value must be an int or a str", type_name);
    }
  } else {
    PyErr_Format(PyExc_TypeError, "a %s value must be an int or a str, not %.200s", type_name,
                 Py_TYPE(object)->tp_name);
  }
  // Copied out before the class is released, since `found` points into its table. When nothing
  // matched, the caller's `value` stays as it was and -1 goes back with a TypeError set.
  if (found) *value = found->value;
  g_type_class_unref(klass);
  return found ? 0 : -1;
}

// The entries are found by position, so the empty ones must stay to keep enum_get_value in its
// place. The table is static because the record published by the module's init points at it.
PyGObjectAPI pygobject_api = {
    &boxed_type,    /* entry 1 */
    boxed_new,      /* entry 2 */
    nullptr,        /* entry 3: enum values are plain ints here, there is no enum type */
    {},             /* entries 4 to 10 */
    enum_get_value, /* entry 11 */
};

// --- module functions ---

PyObject *module_type_name(PyObject *, PyObject *args) {
  PyObject *object;
  if (!PyArg_ParseTuple(args, "O:type_name", &object)) return nullptr;
  GType type;
  // The number is checked against the type tree before g_type_name sees it, as GLib would follow a
  // large one as a pointer.
  if (!gtype_from_python(object, &type)) return nullptr;
  return morv_text_from(g_type_name(type));
}

PyObject *module_type_from_name(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:type_from_name", &name)) return nullptr;
  // Finds only types already registered with GLib, which is why the module's init registers the
  // host's own beforehand.
  GType type = g_type_from_name(name);
  if (type == G_TYPE_INVALID) {
    PyErr_Format(PyExc_RuntimeError, "unknown type name: %s", name);
    return nullptr;
  }
  return gtype_to_python(type);
}

PyObject *module_enum_get_value(PyObject *, PyObject *args) {
  const char *name;
  PyObject *object;
  if (!PyArg_ParseTuple(args, "sO:enum_get_value", &name, &object)) return nullptr;
  GType type = g_type_from_name(name);
  if (type == G_TYPE_INVALID) {
    PyErr_Format(PyExc_RuntimeError, "unknown type name: %s", name);
    return nullptr;
  }
  gint value = 0;
  // Runs the same conversion that the API table offers to C callers, so its errors reach Python
  // unchanged, including the TypeError for a type that is not an enum.
  if (enum_get_value(type, object, &value) != 0) return nullptr;
  return morv_int_from(value);
}

PyMethodDef module_functions[] = {
    {"type_name", module_type_name, METH_VARARGS, "type_name(gtype) -> the type's name"},
    {"type_from_name", module_type_from_name, METH_VARARGS,
     "type_from_name(name) -> the GType of that name"},
    {"enum_get_value", module_enum_get_value, METH_VARARGS,
     "enum_get_value(type_name, value) -> the int an enum conversion makes of value"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MORV_MODULE_INIT(gobject) {
  // All slots must be set before PyType_Ready, which builds the type's dictionary from the method
  // and getset tables and inherits whatever is still empty.
  boxed_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  boxed_type.tp_doc = "A wrapper of a boxed value of the GObject type system.";
  boxed_type.tp_dealloc = boxed_dealloc;
  boxed_type.tp_repr = boxed_repr;
  boxed_type.tp_methods = boxed_methods;
  boxed_type.tp_getset = boxed_getset;
  if (PyType_Ready(&boxed_type) < 0) MORV_INIT_RESULT(nullptr);

  {
    // The host registers its types when it starts, so that they can be found by name.
    hostsim::InternalScope internal;
    // The returned GTypes are dropped: these calls are made for the registration alone.
    morv_run_mode_get_type();
    morv_user_directory_get_type();
    morv_rgb_get_type();
  }

  PyObject *module = morv_module_new(
      "gobject", module_functions, "Boxed values and enum conversion of the GObject type system.");
  if (!module) MORV_INIT_RESULT(nullptr);
  PyObject *type_object = reinterpret_cast<PyObject *>(&boxed_type);
  // PyModule_AddObject takes over a reference when it succeeds, so the static type needs one more
  // for the module to own.
  Py_INCREF(type_object);
  PyModule_AddObject(module, "GBoxed", type_object);
  PyModule_AddObject(module, PYGOBJECT_API_NAME,
                     morv_record_new(&pygobject_api, "gobject." PYGOBJECT_API_NAME));
  MORV_INIT_RESULT(module);
}
