// What the colour tools share: the checks of their arguments (each refusal names the parameter,
// made before any pixel changes), the channel a tool works on, the point form through one table
// of 256 bytes per byte of a pixel, the histograms of the selected pixels, and the per-pixel
// form over batches of float planes.
#ifndef HOSTSIM_CORE_COLOR_COLOR_TOOL_H
#define HOSTSIM_CORE_COLOR_COLOR_TOOL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hostsim/core/color/color_codes.h"
#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/vector_width.h"

namespace hostsim {

// The layout a filter run gives the drawable; nothing when it does not exist or is indexed
// (then filter_drawable refuses it with its own message).
std::optional<Layout> tool_layout(gint32 drawable_id);

// The checks of one call's arguments: each gives true when the argument is good, else false
// with the calling error "PROCEDURE: ..." kept for status().
class ToolArguments {
 public:
  explicit ToolArguments(ProcCall &call) : call_(call) {}

  bool integer(int index, const char *name, int low, int high, int &value);
  bool number(int index, const char *name, double low, double high, double &value);
  bool flag(int index, const char *name, bool &value);
  // `low` must be below `high` (or equal, unless `strict`).
  bool ordered(const char *low_name, double low, const char *high_name, double high, bool strict);
  // The channel argument `index` for drawable argument `drawable_index`: a channel code, red,
  // green and blue only of RGB drawables, alpha only of drawables with alpha.
  bool channel(int drawable_index, int index, int &value);
  // The drawable argument `index` must be RGB (when it can be filtered at all).
  bool rgb(int index);
  // A refusal of its own: "PROCEDURE: reason".
  bool refuse(const std::string &reason);

  MorvStatus status() const { return status_; }

 private:
  ProcCall &call_;
  MorvStatus status_ = STATUS_SUCCESS;
};

// One table for each byte of a pixel (unused past bpp): every one the identity at first.
struct PointTables {
  PointTables();
  std::array<std::array<guint8, 256>, 4> table;
};
using Table = std::array<guint8, 256>;

// The tables that put `table` on the channel: every colour byte for the value, else its own.
PointTables channel_tables(const Table &table, int channel, const Layout &layout);
// The tables that put `table` on every colour byte.
PointTables color_tables(const Table &table, const Layout &layout);
// Runs the tables over the drawable inside the selection (filter_drawable's point form).
MorvStatus run_tables(ProcCall &call, gint32 drawable_id, const PointTables &tables);
// The same with `table` on the channel, or on every colour byte.
MorvStatus run_channel_table(ProcCall &call, gint32 drawable_id, int channel, const Table &table);
MorvStatus run_color_table(ProcCall &call, gint32 drawable_id, const Table &table);

// A byte from a value meant on 0..255: rounded half up, clamped.
guint8 table_byte(double value);

// The histograms of a drawable's bytes, one per byte of a pixel.
struct Histograms {
  std::array<std::array<std::uint64_t, 256>, 4> counts{};
};
// The drawable's histograms over the selection (`in_selection`: the pixels it covers at least
// half, all of them when nothing is selected) or over all of it; empty for a drawable that
// cannot be filtered.
Histograms drawable_histograms(gint32 drawable_id, bool in_selection);

// The per-pixel form: pixels in batches of planes of floats from 0 to 1 (alpha 1 without one),
// written back rounded half up and clamped. A batch is always kBatch pixels long, the lanes past
// the last pixel zeros whose results are dropped: loops of a fixed count are what the compiler
// vectorises at -O2.
constexpr int kBatch = 64;
struct FloatBatch {
  alignas(64) float r[kBatch], g[kBatch], b[kBatch], a[kBatch];
};

// Runs work(batch) over the pixels of an RGB layout, with or without alpha. Meant for the
// body of a HOSTSIM_VECTOR_CLONES function, with `work` a lambda marked HOSTSIM_INLINE_LAMBDA
// (after its parameters), so that its loops are compiled, and vectorised, in each clone.
#define HOSTSIM_INLINE_LAMBDA __attribute__((always_inline))
template <typename Work>
HOSTSIM_INLINE void for_rgb_batches(guint8 *pixels, std::size_t count, bool alpha, Work work) {
  const int bpp = alpha ? 4 : 3;
  FloatBatch batch;
  for (std::size_t start = 0; start < count; start += kBatch) {
    const int n = int(count - start < std::size_t(kBatch) ? count - start : kBatch);
    guint8 *px = pixels + start * std::size_t(bpp);
    if (n < kBatch)
      for (float *plane : {batch.r, batch.g, batch.b, batch.a})
        for (int i = n; i < kBatch; ++i) plane[i] = 0.0f;
    for (int i = 0; i < n; ++i) {
      batch.r[i] = px[i * bpp] * (1.0f / 255.0f);
      batch.g[i] = px[i * bpp + 1] * (1.0f / 255.0f);
      batch.b[i] = px[i * bpp + 2] * (1.0f / 255.0f);
      batch.a[i] = alpha ? px[i * bpp + 3] * (1.0f / 255.0f) : 1.0f;
    }
    work(batch);
    auto to_byte = [](float v) {
      v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN to 0 too
      return guint8(int(v * 255.0f + 0.5f));
    };
    for (int i = 0; i < n; ++i) {
      px[i * bpp] = to_byte(batch.r[i]);
      px[i * bpp + 1] = to_byte(batch.g[i]);
      px[i * bpp + 2] = to_byte(batch.b[i]);
      if (alpha) px[i * bpp + 3] = to_byte(batch.a[i]);
    }
  }
}

// The parameter definitions the tools share.
inline const ParamSpec tool_channel_param{
    PARAM_INT32, "channel",
    "The channel: 0 value (every colour channel), 1 red, 2 green, 3 blue, 4 alpha "
    "(HISTOGRAM_*)"};

}  // namespace hostsim

#endif
