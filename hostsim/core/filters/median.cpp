// Medians: plug-in-median (every channel the median of a square window) and plug-in-despeckle
// (the median of the values between two levels, in a fixed or an adaptive window).
#include <algorithm>
#include <cstring>

#include "hostsim/core/filters/effects.h"

namespace hostsim {
namespace {

// The values of one channel a window counts: those from `low` to `high`.
struct Levels {
  int low = 0, high = 255;
  bool all() const { return low == 0 && high == 255; }
  bool counts(int value) const { return value >= low && value <= high; }
};

// The counts of a window's values and its lower median: m the median, below the number of the
// window's values under m; moved back or on after every change of the window.
struct SlidingMedian {
  unsigned short count[256];
  int total = 0, below = 0, median = 0;

  void clear() {
    std::memset(count, 0, sizeof count);
    total = below = median = 0;
  }
  HOSTSIM_INLINE void add(int value) {
    ++count[value];
    ++total;
    below += value < median;
  }
  HOSTSIM_INLINE void remove(int value) {
    --count[value];
    --total;
    below -= value < median;
  }
  // The lower median: the value of rank (total - 1) / 2 from the smallest.
  HOSTSIM_INLINE int settle() {
    const int rank = (total - 1) / 2;
    while (below > rank) below -= count[--median];
    while (below + count[median] <= rank) below += count[median++];
    return median;
  }
};

// The median of every channel in [0, channels) over the window of `radius` around each pixel
// (values outside `levels` neither counted nor changed), channel by channel along each row:
// the window's counts slide one column at a time.
template <bool AllLevels>
void median_rows(const PaddedBand &band, const guint8 *rows, int count, guint8 *out,
                 std::size_t stride, int width, const Layout &layout, int channels, int radius,
                 const Levels &levels, SlidingMedian &window) {
  const int bpp = layout.bpp;
  for (int r = 0; r < count; ++r) {
    guint8 *to = out + std::size_t(r) * stride;
    std::memcpy(to, band.row(rows, r), std::size_t(width) * bpp);
    for (int c = 0; c < channels; ++c) {
      window.clear();
      auto column = [&](int x, bool adding) {
        for (int dy = -radius; dy <= radius; ++dy) {
          const int value = band.row(rows, r + dy)[std::ptrdiff_t(x) * bpp + c];
          if (!AllLevels && !levels.counts(value)) continue;
          if (adding)
            window.add(value);
          else
            window.remove(value);
        }
      };
      for (int x = -radius; x <= radius; ++x) column(x, true);
      for (int x = 0; x < width; ++x) {
        if (x > 0) {
          column(x - radius - 1, false);
          column(x + radius, true);
        }
        guint8 &value = to[std::size_t(x) * bpp + c];
        if (AllLevels || (levels.counts(value) && window.total > 0))
          value = guint8(window.settle());
      }
    }
  }
}

RowFilter median_filter(const FilterShape &shape, int radius, int channels, const Levels &levels) {
  return padded_filter(
      shape, radius, radius, sizeof(SlidingMedian),
      [shape, radius, channels, levels](const PaddedBand &band, const guint8 *rows, int, int count,
                                        guint8 *out, std::size_t stride, guint8 *work) {
        SlidingMedian &window = *reinterpret_cast<SlidingMedian *>(work);
        if (levels.all())
          median_rows<true>(band, rows, count, out, stride, shape.width, shape.layout, channels,
                            radius, levels, window);
        else
          median_rows<false>(band, rows, count, out, stride, shape.width, shape.layout, channels,
                             radius, levels, window);
      });
}

const BuiltinRegistrar median_procedure{
    {"plug-in-median",
     "Replaces every value by the median around it.",
     "Every channel of every pixel (alpha too) becomes the median of its (2 radius + 1) x (2 "
     "radius + 1) square window, the edges repeated beyond the drawable. Inside the selection "
     "(the whole drawable when nothing is selected). Indexed drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "radius", "Half the window's side in pixels, 0 to 100 (0 changes nothing)"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         int radius;
         if (!int_argument(call, 3, "radius", 0, 100, radius, status)) return status;
         const FilterShape shape = filter_shape(call.id(2));
         return filter_drawable_rows(call, call.id(2),
                                     median_filter(shape, radius, shape.layout.bpp, Levels{}));
       });
     }}};

