// The run of a filter on a drawable, inside the image's selection, band by band over the pool.
#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/vector_width.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/layers.h"
#include "hostsim/progress.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

// Runs a filter over a drawable's pixels and puts the result back under the selection and the
// alpha lock. The three entry points share run_filter, which checks the drawable, builds a
// FilterRun holding the selected part and starts and ends the progress. The point form changes
// tiles in place, while the row form computes bands into a buffer and the pass form is handed the
// run itself. Row output reaches the tiles through write_tile, and the point form mixes with the
// same combine. Since the row form reads and writes one store, its order matters: rows still
// needed are copied aside, and a band is written when its neighbours have finished reading.
constexpr int kTileWidth = TileStore::kTileWidth, kTileHeight = TileStore::kTileHeight;

std::string id_text(const char *kind, gint32 id) {
  return std::string(kind) + " (ID " + std::to_string(id) + ")";
}

// (value + 127) / 255 for value up to 255 * 255 + 127, in 16 bits.
HOSTSIM_INLINE unsigned short divide_255(unsigned value) {
  // The caller has already added the 127 that rounds to nearest. Mixing 10 and 200 at coverage 128
  // gives 10 * 127 + 200 * 128 + 127 = 26997, then (26997 + 1 + 105) >> 8 = 105, for an exact
  // 105.37. The largest input, 65152, makes a sum of 65407, so nothing passes 16 bits.
  return static_cast<unsigned short>((value + 1 + (value >> 8)) >> 8);
}

// Mixes the changed pixels with the original ones by their coverage (255 keeps the change, 0
// gives the original back) when `blend`, then puts the original alpha back when `lock`.
template <int Bpp>
HOSTSIM_INLINE void combine_pixels(const guint8 *__restrict original, guint8 *__restrict changed,
                                   const guint8 *__restrict coverage, int pixels, bool blend,
                                   bool lock) {
  // Coverage is read only under this flag, so a caller that does not blend may pass a buffer it
  // never filled.
  if (blend)
    for (int p = 0; p < pixels; ++p) {
      const unsigned amount = coverage[p];
      for (int c = 0; c < Bpp; ++c) {
        const int i = p * Bpp + c;
        changed[i] = guint8(divide_255(original[i] * (255u - amount) + changed[i] * amount + 127u));
      }
    }
  // This comes after the blend because the blend mixes the alpha byte like any other; here it is
  // overwritten with the original.
  if (lock)
    for (int p = 0; p < pixels; ++p) changed[p * Bpp + Bpp - 1] = original[p * Bpp + Bpp - 1];
}

// Turns the run-time pixel size into a template argument, so the loop over a pixel's bytes has a
// constant length. Sizes other than 1 to 3 are handled as 4.
HOSTSIM_VECTOR_CLONES void combine(const guint8 *original, guint8 *changed, const guint8 *coverage,
                                   int pixels, int bpp, bool blend, bool lock) {
  switch (bpp) {
    case 1:
      return combine_pixels<1>(original, changed, coverage, pixels, blend, lock);
    case 2:
      return combine_pixels<2>(original, changed, coverage, pixels, blend, lock);
    case 3:
      return combine_pixels<3>(original, changed, coverage, pixels, blend, lock);
    default:
      return combine_pixels<4>(original, changed, coverage, pixels, blend, lock);
  }
}

// The checks every form makes; null with `status` set when the drawable cannot be filtered.
Drawable *filterable(ProcCall &call, gint32 drawable_id, Layout &layout, MorvStatus &status) {
  // Status is written only on a refusal, so the caller must look at it only when null comes back.
  // The layout is filled once the drawable is known not to be indexed.
  const std::string &name = call.procedure().name;
  Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable) {
    status = call.fail(name + ": " + id_text("drawable", drawable_id) + " does not exist",
                       STATUS_CALLING_ERROR);
    return nullptr;
  }
  bool channel = drawable->is_channel_kind();
  if (!channel && (drawable->type == 4 || drawable->type == 5)) {
    status = call.fail(name + ": " + id_text("drawable", drawable_id) +
                       " is indexed; only RGB and gray drawables can be filtered");
    return nullptr;
  }
  // A channel gets no alpha whatever has_alpha says, so a filter treats all its bytes as colour.
  layout = Layout{drawable->pixels.bpp(), !channel && drawable->has_alpha()};
  if (layout.bpp < 1 || drawable->width < 1 || drawable->height < 1) {
    status = call.fail(name + ": " + id_text("drawable", drawable_id) + " has no pixels");
    return nullptr;
  }
  return drawable;
}

