// Vectors objects: their lookups, name, flags, tattoo, strokes list, place in the image's
// vectors list and parasites, with their procedures.
#include <algorithm>

#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/model/object_parasites.h"
#include "hostsim/core/model/vectors_common.h"

namespace hostsim {

// Lets callers look up, change and list the vectors objects that the registry holds, both through
// named procedures and through the morv_vectors_ functions. Both routes end in the same small
// operations, which start by resolving an ID and refuse with a reason when it names nothing. An
// image's vectors list holds only IDs, so an object can belong to an image without being listed;
// list_vectors and remove_vectors keep the list in step with the objects. Stroke IDs come from a
// counter in the object, and tattoos are checked against the other items of its image.
Vectors *find_vectors(gint32 vectors_id) {
  Vectors *vectors = registry().vectors(vectors_id);
  if (!vectors) refuse("no vectors object " + id_text(vectors_id));
  return vectors;
}

// The result points into the object's own strokes list, so it must not be kept across a call that
// adds or removes strokes. A bad vectors ID and a bad stroke ID give different refusals, the first
// one from find_vectors.
Stroke *find_stroke(gint32 vectors_id, gint32 stroke_id) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return nullptr;
  for (Stroke &stroke : vectors->strokes)
    if (stroke.id == stroke_id) return &stroke;
  refuse("vectors " + id_text(vectors_id) + " has no stroke " + id_text(stroke_id));
  return nullptr;
}

// The counter is raised before use and remove_stroke never lowers it, so an ID is not reused: with
// last_stroke_id at 3, the new stroke gets 4 even if stroke 3 is gone. An ID already set in the
// stroke passed in is overwritten.
gint32 add_stroke(Vectors &vectors, Stroke stroke) {
  stroke.id = ++vectors.last_stroke_id;
  vectors.strokes.push_back(std::move(stroke));
  return vectors.last_stroke_id;
}

bool list_vectors(Image &image, Vectors &vectors, int position) {
  if (vectors.image_id != image.id)
    return refuse("vectors " + id_text(vectors.id) + " belongs to another image");
  // A second entry would survive remove_vectors, which erases one position and then deletes the
  // object.
  if (stack_position(image.vectors, vectors.id) >= 0)
    return refuse("vectors " + id_text(vectors.id) + " is already in image " + id_text(image.id));
  // The size itself is allowed and means the bottom. In a list of three, 7 becomes 3 and appends,
  // while -1 becomes 0 and inserts at the top.
  position = std::clamp(position, 0, int(image.vectors.size()));
  image.vectors.insert(image.vectors.begin() + position, vectors.id);
  return true;
}

namespace {

// No value stands for a failed lookup here; morv_vectors_get_image turns it into -1.
std::optional<gint> vectors_image(gint32 vectors_id) {
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return std::nullopt;
  return vectors->image_id;
}

// Returns a fresh copy that the caller owns and frees with g_free. Null means only that the lookup
// failed, since an empty name still gives a non-null string.
gchar *vectors_name(gint32 vectors_id) {
  const Vectors *vectors = find_vectors(vectors_id);
  return vectors ? g_strdup(vectors->name.c_str()) : nullptr;
}

bool set_name(gint32 vectors_id, const gchar *name) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return false;
  // Null has to be turned away before the assignment, which reads the characters behind the
  // pointer. An empty name passes.
  if (!name) return refuse("a vectors object needs a name");
  vectors->name = name;
  return true;
}

// The visible and linked flags.
template <bool Vectors::*Flag>
std::optional<gint> flag(gint32 vectors_id) {
  // The flag is a template argument, so each instance is a plain function that fits both the
  // procedure table and the C functions. The stored bool comes back as 0 or 1.
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return std::nullopt;
  return vectors->*Flag;
}

template <bool Vectors::*Flag>
bool set_flag(gint32 vectors_id, gint value) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return false;
  // Any nonzero value counts as set, so 2 or -1 is stored as true and read back as 1.
  vectors->*Flag = value != 0;
  return true;
}

