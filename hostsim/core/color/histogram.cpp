// The histogram of one channel of a drawable inside the selection, and its statistics over a
// range of values (morv-drawable-histogram).
//
// Each pixel counts by how much the selection covers it, 0 to 255 (255 each without a
// selection): a partly selected pixel counts in part. The counts are integers, a table of 256
// per band of tile rows, made on the pool's threads and summed in band order, so that the
// statistics are the same whatever the number of threads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/core/model/image_common.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/progress.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

// Counts how often each byte value of one channel occurs among a drawable's selected pixels and
// derives the statistics from those 256 counts. Both the registered procedure and the C function
// at the end go through histogram(), which checks the request, lets drawable_counts fill the table
// and passes it to statistics(). drawable_counts gives each row of tiles its own table, which
// count_tile fills tile by tile, reading values through one shared, constant ChannelReader. Counts
// stay whole numbers of 255ths of a pixel until statistics() divides them.
constexpr int kTileWidth = TileStore::kTileWidth, kTileHeight = TileStore::kTileHeight;
using Counts = std::array<std::uint64_t, 256>;

struct Statistics {
  // pixels and count are in pixels and may be fractional; percentile is a fraction from 0 to 1,
  // not a percentage. The zeros are also the answer when nothing was counted.
  double mean = 0, std_dev = 0, median = 0, pixels = 0, count = 0, percentile = 0;
};

const char *channel_name(int channel) {
  switch (channel) {
    case HISTOGRAM_RED:
      return "red";
    case HISTOGRAM_GREEN:
      return "green";
    case HISTOGRAM_BLUE:
      return "blue";
    case HISTOGRAM_ALPHA:
      return "alpha";
    default:
      return "value";
  }
}

// Why the channel and range cannot be used; empty when they can.
std::string range_problem(int channel, int start, int end) {
  // Relies on the channel constants running without gaps from HISTOGRAM_VALUE to HISTOGRAM_ALPHA.
  // Only the first problem found is reported.
  if (channel < HISTOGRAM_VALUE || channel > HISTOGRAM_ALPHA)
    return "channel " + std::to_string(channel) +
           " is not 0 (value), 1 (red), 2 (green), 3 (blue) or 4 (alpha)";
  if (start < 0 || start > 255)
    return "start-range " + std::to_string(start) + " is outside 0 to 255";
  if (end < 0 || end > 255) return "end-range " + std::to_string(end) + " is outside 0 to 255";
  // Equal ends are allowed and select a single value.
  if (start > end)
    return "start-range " + std::to_string(start) + " is above end-range " + std::to_string(end);
  return {};
}

// Why the drawable has not the channel; empty when it has.
std::string channel_problem(const Drawable &drawable, int channel) {
  // Layer masks and other channel kinds are ruled out before the type is looked at, so they offer
  // only the value. That channel is never refused here, whatever the drawable.
  const bool colors =
      !drawable.is_channel_kind() && (drawable.type <= 1 || is_indexed_type(drawable.type));
  const bool alpha = !drawable.is_channel_kind() && drawable.has_alpha();
  if (channel == HISTOGRAM_ALPHA && !alpha)
    return "drawable " + id_text(drawable.id) + " has no alpha channel";
  if (channel >= HISTOGRAM_RED && channel <= HISTOGRAM_BLUE && !colors)
    return "drawable " + id_text(drawable.id) + " is gray: it has no " + channel_name(channel) +
           " channel";
  return {};
}

// The channel's value of each byte value of an indexed drawable's first byte: its colormap
// colour's (black beyond the map).
std::array<guint8, 256> index_values(const Drawable &drawable, int channel) {
  const std::vector<guint8> &colormap = colormap_of(drawable);
  std::array<guint8, 256> values{};
  for (std::size_t i = 0; i < 256; ++i) {
    guint8 rgb[3] = {0, 0, 0};
    // The test covers the whole triple, so an incomplete last entry counts as black instead of
    // mixing real and missing bytes. With a map of 6 bytes, index 1 passes (5 < 6) and index 2
    // does not (8 < 6 fails).
    for (std::size_t c = 0; c < 3; ++c)
      if (3 * i + 2 < colormap.size()) rgb[c] = colormap[3 * i + c];
    // Subtracting HISTOGRAM_RED turns red, green and blue into 0, 1 and 2. Alpha would index past
    // rgb, so reader_for does not call this for alpha.
    values[i] = channel == HISTOGRAM_VALUE ? std::max({rgb[0], rgb[1], rgb[2]})
                                           : rgb[channel - HISTOGRAM_RED];
  }
  return values;
}

