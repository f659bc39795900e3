// The host's objects: images, drawables (layers, channels, layer masks, selections), displays and
// vectors, and the plug-in's drawable handles. Lives in libmorv.
//
// IDs. Every object takes its ID from one counter (Registry::allocate_id), so an ID names one
// object of one kind for ever; a deleted object's ID is retired and never handed out again, not
// even after reset(). New kinds of object with IDs (strokes belong to their vectors and
// guides to their image, so they use their owner's counters) should allocate from it too.
//
// Ownership. The registry owns every record (one std::map per kind, records behind unique_ptr so
// that pointers stay valid until the object is deleted). A drawable names its image by ID
// (image_id, -1 for none); an image lists its stacks by ID. Look records up again after any call
// that may delete objects rather than keeping pointers across it.
//
// Drawable handles (MorvDrawable, handed to plug-ins by morv_drawable_get) are counted: while a
// handle is live, morv_drawable_get of the same drawable returns the same handle and adds a
// holder; morv_drawable_detach removes one and frees the handle with the last. A second owner of
// a handle it did not fetch itself (e.g. a wrapper made from a tile's handle) takes its own
// reference with morv_drawable_get(handle->drawable_id) and later detaches once, like any holder.
// Handles outlive their drawable (deleted, or gone through reset()): they stay valid memory
// until their last holder detaches, but host functions given such a handle must check
// Registry::drawable_of(handle) for null.
#ifndef HOSTSIM_STORE_H
#define HOSTSIM_STORE_H

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/morv_types.h"
#include "hostsim/tile_store.h"

namespace hostsim {

constexpr int kMaxImageSize = 262144;  // largest width or height of an image or drawable

enum class ImageBaseType { rgb = 0, gray = 1, indexed = 2 };
enum class DrawableKind { layer, channel, layer_mask, selection };
enum class ObjectKind { none, image, drawable, display, vectors };

struct StoredParasite {
  std::string name;
  guint32 flags = 0;
  std::vector<guint8> data;
};

struct Guide {
  gint32 id = 0;
  int orientation = 0;  // 0 horizontal, 1 vertical
  int position = 0;
};

struct Image {
  gint32 id = -1;
  int width = 0, height = 0;
  int base_type = 0;             // ImageBaseType code
  std::string filename;          // empty: none
  std::vector<gint32> layers;    // the layer stack, top first
  std::vector<gint32> channels;  // the channel stack, top first
  std::vector<gint32> vectors;   // vectors added to the image, top first
  gint32 selection = -1;         // the selection channel, made with the image
  gint32 active_layer = -1;
  gint32 active_channel = -1;
  gint32 floating_selection = -1;
  std::vector<guint8> colormap;  // r, g, b triplets (indexed images)
  double resolution_x = 72.0, resolution_y = 72.0;
  int unit = 1;              // inch
  guint32 tattoo_state = 0;  // the last tattoo given to an item of the image
  std::vector<StoredParasite> parasites;
  std::vector<Guide> guides;
  gint32 last_guide_id = 0;
  int dirty = 0;
  gint32 floating_attached_to = -1;  // the drawable the floating selection belongs to
  // Undo: disabling and freezing share one count (enabled at 0); groups nest apart from it.
  int undo_freeze_count = 0;
  int undo_group_depth = 0;
  // Per component code (red, green, blue, gray, indexed, alpha): active and visible.
  std::array<bool, 6> component_active{{true, true, true, true, true, true}};
  std::array<bool, 6> component_visible{{true, true, true, true, true, true}};

  // The name the host shows: the file's base name, or "Untitled" without a file.
  std::string name() const;
};

struct Drawable {
  gint32 id = -1;
  gint32 image_id = -1;
  DrawableKind kind = DrawableKind::layer;
  int type = 0;  // drawable type code; channels, masks and the selection are GRAY (2)
  int width = 0, height = 0, bpp = 0;
  int offset_x = 0, offset_y = 0;
  std::string name;
  bool visible = true;
  bool linked = false;
  double opacity = 100.0;  // 0 to 100
  int mode = 0;            // layer mode code
  guint32 tattoo = 0;
  // Layers: the attached mask. Masks: the layer they belong to.
  gint32 mask_id = -1;
  gint32 layer_id = -1;
  bool lock_alpha = false, apply_mask = true, edit_mask = false, show_mask = false;
  // Channels: compositing colour and show-masked flag.
  RGBColor color = {0.0, 0.0, 0.0, 1.0};
  bool show_masked = false;
  std::vector<StoredParasite> parasites;

  TileStore pixels;

  bool is_channel_kind() const { return kind != DrawableKind::layer; }
  bool has_alpha() const { return type == 1 || type == 3 || type == 5; }
  // The shadow buffer, allocated (zeroed) on first use with the drawable's size; throws
  // OutOfMemory when the memory budget refuses it.
  TileStore &shadow();
  bool has_shadow() const { return shadow_ != nullptr; }
  void free_shadow() { shadow_.reset(); }

