// Drawable transforms: flip, rotate, scale, shear, perspective, the 2-D transform and the general
// matrix, each as a morv_drawable_transform_* function and its procedure. With part of the
// image selected, the selected part of the drawable is cut into a floating selection and that
// is transformed; otherwise the drawable itself, a layer's mask with it.
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/context.h"
#include "hostsim/core/model/image_common.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/pixels/selection_cut.h"
#include "hostsim/core/pixels/transform.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"
#include "hostsim/tile_store.h"

namespace hostsim {
namespace {

// The interpolation of the _default forms when they are asked to interpolate.
constexpr int kDefaultInterpolation = kInterpolationCubic;

// The starting values are what the shorter forms fall back on: default_options and exact_options
// leave direction, supersampling and recursion level as they are here, so those forms run forward
// with one sample per pixel.
struct TransformOptions {
  int direction = kTransformForward;
  int interpolation = kInterpolationNone;
  bool supersample = false;
  int recursion_level = 3;
  int clip = kClipAdjust;
};

// The values go in by position, so the order of the fields in TransformOptions must stay
// direction, interpolation, supersample, recursion level, clip. Two swapped int fields would still
// compile.
TransformOptions full_options(int direction, int interpolation, gboolean supersample,
                              int recursion_level, int clip) {
  // A gboolean is an int, so any nonzero value counts as true here.
  return {direction, interpolation, supersample != FALSE, recursion_level, clip};
}

// Callers of this form choose between no interpolation and one fixed kind, and pick a clip mode;
// the rest keeps the starting values of TransformOptions.
TransformOptions default_options(gboolean interpolate, int clip) {
  TransformOptions options;
  options.interpolation = interpolate ? kDefaultInterpolation : kInterpolationNone;
  options.clip = clip;
  return options;
}

// The simple flip and rotate move whole pixels.
TransformOptions exact_options(int clip) { return default_options(FALSE, clip); }

// Called by transform before a matrix is built or a pixel read, so a refused option leaves the
// drawable as it was. Each refusal names the value received and the accepted ones.
bool valid_options(const TransformOptions &options) {
  if (options.direction != kTransformForward && options.direction != kTransformBackward)
    return refuse("unknown transform direction " + std::to_string(options.direction) +
                  " (0 forward, 1 backward)");
  // The range test relies on the interpolation constants being consecutive, from none to Lanczos.
  // A new kind has to extend both the upper limit and the text of the message.
  if (options.interpolation < kInterpolationNone || options.interpolation > kInterpolationLanczos)
    return refuse("unknown interpolation " + std::to_string(options.interpolation) + " (0 to 3)");
  // These are the modes a caller may ask for. transform_whole sets kClipKeep itself for channels,
  // after this check has passed.
  if (options.clip < kClipAdjust || options.clip > kClipCropWithAspect)
    return refuse("unknown clip mode " + std::to_string(options.clip) +
                  " (0 adjust, 1 clip, 2 crop to result, 3 crop with aspect)");
  return true;
}

// The matrix of a transform for the area being transformed (image coordinates), or nothing
// with a refusal.
using MatrixFor = std::function<std::optional<Matrix3>(const Rect &area)>;

// The pixels of `pixels` (lying at `area`) transformed onto `bounds`. Indexed pixels are not
// colours: they take the nearest pixel, one sample each.
std::optional<TileStore> transformed_pixels(const TileStore &pixels, int type, bool alpha,
                                            const guint8 *outside, const Rect &area,
                                            const Matrix3 &matrix, const Rect &bounds,
                                            const TransformOptions &options) {
  // An average of two palette indices is the index of some unrelated colour: halfway between
  // entries 2 and 4 lies entry 3, which may look like neither. So interpolation and supersampling
  // are both switched off, whatever the caller asked for.
  const bool indexed = is_indexed_type(type);
  // SampleSource holds only a pointer to the pixels, so they must live until resample returns. A
  // temporary passed as `pixels`, as transform_selected does, lasts long enough because it is
  // destroyed at the end of the full calling expression.
  return resample(SampleSource{&pixels, area, alpha, outside}, matrix, bounds,
                  indexed ? kInterpolationNone : options.interpolation,
                  options.supersample && !indexed, options.recursion_level);
}

// Transforms the drawable itself; a layer's mask follows it. Channels of every kind keep their
// bounds, as they have no place of their own in the image.
gint32 transform_whole(Drawable &drawable, const Matrix3 &matrix, const Rect &area,
                       const TransformOptions &options) {
  // The clip mode of the caller does not apply to channels, masks and other channel kinds; for
  // them it is replaced here, so the result has the size it had before.
  const int clip = drawable.is_channel_kind() ? int(kClipKeep) : options.clip;
  std::optional<Rect> bounds = transformed_bounds(matrix, area, clip);
  // Nothing has been changed at this point, so giving up needs no clean-up.
  if (!bounds) return -1;
  // The value for target pixels that no source pixel reaches. Zeros mean transparent for a
  // drawable with alpha and 0 for a channel; an opaque layer has no way to be transparent and
  // takes the background colour instead. Four bytes hold the largest pixel, RGB with alpha.
  guint8 outside[4] = {0, 0, 0, 0};
  if (!drawable.is_channel_kind() && !drawable.has_alpha())
    color_to_pixel(context().background, drawable.type, colormap_of(drawable), outside);
  // Only a layer can bring a mask along. When the drawable is itself a mask, it is a channel kind
  // and is transformed alone.
  Drawable *mask = drawable.kind == DrawableKind::layer ? mask_of(drawable) : nullptr;
  // This has to come before the pixels are read below, so that what is held in tile copies takes
  // part in the transform. The mask has copies of its own and needs its own call.
  write_back_tile_copies(drawable);
  if (mask) write_back_tile_copies(*mask);
  std::optional<TileStore> pixels =
      transformed_pixels(drawable.pixels, drawable.type, drawable.has_alpha(), outside, area,
                         matrix, *bounds, options);
  std::optional<TileStore> mask_pixels;
  // Where the transformed mask has no source it becomes 0, which hides the layer there.
  const guint8 unmasked[1] = {0};
  if (mask)
    mask_pixels = transformed_pixels(mask->pixels, mask->type, false, unmasked, area, matrix,
                                     *bounds, options);
  // Both results must exist before either is put in place. Replacing the layer first and then
  // failing on the mask would leave the two with different sizes or contents. The mask went
  // through the same area, matrix and bounds, so the sizes agree.
  if (!pixels || (mask && !mask_pixels)) return refuse_memory_id("not enough memory to transform");
  replace_pixels(drawable, std::move(*pixels));
  if (mask) replace_pixels(*mask, std::move(*mask_pixels));
  // The new pixels start at the corner of `bounds`, which may differ from the old corner: a layer
  // turned about its centre usually grows past its old edges. Without the move the image would
  // show it in the wrong place.
  if (drawable.kind == DrawableKind::layer) place_layer(drawable, bounds->x, bounds->y);
  mark_changed(drawable);
  // The drawable is changed in place, so the ID returned is the one that came in.
  // transform_selected returns the ID of a new layer instead.
  return drawable.id;
}

}  // namespace

// The type of the floating selection cut from a drawable: a layer's type with alpha; for a
// channel of any kind the gray or RGB type with alpha of its image. Nothing with a refusal.
std::optional<int> floating_type(const Drawable &drawable, const Image &image) {
  // Each type without alpha is directly followed by the same type with alpha, so adding 1 adds the
  // alpha: RGB is 0 and becomes 1, gray is 2 and becomes 3.
  if (!drawable.is_channel_kind()) return drawable.has_alpha() ? drawable.type : drawable.type + 1;
  // A channel holds an intensity, not a palette index, so its bytes would have no meaning as
  // pixels of an indexed layer.
  if (image.base_type == int(ImageBaseType::indexed)) {
    refuse("a channel of an indexed image cannot be cut into a floating selection");
    return std::nullopt;
  }
  // Indexed images have already been turned away, so what is not RGB here is gray.
  return image.base_type == int(ImageBaseType::rgb) ? 1 : 3;
}

// The selected part of the drawable as pixels of the floating type: colour as it is (a
// channel's value in each colour byte), alpha scaled by how much the selection covers.
TileStore cut_pixels(const Drawable &drawable, const Rect &part,
                     const PixelVector<guint8> &coverage, int type) {
  // `part` is in the drawable's own coordinates and `coverage` has one byte for each of its
  // pixels, row by row. `type` should come from floating_type for the same drawable: the copying
  // below relies on the target having the source's colour bytes plus one for alpha.
  const int bpp = drawable.pixels.bpp(), to_bpp = drawable_type_bpp(type);
  // The number of bytes copied per pixel, without the alpha: 3 for RGB whether or not the source
  // has alpha, 1 for gray or indexed.
  const int colors = drawable.has_alpha() ? bpp - 1 : bpp;
  // Widening the first factor makes the whole product a size_t, so a large part does not overflow
  // an int.
  const std::size_t count = std::size_t(part.width) * part.height;
  // Running out of memory in this function surfaces as std::bad_alloc, which transform_selected
  // catches and turns into a refusal.
  PixelVector<guint8> in(count * bpp), out(count * to_bpp);
  drawable.pixels.read_rect(part, in.data());
  for (std::size_t p = 0; p < count; ++p) {
    // With a channel value of 200 and an RGB target the colour bytes become 200, 200, 200; with a
    // gray target it is a single 200.
    const guint8 *from = &in[p * bpp];
    guint8 *to = &out[p * to_bpp];
    if (drawable.is_channel_kind())
      std::memset(to, from[0], std::size_t(to_bpp - 1));
    else
      std::memcpy(to, from, std::size_t(colors));
    // A source without alpha counts as fully opaque, so its new alpha is simply the coverage.
    const int alpha = drawable.has_alpha() ? from[bpp - 1] : 255;
    // Soft selection edges become partly transparent pixels: alpha 255 under coverage 128 gives
    // 128, and alpha 128 under coverage 128 gives about 64.
    to[to_bpp - 1] = guint8(multiply_bytes(alpha, coverage[p]));
  }
  TileStore cut(part.width, part.height, to_bpp);
  // The cut starts at (0, 0) and no longer knows where it came from. The caller hands the position
  // on separately, as the area in image coordinates.
  cut.write_rect(Rect{0, 0, part.width, part.height}, out.data());
  return cut;
}

// Takes the selected part out of the drawable: alpha goes by the coverage; without alpha the
// pixels go towards the background colour, a channel's values towards 0.
void clear_part(Drawable &drawable, const Rect &part, const PixelVector<guint8> &coverage) {
  // The counterpart of cut_pixels and called with the same part and coverage: what the cut took
  // with its alpha is removed here. It has to run after cut_pixels, which would otherwise copy
  // pixels that are already cleared.
  const int bpp = drawable.pixels.bpp();
  const std::size_t count = std::size_t(part.width) * part.height;
  PixelVector<guint8> pixels(count * bpp);
  drawable.pixels.read_rect(part, pixels.data());
  // With alpha the colour bytes stay untouched and only the opacity drops.
  if (!drawable.is_channel_kind() && drawable.has_alpha()) {
    for (std::size_t p = 0; p < count; ++p) {
      guint8 &alpha = pixels[p * bpp + bpp - 1];
      // The coverage is inverted, so this is the share the cut left behind. An opaque pixel under
      // coverage 64 gives the cut alpha 64 and keeps 191 here; at coverage 255 it keeps nothing,
      // and at 0 it is unchanged.
      alpha = guint8(multiply_bytes(alpha, 255 - coverage[p]));
    }
  } else {
    // The zeros stand for a channel. An opaque layer has them overwritten with the background
    // colour in its own pixel format.
    guint8 clear[4] = {0, 0, 0, 0};
    if (!drawable.is_channel_kind())
      color_to_pixel(context().background, drawable.type, colormap_of(drawable), clear);
    // A buffer as large as the part, filled with the clearing pixel, because the blend works on
    // two images of the same size.
    PixelVector<guint8> cleared(count * bpp);
    for (std::size_t p = 0; p < count; ++p) std::memcpy(&cleared[p * bpp], clear, std::size_t(bpp));
    // The blend leaves its result in `cleared`, its second buffer, which is why the two are
    // swapped before the write below. Full coverage gives the clearing value, none gives the old
    // pixel.
    blend_by_coverage(pixels.data(), cleared.data(), coverage.data(), count, bpp);
    pixels.swap(cleared);
  }
  // The first change to the drawable in this function. The buffers have all been allocated by now,
  // so a failure to get them leaves its pixels intact.
  drawable.pixels.write_rect(part, pixels.data());
}

namespace {

// Cuts the selected part of the drawable into a new floating selection above it, transformed.
gint32 transform_selected(Drawable &drawable, const Rect &part, const Matrix3 &matrix,
                          const Rect &area, const TransformOptions &options) {
  // The order of steps keeps a failure harmless: checks first, then the transformed copy, then the
  // new layer, and the source is cleared only once all of those have succeeded.
  Image *image = registry().image(drawable.image_id);
  if (!image) return refuse_id("drawable " + id_text(drawable.id) + " belongs to no image");
  // An image holds one floating selection at a time, and float_layer below would make this a
  // second one.
  if (image->floating_selection >= 0)
    return refuse_id("image " + id_text(image->id) + " already has a floating selection");
  std::optional<int> type = floating_type(drawable, *image);
  if (!type) return -1;
  // The caller's clip mode is used even when the source is a channel, because the result is a
  // layer of its own and is free to change size.
  std::optional<Rect> bounds = transformed_bounds(matrix, area, options.clip);
  if (!bounds) return -1;
  // The pending tile copies go back before the cut reads the pixels and before clear_part rewrites
  // them.
  write_back_tile_copies(drawable);
  std::optional<TileStore> pixels;
  // Declared outside the try block because clear_part needs the same coverage later. Working it
  // out a second time could not be relied on once the image has changed.
  PixelVector<guint8> coverage;
  try {
    coverage = selection_coverage(drawable, part);
    // The floating type has alpha in every case, so the uncovered area is transparent and the
    // background colour plays no part here, unlike in transform_whole.
    const guint8 outside[4] = {0, 0, 0, 0};
    // The area passed is the selected part in image coordinates, which is where the cut pixels
    // lie, although their store starts at (0, 0).
    pixels = transformed_pixels(cut_pixels(drawable, part, coverage, *type), *type, true, outside,
                                area, matrix, *bounds, options);
  } catch (const std::bad_alloc &) {
  }
  // Reached with no pixels in two ways: resample returned nothing, or an exception was swallowed
  // above. Both end in the same refusal, with the source untouched.
  if (!pixels) return refuse_memory_id("not enough memory to transform");
  Drawable *floating = registry().create_layer(*image, "Floating Selection", std::move(*pixels),
                                               *type, 100.0, kModeNormal);
  // The pixels were moved into the call, so a failure here drops the transformed copy; the source
  // still has its own.
  if (!floating) return refuse_id("no ID is left for the floating selection");
  // The bounds are in image coordinates, so the layer lands where the matrix sent the selected
  // part and not where the source drawable begins.
  place_layer(*floating, bounds->x, bounds->y);
  try {
    clear_part(drawable, part, coverage);
  } catch (const std::bad_alloc &) {
    // The new layer must not stay behind when the source could not be cleared: the selected part
    // would then exist twice, and the caller would have no ID for the copy.
    registry().delete_drawable(floating->id);
    return refuse_memory_id("not enough memory to transform");
  }
  // Attached to its drawable last, when nothing that can be refused is left to do.
  float_layer(*image, *floating, drawable.id);
  return floating->id;
}

// The one path of every transform: finds what is transformed, builds and checks its matrix
// (inverted for the backward direction) and transforms it.
gint32 transform(gint32 drawable_id, const MatrixFor &matrix_for, const TransformOptions &options) {
  // Each of the geometry functions below ends up here. They differ only in the function they pass,
  // which is called once the area is known, so that centres and sizes can be taken from what is
  // really transformed.
  Drawable *drawable = find_drawable(drawable_id);
  if (!drawable || !valid_options(options)) return -1;
  // The selection bears on drawables that are part of the image, but not on the image's
  // floating selection, which is transformed as it is, nor on the selection channel itself.
  const Image *image = registry().image(drawable->image_id);
  // Three cases follow from this: no value means the drawable is transformed whole, an empty
  // rectangle means there is a selection that misses the drawable, and any other rectangle is the
  // part to cut out.
  std::optional<Rect> part;
  if (image && image->floating_selection != drawable_id && registry().is_attached(*drawable))
    part = selected_part(*drawable);
  // A selection that lies elsewhere is refused rather than ignored; falling through would
  // transform the whole drawable although the user had selected something else.
  if (part && part->empty())
    return refuse_id("the selection does not touch drawable " + id_text(drawable_id));
  Rect area = image_area(*drawable);
  // The part is relative to the drawable, the matrices work in image coordinates. For a layer at
  // (100, 50) with a selected part at (10, 20) of 30 by 40, the area is (110, 70) with the same
  // size.
  if (part) area = Rect{area.x + part->x, area.y + part->y, part->width, part->height};
  // The function makes its own refusal when it returns nothing, so no second message is added.
  std::optional<Matrix3> matrix = matrix_for(area);
  if (!matrix) return -1;
  // Tested before the inverse is taken, so that a NaN or infinite argument gets this message and
  // not the one about a singular matrix.
  if (!matrix->finite()) return refuse_id("the transform has a coefficient that is not a number");
  // The inverse is required for the forward direction too: a matrix without one flattens the
  // drawable to a line or a point, as a scale factor of 0 does.
  std::optional<Matrix3> inverse = matrix->inverse();
  if (!inverse) return refuse_id("the transform matrix is singular: it has no inverse");
  // Backward undoes what forward would do. If the geometry maps 100 pixels onto 200, backward maps
  // 100 onto 50.
  if (options.direction == kTransformBackward) matrix = inverse;
  // The part stays in drawable coordinates for reading and clearing pixels, while the area gives
  // the same rectangle in image coordinates for the matrix.
  if (part) return transform_selected(*drawable, *part, *matrix, area, options);
  return transform_whole(*drawable, *matrix, area, options);
}

// `matrix` about a point: the point stays where it is.
Matrix3 about(double x, double y, const Matrix3 &matrix) {
  // Matrices apply from right to left: the point is moved to the origin, the matrix acts, and the
  // point is moved back. Mirroring with scaling(-1, 1) about x = 10 takes 4 to -6, then to 6, then
  // to 16.
  return Matrix3::translation(x, y) * matrix * Matrix3::translation(-x, -y);
}

// Dividing by 2.0 keeps the half: a width of 5 starting at 10 has its centre at 12.5, the middle
// of its third pixel.
double center_x(const Rect &area) { return area.x + area.width / 2.0; }
double center_y(const Rect &area) { return area.y + area.height / 2.0; }

// Mirrors about the line through (x0, y0) and (x1, y1).
gint32 flip(gint32 id, double x0, double y0, double x1, double y1,
            const TransformOptions &options) {
  // The area is not used: the axis is given in image coordinates and holds for the drawable and
  // for a selected part alike.
  return transform(
      id,
      [=](const Rect &) -> std::optional<Matrix3> {
        // `length` is the squared length of the axis. The products below are divided by it, so no
        // square root is needed and the distance between the two points has no effect.
        const double dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
        // Written as a negation so that NaN is refused as well: every comparison with NaN is
        // false, and `length <= 0.0` would let it through.
        if (!(length > 0.0)) {
          refuse("the flip axis needs two different points");
          return std::nullopt;
        }
        // Starts as the identity, so the coefficients not set below leave the third row and column
        // neutral.
        Matrix3 mirror;
        // The reflection about a line through the origin with direction (dx, dy). A vertical axis
        // (0, 2) gives -1, 0, 0, 1, which negates x; a diagonal (1, 1) gives 0, 1, 1, 0, which
        // swaps x and y. The call to about() then puts the line through (x0, y0).
        mirror.m[0][0] = (dx * dx - dy * dy) / length;
        mirror.m[0][1] = mirror.m[1][0] = 2.0 * dx * dy / length;
        mirror.m[1][1] = (dy * dy - dx * dx) / length;
        return about(x0, y0, mirror);
      },
      options);
}

// Horizontal: mirrors left to right about the vertical line at `axis`; vertical: top to bottom
// about the horizontal line at `axis`. auto_center takes the centre of what is flipped.
gint32 flip_simple(gint32 id, int flip_type, gboolean auto_center, double axis, int clip) {
  // The flip type is checked inside the function, so an unknown drawable is reported before an
  // unknown type.
  return transform(
      id,
      [=](const Rect &area) -> std::optional<Matrix3> {
        if (flip_type != 0 && flip_type != 1) {
          refuse("unknown flip type " + std::to_string(flip_type) + " (0 horizontal, 1 vertical)");
          return std::nullopt;
        }
        const bool horizontal = flip_type == 0;
        // The centre comes from the area, so with a selection the selected part is mirrored in
        // place and not across the whole drawable. `axis` is ignored then.
        const double at = auto_center ? (horizontal ? center_x(area) : center_y(area)) : axis;
        const Matrix3 mirror = horizontal ? Matrix3::scaling(-1, 1) : Matrix3::scaling(1, -1);
        // An axis of 12.25 would send the edge at 10 to 14.5, in the middle of a pixel, hence the
        // snapping. The 0 for the other coordinate is arbitrary, since the mirror leaves that
        // direction alone and the two translations cancel.
        return snapped_to_pixels(horizontal ? about(at, 0, mirror) : about(0, at, mirror), area);
      },
      exact_options(clip));
}

// Clockwise by `angle` radians about (cx, cy), or the centre of what is rotated.
gint32 rotate(gint32 id, double angle, gboolean auto_center, int cx, int cy,
              const TransformOptions &options) {
  // The given centre is a pair of ints and so lies on a pixel corner, while the automatic one may
  // lie on a half. With auto_center set, cx and cy are ignored.
  return transform(
      id,
      [=](const Rect &area) -> std::optional<Matrix3> {
        return auto_center ? about(center_x(area), center_y(area), Matrix3::rotation(angle))
                           : about(cx, cy, Matrix3::rotation(angle));
      },
      options);
}

// Clockwise by 90 (0), 180 (1) or 270 (2) degrees, moving whole pixels.
gint32 rotate_simple(gint32 id, int rotate_type, gboolean auto_center, int cx, int cy, int clip) {
  return transform(
      id,
      [=](const Rect &area) -> std::optional<Matrix3> {
        // The linear part of each turn, as rows. With y pointing down, the first takes (1, 0) to
        // (0, 1), so right becomes down, which is clockwise. Written out as whole numbers they are
        // exact, whereas the cosine of a quarter turn computed in floating point is not quite 0.
        static const double turns[3][2][2] = {
            {{0, -1}, {1, 0}}, {{-1, 0}, {0, -1}}, {{0, 1}, {-1, 0}}};
        // This test must come before the table is read, as rotate_type is used as an index below.
        if (rotate_type < 0 || rotate_type > 2) {
          refuse("unknown rotation " + std::to_string(rotate_type) +
                 " (0 by 90, 1 by 180, 2 by 270 degrees)");
          return std::nullopt;
        }
        Matrix3 turn;
        // Fills the upper left 2 by 2 block; the rest of the matrix remains that of the identity.
        for (int r = 0; r < 2; ++r)
          for (int c = 0; c < 2; ++c) turn.m[r][c] = turns[rotate_type][r][c];
        const Matrix3 matrix =
            auto_center ? about(center_x(area), center_y(area), turn) : about(cx, cy, turn);
        // Needed when width and height are not both odd or both even. An area of 5 by 4 at the
        // origin has its centre at (2.5, 2), and a turn by 90 degrees sends its corner (0, 0) to
        // (4.5, -0.5), half a pixel off the grid.
        return snapped_to_pixels(matrix, area);
      },
      exact_options(clip));
}

// Onto the rectangle from (x0, y0) to (x1, y1).
gint32 scale(gint32 id, double x0, double y0, double x1, double y1,
             const TransformOptions &options) {
  return transform(
      id,
      [=](const Rect &area) -> std::optional<Matrix3> {
        // The source is given as a corner and a size, the target as two corners: x0 = 10 and x1 =
        // 30 make a result 20 wide. If two opposite edges coincide, the matrix is singular and
        // transform refuses it.
        return Matrix3::rect_to_rect(area.x, area.y, area.width, area.height, x0, y0, x1, y1);
      },
      options);
}

// Horizontal (0): rows slide sideways, the bottom edge by magnitude / 2 to the right of the
// centre and the top edge as far to the left; vertical (1): columns slide, the right edge down.
gint32 shear(gint32 id, int shear_type, double magnitude, const TransformOptions &options) {
  return transform(
      id,
      [=](const Rect &area) -> std::optional<Matrix3> {
        if (shear_type != 0 && shear_type != 1) {
          refuse("unknown shear type " + std::to_string(shear_type) +
                 " (0 horizontal, 1 vertical)");
          return std::nullopt;
        }
        // One coefficient off the diagonal makes one coordinate depend on the other. With
        // magnitude 20 and height 100 it is 0.2, so the bottom edge, 50 below the centre, moves 10
        // to the right, and the top edge 10 to the left.
        Matrix3 slant;
        if (shear_type == 0)
          slant.m[0][1] = magnitude / area.height;
        else
          slant.m[1][0] = magnitude / area.width;
        // Taken about the centre so that the middle row or column stays put and the two far edges
        // share the movement equally.
        return about(center_x(area), center_y(area), slant);
      },
      options);
}

// The corners top left, top right, bottom left, bottom right to the four points, in order.
gint32 perspective(gint32 id, double x0, double y0, double x1, double y1, double x2, double y2,
                   double x3, double y3, const TransformOptions &options) {
  // The lambda copies both arrays, so they remain valid whenever it is called. Note the order of
  // the corners: row by row, not around the outline.
  const std::array<double, 4> xs{{x0, x1, x2, x3}}, ys{{y0, y1, y2, y3}};
  return transform(
      id,
      [=](const Rect &area) -> std::optional<Matrix3> {
        // Gives the matrix that takes the corners of the unit square to the four points, or
        // nothing when there is none.
        std::optional<Matrix3> square = unit_square_to(xs.data(), ys.data());
        if (!square) {
          refuse("the perspective points enclose no area: three of them lie on one line");
          return std::nullopt;
        }
        // The right factor acts first: it brings the area to the unit square, from which `square`
        // leads on to the four points. For an area at (10, 20) of 100 by 50, the point (60, 45)
        // becomes (0.5, 0.5) on the way.
        return *square * Matrix3::rect_to_rect(area.x, area.y, area.width, area.height, 0, 0, 1, 1);
      },
      options);
}

// The source point to the destination point, scaled and then turned clockwise about it.
gint32 transform_2d(gint32 id, double source_x, double source_y, double scale_x, double scale_y,
                    double angle, double dest_x, double dest_y, const TransformOptions &options) {
  return transform(
      id,
      [=](const Rect &) -> std::optional<Matrix3> {
        // Read from right to left: source point to the origin, scale, turn, then out to the
        // destination. With source (10, 10), scale 2, angle 0 and destination (50, 50), the point
        // (15, 10) becomes (5, 0), then (10, 0), then (60, 50). Scaling after the turn would
        // stretch along the image's axes instead of the drawable's.
        return Matrix3::translation(dest_x, dest_y) * Matrix3::rotation(angle) *
               Matrix3::scaling(scale_x, scale_y) * Matrix3::translation(-source_x, -source_y);
      },
      options);
}

// Nine coefficients, row by row.
gint32 transform_matrix(gint32 id, double c00, double c01, double c02, double c10, double c11,
                        double c12, double c20, double c21, double c22,
                        const TransformOptions &options) {
  // The third column holds the translation and the third row the perspective; for a plain affine
  // transform that row is 0, 0, 1. The matrix works on image coordinates, so its origin is the
  // image's corner and not the drawable's.
  Matrix3 matrix;
  matrix.m[0][0] = c00, matrix.m[0][1] = c01, matrix.m[0][2] = c02;
  matrix.m[1][0] = c10, matrix.m[1][1] = c11, matrix.m[1][2] = c12;
  matrix.m[2][0] = c20, matrix.m[2][1] = c21, matrix.m[2][2] = c22;
  // Passed on without any test here; transform refuses coefficients that are not finite and
  // matrices without an inverse.
  return transform(
      id, [=](const Rect &) -> std::optional<Matrix3> { return matrix; }, options);
}

// Procedures: the drawable, the geometry of the transform, then the options of its form.
enum class Form { full, defaults, exact };

using ProcedureTransform = gint32 (*)(ProcCall &call, const TransformOptions &options);

// The last parameter of every form.
ParamSpec clip_param() {
  return int32_param("clip-result", "0 adjust, 1 clip, 2 crop to result, 3 crop with aspect");
}

// The number and order of these must match what options_from reads for the same form, since the
// arguments are found by position and not by name.
std::vector<ParamSpec> option_params(Form form) {
  switch (form) {
    case Form::full:
      return {int32_param("transform-direction", "0 forward, 1 backward (the inverse)"),
              int32_param("interpolation", "0 none, 1 linear, 2 cubic, 3 lanczos"),
              int32_param("supersample", "1 to average sub-samples of each pixel"),
              int32_param("recursion-level", "More sub-samples per pixel when supersampling"),
              clip_param()};
    case Form::defaults:
      return {int32_param("interpolate", "1 for cubic interpolation, 0 for none"), clip_param()};
    // Leaves the switch for the return below, where the clip mode is the single option.
    case Form::exact:
      break;
  }
  return {clip_param()};
}

// `first` is the index of the first option, directly after the geometry. It differs between
// procedures, as each has its own number of geometry arguments.
TransformOptions options_from(ProcCall &call, int first, Form form) {
  switch (form) {
    case Form::full:
      return full_options(call.int32(first), call.int32(first + 1), call.int32(first + 2),
                          call.int32(first + 3), call.int32(first + 4));
    case Form::defaults:
      // Here the first option is the interpolate flag and the second the clip mode, in the order
      // option_params declares them.
      return default_options(call.int32(first), call.int32(first + 1));
    case Form::exact:
      break;
  }
  return exact_options(call.int32(first));
}

// Puts a procedure together so that its declared parameters and the indices it reads cannot drift
// apart: the drawable is argument 0, the geometry starts at 1, and the options start where the
// geometry ends.
BuiltinProcedure transform_procedure(const char *name, const char *blurb,
                                     std::vector<ParamSpec> geometry, Form form,
                                     ProcedureTransform run) {
  std::vector<ParamSpec> params{drawable_param()};
  params.insert(params.end(), geometry.begin(), geometry.end());
  // Has to be taken before the options are added. For the flip with an axis it is 1 + 4 = 5, so
  // the full form reads its options from arguments 5 to 9.
  const int first = int(params.size());
  // The list returned by option_params lives until the loop is over, so its elements can be moved
  // out of it.
  for (ParamSpec &option : option_params(form)) params.push_back(std::move(option));
  return {name,
          blurb,
          std::string("Transforms the drawable, a layer's mask with it, and returns it; with "
                      "part of the image selected, cuts the selected part into a floating "
                      "selection, transforms that and returns it. Areas the source does not "
                      "cover become transparent, or the background colour without alpha."),
          std::move(params),
          {drawable_param("The transformed drawable")},
          [first, form, run](ProcCall &call) {
            // The outer lambda runs long after this function has returned and therefore copies
            // what it needs. The inner one may refer to `call`, as it is used during the same
            // invocation.
            return run_id_operation(call,
                                    [&] { return run(call, options_from(call, first, form)); });
          }};
}

using Described = std::pair<const char *, const char *>;

// Serves the geometries made up of nothing but doubles. Those that mix in ints, such as rotate and
// shear, list their parameters themselves.
std::vector<ParamSpec> float_params(std::initializer_list<Described> names) {
  std::vector<ParamSpec> params;
  for (const Described &name : names) params.push_back(float_param(name.first, name.second));
  return params;
}

// The order is that of the arguments of flip; run_flip reads them as 1 to 4.
std::vector<ParamSpec> axis_params() {
  return float_params({{"x0", "A point of the mirror line, x"},
                       {"y0", "Its y"},
                       {"x1", "Another point of the line, x"},
                       {"y1", "Its y"}});
}

// Two corners and not a corner and a size, as scale expects.
std::vector<ParamSpec> rect_params() {
  return float_params({{"x0", "The new left edge"},
                       {"y0", "The new top edge"},
                       {"x1", "The new right edge"},
                       {"y1", "The new bottom edge"}});
}

// The pairs follow the corner order of perspective, because run_perspective hands the eight values
// over by position.
std::vector<ParamSpec> perspective_params() {
  return float_params({{"x0", "Where the top left corner goes, x"},
                       {"y0", "Its y"},
                       {"x1", "Where the top right corner goes, x"},
                       {"y1", "Its y"},
                       {"x2", "Where the bottom left corner goes, x"},
                       {"y2", "Its y"},
                       {"x3", "Where the bottom right corner goes, x"},
                       {"y3", "Its y"}});
}

// Seven values in the order of transform_2d's parameters; run_2d unpacks them unnamed, so a change
// of order has to be made in both places.
std::vector<ParamSpec> transform_2d_params() {
  return float_params({{"source-x", "The point that moves, x"},
                       {"source-y", "Its y"},
                       {"scale-x", "Horizontal scale factor"},
                       {"scale-y", "Vertical scale factor"},
                       {"angle", "Radians, clockwise"},
                       {"dest-x", "Where the point goes, x"},
                       {"dest-y", "Its y"}});
}

std::vector<ParamSpec> matrix_params() {
  std::vector<ParamSpec> params;
  // Counts through the matrix row by row: i = 5 is row 1, column 2, named coeff-1-2. That is the
  // order in which transform_matrix takes its coefficients.
  for (int i = 0; i < 9; ++i) {
    const std::string row = std::to_string(i / 3), column = std::to_string(i % 3);
    params.push_back({PARAM_FLOAT, "coeff-" + row + "-" + column,
                      "The coefficient of row " + row + ", column " + column});
  }
  return params;
}

// The angle is a float and the other three are ints, so run_rotate reads each with the accessor of
// its type.
std::vector<ParamSpec> rotate_params() {
  return {float_param("angle", "Radians, clockwise"),
          int32_param("auto-center", "1 to turn about the centre of what is rotated"),
          int32_param("center-x", "The centre otherwise"),
          int32_param("center-y", "The centre otherwise")};
}

// The type is an int and the magnitude a float, in the order run_shear reads them.
std::vector<ParamSpec> shear_params() {
  return {int32_param("shear-type", "0 horizontal, 1 vertical"),
          float_param("magnitude", "How far the far edges move apart, in pixels")};
}

// The arguments of call from `first`, as doubles.
template <int Count>
std::array<double, Count> floats(ProcCall &call, int first) {
  // Not initialised at first; the loop sets every element before the array is returned.
  std::array<double, Count> values;
  for (int i = 0; i < Count; ++i) values[i] = call.float_(first + i);
  return values;
}

gint32 run_perspective(ProcCall &call, const TransformOptions &options) {
  // std::apply spreads the array over the parameters of perspective. The 8 has to equal the number
  // of doubles between the ID and the options, otherwise this does not compile. Arguments are read
  // from 1 because 0 is the drawable.
  return std::apply([&](auto... v) { return perspective(call.id(0), v..., options); },
                    floats<8>(call, 1));
}

gint32 run_matrix(ProcCall &call, const TransformOptions &options) {
  return std::apply([&](auto... v) { return transform_matrix(call.id(0), v..., options); },
                    floats<9>(call, 1));
}

gint32 run_flip(ProcCall &call, const TransformOptions &options) {
  return flip(call.id(0), call.float_(1), call.float_(2), call.float_(3), call.float_(4), options);
}

gint32 run_rotate(ProcCall &call, const TransformOptions &options) {
  // Argument 2 is the auto-center flag; 3 and 4 are the centre that is used when it is 0.
  return rotate(call.id(0), call.float_(1), call.int32(2), call.int32(3), call.int32(4), options);
}

gint32 run_scale(ProcCall &call, const TransformOptions &options) {
  return scale(call.id(0), call.float_(1), call.float_(2), call.float_(3), call.float_(4), options);
}

gint32 run_shear(ProcCall &call, const TransformOptions &options) {
  return shear(call.id(0), call.int32(1), call.float_(2), options);
}

gint32 run_2d(ProcCall &call, const TransformOptions &options) {
  // Seven doubles: source point, two scale factors, angle and destination point.
  return std::apply([&](auto... v) { return transform_2d(call.id(0), v..., options); },
                    floats<7>(call, 1));
}

// Named constants because the full form and the _default form of a transform share the same text.
const char kFlip[] = "Mirrors a drawable about the line through two points.";
const char kPerspective[] = "Maps a drawable's corners to four points.";
const char kRotate[] = "Rotates a drawable clockwise by an angle.";
const char kScale[] = "Scales a drawable onto a rectangle.";
const char kShear[] = "Shears a drawable horizontally or vertically.";
const char k2d[] = "Moves, scales and rotates a drawable.";
const char kMatrix[] = "Transforms a drawable by a 3x3 matrix.";

// Nothing here reads the array: its elements do their work when they are constructed, during
// static initialisation. A pair of full and _default entries uses the same geometry and the same
// run function and differs in its Form alone, which decides the options that are declared and
// read.
const BuiltinRegistrar transform_procedures[] = {
    transform_procedure("morv-drawable-transform-flip", kFlip, axis_params(), Form::full, run_flip),
    transform_procedure(
        "morv-drawable-transform-flip-simple", "Mirrors a drawable horizontally or vertically.",
        {int32_param("flip-type", "0 horizontal, 1 vertical"),
         int32_param("auto-center", "1 to mirror about the centre of what is flipped"),
         float_param("axis", "The mirror line's x (horizontal) or y (vertical) otherwise")},
        Form::exact,
        [](ProcCall &call, const TransformOptions &options) {
          // Passes on just the clip mode, as flip_simple builds its own exact options from it.
          return flip_simple(call.id(0), call.int32(1), call.int32(2), call.float_(3),
                             options.clip);
        }),
    transform_procedure("morv-drawable-transform-flip-default", kFlip, axis_params(),
                        Form::defaults, run_flip),
    transform_procedure("morv-drawable-transform-perspective", kPerspective, perspective_params(),
                        Form::full, run_perspective),
    transform_procedure("morv-drawable-transform-perspective-default", kPerspective,
                        perspective_params(), Form::defaults, run_perspective),
    transform_procedure("morv-drawable-transform-rotate", kRotate, rotate_params(), Form::full,
                        run_rotate),
    transform_procedure(
        "morv-drawable-transform-rotate-simple", "Rotates a drawable by quarter turns.",
        {int32_param("rotate-type", "Clockwise by 0: 90, 1: 180, 2: 270 degrees"),
         int32_param("auto-center", "1 to turn about the centre of what is rotated"),
         int32_param("center-x", "The centre otherwise"),
         int32_param("center-y", "The centre otherwise")},
        Form::exact,
        [](ProcCall &call, const TransformOptions &options) {
          // As with the simple flip, the clip mode is the one option that this form carries.
          return rotate_simple(call.id(0), call.int32(1), call.int32(2), call.int32(3),
                               call.int32(4), options.clip);
        }),
    transform_procedure("morv-drawable-transform-rotate-default", kRotate, rotate_params(),
                        Form::defaults, run_rotate),
    transform_procedure("morv-drawable-transform-scale", kScale, rect_params(), Form::full,
                        run_scale),
    transform_procedure("morv-drawable-transform-scale-default", kScale, rect_params(),
                        Form::defaults, run_scale),
    transform_procedure("morv-drawable-transform-shear", kShear, shear_params(), Form::full,
                        run_shear),
    transform_procedure("morv-drawable-transform-shear-default", kShear, shear_params(),
                        Form::defaults, run_shear),
    transform_procedure("morv-drawable-transform-2d", k2d, transform_2d_params(), Form::full,
                        run_2d),
    transform_procedure("morv-drawable-transform-2d-default", k2d, transform_2d_params(),
                        Form::defaults, run_2d),
    transform_procedure("morv-drawable-transform-matrix", kMatrix, matrix_params(), Form::full,
                        run_matrix),
    transform_procedure("morv-drawable-transform-matrix-default", kMatrix, matrix_params(),
                        Form::defaults, run_matrix),
};

// The entry points of the full and _default forms: log the call (the drawable, the geometry,
// the options), then transform.
template <typename Transform, typename... Geometry>
gint32 full_entry(const char *name, Transform transform, gint32 id,
                  std::tuple<Geometry...> geometry, gint direction, gint interpolation,
                  gboolean supersample, gint recursion_level, gint clip) {
  // std::apply spreads the tuple into separate arguments again. The tuple is there so that the
  // geometry can have any length and still be followed by the options; each value keeps its own
  // type, int or double, for the log and for the call.
  return std::apply(
      [&](Geometry... values) -> gint32 {
        // The values go to enter as the caller gave them, before they are checked or converted, so
        // an unknown clip mode shows up in the log too. When enter returns true the call ends with
        // -1 and nothing is transformed.
        if (enter(name, id, values..., direction, interpolation, supersample, recursion_level,
                  clip))
          return -1;
        // `transform` is the parameter here, one of the geometry functions such as flip, and hides
        // the function of the same name above.
        return transform(
            id, values...,
            full_options(direction, interpolation, supersample, recursion_level, clip));
      },
      geometry);
}

template <typename Transform, typename... Geometry>
gint32 default_entry(const char *name, Transform transform, gint32 id,
                     std::tuple<Geometry...> geometry, gboolean interpolate, gint clip) {
  // Works like full_entry, with the shorter list of options.
  return std::apply(
      [&](Geometry... values) -> gint32 {
        // Logs the flag and the clip mode as passed in, not the full options they are expanded to.
        if (enter(name, id, values..., interpolate, clip)) return -1;
        return transform(id, values..., default_options(interpolate, clip));
      },
      geometry);
}

}  // namespace
}  // namespace hostsim

