// The run of a filter on a drawable, inside the image's selection.
#include "hostsim/core/filters/drawable_filter.h"

#include <string>

#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/layers.h"
#include "hostsim/progress.h"

namespace hostsim {
namespace {

std::string id_text(const char *kind, gint32 id) {
  return std::string(kind) + " (ID " + std::to_string(id) + ")";
}

}  // namespace

MorvStatus filter_drawable(ProcCall &call, gint32 drawable_id, const Filter &filter) {
  const std::string &name = call.procedure().name;
  Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable)
    return call.fail(name + ": " + id_text("drawable", drawable_id) + " does not exist",
                     STATUS_CALLING_ERROR);
  bool channel = drawable->is_channel_kind();
  if (!channel && (drawable->type == 4 || drawable->type == 5))
    return call.fail(name + ": " + id_text("drawable", drawable_id) +
                     " is indexed; only RGB and gray drawables can be filtered");
  Layout layout{drawable->pixels.bpp(), !channel && drawable->has_alpha()};
  if (layout.bpp < 1 || drawable->width < 1 || drawable->height < 1)
    return call.fail(name + ": " + id_text("drawable", drawable_id) + " has no pixels");

  Rect all{0, 0, drawable->width, drawable->height};
  PixelBuffer original(drawable->width, drawable->height, layout.bpp);
  drawable->pixels.read_rect(all, original.data.data());
  PixelBuffer result = original;
  progress_begin(call.procedure().blurb.c_str(), false);  // ends with this run
  filter(result, layout);
  progress_set_value(1.0);

  if (selected_part(*drawable))
    blend_by_coverage(original.data.data(), result.data.data(),
                      selection_coverage(*drawable, all).data(),
                      std::size_t(drawable->width) * drawable->height, layout.bpp);
  AlphaLock lock(*drawable);
  drawable->pixels.write_rect(all, result.data.data());
  lock.restore();
  mark_changed(*drawable);
  return STATUS_SUCCESS;
}

bool drawable_in_image(ProcCall &call, gint32 image_id, gint32 drawable_id, MorvStatus &status) {
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (drawable && drawable->image_id == image_id) return true;
  status = call.fail(call.procedure().name + ": " + id_text("drawable", drawable_id) +
                         " does not belong to " + id_text("image", image_id),
                     STATUS_CALLING_ERROR);
  return false;
}

}  // namespace hostsim
