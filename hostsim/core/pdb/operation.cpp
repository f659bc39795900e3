// The reason of the last refusal of a host operation.
#include "hostsim/core/pdb/operation.h"

#include <string>

#include "hostsim/pixel_budget.h"

namespace hostsim {
namespace {

std::string &last_refusal() {
  static std::string *reason = new std::string;  // never destroyed: read during exit too
  return *reason;
}

}  // namespace

bool refuse(std::string reason) {
  last_refusal() = std::move(reason);
  return false;
}

// A refusal of the memory budget left by an earlier operation is not this one's reason.
void clear_refusal() {
  last_refusal().clear();
  PixelBudget::forget_refusal();
}

const std::string &refusal() { return last_refusal(); }

bool flag_argument(ProcCall &call, int index, const char *name, bool &value, MorvStatus &status) {
  const gint32 given = call.int32(index);
  if (given == 0 || given == 1) {
    value = given == 1;
    return true;
  }
  status = call.fail(
      call.procedure().name + ": " + name + " must be 0 or 1, not " + std::to_string(given),
      STATUS_CALLING_ERROR);
  return false;
}

bool int_argument(ProcCall &call, int index, const char *name, gint32 low, gint32 high,
                  gint32 &value, MorvStatus &status) {
  const gint32 given = call.int32(index);
  if (given >= low && given <= high) {
    value = given;
    return true;
  }
  status = call.fail(call.procedure().name + ": " + name + " " + std::to_string(given) +
                         " is not from " + std::to_string(low) + " to " + std::to_string(high),
                     STATUS_CALLING_ERROR);
  return false;
}

}  // namespace hostsim
