// The counter-based random numbers of the noise filters (effects.cpp).
#ifndef HOSTSIM_CORE_FILTERS_PIXEL_RANDOM_H
#define HOSTSIM_CORE_FILTERS_PIXEL_RANDOM_H

#include <cstdint>

#include "host/morv_types.h"

namespace hostsim {

// The counter-based random numbers of the noise filters: a 64-bit value from the seed and a
// pixel's coordinates and channel, the same whatever order the pixels are worked in.
std::uint64_t pixel_random(gint32 seed, int x, int y, int stream);
// A uniform value in [0, 1) and a standard normal one from such bits.
double uniform_of(std::uint64_t bits);
double normal_of(gint32 seed, int x, int y, int stream);

}  // namespace hostsim

#endif
