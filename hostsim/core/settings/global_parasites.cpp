// Global parasites: named data the host keeps apart from any image, in attachment order.
#include <algorithm>
#include <cstring>

#include "host/libmorv.h"
#include "hostsim/core/pdb/pdb_internal.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// Holds the one list that the C functions and the procedures share. It is created on first use and
// emptied in place on reset, so the pointer the reset handler captured stays valid.
std::vector<StoredParasite> &parasites() {
  static auto *list = [] {
    auto *created = new std::vector<StoredParasite>;
    on_reset([created] { created->clear(); });
    return created;
  }();
  return *list;
}

// Searches from the front for an exact, case-sensitive match and returns end() if there is none.
// Since attach replaces instead of adding a second entry, a name occurs at most once. The iterator
// must be used before the list changes.
std::vector<StoredParasite>::iterator find_stored(const std::string &name) {
  auto &list = parasites();
  return std::find_if(list.begin(), list.end(),
                      [&](const StoredParasite &stored) { return stored.name == name; });
}

// Checks the input, copies it into a StoredParasite, then replaces the entry of that name or
// appends a new one. Both refusals come before the list is touched and set an error text.
bool attach(const gchar *name, guint32 flags, guint32 size, gconstpointer data) {
  if (!name || !*name) {
    set_pdb_error("A parasite cannot be attached without a name");
    return false;
  }
  // Missing data is an error only when a size is claimed; null data with size 0 makes an empty
  // parasite.
  if (size > 0 && !data) {
    set_pdb_error(format("Parasite '%s' cannot be attached: its data is missing", name));
    return false;
  }
  const guint8 *bytes = static_cast<const guint8 *>(data);
  // Name and bytes are copied, so the caller keeps its own buffers. For size 0 the range is empty,
  // even if bytes is null.
  StoredParasite stored{name, flags, std::vector<guint8>(bytes, bytes + (size > 0 ? size : 0))};
  // A replaced parasite keeps its place in the list: after attaching a, b, c and then b again, the
  // names still come out as a, b, c. Detaching b first would move it to the end.
  auto existing = find_stored(name);
  if (existing != parasites().end())
    *existing = std::move(stored);
  else
    parasites().push_back(std::move(stored));
  return true;
}

// Builds a separate copy for the caller, who releases it with morv_parasite_free; changing it does
// not change the stored one. A null name and an unattached one both give null, with no error text
// set here.
MorvParasite *find(const gchar *name) {
  if (!name) return nullptr;
  auto stored = find_stored(name);
  if (stored == parasites().end()) return nullptr;
  MorvParasite *parasite = g_new0(MorvParasite, 1);
  parasite->name = g_strdup(stored->name.c_str());
  parasite->flags = stored->flags;
  parasite->size = static_cast<guint32>(stored->data.size());
  // An empty parasite keeps the null data pointer that g_new0 gave it.
  if (parasite->size > 0) {
    parasite->data = g_malloc(parasite->size);
    std::memcpy(parasite->data, stored->data.data(), parasite->size);
  }
  return parasite;
}

// A null name is turned into end(), so it takes the same path as a name that is not attached, and
// the error text shows it as (null).
bool detach(const gchar *name) {
  auto stored = name ? find_stored(name) : parasites().end();
  if (stored == parasites().end()) {
    set_pdb_error(format("Parasite '%s' is not attached", name ? name : "(null)"));
    return false;
  }
  // Erasing closes the gap, so the remaining parasites keep their order.
  parasites().erase(stored);
  return true;
}

// Never null: a null-terminated array of new names.
gchar **list_names(gint *count) {
  auto &list = parasites();
  // The extra element stays null from g_new0 and ends the array, which g_strfreev relies on. With
  // no parasites the array holds just that null.
  gchar **names = g_new0(gchar *, list.size() + 1);
  for (std::size_t i = 0; i < list.size(); ++i) names[i] = g_strdup(list[i].name.c_str());
  *count = static_cast<gint>(list.size());
  return names;
}

