// Pixels of one drawable type made into another: what pasting and layers taken across images
// share. RGB becomes gray by the host's luminance weights (Rec. 709: 0.2126 red, 0.7152 green,
// 0.0722 blue, rounded half up), gray becomes RGB with the value in all three; indexed pixels
// are read through their colormap and made by the nearest entry of the target's (0 with an
// empty one; the index kept when both colormaps are the same). Alpha is kept when both have
// it, 255 when only the target has it, dropped when only the source has it.
#ifndef HOSTSIM_CORE_EDIT_PIXEL_CONVERT_H
#define HOSTSIM_CORE_EDIT_PIXEL_CONVERT_H

#include <vector>

#include "hostsim/store.h"

namespace hostsim {

struct TypedPixels {
  const TileStore &pixels;
  int type;  // drawable type code (channels: gray)
  const std::vector<guint8> &colormap;
};

// A new store of the source's size in `type`, band by band on the host's threads; throws
// OutOfMemory when the budget refuses it.
TileStore convert_pixels(const TypedPixels &source, int type, const std::vector<guint8> &colormap);

}  // namespace hostsim

#endif
