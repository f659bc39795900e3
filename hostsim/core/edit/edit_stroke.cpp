// Stroking with the foreground colour: the selection's outline (morv-edit-stroke) or a vectors
// object's strokes (morv-edit-stroke-vectors). cairo strokes the path into a coverage mask of
// the drawable, band by band on the host's threads, which is painted through mask_fill. The
// line's width, joins, caps and miter limit are parameters of the procedures rather than
// settings of the context: a call says all it draws with, and the context keeps to colours.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/context.h"
#include "hostsim/core/edit/edit_area.h"
#include "hostsim/core/edit/edit_codes.h"
#include "hostsim/core/edit/mask_fill.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/model/vectors_common.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/core/selection/selection_mask.h"
#include "hostsim/core/selection/vectors_path.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/progress.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

struct LineStyle {
  double width = 1.0;
  bool antialias = true;
  int join = kJoinMiter, cap = kCapButt;
  double miter_limit = 10.0;
};

bool check_style(const LineStyle &style) {
  if (!(std::isfinite(style.width) && style.width > 0.0 && style.width <= kMaxImageSize))
    return refuse("line-width must be above 0 and at most " + std::to_string(kMaxImageSize));
  if (!code_in_range("join", style.join, kJoinMiter, kJoinBevel, "0 (miter) to 2 (bevel)") ||
      !code_in_range("cap", style.cap, kCapButt, kCapSquare, "0 (butt) to 2 (square)"))
    return false;
  if (!(std::isfinite(style.miter_limit) && style.miter_limit >= 1.0))
    return refuse("miter-limit must be a finite number of 1 or more");
  return true;
}

// A closed outline, its corners in half pixels of image coordinates.
using Loop = std::vector<std::pair<int, int>>;

// The outline of pixel edges `points` (one pixel apart, in image coordinates) with its stairs
// smoothed: each edge is passed at its middle, and a corner is kept only between two straight
// runs of two pixels or more (a rectangle keeps its corners, a slope loses its steps).
// Points on a straight line between their neighbours go. In half pixels.
Loop smoothed(const Loop &points) {
  const std::size_t n = points.size();
  auto step = [&](std::size_t i) {
    const auto &a = points[i % n], &b = points[(i + 1) % n];
    return std::make_pair(b.first - a.first, b.second - a.second);
  };
  // The length of the straight run each edge is part of.
  std::vector<int> run(n, 1);
  std::size_t start = 0;
  while (start < n && step(start) == step((start + n - 1) % n)) ++start;  // a run's first edge
  if (start == n) start = 0;
  for (std::size_t k = 0; k < n;) {
    std::size_t length = 1;
    while (k + length < n && step(start + k + length) == step(start + k)) ++length;
    for (std::size_t j = 0; j < length; ++j) run[(start + k + j) % n] = int(length);
    k += length;
  }
  Loop halves;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t before = (i + n - 1) % n;
    if (step(before) != step(i) && run[before] >= 2 && run[i] >= 2)
      halves.emplace_back(2 * points[i].first, 2 * points[i].second);
    const auto &b = points[(i + 1) % n];
    halves.emplace_back(points[i].first + b.first, points[i].second + b.second);
  }
  Loop corners;
  const std::size_t m = halves.size();
  for (std::size_t k = 0; k < m; ++k) {
    const auto &a = halves[(k + m - 1) % m], &b = halves[k], &c = halves[(k + 1) % m];
    const long long cross = (long long)(b.first - a.first) * (c.second - b.second) -
                            (long long)(b.second - a.second) * (c.first - b.first);
    if (cross != 0) corners.push_back(b);
  }
  return corners;
}