std::optional<gint> tattoo(gint32 vectors_id) {
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return std::nullopt;
  return gint(vectors->tattoo);
}

// Whether an item of the image other than `vectors` (a stacked drawable or mask, the
// selection, a listed vectors object) carries the tattoo.
bool tattoo_taken(Image &image, const Vectors &vectors, guint32 value) {
  // Null counts as not carrying the tattoo, so the lookups below can be passed straight in, even
  // where a layer's mask ID finds no drawable.
  auto carries = [value](const Drawable *drawable) {
    return drawable && drawable->tattoo == value;
  };
  for (const Drawable *layer : stack_layers(image, false))
    if (carries(layer) || carries(registry().drawable(layer->mask_id))) return true;
  for (gint32 id : image.channels)
    if (carries(registry().drawable(id))) return true;
  if (carries(registry().drawable(image.selection))) return true;
  for (gint32 id : image.vectors) {
    const Vectors *other = registry().vectors(id);
    // The object itself is left out by address, so setting the tattoo it already has succeeds. IDs
    // that find no object are passed over.
    if (other && other != &vectors && other->tattoo == value) return true;
  }
  return false;
}

// Nothing changes until all checks have passed. The image's tattoo_state can only rise here: at
// 12, a new tattoo of 20 lifts it to 20, while one of 5 leaves it at 12.
bool set_tattoo(gint32 vectors_id, gint value) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return false;
  // Zero and negative values stop here, so the conversion to guint32 below keeps the number as it
  // is.
  if (value < 1) return refuse("tattoos are positive, not " + std::to_string(value));
  const guint32 wanted = guint32(value);
  // When the object's image is not found there is nothing to compare with, and the tattoo is set
  // without the check.
  if (Image *image = registry().image(vectors->image_id)) {
    if (tattoo_taken(*image, *vectors, wanted))
      return refuse("tattoo " + std::to_string(value) + " belongs to another item of image " +
                    id_text(image->id));
    // Tattoos given out later start above this one.
    image->tattoo_state = std::max(image->tattoo_state, wanted);
  }
  vectors->tattoo = wanted;
  return true;
}

// Gives an array that the caller frees with g_free, in the order of the strokes list. As
// add_stroke appends with rising IDs, that is also the order of creation.
gint32 *stroke_ids(gint32 vectors_id, gint *count) {
  // Set first, so that a failed lookup leaves the caller a count of 0.
  if (count) *count = 0;
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return nullptr;
  // Checked after the lookup, so a call with both a bad ID and no count is refused for the ID.
  if (!count) {
    refuse("nowhere to put the number of strokes");
    return nullptr;
  }
  // Room for at least one ID, because g_new gives null for zero elements and null means failure to
  // the callers. An object without strokes thus gives a non-null array and a count of 0.
  auto *ids = g_new(gint32, std::max<std::size_t>(vectors->strokes.size(), 1));
  for (std::size_t i = 0; i < vectors->strokes.size(); ++i) ids[i] = vectors->strokes[i].id;
  *count = gint(vectors->strokes.size());
  return ids;
}

bool remove_stroke(gint32 vectors_id, gint32 stroke_id) {
  // This search makes the refusals and also guards the lines below: once it succeeds, the second
  // registry lookup is not null and find_if cannot reach the end, which erase must not be given.
  if (!find_stroke(vectors_id, stroke_id)) return false;
  auto &strokes = registry().vectors(vectors_id)->strokes;
  strokes.erase(std::find_if(strokes.begin(), strokes.end(),
                             [stroke_id](const Stroke &stroke) { return stroke.id == stroke_id; }));
  return true;
}

// The image's vectors list, reached through procedures only.
bool add_vectors(gint32 image_id, gint32 vectors_id, gint position) {
  Image *image = find_image(image_id);
  if (!image) return false;
  Vectors *vectors = find_vectors(vectors_id);
  // The && keeps a null pointer from being dereferenced; find_vectors has already given the reason
  // for the refusal.
  return vectors && list_vectors(*image, *vectors, position);
}

