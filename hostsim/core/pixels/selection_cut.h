// Cutting the selected part of a drawable out into a floating selection: what the transforms of
// a selection and morv-selection-float share.
#ifndef HOSTSIM_CORE_PIXELS_SELECTION_CUT_H
#define HOSTSIM_CORE_PIXELS_SELECTION_CUT_H

#include <optional>

#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"

namespace hostsim {

// The type of the floating selection cut from a drawable: a layer's type with alpha; for a
// channel of any kind the gray or RGB type with alpha of its image. Nothing with a refusal.
std::optional<int> floating_type(const Drawable &drawable, const Image &image);
// The selected part of the drawable (`part`, drawable coordinates, with the selection's coverage
// of it) as pixels of the floating type: colour as it is (a channel's value in each colour
// byte), alpha scaled by the coverage.
TileStore cut_pixels(const Drawable &drawable, const Rect &part,
                     const PixelVector<guint8> &coverage, int type);
// Takes the selected part out of the drawable: alpha goes by the coverage; without alpha the
// pixels go towards the background colour, a channel's values towards 0.
void clear_part(Drawable &drawable, const Rect &part, const PixelVector<guint8> &coverage);

}  // namespace hostsim

#endif