// Runs `work(run)` between the progress's start and end and marks the drawable changed.
template <typename Work>
MorvStatus run_filter(ProcCall &call, gint32 drawable_id, Work work) {
  Layout layout;
  MorvStatus status = STATUS_SUCCESS;
  Drawable *drawable = filterable(call, drawable_id, layout, status);
  if (!drawable) return status;
  // The run is built after the checks, so a refused drawable starts no progress and is not marked
  // changed.
  FilterRun run(*drawable, layout);
  progress_begin(call.procedure().blurb.c_str(), false);  // ends with this run
  // When the selected part is empty the work is skipped, yet the progress still completes, the
  // drawable is marked changed and the call succeeds.
  if (!run.empty()) work(run);
  progress_set_value(1.0);
  mark_changed(*drawable);
  return STATUS_SUCCESS;
}

// The tile rows a run's rows lie in, and the tiles of a row that its columns touch.
struct TileSpan {
  // The ends are exclusive and come from the last row and column inside the rectangle: rows 60 to
  // 69 give first_row 0 and end_row 69 / 64 + 1 = 2. The rectangle must not be empty, since a
  // height of 0 at row 0 would still give one tile row; callers test for that first.
  int first_row, end_row, first_col, end_col;
  explicit TileSpan(const Rect &part)
      : first_row(part.y / kTileHeight),
        end_row((part.y + part.height - 1) / kTileHeight + 1),
        first_col(part.x / kTileWidth),
        end_col((part.x + part.width - 1) / kTileWidth + 1) {}
  int cols() const { return end_col - first_col; }
};

// The input of a group of bands: rows above the group that earlier groups have written come
// from the copy kept of them before they were written.
class GroupReader : public RowReader {
 public:
  // Keeps pointers, not copies: the store and the kept rows must outlive the reader. The kept rows
  // are [kept_first, kept_end) at the drawable's full width, and an empty range sends every read
  // to the store.
  GroupReader(const TileStore &store, const guint8 *kept, int kept_first, int kept_end)
      : store_(store),
        kept_(kept),
        kept_first_(kept_first),
        kept_end_(kept_end),
        row_bytes_(std::size_t(store.width()) * store.bpp()) {}

  void read(int y, int x, int count, guint8 *pixels) const override {
    // Clamping comes before the kept test, so a row beyond the edge is looked up as the edge row,
    // even when that one has been kept.
    y = std::clamp(y, 0, store_.height() - 1);
    if (y >= kept_first_ && y < kept_end_)
      std::memcpy(pixels,
                  kept_ + std::size_t(y - kept_first_) * row_bytes_ + std::size_t(x) * store_.bpp(),
                  std::size_t(count) * store_.bpp());
    else
      store_.read_row(x, y, count, pixels);
  }

 private:
  const TileStore &store_;
  const guint8 *kept_;
  int kept_first_, kept_end_;
  std::size_t row_bytes_;
};

}  // namespace

FilterRun::FilterRun(Drawable &drawable, const Layout &layout)
    : drawable_(&drawable), layout_(layout), area_(image_area(drawable)) {
  // Without a selection the part is the whole drawable and selection_ stays null, which the write
  // methods take as the sign that no blending is needed.
  const std::optional<Rect> selected = selected_part(drawable);
  part_ = selected ? *selected : Rect{0, 0, drawable.width, drawable.height};
  if (selected) selection_ = selection_of(drawable);
  lock_alpha_ = alpha_locked(drawable);
}

bool FilterRun::read_coverage(const Rect &tile, guint8 *coverage) const {
  if (!selection_) return false;
  // Cleared first so that a pixel the read does not fill counts as unselected.
  std::memset(coverage, 0, std::size_t(tile.width) * tile.height);
  // The selection is addressed in image coordinates, so the tile's place in the drawable is
  // shifted by the drawable's place in the image.
  selection_->pixels.read_rect({area_.x + tile.x, area_.y + tile.y, tile.width, tile.height},
                               coverage, std::size_t(tile.width));
  return true;
}

