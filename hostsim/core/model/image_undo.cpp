// Undo state of images. Disabling and freezing share one count: undo works while it is 0, each
// disable or freeze adds one and each enable or thaw takes one off (refused at 0). Groups nest
// on their own: every start needs an end, and an end without a start is refused.
#include "hostsim/core/model/image_common.h"

namespace hostsim {
namespace {

// Serves both disable and freeze. The limit is tested before the increment because overflowing a
// signed int is undefined behaviour.
bool suspend(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (image->undo_freeze_count == G_MAXINT) return refuse("undo is suspended too many times");
  ++image->undo_freeze_count;
  return true;
}

// Serves both enable and thaw, so either one can end a disable or a freeze. After a disable and a
// freeze the count is 2; one thaw makes it 1 and undo stays off, and one enable makes it 0.
bool resume(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  // Refusing at 0 keeps the count from going negative. At -1, is_enabled would report undo as off,
  // and the next suspend would turn it on.
  if (image->undo_freeze_count == 0) return refuse("undo is already enabled");
  --image->undo_freeze_count;
  return true;
}

// False also covers a missing image, so it doesn't prove that undo was suspended.
bool is_enabled(gint32 image_id) {
  Image *image = find_image(image_id);
  return image && image->undo_freeze_count == 0;
}

// The depth is separate from the freeze count: a group may be started while undo is suspended, and
// starting one doesn't change what is_enabled returns.
bool group_start(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (image->undo_group_depth == G_MAXINT) return refuse("undo groups nest too deep");
  ++image->undo_group_depth;
  return true;
}

bool group_end(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  // An unmatched end is refused without changing the depth, so one end too many can't cancel a
  // later start.
  if (image->undo_group_depth == 0) return refuse("no undo group was started");
  --image->undo_group_depth;
  return true;
}

// Disable and freeze register the same function under two names, and enable and thaw do likewise
// below; a change to suspend or resume affects both pairs.
const BuiltinRegistrar disable_procedure{
    image_procedure("morv-image-undo-disable", "Disables undo.",
                    "Stops recording undo steps; every disable needs an enable.", suspend)};
const BuiltinRegistrar enable_procedure{
    image_procedure("morv-image-undo-enable", "Enables undo again.",
                    "Ends one disable or freeze; fails when undo is enabled already.", resume)};
const BuiltinRegistrar freeze_procedure{
    image_procedure("morv-image-undo-freeze", "Freezes undo.",
                    "Stops recording undo steps until the matching thaw.", suspend)};
const BuiltinRegistrar thaw_procedure{
    image_procedure("morv-image-undo-thaw", "Thaws undo.",
                    "Ends one freeze or disable; fails when undo is not frozen.", resume)};
const BuiltinRegistrar group_start_procedure{
    image_procedure("morv-image-undo-group-start", "Starts an undo group.",
                    "Starts a group of undo steps; groups nest.", group_start)};
const BuiltinRegistrar group_end_procedure{
    image_procedure("morv-image-undo-group-end", "Ends an undo group.",
                    "Ends the innermost undo group; fails when none was started.", group_end)};

const BuiltinRegistrar is_enabled_procedure{
    {"morv-image-undo-is-enabled",
     "Tells whether undo is enabled.",
     "Returns 1 while undo is neither disabled nor frozen, else 0.",
     {image_param()},
     {int32_param("enabled", "1 when undo is enabled")},
     [](ProcCall &call) {
       // Does not go through run_operation, because false is an ordinary answer here and not a
       // failure.
       call.set_int32(0, is_enabled(call.id(0)));
       return STATUS_SUCCESS;
     }}};

}  // namespace
}  // namespace hostsim

// These entry points call the same functions as the procedures above, so calls by either route
// change the same counts and may be mixed.
gboolean morv_image_undo_disable(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::suspend(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_undo_enable(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::resume(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_undo_is_enabled(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::is_enabled(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_undo_freeze(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::suspend(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_undo_thaw(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::resume(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_undo_group_start(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::group_start(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_undo_group_end(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::group_end(image_ID);
}
HOSTSIM_CATCH(FALSE)
