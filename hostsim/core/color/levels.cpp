// Levels: morv-drawable-levels (input range, gamma, output range), and the tables made from the
// histograms of the selected pixels: the stretches morv-drawable-levels-stretch and
// morv-drawable-white-balance, and morv-drawable-equalize; each a table of 256 bytes per
// channel.
#include <cmath>
#include <cstdint>

#include "hostsim/core/color/color_tool.h"

namespace hostsim {
namespace {

// v in [low_in, high_in] to 0..1, raised to 1 / gamma, onto [low_out, high_out]; rounded half
// up.
Table levels_table(int low_in, int high_in, double gamma, int low_out, int high_out) {
  Table table;
  for (int v = 0; v < 256; ++v) {
    double x = std::clamp(double(v - low_in) / double(high_in - low_in), 0.0, 1.0);
    if (gamma != 1.0) x = std::pow(x, 1.0 / gamma);
    table[std::size_t(v)] = table_byte(low_out + (high_out - low_out) * x);
  }
  return table;
}

// The stretch of one channel's histogram: `cutoff` percent of its values taken away from each
// end (the count floored), then its lowest value `lo` and highest `hi` left spread over 0..255,
// v to (v - lo) * 255 / (hi - lo) in integers (truncated), clamped; the identity when hi <= lo.
// In integers, so that hi itself always becomes 255.
Table stretch_table(std::array<std::uint64_t, 256> counts, double cutoff) {
  std::array<double, 256> h;
  double n = 0.0;
  for (std::size_t v = 0; v < 256; ++v) n += (h[v] = double(counts[v]));
  if (cutoff > 0.0) {
    auto cut_from = [&](int start, int step) {
      double cut = std::floor(n * cutoff / 100.0);
      for (int v = start; v >= 0 && v < 256 && cut > 0.0; v += step) {
        const double taken = std::min(cut, h[std::size_t(v)]);
        h[std::size_t(v)] -= taken;
        cut -= taken;
      }
    };
    cut_from(0, 1);
    cut_from(255, -1);
  }
  int lo = 0, hi = 255;
  while (lo < 255 && h[std::size_t(lo)] == 0.0) ++lo;
  while (hi > 0 && h[std::size_t(hi)] == 0.0) --hi;
  Table table;
  for (int v = 0; v < 256; ++v) table[std::size_t(v)] = guint8(v);
  if (hi <= lo) return table;
  for (int v = 0; v < 256; ++v)
    table[std::size_t(v)] = guint8(std::clamp(std::max(v - lo, 0) * 255 / (hi - lo), 0, 255));
  return table;
}

// The table that spreads one channel's histogram evenly: with the count of the histogram's
// values but the last one present, step = (total - count of the highest value) / 255 (integer
// division), v becomes (step / 2 + count of the values below v) / step; the identity for a
// histogram of one value or a step of 0.
Table equalize_table(const std::array<std::uint64_t, 256> &counts) {
  std::uint64_t total = 0, last = 0;
  int present = 0;
  for (std::uint64_t count : counts)
    if (count) total += count, last = count, ++present;
  Table table;
  const std::uint64_t step = present > 1 ? (total - last) / 255 : 0;
  std::uint64_t below = step / 2;
  for (std::size_t v = 0; v < 256; ++v) {
    table[v] = step ? guint8(std::min<std::uint64_t>(below / step, 255)) : guint8(v);
    below += counts[v];
  }
  return table;
}

// Each colour channel through the table its histogram gives.
template <typename TableOf>
MorvStatus by_histograms(ProcCall &call, gint32 drawable_id, bool in_selection, TableOf table_of) {
  const std::optional<Layout> layout = tool_layout(drawable_id);
  PointTables tables;
  if (layout) {
    const Histograms histograms = drawable_histograms(drawable_id, in_selection);
    for (int c = 0; c < layout->colors(); ++c)
      tables.table[std::size_t(c)] = table_of(histograms.counts[std::size_t(c)]);
  }
  return run_tables(call, drawable_id, tables);
}

// Each colour channel stretched by the histogram of the selected pixels.
MorvStatus stretch(ProcCall &call, gint32 drawable_id, double cutoff) {
  return by_histograms(call, drawable_id, true, [cutoff](const std::array<std::uint64_t, 256> &h) {
    return stretch_table(h, cutoff);
  });
}

const BuiltinRegistrar levels_procedure{
    {"morv-drawable-levels",
     "Maps a channel's range of values onto another, with a gamma between.",
     "Inside the selection (all of the drawable when nothing is selected), each value v of the "
     "channel becomes low-output + (high-output - low-output) * x ^ (1 / gamma), where x = (v - "
     "low-input) / (high-input - low-input) clamped to 0..1, rounded half up. The input and "
     "output ranges are 0-255 integers; low-input must be below high-input and low-output at "
     "most high-output. The value channel is every colour channel (the gray of a gray "
     "drawable). Indexed drawables are refused.",
     {filter_drawable_param,
      tool_channel_param,
      {PARAM_INT32, "low-input", "The input value that becomes low-output, 0 to 254"},
      {PARAM_INT32, "high-input", "The input value that becomes high-output, 1 to 255"},
      {PARAM_FLOAT, "gamma", "The gamma, 0.1 to 10 (1: straight; above 1 lightens)"},
      {PARAM_INT32, "low-output", "The value low-input becomes, 0 to 255"},
      {PARAM_INT32, "high-output", "The value high-input becomes, 0 to 255"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int channel = 0, low_in = 0, high_in = 0, low_out = 0, high_out = 0;
       double gamma = 1.0;
       if (!check.channel(0, 1, channel) || !check.integer(2, "low-input", 0, 255, low_in) ||
           !check.integer(3, "high-input", 0, 255, high_in) ||
           !check.number(4, "gamma", 0.1, 10.0, gamma) ||
           !check.integer(5, "low-output", 0, 255, low_out) ||
           !check.integer(6, "high-output", 0, 255, high_out) ||
           !check.ordered("low-input", low_in, "high-input", high_in, true) ||
           !check.ordered("low-output", low_out, "high-output", high_out, false))
         return check.status();
       return run_channel_table(call, call.id(0), channel,
                                levels_table(low_in, high_in, gamma, low_out, high_out));
     }}};

const BuiltinRegistrar stretch_procedure{
    {"morv-drawable-levels-stretch",
     "Stretches each colour channel over the whole range.",
     "For each colour channel apart, the lowest value lo and the highest hi among the pixels "
     "the selection covers at least half (all pixels when nothing is selected) are spread over "
     "0 to 255: v becomes (v - lo) * 255 / (hi - lo), truncated, clamped to 0..255; a channel of "
     "one value stays. Only the selected pixels change; alpha stays. Indexed drawables are "
     "refused.",
     {filter_drawable_param},
     {},
     [](ProcCall &call) { return stretch(call, call.id(0), 0.0); }}};

const BuiltinRegistrar white_balance_procedure{
    {"morv-drawable-white-balance",
     "Stretches each colour channel over the whole range, ignoring its extremes.",
     "As morv-drawable-levels-stretch, with the darkest and the lightest 0.05% of the counted "
     "pixels of each channel (the count floored) left out before its lowest and highest "
     "values are taken: a few stray pixels no longer hold the stretch back. Only the selected "
     "pixels change; alpha stays. Indexed drawables are refused.",
     {filter_drawable_param},
     {},
     [](ProcCall &call) { return stretch(call, call.id(0), 0.05); }}};

const BuiltinRegistrar equalize_procedure{
    {"morv-drawable-equalize",
     "Spreads each colour channel's values evenly over the range.",
     "Each colour channel apart goes through the table its histogram gives: with total the "
     "number of pixels counted and last the count of the highest value among them, step = "
     "(total - last) / 255 and v becomes (step / 2 + the count of the values below v) / step "
     "(integer divisions); a channel of one value, or a step of 0, stays. The histogram is "
     "that of the whole drawable, or with mask-only that of the pixels the selection covers "
     "at least half; either way only the selected pixels change (all of them when nothing is "
     "selected). Alpha stays; indexed drawables are refused.",
     {filter_drawable_param,
      {PARAM_INT32, "mask-only", "1: the histogram of the selected pixels only; 0: of all"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       bool mask_only = false;
       if (!check.flag(1, "mask-only", mask_only)) return check.status();
       return by_histograms(call, call.id(0), mask_only, equalize_table);
     }}};

}  // namespace
}  // namespace hostsim
