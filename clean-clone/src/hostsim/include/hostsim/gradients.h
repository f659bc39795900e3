// The host's gradients: colour stops sampled by linear interpolation of red, green, blue and
// alpha between neighbouring stops. Lives in libmorv.
#ifndef HOSTSIM_GRADIENTS_H
#define HOSTSIM_GRADIENTS_H

#include <string>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

struct GradientStop {
  double position;  // 0 to 1, ascending along the gradient
  RGBColor color;
};

// The gradients' names in the host's order.
std::vector<std::string> gradient_names();
bool gradient_exists(const std::string &name);
// The stops as they are now (the context gradients follow the context's colours); empty for an
// unknown name.
std::vector<GradientStop> gradient_stops(const std::string &name);
// The colour at `position` (clamped to 0 to 1) of at least one stop.
RGBColor sample_stops(const std::vector<GradientStop> &stops, double position);

}  // namespace hostsim

#endif
