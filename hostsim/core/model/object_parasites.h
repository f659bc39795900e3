// Parasites kept by host objects of one kind (images, drawables; vectors keep theirs the same
// way): the operations behind each kind's entry points and its parasite procedures.
#ifndef HOSTSIM_CORE_OBJECT_PARASITES_H
#define HOSTSIM_CORE_OBJECT_PARASITES_H

#include <vector>

#include "hostsim/core/pdb/operation.h"
#include "hostsim/parasite_list.h"

namespace hostsim {

// Where an object keeps its parasites and which image an undoable change dirties.
struct ParasiteHolder {
  ParasiteList *parasites = nullptr;  // null: no such object (the lookup has refused)
  Image *image = nullptr;             // may be null
};

struct ParasiteOwnerKind {
  const char *kind;         // "image": names the object in refusals
  const char *a_kind;       // "an image": in procedure descriptions
  const char *prefix;       // "morv-image": the procedures' names start with it
  const char *attach_help;  // what attaching does
  ParamSpec object_param;
  ParasiteHolder (*holder)(gint32 id);
};

MorvParasite *find_object_parasite(const ParasiteOwnerKind &owner, gint32 id, const gchar *name);
// Undoable parasites are part of the document: attaching or detaching one dirties the image.
bool attach_object_parasite(const ParasiteOwnerKind &owner, gint32 id, const gchar *name,
                            guint32 flags, guint32 size, gconstpointer data);
bool attach_object_parasite_record(const ParasiteOwnerKind &owner, gint32 id,
                                   const MorvParasite *parasite);
// Detaching a name the object does not carry is not an error: the parasite is gone either way.
bool detach_object_parasite(const ParasiteOwnerKind &owner, gint32 id, const gchar *name);
bool list_object_parasites(const ParasiteOwnerKind &owner, gint32 id, gint *count, gchar ***names);

// The kind's -parasite-find, -parasite-attach, -attach-new-parasite, -parasite-detach and
// -parasite-list procedures.
std::vector<BuiltinProcedure> object_parasite_procedures(const ParasiteOwnerKind &owner);
// Registers them while the library loads; the kind must outlive the procedures.
class ObjectParasiteProcedures {
 public:
  explicit ObjectParasiteProcedures(const ParasiteOwnerKind &owner);
};

}  // namespace hostsim

#endif
