// The parameter-record codec of the hostsim control module: Python values to ProcParam records
// of given types and back, for test procedures and for running procedures from Python.
#ifndef HOSTSIM_PY_RECORDS_H
#define HOSTSIM_PY_RECORDS_H

#include "support/morv_compat.h"

#include <cstddef>
#include <vector>

#include "hostsim/pdb.h"

namespace hostsim_py {

// An array of records being built; released with everything it owns unless handed out.
class Records {
 public:
  explicit Records(std::size_t count) : count_(count), records_(g_new0(ProcParam, count + 1)) {
    for (std::size_t i = 0; i <= count; ++i) records_[i].type = PARAM_STATUS;
  }
  ~Records() { hostsim::destroy_params(records_, gint(count_ + 1)); }
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;
  ProcParam *all() { return records_; }
  ProcParam *release() {
    ProcParam *records = records_;
    records_ = nullptr;
    return records;
  }

 private:
  std::size_t count_;
  ProcParam *records_;
};

// Reads an int or long within min to max; false with TypeError or OverflowError set.
bool read_long(PyObject *item, long min, long max, long *out);

// What an array shorter than the count before it becomes: arguments a test passes are padded
// with zeroed elements, so that a reader following the count never reads past the end;
// replies of test procedures are refused, as the host refuses such arguments from a plug-in.
enum class ShortArrays { pad, refuse };

// Converts `values` into records 1.. of `records` with the given types; the error names the
// position.
bool to_records(PyObject *values, const std::vector<gint32> &types, ProcParam *records,
                ShortArrays short_arrays);

// The values of `count` records as a tuple (arrays by the count before them); a new reference,
// or null with a Python exception set.
PyObject *records_to_tuple(const ProcParam *records, gint count);

PyObject *string_or_none(const gchar *text);  // a str, or None for null

}  // namespace hostsim_py

#endif
