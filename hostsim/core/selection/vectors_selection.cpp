// A vectors object into its image's selection: cairo fills the strokes (non-zero rule) into a
// mask of the image's size, optionally feathered, which a channel operation combines into the
// selection.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "hostsim/core/filters/gaussian.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/model/vectors_common.h"
#include "hostsim/core/selection/vectors_path.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// cairo surfaces stay below its 32767-pixel limit: the mask is rendered in bands.
constexpr int kBand = 4096;

// Coverage 0 to 255 of every pixel of a width x height mask, rows top first.
bool render(const Vectors &vectors, int width, int height, bool antialias,
            PixelVector<guint8> &mask) {
  mask.assign(std::size_t(width) * height, 0);
  for (int top = 0; top < height; top += kBand) {
    for (int left = 0; left < width; left += kBand) {
      const int w = std::min(kBand, width - left), h = std::min(kBand, height - top);
      cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return refuse("not enough memory to render the path");
      }
      cairo_t *cr = cairo_create(surface);
      cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_translate(cr, -left, -top);
      add_vectors_path(cr, vectors, true);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      const unsigned char *data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < h; ++y)
        std::copy(data + std::size_t(y) * stride, data + std::size_t(y) * stride + w,
                  mask.begin() + std::ptrdiff_t(std::size_t(top + y) * width + left));
      cairo_surface_destroy(surface);
    }
  }
  return true;
}

// The deviation of a gaussian whose tails fall to 1/255 of its centre at the radius; 0 (no
// blur) for a radius below one pixel.
double feather_sigma(double radius) {
  return radius < 1.0 ? 0.0 : radius / std::sqrt(2.0 * std::log(255.0));
}

// Blurs the mask; outside it counts as 0.
void feather(PixelVector<guint8> &mask, int width, int height, double radius_x, double radius_y) {
  FloatPixels values(width, height, 1);
  for (int y = 0; y < height; ++y)
    std::copy(mask.begin() + std::ptrdiff_t(std::size_t(y) * width),
              mask.begin() + std::ptrdiff_t(std::size_t(y + 1) * width), values.row(y));
  gaussian_blur(values, feather_sigma(radius_x), feather_sigma(radius_y), GaussEdge::zero);
  for (int y = 0; y < height; ++y) {
    const float *in = values.row(y);
    for (int x = 0; x < width; ++x)
      mask[std::size_t(y) * width + x] = guint8(std::clamp(in[x], 0.0f, 255.0f) + 0.5f);
  }
}

bool to_selection(gint32 vectors_id, gint operation, gboolean antialias, gboolean feathered,
                  double radius_x, double radius_y) {
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return false;
  Image *image = find_image(vectors->image_id);
  if (!image) return false;
  Drawable *selection = registry().drawable(image->selection);
  if (!selection) return refuse("image " + id_text(image->id) + " has no selection");
  if (operation < kChannelAdd || operation > kChannelIntersect)
    return refuse("unknown channel operation " + std::to_string(operation) + " (0 to 3)");
  if (feathered && !(radius_x >= 0.0 && radius_y >= 0.0 && radius_x <= kMaxImageSize &&
                     radius_y <= kMaxImageSize))
    return refuse("feather radii must be from 0 to " + std::to_string(kMaxImageSize));
  try {
    PixelVector<guint8> mask;
    if (!render(*vectors, selection->width, selection->height, antialias, mask)) return false;
    if (feathered) feather(mask, selection->width, selection->height, radius_x, radius_y);
    Drawable rendered;
    rendered.width = selection->width;
    rendered.height = selection->height;
    rendered.bpp = 1;
    rendered.pixels = TileStore(selection->width, selection->height, 1);
    rendered.pixels.write_rect({0, 0, selection->width, selection->height}, mask.data());
    return combine_channels(*selection, rendered, operation, 0, 0);
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to render the path");
  }
}

const BuiltinRegistrar to_selection_procedure{
    {"morv-vectors-to-selection",
     "Makes a selection from a vectors object.",
     "Fills the strokes (non-zero winding rule, open strokes as if closed) into the image's "
     "selection by a channel operation: 0 add, 1 subtract, 2 replace, 3 intersect. Antialiased "
     "edges select pixels partly; feathering blurs the edges over the radii.",
     {vectors_param(), int32_param("operation", "0 add, 1 subtract, 2 replace, 3 intersect"),
      int32_param("antialias", "1 for antialiased edges"),
      int32_param("feather", "1 to feather the edges"),
      float_param("feather-radius-x", "The horizontal feather radius"),
      float_param("feather-radius-y", "The vertical feather radius")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] {
         return to_selection(call.id(0), call.int32(1), call.int32(2), call.int32(3),
                             call.float_(4), call.float_(5));
       });
     }}};

}  // namespace

void add_vectors_path(cairo_t *cr, const Vectors &vectors, bool close_open) {
  for (const Stroke &stroke : vectors.strokes) {
    const auto &p = stroke.points;
    const std::size_t anchors = p.size() / 3;
    if (anchors == 0) continue;
    cairo_move_to(cr, p[1].x, p[1].y);
    for (std::size_t i = 1; i <= anchors; ++i) {
      if (i == anchors && !stroke.closed) break;
      const std::size_t next = i % anchors;
      cairo_curve_to(cr, p[3 * (i - 1) + 2].x, p[3 * (i - 1) + 2].y, p[3 * next].x, p[3 * next].y,
                     p[3 * next + 1].x, p[3 * next + 1].y);
    }
    if (stroke.closed || close_open) cairo_close_path(cr);
  }
}

}  // namespace hostsim

gboolean morv_vectors_to_selection(gint32 vectors_ID, gint operation, gboolean antialias,
                                   gboolean feather, gdouble feather_radius_x,
                                   gdouble feather_radius_y) try {
  if (hostsim::enter(__func__, vectors_ID, operation, antialias, feather, feather_radius_x,
                     feather_radius_y))
    return FALSE;
  return hostsim::to_selection(vectors_ID, operation, antialias, feather, feather_radius_x,
                               feather_radius_y);
}
HOSTSIM_CATCH(FALSE)
