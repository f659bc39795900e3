// The width of the vectors the host's hot pixel loops run on. Lives in libmorv.
//
// A loop written once for vectors of W bytes (GCC's vector extensions) is made in one version
// per width, each compiled for the instructions that width needs, and called through the widest
// this processor runs, found at run time: nothing ships built for one machine. A version at one
// width runs its vectors whole; a body of one width compiled for a narrower machine is split
// into slow pieces, so each width has its version.
#ifndef HOSTSIM_VECTOR_WIDTH_H
#define HOSTSIM_VECTOR_WIDTH_H

#include <vector>

// Before the version of each width: 16 bytes needs SSE2 (every x86-64), 32 AVX2 and 64 AVX-512
// with byte and word lanes (the x86-64-v4 level). Elsewhere the one version of 16 bytes is
// built for the target as it is.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HOSTSIM_VECTORS_16
#define HOSTSIM_VECTORS_32 __attribute__((target("avx2")))
#define HOSTSIM_VECTORS_64 __attribute__((target("arch=x86-64-v4")))
#define HOSTSIM_WIDE_VECTORS 1
#else
#define HOSTSIM_VECTORS_16
#define HOSTSIM_WIDE_VECTORS 0
#endif

namespace hostsim {

// The widest vectors this processor runs, in bytes: 16, 32 or 64.
int vector_bytes();

// Every width this processor runs, narrowest first: the versions a test can compare.
std::vector<int> vector_widths();

}  // namespace hostsim

#endif
