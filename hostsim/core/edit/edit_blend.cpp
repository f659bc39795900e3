// Gradient fills along a line inside the selection: morv-edit-blend. Each pixel's place on the
// gradient comes from its centre's position against the line (by the gradient's shape), moved
// by the offset and repeated; its colour is composited onto the pixel with the paint mode and
// opacity, and mixed by the selection's coverage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/context.h"
#include "hostsim/core/edit/edit_area.h"
#include "hostsim/core/edit/edit_codes.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/gradients.h"
#include "hostsim/layers.h"
#include "hostsim/progress.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

// Paints a gradient by working out, for each pixel centre, a place t from 0 to 1 and the colour
// there. A Blend carries the arguments from either entry point to edit_blend, which checks them,
// fetches the selection's coverage and the gradient's stops once, and hands bands of rows to
// several threads. Each band reads a row, composites the gradient over it, mixes the result with
// the original by coverage and writes it back. The checks must come first, because the arithmetic
// divides by the line's length. The fields' order matters, since the C function fills them by
// position.
struct Blend {
  int mode = 0, paint_mode = 0, shape = 0, repeat = 0;
  double opacity = 100.0, offset = 0.0;
  bool reverse = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The place on the gradient, 0 to 1, of the point (x, y) (drawable coordinates).
double gradient_place(const Blend &blend, double x, double y) {
  const double dx = blend.x2 - blend.x1, dy = blend.y2 - blend.y1;
  // Both lengths are divisors below, which is why check refuses a line whose two ends coincide.
  const double length2 = dx * dx + dy * dy, length = std::sqrt(length2);
  const double px = x - blend.x1, py = y - blend.y1;
  double t = 0.0;
  switch (blend.shape) {
    case kGradientLinear:
      // For the line (0, 0) to (100, 0) and the point (25, 40): 25 * 100 / 10000 = 0.25. The 40
      // sideways has no effect, and points behind the start come out negative.
      t = (px * dx + py * dy) / length2;
      break;
    case kGradientBilinear:
      // Dropping the sign mirrors the gradient about the start: 25 behind it gives 0.25 just as 25
      // ahead does.
      t = std::fabs(px * dx + py * dy) / length2;
      break;
    case kGradientRadial:
      // With a line of length 100, a point 30 across and 40 down is 50 away, so t = 0.5.
      t = std::sqrt(px * px + py * py) / length;
      break;
    case kGradientSquare:
      // The same point gives max(30, 40) / 100 = 0.4, so places of equal t form squares instead of
      // circles.
      t = std::max(std::fabs(px), std::fabs(py)) / length;
      break;
    case kGradientConicalSymmetric: {
      const double r = std::sqrt(px * px + py * py);
      // Rounding can push the cosine slightly past 1, for which acos gives NaN, hence the clamp.
      // The start itself has no direction and takes 0. At right angles to the line t is 0.5, and
      // straight behind it 1.
      t = r > 0.0 ? std::acos(std::clamp((px * dx + py * dy) / (r * length), -1.0, 1.0)) / M_PI
                  : 0.0;
      break;
    }
    default: {  // conical asymmetric: the angle from the line's direction, clockwise on screen
      // The arguments are the cross and dot products of the line and the point. As y grows
      // downward, a positive angle is clockwise: for a line to the right, a point straight below
      // gives a quarter turn, 0.25, and one straight above gives -90 degrees, made 270 by the next
      // line, so 0.75.
      double angle = std::atan2(dx * py - dy * px, dx * px + dy * py);
      if (angle < 0.0) angle += 2.0 * M_PI;
      t = angle / (2.0 * M_PI);
    }
  }
  const double offset = blend.offset / 100.0;
  // With an offset of 20 percent, 0.6 becomes 0.5 and 0.1 becomes -0.125, left for the repeat or
  // the clamp to settle. At 100 percent the division would be by 0, so the gradient turns into a
  // hard step at t = 1.
  if (offset > 0.0) t = offset < 1.0 ? (t - offset) / (1.0 - offset) : (t >= 1.0 ? 1.0 : 0.0);
  if (blend.repeat == kRepeatSawtooth) {
    // 1.25 becomes 0.25 and -0.125 becomes 0.875; exactly 1 wraps to 0.
    t -= std::floor(t);
  } else if (blend.repeat == kRepeatTriangular) {
    // One period is 2 long, up and then down: 1.25 becomes 0.75. Taking the size first makes
    // negative places mirror the positive ones, so -0.125 becomes 0.125.
    t = std::fmod(std::fabs(t), 2.0);
    if (t > 1.0) t = 2.0 - t;
  }
  // For no repeat this is what holds places beyond either end at the end colours. Reversing comes
  // last, so it flips the finished place, after offset and repeat.
  t = std::clamp(t, 0.0, 1.0);
  return blend.reverse ? 1.0 - t : t;
}

// Two modes name fixed gradients; any other value takes the context's, so the mode's range has to
// be checked beforehand. An empty result is what check treats as a gradient that does not exist.
std::vector<GradientStop> blend_stops(int mode) {
  if (mode == kBlendFgBgRgb) return gradient_stops("FG to BG (RGB)");
  if (mode == kBlendFgTransparent) return gradient_stops("FG to Transparent");
  return gradient_stops(context().gradient);
}

bool check(const Drawable &drawable, const Blend &blend) {
  // Channel kinds are let through before their type is looked at; the indexed test is only for the
  // others.
  if (!drawable.is_channel_kind() && is_indexed_type(drawable.type))
    return refuse("drawable " + id_text(drawable.id) +
                  " is indexed; gradients fill RGB and gray drawables");
  if (!code_in_range("blend-mode", blend.mode, kBlendFgBgRgb, kBlendCustom,
                     "0 (FG to BG RGB) to 2 (the context's gradient)") ||
      !code_in_range("paint-mode", blend.paint_mode, kModeNormal, kModeGrainMerge,
                     "0 (normal) to 21 (grain merge)") ||
      !code_in_range("gradient-type", blend.shape, kGradientLinear, kGradientConicalAsymmetric,
                     "0 (linear) to 5 (conical asymmetric)") ||
      !code_in_range("repeat", blend.repeat, kRepeatNone, kRepeatTriangular,
                     "0 (none) to 2 (triangular)"))
    return false;
  // Written as a negated range so that NaN, for which each comparison is false, is refused as
  // well.
  if (!(blend.opacity >= 0.0 && blend.opacity <= 100.0))
    return refuse("opacity must be from 0 to 100");
  if (!(blend.offset >= 0.0 && blend.offset <= 100.0))
    return refuse("offset must be from 0 to 100");
  if (!finite_argument("x1", blend.x1) || !finite_argument("y1", blend.y1) ||
      !finite_argument("x2", blend.x2) || !finite_argument("y2", blend.y2))
    return false;
  if (blend.x1 == blend.x2 && blend.y1 == blend.y2)
    return refuse("the line from (x1, y1) to (x2, y2) has no length");
  // This lookup comes after the range check on the mode, and makes sure sample_stops is not given
  // an empty list later.
  if (blend_stops(blend.mode).empty())
    return refuse("the context's gradient '" + context().gradient + "' does not exist");
  return true;
}

// One band of rows [y0, y1) of the part: read, composited, mixed by coverage, written.
void blend_rows(Drawable &drawable, const EditArea &area, const Blend &blend,
                const std::vector<GradientStop> &stops, int y0, int y1) {
  const Rect &part = area.part;
  const int bpp = drawable.pixels.bpp();
  const bool alpha = !drawable.is_channel_kind() && drawable.has_alpha();
  const bool keep_alpha = alpha && alpha_locked(drawable);
  // The canvas rows carry an alpha byte whether or not the drawable has one: RGBA has 3 channels
  // and 4 canvas bytes, while a one-byte channel has 1 and 2.
  const int channels = alpha ? bpp - 1 : bpp, canvas_bpp = channels + 1;
  const int paint_type = channels == 3 ? 1 : 3;  // RGBA or GRAYA: the colour and its alpha
  // Percent to a byte, rounded: 50 gives 127.5, so 128.
  const int opacity = int(std::lround(blend.opacity * 255.0 / 100.0));
  const Rect where = image_area(drawable);
  const std::size_t width = std::size_t(part.width);
  // Row buffers owned by this band and reused for each of its rows, so threads share none.
  // original stays unchanged through the row, as locked alpha and the mixing by coverage both need
  // the old pixels.
  std::vector<guint8> original(width * bpp), changed(width * bpp), below(width * canvas_bpp),
      above(width * canvas_bpp);
  for (int y = y0; y < y1; ++y) {
    drawable.pixels.read_row(part.x, y, part.width, original.data());
    for (std::size_t i = 0; i < width; ++i) {
      std::memcpy(&below[i * canvas_bpp], &original[i * bpp], std::size_t(channels));
      // A drawable without alpha counts as fully opaque while compositing.
      below[i * canvas_bpp + channels] = alpha ? original[i * bpp + bpp - 1] : 255;
      // The place is taken in the drawable's coordinates, not the part's, so the selection cuts
      // the gradient out without shifting it.
      const double t = gradient_place(blend, part.x + int(i) + 0.5, y + 0.5);
      color_to_pixel(sample_stops(stops, t), paint_type, {}, &above[i * canvas_bpp]);
    }
    // below goes in as the backdrop and comes out as the result, which the next loop reads. The
    // position passed is in image coordinates: the drawable's place plus the pixel's.
    composite_row(blend.paint_mode, channels, false, below.data(), above.data(), opacity,
                  where.x + part.x, where.y + y, part.width);
    for (std::size_t i = 0; i < width; ++i) {
      // Takes back only the colour bytes; the canvas alpha is stored below only if the drawable
      // has one, and a locked alpha is put back from the original.
      std::memcpy(&changed[i * bpp], &below[i * canvas_bpp], std::size_t(channels));
      if (alpha)
        changed[i * bpp + bpp - 1] =
            keep_alpha ? original[i * bpp + bpp - 1] : below[i * canvas_bpp + channels];
    }
    // Coverage starts at the part's top row, not the drawable's: with part.y = 10, row 12 begins
    // at 2 * width. Without a selection the buffer is empty and must not be read.
    if (area.selected)
      blend_by_coverage(original.data(), changed.data(),
                        area.coverage.data() + std::size_t(y - part.y) * width, width, bpp);
    drawable.pixels.write_row(part.x, y, part.width, changed.data());
  }
}

bool edit_blend(gint32 drawable_id, const Blend &blend) {
  Drawable *drawable = edit_target(drawable_id, true);
  if (!drawable || !check(*drawable, blend)) return false;
  try {
    // Taken before the first write, so when the drawable is the selection channel itself, the fill
    // does not change the coverage it is working from.
    const EditArea area = edit_area(*drawable);
    const std::vector<GradientStop> stops = blend_stops(blend.mode);
    ProgressRun run;  // the progress ends with the blend however it was called
    progress_begin("Blending", false);
    const Rect &part = area.part;
    if (!part.empty()) {
      // Bands of the drawable's tile rows, each written by one thread; groups of them between
      // reports of the progress.
      constexpr int kBand = TileStore::kTileHeight;
      // Bands are counted from the drawable's top, so that no two threads write the same tile row.
      // Were tiles 64 rows high, a part of rows 100 to 199 would run from band 1 up to, not
      // including, band 4.
      const int first = part.y / kBand, end = (part.y + part.height - 1) / kBand + 1;
      // Two bands for each thread between progress reports, and at least one, so that the loop
      // moves on.
      const int group = std::max(1, pixel_threads() * 2);
      for (int start = first; start < end; start += group) {
        const int count = std::min(group, end - start);
        parallel_for(std::size_t(count), 1, [&](std::size_t begin, std::size_t finish) {
          for (std::size_t band = begin; band < finish; ++band) {
            // The first and last bands are cut to the part: in that example band 1 covers rows 100
            // to 127 only.
            const int y0 = std::max(part.y, (start + int(band)) * kBand);
            const int y1 = std::min(part.y + part.height, (start + int(band) + 1) * kBand);
            blend_rows(*drawable, area, blend, stops, y0, y1);
          }
        });
        // Bands finished over bands in all, so the last group brings it to exactly 1.
        progress_set_value(double(start + count - first) / (end - first));
      }
    }
    mark_changed(*drawable);
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to blend the drawable");
  }
  return true;
}

const BuiltinRegistrar blend_procedure{
    {"morv-edit-blend",
     "Fills the selection with a gradient.",
     "Fills the drawable inside the image's selection (all of it when nothing is selected) "
     "with a gradient along the line from (x1, y1) to (x2, y2), in drawable coordinates, each "
     "pixel taken at its centre. The gradient: foreground to background (blend-mode 0), "
     "foreground to transparent (1) or the context's gradient (2). Its shape gives each pixel "
     "its place t on it: linear (0, the projection on the line over its length), bi-linear (1, "
     "the same both ways from (x1, y1)), radial (2, the distance from (x1, y1) over the line's "
     "length), square (3, the larger of the distances across and down over the length), "
     "conical symmetric (4, the angle to the line over 180 degrees) or conical asymmetric (5, "
     "the angle from the line, clockwise on screen, over 360 degrees). An offset of p percent "
     "starts the gradient at p% of the way: t becomes (t - p) / (1 - p). Then repeat none (0) "
     "keeps t from 0 to 1, sawtooth (1) repeats it, triangular (2) repeats it forth and back; "
     "reverse runs the gradient from its end. The colour is composited onto the pixel with the "
     "paint mode (a layer mode) and opacity; partly selected pixels take it partly, and a layer "
     "whose alpha is locked keeps its alpha. Indexed drawables are refused.",
     {drawable_param("The drawable to fill"),
      int32_param("blend-mode", "0 FG to BG (RGB), 1 FG to transparent, 2 the context's gradient"),
      int32_param("paint-mode", "The layer mode of the painting, 0 (normal) to 21"),
      int32_param("gradient-type",
                  "0 linear, 1 bi-linear, 2 radial, 3 square, 4 conical "
                  "symmetric, 5 conical asymmetric"),
      float_param("opacity", "The opacity, 0 to 100"),
      float_param("offset", "Where the gradient starts, 0 to 100 percent of the line"),
      int32_param("repeat", "0 none, 1 sawtooth, 2 triangular"),
      int32_param("reverse", "1 to run the gradient from its end"),
      float_param("x1", "The line's start, across"), float_param("y1", "The line's start, down"),
      float_param("x2", "The line's end, across"), float_param("y2", "The line's end, down")},
     {},
     [](ProcCall &call) {
       MorvStatus status;
       Blend blend;
       // The flag sits at position 7, between repeat and the line's ends, so the plain reads below
       // go from 6 to 8.
       if (!flag_argument(call, 7, "reverse", blend.reverse, status)) return status;
       blend.mode = call.int32(1);
       blend.paint_mode = call.int32(2);
       blend.shape = call.int32(3);
       blend.opacity = call.float_(4);
       blend.offset = call.float_(5);
       blend.repeat = call.int32(6);
       blend.x1 = call.float_(8);
       blend.y1 = call.float_(9);
       blend.x2 = call.float_(10);
       blend.y2 = call.float_(11);
       return run_operation(call, [&] { return edit_blend(call.id(0), blend); });
     }}};

}  // namespace
}  // namespace hostsim

gboolean morv_edit_blend(gint32 drawable_ID, gint blend_mode, gint paint_mode, gint gradient_type,
                         gdouble opacity, gdouble offset, gint repeat, gboolean reverse, gdouble x1,
                         gdouble y1, gdouble x2, gdouble y2) try {
  if (hostsim::enter(__func__, drawable_ID, blend_mode, paint_mode, gradient_type, opacity, offset,
                     repeat, reverse, x1, y1, x2, y2))
    return FALSE;
  // Filled by position in the order Blend declares its fields, which puts repeat ahead of opacity,
  // unlike this function's parameters. Reordering the fields would mix up the values. Any nonzero
  // reverse counts as true.
  return hostsim::edit_blend(drawable_ID, {blend_mode, paint_mode, gradient_type, repeat, opacity,
                                           offset, reverse != FALSE, x1, y1, x2, y2});
}
HOSTSIM_CATCH(FALSE)