// Reads the channel's values out of pixels; one per drawable.
struct ChannelReader {
  int bpp = 1;
  int channel = HISTOGRAM_VALUE;
  bool rgb = false;      // three colour bytes
  bool indexed = false;  // through `values`
  // Filled only for an indexed drawable whose colour or value is wanted; otherwise it stays zero
  // and is not read.
  std::array<guint8, 256> values{};

  // The order of the tests matters: alpha comes first because it is the last byte of a pixel in
  // indexed and gray drawables too, and must not go through the colormap. What remains after the
  // indexed and gray cases has three colour bytes.
  guint8 operator()(const guint8 *pixel) const {
    if (channel == HISTOGRAM_ALPHA) return pixel[bpp - 1];
    if (indexed) return values[pixel[0]];
    if (!rgb) return pixel[0];
    if (channel == HISTOGRAM_VALUE) return std::max({pixel[0], pixel[1], pixel[2]});
    return pixel[channel - HISTOGRAM_RED];
  }
};

ChannelReader reader_for(const Drawable &drawable, int channel) {
  ChannelReader reader;
  reader.bpp = drawable.pixels.bpp();
  reader.channel = channel;
  // Leaves rgb and indexed false, so a channel kind is read as its single first byte whatever its
  // type says.
  if (drawable.is_channel_kind()) return reader;
  reader.rgb = drawable.type <= 1;
  reader.indexed = is_indexed_type(drawable.type);
  if (reader.indexed && channel != HISTOGRAM_ALPHA) reader.values = index_values(drawable, channel);
  return reader;
}

// The counts of one tile's pixels inside `part`, each by its coverage.
void count_tile(const Drawable &drawable, const Drawable *selection, const Rect &area,
                const Rect &part, int number, const ChannelReader &reader, Counts &counts) {
  const TileStore &pixels = drawable.pixels;
  const Rect tile = pixels.tile_rect(number);
  const Rect inside = intersect(tile, part);
  // drawable_counts passes every tile column of a row, so tiles beside the selected part arrive
  // here and drop out.
  if (inside.empty()) return;
  static const guint8 zeros[kTileWidth * 4] = {};
  guint8 coverage[kTileWidth * kTileHeight];
  if (selection) {
    // Cleared first, so that any byte read_rect might leave unwritten weighs nothing instead of
    // holding stack leftovers.
    std::memset(coverage, 0, std::size_t(inside.width) * inside.height);
    // `inside` is in the drawable's coordinates and the selection is read in the image's, hence
    // the added origin: with the drawable at x 10, its column 70 is selection column 80. Rows are
    // packed inside.width apart, which `weights` below depends on.
    selection->pixels.read_rect({area.x + inside.x, area.y + inside.y, inside.width, inside.height},
                                coverage, std::size_t(inside.width));
  }
  // Null means the tile has no data of its own. Its pixels are then read as zero bytes, but they
  // still count.
  const guint8 *data = pixels.written_tile_data(number);
  const int bpp = pixels.bpp();
  for (int y = 0; y < inside.height; ++y) {
    // Rows of tile data are tile.width apart, not inside.width. For a tile starting at x 64 and a
    // part starting at x 70, each row is entered 6 pixels in.
    const guint8 *row =
        data ? data + (std::size_t(inside.y - tile.y + y) * tile.width + (inside.x - tile.x)) * bpp
             : zeros;
    const guint8 *weights = coverage + std::size_t(y) * inside.width;
    for (int x = 0; x < inside.width; ++x) {
      const guint8 value = reader(data ? row + std::size_t(x) * bpp : zeros);
      // The full weight of 255 matches a fully selected mask byte, so both cases share one unit:
      // four whole pixels add 1020.
      counts[value] += selection ? weights[x] : 255u;
    }
  }
}

