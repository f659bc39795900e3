// What the host's object operations share with their procedures: the reason of a refusal and
// the status that reports it, and the parameter definitions that recur.
#ifndef HOSTSIM_CORE_OPERATION_H
#define HOSTSIM_CORE_OPERATION_H

#include <string>

#include "hostsim/pdb.h"

namespace hostsim {

// Records why an operation refuses; returns false for `return refuse("...");`.
bool refuse(std::string reason);
// The same for operations that give an ID: `return refuse_id("...");` gives -1.
inline gint32 refuse_id(std::string reason) {
  refuse(std::move(reason));
  return -1;
}
void clear_refusal();
const std::string &refusal();  // empty when the last operation gave no reason

// Runs one operation for a procedure: success, or failure with "name: reason".
template <typename Operation>
MorvStatus run_operation(ProcCall &call, Operation operation) {
  clear_refusal();
  if (operation()) return STATUS_SUCCESS;
  const std::string &reason = refusal();
  return call.fail(call.procedure().name + ": " +
                   (reason.empty() ? std::string("the operation failed") : reason));
}

// The same for an operation that makes an object: its ID (-1 when it refuses) becomes the first
// return value.
template <typename Operation>
MorvStatus run_id_operation(ProcCall &call, Operation operation) {
  gint32 id = -1;
  MorvStatus status = run_operation(call, [&] { return (id = operation()) >= 0; });
  if (status == STATUS_SUCCESS) call.set_int32(0, id);
  return status;
}

inline ParamSpec image_param(const char *description = "The image") {
  return {PARAM_IMAGE, "image", description};
}
inline ParamSpec layer_param(const char *description = "The layer") {
  return {PARAM_LAYER, "layer", description};
}
inline ParamSpec channel_param(const char *description = "The channel") {
  return {PARAM_CHANNEL, "channel", description};
}
inline ParamSpec drawable_param(const char *description = "The drawable") {
  return {PARAM_DRAWABLE, "drawable", description};
}
inline ParamSpec int32_param(const char *name, const char *description) {
  return {PARAM_INT32, name, description};
}

// A 0-or-1 argument `index` of the run, called `name` in the refusal; true with `value` set, else
// false with the calling error "PROCEDURE: NAME must be 0 or 1, not N" in `status`.
bool flag_argument(ProcCall &call, int index, const char *name, bool &value, MorvStatus &status);
// Argument `index` of the run, called `name`: a number from `low` to `high`. True with `value`
// set, else false with the calling error "PROCEDURE: NAME must be from LOW to HIGH, not V" in
// `status` (NaN is never in range).
bool float_argument(ProcCall &call, int index, const char *name, double low, double high,
                    double &value, MorvStatus &status);
bool int_argument(ProcCall &call, int index, const char *name, int low, int high, int &value,
                  MorvStatus &status);

}  // namespace hostsim

#endif
