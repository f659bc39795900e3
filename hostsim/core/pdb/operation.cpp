// The reason of the last refusal of a host operation.
#include "hostsim/core/pdb/operation.h"

#include <sstream>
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

namespace {

template <typename Number>
bool range_argument(ProcCall &call, const char *name, Number low, Number high, Number given,
                    MorvStatus &status) {
  if (given >= low && given <= high) return true;  // false for NaN too
  std::ostringstream text;
  text << call.procedure().name << ": " << name << " must be from " << low << " to " << high
       << ", not ";
  if (given != given)
    text << "nan";  // whatever its sign bit, as Python 2 and 3 give it
  else
    text << given;
  status = call.fail(text.str(), STATUS_CALLING_ERROR);
  return false;
}

}  // namespace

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

bool float_argument(ProcCall &call, int index, const char *name, double low, double high,
                    double &value, MorvStatus &status) {
  value = call.float_(index);
  return range_argument(call, name, low, high, value, status);
}

bool int_argument(ProcCall &call, int index, const char *name, int low, int high, int &value,
                  MorvStatus &status) {
  value = call.int32(index);
  return range_argument(call, name, low, high, value, status);
}

}  // namespace hostsim
