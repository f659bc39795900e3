// Displays: opening and closing them, the default display, refreshing and moving them from one
// image to another, and their procedures. A display keeps the image it shows from being
// deleted (Registry::delete_image).
#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/model/image_common.h"
#include "hostsim/runtime.h"

namespace hostsim {
namespace {

// Hands out a reference so that morv_displays_flush can increment the counter in place. The
// counter is made on first use, and its reset handler is registered in the same step, hence once.
int &flush_count() {
  static int *count = [] {
    int *created = new int(0);  // never destroyed: used during exit
    on_reset([created] { *created = 0; });
    return created;
  }();
  return *count;
}

// Returns the ids as a list of their own, in registry order, so reconnect can alter the displays
// without walking the registry at the same time.
std::vector<gint32> displays_of(gint32 image_id) {
  std::vector<gint32> ids;
  for (const auto &entry : registry().displays())
    if (entry.second->image_id == image_id) ids.push_back(entry.first);
  return ids;
}

// The display opened last of those still open.
gint32 default_display() {
  const auto &displays = registry().displays();
  // Takes the last entry of the registry's displays, which is the newest one only as long as later
  // displays sort after earlier ones.
  return displays.empty() ? -1 : displays.rbegin()->first;
}

// Every check comes before the first change, so a refusal moves nothing. If displays 3 and 5 show
// image 1, reconnect(1, 2) makes both show image 2 under their old ids; repeating it is refused,
// as image 1 then has no display.
bool reconnect(gint32 old_image_id, gint32 new_image_id) {
  if (!find_image(old_image_id) || !find_image(new_image_id)) return false;
  if (old_image_id == new_image_id) return refuse("the two images are the same");
  std::vector<gint32> moving = displays_of(old_image_id);
  if (moving.empty()) return refuse("image " + id_text(old_image_id) + " has no display");
  for (gint32 id : moving) registry().display(id)->image_id = new_image_id;
  return true;
}

// Used as a result by morv-display-new and as an argument by morv-display-delete. It must stay
// above both, since objects in a file are initialised in order of definition.
const ParamSpec display_param{PARAM_DISPLAY, "display", "The display"};

const BuiltinRegistrar new_procedure{
    {"morv-display-new",
     "Opens a display for an image.",
     "Opens a new display showing the image; an image may have several displays.",
     {image_param()},
     {display_param},
     [](ProcCall &call) {
       return run_id_operation(call, [&] { return morv_display_new(call.id(0)); });
     }}};

const BuiltinRegistrar delete_procedure{
    {"morv-display-delete",
     "Closes a display.",
     "Closes the display; the image it showed stays open.",
     {display_param},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return morv_display_delete(call.id(0)); });
     }}};

const BuiltinRegistrar default_procedure{
    {"morv-default-display",
     "Returns the default display.",
     "Returns the display opened last of those still open, or -1 when none is open.",
     {},
     {{PARAM_DISPLAY, "display", "The default display, or -1", true}},
     [](ProcCall &call) {
       // Having no display is an answer, not a failure: the result is -1 and the status is still
       // success.
       call.set_int32(0, default_display());
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar flush_procedure{
    {"morv-displays-flush",
     "Redraws the displays.",
     "Redraws every display, so that they show the changes made to their images.",
     {},
     {},
     [](ProcCall &call) {
       // Goes through the C function, so flushes made by procedure are counted too.
       return run_operation(call, [] { return morv_displays_flush() != FALSE; });
     }}};

const BuiltinRegistrar reconnect_procedure{
    {"morv-displays-reconnect",
     "Moves the displays of an image to another image.",
     "Makes every display of the old image show the new image; refused when the old image has "
     "no display or both images are the same.",
     {image_param("The image the displays show"),
      {PARAM_IMAGE, "new-image", "The image they are to show"}},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return reconnect(call.id(0), call.id(1)); });
     }}};

}  // namespace

// The number of flushes since the start or the last reset.
int displays_flushed() { return flush_count(); }

}  // namespace hostsim

extern "C" {

gint32 morv_default_display(void) try {
  if (hostsim::enter(__func__)) return -1;
  return hostsim::default_display();
}
HOSTSIM_CATCH(-1)

gboolean morv_displays_flush(void) try {
  if (hostsim::enter(__func__)) return FALSE;
  // Counting is all a flush does here. A call that enter ends early is not counted.
  ++hostsim::flush_count();
  return TRUE;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_displays_reconnect(gint32 old_image_ID, gint32 new_image_ID) try {
  if (hostsim::enter(__func__, old_image_ID, new_image_ID)) return FALSE;
  return hostsim::reconnect(old_image_ID, new_image_ID);
}
HOSTSIM_CATCH(FALSE)

}  // extern "C"
