// A vectors object as a cairo path, in image coordinates: what filling it into the selection
// and stroking it share.
#ifndef HOSTSIM_CORE_SELECTION_VECTORS_PATH_H
#define HOSTSIM_CORE_SELECTION_VECTORS_PATH_H

#include <cairo.h>

#include "hostsim/store.h"

namespace hostsim {

// Adds every stroke with an anchor to the current path: its Bezier segments, closed strokes
// closed, open ones too when `close_open` (a fill closes them; a stroke of an open one stops
// at its last anchor).
void add_vectors_path(cairo_t *cr, const Vectors &vectors, bool close_open);

}  // namespace hostsim

#endif
