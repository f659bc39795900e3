// Layers across images: morv-layer-new-from-drawable makes a layer for one image from a
// drawable of any image, its pixels converted to the destination's base type. Adding it at a
// position is morv-image-add-layer's work (0 the top, -1 above the active layer).
#include <new>
#include <utility>

#include "hostsim/core/edit/edit_area.h"
#include "hostsim/core/edit/pixel_convert.h"
#include "hostsim/drawable_ops.h"

namespace hostsim {
namespace {

// Returns the new layer's id, or -1 after any failure. The source may belong to another image, so
// its pixels are read with its own colormap and written with the destination's.
gint32 new_from_drawable(gint32 drawable_id, gint32 image_id) {
  const Drawable *source = find_drawable(drawable_id);
  if (!source) return -1;
  Image *image = find_image(image_id);
  if (!image) return -1;
  if (source->width < 1 || source->height < 1)
    return refuse_id("drawable " + id_text(drawable_id) + " has no pixels");
  const bool channel = source->is_channel_kind();
  // A channel's values are read as type 2, gray without alpha.
  const int source_type = channel ? 2 : source->type;
  // The destination's base type with the source's alpha: base type 1 and a source with alpha give
  // 3, a channel gives 2.
  const int type = image->base_type * 2 + (!channel && source->has_alpha() ? 1 : 0);
  Drawable *layer = nullptr;
  try {
    // Converted before the layer is created, so running out of memory here leaves no half-made
    // layer. The null check below covers both a throw and a null from create_layer.
    TileStore pixels =
        convert_pixels({source->pixels, source_type, colormap_of(*source)}, type, image->colormap);
    layer = registry().create_layer(*image, source->name, std::move(pixels), type,
                                    channel ? 100.0 : source->opacity, channel ? 0 : source->mode);
  } catch (const std::bad_alloc &) {
  }
  if (!layer) return refuse_memory_id("not enough memory to make the layer");
  // Looked up again because create_layer adds to the registry, and the earlier pointer is not
  // relied on past that.
  source = registry().drawable(drawable_id);
  // A channel passes on no offsets or visibility, so the layer keeps what create_layer gave it.
  if (!channel) {
    layer->offset_x = source->offset_x;
    layer->offset_y = source->offset_y;
    layer->visible = source->visible;
  }
  return layer->id;
}

const BuiltinRegistrar new_from_drawable_procedure{
    {"morv-layer-new-from-drawable",
     "Makes a layer for an image from a drawable of any image.",
     "Makes a new layer for the destination image (not yet in its stack: add it with "
     "morv-image-add-layer) with a copy of the drawable's pixels in the destination's base "
     "type: RGB to gray by the luminance weights 0.2126, 0.7152 and 0.0722 (rounded), gray to "
     "RGB with the value in all three, indexed pixels through their colormap and into an "
     "indexed image as the nearest entry of its colormap. The layer has alpha when the "
     "drawable has; it takes a layer's name, offsets, opacity, mode and visibility. A channel "
     "or layer mask gives its values as gray.",
     {drawable_param("The drawable to copy"), image_param("The destination image")},
     {layer_param("The new layer")},
     [](ProcCall &call) {
       return run_id_operation(call, [&] { return new_from_drawable(call.id(0), call.id(1)); });
     }}};

}  // namespace
}  // namespace hostsim

gint32 morv_layer_new_from_drawable(gint32 drawable_ID, gint32 image_ID) try {
  if (hostsim::enter(__func__, drawable_ID, image_ID)) return -1;
  return hostsim::new_from_drawable(drawable_ID, image_ID);
}
HOSTSIM_CATCH(-1)
