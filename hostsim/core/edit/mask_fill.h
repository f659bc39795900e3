// Painting a colour through a coverage mask: what fills, clears and strokes share. The mask
// says how much of each pixel the paint reaches (255 all of it, 0 none), the paint's opacity
// scales it.
#ifndef HOSTSIM_CORE_EDIT_MASK_FILL_H
#define HOSTSIM_CORE_EDIT_MASK_FILL_H

#include "hostsim/store.h"

namespace hostsim {

struct MaskPaint {
  // The colour as one pixel of the drawable's type (its colour bytes; an alpha byte is not
  // read): a gray value for gray drawables and channels, an index for indexed ones.
  guint8 color[4] = {0, 0, 0, 0};
  int opacity = 255;   // 0 to 255
  bool erase = false;  // lowers the alpha instead of painting (the colour bytes stay)
};

// Paints into `part` of the drawable (drawable coordinates) through `coverage`: one byte per
// pixel of `part`, rows top first; null covers every pixel fully. A colour goes over each
// pixel by coverage x opacity: mixed into the colour, the alpha growing as it would under a
// layer painted on it. Erasing scales the alpha down by the same amount and does nothing to a
// drawable without alpha. Indexed pixels take the index where the amount is at least half. A
// layer whose alpha is locked keeps its alpha (the colour is mixed as on a drawable without
// alpha). Tile by tile on the host's threads, byte-identical whatever their number; the
// progress is reported between rows of tiles (from the calling thread).
void paint_through_mask(Drawable &drawable, const Rect &part, const guint8 *coverage,
                        const MaskPaint &paint);

}  // namespace hostsim

#endif
