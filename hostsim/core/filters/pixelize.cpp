// plug-in-pixelize: every cell of a grid from the drawable's top left corner takes the mean of
// its pixels, colours weighted by alpha.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hostsim/core/filters/effects.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

// The mean of the cell [x, x + cells) of `count` rows, rounded half up in integers, set on
// all of its pixels: the colours weighted by alpha (by nothing where all of it is clear).
void pixelize_cell(guint8 *rows, std::size_t stride, int count, int x, int cell,
                   const Layout &layout) {
  const int bpp = layout.bpp, colors = layout.colors();
  std::uint64_t plain[4] = {}, weighted[4] = {};
  for (int r = 0; r < count; ++r) {
    const guint8 *pixel = rows + std::size_t(r) * stride + std::size_t(x) * bpp;
    for (int p = 0; p < cell; ++p, pixel += bpp) {
      const unsigned alpha = layout.alpha ? pixel[bpp - 1] : 255u;
      for (int c = 0; c < bpp; ++c) {
        plain[c] += pixel[c];
        weighted[c] += std::uint64_t(pixel[c]) * alpha;
      }
    }
  }
  const std::uint64_t n = std::uint64_t(count) * std::uint64_t(cell);
  const std::uint64_t alphas = layout.alpha ? plain[bpp - 1] : 0;
  guint8 mean[4];
  for (int c = 0; c < bpp; ++c) {
    const bool by_alpha = c < colors && alphas > 0;
    mean[c] = by_alpha ? guint8((2 * weighted[c] + alphas) / (2 * alphas))
                       : guint8((2 * plain[c] + n) / (2 * n));
  }
  for (int r = 0; r < count; ++r) {
    guint8 *pixel = rows + std::size_t(r) * stride + std::size_t(x) * bpp;
    for (int p = 0; p < cell; ++p, pixel += bpp) std::memcpy(pixel, mean, std::size_t(bpp));
  }
}

// A row of cells at a time: its rows read across the pool's threads, its cells made across them,
// the rows written.
void pixelize(FilterRun &run, int cell_width, int cell_height) {
  const Layout &layout = run.layout();
  const int width = run.width(), height = run.height();
  const std::size_t stride = std::size_t(width) * layout.bpp;
  PixelVector<guint8> rows(std::size_t(std::min(cell_height, height)) * stride);
  const int first = run.first_row() / cell_height;
  const int end = (run.end_row() + cell_height - 1) / cell_height;
  const int cells = (width + cell_width - 1) / cell_width;
  for (int cell_row = first; cell_row < end; ++cell_row) {
    const int top = cell_row * cell_height, count = std::min(cell_height, height - top);
    parallel_for(std::size_t(count), 8, [&](std::size_t begin, std::size_t finish) {
      for (std::size_t r = begin; r < finish; ++r)
        run.input().read_row(0, top + int(r), width, rows.data() + r * stride);
    });
    parallel_for(std::size_t(cells), 1, [&](std::size_t begin, std::size_t finish) {
      for (std::size_t i = begin; i < finish; ++i) {
        const int x = int(i) * cell_width;
        pixelize_cell(rows.data(), stride, count, x, std::min(cell_width, width - x), layout);
      }
    });
    run.write_rows(top, count, rows.data(), stride);
    if (cell_row + 1 < end) run.report(double(cell_row + 1 - first) / (end - first));
  }
}

const BuiltinRegistrar pixelize_procedure{
    {"plug-in-pixelize",
     "Turns a drawable into cells of one colour.",
     "Divides the drawable into cells of cell-width x cell-height pixels from its top left "
     "corner (the last ones cut by the edges) and gives every pixel of a cell the mean of the "
     "cell: colours weighted by alpha, the alpha the plain mean, rounded half up. Inside the "
     "selection (a cell reads all of its pixels; only the selected ones change). Indexed "
     "drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "cell-width", "Width of a cell in pixels, 1 or more"},
      {PARAM_INT32, "cell-height", "Height of a cell in pixels, 1 or more"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         int cell_width, cell_height;
         if (!int_argument(call, 3, "cell-width", 1, kMaxImageSize, cell_width, status) ||
             !int_argument(call, 4, "cell-height", 1, kMaxImageSize, cell_height, status))
           return status;
         return filter_drawable_passes(
             call, call.id(2), [&](FilterRun &run) { pixelize(run, cell_width, cell_height); });
       });
     }}};

}  // namespace
}  // namespace hostsim
