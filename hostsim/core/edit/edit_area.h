// What the edit operations share: the part of a drawable the image's selection gives them, its
// coverage, and the checks of their arguments.
#ifndef HOSTSIM_CORE_EDIT_EDIT_AREA_H
#define HOSTSIM_CORE_EDIT_EDIT_AREA_H

#include <string>

#include "hostsim/core/model/image_common.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {

// The part of a drawable an edit works on (drawable coordinates) and how much the selection
// covers each of its pixels. Without a selection: the whole drawable, fully covered. With one
// that selects nothing of the drawable: an empty part.
struct EditArea {
  Rect part;
  bool selected = false;         // a selection applies: `coverage` holds its values
  PixelVector<guint8> coverage;  // one byte a pixel of `part`, rows top first
  const guint8 *cover() const { return selected ? coverage.data() : nullptr; }
};
EditArea edit_area(const Drawable &drawable);
// The same for the image's whole frame (image coordinates).
EditArea image_edit_area(const Image &image);

// The selection's bounds in image coordinates; false when nothing is selected.
bool selection_bounds_of(const Image &image, Rect &bounds);

// A layer, channel or layer mask that edits may change, or null with a refusal: not the
// selection channel itself when `selection_too` is false.
Drawable *edit_target(gint32 drawable_id, bool selection_too);

// A code argument from `first` to `last`: false with "NAME N is not one of FIRST (..) to LAST
// (..)" refused.
bool code_in_range(const char *name, int value, int first, int last, const std::string &names);
// A number that must be finite.
bool finite_argument(const char *name, double value);

}  // namespace hostsim

#endif