// Takes the vectors object out of the list and deletes it.
bool remove_vectors(gint32 image_id, gint32 vectors_id) {
  Image *image = find_image(image_id);
  if (!image || !find_vectors(vectors_id)) return false;
  const int position = stack_position(image->vectors, vectors_id);
  // An object that belongs to the image but is not in its list is refused and stays undeleted.
  if (position < 0)
    return refuse("vectors " + id_text(vectors_id) + " is not in image " + id_text(image_id));
  // The ID leaves the list before the object is deleted, so the list does not keep the ID of a
  // deleted object.
  image->vectors.erase(image->vectors.begin() + position);
  return registry().delete_vectors(vectors_id);
}

// An empty holder reports a failed lookup. Otherwise the first pointer leads into the object
// itself, so the holder must not outlive it.
ParasiteHolder vectors_holder(gint32 vectors_id) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return {};
  return {&vectors->parasites, registry().image(vectors->image_id)};
}

// Describes vectors objects to the shared parasite code. The procedures and the
// morv_vectors_parasite_ functions both use it, so they resolve IDs alike through vectors_holder.
// It must stay above vectors_parasite_procedures, since objects at namespace scope are initialised
// in the order of their definitions.
const ParasiteOwnerKind vectors_owner{
    "vectors",
    "a vectors object",
    "morv-vectors",
    "Attaches a copy of the parasite, replacing one of the same name. An undoable parasite "
    "dirties the vectors object's image.",
    vectors_param(),
    vectors_holder};

const ObjectParasiteProcedures vectors_parasite_procedures{vectors_owner};

// Must stay above the table, which copies it while it is being initialised.
const ParamSpec name_param{PARAM_STRING, "name", "The name"};

