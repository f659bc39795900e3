// Entry points on host objects: images, layers, channels, displays, vectors and their kinds.
#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/store.h"

using hostsim::DrawableKind;
using hostsim::Registry;

namespace {

// Carries the C calls that create, test, query and delete host objects over to the one Registry.
// Each entry point takes the same path: enter receives the function's name and arguments and may
// end the call at once, then the ID is looked up or the registry does the work. Failure is FALSE
// for tests and deletions, -1 for IDs and numbers, and null for the name. Callers only ever hold
// integer IDs; the objects stay in the registry.
Registry &registry() { return Registry::instance(); }

// An unknown ID fails every test, so a caller gets FALSE both for a missing drawable and for one
// of another kind. The lambdas passed in capture nothing, which lets them convert to a plain
// function pointer.
bool drawable_has_kind(gint32 id, bool (*test)(DrawableKind)) {
  const hostsim::Drawable *drawable = registry().drawable(id);
  return drawable && test(drawable->kind);
}

}  // namespace

// Validity and kind.

gboolean morv_image_is_valid(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return registry().image(image_ID) != nullptr;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_display_is_valid(gint32 display_ID) try {
  if (hostsim::enter(__func__, display_ID)) return FALSE;
  return registry().display(display_ID) != nullptr;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_is_valid(gint32 vectors_ID) try {
  if (hostsim::enter(__func__, vectors_ID)) return FALSE;
  return registry().vectors(vectors_ID) != nullptr;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_is_valid(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  // True for layers, channels, layer masks and selections alike, because the registry keeps all of
  // them as drawables.
  return registry().drawable(drawable_ID) != nullptr;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_is_layer(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return drawable_has_kind(drawable_ID,
                           [](DrawableKind kind) { return kind == DrawableKind::layer; });
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_is_layer_mask(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return drawable_has_kind(drawable_ID,
                           [](DrawableKind kind) { return kind == DrawableKind::layer_mask; });
}
HOSTSIM_CATCH(FALSE)

// Layer masks and the selection are channels too.
gboolean morv_drawable_is_channel(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  // Tests for anything but a layer, so a kind added to DrawableKind later would count as a channel
  // unless this changes.
  return drawable_has_kind(drawable_ID,
                           [](DrawableKind kind) { return kind != DrawableKind::layer; });
}
HOSTSIM_CATCH(FALSE)

// Images.

gint32 morv_image_new(gint width, gint height, gint type) try {
  if (hostsim::enter(__func__, width, height, type)) return -1;
  // One call takes two IDs, as the registry also makes the image's selection: if the last ID was
  // 10, the image gets 11 and its selection 12.
  const hostsim::Image *image = registry().create_image(width, height, type);
  return image ? image->id : -1;
}
HOSTSIM_CATCH(-1)

gboolean morv_image_delete(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  // Fails for an unknown ID and also while a display still shows the image.
  return registry().delete_image(image_ID);
}
HOSTSIM_CATCH(FALSE)

gint morv_image_width(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  const hostsim::Image *image = registry().image(image_ID);
  // No image is created with a side below 1, so -1 is clear as a failure.
  return image ? image->width : -1;
}
HOSTSIM_CATCH(-1)

gint morv_image_height(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  const hostsim::Image *image = registry().image(image_ID);
  return image ? image->height : -1;
}
HOSTSIM_CATCH(-1)

gint morv_image_base_type(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  const hostsim::Image *image = registry().image(image_ID);
  // Base types run from 0 to 2, which leaves -1 free for a missing image.
  return image ? image->base_type : -1;
}
HOSTSIM_CATCH(-1)

gchar *morv_image_get_name(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return nullptr;
  const hostsim::Image *image = registry().image(image_ID);
  // name() returns a temporary string that ends with this statement, so its text is duplicated;
  // the caller frees the copy with g_free.
  return image ? g_strdup(image->name().c_str()) : nullptr;
}
HOSTSIM_CATCH(nullptr)

// Layers and channels.

gint32 morv_layer_new(gint32 image_ID, const gchar *name, gint width, gint height, gint type,
                      gdouble opacity, gint mode) try {
  if (hostsim::enter(__func__, image_ID, name, width, height, type, opacity, mode)) return -1;
  hostsim::Image *image = registry().image(image_ID);
  // The name must be tested here because create_layer takes a std::string, and building one from a
  // null pointer is undefined. Size, type, opacity and mode are left to the registry.
  if (!image || !name) return -1;
  const hostsim::Drawable *layer =
      registry().create_layer(*image, name, width, height, type, opacity, mode);
  // The layer belongs to the image but is in no stack yet, so morv_drawable_delete can still
  // remove it.
  return layer ? layer->id : -1;
}
HOSTSIM_CATCH(-1)

gint32 morv_channel_new(gint32 image_ID, const gchar *name, gint width, gint height,
                        gdouble opacity, const RGBColor *color) try {
  // The colour is a pointer that has not been tested yet at this point, so it is handed to enter
  // through log_color and not dereferenced.
  if (hostsim::enter(__func__, image_ID, name, width, height, opacity, hostsim::log_color(color)))
    return -1;
  hostsim::Image *image = registry().image(image_ID);
  // The colour is dereferenced in the call below, so null has to be turned away first.
  if (!image || !name || !color) return -1;
  const hostsim::Drawable *channel =
      registry().create_channel(*image, name, width, height, opacity, *color);
  return channel ? channel->id : -1;
}
HOSTSIM_CATCH(-1)

gboolean morv_drawable_delete(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  // Refuses a drawable that is still in use, such as a layer in its image's stack or any
  // selection.
  return registry().delete_drawable(drawable_ID);
}
HOSTSIM_CATCH(FALSE)

// Displays.

gint32 morv_display_new(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  hostsim::Image *image = registry().image(image_ID);
  // An image may have several displays, since each call makes a new one without looking for
  // others. Each of them keeps the image from being deleted.
  const hostsim::Display *display = image ? registry().create_display(*image) : nullptr;
  return display ? display->id : -1;
}
HOSTSIM_CATCH(-1)

gboolean morv_display_delete(gint32 display_ID) try {
  if (hostsim::enter(__func__, display_ID)) return FALSE;
  // Removing the last display does not delete the image; that takes a call of its own.
  return registry().delete_display(display_ID);
}
HOSTSIM_CATCH(FALSE)

// Vectors.

gint32 morv_vectors_new(gint32 image_ID, const gchar *name) try {
  if (hostsim::enter(__func__, image_ID, name)) return -1;
  hostsim::Image *image = registry().image(image_ID);
  // As for layers, the registry takes the name as a std::string, so null must stop here.
  if (!image || !name) return -1;
  const hostsim::Vectors *vectors = registry().create_vectors(*image, name);
  return vectors ? vectors->id : -1;
}
HOSTSIM_CATCH(-1)