// The outlines of the pixels the selection holds at least half (128 or more), each pixel's
// edges clockwise on screen, joined where they meet, then smoothed.
std::vector<Loop> selection_outline(const Drawable &selection, const Rect &bounds) {
  const int w = bounds.width, h = bounds.height;
  PixelVector<guint8> values(std::size_t(w) * h);
  selection.pixels.read_rect(bounds, values.data());
  auto in = [&](int i, int j) {
    return i >= 0 && j >= 0 && i < w && j < h && values[std::size_t(j) * w + i] >= 128;
  };
  auto vertex = [&](int i, int j) { return std::int64_t(j) * (w + 1) + i; };
  struct Edge {
    std::int64_t from, to;
  };
  PixelVector<Edge> edges;  // as many as the selection's edge pixels: counted in the budget
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      if (!in(i, j)) continue;
      if (!in(i, j - 1)) edges.push_back({vertex(i, j), vertex(i + 1, j)});
      if (!in(i + 1, j)) edges.push_back({vertex(i + 1, j), vertex(i + 1, j + 1)});
      if (!in(i, j + 1)) edges.push_back({vertex(i + 1, j + 1), vertex(i, j + 1)});
      if (!in(i - 1, j)) edges.push_back({vertex(i, j + 1), vertex(i, j)});
    }
  std::stable_sort(edges.begin(), edges.end(),
                   [](const Edge &a, const Edge &b) { return a.from < b.from; });
  PixelVector<char> used(edges.size(), 0);
  auto next_from = [&](std::int64_t from) -> std::ptrdiff_t {
    auto it = std::lower_bound(edges.begin(), edges.end(), from,
                               [](const Edge &e, std::int64_t v) { return e.from < v; });
    for (; it != edges.end() && it->from == from; ++it)
      if (!used[std::size_t(it - edges.begin())]) return it - edges.begin();
    return -1;
  };
  auto corner = [&](std::int64_t v) {
    return std::make_pair(bounds.x + int(v % (w + 1)), bounds.y + int(v / (w + 1)));
  };
  std::vector<Loop> loops;
  for (std::size_t first = 0; first < edges.size(); ++first) {
    if (used[first]) continue;
    Loop points;
    std::ptrdiff_t at = std::ptrdiff_t(first);
    while (at >= 0) {
      used[std::size_t(at)] = 1;
      points.push_back(corner(edges[std::size_t(at)].from));
      at = next_from(edges[std::size_t(at)].to);
    }
    Loop corners = smoothed(points);
    if (!corners.empty()) loops.push_back(std::move(corners));
  }
  return loops;
}

