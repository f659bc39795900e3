// Selecting shapes and items: rectangles (square or rounded corners), ellipses, polygons, and a
// layer's alpha, a channel or a vectors object; each a morv_image_select_* function and its
// procedure. Shapes are drawn by cairo in image coordinates (x, y the pixel corner: the pixel
// (0, 0) spans 0 to 1), antialiased or by pixel centres, feathered, and combined into the
// selection by the channel operation.
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/core/selection/selection_mask.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// Angles for cairo are in radians and, with y pointing down, grow clockwise on the screen: 0
// points right, kPi / 2 down, kPi left and -kPi / 2 up.
constexpr double kPi = 3.14159265358979323846;

// Kept in doubles, unlike the whole-pixel Rect, because a shape's edges may lie between pixels: x
// 0.5 with width 1 covers half of pixel 0 and half of pixel 1.
struct Box {
  double x, y, width, height;
};

// A shape's box: finite, its size not negative. An empty box selects nothing.
bool check_box(const Box &box) {
  // The bound holds for the size as well as the position, so a sum such as x + width stays within
  // 8 times kMaxImageSize and can't overflow to infinity further on. The finite test comes first
  // because a NaN would pass the comparison.
  for (double v : {box.x, box.y, box.width, box.height})
    if (!std::isfinite(v) || std::fabs(v) > 4.0 * kMaxImageSize)
      return refuse("the shape's x, y, width and height must be finite numbers within " +
                    std::to_string(4 * kMaxImageSize) + " of the image");
  // A size of 0 passes: it is no error but a shape without a path, and the channel operation still
  // runs with the mask that leaves.
  if (box.width < 0.0) return refuse("width " + number_text(box.width) + " is negative");
  if (box.height < 0.0) return refuse("height " + number_text(box.height) + " is negative");
  return true;
}

// The common path of every shape: checks, the drawn mask, the channel operation.
bool select_path(gint32 image_id, int operation, bool antialias, double feather_radius,
                 const std::function<void(cairo_t *)> &path) {
  // These checks come before the mask is made, so a refused call allocates no mask and leaves the
  // selection as it was. Callers check their shape's own numbers before they get here.
  Drawable *selection = selection_channel(image_id);
  if (!selection || !check_operation(operation) || !check_radius("feather-radius", feather_radius))
    return false;
  // The mask takes the selection's size, so a shape reaching past the image is cut at its edges.
  // It is allocated inside the guard because its size grows with the image.
  return memory_guarded([&] {
    Mask mask(selection->width, selection->height);
    // The order matters: the selection changes in apply_mask, which runs after the whole path has
    // been drawn, so a failed drawing leaves the selection untouched.
    return render_path(mask, antialias, path) &&
           apply_mask(*selection, mask, operation, feather_radius);
  });
}

// An ellipse of radii rx, ry about (cx, cy), as a closed path.
void add_ellipse(cairo_t *cr, double cx, double cy, double rx, double ry) {
  // A radius of 0 must not reach cairo_scale: it makes a matrix that can't be inverted, and cairo
  // then keeps the context in an error state in which later drawing does nothing.
  if (rx <= 0.0 || ry <= 0.0) return;
  cairo_save(cr);
  // The transform turns the unit circle into the ellipse. With radii 20 and 10 about (50, 40), the
  // arc's start (1, 0) lands on (70, 40) and its lowest point (0, 1) on (50, 50).
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Without a new sub-path, cairo_arc would draw a line from the current point, if there is one,
  // to the start of the arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
  cairo_close_path(cr);
  // Restoring brings back the old matrix but keeps the path, which isn't part of cairo's saved
  // state; its points were transformed as they were added.
  cairo_restore(cr);
}

