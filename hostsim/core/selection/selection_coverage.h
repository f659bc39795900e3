// How the image's selection bears on the pixel work of one drawable: the part it selects and
// how much of each pixel it covers. Filters and the shadow merge share it.
#ifndef HOSTSIM_CORE_SELECTION_COVERAGE_H
#define HOSTSIM_CORE_SELECTION_COVERAGE_H

#include <cstddef>
#include <optional>
#include <vector>

#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"

namespace hostsim {

// The bounding box of the selected pixels, in image coordinates; nothing when none is selected.
std::optional<Rect> selection_bounds(const Drawable &selection);
// Where the drawable lies in its image: a layer mask lies where its layer does.
Rect image_area(const Drawable &drawable);
// The selection on the drawable, in drawable coordinates: nothing when no pixel of the image
// is selected (then all of the drawable is worked on), else the selected bounds cut to the
// drawable (possibly empty). The selection channel itself is never limited by itself.
std::optional<Rect> selected_part(const Drawable &drawable);
// The image's selection channel, unless the drawable is that channel (or has no image).
const Drawable *selection_of(const Drawable &drawable);
// How much the selection covers each pixel of `part` (drawable coordinates): one byte per
// pixel, rows top first, 0 where nothing is selected. Its bytes come from the memory budget.
PixelVector<guint8> selection_coverage(const Drawable &drawable, const Rect &part);
// Mixes each of `pixel_count` pixels of `changed` with `original` by its coverage: 255 keeps
// the change, 0 gives the original back.
void blend_by_coverage(const guint8 *original, guint8 *changed, const guint8 *coverage,
                       std::size_t pixel_count, int bpp);

}  // namespace hostsim

#endif