// In the handlers, the index given to call.id, call.string or call.int32 is the position in the
// entry's parameter list, so reordering that list means changing the indexes too.
const BuiltinRegistrar vectors_procedures[] = {
    {{"morv-vectors-new",
      "Creates a new vectors object.",
      "Makes an empty vectors object (no strokes, invisible, unlinked, a new tattoo) belonging "
      "to the image but not in its vectors list: add it with morv-image-add-vectors.",
      {image_param(), name_param},
      {vectors_param("The new vectors object")},
      [](ProcCall &call) {
        return run_id_operation(call, [&] {
          // find_image has already given the reason, so only the failure ID is returned.
          if (!find_image(call.id(0))) return -1;
          return call.string(1) ? morv_vectors_new(call.id(0), call.string(1))
                                : refuse_id("a vectors object needs a name");
        });
      }}},
    get_procedure<gint>("morv-vectors-get-image", "Returns the image of a vectors object.",
                        "The image the vectors object belongs to.", vectors_param(),
                        image_param("The image"), vectors_image),
    {{"morv-vectors-get-name",
      "Returns the name of a vectors object.",
      "The name.",
      {vectors_param()},
      {name_param},
      [](ProcCall &call) {
        // Declared outside the lambda so that the copied name is still at hand once run_operation
        // has returned a status.
        gchar *name = nullptr;
        MorvStatus status =
            run_operation(call, [&] { return (name = vectors_name(call.id(0))) != nullptr; });
        // The copy is handed over only on success, and is not freed here, unlike the array in
        // morv-vectors-get-strokes.
        if (status == STATUS_SUCCESS) call.take_string(0, name);
        return status;
      }}},
    {{"morv-vectors-set-name",
      "Sets the name of a vectors object.",
      "Names may repeat.",
      {vectors_param(), name_param},
      {},
      [](ProcCall &call) {
        return run_operation(call, [&] { return set_name(call.id(0), call.string(1)); });
      }}},
    get_procedure<gint>("morv-vectors-get-visible", "Returns whether a vectors object is visible.",
                        "1 when displays show the path, else 0.", vectors_param(),
                        int32_param("visible", "Whether it is visible"), flag<&Vectors::visible>),
    set_procedure<gint>("morv-vectors-set-visible", "Shows or hides a vectors object.",
                        "Nonzero shows the path.", vectors_param(),
                        int32_param("visible", "1 to show, 0 to hide"),
                        set_flag<&Vectors::visible>),
    get_procedure<gint>("morv-vectors-get-linked", "Returns whether a vectors object is linked.",
                        "1 when transforms of linked items move it too, else 0.", vectors_param(),
                        int32_param("linked", "Whether it is linked"), flag<&Vectors::linked>),
    set_procedure<gint>("morv-vectors-set-linked", "Links or unlinks a vectors object.",
                        "Nonzero links it.", vectors_param(),
                        int32_param("linked", "1 to link, 0 to unlink"),
                        set_flag<&Vectors::linked>),
    get_procedure<gint>("morv-vectors-get-tattoo", "Returns the tattoo of a vectors object.",
                        "The tattoo, unique within its image.", vectors_param(),
                        int32_param("tattoo", "The tattoo"), tattoo),
    set_procedure<gint>("morv-vectors-set-tattoo", "Sets the tattoo of a vectors object.",
                        "A positive number that no other item of the image carries.",
                        vectors_param(), int32_param("tattoo", "The new tattoo"), set_tattoo),
    {{"morv-vectors-get-strokes",
      "Lists the strokes of a vectors object.",
      "The stroke IDs in the order the strokes were made.",
      {vectors_param()},
      {int32_param("num-strokes", "The number of strokes"),
       {PARAM_INT32ARRAY, "stroke-ids", "The stroke IDs"}},
      [](ProcCall &call) {
        gint count = 0;
        gint32 *ids = nullptr;
        MorvStatus status =
            run_operation(call, [&] { return (ids = stroke_ids(call.id(0), &count)) != nullptr; });
        // Index 1 is the array; num-strokes comes before it in the list of results.
        if (status == STATUS_SUCCESS) call.set_int32_array(1, ids, count);
        // Runs whatever the status was; g_free does nothing with null.
        g_free(ids);
        return status;
      }}},
    {{"morv-vectors-remove-stroke",
      "Removes a stroke from a vectors object.",
      "The stroke's ID is not given out again.",
      {vectors_param(), stroke_param()},
      {},
      [](ProcCall &call) {
        return run_operation(call, [&] { return remove_stroke(call.id(0), call.int32(1)); });
      }}},
    {{"morv-image-add-vectors",
      "Adds a vectors object to its image's vectors list.",
      "Puts it at a position of the list (0 top; out of range: the nearest end).",
      {image_param(), vectors_param(), int32_param("position", "The position, 0 top")},
      {},
      [](ProcCall &call) {
        return run_operation(call,
                             [&] { return add_vectors(call.id(0), call.id(1), call.int32(2)); });
      }}},
    {{"morv-image-remove-vectors",
      "Removes a vectors object from its image.",
      "Takes it out of the image's vectors list and deletes it.",
      {image_param(), vectors_param()},
      {},
      [](ProcCall &call) {
        return run_operation(call, [&] { return remove_vectors(call.id(0), call.id(1)); });
      }}},
};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

// A true result from enter ends the call early with the same value that a failure gives. The body
// is a function try block, so the handler after it also covers exceptions thrown by enter.
gint32 morv_vectors_get_image(gint32 vectors_ID) try {
  if (enter(__func__, vectors_ID)) return -1;
  return hostsim::vectors_image(vectors_ID).value_or(-1);
}
HOSTSIM_CATCH(-1)

