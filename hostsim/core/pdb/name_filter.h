// Lists of names that the host hands out filtered by a regular expression (GLib's GRegex), as
// gradients and fonts are.
#ifndef HOSTSIM_CORE_NAME_FILTER_H
#define HOSTSIM_CORE_NAME_FILTER_H

#include <string>
#include <vector>

#include "host/morv_types.h"
#include "hostsim/pdb.h"

namespace hostsim {

// The names that `pattern` matches somewhere, in their order; a null pattern matches all. An
// invalid pattern gives false with its reason left as the pdb error.
bool filter_names(const gchar *pattern, const std::vector<std::string> &names,
                  std::vector<std::string> &matches);

// The names that `pattern` matches as a new array of new strings, null-terminated as well as
// counted (*count may be null); null with *count 0 for an invalid pattern.
gchar **filtered_name_array(const gchar *pattern, const std::vector<std::string> &names,
                            gint *count);

// For a listing procedure with the filter as its first argument and (count, names) as its
// return values: the matching names, or a calling error for an invalid filter.
MorvStatus names_result(ProcCall &call, const std::vector<std::string> &names);

}  // namespace hostsim

#endif
