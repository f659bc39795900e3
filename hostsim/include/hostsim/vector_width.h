// The host's hot pixel loops on the widest vectors the processor runs, found at run time: nothing
// ships built for one machine. Lives in libmorv.
//
// The instruction levels, the same for both ways below: vectors of 16 bytes on the baseline
// (SSE2 on every x86-64), of 32 on x86-64-v3 (AVX2 with FMA) and of 64 on x86-64-v4 (AVX-512
// with byte and word lanes). Elsewhere there is one level, the target as it is. Floats are never
// contracted into fused multiply-adds (-ffp-contract=off for every target), so every level gives
// the same bytes.
//
// - A function marked HOSTSIM_VECTOR_CLONES is built once per level and the loader picks the
//   one the processor runs. What it calls is built with it only when inlined there: its helpers
//   are HOSTSIM_INLINE, and so are the lambdas it calls (HOSTSIM_INLINE_LAMBDA).
// - A loop written once for vectors of W bytes (GCC's vector extensions) is made in one version
//   per width, each marked HOSTSIM_VECTORS_W for the level that width needs, and called through
//   vector_bytes(): a body of one width compiled for a narrower level is split into slow pieces,
//   so each width has its version, and tests compare them all (vector_widths()).
#ifndef HOSTSIM_VECTOR_WIDTH_H
#define HOSTSIM_VECTOR_WIDTH_H

#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HOSTSIM_LEVEL_32 "arch=x86-64-v3"
#define HOSTSIM_LEVEL_64 "arch=x86-64-v4"
#define HOSTSIM_VECTORS_16
#define HOSTSIM_VECTORS_32 __attribute__((target(HOSTSIM_LEVEL_32)))
#define HOSTSIM_VECTORS_64 __attribute__((target(HOSTSIM_LEVEL_64)))
#define HOSTSIM_VECTOR_CLONES \
  __attribute__((target_clones(HOSTSIM_LEVEL_64, HOSTSIM_LEVEL_32, "default")))
#define HOSTSIM_WIDE_VECTORS 1
#else
#define HOSTSIM_VECTORS_16
#define HOSTSIM_VECTOR_CLONES
#define HOSTSIM_WIDE_VECTORS 0
#endif

#define HOSTSIM_INLINE inline __attribute__((always_inline))
// A lambda is a function of its own, built for the baseline unless it is inlined.
#define HOSTSIM_INLINE_LAMBDA __attribute__((always_inline))

namespace hostsim {

// The widest vectors this processor runs, in bytes: 16, 32 or 64.
int vector_bytes();

// Every width this processor runs, narrowest first: the versions a test can compare.
std::vector<int> vector_widths();

}  // namespace hostsim

#endif
