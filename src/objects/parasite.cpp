// morv.Parasite: named data attached to the host or one of its objects.
#include "objects/parasite.h"

namespace morv {
namespace {

// Wraps one host parasite record in a Python object that owns it. A record arrives by two routes:
// parasite_init builds one from Python arguments, and parasite_object_new takes over one the host
// has already made. The methods and attributes then fetch it through record_of, so they fail with
// morv.error while para is null. Only repr and deallocation read para directly, because both have
// to work on an object without a record. The method and attribute tables feed the type object at
// the end.
ParasiteObject *as_parasite(PyObject *self) { return reinterpret_cast<ParasiteObject *>(self); }

// The record, or null with morv.error set for an object whose __init__ never succeeded.
MorvParasite *record_of(PyObject *self) {
  MorvParasite *record = as_parasite(self)->para;
  if (!record) raise_error("parasite is not initialised");
  return record;
}

// Reads para directly, since an object whose __init__ failed must still be freed, and without
// raising an error.
void parasite_dealloc(PyObject *self) {
  if (MorvParasite *record = as_parasite(self)->para) morv_parasite_free(record);
  PyObject_DEL(self);
}

// The new record is complete before the old one is touched, so a repeated __init__ that fails
// leaves the object with the record it had.
int parasite_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("name", "flags", "data");
  const char *name;
  int flags;
  DataArg data;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "si" MORV_DATA_FORMAT ":morv.Parasite.__init__",
                                   kwlist, &name, &flags, MORV_DATA_TARGETS(data)))
    return -1;
  // Must come before the cast to gint32 below: a length of 3000000000 would turn into -1294967296.
  if (!data.fits_int()) return -1;
  MorvParasite *record = morv_parasite_new(name, flags, gint32(data.length()), data.data());
  if (!record) return raise_failure("could not create parasite '%s'", name);
  // A second __init__ replaces the record; the old one would otherwise leak.
  MorvParasite *old = std::exchange(as_parasite(self)->para, record);
  // Freed after the exchange, so para never points at a freed record. On a first call old is null.
  if (old) morv_parasite_free(old);
  return 0;
}

// The size is passed along with the pointer, so zero bytes inside the data do not end it. Serves
// the data attribute, str() and, on Python 3, bytes().
PyObject *parasite_data(PyObject *self) {
  MorvParasite *record = record_of(self);
  if (!record) return nullptr;
  guint32 size = morv_parasite_data_size(record);
  return morv_bytes_from(static_cast<const char *>(morv_parasite_data(record)), size);
}

PyObject *parasite_repr(PyObject *self) {
  MorvParasite *record = as_parasite(self)->para;
  // Answers with text instead of an error, so an uninitialised object can still be printed.
  if (!record) return morv_text_from("<parasite (not initialised)>");
  const gchar *name = morv_parasite_name(record);
  return morv_text_from_format("<parasite %s>", name ? name : "");
}

PyObject *parasite_copy(PyObject *self, PyObject *args) {
  if (!PyArg_ParseTuple(args, ":copy")) return nullptr;
  MorvParasite *record = record_of(self);
  if (!record) return nullptr;
  MorvParasite *copy = morv_parasite_copy(record);
  // Checked here because parasite_object_new would turn a null copy into None and hide the
  // failure.
  if (!copy) return raise_error("could not copy parasite '%s'", morv_parasite_name(record));
  // Ownership of the copy passes on with this call, even if the wrapper cannot be made.
  return parasite_object_new(copy);
}

PyObject *parasite_is_type(PyObject *self, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:is_type", &name)) return nullptr;
  MorvParasite *record = record_of(self);
  if (!record) return nullptr;
  return morv_int_from(morv_parasite_is_type(record, name));
}

PyObject *parasite_has_flag(PyObject *self, PyObject *args) {
  int flag;
  if (!PyArg_ParseTuple(args, "i:has_flag", &flag)) return nullptr;
  MorvParasite *record = record_of(self);
  if (!record) return nullptr;
  return morv_int_from(morv_parasite_has_flag(record, flag));
}

