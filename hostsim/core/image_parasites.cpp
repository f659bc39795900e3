// Parasites attached to images.
#include "hostsim/core/image_common.h"
#include "hostsim/parasite_list.h"

namespace hostsim {
namespace {

// Finds, attaches, detaches and lists the parasites held in an image's own list. Registered
// procedures reach the internal functions through run_operation; exported functions call enter()
// first and stop when it returns true. Both ways of attaching, from a record or from separate
// values, meet in attach(), which validates before it changes the list. Finding and listing give
// back allocated results that the receiver must free, and leave the image's dirty state alone.
MorvParasite *find(gint32 image_id, const gchar *name) {
  Image *image = find_image(image_id);
  if (!image) return nullptr;
  const StoredParasite *parasite = find_parasite(image->parasites, name);
  if (!parasite) {
    // A null name is printed as '', because a null pointer must not be appended to a std::string.
    refuse(std::string("image ") + id_text(image_id) + " has no parasite named '" +
           (name ? name : "") + "'");
    return nullptr;
  }
  return new_parasite_record(*parasite);
}

// Undoable parasites are part of the document: changing them dirties the image.
bool attach(gint32 image_id, const gchar *name, guint32 flags, guint32 size, gconstpointer data) {
  Image *image = find_image(image_id);
  if (!image) return false;
  // A null result means the values are acceptable. Checking first keeps a refused parasite from
  // altering the list or dirtying the image.
  if (const char *problem = parasite_problem(name, size, data)) return refuse(problem);
  attach_parasite(image->parasites, name, flags, size, data);
  // Tests one bit, so other flags may be set beside it: 3 (persistent and undoable) dirties the
  // image, 1 does not.
  if (flags & PARASITE_UNDOABLE) mark_dirty(*image);
  return true;
}

bool attach_record(gint32 image_id, const MorvParasite *parasite) {
  // Must come before the record's fields are read for attach().
  if (!parasite) return refuse("no parasite given");
  return attach(image_id, parasite->name, parasite->flags, parasite->size, parasite->data);
}

// Detaching a name the image does not carry is not an error: the parasite is gone either way.
bool detach(gint32 image_id, const gchar *name) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (!name) return refuse("no parasite name given");
  // The removed parasite is handed back because its flags are needed after it has left the list.
  // No value means the name was absent, so nothing changed and the image stays as it was.
  std::optional<StoredParasite> removed = detach_parasite(image->parasites, name);
  if (removed && (removed->flags & PARASITE_UNDOABLE)) mark_dirty(*image);
  return true;
}

// Both outputs are reset before anything can fail, each only if it was given, so a failed call
// leaves 0 and null. On success the caller owns the array and its strings.
bool list(gint32 image_id, gint *count, gchar ***names) {
  if (count) *count = 0;
  if (names) *names = nullptr;
  Image *image = find_image(image_id);
  if (!image) return false;
  if (!count || !names) return refuse("nowhere to put the list");
  *names = parasite_names(image->parasites, count);
  return true;
}

const BuiltinRegistrar parasite_find_procedure{{
    "morv-image-parasite-find", "Finds a parasite of an image.",
    "Returns a copy of the image's parasite of that name; fails when there is none.",
    {image_param(), {PARAM_STRING, "name", "The parasite's name"}},
    {{PARAM_PARASITE, "parasite", "The parasite"}},
    [](ProcCall &call) {
      MorvParasite *parasite = nullptr;
      MorvStatus status = run_operation(
          call, [&] { return (parasite = find(call.id(0), call.string(1))) != nullptr; });
      // The record is a temporary of this handler. Its name and data are separate allocations and
      // must be freed before the struct that points to them.
      if (parasite) {
        call.set_parasite(0, *parasite);
        g_free(parasite->name);
        g_free(parasite->data);
        g_free(parasite);
      }
      return status;
    }}};

const BuiltinRegistrar parasite_attach_procedure{{
    "morv-image-parasite-attach", "Attaches a parasite to an image.",
    "Attaches a copy of the parasite, replacing one of the same name. An undoable parasite "
    "dirties the image.",
    {image_param(), {PARAM_PARASITE, "parasite", "The parasite"}}, {},
    [](ProcCall &call) {
      // The address of the call's own argument is never null, so attach_record's null check
      // matters only to the exported function.
      return run_operation(call, [&] { return attach_record(call.id(0), &call.arg(1).data.d_parasite); });
    }}};

const BuiltinRegistrar attach_new_parasite_procedure{{
    "morv-image-attach-new-parasite", "Attaches a new parasite to an image.",
    "Makes a parasite from name, flags and bytes and attaches it, replacing one of the same "
    "name.",
    {image_param(), {PARAM_STRING, "name", "The parasite's name"},
     int32_param("flags", "The parasite's flags (1 persistent, 2 undoable)"),
     int32_param("size", "The number of bytes"), {PARAM_INT8ARRAY, "data", "The bytes"}},
    {},
    [](ProcCall &call) {
      return run_operation(call, [&] {
        // Flags and size arrive as signed 32-bit values; the casts restore the unsigned types that
        // attach() takes.
        return attach(call.id(0), call.string(1), guint32(call.int32(2)), guint32(call.int32(3)),
                      call.arg(4).data.d_int8array);
      });
    }}};

const BuiltinRegistrar parasite_detach_procedure{{
    "morv-image-parasite-detach", "Detaches a parasite from an image.",
    "Removes the image's parasite of that name, if it has one.",
    {image_param(), {PARAM_STRING, "name", "The parasite's name"}}, {},
    [](ProcCall &call) {
      return run_operation(call, [&] { return detach(call.id(0), call.string(1)); });
    }}};

const BuiltinRegistrar parasite_list_procedure{{
    "morv-image-parasite-list", "Lists the parasites of an image.",
    "Returns the names of the image's parasites in the order they were attached.",
    {image_param()},
    {int32_param("num-parasites", "The number of parasites"),
     {PARAM_STRINGARRAY, "parasites", "Their names"}},
    [](ProcCall &call) {
      gint count = 0;
      gchar **names = nullptr;
      MorvStatus status = run_operation(call, [&] { return list(call.id(0), &count, &names); });
      // The names are passed on only after success, but g_strfreev runs either way, as it accepts
      // null.
      if (status == STATUS_SUCCESS) call.set_string_array(1, names, count);
      g_strfreev(names);
      return status;
    }}};

}  // namespace
}  // namespace hostsim

