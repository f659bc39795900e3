// The widest vectors this processor runs (vector_width.h).
#include "hostsim/vector_width.h"

namespace hostsim {

std::vector<int> vector_widths() {
  std::vector<int> widths{16};
#if HOSTSIM_WIDE_VECTORS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v3")) widths.push_back(32);
  if (__builtin_cpu_supports("x86-64-v4")) widths.push_back(64);
#endif
  return widths;
}

int vector_bytes() {
  static const int widest = vector_widths().back();
  return widest;
}

}  // namespace hostsim
