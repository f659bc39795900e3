// Layer and channel work that other host operations build on: lookups that say why they fail,
// the alpha lock, geometry changes that keep a layer's mask in step, masks and channel
// combination. Lives in libmorv.
#ifndef HOSTSIM_LAYERS_H
#define HOSTSIM_LAYERS_H

#include <optional>
#include <vector>

#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"

namespace hostsim {

enum MaskType {
  kMaskWhite = 0,
  kMaskBlack,
  kMaskAlpha,
  kMaskAlphaTransfer,
  kMaskSelection,
  kMaskGrayscaleCopy
};
enum MaskApplyMode { kMaskApply = 0, kMaskDiscard = 1 };
enum ChannelOperation { kChannelAdd = 0, kChannelSubtract, kChannelReplace, kChannelIntersect };

// A layer (not a mask, not a channel) / any channel kind (channel, layer mask, selection), or
// null with a refusal that says what the ID is instead.
Drawable *find_layer(gint32 id);
Drawable *find_channel(gint32 id);
// Marks the image of a drawable that is part of it (stacked, the selection, an added mask) as
// changed.
void mark_changed(const Drawable &drawable);

// Keeps a layer's alpha as it was across a change of its pixels while its alpha is locked:
// made before the change, restore() after it puts the alpha bytes back. Does nothing for
// drawables whose alpha is not locked (channels, layers without alpha or without the lock).
// Whether the drawable is a layer whose alpha is locked: changes to its pixels keep its alpha.
bool alpha_locked(const Drawable &drawable);

class AlphaLock {
 public:
  explicit AlphaLock(Drawable &drawable);
  void restore();

 private:
  Drawable &drawable_;
  PixelVector<guint8> alpha_;  // one byte per pixel, rows top first; empty when not locked
};

// The layer's pixels with an alpha channel after the colour bytes (255, opaque). Nothing when
// memory runs out.
std::optional<TileStore> pixels_with_alpha(const Drawable &layer);
// Gives a layer without alpha its alpha type and opaque alpha; true when it has one already.
bool add_alpha_channel(Drawable &layer);

// Canvas size changes of a layer and its mask: the old pixels land at (offset_x, offset_y) of
// the new size, the layer moves by minus that offset so that they stay where they were in the
// image. New area: transparent with alpha, the background colour without; black in the mask.
bool resize_layer(Drawable &layer, int width, int height, int offset_x, int offset_y);
// Resamples a layer and its mask to width x height and puts it at the new offsets.
bool scale_layer(Drawable &layer, int width, int height, int interpolation, int offset_x,
                 int offset_y);
// Moves a layer, its mask with it.
void place_layer(Drawable &layer, int offset_x, int offset_y);
// The layer's mask, or null when it has none.
Drawable *mask_of(const Drawable &layer);

// Makes `layer`, of `image` and in none of its stacks, the image's floating selection above
// `drawable_id`: at the top of the layer stack and active. The caller has checked that it may.
void float_layer(Image &image, Drawable &layer, gint32 drawable_id);

// A new mask for `layer` of a mask type, not yet added; null with a refusal.
Drawable *create_layer_mask(Drawable &layer, int mask_type);
// The same with the mask's values given (of the layer's size), which it keeps.
Drawable *create_layer_mask(Drawable &layer, TileStore values);

// Combines `source`, placed at (offset_x, offset_y) of `target`, into `target` by a channel
// operation: add (sum, at most 255), subtract (difference, at least 0), replace (the source
// where it lies, nothing elsewhere) or intersect (the smaller value, nothing outside the
// source). The two may be one channel.
bool combine_channels(Drawable &target, const Drawable &source, int operation, int offset_x,
                      int offset_y);

}  // namespace hostsim

#endif