// A rectangle whose corners are quarters of an ellipse of radii rx, ry (at most half the sides).
void add_round_rectangle(cairo_t *cr, const Box &box, double rx, double ry) {
  if (box.width <= 0.0 || box.height <= 0.0) return;
  // Larger radii would make neighbouring arcs overlap. A box of 30 by 10 with both radii 8 keeps
  // rx 8 but gets ry 5, so the left and right sides have no straight part left.
  rx = std::min(rx, box.width / 2.0);
  ry = std::min(ry, box.height / 2.0);
  // One radius of 0 is enough to make the corners square, and it must not reach the cairo_scale in
  // corner.
  if (rx <= 0.0 || ry <= 0.0) {
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    return;
  }
  // Adds a quarter turn clockwise from the angle given. The straight sides are not drawn by hand:
  // cairo_arc first adds a line from the current point, the end of the previous corner, to its own
  // start.
  auto corner = [&](double cx, double cy, double from) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0.0, 0.0, 1.0, from, from + kPi / 2.0);
    cairo_restore(cr);
  };
  const double right = box.x + box.width, bottom = box.y + box.height;
  // Leaves no current point, so the first corner starts without a line leading to it.
  cairo_new_sub_path(cr);
  // The corners must follow each other clockwise, top right first, for the joining lines to become
  // the sides. For a box of 30 by 10 at (0, 0) with radii 5 and 2, this arc runs from (25, 0) to
  // (30, 2); the next starts at (30, 8), and the line between them is the right side.
  corner(right - rx, box.y + ry, -kPi / 2.0);
  corner(right - rx, bottom - ry, 0.0);
  corner(box.x + rx, bottom - ry, kPi / 2.0);
  corner(box.x + rx, box.y + ry, kPi);
  // Closing draws the last side, the top one, from the end of the top left corner back to the
  // first arc's start.
  cairo_close_path(cr);
}

// Edges may lie between pixels: x 10.5 with width 4 spans 10.5 to 14.5, so with antialiasing
// columns 10 and 14 are about half selected and 11 to 13 fully.
bool select_rectangle(gint32 image_id, gint operation, gdouble x, gdouble y, gdouble width,
                      gdouble height, gboolean antialias, gdouble feather_radius) {
  const Box box{x, y, width, height};
  if (!check_box(box)) return false;
  return select_path(image_id, operation, antialias, feather_radius, [&](cairo_t *cr) {
    // check_box has refused negative sizes, so what is skipped here is a side of 0.
    if (width > 0.0 && height > 0.0) cairo_rectangle(cr, x, y, width, height);
  });
}

// The radii pass the same check as the feather radius, under their own names. One that passes but
// exceeds half a side isn't refused; add_round_rectangle reduces it.
bool select_round_rectangle(gint32 image_id, gint operation, gdouble x, gdouble y, gdouble width,
                            gdouble height, gdouble corner_radius_x, gdouble corner_radius_y,
                            gboolean antialias, gdouble feather_radius) {
  const Box box{x, y, width, height};
  if (!check_box(box) || !check_radius("corner-radius-x", corner_radius_x) ||
      !check_radius("corner-radius-y", corner_radius_y))
    return false;
  return select_path(image_id, operation, antialias, feather_radius, [&](cairo_t *cr) {
    add_round_rectangle(cr, box, corner_radius_x, corner_radius_y);
  });
}

bool select_ellipse(gint32 image_id, gint operation, gdouble x, gdouble y, gdouble width,
                    gdouble height, gboolean antialias, gdouble feather_radius) {
  if (!check_box(Box{x, y, width, height})) return false;
  return select_path(image_id, operation, antialias, feather_radius, [&](cairo_t *cr) {
    // The box becomes a centre and radii: x 10 and width 5 give centre 12.5 and radius 2.5, so the
    // ellipse touches 10 and 15 exactly. A side of 0 gives a radius of 0, for which add_ellipse
    // adds no path.
    add_ellipse(cr, x + width / 2.0, y + height / 2.0, width / 2.0, height / 2.0);
  });
}

