// What the image operations of the host share: lookups that say why they fail, the stack
// bookkeeping and the shapes of their procedures.
#ifndef HOSTSIM_CORE_IMAGE_COMMON_H
#define HOSTSIM_CORE_IMAGE_COMMON_H

#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/store.h"

namespace hostsim {

inline Registry &registry() { return Registry::instance(); }

// "(ID n)" for messages.
std::string id_text(gint32 id);

// The image / any drawable, or null with a refusal.
Image *find_image(gint32 image_id);
Drawable *find_drawable(gint32 id);
// Index of `id` in a stack (0 is the top), -1 when it is not there.
int stack_position(const std::vector<gint32> &stack, gint32 id);
// A layer in the image's layer stack / a channel in its channel stack, or null with a refusal
// that says what the ID is instead.
Drawable *find_stacked_layer(Image &image, gint32 layer_id);
Drawable *find_stacked_channel(Image &image, gint32 channel_id);

// Takes a layer out of the stack and deletes it with its mask. When it was active, the layer
// that takes its place in the stack (else the new bottom one) becomes active.
void discard_layer(Image &image, gint32 layer_id);
// The same for a channel; the active channel is then unset.
void discard_channel(Image &image, gint32 channel_id);

// The image has changed since it was last saved.
inline void mark_dirty(Image &image) { ++image.dirty; }

// The layers of the stack, top first; only the visible ones when asked.
std::vector<Drawable *> stack_layers(Image &image, bool visible_only);

// A layer's rectangle in image coordinates.
Rect extent(const Drawable &layer);
// The smallest rectangle holding both (empty when that leaves the int range); the overlap.
Rect unite(const Rect &a, const Rect &b);
Rect intersect(const Rect &a, const Rect &b);

// A guide's position after the image's size changes; false when it falls outside.
bool guide_fits(const Guide &guide, int width, int height);

// Procedures of the common shapes: an image only; an image and a layer or channel. Both
// report success only.
BuiltinProcedure image_procedure(const char *name, const char *blurb, const char *help,
                                 bool (*operation)(gint32 image_id));
BuiltinProcedure image_item_procedure(const char *name, const char *blurb, const char *help,
                                      ParamSpec item,
                                      bool (*operation)(gint32 image_id, gint32 item_id));

}  // namespace hostsim

#endif
