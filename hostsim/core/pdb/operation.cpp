// The reason of the last refusal of a host operation.
#include "hostsim/core/pdb/operation.h"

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

}  // namespace hostsim