bool select_polygon(gint32 image_id, gint operation, gint num_coords, const gdouble *points,
                    gboolean antialias, gdouble feather_radius) {
  // A null array passes with a count of 0, which the minimum of 3 points below then refuses with a
  // clearer message.
  if (num_coords < 0 || (num_coords > 0 && !points))
    return refuse("points: no coordinates given for num-coords " + std::to_string(num_coords));
  // Tested before the minimum, so 5 coordinates are reported as odd and not as 2 points.
  if (num_coords % 2 != 0)
    return refuse("points: num-coords " + std::to_string(num_coords) +
                  " is odd; the points are pairs of x and y");
  if (num_coords < 6)
    return refuse("points: a polygon needs 3 points at least, not " +
                  std::to_string(num_coords / 2));
  // The bound is that of check_box. The index in the message counts coordinates, not points:
  // coordinate 5 is the y of the third point.
  for (gint i = 0; i < num_coords; ++i)
    if (!std::isfinite(points[i]) || std::fabs(points[i]) > 4.0 * kMaxImageSize)
      return refuse("points: coordinate " + std::to_string(i) + " is not a finite number within " +
                    std::to_string(4 * kMaxImageSize) + " of the image");
  // The path starts at the first pair, so the lines begin at index 2; closing adds the side from
  // the last point to the first. At least 3 whole pairs are certain here, so points[i + 1] stays
  // within num_coords.
  return select_path(image_id, operation, antialias, feather_radius, [&](cairo_t *cr) {
    cairo_move_to(cr, points[0], points[1]);
    for (gint i = 2; i < num_coords; i += 2) cairo_line_to(cr, points[i], points[i + 1]);
    cairo_close_path(cr);
  });
}

// The mask of a layer's alpha (opaque without alpha) or of a channel's values, where it lies in
// the image.
bool select_drawable(Drawable &selection, const Drawable &item, int operation) {
  Mask mask(selection.width, selection.height);
  const Rect area = image_area(item);
  // An item may lie partly or wholly off the image. A 50 by 50 layer at (-10, 5) in a 100 by 100
  // image leaves the 40 by 50 part at (0, 5). With no overlap the mask stays as it was made, and
  // the operation is still applied.
  const Rect inside = intersect(area, Rect{0, 0, selection.width, selection.height});
  if (!inside.empty()) {
    const int bpp = item.pixels.bpp();
    // A channel's values are read whatever has_alpha says of it; the alpha question concerns
    // layers.
    const bool alpha = !item.is_channel_kind() && item.has_alpha();
    // Rows y0 to y1 count from the top of the inside part. The bands can run side by side because
    // each writes its own rows of the mask and has its own row buffer.
    parallel_rows(inside.height, [&](int y0, int y1) {
      std::vector<guint8> row(std::size_t(inside.width) * bpp);
      for (int y = y0; y < y1; ++y) {
        guint8 *out = mask.row(inside.y + y) + inside.x;
        // A layer without alpha counts as fully opaque, so its pixels needn't be read.
        if (!item.is_channel_kind() && !alpha) {
          std::fill(out, out + inside.width, 255);
          continue;
        }
        // Turns image coordinates into the item's own: for the layer at (-10, 5) above, the first
        // row is read from column 10, row 0.
        item.pixels.read_row(inside.x - area.x, inside.y + y - area.y, inside.width, row.data());
        // Takes the last byte of each pixel: the alpha where there is one (offset 3 of 4 bytes),
        // or the value itself in a pixel of one byte.
        for (int x = 0; x < inside.width; ++x) out[x] = row[std::size_t(x) * bpp + bpp - 1];
      }
    });
  }
  // No feathering: the item's own values already say how soft its edges are.
  return apply_mask(selection, mask, operation, 0.0);
}

// Vectors are drawn as a path by vectors_to_selection; layers, masks and channels are copied by
// select_drawable. The kind is looked up first because both sorts of object come in through the
// same ID argument.
bool select_item(gint32 image_id, gint operation, gint32 item_id) {
  Drawable *selection = selection_channel(image_id);
  if (!selection || !check_operation(operation)) return false;
  const ObjectKind kind = registry().kind_of(item_id);
  if (kind == ObjectKind::vectors) {
    const Vectors *vectors = registry().vectors(item_id);
    if (vectors->image_id != image_id)
      return refuse("item: vectors " + id_text(item_id) + " belongs to another image");
    return vectors_to_selection(item_id, operation, TRUE, FALSE, 0.0, 0.0);
  }
  // An ID of another kind, or of nothing, leaves item null and gets the refusal below.
  const Drawable *item = kind == ObjectKind::drawable ? registry().drawable(item_id) : nullptr;
  if (!item)
    return refuse("item: " + id_text(item_id) + " is not a layer, channel or vectors object");
  // The selection would be source and target at once, so it is refused although it is a drawable.
  if (item->kind == DrawableKind::selection)
    return refuse("item: drawable " + id_text(item_id) + " is the selection itself");
  // An item's offsets are measured in its own image, so they give it no place in another one.
  if (item->image_id != image_id)
    return refuse("item: drawable " + id_text(item_id) + " belongs to another image");
  return memory_guarded([&] { return select_drawable(*selection, *item, operation); });
}

