// plug-in-drop-shadow: a new layer below a layer holding its shape, moved, blurred by the host's
// gaussian (gaussian.h) and filled with a colour.
#include <algorithm>
#include <cmath>
#include <vector>

#include "hostsim/core/filters/gaussian.h"
#include "hostsim/core/model/image_common.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/progress.h"

namespace hostsim {
namespace {

// Builds a layer's shadow in one float plane: the layer's alpha is drawn into it at the moved
// position, blurred in place, then scaled by the opacity into the alpha of a new layer of one flat
// colour. The plane and the new layer share one rectangle, the union of the layer and its moved
// shape widened by the blur's margin. The registered procedure checks the numeric ranges before
// drop_shadow runs. Refusals for the layer's type or the size come before the plane and the new
// layer are made, and the image's stack is touched only after the pixels are written.
struct ShadowParams {
  int offset_x = 0, offset_y = 0;
  double radius = 0.0, opacity = 100.0;
  RGBColor color{0.0, 0.0, 0.0, 1.0};
};

// The radius as plug-in-gauss takes it: the deviation of the gaussian whose tail falls to 1/255
// of its centre at the radius plus one pixel.
double shadow_sigma(double radius) {
  // A radius of 10 gives 11 / 3.329 = 3.30. Zero is kept apart because the formula would still
  // give a deviation of about 0.3 and blur a shadow meant to be sharp.
  return radius > 0.0 ? (radius + 1.0) / std::sqrt(2.0 * std::log(255.0)) : 0.0;
}

// Clamped before scaling, so the rounded value stays within a byte: 0.5 becomes 128.
guint8 color_byte(double value) { return guint8(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5); }

gint32 drop_shadow(gint32 image_id, gint32 layer_id, const ShadowParams &params) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  Drawable *layer = find_stacked_layer(*image, layer_id);
  if (!layer) return -1;
  if (layer->type == 4 || layer->type == 5)
    return refuse_id("layer " + id_text(layer_id) +
                     " is indexed; only RGB and gray layers can cast a shadow");
  const double sigma = shadow_sigma(params.radius);
  // Four deviations on each side hold nearly all of the gaussian; for a radius of 10 that is
  // ceil(13.2) = 14 pixels.
  const int margin = int(std::ceil(4.0 * sigma));
  const Rect source = extent(*layer);
  const Rect cast{source.x + params.offset_x - margin, source.y + params.offset_y - margin,
                  source.width + 2 * margin, source.height + 2 * margin};
  // For a 100 x 50 layer at the origin, moved by 8 and 8 with a margin of 14, the cast runs from
  // -6 to 122 across and -6 to 72 down, and already contains the layer. With a large offset the
  // union also spans the gap between them.
  const Rect area = unite(source, cast);
  // Tested before the float plane is allocated, as its size grows with the offsets and the radius.
  if (area.empty() || area.width > kMaxImageSize || area.height > kMaxImageSize)
    return refuse_id("the shadow would be larger than " + std::to_string(kMaxImageSize) +
                     " pixels a side");
  progress_begin("Casting a drop shadow", false);
  // The layer's alpha where the shadow falls, blurred with nothing beyond the shadow's layer.
  FloatPixels shade(area.width, area.height, 1);
  // The loop below fills just the layer's own rectangle, so the margin and any gap must start at
  // zero.
  for (int y = 0; y < area.height; ++y) std::fill(shade.row(y), shade.row(y) + area.width, 0.0f);
  const int bpp = layer->pixels.bpp();
  const bool alpha = layer->has_alpha();
  std::vector<guint8> row(std::size_t(source.width) * bpp);
  // The shape's corner before blurring, in the plane's coordinates. Adding the margin back undoes
  // the widening: in the example above, -6 + 14 + 6 = 14.
  const int left = cast.x + margin - area.x, top = cast.y + margin - area.y;
  for (int y = 0; y < source.height; ++y) {
    layer->pixels.read_row(0, y, source.width, row.data());
    float *to = shade.row(top + y) + left;
    for (int x = 0; x < source.width; ++x)
      to[x] = alpha ? float(row[std::size_t(x) * bpp + bpp - 1]) : 255.0f;
  }
  progress_set_value(0.25);
  // The zero edge matches the empty surroundings; repeating the border would smear any shade that
  // touches it.
  gaussian_blur(shade, sigma, sigma, GaussEdge::zero);
  progress_set_value(0.75);
  const bool gray = image->base_type == int(ImageBaseType::gray);
  // The type must agree with out_bpp below: 3 goes with two bytes a pixel and 1 with four. The
  // layer's own opacity stays at 100 because the requested one is multiplied into the alpha.
  Drawable *shadow = registry().create_layer(*image, "Drop Shadow", area.width, area.height,
                                             gray ? 3 : 1, 100.0, 0);
  if (!shadow) return refuse_memory_id("not enough memory for the shadow's layer");
  // The plane's origin becomes the layer's offset, and it may be negative when the shadow spreads
  // past the canvas.
  shadow->offset_x = area.x;
  shadow->offset_y = area.y;
  const RGBColor &c = params.color;
  const guint8 colour[3] = {color_byte(c.r), color_byte(c.g), color_byte(c.b)};
  // The components are weighted as given and only the sum is clamped; pure red gives 0.2126 * 255,
  // rounded to 54.
  const guint8 luminance = color_byte(0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b);
  const int out_bpp = gray ? 2 : 4;
  std::vector<guint8> out(std::size_t(area.width) * out_bpp);
  const double opacity = params.opacity / 100.0;
  for (int y = 0; y < area.height; ++y) {
    const float *from = shade.row(y);
    for (int x = 0; x < area.width; ++x) {
      guint8 *pixel = out.data() + std::size_t(x) * out_bpp;
      if (gray)
        pixel[0] = luminance;
      else
        std::copy(colour, colour + 3, pixel);
      // The colour is written in full even where the alpha is 0, and the alpha alone carries the
      // shape. A shade of 128 at half opacity gives 64.
      pixel[out_bpp - 1] = guint8(std::clamp(double(from[x]) * opacity, 0.0, 255.0) + 0.5);
    }
    shadow->pixels.write_row(0, y, area.width, out.data());
  }
  // One place after the casting layer in the stack's list is just below it.
  registry().add_layer(*image, *shadow, stack_position(image->layers, layer_id) + 1);
  // Set after the insertion, so the casting layer ends up active whatever add_layer selects.
  image->active_layer = layer_id;
  mark_dirty(*image);
  progress_set_value(1.0);
  return shadow->id;
}

const BuiltinRegistrar drop_shadow_procedure{
    {"plug-in-drop-shadow",
     "Casts a drop shadow of a layer.",
     "Adds a new RGBA (GRAYA on gray images) layer \"Drop Shadow\" just below the layer, "
     "large enough for both the layer and its shadow (the canvas stays): the layer's alpha "
     "(opaque without alpha) moved by the offsets, blurred by a gaussian of blur-radius as "
     "plug-in-gauss takes it (nothing beyond the new layer), times opacity / 100, in the "
     "colour (its luminance 0.2126 R + 0.7152 G + 0.0722 B on gray images). The layer keeps "
     "its place and stays active; the new layer is returned. Indexed layers are refused.",
     {int32_param("run-mode", "The run mode (ignored: filters ask nothing)"),
      image_param("The image the layer belongs to"),
      drawable_param("The layer that casts the shadow"),
      int32_param("offset-x", "Horizontal move of the shadow in pixels, -4096 to 4096"),
      int32_param("offset-y", "Vertical move of the shadow in pixels, -4096 to 4096"),
      {PARAM_FLOAT, "blur-radius", "Radius of the blur in pixels, 0 to 1000 (0: a sharp shadow)"},
      {PARAM_COLOR, "color", "Colour of the shadow"},
      {PARAM_FLOAT, "opacity", "Opacity of the shadow, 0 to 100"}},
     {layer_param("The shadow's new layer")},
     [](ProcCall &call) {
       MorvStatus status;
       ShadowParams params;
       // The checks stop at the first argument that fails, and its status is what the call
       // returns.
       if (!int_argument(call, 3, "offset-x", -4096, 4096, params.offset_x, status) ||
           !int_argument(call, 4, "offset-y", -4096, 4096, params.offset_y, status) ||
           !float_argument(call, 5, "blur-radius", 0.0, 1000.0, params.radius, status) ||
           !float_argument(call, 7, "opacity", 0.0, 100.0, params.opacity, status))
         return status;
       // The colour gets no range check here; color_byte clamps it when the bytes are made.
       params.color = call.arg(6).data.d_color;
       return run_id_operation(call, [&] { return drop_shadow(call.id(1), call.id(2), params); });
     }}};

}  // namespace
}  // namespace hostsim
