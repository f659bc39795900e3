// Guides of images: horizontal and vertical lines at a position, known by an ID per image.
#include "hostsim/core/model/image_common.h"

namespace hostsim {
namespace {

// Keeps the guides of an image as a list in the order they were added, and offers adding,
// deleting, walking and querying them both as procedures and as C functions. Either way a call
// ends in the same operation, which looks up the image, then the guide, and refuses if one is
// missing. IDs come from a counter in the image that only goes up here, so a deleted guide's ID is
// not handed out again. Adding and deleting mark the image dirty; the queries do not. The third
// value below is the answer when an orientation cannot be told.
enum Orientation { kHorizontal = 0, kVertical = 1, kUnknownOrientation = 2 };

// Returns the new ID, or -1 with the image unchanged. Both ends are allowed: in an image 100 high,
// a horizontal guide may sit at 0 to 100, the last being the bottom edge.
gint32 add_guide(gint32 image_id, int orientation, gint position) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  Guide guide;
  guide.orientation = orientation;
  guide.position = position;
  if (!guide_fits(guide, image->width, image->height))
    return refuse_id("position " + std::to_string(position) + " is outside 0 to " +
                     std::to_string(orientation == kHorizontal ? image->height : image->width));
  // Stops before the increment below could overflow.
  if (image->last_guide_id == G_MAXINT32) return refuse_id("the image has no guide IDs left");
  // Counting up before use makes the first ID 1 when the counter starts at 0. That fits
  // find_next_guide, where 0 means no guide.
  guide.id = ++image->last_guide_id;
  image->guides.push_back(guide);
  mark_dirty(*image);
  return guide.id;
}

// The pointer leads into the image's vector, so adding or erasing a guide makes it invalid. A miss
// leaves a refusal, and callers need not add their own.
Guide *find_guide(Image &image, gint32 guide_id) {
  for (Guide &guide : image.guides)
    if (guide.id == guide_id) return &guide;
  refuse("image " + id_text(image.id) + " has no guide " + id_text(guide_id));
  return nullptr;
}

// find_guide serves only as the check that refuses unknown IDs; the loop then finds the iterator
// that erase needs.
bool delete_guide(gint32 image_id, gint32 guide_id) {
  Image *image = find_image(image_id);
  if (!image || !find_guide(*image, guide_id)) return false;
  auto &guides = image->guides;
  for (auto it = guides.begin(); it != guides.end(); ++it) {
    if (it->id == guide_id) {
      guides.erase(it);
      // Erasing invalidates the iterator, so the loop must end here.
      break;
    }
  }
  mark_dirty(*image);
  return true;
}

// The guide after `guide_id` in the order they were added; 0 starts at the first and is the
// answer after the last.
gint32 find_next_guide(gint32 image_id, gint32 guide_id) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  const auto &guides = image->guides;
  // With guides 3, 5 and 9 in the list, 0 gives 3, 3 gives 5, and 9 gives 0. An image without
  // guides answers 0 at once.
  if (guide_id == 0) return guides.empty() ? 0 : guides.front().id;
  for (std::size_t i = 0; i < guides.size(); ++i)
    if (guides[i].id == guide_id) return i + 1 < guides.size() ? guides[i + 1].id : 0;
  // An unknown ID is an error, -1, and not the end of the walk. A caller that deletes guides while
  // walking has to ask for the next one first.
  return refuse_id("image " + id_text(image_id) + " has no guide " + id_text(guide_id));
}

// A missing image or guide gives kUnknownOrientation, as -1 does for the position; the refusal
// comes from the lookup that failed.
gint guide_orientation(gint32 image_id, gint32 guide_id) {
  Image *image = find_image(image_id);
  const Guide *guide = image ? find_guide(*image, guide_id) : nullptr;
  return guide ? guide->orientation : kUnknownOrientation;
}

gint guide_position(gint32 image_id, gint32 guide_id) {
  Image *image = find_image(image_id);
  const Guide *guide = image ? find_guide(*image, guide_id) : nullptr;
  return guide ? guide->position : -1;
}

// The procedures return the one int they compute; the operations refuse on every failure.
// `failed` is the function's failure value.
BuiltinProcedure guide_procedure(const char *name, const char *blurb, const char *help,
                                 ParamSpec argument, ParamSpec result,
                                 gint32 (*query)(gint32, gint32), gint32 failed) {
  return {name,
          blurb,
          help,
          {image_param(), std::move(argument)},
          {std::move(result)},
          [query, failed](ProcCall &call) {
            // Declared outside the inner lambda because it is needed after run_operation has
            // judged the call.
            gint32 value = failed;
            MorvStatus status = run_operation(call, [&] {
              // Success is read from the refusal and not from the value. A query that failed
              // without refusing would therefore pass its failure value on as a result.
              value = query(call.id(0), call.int32(1));
              return refusal().empty();
            });
            if (status == STATUS_SUCCESS) call.set_int32(0, value);
            return status;
          }};
}

