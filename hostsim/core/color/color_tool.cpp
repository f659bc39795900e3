// What the colour tools share: argument checks, channel tables, histograms.
#include "hostsim/core/color/color_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/thread_pool.h"

namespace hostsim {

// The check of pdb/operation.h, whose parameter definitions clash with the filters' ones.
bool flag_argument(ProcCall &call, int index, const char *name, bool &value, MorvStatus &status);

namespace {

// Checks the arguments of a colour procedure, builds the byte tables it needs and runs them over a
// drawable, and counts byte values for histograms. A tool calls the ToolArguments checks first and
// returns status() as soon as one gives false; only then does it hand its table to
// run_channel_table or run_color_table. Both end in run_tables, which passes apply_tables to
// filter_drawable as the work on each span of pixels. A drawable without a layout passes the
// checks here, so that filter_drawable can refuse it. The histograms take a separate path that
// reads the tiles directly and changes nothing.
constexpr int kTileWidth = TileStore::kTileWidth, kTileHeight = TileStore::kTileHeight;

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";  // whatever its sign bit
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

const char *const kChannelNames[] = {"value", "red", "green", "blue", "alpha"};

std::string drawable_text(gint32 id) { return "drawable (ID " + std::to_string(id) + ")"; }

// Four bytes a pixel: each through its own table.
template <int Bpp>
HOSTSIM_INLINE void tables_on(guint8 *__restrict pixels, std::size_t count,
                              const PointTables &tables) {
  const guint8 *__restrict t0 = tables.table[0].data();
  // A table past Bpp falls back to table 0; its pointer is never read, as the matching lookup
  // below is compiled out.
  const guint8 *__restrict t1 = tables.table[Bpp > 1 ? 1 : 0].data();
  const guint8 *__restrict t2 = tables.table[Bpp > 2 ? 2 : 0].data();
  const guint8 *__restrict t3 = tables.table[Bpp > 3 ? 3 : 0].data();
  for (std::size_t p = 0; p < count; ++p) {
    guint8 *px = pixels + p * Bpp;
    px[0] = t0[px[0]];
    if constexpr (Bpp > 1) px[1] = t1[px[1]];
    if constexpr (Bpp > 2) px[2] = t2[px[2]];
    if constexpr (Bpp > 3) px[3] = t3[px[3]];
  }
}

HOSTSIM_VECTOR_CLONES void apply_tables(guint8 *pixels, std::size_t count, int bpp,
                                        const PointTables &tables) {
  // Turns the run-time pixel size into a template argument, so that each loop has a fixed stride.
  // Whatever is not 1, 2 or 3 is stepped through as four bytes.
  switch (bpp) {
    case 1:
      return tables_on<1>(pixels, count, tables);
    case 2:
      return tables_on<2>(pixels, count, tables);
    case 3:
      return tables_on<3>(pixels, count, tables);
    default:
      return tables_on<4>(pixels, count, tables);
  }
}

}  // namespace

std::optional<Layout> tool_layout(gint32 drawable_id) {
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable) return std::nullopt;
  const bool channel = drawable->is_channel_kind();
  // The type is tested only for drawables that are not channels; a channel always gets a layout,
  // and one without alpha.
  if (!channel && (drawable->type == 4 || drawable->type == 5)) return std::nullopt;
  return Layout{drawable->pixels.bpp(), !channel && drawable->has_alpha()};
}

// Always gives false, so that a check can return it directly. A later refusal replaces the status
// of an earlier one, hence callers stop at the first failure.
bool ToolArguments::refuse(const std::string &reason) {
  status_ = call_.fail(call_.procedure().name + ": " + reason, STATUS_CALLING_ERROR);
  return false;
}

// The value is stored before the test, so after a refusal it holds the rejected number and must
// not be used.
bool ToolArguments::integer(int index, const char *name, int low, int high, int &value) {
  value = call_.int32(index);
  if (value >= low && value <= high) return true;
  return refuse(std::string(name) + " must be from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not " + std::to_string(value));
}

