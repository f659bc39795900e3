// The parasites an object keeps, in the order they were attached, and their records for the
// plug-in. Lives in libmorv.
#ifndef HOSTSIM_PARASITE_LIST_H
#define HOSTSIM_PARASITE_LIST_H

#include <vector>

#include "hostsim/store.h"

namespace hostsim {

using ParasiteList = std::vector<StoredParasite>;

const StoredParasite *find_parasite(const ParasiteList &list, const gchar *name);
// A new record in GLib memory, as morv_parasite_new makes it.
MorvParasite *new_parasite_record(const StoredParasite &parasite);
// Frees such a record without the call record morv_parasite_free leaves: the host's own.
void free_parasite_record(MorvParasite *record);
// Why a record cannot be attached (no name, an empty name, bytes promised but missing); null
// when it can.
const char *parasite_problem(const gchar *name, guint32 size, gconstpointer data);
// Attaches a copy, replacing the parasite of the same name; the record must have no problem.
void attach_parasite(ParasiteList &list, const gchar *name, guint32 flags, guint32 size,
                     gconstpointer data);
// Removes the parasite of that name; returns it (flags tell whether it was undoable), or
// nothing when there was none.
std::optional<StoredParasite> detach_parasite(ParasiteList &list, const gchar *name);
// The names as a new null-terminated array of new strings, `count` of them.
gchar **parasite_names(const ParasiteList &list, gint *count);

}  // namespace hostsim

#endif
