// The selection's part of a drawable for the edit operations, and their argument checks.
#include "hostsim/core/edit/edit_area.h"

#include <cmath>
#include <optional>

#include "hostsim/core/selection/selection_coverage.h"

namespace hostsim {

// Finds the pixels an edit may touch and how strongly, and checks the arguments edits have in
// common. The image versions reuse the drawable path by passing a frame the size of the image, so
// both follow the same selection rules.
EditArea edit_area(const Drawable &drawable) {
  EditArea area;
  const std::optional<Rect> selected = selected_part(drawable);
  if (!selected) {
    area.part = Rect{0, 0, drawable.width, drawable.height};
    return area;
  }
  area.part = *selected;
  area.selected = true;
  // An empty part leaves coverage empty while selected is true, so callers must test part.empty()
  // before reading coverage.
  if (!area.part.empty()) area.coverage = selection_coverage(drawable, area.part);
  return area;
}

namespace {

// The image's frame as a drawable of it (no pixels): the selection's part of it is its bounds.
Drawable frame_of(const Image &image) {
  Drawable frame;
  frame.image_id = image.id;
  frame.width = image.width;
  frame.height = image.height;
  return frame;
}

}  // namespace

EditArea image_edit_area(const Image &image) { return edit_area(frame_of(image)); }

bool selection_bounds_of(const Image &image, Rect &bounds) {
  const std::optional<Rect> part = selected_part(frame_of(image));
  // No selection and a selection without pixels both give false, and bounds is then left
  // untouched.
  if (!part || part->empty()) return false;
  bounds = *part;
  return true;
}

Drawable *edit_target(gint32 drawable_id, bool selection_too) {
  Drawable *drawable = find_drawable(drawable_id);
  if (!drawable) return nullptr;
  // Callers that may edit the selection channel itself pass selection_too as true and skip this
  // refusal.
  if (!selection_too && drawable->kind == DrawableKind::selection) {
    refuse("drawable " + id_text(drawable_id) + " is the selection channel");
    return nullptr;
  }
  if (drawable->width < 1 || drawable->height < 1) {
    refuse("drawable " + id_text(drawable_id) + " has no pixels");
    return nullptr;
  }
  return drawable;
}

bool code_in_range(const char *name, int value, int first, int last, const std::string &names) {
  // Both ends are included; names only serves the message.
  if (value >= first && value <= last) return true;
  return refuse(std::string(name) + " " + std::to_string(value) + " is not one of " + names);
}

bool finite_argument(const char *name, double value) {
  if (std::isfinite(value)) return true;
  return refuse(std::string(name) + " must be a finite number");
}

}  // namespace hostsim
