// Procedural database internals shared by its source files: the table of procedures (pdb_registry),
// installing (pdb_install), information and search (pdb_query), running (pdb_run), records
// (pdb_params) and procedure data (pdb_data).
#ifndef HOSTSIM_CORE_PDB_INTERNAL_H
#define HOSTSIM_CORE_PDB_INTERNAL_H

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostsim/control.h"
#include "hostsim/pdb.h"

namespace hostsim {

// The last lookup and what it found, while the table stays as it was: a script calling one
// procedure in a loop looks it up by the same spelling every time, and the host runs it (and
// tells the plug-in about it) by its canonical name.
struct LastLookup {
  std::string spelling;  // as given
  std::string key;       // canonical
  unsigned long changes = ~0ul;
  std::shared_ptr<const Procedure> found;
};

// Every procedure the host knows and the state of the plug-in that installed some of them.
struct ProcedureRegistry {
  using Table = std::unordered_map<std::string, std::shared_ptr<const Procedure>>;
  // By canonical name, hashed: every call and every lookup of a procedure finds it here.
  // Changed only through put() and remove(), which count the changes.
  Table procedures;
  unsigned long changes = 0;
  std::vector<std::string> plugin_order;  // canonical names of the plug-in's procedures
  std::optional<std::pair<std::string, std::optional<std::string>>> domain;
  PlugInCallbacks callbacks{};
  std::string error;
  unsigned long error_serial = 0;
  int depth = 0;  // procedures running inside one another
  // What put() and remove() let go of while a procedure runs: the runner holds the procedure it
  // runs by plain pointer (no reference count touched per run), and a procedure may replace or
  // remove itself, or another running one, meanwhile. Released when the outermost run ends.
  std::vector<std::shared_ptr<const Procedure>> retired;
  LastLookup last_lookup;

  // Every procedure in the order of their canonical names, the host's order for listings.
  std::vector<const Procedure *> in_name_order() const;
  void put(const std::string &key, std::shared_ptr<const Procedure> procedure) {
    std::shared_ptr<const Procedure> &slot = procedures[key];
    if (slot && depth > 0) retired.push_back(std::move(slot));
    slot = std::move(procedure);
    ++changes;
  }
  Table::iterator remove(Table::const_iterator entry) {
    ++changes;
    if (depth > 0) retired.push_back(entry->second);
    return procedures.erase(entry);
  }
  // True when `key` names a built-in, which nothing installed may replace.
  bool has_builtin(const std::string &key) const;
  void drop_from_plugin_order(const std::string &key);
};

// The one table; reset() forgets everything but the built-ins and the plug-in's callbacks.
ProcedureRegistry &procedure_registry();

// The lookup key of a procedure name: underscores read as dashes.
std::string canonical(const std::string &name);

// The lookup behind find_procedure and peek_procedure, of a name of `size` bytes.
const std::shared_ptr<const Procedure> &find_by_spelling(const char *name, std::size_t size);

// find_procedure without a reference of its own: valid only until the next lookup or change of
// the table, for a caller that runs nothing meanwhile. Name not null.
inline const std::shared_ptr<const Procedure> &peek_procedure(const char *name) {
  // The last lookup again, by its spelling or its canonical name, in an unchanged table:
  // comparisons that stop at the end of the shorter text, instead of measuring the name first.
  // (The module looks a procedure up by the one and runs it by the other.)
  ProcedureRegistry &r = procedure_registry();
  const LastLookup &last = r.last_lookup;
  if (last.changes == r.changes) {
    std::size_t compared = last.spelling.size() + 1;
    if (std::strncmp(name, last.spelling.c_str(), compared) == 0 ||
        std::strncmp(name, last.key.c_str(), compared) == 0)
      return last.found;
  }
  return find_by_spelling(name, std::strlen(name));
}

// Called by BuiltinRegistrar while the library loads.
void add_builtin_procedure(Procedure procedure);

// Definition arrays handed out in one block with their texts (morv_procedural_db_proc_info):
// the first name starts right after the last definition. No array of separate allocations can
// look like that: its first name would lie inside the array's own allocation.
inline bool is_packed_defs(const ProcParamDef *defs, gint count) {
  return count > 0 && defs[0].name == reinterpret_cast<const gchar *>(defs + count);
}

// Prints a refused request to standard error and leaves it as the pdb error.
void report_refusal(const std::string &message);

std::string format(const char *format, ...) G_GNUC_PRINTF(1, 2);

}  // namespace hostsim

#endif