 private:
  std::unique_ptr<TileStore> shadow_;
};

struct Display {
  gint32 id = -1;
  gint32 image_id = -1;
};

struct StrokePoint {
  double x = 0.0, y = 0.0;
};

// A Bezier stroke. Each anchor keeps three points: its incoming handle, itself, its outgoing
// handle. Segment i runs from anchor i through its outgoing handle and the incoming handle of
// anchor i + 1 to that anchor; a closed stroke also runs from the last anchor to the first.
struct Stroke {
  gint32 id = 0;
  std::vector<StrokePoint> points;  // 3 per anchor
  bool closed = false;
};

struct Vectors {
  gint32 id = -1;
  gint32 image_id = -1;
  std::string name;
  bool visible = false;
  bool linked = false;
  guint32 tattoo = 0;
  std::vector<StoredParasite> parasites;
  std::vector<Stroke> strokes;  // in creation order
  gint32 last_stroke_id = 0;    // stroke IDs count per vectors object and are never reused
};

class Registry {
 public:
  // The host's one registry; registers its reset hook on first use.
  static Registry &instance();

  // Next object ID, or -1 once the 32-bit range is used up.
  gint32 allocate_id();
  ObjectKind kind_of(gint32 id) const;

  Image *image(gint32 id);
  Drawable *drawable(gint32 id);
  Display *display(gint32 id);
  Vectors *vectors(gint32 id);
  const std::map<gint32, std::unique_ptr<Image>> &images() const { return images_; }
  const std::map<gint32, std::unique_ptr<Display>> &displays() const { return displays_; }

  // Creation checks its arguments and gives null when they are bad (or IDs are used up).
  // A new image has an empty selection channel and no layers.
  Image *create_image(int width, int height, int base_type);
  // Layers and channels belong to `image` but are in none of its stacks; pixels are zero. Null
  // also when the memory budget refuses their pixels (its refusal then waits for the caller).
  Drawable *create_layer(Image &image, const std::string &name, int width, int height, int type,
                         double opacity, int mode);
  Drawable *create_channel(Image &image, const std::string &name, int width, int height,
                           double opacity, const RGBColor &color);
  // The same with pixels already made (their size is the drawable's; a layer's bytes per pixel
  // must be its type's, a channel's 1), which they keep: no second store is made for them.
  Drawable *create_layer(Image &image, const std::string &name, TileStore pixels, int type,
                         double opacity, int mode);
  Drawable *create_channel(Image &image, const std::string &name, TileStore pixels, double opacity,
                           const RGBColor &color);
  Display *create_display(Image &image);
  Vectors *create_vectors(Image &image, const std::string &name);

  // Whether the drawable is in its image's layer or channel stack, or is part of the image in
  // another way (its selection, an attached mask).
  bool is_attached(const Drawable &drawable) const;
  // Puts a layer of `image` that is in no stack at `position` (0 top; -1 above the active layer;
  // out of range clamped) and makes it active. False for a layer of another image, one already
  // attached, or a layer type that does not match the image's base type.
  bool add_layer(Image &image, Drawable &layer, int position);

  // Deletion. An image goes with all its drawables and vectors; it is refused while displays show
  // it. A drawable or vectors object is refused while attached; a layer takes its mask with it.
  bool delete_image(gint32 id);
  bool delete_drawable(gint32 id);
  bool delete_display(gint32 id);
  bool delete_vectors(gint32 id);

  // Every object gone (reset); IDs stay retired and live handles stay valid.
  void clear();

  // Handles: see the comment at the top of this file.
  MorvDrawable *acquire_handle(gint32 drawable_id);  // null for an ID that is not a drawable
  // Removes one holder; false for a pointer that is not a live handle (then nothing happens).
  bool release_handle(MorvDrawable *handle);
  MorvDrawable *live_handle(gint32 drawable_id) const;   // null when none is live
  int handle_holders(const MorvDrawable *handle) const;  // 0 for no live handle
  Drawable *drawable_of(const MorvDrawable *handle);     // null once the drawable is gone

 private:
  Registry() = default;
  guint32 next_tattoo(Image &image) { return ++image.tattoo_state; }
  void erase_drawable(gint32 id);
  bool is_live_handle(const MorvDrawable *handle) const;

  gint32 last_id_ = 0;
  std::map<gint32, std::unique_ptr<Image>> images_;
  // The image image() found last: scripts ask about one image many times in a row. Forgotten
  // whenever an image leaves images_.
  Image *last_image_ = nullptr;
  std::map<gint32, std::unique_ptr<Drawable>> drawables_;
  std::map<gint32, std::unique_ptr<Display>> displays_;
  std::map<gint32, std::unique_ptr<Vectors>> vectors_;
  std::map<gint32, MorvDrawable *> handles_;           // live handles by drawable ID
  std::map<const MorvDrawable *, gint32> handle_ids_;  // the same, by address
};

// Called when the last holder of a handle detaches it, before the handle is freed: writes the
// plug-in's dirty tile copies back to the drawable (when it still exists) and frees the copies,
// the stale ones left from earlier geometries included.
void release_tile_copies(MorvDrawable *handle);

}  // namespace hostsim

#endif