ParamSpec operation_param() {
  return int32_param("operation",
                     "How the shape joins the selection: 0 add, 1 subtract, "
                     "2 replace, 3 intersect");
}
ParamSpec antialias_param() {
  return int32_param("antialias",
                     "1 to select the pixels on the edge by how much of each the "
                     "shape covers, 0 by whether the shape holds its centre");
}
ParamSpec feather_param() {
  return float_param("feather-radius",
                     "The radius of the feathering of the edges in pixels "
                     "(0 for none)");
}

// Handlers read arguments by position, so this order is binding: image 0, operation 1, the box 2
// to 5, then the extra parameters, antialias and feather-radius. Without extras the last two are 6
// and 7; with two corner radii they are 8 and 9.
std::vector<ParamSpec> box_params(std::vector<ParamSpec> more) {
  std::vector<ParamSpec> params{image_param(),
                                operation_param(),
                                float_param("x", "The left edge"),
                                float_param("y", "The top edge"),
                                float_param("width", "The width (0 or more)"),
                                float_param("height", "The height (0 or more)")};
  params.insert(params.end(), more.begin(), more.end());
  params.push_back(antialias_param());
  params.push_back(feather_param());
  return params;
}

// The procedure of a shape given by its box alone (image, operation, x, y, width, height,
// antialias, feather-radius).
using BoxShape = bool (*)(gint32, gint, gdouble, gdouble, gdouble, gdouble, gboolean, gdouble);
// The function is a template argument, so the handler needs no capture to know which shape it
// selects.
template <BoxShape select>
BuiltinProcedure box_procedure(const char *name, const char *blurb, const char *help) {
  return {name, blurb, help, box_params({}), {}, [](ProcCall &call) {
            MorvStatus status;
            bool antialias;
            // antialias holds no value until flag_argument succeeds, hence the return before
            // anything uses it.
            if (!flag_argument(call, 6, "antialias", antialias, status)) return status;
            return run_selection_operation(call, [&] {
              return select(call.id(0), call.int32(1), call.float_(2), call.float_(3),
                            call.float_(4), call.float_(5), antialias, call.float_(7));
            });
          }};
}