// The counts of the drawable's selected pixels, in 255ths of a pixel.
Counts drawable_counts(const Drawable &drawable, int channel) {
  Counts total{};
  // No rectangle means there is no selection and the whole drawable counts. An empty rectangle
  // means the selection misses the drawable, and the counts stay zero.
  const std::optional<Rect> selected = selected_part(drawable);
  const Rect part = selected ? *selected : Rect{0, 0, drawable.width, drawable.height};
  if (part.empty()) return total;
  const Drawable *selection = selected ? selection_of(drawable) : nullptr;
  const Rect area = image_area(drawable);
  const ChannelReader reader = reader_for(drawable, channel);
  const TileStore &pixels = drawable.pixels;
  // end_row is one past the last row touched. Were tiles 64 high, a part at y 60 of height 10
  // would give first_row 0 and end_row 69 / 64 + 1 = 2.
  const int first_row = part.y / kTileHeight,
            end_row = (part.y + part.height - 1) / kTileHeight + 1;
  const int rows = end_row - first_row;
  // Working in groups of four bands per thread limits how many tables exist at once and gives
  // points between groups at which to report progress.
  const int group = std::max(1, pixel_threads() * 4);
  for (int start = 0; start < rows; start += group) {
    const int count = std::min(group, rows - start);
    std::vector<Counts> bands(std::size_t(count), Counts{});
    // Chunks of one item make the chunk number the band number. Each chunk writes only its own
    // table, so the counting needs no lock; the tables are added up after the call.
    parallel_chunks(std::size_t(count), 1, [&](std::size_t chunk, std::size_t, std::size_t) {
      const int row = first_row + start + int(chunk);
      for (int col = 0; col < pixels.tile_cols(); ++col)
        count_tile(drawable, selection, area, part, row * pixels.tile_cols() + col, reader,
                   bands[chunk]);
    });
    for (const Counts &band : bands)
      for (std::size_t v = 0; v < 256; ++v) total[v] += band[v];
    // The last group reports nothing here, since histogram() sets the progress to 1 once the
    // statistics are made.
    if (start + count < rows) progress_set_value(double(start + count) / rows);
  }
  return total;
}

// The statistics of the values from `start` to `end` of the counts.
Statistics statistics(const Counts &counts, int start, int end) {
  Statistics result;
  // A pixel adds at most 255 * 255 = 65025 to sum, so 64 bits suffice for more than 10^14 pixels.
  std::uint64_t all = 0, in_range = 0, sum = 0;
  // Covers all 256 values whatever the range, because percentile compares the range with
  // everything selected.
  for (int v = 0; v < 256; ++v) all += counts[std::size_t(v)];
  for (int v = start; v <= end; ++v) {
    in_range += counts[std::size_t(v)];
    sum += std::uint64_t(v) * counts[std::size_t(v)];
  }
  result.pixels = double(all) / 255.0;
  result.count = double(in_range) / 255.0;
  result.percentile = all ? double(in_range) / double(all) : 0.0;
  // Avoids dividing by zero below. pixels, count and percentile are already set; mean, std_dev and
  // median keep their zeros.
  if (in_range == 0) return result;
  result.mean = double(sum) / double(in_range);
  double squares = 0;
  std::uint64_t below = 0;
  bool median_found = false;
  // A second pass is needed because the squared distances depend on the finished mean.
  for (int v = start; v <= end; ++v) {
    const std::uint64_t n = counts[std::size_t(v)];
    squares += double(n) * (v - result.mean) * (v - result.mean);
    below += n;
    // Doubling `below` avoids halving an odd count. One whole pixel at 10 and one at 20 give
    // in_range 510; at value 10, 2 * 255 >= 510 holds, so the median is 10, while the mean is 15
    // and the deviation 5.
    if (!median_found && 2 * below >= in_range) {
      result.median = v;
      median_found = true;
    }
  }
  result.std_dev = std::sqrt(squares / double(in_range));
  return result;
}