MorvParasite *morv_image_parasite_find(gint32 image_ID, const gchar *name) {
  if (hostsim::enter(__func__, image_ID, name)) return nullptr;
  // The caller owns the returned record, including its name and data, and gets null when the image
  // or the parasite is not found.
  return hostsim::find(image_ID, name);
}

gboolean morv_image_parasite_attach(gint32 image_ID, const MorvParasite *parasite) {
  if (hostsim::enter(__func__, image_ID, parasite)) return FALSE;
  return hostsim::attach_record(image_ID, parasite);
}

gboolean morv_image_attach_new_parasite(gint32 image_ID, const gchar *name, guint32 flags,
                                        guint32 size, gconstpointer data) {
  // The explicit size keeps zero bytes inside the data in the logged value. It is read before
  // attach() checks anything, so non-null data must really span `size` bytes.
  if (hostsim::enter(__func__, image_ID, name, flags, size,
                     data ? hostsim::LogValue(std::string(static_cast<const char *>(data), size))
                          : hostsim::LogValue()))
    return FALSE;
  return hostsim::attach(image_ID, name, flags, size, data);
}

gboolean morv_image_parasite_detach(gint32 image_ID, const gchar *name) {
  if (hostsim::enter(__func__, image_ID, name)) return FALSE;
  return hostsim::detach(image_ID, name);
}

gboolean morv_image_parasite_list(gint32 image_ID, gint *num_parasites, gchar ***parasites) {
  if (hostsim::enter(__func__, image_ID, num_parasites, parasites)) {
    // list() doesn't run on this path, so its reset of the outputs is repeated here.
    if (num_parasites) *num_parasites = 0;
    if (parasites) *parasites = nullptr;
    return FALSE;
  }
  return hostsim::list(image_ID, num_parasites, parasites);
}
