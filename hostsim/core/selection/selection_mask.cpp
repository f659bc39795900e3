// The masks of the selection tools: made on the host's threads, feathered, combined into the
// selection.
#include "hostsim/core/selection/selection_mask.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "hostsim/layers.h"
#include "hostsim/progress.h"
#include "hostsim/thread_pool.h"
#include "hostsim/vector_width.h"

namespace hostsim {
namespace {

// Masks of one byte per pixel are read from the selection channel or drawn by cairo, softened by a
// gaussian, then written back or combined into the channel through a temporary one-byte drawable.
// Drawing and feathering both split their work through parallel_rows, in chunks that write rows of
// their own. While run_selection_operation is active, parallel_rows also moves its progress, by
// way of the shared reporting flag. apply_mask ends a mask's life, since it gives the mask's bytes
// back before combining.
constexpr int kChunkRows = 32;  // rows of one chunk of the threads' work
// cairo surfaces stay below its 32767-pixel limit: wide masks are drawn in blocks of columns.
constexpr int kBlockColumns = 4096;

// Set and restored by run_selection_operation and read by parallel_rows between groups, outside
// the chunk work, so the workers never touch it.
bool reporting = false;  // inside a selection procedure: parallel_rows moves its progress

// The sampled gaussian of a feather radius, normalised, from -reach to reach: its tails fall to
// 1/255 of its centre at the radius.
std::vector<float> feather_kernel(double radius) {
  // Rounded up so that a fractional radius is fully covered: 2.5 gives a reach of 3 and 7 weights.
  const int reach = int(std::ceil(radius));
  // Solves exp(-r * r / (2 * sigma * sigma)) = 1/255 for sigma; a radius of 10 gives about 3.
  const double sigma = radius / std::sqrt(2.0 * std::log(255.0));
  std::vector<double> weights(std::size_t(2 * reach + 1));
  double sum = 0.0;
  for (int i = -reach; i <= reach; ++i)
    sum += weights[std::size_t(i + reach)] = std::exp(-0.5 * (i / sigma) * (i / sigma));
  std::vector<float> kernel(weights.size());
  // With weights that sum to 1, an evenly selected area farther than the reach from any edge keeps
  // its value.
  for (std::size_t i = 0; i < weights.size(); ++i) kernel[i] = float(weights[i] / sum);
  return kernel;
}

constexpr std::size_t kBlock = 16;  // floats a step: a fixed count that the compiler vectorizes

// sum[i] += weight * values[i] for `count` of them, a block at a time through arrays of its own
// (nothing aliases them, so the block runs on vectors).
HOSTSIM_VECTOR_CLONES void add_weighted(float *sum, const float *values, std::size_t count,
                                        float weight) {
  std::size_t i = 0;
  float s[kBlock], v[kBlock];
  for (; i + kBlock <= count; i += kBlock) {
    std::memcpy(s, sum + i, sizeof s);
    std::memcpy(v, values + i, sizeof v);
    for (std::size_t j = 0; j < kBlock; ++j) s[j] += weight * v[j];
    std::memcpy(sum + i, s, sizeof s);
  }
  // The values left over after whole blocks: a count of 100 leaves 4 after six blocks of 16.
  for (; i < count; ++i) sum[i] += weight * values[i];
}

}  // namespace

Mask::Mask(int width_, int height_)
    : width(width_), height(height_), values(std::size_t(width_) * std::size_t(height_), 0) {}

Drawable *selection_channel(gint32 image_id) {
  // An unknown image passes find_image's null on; only a missing channel is refused here.
  Image *image = find_image(image_id);
  if (!image) return nullptr;
  Drawable *selection = registry().drawable(image->selection);
  if (!selection) refuse("image " + id_text(image_id) + " has no selection");
  return selection;
}

Mask read_mask(const Drawable &selection) {
  Mask mask(selection.width, selection.height);
  selection.pixels.read_rect({0, 0, mask.width, mask.height}, mask.values.data());
  return mask;
}

void write_mask(Drawable &selection, const Mask &mask) {
  // An empty mask takes this branch too, since all_of holds for an empty range.
  if (std::all_of(mask.values.begin(), mask.values.end(), [](guint8 v) { return v == 0; }))
    selection.pixels.clear();  // tiles never written select nothing at no cost
  else
    selection.pixels.write_rect({0, 0, mask.width, mask.height}, mask.values.data());
  mark_changed(selection);
}

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";  // whatever its sign bit
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool check_operation(int operation) {
  // A range test, so the four operation constants must stay contiguous.
  if (operation >= kChannelAdd && operation <= kChannelIntersect) return true;
  return refuse("operation " + std::to_string(operation) +
                " is not one of 0 (add), 1 (subtract), 2 (replace), 3 (intersect)");
}

bool check_radius(const char *name, double radius) {
  if (radius >= 0.0 && radius <= kMaxImageSize) return true;  // NaN fails
  return refuse(std::string(name) + " must be from 0 to " + std::to_string(kMaxImageSize) +
                ", not " + number_text(radius));
}

bool check_steps(const char *name, int steps) {
  if (steps >= 0 && steps <= kMaxImageSize) return true;
  return refuse(std::string(name) + " must be from 0 to " + std::to_string(kMaxImageSize) +
                ", not " + std::to_string(steps));
}

void parallel_rows(int height, const std::function<void(int y0, int y1)> &rows) {
  // Rounded up, so the last chunk may be short: 100 rows make 4 chunks, the last of 4 rows.
  const int chunks = (height + kChunkRows - 1) / kChunkRows;
  // Larger groups keep the threads busy between progress updates; 8 threads would give groups of
  // 32 chunks, or 1024 rows.
  const int group = std::max(1, pixel_threads() * 4);
  for (int start = 0; start < chunks; start += group) {
    const int count = std::min(group, chunks - start);
    parallel_for(std::size_t(count), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t chunk = begin; chunk < end; ++chunk) {
        // chunk counts from the start of its group, so start is added to find its rows in the
        // mask.
        const int y0 = (start + int(chunk)) * kChunkRows;
        rows(y0, std::min(height, y0 + kChunkRows));
      }
    });
    // The fraction is of this call alone, and the last group reports nothing:
    // run_selection_operation sets 1.0 once the whole operation has succeeded.
    if (reporting && start + count < chunks) progress_set_value(double(start + count) / chunks);
  }
}

