// Resampling kernels of the host: scaling a store along its two axes, one after the other, a band
// of rows at a time on the host's threads. (Resampling through a matrix, resample() of
// transform.h, lives beside them in resample.cpp.)
//
// Colour is weighted by alpha (the last byte when `alpha`) so that transparent pixels do not bleed
// their colour; a pixel whose alpha comes out 0 keeps no colour. The arithmetic is single floats in
// an order fixed by the output pixel alone, so that the bytes are the same whatever the number of
// threads and whatever the processor (the hot loops are compiled for several instruction sets, all
// without fused multiply-adds).
#ifndef HOSTSIM_CORE_PIXELS_RESAMPLE_H
#define HOSTSIM_CORE_PIXELS_RESAMPLE_H

#include <optional>

#include "hostsim/tile_store.h"

namespace hostsim {

// `source` resampled to width x height with an interpolation code (none takes the pixel under
// each new pixel's centre). Shrinking widens the kernel so that every source pixel counts; edges
// repeat the edge pixels. A store of one colour stays that colour without resampling. Nothing
// when memory runs out (the budget's refusal then waits for the caller).
std::optional<TileStore> scale_store(const TileStore &source, bool alpha, int width, int height,
                                     int interpolation);

}  // namespace hostsim

#endif
