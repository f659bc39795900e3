// The user's context (colours and gradient, saved and restored), the gradients and their
// samples, and the deprecated gradient functions that forward to their replacements.
#include "module/functions.h"
#include "support/common.h"

namespace morv {
namespace {

// The record starts zeroed, so a host that does not fill it gives black with alpha 0.
PyObject *context_colour(gboolean (*get)(RGBColor *)) {
  RGBColor colour{};
  get(&colour);
  return color_api->rgb_object_new(&colour);
}

// One colour argument, or else the whole argument tuple read as one colour.
PyObject *set_context_colour(PyObject *args, const char *format,
                             gboolean (*set)(const RGBColor *)) {
  PyObject *object;
  RGBColor colour{};
  if (PyArg_ParseTuple(args, format, &object)) {
    if (!color_api->rgb_from_object(object, &colour)) return nullptr;
  } else {
    PyErr_Clear();
    if (!color_api->rgb_from_object(args, &colour)) return nullptr;
  }
  set(&colour);
  return none();
}

// The samples as a list of `wanted` (r, g, b, a) tuples. `count` is the number of doubles
// the host returned; fewer than `wanted` samples is a failure, so that a list always has one
// tuple per requested sample.
PyObject *samples_list(const GMem<gdouble> &samples, gint count, Py_ssize_t wanted,
                       const char *failure) {
  if (wanted < 0 || (wanted > 0 && (!samples || count / 4 < wanted)))
    return raise_error("%s", failure);
  PyRef list(PyList_New(wanted));
  if (!list) return nullptr;
  for (Py_ssize_t i = 0; i < wanted; i++) {
    const gdouble *four = samples.get() + 4 * i;
    PyObject *sample = Py_BuildValue("(dddd)", four[0], four[1], four[2], four[3]);
    if (!sample) return nullptr;
    PyList_SET_ITEM(list.get(), i, sample);
  }
  return list.release();
}

// Warns that `replacement` takes the place of the function; false when the warning raised.
bool warn_deprecated(const char *replacement) {
  GStr text(g_strconcat("use morv.", replacement, nullptr));
  return PyErr_WarnEx(PyExc_DeprecationWarning, text.get(), 1) == 0;
}

// Calls `sampler` with the context's gradient put before the arguments.
PyObject *sample_context_gradient(PyObject *args, PyObject *(*sampler)(PyObject *, PyObject *)) {
  GStr name(morv_context_get_gradient());
  if (!name) return raise_error("could not get the context's gradient");
  PyRef head(Py_BuildValue("(s)", name.get()));
  if (!head) return nullptr;
  PyRef joined(PySequence_Concat(head.get(), args));
  if (!joined) return nullptr;
  return sampler(nullptr, joined.get());
}

}  // namespace

PyObject *context_push(PyObject *, PyObject *) { return none_after<morv_context_push>(); }
PyObject *context_pop(PyObject *, PyObject *) { return none_after<morv_context_pop>(); }

PyObject *get_background(PyObject *, PyObject *) {
  return context_colour(morv_context_get_background);
}

PyObject *get_foreground(PyObject *, PyObject *) {
  return context_colour(morv_context_get_foreground);
}

PyObject *set_background(PyObject *, PyObject *args) {
  return set_context_colour(args, "O:set_background", morv_context_set_background);
}

PyObject *set_foreground(PyObject *, PyObject *args) {
  return set_context_colour(args, "O:set_foreground", morv_context_set_foreground);
}

PyObject *gradients_get_list(PyObject *, PyObject *args, PyObject *kwargs) {
  return filtered_names(args, kwargs, "|s:gradients_get_list", morv_gradients_get_list);
}

PyObject *context_get_gradient(PyObject *, PyObject *) {
  return str_from_host(morv_context_get_gradient());
}

PyObject *context_set_gradient(PyObject *, PyObject *args) {
  const char *name;
  if (!PyArg_ParseTuple(args, "s:context_set_gradient", &name)) return nullptr;
  morv_context_set_gradient(name);
  return none();
}

PyObject *gradient_get_uniform_samples(PyObject *, PyObject *args) {
  const char *name;
  int num_samples, reverse = 0;
  if (!PyArg_ParseTuple(args, "si|i:gradient_get_uniform_samples", &name, &num_samples, &reverse))
    return nullptr;
  gint count = 0;
  GMem<gdouble> samples;
  if (!morv_gradient_get_uniform_samples(name, num_samples, reverse, &count, samples.out()))
    return raise_error("gradient_get_uniform_samples failed");
  return samples_list(samples, count, num_samples, "gradient_get_uniform_samples failed");
}

PyObject *gradient_get_custom_samples(PyObject *, PyObject *args) {
  const char *name;
  PyObject *sequence;
  int reverse = 0;
  if (!PyArg_ParseTuple(args, "sO|i:gradient_get_custom_samples", &name, &sequence, &reverse))
    return nullptr;
  if (!PySequence_Check(sequence)) {
    PyErr_SetString(PyExc_TypeError, "second arg must be a sequence");
    return nullptr;
  }
  Py_ssize_t n = PySequence_Length(sequence);
  if (n < 0) return nullptr;
  if (n > G_MAXINT / 4) return raise_error("gradient_get_custom_samples failed");
  GMem<gdouble> positions(g_new(gdouble, n));
  for (Py_ssize_t i = 0; i < n; i++) {
    // An element that cannot be read at all gives the sequence's own exception.
    PyRef item(PySequence_GetItem(sequence, i));
    if (!item) return nullptr;
    if (!PyFloat_Check(item.get())) {
      PyErr_SetString(PyExc_TypeError, "second arg must be a sequence of floats");
      return nullptr;
    }
    positions[i] = PyFloat_AS_DOUBLE(item.get());
  }
  gint count = 0;
  GMem<gdouble> samples;
  gboolean ok = morv_gradient_get_custom_samples(name, gint(n), positions.get(), reverse, &count,
                                                 samples.out());
  positions.reset();
  if (!ok) return raise_error("gradient_get_custom_samples failed");
  return samples_list(samples, count, n, "gradient_get_custom_samples failed");
}

PyObject *gradients_get_gradient(PyObject *, PyObject *) {
  if (!warn_deprecated("context_get_gradient")) return nullptr;
  return context_get_gradient(nullptr, nullptr);
}

PyObject *gradients_set_gradient(PyObject *, PyObject *args) {
  if (!warn_deprecated("context_set_gradient")) return nullptr;
  return context_set_gradient(nullptr, args);
}

PyObject *gradients_sample_uniform(PyObject *, PyObject *args) {
  if (!warn_deprecated("gradient_get_uniform_samples")) return nullptr;
  return sample_context_gradient(args, gradient_get_uniform_samples);
}

PyObject *gradients_sample_custom(PyObject *, PyObject *args) {
  if (!warn_deprecated("gradient_get_custom_samples")) return nullptr;
  return sample_context_gradient(args, gradient_get_custom_samples);
}

}  // namespace morv