void feather_mask(Mask &mask, double radius_x, double radius_y) {
  const bool rows = radius_x >= 1.0, columns = radius_y >= 1.0;
  if ((!rows && !columns) || mask.values.empty()) return;
  const std::vector<float> across = feather_kernel(rows ? radius_x : 0.0);
  const std::vector<float> down = feather_kernel(columns ? radius_y : 0.0);
  const int width = mask.width, height = mask.height;
  const int reach_x = int(across.size() / 2), reach_y = int(down.size() / 2);
  // The gaussian is separable, so a pass along the rows and one down the columns replace a
  // two-dimensional sum. Floats between them avoid rounding twice. The second pass reads rows of
  // other chunks, so the first must be complete before it starts; the mask can then be overwritten
  // in place.
  PixelVector<float> along(mask.values.size());
  // Each value is the kernel's sum in the kernel's order, the pixels beyond the edges 0.
  parallel_rows(height, [&](int y0, int y1) {
    // One buffer for each chunk. Only its middle is rewritten for each row, so the margins of
    // reach_x stay 0.
    std::vector<float> padded(std::size_t(width + 2 * reach_x), 0.0f);
    for (int y = y0; y < y1; ++y) {
      const guint8 *in = mask.row(y);
      float *out = along.data() + std::size_t(y) * width;
      // An axis that is not feathered must be copied: its kernel, made for radius 0, holds a
      // single NaN from 0 / 0.
      if (!rows) {
        std::copy(in, in + width, out);
        continue;
      }
      std::copy(in, in + width, padded.begin() + reach_x);
      std::fill(out, out + width, 0.0f);
      // Pixel x lies at padded[x + reach_x], so weight j falls on pixel x + j - reach_x: with a
      // reach of 3, j = 0 reads x - 3 and j = 6 reads x + 3.
      for (std::size_t j = 0; j < across.size(); ++j)
        add_weighted(out, padded.data() + j, std::size_t(width), across[j]);
    }
  });
  parallel_rows(height, [&](int y0, int y1) {
    std::vector<float> sum(static_cast<std::size_t>(width));
    for (int y = y0; y < y1; ++y) {
      if (columns) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        // Rows outside the mask would add 0 and are skipped. For y = 1 and a reach of 3, j starts
        // at row 0 with weight 2.
        for (int j = std::max(0, y - reach_y); j <= std::min(height - 1, y + reach_y); ++j)
          add_weighted(sum.data(), along.data() + std::size_t(j) * width, std::size_t(width),
                       down[std::size_t(j - y + reach_y)]);
      } else {
        std::copy(along.data() + std::size_t(y) * width, along.data() + std::size_t(y + 1) * width,
                  sum.begin());
      }
      guint8 *out = mask.row(y);
      // Clamped before the half is added, so the largest sum becomes 255.5 and truncates to 255
      // instead of leaving the byte's range.
      for (int x = 0; x < width; ++x) out[x] = guint8(std::clamp(sum[x], 0.0f, 255.0f) + 0.5f);
    }
  });
}

