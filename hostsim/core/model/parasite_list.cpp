// Parasites kept by host objects.
#include "hostsim/parasite_list.h"

#include <algorithm>
#include <cstring>

namespace hostsim {

// Keeps parasites in a list searched by exact name and turns them into C records and name arrays.
// Attaching replaces an entry of the same name, so names stay unique in a list built this way.
// Records and arrays handed out are separate GLib allocations that the receiver frees.
const StoredParasite *find_parasite(const ParasiteList &list, const gchar *name) {
  if (!name) return nullptr;
  for (const StoredParasite &parasite : list)
    if (parasite.name == name) return &parasite;
  return nullptr;
}

MorvParasite *new_parasite_record(const StoredParasite &parasite) {
  MorvParasite *record = g_new0(MorvParasite, 1);
  record->name = g_strdup(parasite.name.c_str());
  record->flags = parasite.flags;
  record->size = guint32(parasite.data.size());
  // With no bytes, data stays null from g_new0, matching the size of 0.
  if (!parasite.data.empty()) record->data = g_memdup2(parasite.data.data(), parasite.data.size());
  return record;
}

void free_parasite_record(MorvParasite *record) {
  if (!record) return;
  g_free(record->name);
  g_free(record->data);
  g_free(record);
}

const char *parasite_problem(const gchar *name, guint32 size, gconstpointer data) {
  if (!name) return "the parasite has no name";
  if (!*name) return "the parasite's name is empty";
  // Null data is fine when the size is 0.
  if (size > 0 && !data) return "the parasite's data is missing";
  return nullptr;
}

void attach_parasite(ParasiteList &list, const gchar *name, guint32 flags, guint32 size,
                     gconstpointer data) {
  // Copied in full before the list changes, so name and data may even point into the entry being
  // replaced.
  StoredParasite parasite;
  parasite.name = name;
  parasite.flags = flags;
  const guint8 *bytes = static_cast<const guint8 *>(data);
  if (size > 0) parasite.data.assign(bytes, bytes + size);
  for (StoredParasite &existing : list) {
    if (existing.name == parasite.name) {
      // Replacing in place keeps the order: attaching b again to a, b, c leaves it second.
      existing = std::move(parasite);
      return;
    }
  }
  list.push_back(std::move(parasite));
}

std::optional<StoredParasite> detach_parasite(ParasiteList &list, const gchar *name) {
  if (!name) return std::nullopt;
  auto found = std::find_if(list.begin(), list.end(),
                            [&](const StoredParasite &parasite) { return parasite.name == name; });
  if (found == list.end()) return std::nullopt;
  // Moved out first, because erase destroys the entry.
  StoredParasite removed = std::move(*found);
  list.erase(found);
  return removed;
}

gchar **parasite_names(const ParasiteList &list, gint *count) {
  // One slot more than the names, left null as the end mark for g_strfreev: three names take four
  // slots.
  gchar **names = g_new0(gchar *, list.size() + 1);
  for (std::size_t i = 0; i < list.size(); ++i) names[i] = g_strdup(list[i].name.c_str());
  if (count) *count = gint(list.size());
  return names;
}

}  // namespace hostsim
