// Filling and clearing a drawable inside the selection: morv-edit-fill and morv-edit-clear.
#include "hostsim/core/edit/edit_fill.h"

#include <new>

#include "hostsim/context.h"
#include "hostsim/core/edit/mask_fill.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/progress.h"

namespace hostsim {
namespace {

// Transparency is had only on a layer with alpha that is not locked; elsewhere a transparent
// fill is what the layer shows under a cleared area: the background colour (as a layer's new
// canvas is), and 0 (nothing) in a channel or mask, whose values are amounts.
MaskPaint fill_paint(const Drawable &drawable, int fill_type) {
  MaskPaint paint;
  // Starts as black, which is also the 0 that a channel or mask takes for a transparent fill:
  // neither branch below changes it then.
  RGBColor color{0.0, 0.0, 0.0, 1.0};
  if (fill_type != kFillTransparent) {
    fill_type_color(fill_type, color);
  } else if (!drawable.is_channel_kind()) {
    if (drawable.has_alpha() && !alpha_locked(drawable)) {
      // Erasing needs no colour, so the paint is returned before the conversion below.
      paint.erase = true;
      return paint;
    }
    color = context().background;
  }
  // The colour is turned into a pixel of the drawable's own type; channels and masks count as type
  // 2, gray without alpha. The colormap is passed for indexed drawables.
  color_to_pixel(color, drawable.is_channel_kind() ? 2 : drawable.type, colormap_of(drawable),
                 paint.color);
  return paint;
}

// The shared last step of fill and clear: it paints the area's part through its cover and then
// marks the drawable changed. The paint must be worked out beforehand.
void paint_area(Drawable &drawable, const EditArea &area, const MaskPaint &paint,
                const char *message) {
  ProgressRun run;  // the progress ends with the painting however it was called
  progress_begin(message, false);
  paint_through_mask(drawable, area.part, area.cover(), paint);
  mark_changed(drawable);
}

bool fill(gint32 drawable_id, gint fill_type) {
  Drawable *drawable = edit_target(drawable_id, true);
  if (!drawable) return false;
  // Codes outside 0 to 3 are refused before any pixel is touched, so fill_paint sees known codes
  // only.
  if (!code_in_range("fill-type", fill_type, kFillForeground, kFillTransparent,
                     "0 (foreground) to 3 (transparent)"))
    return false;
  try {
    // The area is made inside the try because it can need memory too, as the painting can.
    const EditArea area = edit_area(*drawable);
    paint_area(*drawable, area, fill_paint(*drawable, fill_type), "Filling");
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to fill the drawable");
  }
  return true;
}

// Gives the same result as a fill with type 3, but shows "Clearing" as its progress message.
bool clear(gint32 drawable_id) {
  Drawable *drawable = edit_target(drawable_id, true);
  if (!drawable) return false;
  try {
    clear_area(*drawable, edit_area(*drawable));
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to clear the drawable");
  }
  return true;
}

const BuiltinRegistrar fill_procedure{
    {"morv-edit-fill",
     "Fills the selection of a drawable.",
     "Fills the drawable inside the image's selection (all of it when nothing is selected) with "
     "the foreground colour (0), the background colour (1), white (2) or transparency (3); "
     "partly selected pixels are painted partly. A layer whose alpha is locked keeps its alpha. "
     "Transparency is had on a layer with alpha; a layer without alpha (or with its alpha "
     "locked) takes the background colour instead, as its cleared canvas does, and a channel or "
     "layer mask takes 0.",
     {drawable_param("The drawable to fill"),
      int32_param("fill-type", "0 foreground, 1 background, 2 white, 3 transparent")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return fill(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar clear_procedure{
    {"morv-edit-clear",
     "Clears the selection of a drawable.",
     "Clears the drawable inside the image's selection (all of it when nothing is selected): "
     "to transparency on a layer with alpha, to the background colour on a layer without alpha "
     "or with its alpha locked, to 0 in a channel or layer mask. Partly selected pixels are "
     "cleared partly.",
     {drawable_param("The drawable to clear")},
     {},
     [](ProcCall &call) { return run_operation(call, [&] { return clear(call.id(0)); }); }}};

}  // namespace

// Used by morv-edit-clear and by the cut in edit_buffers.cpp, which passes the area it has just
// copied. It takes the area as given, checks no drawable id and does not catch std::bad_alloc:
// callers do both.
void clear_area(Drawable &drawable, const EditArea &area) {
  paint_area(drawable, area, fill_paint(drawable, kFillTransparent), "Clearing");
}

}  // namespace hostsim

gboolean morv_edit_fill(gint32 drawable_ID, gint fill_type) try {
  // When enter returns true the call ends with FALSE and the drawable is not touched.
  if (hostsim::enter(__func__, drawable_ID, fill_type)) return FALSE;
  return hostsim::fill(drawable_ID, fill_type);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_edit_clear(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return hostsim::clear(drawable_ID);
}
HOSTSIM_CATCH(FALSE)
