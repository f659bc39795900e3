// Owners of the counted arrays that pass between the module and the host: procedure records,
// parameter definitions and string arrays. Each releases its array the way the host expects.
#ifndef MORV_MODULE_HOST_ARRAYS_H
#define MORV_MODULE_HOST_ARRAYS_H

#include "support/morv_compat.h"

#include <utility>

#include "host/libmorv.h"

namespace morv {

// Owns an array of `count` items; `destroy` releases it, once and only when it is not null.
template <typename T, void (*destroy)(T *, gint)>
class HostArray {
 public:
  HostArray() = default;
  HostArray(T *owned, gint count) : items_(owned), count_(count) {}
  HostArray(const HostArray &) = delete;
  HostArray &operator=(const HostArray &) = delete;
  HostArray(HostArray &&other) noexcept : items_(other.release()), count_(other.count_) {}
  HostArray &operator=(HostArray &&other) noexcept {
    gint count = other.count_;
    reset(other.release(), count);
    return *this;
  }
  ~HostArray() { reset(); }

  // The out-parameters of a host call that hands over an array and its count.
  T **out() {
    reset();
    return &items_;
  }
  gint *count_out() { return &count_; }

  T *get() const { return items_; }
  gint count() const { return count_; }
  T &operator[](gint i) const { return items_[i]; }
  explicit operator bool() const { return items_ != nullptr; }
  // Hands the array over (e.g. to the host); the count stays readable.
  T *release() { return std::exchange(items_, nullptr); }
  void reset(T *owned = nullptr, gint count = 0) {
    T *old = std::exchange(items_, owned);
    gint old_count = std::exchange(count_, count);
    if (old) destroy(old, old_count);
  }

 private:
  T *items_ = nullptr;
  gint count_ = 0;
};

// Records released with morv_destroy_params, e.g. arguments converted for a procedure.
using ParamArray = HostArray<ProcParam, morv_destroy_params>;

// Parameter definitions released with morv_destroy_paramdefs.
using ParamDefs = HostArray<ProcParamDef, morv_destroy_paramdefs>;

// What a procedure run returns: the status record, then the return values.
class ProcedureResults : public ParamArray {
 public:
  using ParamArray::ParamArray;

  // Whether the host returned the status record at all.
  bool has_status() const { return get() && count() > 0; }
  // The status of record 0; no record at all counts as an execution error.
  gint32 status() const { return has_status() ? get()[0].data.d_status : STATUS_EXECUTION_ERROR; }
  // Record `i` (0 is the status), or null past what the host returned.
  const ProcParam *record(gint i) const {
    return get() && i >= 0 && i < count() ? get() + i : nullptr;
  }
  // The return values after the status record; only with has_status().
  const ProcParam *values() const { return get() + 1; }
  gint value_count() const { return count() - 1; }
};

// Runs procedure `name` with its arguments as type/value pairs (PARAM_END is added).
template <typename... TypeValuePairs>
ProcedureResults run_host_procedure(const gchar *name, TypeValuePairs... pairs) {
  static_assert(sizeof...(pairs) % 2 == 0, "arguments come as type/value pairs");
  gint count = 0;
  ProcParam *records = morv_run_procedure(name, &count, pairs..., static_cast<gint>(PARAM_END));
  return ProcedureResults(records, count);
}

// Runs procedure `name` with `nparams` argument records.
ProcedureResults run_host_procedure(const gchar *name, gint nparams, const ProcParam *params);

// Releases `count` strings, then the array, with g_free.
void free_strings(gchar **strings, gint count);

// A string array and its count, every string and the array released with g_free.
class StringArray : public HostArray<gchar *, free_strings> {
 public:
  using HostArray::HostArray;

  // A new tuple of the strings, null strings as ""; null with an exception set on failure.
  PyObject *to_tuple() const;
  // The same as a new list.
  PyObject *to_list() const;
};

}  // namespace morv

#endif
