// Name lists filtered by a regular expression.
#include "hostsim/core/pdb/name_filter.h"

namespace hostsim {

// GRegex does the selecting in filter_names, and the other two functions wrap its result:
// filtered_name_array as a GLib-allocated array for the caller, names_result as the return values
// of a procedure. An invalid pattern travels between them as the pdb error, which names_result
// reads back and prefixes with the procedure's name.
bool filter_names(const gchar *pattern, const std::vector<std::string> &names,
                  std::vector<std::string> &matches) {
  matches.clear();
  if (!pattern) {
    matches = names;
    return true;
  }
  GError *error = nullptr;
  GRegex *regex = g_regex_new(pattern, GRegexCompileFlags(0), GRegexMatchFlags(0), &error);
  if (!regex) {
    set_pdb_error("Invalid regular expression '" + std::string(pattern) + "': " + error->message);
    g_error_free(error);
    return false;
  }
  for (const std::string &name : names)
    if (g_regex_match(regex, name.c_str(), GRegexMatchFlags(0), nullptr)) matches.push_back(name);
  g_regex_unref(regex);
  return true;
}

gchar **filtered_name_array(const gchar *pattern, const std::vector<std::string> &names,
                            gint *count) {
  if (count) *count = 0;
  std::vector<std::string> matches;
  if (!filter_names(pattern, names, matches)) return nullptr;
  // The extra slot, zeroed by g_new0, is the terminator. No match therefore still gives a non-null
  // array, unlike an invalid pattern.
  gchar **array = g_new0(gchar *, matches.size() + 1);
  for (std::size_t i = 0; i < matches.size(); ++i) array[i] = g_strdup(matches[i].c_str());
  if (count) *count = static_cast<gint>(matches.size());
  return array;
}

MorvStatus names_result(ProcCall &call, const std::vector<std::string> &names) {
  std::vector<std::string> matches;
  if (!filter_names(call.string(0), names, matches))
    return call.fail(call.procedure().name + ": " + pdb_error(), STATUS_CALLING_ERROR);
  // These pointers borrow from `matches`, which must stay unchanged until set_string_array has
  // duplicated the texts.
  std::vector<const gchar *> texts;
  for (const std::string &name : matches) texts.push_back(name.c_str());
  call.set_string_array(1, texts.data(), gint32(texts.size()));
  return STATUS_SUCCESS;
}

}  // namespace hostsim