// Each handler picks its arguments by number from the parameter list beside it, so a parameter
// added or moved means changing both.
const BuiltinRegistrar procedures[] = {
    {box_procedure<select_rectangle>(
        "morv-image-select-rectangle", "Selects a rectangle.",
        "Combines the rectangle from x, y of the size given (image coordinates; edges between "
        "pixels select partly when antialiased) into the selection by the operation, feathered "
        "by the radius.")},
    {{"morv-image-select-round-rectangle",
      "Selects a rectangle with rounded corners.",
      "As morv-image-select-rectangle, each corner a quarter of an ellipse of the corner radii "
      "(at most half the width and height).",
      box_params({float_param("corner-radius-x", "The corners' horizontal radius (0 or more)"),
                  float_param("corner-radius-y", "The corners' vertical radius (0 or more)")}),
      {},
      [](ProcCall &call) {
        MorvStatus status;
        bool antialias;
        if (!flag_argument(call, 8, "antialias", antialias, status)) return status;
        return run_selection_operation(call, [&] {
          return select_round_rectangle(call.id(0), call.int32(1), call.float_(2), call.float_(3),
                                        call.float_(4), call.float_(5), call.float_(6),
                                        call.float_(7), antialias, call.float_(9));
        });
      }}},
    {box_procedure<select_ellipse>(
        "morv-image-select-ellipse", "Selects an ellipse.",
        "Combines the ellipse that fits the rectangle from x, y of the size given into the "
        "selection by the operation, feathered by the radius.")},
    {{"morv-image-select-polygon",
      "Selects a polygon.",
      "Combines the polygon through the points (x, y pairs in image coordinates, 3 points at "
      "least, closed from the last to the first; where its sides cross, the non-zero winding "
      "rule says what is inside) into the selection by the operation, feathered by the radius.",
      {image_param(),
       operation_param(),
       int32_param("num-coords", "The number of coordinates: twice the number of points"),
       {PARAM_FLOATARRAY, "points", "The points: x0, y0, x1, y1, ..."},
       antialias_param(),
       feather_param()},
      {},
      [](ProcCall &call) {
        MorvStatus status;
        bool antialias;
        // antialias is argument 4 here: the count and the array of points take places 2 and 3,
        // where the box shapes have x and y.
        if (!flag_argument(call, 4, "antialias", antialias, status)) return status;
        return run_selection_operation(call, [&] {
          return select_polygon(call.id(0), call.int32(1), call.int32(2),
                                call.arg(3).data.d_floatarray, antialias, call.float_(5));
        });
      }}},
    {{"morv-image-select-item",
      "Selects the shape of a layer, channel or vectors object.",
      "Combines into the selection by the operation: a layer's alpha (all of the layer when it "
      "has none) where the layer lies, a channel's or layer mask's values, or the strokes of a "
      "vectors object filled as morv-vectors-to-selection fills them (antialiased). The item "
      "belongs to the image.",
      {image_param(), operation_param(),
       int32_param("item", "The ID of a layer, channel, layer mask or vectors object")},
      {},
      [](ProcCall &call) {
        return run_selection_operation(
            call, [&] { return select_item(call.id(0), call.int32(1), call.int32(2)); });
      }}},
};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

// The public functions share one pattern: enter comes first and, when it returns true, ends the
// call with the failure value before any work is done; otherwise the function of the same purpose
// above does the work.
gboolean morv_image_select_rectangle(gint32 image_ID, gint operation, gdouble x, gdouble y,
                                     gdouble width, gdouble height, gboolean antialias,
                                     gdouble feather_radius) try {
  if (enter(__func__, image_ID, operation, x, y, width, height, antialias, feather_radius))
    return FALSE;
  return hostsim::select_rectangle(image_ID, operation, x, y, width, height, antialias,
                                   feather_radius);
}
// Completes the function's try block, which spans the whole body, enter included; FALSE is the
// function's failure value.
HOSTSIM_CATCH(FALSE)

gboolean morv_image_select_round_rectangle(gint32 image_ID, gint operation, gdouble x, gdouble y,
                                           gdouble width, gdouble height, gdouble corner_radius_x,
                                           gdouble corner_radius_y, gboolean antialias,
                                           gdouble feather_radius) try {
  if (enter(__func__, image_ID, operation, x, y, width, height, corner_radius_x, corner_radius_y,
            antialias, feather_radius))
    return FALSE;
  return hostsim::select_round_rectangle(image_ID, operation, x, y, width, height, corner_radius_x,
                                         corner_radius_y, antialias, feather_radius);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_select_ellipse(gint32 image_ID, gint operation, gdouble x, gdouble y,
                                   gdouble width, gdouble height, gboolean antialias,
                                   gdouble feather_radius) try {
  if (enter(__func__, image_ID, operation, x, y, width, height, antialias, feather_radius))
    return FALSE;
  return hostsim::select_ellipse(image_ID, operation, x, y, width, height, antialias,
                                 feather_radius);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_select_polygon(gint32 image_ID, gint operation, gint num_coords,
                                   const gdouble *points, gboolean antialias,
                                   gdouble feather_radius) try {
  if (enter(__func__, image_ID, operation, num_coords, hostsim::log_doubles(points, num_coords),
            antialias, feather_radius))
    return FALSE;
  return hostsim::select_polygon(image_ID, operation, num_coords, points, antialias,
                                 feather_radius);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_select_item(gint32 image_ID, gint operation, gint32 item_ID) try {
  if (enter(__func__, image_ID, operation, item_ID)) return FALSE;
  return hostsim::select_item(image_ID, operation, item_ID);
}
HOSTSIM_CATCH(FALSE)
