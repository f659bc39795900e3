// The object registry: creation, lookup, stacks and deletion of the host's objects.
#include "hostsim/store.h"

#include <algorithm>
#include <new>

#include "hostsim/control.h"

namespace hostsim {

namespace {

// Creates, finds and deletes images, drawables, displays and vectors, held in one map per kind
// with ids from one shared counter, so an id names at most one object. Objects refer to one
// another by id, and looking up an id that is gone gives null. Creation checks its arguments and
// takes pixels and ids before it stores anything, so a refused call leaves the maps unchanged. New
// layers, channels and vectors start outside their image's stacks, and the single deletions refuse
// those that a stack still holds.
bool valid_size(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxImageSize && height <= kMaxImageSize;
}

bool valid_opacity(double opacity) { return opacity >= 0.0 && opacity <= 100.0; }  // NaN fails

constexpr int kLastLayerMode = 21;
constexpr int kGrayType = 2;

// Null when the tile table cannot be allocated: the caller reports failure instead of throwing
// through a C entry point.
std::unique_ptr<TileStore> make_pixels(int width, int height, int bpp) {
  try {
    return std::make_unique<TileStore>(width, height, bpp);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// The pointer is borrowed from the map's unique_ptr and dangles once that entry is erased.
template <typename Map>
auto *find_in(Map &map, gint32 id) {
  auto found = map.find(id);
  return found == map.end() ? nullptr : found->second.get();
}

}  // namespace

std::string Image::name() const {
  if (filename.empty()) return "Untitled";
  // GLib returns a newly allocated string, so it is copied and then freed. "/tmp/a.png" gives
  // "a.png".
  gchar *base = g_path_get_basename(filename.c_str());
  std::string result(base);
  g_free(base);
  return result;
}

TileStore &Drawable::shadow() {
  // Made on first use in the drawable's size and pixel depth. Unlike make_pixels, a failed
  // allocation here throws to the caller.
  if (!shadow_) shadow_ = std::make_unique<TileStore>(width, height, bpp);
  return *shadow_;
}

Registry &Registry::instance() {
  static Registry *registry = [] {
    Registry *created = new Registry;  // never destroyed: handles may be detached during exit
    // Empties the registry but keeps the object itself, so references to it outlive a reset.
    on_reset([created] { created->clear(); });
    return created;
  }();
  return *registry;
}

gint32 Registry::allocate_id() {
  // Stops at the largest id, since going past it would overflow a signed integer. The create
  // methods turn the -1 into null.
  if (last_id_ == G_MAXINT32) return -1;
  return ++last_id_;
}

ObjectKind Registry::kind_of(gint32 id) const {
  if (images_.count(id)) return ObjectKind::image;
  if (drawables_.count(id)) return ObjectKind::drawable;
  if (displays_.count(id)) return ObjectKind::display;
  if (vectors_.count(id)) return ObjectKind::vectors;
  return ObjectKind::none;
}

Image *Registry::image(gint32 id) { return find_in(images_, id); }
Drawable *Registry::drawable(gint32 id) { return find_in(drawables_, id); }
Display *Registry::display(gint32 id) { return find_in(displays_, id); }
Vectors *Registry::vectors(gint32 id) { return find_in(vectors_, id); }

Image *Registry::create_image(int width, int height, int base_type) {
  if (!valid_size(width, height) || base_type < 0 || base_type > 2) return nullptr;
  // These are the pixels of the selection mask, one byte each; the image itself has none.
  auto pixels = make_pixels(width, height, 1);
  if (!pixels) return nullptr;
  gint32 id = allocate_id();
  // The selection takes the id after the image's: if the last id was 10, the image gets 11 and its
  // selection 12. If only the second allocation fails, id 11 goes unused.
  gint32 selection_id = allocate_id();
  if (id < 0 || selection_id < 0) return nullptr;

  auto image = std::make_unique<Image>();
  image->id = id;
  image->width = width;
  image->height = height;
  image->base_type = base_type;
  image->selection = selection_id;

  auto selection = std::make_unique<Drawable>();
  selection->id = selection_id;
  selection->image_id = id;
  selection->kind = DrawableKind::selection;
  selection->type = kGrayType;
  selection->width = width;
  selection->height = height;
  selection->bpp = 1;
  selection->name = "Selection Mask";
  selection->visible = false;
  selection->tattoo = next_tattoo(*image);
  selection->pixels = std::move(*pixels);

  drawables_[selection_id] = std::move(selection);
  // Taken before the move, which leaves the unique_ptr empty; the map owns the image from then on.
  Image *result = image.get();
  images_[id] = std::move(image);
  return result;
}

Drawable *Registry::create_layer(Image &image, const std::string &name, int width, int height,
                                 int type, double opacity, int mode) {
  int bpp = drawable_type_bpp(type);
  // A type with 0 bytes a pixel is refused. The size need not match the image's, and whether the
  // type suits the image is checked only in add_layer.
  if (!valid_size(width, height) || bpp == 0 || !valid_opacity(opacity) || mode < 0 ||
      mode > kLastLayerMode)
    return nullptr;
  auto pixels = make_pixels(width, height, bpp);
  if (!pixels) return nullptr;
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto layer = std::make_unique<Drawable>();
  layer->id = id;
  layer->image_id = image.id;
  layer->kind = DrawableKind::layer;
  layer->type = type;
  layer->width = width;
  layer->height = height;
  layer->bpp = bpp;
  layer->name = name;
  layer->opacity = opacity;
  layer->mode = mode;
  layer->tattoo = next_tattoo(image);
  layer->pixels = std::move(*pixels);
  Drawable *result = layer.get();
  drawables_[id] = std::move(layer);
  return result;
}

Drawable *Registry::create_channel(Image &image, const std::string &name, int width, int height,
                                   double opacity, const RGBColor &color) {
  if (!valid_size(width, height) || !valid_opacity(opacity)) return nullptr;
  auto pixels = make_pixels(width, height, 1);
  if (!pixels) return nullptr;
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto channel = std::make_unique<Drawable>();
  channel->id = id;
  channel->image_id = image.id;
  channel->kind = DrawableKind::channel;
  channel->type = kGrayType;
  channel->width = width;
  channel->height = height;
  channel->bpp = 1;
  channel->name = name;
  channel->opacity = opacity;
  channel->color = color;
  channel->tattoo = next_tattoo(image);
  channel->pixels = std::move(*pixels);
  Drawable *result = channel.get();
  drawables_[id] = std::move(channel);
  return result;
}

Display *Registry::create_display(Image &image) {
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto display = std::make_unique<Display>();
  display->id = id;
  display->image_id = image.id;
  Display *result = display.get();
  displays_[id] = std::move(display);
  return result;
}

Vectors *Registry::create_vectors(Image &image, const std::string &name) {
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto vectors = std::make_unique<Vectors>();
  vectors->id = id;
  vectors->image_id = image.id;
  vectors->name = name;
  vectors->tattoo = next_tattoo(image);
  Vectors *result = vectors.get();
  vectors_[id] = std::move(vectors);
  return result;
}

// Found out by looking in the owner, not from a flag on the drawable, so the answer follows the
// stacks as they change. A layer or channel whose image is gone counts as detached.
bool Registry::is_attached(const Drawable &drawable) const {
  switch (drawable.kind) {
    case DrawableKind::selection:
      // So delete_drawable refuses the selection, which goes only together with its image.
      return true;
    case DrawableKind::layer_mask: {
      auto layer = drawables_.find(drawable.layer_id);
      // The link must hold both ways: a mask that names a layer which now names another mask is
      // detached.
      return layer != drawables_.end() && layer->second->mask_id == drawable.id;
    }
    case DrawableKind::layer:
    case DrawableKind::channel: {
      auto image = images_.find(drawable.image_id);
      if (image == images_.end()) return false;
      const auto &stack = drawable.kind == DrawableKind::layer ? image->second->layers
                                                                : image->second->channels;
      // A floating selection counts as attached even when its id is in neither stack.
      return std::find(stack.begin(), stack.end(), drawable.id) != stack.end() ||
             image->second->floating_selection == drawable.id;
    }
  }
  return false;
}

bool Registry::add_layer(Image &image, Drawable &layer, int position) {
  if (layer.kind != DrawableKind::layer || layer.image_id != image.id || is_attached(layer))
    return false;
  // Integer division maps two neighbouring types to one base type: 2 and 3 both give 1, so a gray
  // layer only fits an image of base type 1.
  if (layer.type / 2 != image.base_type) return false;
  auto &stack = image.layers;
  int size = int(stack.size());
  // -1 means at the active layer's index, which pushes that layer one place back: with the active
  // layer at 2, the new one takes 2 and the old one moves to 3. Without an active layer in the
  // stack the new one goes to the front.
  if (position == -1) {
    auto active = std::find(stack.begin(), stack.end(), image.active_layer);
    position = active == stack.end() ? 0 : int(active - stack.begin());
  }
  // Other positions are clamped, not refused: in a stack of three, 7 becomes 3, the end, and -5
  // becomes 0.
  position = std::clamp(position, 0, size);
  stack.insert(stack.begin() + position, layer.id);
  image.active_layer = layer.id;
  image.active_channel = -1;
  return true;
}

// Does not ask whether the drawable is attached, so the caller must have made sure that no stack
// still names it.
void Registry::erase_drawable(gint32 id) {
  auto found = drawables_.find(id);
  if (found == drawables_.end()) return;
  // Read before the erase destroys the layer. The mask goes with its layer, as nothing else would
  // hold it.
  gint32 mask = found->second->kind == DrawableKind::layer ? found->second->mask_id : -1;
  drawables_.erase(found);
  if (mask >= 0) drawables_.erase(mask);
}

bool Registry::delete_image(gint32 id) {
  auto found = images_.find(id);
  if (found == images_.end()) return false;
  // A display keeps its image alive, so displays have to be deleted first.
  for (const auto &display : displays_)
    if (display.second->image_id == id) return false;
  // Matches by owner, so detached drawables and the selection go too. erase returns the following
  // iterator, as the erased one can no longer be advanced.
  for (auto it = drawables_.begin(); it != drawables_.end();)
    it = it->second->image_id == id ? drawables_.erase(it) : std::next(it);
  for (auto it = vectors_.begin(); it != vectors_.end();)
    it = it->second->image_id == id ? vectors_.erase(it) : std::next(it);
  images_.erase(found);
  return true;
}

bool Registry::delete_drawable(gint32 id) {
  Drawable *target = drawable(id);
  if (!target || is_attached(*target)) return false;
  erase_drawable(id);
  return true;
}

bool Registry::delete_display(gint32 id) { return displays_.erase(id) > 0; }

bool Registry::delete_vectors(gint32 id) {
  Vectors *target = vectors(id);
  if (!target) return false;
  // When the owner is gone no stack can hold the vectors, and they are deleted without this test.
  if (Image *owner = image(target->image_id)) {
    const auto &stack = owner->vectors;
    if (std::find(stack.begin(), stack.end(), id) != stack.end()) return false;
  }
  vectors_.erase(id);
  return true;
}

// last_id_ keeps its value, so an id from before a reset never names a later object.
void Registry::clear() {
  images_.clear();
  drawables_.clear();
  displays_.clear();
  vectors_.clear();
}

}  // namespace hostsim