void FilterRun::filter_tile(int tile_num, const PixelFilter &filter) const {
  TileStore &store = drawable_->pixels;
  const Rect tile = store.tile_rect(tile_num);
  guint8 *pixels = store.tile_data(tile_num);
  const std::size_t count = std::size_t(tile.width) * tile.height;
  const bool blend = selection_ != nullptr;
  // With neither a selection nor a lock the filter's result stands as it is, which saves the copy
  // and the mixing.
  if (!blend && !lock_alpha_) {
    filter(pixels, count, layout_);
    return;
  }
  guint8 original[kTileWidth * kTileHeight * 4], coverage[kTileWidth * kTileHeight];
  std::memcpy(original, pixels, count * layout_.bpp);
  // The filter changes the whole tile, unselected pixels included; combine then gives those back,
  // as a coverage of 0 yields the original byte exactly.
  filter(pixels, count, layout_);
  read_coverage(tile, coverage);
  combine(original, pixels, coverage, int(count), layout_.bpp, blend, lock_alpha_);
}

void FilterRun::write_tile(int tile_num, int y0, int y1, const guint8 *rows,
                           std::size_t stride) const {
  TileStore &store = drawable_->pixels;
  const Rect tile = store.tile_rect(tile_num);
  const int bpp = layout_.bpp;
  // Clips to the tile, the selected part and the given rows together. An empty result returns
  // before tile_data is called.
  const int x0 = std::max(tile.x, part_.x),
            x1 = std::min(tile.x + tile.width, part_.x + part_.width);
  const int first = std::max({y0, tile.y, part_.y});
  const int end = std::min({y1, tile.y + tile.height, part_.y + part_.height});
  if (x0 >= x1 || first >= end) return;
  guint8 *pixels = store.tile_data(tile_num);
  const std::size_t tile_stride = std::size_t(tile.width) * bpp, bytes = std::size_t(x1 - x0) * bpp;
  const bool blend = selection_ != nullptr;
  guint8 coverage[kTileWidth * kTileHeight];
  // Coverage is read for the whole tile, so below it is indexed from the tile's corner and not
  // from the clipped one.
  if (blend) read_coverage(tile, coverage);
  for (int y = first; y < end; ++y) {
    guint8 *to = pixels + std::size_t(y - tile.y) * tile_stride + std::size_t(x0 - tile.x) * bpp;
    // The source starts at row y0 and column 0 of the drawable, hence the full x0 here against x0
    // - tile.x for the target.
    const guint8 *from = rows + std::size_t(y - y0) * stride + std::size_t(x0) * bpp;
    if (!blend && !lock_alpha_) {
      std::memcpy(to, from, bytes);
      continue;
    }
    guint8 original[kTileWidth * 4];
    // The tile still holds the original pixels of this row, and they must be saved before the copy
    // replaces them.
    std::memcpy(original, to, bytes);
    std::memcpy(to, from, bytes);
    combine(original, to, coverage + std::size_t(y - tile.y) * tile.width + (x0 - tile.x), x1 - x0,
            bpp, blend, lock_alpha_);
  }
}

void FilterRun::write_rows(int y, int count, const guint8 *rows, std::size_t stride) const {
  const int first = std::max(y, part_.y), end = std::min(y + count, part_.y + part_.height);
  if (first >= end) return;
  const TileSpan tiles(Rect{part_.x, first, part_.width, end - first});
  const int cols = drawable_->pixels.tile_cols();
  // Each index is one tile, so within a call no two threads write the same tile.
  parallel_for(std::size_t(tiles.end_row - tiles.first_row) * tiles.cols(), 1,
               [&](std::size_t begin, std::size_t finish) {
                 for (std::size_t i = begin; i < finish; ++i) {
                   const int row = tiles.first_row + int(i / tiles.cols());
                   const int col = tiles.first_col + int(i % tiles.cols());
                   // The unclipped range is passed because `rows` begins at y; write_tile does the
                   // clipping and keeps the source offset right.
                   write_tile(row * cols + col, y, y + count, rows, stride);
                 }
               });
}

