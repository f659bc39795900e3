// Information about one procedure and the search of the procedural database by regular
// expressions.
#include <algorithm>
#include <cstring>

#include "host/libmorv.h"
#include "pdb_internal.h"

namespace hostsim {
namespace {

// The length is known: no strlen over help texts on every lookup.
gchar *dup(const std::string &text) {
  gchar *copy = static_cast<gchar *>(g_malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The definitions and their texts in one block, which morv_destroy_paramdefs knows to release
// whole: a lookup makes one allocation per array, not two more per definition.
ProcParamDef *defs_copy(const std::vector<ParamSpec> &definitions) {
  if (definitions.empty()) return nullptr;
  std::size_t size = definitions.size() * sizeof(ProcParamDef);
  for (const ParamSpec &definition : definitions)
    size += definition.name.size() + definition.description.size() + 2;
  ProcParamDef *defs = static_cast<ProcParamDef *>(g_malloc(size));
  gchar *text = reinterpret_cast<gchar *>(defs + definitions.size());
  auto place = [&text](const std::string &from) {
    gchar *start = text;
    std::memcpy(start, from.c_str(), from.size() + 1);
    text += from.size() + 1;
    return start;
  };
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    defs[i].type = definitions[i].type;
    defs[i].name = place(definitions[i].name);
    defs[i].description = place(definitions[i].description);
  }
  return defs;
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
    case 0: return procedure.name;
    case 1: return procedure.blurb;
    case 2: return procedure.help;
    case 3: return procedure.author;
    case 4: return procedure.copyright;
    case 5: return procedure.date;
    default: return proc_type_name(procedure.proc_type);
  }
}

}  // namespace
}  // namespace hostsim

extern "C" {

gboolean morv_procedural_db_proc_info(const gchar *name, gchar **blurb, gchar **help,
                                      gchar **author, gchar **copyright, gchar **date,
                                      gint *proc_type, gint *num_args, gint *num_values,
                                      ProcParamDef **args, ProcParamDef **return_vals) {
  bool faulted = hostsim::enter(__func__, name);
  // Outputs are cleared in any case so that a caller releasing them after a failure is safe.
  for (gchar **text : {blurb, help, author, copyright, date})
    if (text) *text = nullptr;
  for (gint *number : {proc_type, num_args, num_values})
    if (number) *number = 0;
  for (ProcParamDef **defs : {args, return_vals})
    if (defs) *defs = nullptr;
  if (faulted) return FALSE;
  // Nothing runs before the copies are made: no reference of our own is needed.
  const hostsim::Procedure *procedure = name ? hostsim::peek_procedure(name) : nullptr;
  if (!procedure) {
    hostsim::set_pdb_error(hostsim::format("Procedure '%s' not found", name ? name : "(null)"));
    return FALSE;
  }
  if (blurb) *blurb = hostsim::dup(procedure->blurb);
  if (help) *help = hostsim::dup(procedure->help);
  if (author) *author = hostsim::dup(procedure->author);
  if (copyright) *copyright = hostsim::dup(procedure->copyright);
  if (date) *date = hostsim::dup(procedure->date);
  if (proc_type) *proc_type = procedure->proc_type;
  if (num_args) *num_args = static_cast<gint>(procedure->params.size());
  if (num_values) *num_values = static_cast<gint>(procedure->returns.size());
  if (args) *args = hostsim::defs_copy(procedure->params);
  if (return_vals) *return_vals = hostsim::defs_copy(procedure->returns);
  return TRUE;
}

gboolean morv_procedural_db_query(const gchar *name_regexp, const gchar *blurb_regexp,
                                  const gchar *help_regexp, const gchar *author_regexp,
                                  const gchar *copyright_regexp, const gchar *date_regexp,
                                  const gchar *proc_type_regexp, gint *num_matches,
                                  gchar ***procedure_names) {
  bool faulted = hostsim::enter(__func__, name_regexp, blurb_regexp, help_regexp,
                                author_regexp, copyright_regexp, date_regexp, proc_type_regexp);
  if (num_matches) *num_matches = 0;
  if (procedure_names) *procedure_names = nullptr;
  if (faulted) return FALSE;
  if (!num_matches || !procedure_names) return FALSE;

  const gchar *patterns[hostsim::query_fields] = {name_regexp,   blurb_regexp,     help_regexp,
                                                   author_regexp, copyright_regexp, date_regexp,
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
}

}  // extern "C"