using hostsim::enter;

gint32 morv_drawable_transform_flip(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                    gdouble y1, gint transform_direction, gint interpolation,
                                    gboolean supersample, gint recursion_level,
                                    gint clip_result) try {
  // __func__ has to be written here, in the entry point: inside full_entry it would name the
  // template's lambda and not the function that was called.
  return hostsim::full_entry(__func__, hostsim::flip, drawable_ID, std::tuple{x0, y0, x1, y1},
                             transform_direction, interpolation, supersample, recursion_level,
                             clip_result);
}
// Supplies the handlers that the function try block above needs; -1 is the value these functions
// return on failure.
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_flip_simple(gint32 drawable_ID, gint flip_type, gboolean auto_center,
                                           gdouble axis, gint clip_result) try {
  // The simple forms call enter themselves, since their one option fits neither full_entry nor
  // default_entry.
  if (enter(__func__, drawable_ID, flip_type, auto_center, axis, clip_result)) return -1;
  return hostsim::flip_simple(drawable_ID, flip_type, auto_center, axis, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_flip_default(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                            gdouble y1, gboolean interpolate,
                                            gint clip_result) try {
  // Same geometry function as the full form; direction, supersampling and recursion level are
  // filled in by default_options.
  return hostsim::default_entry(__func__, hostsim::flip, drawable_ID, std::tuple{x0, y0, x1, y1},
                                interpolate, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_perspective(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                           gdouble y1, gdouble x2, gdouble y2, gdouble x3,
                                           gdouble y3, gint transform_direction, gint interpolation,
                                           gboolean supersample, gint recursion_level,
                                           gint clip_result) try {
  // The tuple has to list the points in the order of perspective's parameters: top left, top
  // right, bottom left, bottom right. All eight are doubles, so the compiler would not notice a
  // swap.
  return hostsim::full_entry(__func__, hostsim::perspective, drawable_ID,
                             std::tuple{x0, y0, x1, y1, x2, y2, x3, y3}, transform_direction,
                             interpolation, supersample, recursion_level, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_perspective_default(gint32 drawable_ID, gdouble x0, gdouble y0,
                                                   gdouble x1, gdouble y1, gdouble x2, gdouble y2,
                                                   gdouble x3, gdouble y3, gboolean interpolate,
                                                   gint clip_result) try {
  return hostsim::default_entry(__func__, hostsim::perspective, drawable_ID,
                                std::tuple{x0, y0, x1, y1, x2, y2, x3, y3}, interpolate,
                                clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_rotate(gint32 drawable_ID, gdouble angle, gboolean auto_center,
                                      gint center_x, gint center_y, gint transform_direction,
                                      gint interpolation, gboolean supersample,
                                      gint recursion_level, gint clip_result) try {
  // The tuple mixes a double with three ints, and its element types are deduced from the
  // parameters, so neither the log nor the call converts them.
  return hostsim::full_entry(
      __func__, hostsim::rotate, drawable_ID, std::tuple{angle, auto_center, center_x, center_y},
      transform_direction, interpolation, supersample, recursion_level, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_rotate_simple(gint32 drawable_ID, gint rotate_type,
                                             gboolean auto_center, gint center_x, gint center_y,
                                             gint clip_result) try {
  // Runs before any work on the drawable, so a call that enter stops has no effect on the image.
  if (enter(__func__, drawable_ID, rotate_type, auto_center, center_x, center_y, clip_result))
    return -1;
  return hostsim::rotate_simple(drawable_ID, rotate_type, auto_center, center_x, center_y,
                                clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_rotate_default(gint32 drawable_ID, gdouble angle,
                                              gboolean auto_center, gint center_x, gint center_y,
                                              gboolean interpolate, gint clip_result) try {
  return hostsim::default_entry(__func__, hostsim::rotate, drawable_ID,
                                std::tuple{angle, auto_center, center_x, center_y}, interpolate,
                                clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_scale(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                     gdouble y1, gint transform_direction, gint interpolation,
                                     gboolean supersample, gint recursion_level,
                                     gint clip_result) try {
  // The two points are opposite corners of the target rectangle in image coordinates.
  return hostsim::full_entry(__func__, hostsim::scale, drawable_ID, std::tuple{x0, y0, x1, y1},
                             transform_direction, interpolation, supersample, recursion_level,
                             clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_scale_default(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                             gdouble y1, gboolean interpolate,
                                             gint clip_result) try {
  return hostsim::default_entry(__func__, hostsim::scale, drawable_ID, std::tuple{x0, y0, x1, y1},
                                interpolate, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_shear(gint32 drawable_ID, gint shear_type, gdouble magnitude,
                                     gint transform_direction, gint interpolation,
                                     gboolean supersample, gint recursion_level,
                                     gint clip_result) try {
  // The shear type is not checked here; an unknown one is logged and then refused when the matrix
  // is built.
  return hostsim::full_entry(__func__, hostsim::shear, drawable_ID,
                             std::tuple{shear_type, magnitude}, transform_direction, interpolation,
                             supersample, recursion_level, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_shear_default(gint32 drawable_ID, gint shear_type, gdouble magnitude,
                                             gboolean interpolate, gint clip_result) try {
  return hostsim::default_entry(__func__, hostsim::shear, drawable_ID,
                                std::tuple{shear_type, magnitude}, interpolate, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_2d(gint32 drawable_ID, gdouble source_x, gdouble source_y,
                                  gdouble scale_x, gdouble scale_y, gdouble angle, gdouble dest_x,
                                  gdouble dest_y, gint transform_direction, gint interpolation,
                                  gboolean supersample, gint recursion_level,
                                  gint clip_result) try {
  return hostsim::full_entry(
      __func__, hostsim::transform_2d, drawable_ID,
      std::tuple{source_x, source_y, scale_x, scale_y, angle, dest_x, dest_y}, transform_direction,
      interpolation, supersample, recursion_level, clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_2d_default(gint32 drawable_ID, gdouble source_x, gdouble source_y,
                                          gdouble scale_x, gdouble scale_y, gdouble angle,
                                          gdouble dest_x, gdouble dest_y, gboolean interpolate,
                                          gint clip_result) try {
  // The seven values follow transform_2d's parameter order, source point first and destination
  // point last, as they do in the procedure of the same transform.
  return hostsim::default_entry(
      __func__, hostsim::transform_2d, drawable_ID,
      std::tuple{source_x, source_y, scale_x, scale_y, angle, dest_x, dest_y}, interpolate,
      clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_matrix(gint32 drawable_ID, gdouble coeff_0_0, gdouble coeff_0_1,
                                      gdouble coeff_0_2, gdouble coeff_1_0, gdouble coeff_1_1,
                                      gdouble coeff_1_2, gdouble coeff_2_0, gdouble coeff_2_1,
                                      gdouble coeff_2_2, gint transform_direction,
                                      gint interpolation, gboolean supersample,
                                      gint recursion_level, gint clip_result) try {
  // The coefficients go row by row, so coeff_0_2 and coeff_1_2 carry the translation. Listing them
  // by column would transpose the matrix and turn the translation into perspective.
  return hostsim::full_entry(__func__, hostsim::transform_matrix, drawable_ID,
                             std::tuple{coeff_0_0, coeff_0_1, coeff_0_2, coeff_1_0, coeff_1_1,
                                        coeff_1_2, coeff_2_0, coeff_2_1, coeff_2_2},
                             transform_direction, interpolation, supersample, recursion_level,
                             clip_result);
}
HOSTSIM_CATCH(-1)

gint32 morv_drawable_transform_matrix_default(gint32 drawable_ID, gdouble coeff_0_0,
                                              gdouble coeff_0_1, gdouble coeff_0_2,
                                              gdouble coeff_1_0, gdouble coeff_1_1,
                                              gdouble coeff_1_2, gdouble coeff_2_0,
                                              gdouble coeff_2_1, gdouble coeff_2_2,
                                              gboolean interpolate, gint clip_result) try {
  // Runs forward by the default options; a caller who wants the inverse mapping uses the full form
  // with the backward direction or passes the inverted matrix.
  return hostsim::default_entry(__func__, hostsim::transform_matrix, drawable_ID,
                                std::tuple{coeff_0_0, coeff_0_1, coeff_0_2, coeff_1_0, coeff_1_1,
                                           coeff_1_2, coeff_2_0, coeff_2_1, coeff_2_2},
                                interpolate, clip_result);
}
HOSTSIM_CATCH(-1)
