// Hot pixel loops compiled for the widest vectors the processor has: a function marked
// HOSTSIM_VECTOR_CLONES is built three times (AVX-512, AVX2 with FMA, the portable baseline) and
// the loader picks the one the processor runs. Floats are never contracted into fused
// multiply-adds (-ffp-contract=off for every target), so every build gives the same bytes.
#ifndef HOSTSIM_VECTOR_CLONES_H
#define HOSTSIM_VECTOR_CLONES_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HOSTSIM_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define HOSTSIM_VECTOR_CLONES
#endif

// What a cloned function calls is built with it only when inlined there: its helpers say so.
#define HOSTSIM_INLINE inline __attribute__((always_inline))

#endif
