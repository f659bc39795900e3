// The object registry: creation, lookup, stacks and deletion of the host's objects.
#include "hostsim/store.h"

#include <algorithm>
#include <new>

#include "hostsim/control.h"

namespace hostsim {

namespace {

// Owns all images, drawables, displays and vectors in four maps keyed by ID, with one counter
// supplying the IDs. Creation checks the arguments, gets any pixels and an ID, fills in the object
// and only then puts it into its map, so a failed step stores nothing. Objects refer to each other
// by ID, and the image's stacks hold IDs too, so being in a map and being in a stack are separate
// states. Deletion depends on that difference. The pointers that lookups return are borrowed and
// end with the map entry.
bool valid_size(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxImageSize && height <= kMaxImageSize;
}

bool valid_opacity(double opacity) { return opacity >= 0.0 && opacity <= 100.0; }  // NaN fails

constexpr int kLastLayerMode = 21;
// The type given to selections and channels, whose pixels are one byte each.
constexpr int kGrayType = 2;

// Null when the memory budget refuses the store or its tile table cannot be allocated: the
// caller reports failure (the budget's refusal waits for it, see pixel_budget.h).
std::unique_ptr<TileStore> make_pixels(int width, int height, int bpp) {
  // Only std::bad_alloc becomes null; any other exception passes on to the caller.
  try {
    return std::make_unique<TileStore>(width, height, bpp);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

template <typename Map>
auto *find_in(Map &map, gint32 id) {
  // Uses find because operator[] would insert an empty entry for each unknown ID.
  auto found = map.find(id);
  return found == map.end() ? nullptr : found->second.get();
}

// Puts a new object into its map by its ID; returns it.
template <typename Object>
Object *keep(std::map<gint32, std::unique_ptr<Object>> &map, std::unique_ptr<Object> object) {
  // The raw pointer is taken before the move, which leaves the unique_ptr null. It stays valid as
  // long as the entry does, since the map owns the object on the heap.
  Object *result = object.get();
  map[result->id] = std::move(object);
  return result;
}

// A drawable of an image with its pixels; what else its kind needs is set by the caller.
std::unique_ptr<Drawable> new_drawable(gint32 id, gint32 image_id, DrawableKind kind, int type,
                                       const std::string &name, TileStore pixels, guint32 tattoo) {
  auto drawable = std::make_unique<Drawable>();
  drawable->id = id;
  drawable->image_id = image_id;
  drawable->kind = kind;
  drawable->type = type;
  // Size and depth are read from the store before it is moved away below, which also makes the
  // drawable's fields agree with its pixels.
  drawable->width = pixels.width();
  drawable->height = pixels.height();
  drawable->bpp = pixels.bpp();
  drawable->name = name;
  drawable->tattoo = tattoo;
  drawable->pixels = std::move(pixels);
  return drawable;
}

}  // namespace

std::string Image::name() const {
  if (filename.empty()) return "Untitled";
  // The result is allocated by GLib, so it is copied into a std::string and freed. A filename of
  // "/tmp/photo.png" gives "photo.png".
  gchar *base = g_path_get_basename(filename.c_str());
  std::string result(base);
  g_free(base);
  return result;
}

TileStore &Drawable::shadow() {
  // Made at the first call with the drawable's size and depth at that time; later calls return the
  // same store.
  if (!shadow_) shadow_ = std::make_unique<TileStore>(width, height, bpp);
  return *shadow_;
}

Registry &Registry::instance() {
  static Registry *registry = [] {
    Registry *created = new Registry;  // never destroyed: handles may be detached during exit
    // Registered once, when the registry is first used. A reset empties the registry but keeps the
    // object, so references from instance() stay valid.
    on_reset([created] { created->clear(); });
    return created;
  }();
  return *registry;
}

gint32 Registry::allocate_id() {
  // Stops at the largest gint32 instead of overflowing. The counter only rises, and clear() does
  // not set it back, so an ID is not handed out twice.
  if (last_id_ == G_MAXINT32) return -1;
  return ++last_id_;
}

// All kinds share one counter, so an ID is in at most one map and the order of these tests does
// not affect the answer.
ObjectKind Registry::kind_of(gint32 id) const {
  if (images_.count(id)) return ObjectKind::image;
  if (drawables_.count(id)) return ObjectKind::drawable;
  if (displays_.count(id)) return ObjectKind::display;
  if (vectors_.count(id)) return ObjectKind::vectors;
  return ObjectKind::none;
}

Image *Registry::image(gint32 id) {
  // Repeated lookups of one image skip the map. The cached pointer is not owned, so whatever
  // removes an image must drop it first, as delete_image and clear do.
  if (last_image_ && last_image_->id == id) return last_image_;
  Image *found = find_in(images_, id);
  if (found) last_image_ = found;
  return found;
}
Drawable *Registry::drawable(gint32 id) { return find_in(drawables_, id); }
Display *Registry::display(gint32 id) { return find_in(displays_, id); }
Vectors *Registry::vectors(gint32 id) { return find_in(vectors_, id); }

Image *Registry::create_image(int width, int height, int base_type) {
  if (!valid_size(width, height) || base_type < 0 || base_type > 2) return nullptr;
  // The selection's pixels, one byte each, are obtained before any ID is taken, so a lack of
  // memory uses up none.
  auto pixels = make_pixels(width, height, 1);
  if (!pixels) return nullptr;
  gint32 id = allocate_id();
  gint32 selection_id = allocate_id();
  // Both IDs must be valid. Nothing is in a map yet, so returning here leaves no half-made image.
  if (id < 0 || selection_id < 0) return nullptr;

  auto image = std::make_unique<Image>();
  image->id = id;
  image->width = width;
  image->height = height;
  image->base_type = base_type;
  image->selection = selection_id;

  // The selection is a drawable with an ID of its own that points back to the image. Its tattoo
  // comes from the new image, which must therefore exist by now.
  auto selection = new_drawable(selection_id, id, DrawableKind::selection, kGrayType,
                                "Selection Mask", std::move(*pixels), next_tattoo(*image));
  selection->visible = false;
  keep(drawables_, std::move(selection));
  return keep(images_, std::move(image));
}

Drawable *Registry::create_layer(Image &image, const std::string &name, int width, int height,
                                 int type, double opacity, int mode) {
  int bpp = drawable_type_bpp(type);
  // A bpp of 0 marks an unknown drawable type. These tests come before the allocation, so bad
  // arguments cost no memory.
  if (!valid_size(width, height) || bpp == 0 || !valid_opacity(opacity) || mode < 0 ||
      mode > kLastLayerMode)
    return nullptr;
  auto pixels = make_pixels(width, height, bpp);
  if (!pixels) return nullptr;
  return create_layer(image, name, std::move(*pixels), type, opacity, mode);
}

Drawable *Registry::create_layer(Image &image, const std::string &name, TileStore pixels, int type,
                                 double opacity, int mode) {
  // Callers can also come straight here with pixels of their own, so the rules are tested again,
  // and the depth must fit the type.
  if (!valid_size(pixels.width(), pixels.height()) || pixels.bpp() != drawable_type_bpp(type) ||
      !valid_opacity(opacity) || mode < 0 || mode > kLastLayerMode)
    return nullptr;
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto layer = new_drawable(id, image.id, DrawableKind::layer, type, name, std::move(pixels),
                            next_tattoo(image));
  layer->opacity = opacity;
  layer->mode = mode;
  // The image's layer stack is left alone; add_layer puts the layer in.
  return keep(drawables_, std::move(layer));
}

Drawable *Registry::create_channel(Image &image, const std::string &name, int width, int height,
                                   double opacity, const RGBColor &color) {
  if (!valid_size(width, height) || !valid_opacity(opacity)) return nullptr;
  auto pixels = make_pixels(width, height, 1);
  if (!pixels) return nullptr;
  return create_channel(image, name, std::move(*pixels), opacity, color);
}

Drawable *Registry::create_channel(Image &image, const std::string &name, TileStore pixels,
                                   double opacity, const RGBColor &color) {
  // A channel has one byte per pixel, so a store of any other depth is refused.
  if (!valid_size(pixels.width(), pixels.height()) || pixels.bpp() != 1 || !valid_opacity(opacity))
    return nullptr;
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto channel = new_drawable(id, image.id, DrawableKind::channel, kGrayType, name,
                              std::move(pixels), next_tattoo(image));
  channel->opacity = opacity;
  channel->color = color;
  return keep(drawables_, std::move(channel));
}

Display *Registry::create_display(Image &image) {
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto display = std::make_unique<Display>();
  display->id = id;
  // Only the image's ID is kept, and delete_image searches for it to see whether the image is
  // still shown.
  display->image_id = image.id;
  return keep(displays_, std::move(display));
}

Vectors *Registry::create_vectors(Image &image, const std::string &name) {
  gint32 id = allocate_id();
  if (id < 0) return nullptr;
  auto vectors = std::make_unique<Vectors>();
  vectors->id = id;
  vectors->image_id = image.id;
  vectors->name = name;
  vectors->tattoo = next_tattoo(image);
  return keep(vectors_, std::move(vectors));
}

// Tells whether a drawable is in use and so may be neither deleted nor added again.
bool Registry::is_attached(const Drawable &drawable) const {
  switch (drawable.kind) {
    case DrawableKind::selection:
      return true;
    case DrawableKind::layer_mask: {
      // The link must hold from both sides: the mask names its layer, and that layer must name
      // this mask. If the layer is gone or has another mask, this one is loose.
      auto layer = drawables_.find(drawable.layer_id);
      return layer != drawables_.end() && layer->second->mask_id == drawable.id;
    }
    case DrawableKind::layer:
    case DrawableKind::channel: {
      auto image = images_.find(drawable.image_id);
      if (image == images_.end()) return false;
      const auto &stack =
          drawable.kind == DrawableKind::layer ? image->second->layers : image->second->channels;
      // A floating selection counts as attached even when its ID is in neither stack.
      return std::find(stack.begin(), stack.end(), drawable.id) != stack.end() ||
             image->second->floating_selection == drawable.id;
    }
  }
  return false;
}

bool Registry::add_layer(Image &image, Drawable &layer, int position) {
  if (layer.kind != DrawableKind::layer || layer.image_id != image.id || is_attached(layer))
    return false;
  // Types come in pairs without and with alpha, so halving gives the base type: 2 and 3 both give
  // 1, and an RGBA layer (1) gives 0.
  if (layer.type / 2 != image.base_type) return false;
  auto &stack = image.layers;
  int size = int(stack.size());
  // -1 means the active layer's place. With layers 10, 11, 12 and 11 active, the position is 1 and
  // the result is 10, new, 11, 12. Without an active layer in the stack it is 0.
  if (position == -1) {
    auto active = std::find(stack.begin(), stack.end(), image.active_layer);
    position = active == stack.end() ? 0 : int(active - stack.begin());
  }
  // Positions out of range are moved to the nearest end: with three layers 9 becomes 3, which
  // appends, and -5 becomes 0.
  position = std::clamp(position, 0, size);
  stack.insert(stack.begin() + position, layer.id);
  image.active_layer = layer.id;
  // The new layer becomes active, and -1 clears the active channel so that the two are not active
  // together.
  image.active_channel = -1;
  return true;
}

void Registry::erase_drawable(gint32 id) {
  auto found = drawables_.find(id);
  if (found == drawables_.end()) return;
  // The mask's ID is read before the layer is erased, as found is invalid afterwards. Only a layer
  // takes a mask along with it.
  gint32 mask = found->second->kind == DrawableKind::layer ? found->second->mask_id : -1;
  drawables_.erase(found);
  if (mask >= 0) drawables_.erase(mask);
}

bool Registry::delete_image(gint32 id) {
  auto found = images_.find(id);
  if (found == images_.end()) return false;
  // Every display is checked before anything is erased, so a refusal leaves the image whole.
  for (const auto &display : displays_)
    if (display.second->image_id == id) return false;
  // Takes the image's selection, masks and loose drawables too, since it goes by image ID and not
  // by the stacks. erase returns the next iterator, which keeps the loop valid.
  for (auto it = drawables_.begin(); it != drawables_.end();)
    it = it->second->image_id == id ? drawables_.erase(it) : std::next(it);
  for (auto it = vectors_.begin(); it != vectors_.end();)
    it = it->second->image_id == id ? vectors_.erase(it) : std::next(it);
  // Must come before the erase, or the cache would point to a freed image.
  if (last_image_ == found->second.get()) last_image_ = nullptr;
  images_.erase(found);
  return true;
}

bool Registry::delete_drawable(gint32 id) {
  Drawable *target = drawable(id);
  // An attached drawable must leave its stack first; otherwise the image would keep an ID that
  // leads nowhere. A selection is always attached, so it goes only with its image or a reset.
  if (!target || is_attached(*target)) return false;
  erase_drawable(id);
  return true;
}

bool Registry::delete_display(gint32 id) { return displays_.erase(id) > 0; }

bool Registry::delete_vectors(gint32 id) {
  Vectors *target = vectors(id);
  if (!target) return false;
  // Vectors still in their image's stack are kept. If the image cannot be found, no stack can hold
  // them and they are erased.
  if (Image *owner = image(target->image_id)) {
    const auto &stack = owner->vectors;
    if (std::find(stack.begin(), stack.end(), id) != stack.end()) return false;
  }
  vectors_.erase(id);
  return true;
}

void Registry::clear() {
  // Dropped before the images are freed. The displays do not block this, unlike in delete_image.
  last_image_ = nullptr;
  images_.clear();
  drawables_.clear();
  displays_.clear();
  vectors_.clear();
}

}  // namespace hostsim
