// Parasites attached to images.
#include "hostsim/core/model/image_common.h"
#include "hostsim/core/model/object_parasites.h"

namespace hostsim {
namespace {

// Ties images to the parasite code shared between kinds of owner. The holder function turns an
// image id into its parasite list and the image itself, both null if the image is not found. It is
// bundled with the texts and the parameter description in one owner record, which the registered
// procedures and the C functions all pass on, so the C functions only do their entry check and
// delegate.
ParasiteHolder image_holder(gint32 image_id) {
  Image *image = find_image(image_id);
  return {image ? &image->parasites : nullptr, image};
}

const ParasiteOwnerKind image_owner{
    "image",
    "an image",
    "morv-image",
    "Attaches a copy of the parasite, replacing one of the same name. An undoable parasite "
    "dirties the image.",
    image_param(),
    image_holder};

// Must stay below image_owner: objects in one source file are initialised in order of definition,
// and this one is built from that record.
const ObjectParasiteProcedures image_parasite_procedures{image_owner};

}  // namespace
}  // namespace hostsim

MorvParasite *morv_image_parasite_find(gint32 image_ID, const gchar *name) try {
  if (hostsim::enter(__func__, image_ID, name)) return nullptr;
  return hostsim::find_object_parasite(hostsim::image_owner, image_ID, name);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_image_parasite_attach(gint32 image_ID, const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, image_ID, parasite)) return FALSE;
  return hostsim::attach_object_parasite_record(hostsim::image_owner, image_ID, parasite);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_attach_new_parasite(gint32 image_ID, const gchar *name, guint32 flags,
                                        guint32 size, gconstpointer data) try {
  // The data pointer carries no length, so it is paired with its size for the log.
  if (hostsim::enter(__func__, image_ID, name, flags, size, hostsim::log_bytes(data, size)))
    return FALSE;
  return hostsim::attach_object_parasite(hostsim::image_owner, image_ID, name, flags, size, data);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_parasite_detach(gint32 image_ID, const gchar *name) try {
  if (hostsim::enter(__func__, image_ID, name)) return FALSE;
  return hostsim::detach_object_parasite(hostsim::image_owner, image_ID, name);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_parasite_list(gint32 image_ID, gint *num_parasites, gchar ***parasites) try {
  if (hostsim::enter(__func__, image_ID, num_parasites, parasites)) {
    // The outputs are cleared so that a caller who ignores the result does not read leftover
    // values; either pointer may be null.
    if (num_parasites) *num_parasites = 0;
    if (parasites) *parasites = nullptr;
    return FALSE;
  }
  return hostsim::list_object_parasites(hostsim::image_owner, image_ID, num_parasites, parasites);
} catch (const std::exception &error) {
  // Written out instead of using the macro because the outputs must be reset as well; a function's
  // parameters are still in scope in such a handler.
  hostsim::entry_failed(__func__, error);
  if (num_parasites) *num_parasites = 0;
  if (parasites) *parasites = nullptr;
  return FALSE;
}
