// Vectors of sixteen floats for the filters' pixel loops (GCC's vector extensions), with the
// conversions from and to bytes a width at a time.
#ifndef HOSTSIM_CORE_FILTERS_FLOAT_VECTORS_H
#define HOSTSIM_CORE_FILTERS_FLOAT_VECTORS_H

#include <cstdint>
#include <cstring>

#include "host/morv_types.h"
#include "hostsim/vector_width.h"

// The vectors live inside the functions of the files that include this only: how a processor
// without AVX-512 would pass them to another function does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hostsim {

// Sixteen floats; sixteen bytes, ints.
using Floats16 = float __attribute__((vector_size(64)));
using Ints16 = std::int32_t __attribute__((vector_size(64)));
using Bytes16 = guint8 __attribute__((vector_size(16)));

// Conversions a width at a time: GCC turns bytes straight into floats or ints straight into
// bytes one lane at a time.
using Words16 = std::uint16_t __attribute__((vector_size(32)));
HOSTSIM_INLINE Floats16 bytes_to_floats(Bytes16 bytes) {
  return __builtin_convertvector(
      __builtin_convertvector(__builtin_convertvector(bytes, Words16), Ints16), Floats16);
}
// Truncated, for values from 0 to 255.
HOSTSIM_INLINE Bytes16 floats_to_bytes(Floats16 values) {
  return __builtin_convertvector(
      __builtin_convertvector(__builtin_convertvector(values, Ints16), Words16), Bytes16);
}

HOSTSIM_INLINE Floats16 load16(const float *from) {
  Floats16 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
HOSTSIM_INLINE void store16(float *to, Floats16 v) { std::memcpy(to, &v, sizeof v); }

}  // namespace hostsim

#endif
