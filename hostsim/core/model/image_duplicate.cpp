// Duplicating an image: a new image with copies of its layers (with masks), channels,
// selection, vectors, parasites, guides and settings.
#include <map>
#include <new>

#include "hostsim/core/model/image_common.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {
namespace {

// What a drawable copy takes over besides its size, type and pixels (made with it).
void copy_drawable_state(const Drawable &from, Drawable &to) {
  to.name = from.name;
  to.offset_x = from.offset_x;
  to.offset_y = from.offset_y;
  to.visible = from.visible;
  to.linked = from.linked;
  to.opacity = from.opacity;
  to.mode = from.mode;
  to.tattoo = from.tattoo;
  to.lock_alpha = from.lock_alpha;
  to.apply_mask = from.apply_mask;
  to.edit_mask = from.edit_mask;
  to.show_mask = from.show_mask;
  to.color = from.color;
  to.show_masked = from.show_masked;
  to.parasites = from.parasites;
}

// The copies' pixels are copied into them as they are made (a copy of the store is the
// drawable's store), so that each costs the budget its size once.
Drawable *copy_layer(Image &copy, const Drawable &layer) {
  Drawable *result = registry().create_layer(copy, layer.name, TileStore(layer.pixels), layer.type,
                                             layer.opacity, layer.mode);
  if (!result) return nullptr;
  copy_drawable_state(layer, *result);
  if (const Drawable *mask = registry().drawable(layer.mask_id)) {
    Drawable *mask_copy = registry().create_channel(copy, mask->name, TileStore(mask->pixels),
                                                    mask->opacity, mask->color);
    if (!mask_copy) return nullptr;
    copy_drawable_state(*mask, *mask_copy);
    mask_copy->kind = DrawableKind::layer_mask;
    mask_copy->layer_id = result->id;
    result->mask_id = mask_copy->id;
  }
  return result;
}

// Fills `copy` from `image`; false when an object could not be made (the caller deletes copy).
bool copy_contents(const Image &image, Image &copy) {
  std::map<gint32, gint32> ids;  // original drawable ID to the copy's
  for (gint32 id : image.layers) {
    const Drawable *layer = registry().drawable(id);
    if (!layer) continue;
    Drawable *result = copy_layer(copy, *layer);
    if (!result) return false;
    copy.layers.push_back(result->id);
    ids[id] = result->id;
    if (layer->mask_id >= 0) ids[layer->mask_id] = result->mask_id;
  }
  for (gint32 id : image.channels) {
    const Drawable *channel = registry().drawable(id);
    if (!channel) continue;
    Drawable *result = registry().create_channel(copy, channel->name, TileStore(channel->pixels),
                                                 channel->opacity, channel->color);
    if (!result) return false;
    copy_drawable_state(*channel, *result);
    copy.channels.push_back(result->id);
    ids[id] = result->id;
  }
  const Drawable *selection = registry().drawable(image.selection);
  Drawable *selection_copy = registry().drawable(copy.selection);
  if (selection && selection_copy) {
    copy_drawable_state(*selection, *selection_copy);
    selection_copy->pixels = TileStore();  // its empty values make room for the copy's
    selection_copy->pixels = selection->pixels;
    ids[image.selection] = copy.selection;
  }
  for (gint32 id : image.vectors) {
    const Vectors *vectors = registry().vectors(id);
    if (!vectors) continue;
    Vectors *result = registry().create_vectors(copy, vectors->name);
    if (!result) return false;
    result->visible = vectors->visible;
    result->linked = vectors->linked;
    result->tattoo = vectors->tattoo;
    result->parasites = vectors->parasites;
    result->strokes = vectors->strokes;
    result->last_stroke_id = vectors->last_stroke_id;
    copy.vectors.push_back(result->id);
  }
  auto mapped = [&ids](gint32 id) {
    auto found = ids.find(id);
    return found == ids.end() ? -1 : found->second;
  };
  copy.active_layer = mapped(image.active_layer);
  copy.active_channel = mapped(image.active_channel);
  copy.floating_selection = mapped(image.floating_selection);
  copy.floating_attached_to = mapped(image.floating_attached_to);
  copy.colormap = image.colormap;
  copy.resolution_x = image.resolution_x;
  copy.resolution_y = image.resolution_y;
  copy.unit = image.unit;
  copy.tattoo_state = image.tattoo_state;
  copy.parasites = image.parasites;
  copy.guides = image.guides;
  copy.last_guide_id = image.last_guide_id;
  copy.component_active = image.component_active;
  copy.component_visible = image.component_visible;
  return true;
}

// The copy has no file name: it is a new, unsaved document.
gint32 duplicate(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  Image *copy = registry().create_image(image->width, image->height, image->base_type);
  if (!copy) return refuse_memory_id("could not make the new image");
  gint32 copy_id = copy->id;
  bool complete = false;
  try {
    complete = copy_contents(*image, *copy);
  } catch (const std::bad_alloc &) {
    complete = false;
  }
  if (!complete) {
    registry().delete_image(copy_id);
    return refuse_memory_id("not enough memory to duplicate image " + id_text(image_id));
  }
  return copy_id;
}

const BuiltinRegistrar duplicate_procedure{
    {"morv-image-duplicate",
     "Duplicates an image.",
     "Makes a new image with copies of the image's layers and their masks, channels, selection, "
     "vectors, parasites, guides, colormap, resolution, unit and tattoos. The copy has no file "
     "name and no unsaved changes.",
     {image_param()},
     {image_param("The new image")},
     [](ProcCall &call) { return run_id_operation(call, [&] { return duplicate(call.id(0)); }); }}};

}  // namespace
}  // namespace hostsim

gint32 morv_image_duplicate(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  return hostsim::duplicate(image_ID);
}
HOSTSIM_CATCH(-1)
