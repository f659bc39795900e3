// Painting one colour into a drawable through a coverage mask: what the fills share.
#ifndef HOSTSIM_CORE_EDIT_MASK_FILL_H
#define HOSTSIM_CORE_EDIT_MASK_FILL_H

#include "hostsim/store.h"

namespace hostsim {

// Paints `pixel` (a pixel of the drawable's type) over the pixels of `part` (drawable
// coordinates) by `coverage` (one byte a pixel of the part, rows top first; 255 paints fully, 0
// not at all), as a layer of that colour in normal mode would: with alpha, alpha grows by the
// coverage and colour mixes by weight; without alpha (channels too) the colour mixes by the
// coverage; an alpha-locked layer keeps its alpha; indexed pixels take the colour where the
// coverage is 128 or more. On the host's threads; its bytes from the memory budget.
void fill_through_mask(Drawable &drawable, const Rect &part, const guint8 *coverage,
                       const guint8 *pixel);

}  // namespace hostsim

#endif
