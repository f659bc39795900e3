// The reason of the last refusal of a host operation.
#include "hostsim/core/pdb/operation.h"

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

void clear_refusal() { last_refusal().clear(); }

const std::string &refusal() { return last_refusal(); }

}  // namespace hostsim