// Returns false without touching `result` when the drawable is not found or the request is
// refused.
bool histogram(gint32 drawable_id, int channel, int start, int end, Statistics &result) {
  Drawable *drawable = find_drawable(drawable_id);
  if (!drawable) return false;
  std::string problem = range_problem(channel, start, end);
  // Runs only on a channel number already known to be valid. All refusals come before the progress
  // run starts.
  if (problem.empty()) problem = channel_problem(*drawable, channel);
  if (!problem.empty()) return refuse(problem);
  ProgressRun run;
  progress_begin("Making a histogram", false);
  result = statistics(drawable_counts(*drawable, channel), start, end);
  progress_set_value(1.0);
  return true;
}

const BuiltinRegistrar histogram_procedure{
    {"morv-drawable-histogram",
     "Returns the statistics of a drawable's histogram.",
     "Counts the values of one channel of the drawable's pixels inside the selection (the "
     "whole drawable when nothing is selected) and gives their statistics over the values "
     "from start-range to end-range (0 to 255, start-range not above end-range). A partly "
     "selected pixel counts by how much it is selected (a selection value of 128 counts as "
     "128/255 of a pixel); alpha weighs nothing. channel 0 is the value: the largest of red, "
     "green and blue, a gray drawable's or a channel's own value; 1, 2, 3 red, green, blue (of "
     "RGB and indexed drawables); 4 alpha (of drawables with alpha). An indexed pixel counts "
     "its colormap colour (black for an index past the colormap). mean, std-dev (the "
     "population's) and median (the smallest value in the range with at least half the "
     "range's count at or below it) are those of the values in the range; pixels counts every "
     "selected pixel, count those in the range, and percentile is count / pixels. With no "
     "pixel in the range, mean, std-dev and median are 0; with no pixel selected, all are 0.",
     {drawable_param("The drawable"),
      int32_param("channel", "0 value, 1 red, 2 green, 3 blue, 4 alpha"),
      int32_param("start-range", "The first value of the range, 0 to 255"),
      int32_param("end-range", "The last value of the range, 0 to 255")},
     {{PARAM_FLOAT, "mean", "The mean of the values in the range"},
      {PARAM_FLOAT, "std-dev", "The standard deviation of the values in the range"},
      {PARAM_FLOAT, "median", "The median of the values in the range"},
      {PARAM_FLOAT, "pixels", "The number of selected pixels"},
      {PARAM_FLOAT, "count", "The number of selected pixels with values in the range"},
      {PARAM_FLOAT, "percentile", "count / pixels, 0 to 1"}},
     [](ProcCall &call) {
       // Checked ahead of run_operation so that a bad channel or range is reported as a calling
       // error under the procedure's name. histogram() repeats the check for callers of the C
       // function.
       const std::string problem = range_problem(call.int32(1), call.int32(2), call.int32(3));
       if (!problem.empty())
         return call.fail(call.procedure().name + ": " + problem, STATUS_CALLING_ERROR);
       Statistics result;
       MorvStatus status = run_operation(call, [&] {
         return histogram(call.id(0), call.int32(1), call.int32(2), call.int32(3), result);
       });
       if (status != STATUS_SUCCESS) return status;
       // The order must match the return values declared above, since they are set by position.
       const double values[] = {result.mean,   result.std_dev, result.median,
                                result.pixels, result.count,   result.percentile};
       for (int i = 0; i < 6; ++i) call.set_float(i, values[i]);
       return status;
     }}};

}  // namespace
}  // namespace hostsim

gboolean morv_drawable_histogram(gint32 drawable_ID, gint channel, gint start_range, gint end_range,
                                 gdouble *mean, gdouble *std_dev, gdouble *median, gdouble *pixels,
                                 gdouble *count, gdouble *percentile) try {
  if (hostsim::enter(__func__, drawable_ID, channel, start_range, end_range)) return FALSE;
  hostsim::Statistics result;
  if (!hostsim::histogram(drawable_ID, channel, start_range, end_range, result)) return FALSE;
  // Same order as `values` below. A caller may pass null for any result it does not want, and on
  // failure none of them is written.
  gdouble *outputs[] = {mean, std_dev, median, pixels, count, percentile};
  const double values[] = {result.mean,   result.std_dev, result.median,
                           result.pixels, result.count,   result.percentile};
  for (int i = 0; i < 6; ++i)
    if (outputs[i]) *outputs[i] = values[i];
  return TRUE;
}
HOSTSIM_CATCH(FALSE)