void FilterRun::prepare_rows(int y, int count) const {
  const int first = std::max(y, part_.y), end = std::min(y + count, part_.y + part_.height);
  if (first >= end) return;
  const TileSpan tiles(Rect{part_.x, first, part_.width, end - first});
  TileStore &store = drawable_->pixels;
  for (int row = tiles.first_row; row < tiles.end_row; ++row)
    for (int col = tiles.first_col; col < tiles.end_col; ++col)
      store.tile_data(row * store.tile_cols() + col);
}

void FilterRun::report(double done) const { progress_set_value(std::clamp(done, 0.0, 1.0)); }

MorvStatus filter_drawable(ProcCall &call, gint32 drawable_id, const PixelFilter &filter) {
  return run_filter(call, drawable_id, [&](FilterRun &run) {
    const TileSpan tiles(run.part());
    const int cols = run.input().tile_cols();
    const int rows = tiles.end_row - tiles.first_row;
    // Rows of tiles in groups, a few for each thread; the progress moves between groups.
    const int group = std::max(1, pixel_threads() * 4);
    for (int start = 0; start < rows; start += group) {
      const int count = std::min(group, rows - start);
      parallel_for(std::size_t(count) * tiles.cols(), std::size_t(tiles.cols()),
                   [&](std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       const int row = tiles.first_row + start + int(i / tiles.cols());
                       run.filter_tile(row * cols + tiles.first_col + int(i % tiles.cols()),
                                       filter);
                     }
                   });
      if (start + count < rows) run.report(double(start + count) / rows);
    }
  });
}

