// Information about one procedure and the search of the procedural database by regular
// expressions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "host/libmorv.h"
#include "hostsim/core/pdb/pdb_internal.h"

namespace hostsim {
namespace {

// The length is known: no strlen over help texts on every lookup.
gchar *dup(const std::string &text) {
  gchar *copy = static_cast<gchar *>(g_malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The definitions and their texts in one block, which morv_destroy_paramdefs knows to release
// whole: a lookup makes one allocation per array, not two more per definition. The block is
// laid out once per procedure, with the text pointers as offsets into it; each copy then
// moves them to where the copy lies.
std::string packed_defs(const std::vector<ParamSpec> &definitions) {
  std::string block(definitions.size() * sizeof(ProcParamDef), '\0');
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
  for (const ParamSpec &definition : definitions) {
    std::size_t name = block.size();
    block.append(definition.name.c_str(), definition.name.size() + 1);
    std::size_t description = block.size();
    block.append(definition.description.c_str(), definition.description.size() + 1);
    offsets.emplace_back(name, description);
  }
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    ProcParamDef def;
    def.type = definitions[i].type;
    def.name = reinterpret_cast<gchar *>(offsets[i].first);
    def.description = reinterpret_cast<gchar *>(offsets[i].second);
    std::memcpy(&block[i * sizeof(ProcParamDef)], &def, sizeof def);
  }
  return block;
}

ProcParamDef *defs_copy(const std::string &packed, std::size_t count) {
  if (count == 0) return nullptr;
  gchar *block = static_cast<gchar *>(g_malloc(packed.size()));
  std::memcpy(block, packed.data(), packed.size());
  ProcParamDef *defs = reinterpret_cast<ProcParamDef *>(block);
  for (std::size_t i = 0; i < count; ++i) {
    defs[i].name = block + reinterpret_cast<std::uintptr_t>(defs[i].name);
    defs[i].description = block + reinterpret_cast<std::uintptr_t>(defs[i].description);
  }
  return defs;
}

// The packed definitions of the procedure described last, which it keeps alive so that no
// other procedure can take its address. Never destroyed, like the table.
struct PackedProcedure {
  std::shared_ptr<const Procedure> procedure;
  std::string params, returns;
};

const PackedProcedure &packed(const std::shared_ptr<const Procedure> &procedure) {
  static PackedProcedure *last = new PackedProcedure;
  if (last->procedure != procedure) {
    last->params = packed_defs(procedure->params);
    last->returns = packed_defs(procedure->returns);
    last->procedure = procedure;
  }
  return *last;
}

// A text for GRegex, which wants UTF-8.
std::string valid_utf8(const std::string &text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar *fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(fixed);
  g_free(fixed);
  return result;
}

// The texts a query matches, in the order of its patterns.
constexpr int query_fields = 7;

std::string query_field(const Procedure &procedure, int field) {
  switch (field) {
    case 0:
      return procedure.name;
    case 1:
      return procedure.blurb;
    case 2:
      return procedure.help;
    case 3:
      return procedure.author;
    case 4:
      return procedure.copyright;
    case 5:
      return procedure.date;
    default:
      return proc_type_name(procedure.proc_type);
  }
}

// Clears every output of morv_procedural_db_proc_info: false.
gboolean no_info(gchar **blurb, gchar **help, gchar **author, gchar **copyright, gchar **date,
                 gint *proc_type, gint *num_args, gint *num_values, ProcParamDef **args,
                 ProcParamDef **return_vals) {
  auto clear = [](auto *out) {
    if (out) *out = {};
  };
  clear(blurb), clear(help), clear(author), clear(copyright), clear(date);
  clear(proc_type), clear(num_args), clear(num_values);
  clear(args), clear(return_vals);
  return FALSE;
}

}  // namespace
}  // namespace hostsim

extern "C" {

gboolean morv_procedural_db_proc_info(const gchar *name, gchar **blurb, gchar **help,
                                      gchar **author, gchar **copyright, gchar **date,
                                      gint *proc_type, gint *num_args, gint *num_values,
                                      ProcParamDef **args, ProcParamDef **return_vals) try {
  // A failure clears every output, so that a caller releasing them afterwards is safe; a
  // success sets them all. One test each, not a loop over lists of them: every procedure lookup
  // and run comes here.
  auto fail = [&] {
    return hostsim::no_info(blurb, help, author, copyright, date, proc_type, num_args, num_values,
                            args, return_vals);
  };
  if (hostsim::enter(__func__, name)) return fail();
  // Nothing runs before the copies are made: no reference of our own is needed.
  static const std::shared_ptr<const hostsim::Procedure> none;
  const std::shared_ptr<const hostsim::Procedure> &procedure =
      name ? hostsim::peek_procedure(name) : none;
  if (!procedure) {
    hostsim::set_pdb_error(hostsim::format("Procedure '%s' not found", name ? name : "(null)"));
    return fail();
  }
  // What may throw comes before the outputs, which GLib allocates (and never throws).
  const hostsim::PackedProcedure &defs = hostsim::packed(procedure);
  if (blurb) *blurb = hostsim::dup(procedure->blurb);
  if (help) *help = hostsim::dup(procedure->help);
  if (author) *author = hostsim::dup(procedure->author);
  if (copyright) *copyright = hostsim::dup(procedure->copyright);
  if (date) *date = hostsim::dup(procedure->date);
  if (proc_type) *proc_type = procedure->proc_type;
  if (num_args) *num_args = static_cast<gint>(procedure->params.size());
  if (num_values) *num_values = static_cast<gint>(procedure->returns.size());
  if (args) *args = hostsim::defs_copy(defs.params, procedure->params.size());
  if (return_vals) *return_vals = hostsim::defs_copy(defs.returns, procedure->returns.size());
  return TRUE;
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  return hostsim::no_info(blurb, help, author, copyright, date, proc_type, num_args, num_values,
                          args, return_vals);
}

gboolean morv_procedural_db_query(const gchar *name_regexp, const gchar *blurb_regexp,
                                  const gchar *help_regexp, const gchar *author_regexp,
                                  const gchar *copyright_regexp, const gchar *date_regexp,
                                  const gchar *proc_type_regexp, gint *num_matches,
                                  gchar ***procedure_names) try {
  bool faulted = hostsim::enter(__func__, name_regexp, blurb_regexp, help_regexp, author_regexp,
                                copyright_regexp, date_regexp, proc_type_regexp);
  if (num_matches) *num_matches = 0;
  if (procedure_names) *procedure_names = nullptr;
  if (faulted) return FALSE;
  if (!num_matches || !procedure_names) return FALSE;

  const gchar *patterns[hostsim::query_fields] = {name_regexp,     blurb_regexp,     help_regexp,
                                                  author_regexp,   copyright_regexp, date_regexp,
                                                  proc_type_regexp};
  std::vector<const hostsim::Procedure *> matches = hostsim::procedure_registry().in_name_order();
  // Each pattern narrows the matches in turn; the first invalid one fails the query.
  for (int field = 0; field < hostsim::query_fields; ++field) {
    if (!patterns[field]) continue;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GRegex) filter =
        g_regex_new(patterns[field], G_REGEX_OPTIMIZE, GRegexMatchFlags(0), &error);
    if (!filter) {
      hostsim::set_pdb_error(
          hostsim::format("Invalid regular expression '%s': %s", patterns[field], error->message));
      return FALSE;
    }
    auto mismatch = [&](const hostsim::Procedure *procedure) {
      std::string text = hostsim::valid_utf8(hostsim::query_field(*procedure, field));
      return !g_regex_match(filter, text.c_str(), GRegexMatchFlags(0), nullptr);
    };
    matches.erase(std::remove_if(matches.begin(), matches.end(), mismatch), matches.end());
  }

  // Null-terminated as well as counted, and never null.
  gchar **names = g_new0(gchar *, matches.size() + 1);
  for (std::size_t i = 0; i < matches.size(); ++i) names[i] = hostsim::dup(matches[i]->name);
  *num_matches = static_cast<gint>(matches.size());
  *procedure_names = names;
  return TRUE;
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  if (num_matches) *num_matches = 0;
  if (procedure_names) *procedure_names = nullptr;
  return FALSE;
}

}  // extern "C"