// The adaptive window: for each colour value v between the levels, the window grows from a
// radius of 1 until the median m of its values between the levels lies strictly between their
// least and greatest (m is no speckle), then v stays when it lies strictly between them too,
// else it becomes m; at the largest radius it becomes m.
struct RingCounts {
  int count[256];
};

void adaptive_rows(const PaddedBand &band, const guint8 *rows, int count, guint8 *out,
                   std::size_t stride, int width, const Layout &layout, int radius,
                   const Levels &levels, RingCounts &window) {
  const int bpp = layout.bpp, colors = layout.colors();
  for (int r = 0; r < count; ++r) {
    guint8 *to = out + std::size_t(r) * stride;
    std::memcpy(to, band.row(rows, r), std::size_t(width) * bpp);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < colors; ++c) {
        guint8 &value = to[std::size_t(x) * bpp + c];
        if (!levels.counts(value)) continue;
        std::memset(window.count, 0, sizeof window.count);
        int total = 0, least = 255, greatest = 0;
        auto add = [&](int dx, int dy) {
          const int v = band.row(rows, r + dy)[std::ptrdiff_t(x + dx) * bpp + c];
          if (!levels.counts(v)) return;
          ++window.count[v];
          ++total;
          least = std::min(least, v);
          greatest = std::max(greatest, v);
        };
        add(0, 0);
        for (int size = 1; size <= radius; ++size) {
          for (int d = -size; d <= size; ++d) {
            add(d, -size);
            add(d, size);
          }
          for (int d = -size + 1; d <= size - 1; ++d) {
            add(-size, d);
            add(size, d);
          }
          int median = least, seen = window.count[least];
          while (seen <= (total - 1) / 2) seen += window.count[++median];
          if ((least < median && median < greatest) || size == radius) {
            if (!(least < value && value < greatest) || size == radius) value = guint8(median);
            break;
          }
        }
      }
  }
}

const BuiltinRegistrar despeckle_procedure{
    {"plug-in-despeckle",
     "Removes speckles by a median between two levels.",
     "Colour values from black-level to white-level are replaced by the lower median of the "
     "values from black-level to white-level of their (2 radius + 1) square window, each "
     "channel by itself; values outside the levels neither count nor change, and alpha stays. "
     "Adaptive: the window grows from radius 1 until its median lies strictly between the "
     "least and the greatest of its counted values; the value then stays when it lies strictly "
     "between them too and becomes the median otherwise (at the largest radius it becomes the "
     "median). The edges repeat beyond the drawable. Inside the selection (the whole drawable "
     "when nothing is selected). Indexed drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "radius", "Half the (largest) window's side in pixels, 1 to 30"},
      {PARAM_INT32, "adaptive", "1: an adaptive window (see the help), 0: a fixed one"},
      {PARAM_INT32, "black-level", "Least value that counts, 0 to 255"},
      {PARAM_INT32, "white-level", "Greatest value that counts, 0 to 255"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         int radius;
         bool adaptive;
         Levels levels;
         if (!int_argument(call, 3, "radius", 1, 30, radius, status) ||
             !flag_argument(call, 4, "adaptive", adaptive, status) ||
             !int_argument(call, 5, "black-level", 0, 255, levels.low, status) ||
             !int_argument(call, 6, "white-level", levels.low, 255, levels.high, status))
           return status;
         const FilterShape shape = filter_shape(call.id(2));
         if (!adaptive)
           return filter_drawable_rows(call, call.id(2),
                                       median_filter(shape, radius, shape.layout.colors(), levels));
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, radius, radius, sizeof(RingCounts),
                           [&](const PaddedBand &band, const guint8 *rows, int, int count,
                               guint8 *out, std::size_t stride, guint8 *work) {
                             adaptive_rows(band, rows, count, out, stride, shape.width,
                                           shape.layout, radius, levels,
                                           *reinterpret_cast<RingCounts *>(work));
                           }));
       });
     }}};

}  // namespace
}  // namespace hostsim