// These two fix the orientation, which gives them the two-argument form that guide_procedure and
// the C functions call.
gint32 add_hguide(gint32 image, gint32 position) { return add_guide(image, kHorizontal, position); }
gint32 add_vguide(gint32 image, gint32 position) { return add_guide(image, kVertical, position); }

// Must stay above the registrars that use it: objects in one source file are initialised from top
// to bottom.
const ParamSpec kGuide = int32_param("guide", "The guide's ID");

const BuiltinRegistrar add_hguide_procedure{guide_procedure(
    "morv-image-add-hguide", "Adds a horizontal guide.",
    "Adds a horizontal guide at a row from 0 to the image's height and returns its ID.",
    int32_param("yposition", "The guide's row"), int32_param("guide", "The new guide's ID"),
    add_hguide, -1)};
const BuiltinRegistrar add_vguide_procedure{guide_procedure(
    "morv-image-add-vguide", "Adds a vertical guide.",
    "Adds a vertical guide at a column from 0 to the image's width and returns its ID.",
    int32_param("xposition", "The guide's column"), int32_param("guide", "The new guide's ID"),
    add_vguide, -1)};
const BuiltinRegistrar delete_guide_procedure{
    {"morv-image-delete-guide",
     "Deletes a guide.",
     "Removes a guide from the image.",
     {image_param(), kGuide},
     {},
     [](ProcCall &call) {
       // Has no result to hand back, so it reports the operation's bool directly instead of going
       // through guide_procedure.
       return run_operation(call, [&] { return delete_guide(call.id(0), call.int32(1)); });
     }}};
const BuiltinRegistrar find_next_guide_procedure{guide_procedure(
    "morv-image-find-next-guide", "Finds the next guide.",
    "Returns the guide after the one given, in the order they were added; 0 gives the first, "
    "and 0 comes after the last.",
    int32_param("guide", "A guide's ID, or 0"), int32_param("next-guide", "The next guide, or 0"),
    find_next_guide, -1)};
const BuiltinRegistrar guide_orientation_procedure{guide_procedure(
    "morv-image-get-guide-orientation", "Returns a guide's orientation.",
    "Returns 0 for a horizontal guide, 1 for a vertical one.", kGuide,
    int32_param("orientation", "The orientation"), guide_orientation, kUnknownOrientation)};
const BuiltinRegistrar guide_position_procedure{
    guide_procedure("morv-image-get-guide-position", "Returns a guide's position.",
                    "Returns the row of a horizontal guide or the column of a vertical one.",
                    kGuide, int32_param("position", "The position"), guide_position, -1)};

}  // namespace
}  // namespace hostsim

// Returns the failure value without running the operation when enter returns true. The handler at
// the end gives the same value for an exception.
gint32 morv_image_add_hguide(gint32 image_ID, gint yposition) try {
  if (hostsim::enter(__func__, image_ID, yposition)) return -1;
  return hostsim::add_hguide(image_ID, yposition);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_add_vguide(gint32 image_ID, gint xposition) try {
  if (hostsim::enter(__func__, image_ID, xposition)) return -1;
  return hostsim::add_vguide(image_ID, xposition);
}
HOSTSIM_CATCH(-1)

gboolean morv_image_delete_guide(gint32 image_ID, gint32 guide_ID) try {
  if (hostsim::enter(__func__, image_ID, guide_ID)) return FALSE;
  return hostsim::delete_guide(image_ID, guide_ID);
}
HOSTSIM_CATCH(FALSE)

gint32 morv_image_find_next_guide(gint32 image_ID, gint32 guide_ID) try {
  if (hostsim::enter(__func__, image_ID, guide_ID)) return -1;
  return hostsim::find_next_guide(image_ID, guide_ID);
}
HOSTSIM_CATCH(-1)

gint morv_image_get_guide_orientation(gint32 image_ID, gint32 guide_ID) try {
  // Here the failure value is 2 and not -1, and it has to agree in all three places: this return,
  // guide_orientation and the handler below.
  if (hostsim::enter(__func__, image_ID, guide_ID)) return hostsim::kUnknownOrientation;
  return hostsim::guide_orientation(image_ID, guide_ID);
}
HOSTSIM_CATCH(hostsim::kUnknownOrientation)

gint morv_image_get_guide_position(gint32 image_ID, gint32 guide_ID) try {
  if (hostsim::enter(__func__, image_ID, guide_ID)) return -1;
  return hostsim::guide_position(image_ID, guide_ID);
}
HOSTSIM_CATCH(-1)