// How much the stroke covers each pixel of the drawable (one byte a pixel, rows top first).
// `add_path` adds the path, in image coordinates, to a cairo context.
template <typename AddPath>
PixelVector<guint8> stroke_mask(const Drawable &drawable, const LineStyle &style,
                                AddPath add_path) {
  const Rect area = image_area(drawable);
  PixelVector<guint8> mask(std::size_t(area.width) * area.height, 0);
  // Bands of rows, each a surface of its own below cairo's 32767-pixel limit; their bounds
  // depend on the size alone, so the mask is the same whatever the number of threads.
  constexpr int kRows = 256, kColumns = 4096;
  const int bands = (area.height + kRows - 1) / kRows;
  const int columns = (area.width + kColumns - 1) / kColumns;
  bool failed = false;
  std::vector<char> band_failed(std::size_t(bands) * columns, 0);
  parallel_for(std::size_t(bands) * columns, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t n = begin; n < end; ++n) {
      const int top = int(n / columns) * kRows, left = int(n % columns) * kColumns;
      const int w = std::min(kColumns, area.width - left), h = std::min(kRows, area.height - top);
      const bool drawn = draw_coverage_block(
          w, h,
          [&](cairo_t *cr) {
            cairo_set_antialias(cr, style.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            cairo_set_line_width(cr, style.width);
            cairo_set_line_join(cr, style.join == kJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                    : style.join == kJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
            cairo_set_line_cap(cr, style.cap == kCapRound    ? CAIRO_LINE_CAP_ROUND
                                   : style.cap == kCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
            cairo_set_miter_limit(cr, style.miter_limit);
            cairo_translate(cr, -double(area.x + left), -double(area.y + top));
            add_path(cr);
            cairo_stroke(cr);
          },
          &mask[std::size_t(top) * area.width + left], std::size_t(area.width));
      if (!drawn) band_failed[n] = 1;
    }
  });
  for (char f : band_failed) failed = failed || f;
  if (failed) throw std::bad_alloc();
  return mask;
}

MaskPaint foreground_paint(const Drawable &drawable) {
  MaskPaint paint;
  color_to_pixel(context().foreground, drawable.is_channel_kind() ? 2 : drawable.type,
                 colormap_of(drawable), paint.color);
  return paint;
}

// Paints the stroke's mask into the drawable; inside the selection when `selected`.
void paint_stroke(Drawable &drawable, PixelVector<guint8> mask, bool inside_selection) {
  Rect part{0, 0, drawable.width, drawable.height};
  if (inside_selection) {
    const EditArea area = edit_area(drawable);
    if (area.selected) {
      // The stroke's mask times the selection's coverage, over the selected part.
      for (int y = 0; y < area.part.height; ++y)
        for (int x = 0; x < area.part.width; ++x) {
          const std::size_t at = std::size_t(y) * area.part.width + x;
          const std::size_t from =
              std::size_t(area.part.y + y) * drawable.width + std::size_t(area.part.x + x);
          mask[at] = guint8(multiply_bytes(mask[from], area.coverage[at]));
        }
      part = area.part;
    }
  }
  paint_through_mask(drawable, part, mask.data(), foreground_paint(drawable));
  mark_changed(drawable);
}

// The selection channel may take a stroke of vectors, not one of its own outline.
Drawable *stroke_target(gint32 drawable_id, const LineStyle &style, bool selection_too) {
  Drawable *drawable = edit_target(drawable_id, selection_too);
  if (!drawable || !check_style(style)) return nullptr;
  return drawable;
}

bool stroke_selection(gint32 drawable_id, const LineStyle &style) {
  Drawable *drawable = stroke_target(drawable_id, style, false);
  if (!drawable) return false;
  const Image *image = registry().image(drawable->image_id);
  const Drawable *selection = image ? registry().drawable(image->selection) : nullptr;
  Rect bounds;
  if (!selection || !selection_bounds_of(*image, bounds))
    return refuse("nothing is selected: there is no outline to stroke");
  try {
    const std::vector<Loop> loops = selection_outline(*selection, bounds);
    if (loops.empty()) return refuse("nothing is selected: there is no outline to stroke");
    ProgressRun run;  // the progress ends with the stroke however it was called
    progress_begin("Stroking", false);
    paint_stroke(*drawable,
                 stroke_mask(*drawable, style,
                             [&](cairo_t *cr) {
                               for (const Loop &loop : loops) {
                                 cairo_move_to(cr, loop[0].first / 2.0, loop[0].second / 2.0);
                                 for (std::size_t k = 1; k < loop.size(); ++k)
                                   cairo_line_to(cr, loop[k].first / 2.0, loop[k].second / 2.0);
                                 cairo_close_path(cr);
                               }
                             }),
                 false);
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to stroke the selection");
  }
  return true;
}

bool stroke_vectors(gint32 drawable_id, gint32 vectors_id, const LineStyle &style) {
  Drawable *drawable = stroke_target(drawable_id, style, true);
  if (!drawable) return false;
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return false;
  if (vectors->image_id != drawable->image_id)
    return refuse("vectors " + id_text(vectors_id) + " belong to another image than drawable " +
                  id_text(drawable_id));
  if (vectors->strokes.empty())
    return refuse("vectors " + id_text(vectors_id) + " have no strokes");
  try {
    ProgressRun run;  // the progress ends with the stroke however it was called
    progress_begin("Stroking", false);
    paint_stroke(
        *drawable,
        stroke_mask(*drawable, style, [&](cairo_t *cr) { add_vectors_path(cr, *vectors, false); }),
        true);
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to stroke the vectors");
  }
  return true;
}

// The line's parameters from `first` on: width, antialias, join, cap, miter limit.
bool line_style(ProcCall &call, int first, LineStyle &style, MorvStatus &status) {
  if (!flag_argument(call, first + 1, "antialias", style.antialias, status)) return false;
  style.width = call.float_(first);
  style.join = call.int32(first + 2);
  style.cap = call.int32(first + 3);
  style.miter_limit = call.float_(first + 4);
  return true;
}

std::vector<ParamSpec> with_line_params(std::vector<ParamSpec> params) {
  params.push_back(float_param("line-width", "The line's width in pixels, above 0"));
  params.push_back(int32_param("antialias", "1 for antialiased edges"));
  params.push_back(int32_param("join", "How lines join: 0 miter, 1 round, 2 bevel"));
  params.push_back(int32_param("cap", "How open lines end: 0 butt, 1 round, 2 square"));
  params.push_back(float_param("miter-limit",
                               "Miter joins longer than this many line widths are bevelled; "
                               "1 or more"));
  return params;
}

const char *const kLineHelp =
    " The line is centred on the path, in the foreground colour, its width, joins, caps and "
    "miter limit given (cairo draws it); partly covered pixels are painted partly, and a layer "
    "whose alpha is locked keeps its alpha.";

const BuiltinRegistrar stroke_procedures[] = {
    {{"morv-edit-stroke",
      "Strokes the selection's outline.",
      std::string("Draws a line along the outline of the image's selection (round the pixels "
                  "it holds at least half, its pixel steps smoothed, square corners kept) onto "
                  "the drawable; the whole drawable may be drawn on, as the line runs both sides "
                  "of the outline. The outline is closed: the cap does not show. Refused when "
                  "nothing is selected, and on the selection channel itself.") +
          kLineHelp,
      with_line_params({drawable_param("The drawable to draw on")}),
      {},
      [](ProcCall &call) {
        MorvStatus status;
        LineStyle style;
        if (!line_style(call, 1, style, status)) return status;
        return run_operation(call, [&] { return stroke_selection(call.id(0), style); });
      }}},
    {{"morv-edit-stroke-vectors",
      "Strokes a vectors object.",
      std::string("Draws a line along every stroke of a vectors object of the drawable's image "
                  "(closed strokes closed, open ones ending at their last anchor), in image "
                  "coordinates, inside the selection (everywhere when nothing is selected).") +
          kLineHelp,
      with_line_params({drawable_param("The drawable to draw on"), vectors_param()}),
      {},
      [](ProcCall &call) {
        MorvStatus status;
        LineStyle style;
        if (!line_style(call, 2, style, status)) return status;
        return run_operation(call, [&] { return stroke_vectors(call.id(0), call.id(1), style); });
      }}},
};

}  // namespace
}  // namespace hostsim

gboolean morv_edit_stroke(gint32 drawable_ID, gdouble line_width, gboolean antialias, gint join,
                          gint cap, gdouble miter_limit) try {
  if (hostsim::enter(__func__, drawable_ID, line_width, antialias, join, cap, miter_limit))
    return FALSE;
  return hostsim::stroke_selection(drawable_ID,
                                   {line_width, antialias != FALSE, join, cap, miter_limit});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_edit_stroke_vectors(gint32 drawable_ID, gint32 vectors_ID, gdouble line_width,
                                  gboolean antialias, gint join, gint cap,
                                  gdouble miter_limit) try {
  if (hostsim::enter(__func__, drawable_ID, vectors_ID, line_width, antialias, join, cap,
                     miter_limit))
    return FALSE;
  return hostsim::stroke_vectors(drawable_ID, vectors_ID,
                                 {line_width, antialias != FALSE, join, cap, miter_limit});
}
HOSTSIM_CATCH(FALSE)