MorvStatus filter_drawable_rows(ProcCall &call, gint32 drawable_id, const RowFilter &filter) {
  return run_filter(call, drawable_id, [&](FilterRun &run) {
    const Rect &part = run.part();
    const TileSpan tiles(part);
    const int bands = tiles.end_row - tiles.first_row;
    // Bands follow the tile rows and are cut to the selected part. For rows 100 to 199 they are
    // 100 to 127, 128 to 191 and 192 to 199, so two bands never share a tile.
    auto band_first = [&](int band) {
      return std::max(part.y, (tiles.first_row + band) * kTileHeight);
    };
    auto band_end = [&](int band) {
      return std::min(part.y + part.height, (tiles.first_row + band + 1) * kTileHeight);
    };
    const int threads = pixel_threads(), group = std::min(bands, threads);
    const int width = run.width(), strip = filter.strip > 0 ? std::min(filter.strip, width) : width;
    // Pieces cover the drawable's full width even under a narrow selection, and the last may be
    // narrower: a width of 1300 in strips of 512 gives 3, the last of 276.
    const int strips = (width + strip - 1) / strip;
    const int band_rows = std::min(kTileHeight, part.height);
    const std::size_t row_bytes = std::size_t(width) * run.layout().bpp;
    const std::size_t band_bytes = std::size_t(band_rows) * row_bytes;
    PixelScratch<guint8> out(std::size_t(group) * band_bytes);
    // One work space for each piece running at once, each on a line of its own.
    const std::size_t scratch_bytes = (filter.scratch_bytes + 63) / 64 * 64;
    const int spaces = std::min(threads, group * strips);
    PixelScratch<guint8> scratch(std::size_t(spaces) * scratch_bytes + 64);
    guint8 *scratch_start =
        scratch.data() + (64 - reinterpret_cast<std::uintptr_t>(scratch.data()) % 64) % 64;
    WorkSpaces free_spaces(spaces);
    // The input rows above the next group that this group writes: kept before it writes them.
    const int reach = std::max(filter.reach, 0);
    const bool groups = bands > group;
    PixelScratch<guint8> kept(groups ? std::size_t(reach) * row_bytes : 0);
    PixelScratch<guint8> keeping(kept.size());
    int kept_first = 0, kept_end = 0;
    // Each band is written into the tiles as soon as the bands of the group that read its rows
    // (those within the reach) are done too: by the thread that finishes the last of them.
    const int near_bands = (reach + kTileHeight - 1) / kTileHeight;
    std::vector<std::atomic<int>> pieces_done(static_cast<std::size_t>(group));
    std::vector<std::atomic<bool>> written(static_cast<std::size_t>(group));
    for (int start = 0; start < bands; start += group) {
      const int count = std::min(group, bands - start);
      const GroupReader input(run.input(), kept.data(), kept_first, kept_end);
      const int group_end = band_end(start + count - 1);
      const bool keep = start + count < bands && reach > 0;
      const int keep_first = std::max(part.y, group_end - reach);
      // This must finish before the group starts, as its bands are overwritten while it runs.
      // Reading through `input` matters when the reach is taller than the group: with a reach of
      // 100 and groups of one band, 36 of the rows were written earlier and come from the older
      // copy. They go into a second buffer because the running group still reads the first.
      if (keep)
        for (int y = keep_first; y < group_end; ++y)
          input.read(y, 0, width, keeping.data() + std::size_t(y - keep_first) * row_bytes);
      for (int b = 0; b < count; ++b) {
        pieces_done[std::size_t(b)] = 0;
        written[std::size_t(b)] = false;
      }
      // A band may be written once this holds, since the bands that read its rows have then
      // finished. Only bands of this group count: the next group reads these rows from the copy.
      auto bands_done = [&](int b) {  // b's band and those near it
        for (int near = std::max(0, b - near_bands); near <= std::min(count - 1, b + near_bands);
             ++near)
          if (pieces_done[std::size_t(near)].load() < strips) return false;
        return true;
      };
      auto write_band = [&](int b) {
        const int band = start + b;
        const int first_tile = (tiles.first_row + band) * run.input().tile_cols() + tiles.first_col;
        for (int col = 0; col < tiles.cols(); ++col)
          run.write_tile(first_tile + col, band_first(band), band_end(band),
                         out.data() + std::size_t(b) * band_bytes, row_bytes);
      };
      // The end of the chunk is ignored, so the body needs chunks of exactly one piece. With 3
      // strips of 512, piece 7 is band 2 of the group at column 512.
      parallel_for(std::size_t(count) * strips, 1, [&](std::size_t piece, std::size_t) {
        const int b = int(piece / strips), band = start + b, x = int(piece % strips) * strip;
        const int space = free_spaces.take();
        // The output pointer is the band's column 0 and x is passed apart; pieces of one band fill
        // separate columns of the same rows.
        filter.rows(input, band_first(band), band_end(band) - band_first(band), x,
                    std::min(strip, width - x), out.data() + std::size_t(b) * band_bytes, row_bytes,
                    scratch_start + std::size_t(space) * scratch_bytes);
        free_spaces.give_back(space);
        // fetch_add returns the count before this piece, so only the piece that completes the band
        // goes on to look for bands to write.
        if (pieces_done[std::size_t(b)].fetch_add(1) + 1 < strips) return;
        for (int near = std::max(0, b - near_bands); near <= std::min(count - 1, b + near_bands);
             ++near)
          if (bands_done(near) && !written[std::size_t(near)].exchange(true)) write_band(near);
      });
      if (keep) {
        // Done after parallel_for has returned, when nothing reads the older copy any more; the
        // next turn builds a new reader on the swapped buffer.
        std::swap(kept, keeping);
        kept_first = keep_first;
        kept_end = group_end;
      }
      if (start + count < bands) run.report(double(start + count) / bands);
    }
  });
}

MorvStatus filter_drawable_passes(ProcCall &call, gint32 drawable_id, const PassFilter &filter) {
  return run_filter(call, drawable_id, [&](FilterRun &run) { filter(run); });
}

bool drawable_in_image(ProcCall &call, gint32 image_id, gint32 drawable_id, MorvStatus &status) {
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  // A drawable that does not exist and one of another image get the same answer; status is left
  // alone on success.
  if (drawable && drawable->image_id == image_id) return true;
  status = call.fail(call.procedure().name + ": " + id_text("drawable", drawable_id) +
                         " does not belong to " + id_text("image", image_id),
                     STATUS_CALLING_ERROR);
  return false;
}

}  // namespace hostsim