gchar *morv_vectors_get_name(gint32 vectors_ID) try {
  if (enter(__func__, vectors_ID)) return nullptr;
  return hostsim::vectors_name(vectors_ID);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_vectors_set_name(gint32 vectors_ID, const gchar *name) try {
  if (enter(__func__, vectors_ID, name)) return FALSE;
  return hostsim::set_name(vectors_ID, name);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_get_visible(gint32 vectors_ID) try {
  if (enter(__func__, vectors_ID)) return FALSE;
  return hostsim::flag<&hostsim::Vectors::visible>(vectors_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_set_visible(gint32 vectors_ID, gboolean visible) try {
  if (enter(__func__, vectors_ID, visible)) return FALSE;
  return hostsim::set_flag<&hostsim::Vectors::visible>(vectors_ID, visible);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_get_linked(gint32 vectors_ID) try {
  if (enter(__func__, vectors_ID)) return FALSE;
  return hostsim::flag<&hostsim::Vectors::linked>(vectors_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_set_linked(gint32 vectors_ID, gboolean linked) try {
  if (enter(__func__, vectors_ID, linked)) return FALSE;
  return hostsim::set_flag<&hostsim::Vectors::linked>(vectors_ID, linked);
}
HOSTSIM_CATCH(FALSE)

gint morv_vectors_get_tattoo(gint32 vectors_ID) try {
  if (enter(__func__, vectors_ID)) return -1;
  return hostsim::tattoo(vectors_ID).value_or(-1);
}
HOSTSIM_CATCH(-1)

gboolean morv_vectors_set_tattoo(gint32 vectors_ID, gint tattoo) try {
  if (enter(__func__, vectors_ID, tattoo)) return FALSE;
  return hostsim::set_tattoo(vectors_ID, tattoo);
}
HOSTSIM_CATCH(FALSE)

gint32 *morv_vectors_get_strokes(gint32 vectors_ID, gint *num_strokes) try {
  if (enter(__func__, vectors_ID, num_strokes)) {
    // stroke_ids does not run on this path, so the count is cleared here.
    if (num_strokes) *num_strokes = 0;
    return nullptr;
  }
  return hostsim::stroke_ids(vectors_ID, num_strokes);
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  // Needed because enter can throw before stroke_ids has cleared the count. Parameters are still
  // in scope in the handler of a function try block, which locals of the body are not.
  if (num_strokes) *num_strokes = 0;
  return nullptr;
}

gboolean morv_vectors_remove_stroke(gint32 vectors_ID, gint32 stroke_ID) try {
  if (enter(__func__, vectors_ID, stroke_ID)) return FALSE;
  return hostsim::remove_stroke(vectors_ID, stroke_ID);
}
HOSTSIM_CATCH(FALSE)

MorvParasite *morv_vectors_parasite_find(gint32 vectors_ID, const gchar *name) try {
  if (enter(__func__, vectors_ID, name)) return nullptr;
  // The ID is not looked up here; the shared code gets the kind of owner, whose holder function
  // resolves it.
  return hostsim::find_object_parasite(hostsim::vectors_owner, vectors_ID, name);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_vectors_parasite_attach(gint32 vectors_ID, const MorvParasite *parasite) try {
  if (enter(__func__, vectors_ID, parasite)) return FALSE;
  return hostsim::attach_object_parasite_record(hostsim::vectors_owner, vectors_ID, parasite);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_parasite_detach(gint32 vectors_ID, const gchar *name) try {
  if (enter(__func__, vectors_ID, name)) return FALSE;
  return hostsim::detach_object_parasite(hostsim::vectors_owner, vectors_ID, name);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_parasite_list(gint32 vectors_ID, gint *num_parasites,
                                    gchar ***parasites) try {
  if (enter(__func__, vectors_ID, num_parasites, parasites)) {
    // Both outputs are cleared when the call ends early, so the caller finds no leftover count or
    // array; either pointer may be null.
    if (num_parasites) *num_parasites = 0;
    if (parasites) *parasites = nullptr;
    return FALSE;
  }
  return hostsim::list_object_parasites(hostsim::vectors_owner, vectors_ID, num_parasites,
                                        parasites);
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  // The handler is written out because a failure has to reset two outputs besides returning FALSE.
  if (num_parasites) *num_parasites = 0;
  if (parasites) *parasites = nullptr;
  return FALSE;
}