const BuiltinRegistrar find_procedure_decl{
    {"morv-parasite-find",
     "Look up a global parasite.",
     "Finds and returns the global parasite that was previously attached.",
     {{PARAM_STRING, "name", "The name of the parasite to find"}},
     {{PARAM_PARASITE, "parasite", "The found parasite"}},
     [](ProcCall &call) {
       // find returns a copy that this procedure owns, so it is freed below, but only after
       // set_parasite has read it.
       MorvParasite *parasite = find(call.string(0));
       if (!parasite)
         return call.fail(
             format("Parasite '%s' is not attached", call.string(0) ? call.string(0) : "(null)"));
       call.set_parasite(0, *parasite);
       morv_parasite_free(parasite);
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar attach_procedure_decl{
    {"morv-parasite-attach",
     "Add a global parasite.",
     "Attaches a global parasite, replacing one of the same name.",
     {{PARAM_PARASITE, "parasite", "The parasite to attach"}},
     {},
     [](ProcCall &call) {
       const MorvParasite &parasite = call.arg(0).data.d_parasite;
       // attach has already set the error text when it returns false, so only the status is
       // returned.
       if (!attach(parasite.name, parasite.flags, parasite.size, parasite.data))
         return STATUS_EXECUTION_ERROR;
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar attach_new_procedure_decl{
    {"morv-attach-new-parasite",
     "Add a global parasite made from its parts.",
     "Attaches a global parasite with the given name, flags and bytes, replacing one of the "
     "same name.",
     {{PARAM_STRING, "name", "The name of the parasite"},
      {PARAM_INT32, "flags", "The parasite's flags"},
      {PARAM_INT32, "size", "The number of bytes of data"},
      {PARAM_INT8ARRAY, "data", "The parasite's data"}},
     {},
     [](ProcCall &call) {
       // The byte count is asked of the data argument through array_length, not read with
       // int32(2).
       gint32 size = call.array_length(3);
       if (!attach(call.string(0), static_cast<guint32>(call.int32(1)), static_cast<guint32>(size),
                   call.arg(3).data.d_int8array))
         return STATUS_EXECUTION_ERROR;
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar detach_procedure_decl{
    {"morv-parasite-detach",
     "Removes a global parasite.",
     "Detaches the global parasite of the given name.",
     {{PARAM_STRING, "name", "The name of the parasite to detach"}},
     {},
     [](ProcCall &call) {
       // As with attach, the error text comes from detach itself.
       return detach(call.string(0)) ? STATUS_SUCCESS : STATUS_EXECUTION_ERROR;
     }}};

const BuiltinRegistrar list_procedure_decl{
    {"morv-parasite-list",
     "List all global parasites.",
     "Returns the names of all global parasites, in the order they were attached.",
     {},
     {{PARAM_INT32, "num-parasites", "The number of attached parasites"},
      {PARAM_STRINGARRAY, "parasites", "The names of currently attached parasites"}},
     [](ProcCall &call) {
       gint count = 0;
       gchar **names = list_names(&count);
       call.set_string_array(1, names, count);
       // Releases both the array and the names in it once the result has been set.
       g_strfreev(names);
       return STATUS_SUCCESS;
     }}};

}  // namespace
}  // namespace hostsim

extern "C" {

MorvParasite *morv_parasite_find(const gchar *name) try {
  if (hostsim::enter(__func__, name)) return nullptr;
  return hostsim::find(name);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_parasite_attach(const MorvParasite *parasite) try {
  // The fields are read only if there is a parasite; a null pointer is logged as an empty value
  // and refused after the entry has been logged.
  if (hostsim::enter(
          __func__,
          parasite ? hostsim::LogValue::Tuple{parasite->name, parasite->flags,
                                              hostsim::log_bytes(parasite->data, parasite->size)}
                   : hostsim::LogValue()))
    return FALSE;
  if (!parasite) {
    hostsim::set_pdb_error("No parasite given to attach");
    return FALSE;
  }
  return hostsim::attach(parasite->name, parasite->flags, parasite->size, parasite->data);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_attach_new_parasite(const gchar *name, guint32 flags, guint32 size,
                                  gconstpointer data) try {
  if (hostsim::enter(__func__, name, flags, size, hostsim::log_bytes(data, size))) return FALSE;
  // Makes the same call as morv_parasite_attach, so the same checks and the same replacing apply.
  return hostsim::attach(name, flags, size, data);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_parasite_detach(const gchar *name) try {
  if (hostsim::enter(__func__, name)) return FALSE;
  return hostsim::detach(name);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_parasite_list(gint *num_parasites, gchar ***parasites) try {
  if (hostsim::enter(__func__)) return FALSE;
  // Both outputs are needed; if either is missing, neither is written. On success the caller frees
  // the names with g_strfreev.
  if (!num_parasites || !parasites) return FALSE;
  *parasites = hostsim::list_names(num_parasites);
  return TRUE;
}
HOSTSIM_CATCH(FALSE)

}  // extern "C"
