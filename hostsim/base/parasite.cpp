// Parasite records: a name, flags and a block of bytes, all in GLib memory so that whoever
// ends up holding a record (a plug-in, a parameter array) can release it with GLib.
#include <cstring>
#include <string>

#include "host/libmorvbase.h"
#include "hostsim/control.h"

namespace {

// Null for a record that cannot be made: no name, or bytes promised but not given.
MorvParasite *make_parasite(const gchar *name, guint32 flags, guint32 size, gconstpointer data) {
  // Size 0 is accepted with or without a data pointer, which is then ignored.
  if (!name || (size > 0 && !data)) return nullptr;
  // Zeroed memory leaves data null when there are no bytes to copy.
  MorvParasite *parasite = g_new0(MorvParasite, 1);
  parasite->name = g_strdup(name);
  parasite->flags = flags;
  parasite->size = size;
  if (size > 0) {
    // Name, bytes and record are separate blocks, which is why morv_parasite_free releases three.
    parasite->data = g_malloc(size);
    std::memcpy(parasite->data, data, size);
  }
  return parasite;
}

}  // namespace

extern "C" {

MorvParasite *morv_parasite_new(const gchar *name, guint32 flags, guint32 size,
                                gconstpointer data) try {
  if (hostsim::enter(__func__, name, flags, size, hostsim::log_bytes(data, size))) return nullptr;
  return make_parasite(name, flags, size, data);
}
HOSTSIM_CATCH(nullptr)

MorvParasite *morv_parasite_copy(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return nullptr;
  if (!parasite) return nullptr;
  // The copy shares no memory with its source, so either can be freed first. A source without a
  // name gives null.
  return make_parasite(parasite->name, parasite->flags, parasite->size, parasite->data);
}
HOSTSIM_CATCH(nullptr)

void morv_parasite_free(MorvParasite *parasite) try {
  // The result is not tested, so an injected fault cannot keep the record from being released.
  hostsim::enter_always(__func__, parasite);
  if (!parasite) return;
  g_free(parasite->name);
  // g_free accepts null, as in a record of size 0.
  g_free(parasite->data);
  g_free(parasite);
}
HOSTSIM_CATCH()

const gchar *morv_parasite_name(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return nullptr;
  // The text still belongs to the record and ends with it; callers must not free it.
  return parasite ? parasite->name : nullptr;
}
HOSTSIM_CATCH(nullptr)

guint32 morv_parasite_flags(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return 0;
  return parasite ? parasite->flags : 0;
}
HOSTSIM_CATCH(0)

gconstpointer morv_parasite_data(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return nullptr;
  // Null can mean no record, an injected fault or simply a parasite without bytes.
  return parasite ? parasite->data : nullptr;
}
HOSTSIM_CATCH(nullptr)

guint32 morv_parasite_data_size(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return 0;
  return parasite ? parasite->size : 0;
}
HOSTSIM_CATCH(0)

gboolean morv_parasite_is_type(const MorvParasite *parasite, const gchar *name) try {
  if (hostsim::enter(__func__, parasite, name)) return FALSE;
  if (!parasite || !parasite->name || !name) return FALSE;
  // The whole name must match, including upper and lower case.
  return std::strcmp(parasite->name, name) == 0;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_parasite_has_flag(const MorvParasite *parasite, guint32 flag) try {
  if (hostsim::enter(__func__, parasite, flag)) return FALSE;
  // One shared bit is enough when flag has several: flags 1 tested with 3 gives true. A flag of 0
  // gives false for every record.
  return parasite && (parasite->flags & flag) != 0;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_parasite_is_persistent(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return FALSE;
  return parasite && (parasite->flags & PARASITE_PERSISTENT) != 0;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_parasite_is_undoable(const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, parasite)) return FALSE;
  return parasite && (parasite->flags & PARASITE_UNDOABLE) != 0;
}
HOSTSIM_CATCH(FALSE)

}  // extern "C"