bool ToolArguments::number(int index, const char *name, double low, double high, double &value) {
  value = call_.float_(index);
  if (value >= low && value <= high) return true;  // not NaN
  return refuse(std::string(name) + " must be from " + number_text(low) + " to " +
                number_text(high) + ", not " + number_text(value));
}

bool ToolArguments::flag(int index, const char *name, bool &value) {
  return flag_argument(call_, index, name, value, status_);
}

bool ToolArguments::ordered(const char *low_name, double low, const char *high_name, double high,
                            bool strict) {
  // Equal ends pass only when not strict: 0.5 and 0.5 are refused with "below", accepted
  // otherwise. A NaN on either side fails both comparisons and is refused.
  if (strict ? low < high : low <= high) return true;
  return refuse(std::string(low_name) + " (" + number_text(low) + ") must be " +
                (strict ? "below " : "at most ") + high_name + " (" + number_text(high) + ")");
}

bool ToolArguments::channel(int drawable_index, int index, int &value) {
  value = call_.int32(index);
  // This must come before kChannelNames is indexed with the value further down.
  if (value < channel_value || value > channel_alpha)
    return refuse("channel must be 0 (value), 1 (red), 2 (green), 3 (blue) or 4 (alpha), not " +
                  std::to_string(value));
  const gint32 id = call_.id(drawable_index);
  const std::optional<Layout> layout = tool_layout(id);
  if (!layout) return true;  // the run says why it cannot be filtered
  const std::string which = "channel " + std::to_string(value) + " (" + kChannelNames[value] + ")";
  if (value >= channel_red && value <= channel_blue && layout->colors() < 3)
    return refuse(which + " needs an RGB drawable; " + drawable_text(id) + " is not one");
  if (value == channel_alpha && !layout->alpha)
    return refuse(which + " needs a drawable with alpha; " + drawable_text(id) + " has none");
  return true;
}

bool ToolArguments::rgb(int index) {
  const gint32 id = call_.id(index);
  const std::optional<Layout> layout = tool_layout(id);
  // No layout counts as good here, since filter_drawable gives the refusal for such a drawable.
  if (!layout || layout->colors() >= 3) return true;
  return refuse(drawable_text(id) + " is not RGB; only RGB drawables can be changed");
}

// Starting from the identity lets the builders below set only the tables they mean to change; the
// remaining bytes pass through as they were.
PointTables::PointTables() {
  for (Table &one : table)
    for (int v = 0; v < 256; ++v) one[std::size_t(v)] = guint8(v);
}

PointTables color_tables(const Table &table, const Layout &layout) {
  PointTables tables;
  for (int c = 0; c < layout.colors(); ++c) tables.table[std::size_t(c)] = table;
  return tables;
}

PointTables channel_tables(const Table &table, int channel, const Layout &layout) {
  if (channel == channel_value) return color_tables(table, layout);
  PointTables tables;
  // Alpha is the last byte of a pixel, so its table is 3 with four bytes and 1 with two. Red,
  // green and blue are codes 1 to 3 and go to tables 0 to 2. The channel must have passed
  // ToolArguments::channel for this drawable, or the index may name a byte it lacks.
  tables.table[std::size_t(channel == channel_alpha ? layout.bpp - 1 : channel - 1)] = table;
  return tables;
}

MorvStatus run_tables(ProcCall &call, gint32 drawable_id, const PointTables &tables) {
  return filter_drawable(call, drawable_id,
                         [&tables](guint8 *pixels, std::size_t count, const Layout &layout) {
                           apply_tables(pixels, count, layout.bpp, tables);
                         });
}

MorvStatus run_channel_table(ProcCall &call, gint32 drawable_id, int channel, const Table &table) {
  const std::optional<Layout> layout = tool_layout(drawable_id);
  // Without a layout the identity tables are mere placeholders: the call is still made to obtain
  // filter_drawable's error.
  return run_tables(call, drawable_id,
                    layout ? channel_tables(table, channel, *layout) : PointTables());
}

