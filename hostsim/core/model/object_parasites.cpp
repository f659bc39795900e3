// Parasites of host objects, one piece for every kind that keeps them.
#include "hostsim/core/model/object_parasites.h"

#include <string>

#include "hostsim/core/model/image_common.h"

namespace hostsim {

// Finds, attaches, detaches and lists parasites for whatever kind of object a ParasiteOwnerKind
// describes. Every operation on an ID starts with the kind's holder function, which yields the
// object's parasite list and perhaps its image; a null list ends the operation as a failure. The
// list itself is changed through the functions of parasite_list.h, and an undoable parasite also
// dirties the image. The same operations are wrapped as procedures named after the kind's prefix.
// What find and list hand out belongs to the caller, who must free it.
MorvParasite *find_object_parasite(const ParasiteOwnerKind &owner, gint32 id, const gchar *name) {
  ParasiteHolder holder = owner.holder(id);
  if (!holder.parasites) return nullptr;
  const StoredParasite *parasite = find_parasite(*holder.parasites, name);
  if (!parasite) {
    // A null name also ends up here, because find_parasite finds nothing for it. It is shown as
    // empty text, since appending a null pointer to a std::string is undefined.
    refuse(std::string(owner.kind) + " " + id_text(id) + " has no parasite named '" +
           (name ? name : "") + "'");
    return nullptr;
  }
  return new_parasite_record(*parasite);
}

bool attach_object_parasite(const ParasiteOwnerKind &owner, gint32 id, const gchar *name,
                            guint32 flags, guint32 size, gconstpointer data) {
  ParasiteHolder holder = owner.holder(id);
  if (!holder.parasites) return false;
  // Must come before attach_parasite, which builds a std::string from the name and copies size
  // bytes without testing either pointer. A refused parasite leaves the list as it was.
  if (const char *problem = parasite_problem(name, size, data)) return refuse(problem);
  attach_parasite(*holder.parasites, name, flags, size, data);
  // Only the bit PARASITE_UNDOABLE counts, whatever other flags are set. The image may be null,
  // and then there is nothing to dirty.
  if (holder.image && (flags & PARASITE_UNDOABLE)) mark_dirty(*holder.image);
  return true;
}

// Unpacks the record and leaves the checks on its name and data to attach_object_parasite; only
// the record pointer itself is tested here.
bool attach_object_parasite_record(const ParasiteOwnerKind &owner, gint32 id,
                                   const MorvParasite *parasite) {
  if (!parasite) return refuse("no parasite given");
  return attach_object_parasite(owner, id, parasite->name, parasite->flags, parasite->size,
                                parasite->data);
}

bool detach_object_parasite(const ParasiteOwnerKind &owner, gint32 id, const gchar *name) {
  ParasiteHolder holder = owner.holder(id);
  if (!holder.parasites) return false;
  if (!name) return refuse("no parasite name given");
  // The removed entry is kept because its flags decide whether the image becomes dirty, and by
  // then it is gone from the list. Detaching an absent name dirties nothing.
  std::optional<StoredParasite> removed = detach_parasite(*holder.parasites, name);
  if (removed && holder.image && (removed->flags & PARASITE_UNDOABLE)) mark_dirty(*holder.image);
  return true;
}

bool list_object_parasites(const ParasiteOwnerKind &owner, gint32 id, gint *count, gchar ***names) {
  // Both outputs are cleared before anything can fail, so a caller may pass the array to
  // g_strfreev even after a failure.
  if (count) *count = 0;
  if (names) *names = nullptr;
  ParasiteHolder holder = owner.holder(id);
  if (!holder.parasites) return false;
  // Tested before the array is built, since without both outputs nobody could take over the names.
  if (!count || !names) return refuse("nowhere to put the list");
  *names = parasite_names(*holder.parasites, count);
  return true;
}

std::vector<BuiltinProcedure> object_parasite_procedures(const ParasiteOwnerKind &owner) {
  const std::string prefix = owner.prefix, a_kind = owner.a_kind, kind = owner.kind;
  const ParamSpec name_param{PARAM_STRING, "name", "The parasite's name"};
  // The handlers run long after this function has returned, so they capture a pointer to the kind
  // and not a copy. A prefix of "morv-image" gives names such as "morv-image-parasite-find".
  const ParasiteOwnerKind *of = &owner;
  std::vector<BuiltinProcedure> procedures;
  procedures.push_back(
      {prefix + "-parasite-find",
       "Finds a parasite of " + a_kind + ".",
       "Returns a copy of the " + kind + "'s parasite of that name; fails when there is none.",
       {owner.object_param, name_param},
       {{PARAM_PARASITE, "parasite", "The parasite"}},
       [of](ProcCall &call) {
         MorvParasite *parasite = nullptr;
         // The operation's success is whether a record came back; the record itself leaves the
         // lambda through the captured variable.
         MorvStatus status = run_operation(call, [&] {
           return (parasite = find_object_parasite(*of, call.id(0), call.string(1))) != nullptr;
         });
         // find_object_parasite gave this handler a record of its own, so it is freed here once
         // the return value has been set.
         if (parasite) {
           call.set_parasite(0, *parasite);
           free_parasite_record(parasite);
         }
         return status;
       }});
  procedures.push_back({prefix + "-parasite-attach",
                        "Attaches a parasite to " + a_kind + ".",
                        owner.attach_help,
                        {owner.object_param, {PARAM_PARASITE, "parasite", "The parasite"}},
                        {},
                        [of](ProcCall &call) {
                          return run_operation(call, [&] {
                            // The address of the argument's own record is never null, so the "no
                            // parasite given" refusal cannot arise on this route.
                            return attach_object_parasite_record(*of, call.id(0),
                                                                 &call.arg(1).data.d_parasite);
                          });
                        }});
  procedures.push_back(
      {prefix + "-attach-new-parasite",
       "Attaches a new parasite to " + a_kind + ".",
       "Makes a parasite from name, flags and bytes and attaches it, replacing one of the same "
       "name.",
       {owner.object_param,
        name_param,
        int32_param("flags", "The parasite's flags (1 persistent, 2 undoable)"),
        int32_param("size", "The number of bytes"),
        {PARAM_INT8ARRAY, "data", "The bytes"}},
       {},
       [of](ProcCall &call) {
         return run_operation(call, [&] {
           // Flags and size arrive as signed 32-bit arguments and are cast to the unsigned types
           // that the operation takes; positions follow the parameter list above.
           return attach_object_parasite(*of, call.id(0), call.string(1), guint32(call.int32(2)),
                                         guint32(call.int32(3)), call.arg(4).data.d_int8array);
         });
       }});
  procedures.push_back({prefix + "-parasite-detach",
                        "Detaches a parasite from " + a_kind + ".",
                        "Removes the " + kind + "'s parasite of that name, if it has one.",
                        {owner.object_param, name_param},
                        {},
                        [of](ProcCall &call) {
                          return run_operation(call, [&] {
                            return detach_object_parasite(*of, call.id(0), call.string(1));
                          });
                        }});
  procedures.push_back(
      {prefix + "-parasite-list",
       "Lists the parasites of " + a_kind + ".",
       "Returns the names of the " + kind + "'s parasites in the order they were attached.",
       {owner.object_param},
       {int32_param("num-parasites", "The number of parasites"),
        {PARAM_STRINGARRAY, "parasites", "Their names"}},
       [of](ProcCall &call) {
         gint count = 0;
         gchar **names = nullptr;
         MorvStatus status = run_operation(
             call, [&] { return list_object_parasites(*of, call.id(0), &count, &names); });
         if (status == STATUS_SUCCESS) call.set_string_array(1, names, count);
         // Runs on success and failure alike: names is either a full array or still null, which
         // g_strfreev ignores.
         g_strfreev(names);
         return status;
       }});
  return procedures;
}

ObjectParasiteProcedures::ObjectParasiteProcedures(const ParasiteOwnerKind &owner) {
  // Each registrar is a temporary that ends with its statement, so registration happens in its
  // constructor. The procedure is moved into it because the vector is thrown away after the loop.
  for (BuiltinProcedure &procedure : object_parasite_procedures(owner))
    BuiltinRegistrar{std::move(procedure)};
}

}  // namespace hostsim