PyObject *get_is_persistent(PyObject *self, void *) {
  MorvParasite *record = record_of(self);
  // The null result passes on the error that record_of has already set.
  return record ? boolean(morv_parasite_is_persistent(record)) : nullptr;
}

PyObject *get_is_undoable(PyObject *self, void *) {
  MorvParasite *record = record_of(self);
  return record ? boolean(morv_parasite_is_undoable(record)) : nullptr;
}

PyObject *get_flags(PyObject *self, void *) {
  // For example, stored bits 0xFFFFFFFF read as -1, not 4294967295.
  MorvParasite *record = record_of(self);
  // Read back as the 32-bit int it was given as, so that negative flags survive the trip.
  return record ? morv_int_from(static_cast<gint32>(morv_parasite_flags(record))) : nullptr;
}

PyObject *get_name(PyObject *self, void *) {
  MorvParasite *record = record_of(self);
  return record ? str_from_kept(morv_parasite_name(record)) : nullptr;
}

PyObject *get_data(PyObject *self, void *) { return parasite_data(self); }
// Its only use is inside MORV_ON_PYTHON3, so a Python 2 build would otherwise warn about it. The
// unnamed argument is the one Python passes to methods without arguments.
[[maybe_unused]] PyObject *parasite_bytes(PyObject *self, PyObject *) {
  return parasite_data(self);
}

PyMethodDef parasite_methods[] = {
    varargs<parasite_copy>("copy",
                           "copy() -> morv.Parasite\n\n"
                           "A copy of the parasite."),
    varargs<parasite_is_type>("is_type",
                              "is_type(name) -> bool\n\n"
                              "Whether the parasite is called name."),
    varargs<parasite_has_flag>("has_flag",
                               "has_flag(flag) -> bool\n\n"
                               "Whether the parasite's flags include flag."),
    // clang-format off: the entry's comma is the macro's, there on Python 3 only
    MORV_ON_PYTHON3(noargs<parasite_bytes>("__bytes__",
                                           "__bytes__() -> bytes\n\n"
                                           "The parasite's data, as bytes(parasite) gives it."))
    // clang-format on
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef parasite_getset[] = {
    attribute<get_is_persistent>("is_persistent", "Whether the parasite is saved with its owner."),
    attribute<get_is_undoable>("is_undoable",
                               "Whether attaching or removing the parasite is an undo step."),
    attribute<get_flags>("flags", "The parasite's flags (an int)."),
    attribute<get_name>("name", "The parasite's name."),
    attribute<get_data>("data", "The parasite's data, a byte string."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject *parasite_object_new(MorvParasite *parasite) {
  if (!parasite) return none();
  // PyObject_NEW runs no __init__ and does not clear the fields, so para must be set before the
  // object is handed out.
  ParasiteObject *self = PyObject_NEW(ParasiteObject, &PyMorvParasite_Type);
  if (!self) {
    // The caller has already given the record up, so nobody else would free it.
    morv_parasite_free(parasite);
    return nullptr;
  }
  self->para = parasite;
  return reinterpret_cast<PyObject *>(self);
}

// The pointer is borrowed: it lasts as long as the Python object does and is not initialised
// again.
MorvParasite *parasite_record(PyObject *parasite) { return record_of(parasite); }

}  // namespace morv

PyTypeObject PyMorvParasite_Type =
    morv::make_type("morv.Parasite", sizeof(morv::ParasiteObject), [](PyTypeObject &type) {
      type.tp_doc =
          "Parasite(name, flags, data)\n"
          "\n"
          "A parasite: named data, with flags, that an image, a drawable, a path or the host\n"
          "itself can carry. str() gives its data.";
      type.tp_dealloc = morv::parasite_dealloc;
      type.tp_repr = morv::parasite_repr;
      type.tp_str = MORV_DATA_STR(morv::parasite_data);
      type.tp_init = morv::parasite_init;
      type.tp_methods = morv::parasite_methods;
      type.tp_getset = morv::parasite_getset;
    });