bool apply_mask(Drawable &selection, Mask &mask, int operation, double feather_radius) {
  feather_mask(mask, feather_radius, feather_radius);
  Drawable made;
  made.width = mask.width;
  made.height = mask.height;
  made.bpp = 1;
  made.pixels = TileStore(mask.width, mask.height, 1);
  made.pixels.write_rect({0, 0, mask.width, mask.height}, mask.values.data());
  // The caller's mask keeps its width and height but has no values, so its rows must not be used
  // after this call.
  mask.values = PixelVector<guint8>();  // its bytes back before the combination takes its own
  return combine_channels(selection, made, operation, 0, 0);
}

bool draw_coverage_block(int w, int h, const std::function<void(cairo_t *)> &draw,
                         unsigned char *out, std::size_t stride) {
  struct Surface {
    cairo_surface_t *surface;
    ~Surface() { cairo_surface_destroy(surface); }
  } block{cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)};
  if (cairo_surface_status(block.surface) != CAIRO_STATUS_SUCCESS) return false;
  {
    // The inner scope destroys the context before the surface is flushed and its bytes are read.
    struct Context {
      cairo_t *cr;
      ~Context() { cairo_destroy(cr); }
    } context{cairo_create(block.surface)};
    draw(context.cr);
  }
  cairo_surface_flush(block.surface);
  const unsigned char *data = cairo_image_surface_get_data(block.surface);
  // cairo may pad its rows beyond w bytes, so the two strides differ and the copy goes row by row.
  const int from = cairo_image_surface_get_stride(block.surface);
  for (int y = 0; y < h; ++y)
    std::copy(data + std::size_t(y) * from, data + std::size_t(y) * from + w,
              out + std::size_t(y) * stride);
  return true;
}

bool render_path(Mask &mask, bool antialias, const std::function<void(cairo_t *)> &path) {
  std::atomic<bool> failed{false};
  parallel_rows(mask.height, [&](int y0, int y1) {
    // A width of 10000 is drawn in blocks of 4096, 4096 and 1808 columns.
    for (int left = 0; left < mask.width; left += kBlockColumns) {
      const int w = std::min(kBlockColumns, mask.width - left), h = y1 - y0;
      const bool drawn = draw_coverage_block(
          w, h,
          [&](cairo_t *cr) {
            cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            // Moves image pixel (left, y0) to the block's origin. The path is added anew for each
            // block, so the callback must give the same path every time.
            cairo_translate(cr, -left, -y0);
            path(cr);
            cairo_fill(cr);
          },
          mask.row(y0) + left, std::size_t(mask.width));
      if (!drawn) {
        failed = true;  // only ever set: any chunk that fails says so
        return;
      }
    }
  });
  // Refused once, after the chunks are done, however many failed; the mask may then be partly
  // drawn.
  return !failed || refuse("not enough memory to draw the shape");
}

MorvStatus run_selection_operation(ProcCall &call, const std::function<bool()> &operation) {
  // Restored on return and on a throw alike, so a nested run leaves the outer one reporting and
  // later work outside a procedure moves no progress.
  const bool saved = reporting;
  progress_begin(call.procedure().blurb.c_str(), false);  // ends with this run
  reporting = true;
  MorvStatus status;
  try {
    // The guard lies inside run_operation, so a bad_alloc from the operation arrives there as an
    // ordinary refusal.
    status = run_operation(call, [&] { return memory_guarded(operation); });
  } catch (...) {
    reporting = saved;
    throw;
  }
  reporting = saved;
  if (status == STATUS_SUCCESS) progress_set_value(1.0);
  return status;
}

}  // namespace hostsim