MorvStatus run_color_table(ProcCall &call, gint32 drawable_id, const Table &table) {
  return run_channel_table(call, drawable_id, channel_value, table);
}

// Clamping comes before the cast because converting a double outside the byte's range is
// undefined. 127.5 becomes 128, -3 becomes 0 and 300 becomes 255.
guint8 table_byte(double value) { return guint8(std::clamp(std::floor(value + 0.5), 0.0, 255.0)); }

Histograms drawable_histograms(gint32 drawable_id, bool in_selection) {
  Histograms all;
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable || !tool_layout(drawable_id)) return all;
  // Stays empty both when the whole drawable is asked for and when selected_part reports no
  // selection; either way the full rectangle is counted and no coverage is read.
  const std::optional<Rect> selected = in_selection ? selected_part(*drawable) : std::nullopt;
  const Rect part = selected ? *selected : Rect{0, 0, drawable->width, drawable->height};
  if (part.empty()) return all;
  const Drawable *selection = selected ? selection_of(*drawable) : nullptr;
  const Rect area = image_area(*drawable);
  const TileStore &store = drawable->pixels;
  const int bpp = store.bpp();
  // The last row is found from the last pixel, so a part ending exactly on a tile border does not
  // take in the next row. With tiles 64 high, y 60 and height 10 give rows 0 up to but not
  // including 69 / 64 + 1 = 2. The part must not be empty here, which the return above ensures.
  const int first_row = part.y / kTileHeight,
            end_row = (part.y + part.height - 1) / kTileHeight + 1;
  const int first_col = part.x / kTileWidth, end_col = (part.x + part.width - 1) / kTileWidth + 1;
  // One histogram per row of tiles, added in order.
  std::vector<Histograms> rows(std::size_t(end_row - first_row));
  // With chunks of one, the chunk number is the index into rows. Each chunk writes only its own
  // histogram, so the counting needs no lock.
  parallel_chunks(rows.size(), 1, [&](std::size_t chunk, std::size_t, std::size_t) {
    Histograms &counts = rows[chunk];
    const int row = first_row + int(chunk);
    guint8 coverage[kTileWidth * kTileHeight];
    for (int col = first_col; col < end_col; ++col) {
      const int tile_num = row * store.tile_cols() + col;
      const Rect tile = store.tile_rect(tile_num);
      const guint8 *pixels = store.written_tile_data(tile_num);
      if (selection) {
        // Cleared for each tile, so that a byte read_rect leaves unset counts as unselected rather
        // than keeping the previous tile's coverage.
        std::memset(coverage, 0, std::size_t(tile.width) * tile.height);
        // The selection is addressed in image coordinates, hence the shift by the drawable's place
        // in the image.
        selection->pixels.read_rect({area.x + tile.x, area.y + tile.y, tile.width, tile.height},
                                    coverage, std::size_t(tile.width));
      }
      // Tiles on the border of the part are only partly counted: the loops run over the overlap of
      // the two rectangles.
      const int x0 = std::max(tile.x, part.x),
                x1 = std::min(tile.x + tile.width, part.x + part.width);
      const int y0 = std::max(tile.y, part.y),
                y1 = std::min(tile.y + tile.height, part.y + part.height);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Coverage and pixels are both packed by the tile's own width, so one index serves both;
          // the pixel bytes need it times bpp.
          const std::size_t at = std::size_t(y - tile.y) * tile.width + std::size_t(x - tile.x);
          // Coverage is not a weight: a pixel at 128 counts as one whole pixel, one at 127 not at
          // all.
          if (selection && coverage[at] < 128) continue;
          for (int c = 0; c < bpp; ++c)
            ++counts.counts[std::size_t(c)][pixels ? pixels[at * bpp + std::size_t(c)] : 0];
        }
    }
  });
  // Merged after all chunks are done. The histograms of bytes past bpp stay zero.
  for (const Histograms &row : rows)
    for (std::size_t c = 0; c < 4; ++c)
      for (std::size_t v = 0; v < 256; ++v) all.counts[c][v] += row.counts[c][v];
  return all;
}

}  // namespace hostsim
