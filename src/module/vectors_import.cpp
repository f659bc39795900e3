// SVG paths into an image as new vectors objects, from a file (by name or a file-like object)
// or from a string.
#include <cstring>

#include "module/functions.h"
#include "objects/wrappers.h"
#include "support/common.h"

namespace morv {
namespace {

// A file-like object is read in chunks of this many bytes.
constexpr long kChunkSize = 16384;

PyObject *import_result(gboolean ok, gint count, gint32 *IDs) {
  if (!ok) {
    g_free(IDs);
    const gchar *reason = morv_get_pdb_error();
    return raise_error("Vectors import failed: %s", reason ? reason : "(null)");
  }
  // In the host's order; None for an ID the host does not know.
  return list_from_host(IDs, count, vectors_object_new);
}

// The str the text grows in: room is added by doubling, so that reading costs one copy of
// each chunk; the str is cut to the text's length at the end.
class GrowingStr {
 public:
  bool append(const char *bytes, Py_ssize_t length) {
    if (length > PY_SSIZE_T_MAX - used_) return fail();
    const Py_ssize_t needed = used_ + length;
    if (!text_ || needed > capacity_) {
      Py_ssize_t capacity = capacity_ ? capacity_ : kChunkSize;
      while (capacity < needed) capacity = capacity > PY_SSIZE_T_MAX / 2 ? needed : capacity * 2;
      if (!resize(capacity)) return false;
    }
    std::memcpy(morv_bytes_data(text_.get()) + used_, bytes, std::size_t(length));
    used_ = needed;
    return true;
  }
  // The text itself; null with MemoryError set when it cannot be made.
  PyObject *finish() {
    if (!text_) return morv_bytes_from("", 0);
    return resize(used_) ? text_.release() : nullptr;
  }

 private:
  bool resize(Py_ssize_t capacity) {
    PyObject *text = text_.release();
    if (!text) {
      text = morv_bytes_from(nullptr, capacity);
      if (!text) return fail();
    } else if (morv_bytes_resize(&text, capacity) < 0) {
      return fail();  // the old str is gone
    }
    text_.reset(text);
    capacity_ = capacity;
    return true;
  }
  static bool fail() {
    PyErr_NoMemory();
    return false;
  }

  PyRef text_;
  Py_ssize_t used_ = 0, capacity_ = 0;
};

// Everything `file` reads from its current position on: read(16384) until it returns "".
// Null with an exception set on failure; the file is neither closed nor rewound.
PyObject *read_all(PyObject *file) {
  PyRef chunk_size(morv_int_from(kChunkSize));
  PyRef method_name(morv_text_from("read"));
  if (!chunk_size || !method_name) return nullptr;
  PyRef read(PyObject_GetAttr(file, method_name.get()));
  if (!read || !PyCallable_Check(read.get())) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError,
                    "svg_file must be an object that has a \"read\" method, or a filename (str)");
    return nullptr;
  }
  GrowingStr text;
  for (;;) {
    PyRef chunk(PyObject_CallMethodObjArgs(file, method_name.get(), chunk_size.get(), nullptr));
    if (!chunk) return nullptr;
    BytesView bytes;
    if (!bytes.open(chunk.get())) {
      PyErr_SetString(PyExc_TypeError, "read() must return a " MORV_BYTES_TYPE_NAME);
      return nullptr;
    }
    if (bytes.size() == 0) break;
    if (!text.append(bytes.data(), bytes.size())) return nullptr;
  }
  return text.finish();
}

}  // namespace

PyObject *vectors_import_from_file(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("image", "svg_file", "merge", "scale");
  PyObject *image, *svg_file;
  int merge = 0, scale = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!O|ii:vectors_import_from_file", kwlist,
                                   &PyMorvImage_Type, &image, &svg_file, &merge, &scale))
    return nullptr;
  gint count = 0;
  gint32 *IDs = nullptr;
  gboolean ok;
  if (morv_text_check(svg_file)) {
    PyRef name(morv_text_encoded(svg_file));
    if (!name) return nullptr;
    const char *filename = morv_bytes_data(name.get());
    // A name cut short at a NUL byte would name another file.
    if (std::strlen(filename) != std::size_t(morv_bytes_size(name.get()))) {
      PyErr_SetString(PyExc_TypeError, "svg_file must be a filename without NUL bytes");
      return nullptr;
    }
    ok = morv_vectors_import_from_file(wrapper_id(image), filename, merge, scale, &count, &IDs);
  } else {
    PyRef content(read_all(svg_file));
    if (!content) return nullptr;
    if (morv_bytes_size(content.get()) > G_MAXINT) {
      PyErr_SetString(PyExc_OverflowError, "the SVG data is too large");
      return nullptr;
    }
    ok = morv_vectors_import_from_string(wrapper_id(image), morv_bytes_data(content.get()),
                                         gint(morv_bytes_size(content.get())), merge, scale, &count,
                                         &IDs);
  }
  return import_result(ok, count, IDs);
}

PyObject *vectors_import_from_string(PyObject *, PyObject *args, PyObject *kwargs) {
  static constexpr auto kwlist = keyword_list("image", "svg_string", "merge", "scale");
  PyObject *image;
  DataArg svg_string;
  int merge = 0, scale = 0;
  if (!PyArg_ParseTupleAndKeywords(
          args, kwargs, "O!" MORV_DATA_FORMAT "|ii:vectors_import_from_string", kwlist,
          &PyMorvImage_Type, &image, MORV_DATA_TARGETS(svg_string), &merge, &scale))
    return nullptr;
  if (!svg_string.fits_int()) return nullptr;
  gint count = 0;
  gint32 *IDs = nullptr;
  gboolean ok = morv_vectors_import_from_string(
      wrapper_id(image), svg_string.data(), gint(svg_string.length()), merge, scale, &count, &IDs);
  return import_result(ok, count, IDs);
}

}  // namespace morv
