// The table of procedures: built-ins, the plug-in's and the control clients', looked up by name,
// and the pdb error every failed procedure leaves.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "host/libmorv.h"
#include "hostsim/core/pdb/pdb_internal.h"

namespace hostsim {
namespace {

// Keeps one process-wide table of procedures, keyed by name with underscores turned into dashes,
// next to the plug-in's registration order, its callbacks and domain, and the last pdb error.
// Additions and lookups reduce a name to that key first, so both spellings reach the same entry. A
// reset drops every procedure that is not built in, together with the plug-in order, the domain
// and the error. Lookups go through a one-entry memory that the table's change counter
// invalidates.
void forget_plugin_state() {
  ProcedureRegistry &r = procedure_registry();
  for (auto entry = r.procedures.begin(); entry != r.procedures.end();) {
    if (entry->second->origin == Origin::builtin)
      ++entry;
    else
      entry = r.remove(entry);
  }
  r.plugin_order.clear();
  r.domain.reset();
  r.error.clear();
}

}  // namespace

// Never destroyed: static objects of other libraries may still run procedures at exit.
ProcedureRegistry &procedure_registry() {
  static ProcedureRegistry *instance = [] {
    ProcedureRegistry *created = new ProcedureRegistry;
    on_reset(forget_plugin_state);
    // An entry point that fails through an exception leaves its message here too (the
    // built-ins register while libmorv loads, so this is set from then on).
    set_entry_failure_reporter(set_pdb_error);
    return created;
  }();
  return *instance;
}

// Sorts pointers to the entries, so no key or shared pointer is copied. The order is that of the
// dashed keys, and the result borrows from the table: it is good only while the procedures stay
// alive.
std::vector<const Procedure *> ProcedureRegistry::in_name_order() const {
  std::vector<const std::pair<const std::string, std::shared_ptr<const Procedure>> *> entries;
  entries.reserve(procedures.size());
  for (const auto &entry : procedures) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto *a, const auto *b) { return a->first < b->first; });
  std::vector<const Procedure *> list;
  list.reserve(entries.size());
  for (const auto *entry : entries) list.push_back(entry->second.get());
  return list;
}

// Expects a key already passed through canonical(); a name with underscores would miss.
bool ProcedureRegistry::has_builtin(const std::string &key) const {
  auto existing = procedures.find(key);
  return existing != procedures.end() && existing->second->origin == Origin::builtin;
}

void ProcedureRegistry::drop_from_plugin_order(const std::string &key) {
  plugin_order.erase(std::remove(plugin_order.begin(), plugin_order.end(), key),
                     plugin_order.end());
}

std::string canonical(const std::string &name) {
  std::string key = name;
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

std::string format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string result(text);
  g_free(text);
  return result;
}

void report_refusal(const std::string &message) {
  g_printerr("morv: %s\n", message.c_str());
  set_pdb_error(message);
}

void add_builtin_procedure(Procedure procedure) {
  ProcedureRegistry &r = procedure_registry();
  std::string key = canonical(procedure.name);
  // The first declaration wins; a duplicate is logged and dropped.
  if (r.procedures.count(key)) {
    g_critical("built-in procedure %s is declared twice", procedure.name.c_str());
    return;
  }
  r.put(key, std::make_shared<const Procedure>(std::move(procedure)));
}

namespace {

char dashed(char c) { return c == '_' ? '-' : c; }

}  // namespace

// The returned reference is the memory slot itself, which the next lookup may overwrite, so a
// caller that needs the procedure for longer copies the pointer. A miss is remembered too, as
// null.
const std::shared_ptr<const Procedure> &find_by_spelling(const char *name, std::size_t size) {
  ProcedureRegistry &r = procedure_registry();
  LastLookup &last = r.last_lookup;
  // Swapping underscores for dashes keeps the length, so one size test serves both the spelling
  // and the key.
  if (last.changes == r.changes && last.spelling.size() == size) {
    if (std::memcmp(name, last.spelling.data(), size) == 0 ||
        std::memcmp(name, last.key.data(), size) == 0)
      return last.found;
    // Catches a third spelling of the same name: after "a_b-c" the key is "a-b-c", and "a-b_c"
    // matches it here without a search of the table.
    if (std::equal(name, name + size, last.key.begin(),
                   [](char given, char key) { return dashed(given) == key; })) {
      last.spelling.assign(name, size);
      return last.found;
    }
  }
  last.spelling.assign(name, size);
  last.key.assign(name, size);
  std::transform(last.key.begin(), last.key.end(), last.key.begin(), dashed);
  auto entry = r.procedures.find(last.key);
  last.changes = r.changes;
  last.found = entry == r.procedures.end() ? nullptr : entry->second;
  return last.found;
}

// Returns a copy of the pointer, which later lookups leave alone. The name must not be null, as
// its length is measured.
std::shared_ptr<const Procedure> find_procedure(const char *name) {
  return find_by_spelling(name, std::strlen(name));
}

std::shared_ptr<const Procedure> find_procedure(const std::string &name) {
  return find_by_spelling(name.data(), name.size());
}

std::vector<std::string> procedure_names() {
  std::vector<std::string> names;
  for (const Procedure *procedure : procedure_registry().in_name_order())
    names.push_back(procedure->name);
  return names;
}

std::vector<std::shared_ptr<const Procedure>> plugin_procedures() {
  std::vector<std::shared_ptr<const Procedure>> list;
  ProcedureRegistry &r = procedure_registry();
  // at() throws for a key the table lacks, so plugin_order must never name a removed procedure.
  for (const std::string &key : r.plugin_order) list.push_back(r.procedures.at(key));
  return list;
}

std::optional<std::pair<std::string, std::optional<std::string>>> plugin_domain() {
  return procedure_registry().domain;
}

bool add_test_procedure(Procedure procedure, RawRun run) {
  ProcedureRegistry &r = procedure_registry();
  std::string key = canonical(procedure.name);
  if (procedure.name.empty() || !run) return false;
  if (r.has_builtin(key)) return false;
  procedure.origin = Origin::test;
  procedure.raw = std::move(run);
  r.put(key, std::make_shared<const Procedure>(std::move(procedure)));
  // The test procedure may have replaced one of the plug-in's, which must then no longer be listed
  // as such.
  r.drop_from_plugin_order(key);
  return true;
}

void set_plugin_callbacks(const PlugInCallbacks *callbacks) {
  // Copied, so the caller's structure need not outlive the call; null resets the callbacks.
  procedure_registry().callbacks = callbacks ? *callbacks : PlugInCallbacks{};
}

const PlugInCallbacks &plugin_callbacks() { return procedure_registry().callbacks; }

void set_pdb_error(const std::string &message) {
  ProcedureRegistry &r = procedure_registry();
  r.error = message;
  // Counts even when the text repeats: run_procedure compares the serial before and after a run to
  // see whether the procedure left its own reason.
  ++r.error_serial;
}

const std::string &pdb_error() { return procedure_registry().error; }

}  // namespace hostsim

extern "C" {

const gchar *morv_get_pdb_error(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  // The text stays the registry's: the caller must not free it, and the next error may invalidate
  // it.
  return hostsim::pdb_error().c_str();
}
HOSTSIM_CATCH(nullptr)

}  // extern "C"
