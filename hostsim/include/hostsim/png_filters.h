// The row filters of PNG image data and the choice among them. Lives in libmorv.
//
// A filter turns a row of bytes into differences from a prediction made of the bytes to its left
// (`bpp` bytes back, the pixel before) and above (the same bytes of the row before, `prior`, all
// zeros for the first row). The save tries the five on every row and keeps the one whose output
// bytes, taken as signed, add up to the least in absolute value (the first such in the order of
// the types): small differences compress best. The loops run on the widest vectors the processor
// has (vector_width.h); every width gives the same bytes.
#ifndef HOSTSIM_PNG_FILTERS_H
#define HOSTSIM_PNG_FILTERS_H

#include <cstddef>
#include <cstdint>

#include "host/morv_types.h"

namespace hostsim {

enum PngFilter {
  kPngFilterNone = 0,
  kPngFilterSub,
  kPngFilterUp,
  kPngFilterAverage,
  kPngFilterPaeth
};
constexpr int kPngFilters = 5;

// The cost of each filter on `bytes` bytes of `row` over `prior` (pixels of `bpp` bytes, 1 to 4):
// the sum of its output bytes' absolute values as signed bytes.
void png_filter_costs(const guint8 *row, const guint8 *prior, std::size_t bytes, int bpp,
                      std::uint32_t costs[kPngFilters]);

// The row through `filter` into `out` (`bytes` bytes, not overlapping the inputs).
void png_filter_row(int filter, const guint8 *row, const guint8 *prior, std::size_t bytes, int bpp,
                    guint8 *out);

// The same on vectors of `width` bytes, one of vector_widths(): what tests compare.
void png_filter_costs_at(int width, const guint8 *row, const guint8 *prior, std::size_t bytes,
                         int bpp, std::uint32_t costs[kPngFilters]);
void png_filter_row_at(int width, int filter, const guint8 *row, const guint8 *prior,
                       std::size_t bytes, int bpp, guint8 *out);

// The filter of least cost, the first of them on a tie.
int png_cheapest_filter(const std::uint32_t costs[kPngFilters]);

// Chooses the filter of the row and writes the row through it into `out`; gives the filter.
int png_filter_best(const guint8 *row, const guint8 *prior, std::size_t bytes, int bpp,
                    guint8 *out);

}  // namespace hostsim

#endif
