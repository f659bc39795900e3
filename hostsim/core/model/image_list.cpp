// The list of open images and its procedure.
#include <vector>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/model/image_common.h"

namespace hostsim {
namespace {

// In the order the images were made.
std::vector<gint32> image_ids() {
  std::vector<gint32> ids;
  for (const auto &entry : registry().images()) ids.push_back(entry.first);
  return ids;
}

const BuiltinRegistrar list_procedure{
    {"morv-image-list",
     "Lists the open images.",
     "Returns the IDs of the open images, in the order they were made.",
     {},
     {{PARAM_INT32, "num-images", "The number of images"},
      {PARAM_INT32ARRAY, "image-ids", "The images' IDs"}},
     [](ProcCall &call) {
       std::vector<gint32> ids = image_ids();
       call.set_int32_array(1, ids.data(), gint32(ids.size()));
       return STATUS_SUCCESS;
     }}};

}  // namespace
}  // namespace hostsim

extern "C" {

// A new array, also when there is no image.
gint32 *morv_image_list(gint *num_images) try {
  if (num_images) *num_images = 0;
  if (hostsim::enter(__func__)) return nullptr;
  std::vector<gint32> ids = hostsim::image_ids();
  gint32 *array = g_new0(gint32, ids.size() + 1);
  std::copy(ids.begin(), ids.end(), array);
  if (num_images) *num_images = static_cast<gint>(ids.size());
  return array;
}
HOSTSIM_CATCH(nullptr)

}  // extern "C"
