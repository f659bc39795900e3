// Installing the plug-in's procedures and what it registers for them: menu paths, file
// handlers and its domain; uninstalling its temporary procedures.
#include <algorithm>

#include "host/libmorv.h"
#include "hostsim/core/pdb/pdb_internal.h"

namespace hostsim {
namespace {

// Turns the C calls with which a plug-in describes itself into entries of the procedure registry.
// Each entry point first passes its arguments to enter() and stops if that returns true; the work
// then goes to install() for new procedures or to register_for() for additions to one already
// installed. A procedure must therefore be installed before its menu paths or file handlers are
// registered. Names are looked up in their canonical form, and a request that cannot be met is
// reported through report_refusal, since these functions return nothing.
std::string text_or_empty(const gchar *text) { return text ? text : ""; }

// Keeps null apart from an empty text, which text_or_empty merges. It serves the fields where "not
// given" is a state of its own, such as the menu label.
std::optional<std::string> optional_text(const gchar *text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

// Parameters go through plugin_param, which also decides whether "none" is acceptable for the
// type; return values, below, are built without that step.
ParamSpec param_from_def(const ProcParamDef &def) {
  return plugin_param(def.type, text_or_empty(def.name), text_or_empty(def.description));
}

ParamSpec return_from_def(const ProcParamDef &def) {
  return {def.type, text_or_empty(def.name), text_or_empty(def.description)};
}

// Runs before install() has checked anything, so a null array or a negative count has to be
// handled here. A valid array with a count of 0 logs as an empty tuple, not as the default value.
LogValue log_defs(const ProcParamDef *defs, gint n) {
  if (!defs || n < 0) return LogValue();
  LogValue::Tuple items;
  for (gint i = 0; i < n; ++i)
    items.push_back(LogValue::Tuple{defs[i].type, defs[i].name, defs[i].description});
  return items;
}

// Frees the two texts of each definition and then the array. With a count of 0 or less only the
// array itself is freed.
void release_defs(ProcParamDef *defs, gint n) {
  if (!defs) return;
  for (gint i = 0; i < n; ++i) {
    g_free(defs[i].name);
    g_free(defs[i].description);
  }
  g_free(defs);
}

// The definition arrays are the library's from the start: released here whatever happens.
void install(const gchar *name, const gchar *blurb, const gchar *help, const gchar *author,
             const gchar *copyright, const gchar *date, const gchar *menu_label,
             const gchar *image_types, gint type, gint n_params, gint n_return_vals,
             ProcParamDef *params, ProcParamDef *return_vals, Origin origin, MorvRunProc run_proc) {
  // The destructors free both arrays on each return below and on an exception too. Everything kept
  // from the definitions must therefore be copied before this function ends.
  struct Owned {
    ProcParamDef *defs;
    gint n;
    ~Owned() { release_defs(defs, n); }
  } owned_params{params, n_params}, owned_returns{return_vals, n_return_vals};

  if (!name || !*name) {
    report_refusal("A procedure cannot be installed without a name");
    return;
  }
  // Returns nothing, so that `return refuse(...)` can report and leave this void function in one
  // statement.
  auto refuse = [name](const std::string &why) {
    report_refusal(format("Procedure '%s' cannot be installed: %s", name, why.c_str()));
  };
  if (!is_proc_type(type)) return refuse(format("unknown procedure type %d", type));
  // The counts and the array pointers are checked before the loops below index the arrays with
  // them. A null array is accepted when its count is 0.
  if (n_params < 0 || n_return_vals < 0) return refuse("negative number of definitions");
  if ((n_params > 0 && !params) || (n_return_vals > 0 && !return_vals))
    return refuse("definitions missing");
  // A temporary procedure is run through this pointer, so it is refused without one;
  // morv_install_procedure passes null with the plugin origin.
  if (origin == Origin::temporary && !run_proc) return refuse("no run procedure given");
  // The first pass checks the parameters, the second the return values. Positions are reported
  // from 1: a bad type in return_vals[1] reads "return value #2".
  for (int list = 0; list < 2; ++list) {
    const ProcParamDef *defs = list == 0 ? params : return_vals;
    gint n = list == 0 ? n_params : n_return_vals;
    for (gint i = 0; i < n; ++i)
      if (!is_param_type(defs[i].type))
        return refuse(format("%s #%d has the unknown type code %d",
                             list == 0 ? "parameter" : "return value", i + 1, defs[i].type));
  }
  ProcedureRegistry &r = procedure_registry();
  // Only the key is canonical; the procedure keeps its name as given. "my_proc" and "my-proc"
  // share the key "my-proc", so installing one replaces the other.
  std::string key = canonical(name);
  if (r.has_builtin(key)) return refuse("the host has a procedure of that name");

  auto procedure = std::make_shared<Procedure>();
  procedure->name = name;
  procedure->blurb = text_or_empty(blurb);
  procedure->help = text_or_empty(help);
  procedure->author = text_or_empty(author);
  procedure->copyright = text_or_empty(copyright);
  procedure->date = text_or_empty(date);
  // Null stays distinguishable from "" for these two fields, unlike the descriptive texts above.
  procedure->menu_label = optional_text(menu_label);
  procedure->image_types = optional_text(image_types);
  procedure->proc_type = type;
  for (gint i = 0; i < n_params; ++i) procedure->params.push_back(param_from_def(params[i]));
  for (gint i = 0; i < n_return_vals; ++i)
    procedure->returns.push_back(return_from_def(return_vals[i]));
  procedure->origin = origin;
  procedure->run_proc = run_proc;

  // Nothing in the registry has been touched up to here, so a refused installation leaves an
  // earlier procedure of the same name in place.
  r.put(key, std::move(procedure));
  // Dropping the key first keeps it unique in the order: after installing a, b and then a again,
  // the order is b, a.
  r.drop_from_plugin_order(key);
  r.plugin_order.push_back(key);
}

// A registration for one of the plug-in's procedures: `change` edits a copy that replaces it.
void register_for(const gchar *procedure_name, const std::string &what,
                  const std::function<void(Procedure &)> &change) {
  ProcedureRegistry &r = procedure_registry();
  std::string key = canonical(text_or_empty(procedure_name));
  auto entry = r.procedures.find(key);
  // Built-ins are excluded by their origin: only what was installed as a plug-in or temporary
  // procedure accepts registrations. A null name was looked up as "" and is refused here
  // regardless of the result.
  if (!procedure_name || entry == r.procedures.end() ||
      (entry->second->origin != Origin::plugin && entry->second->origin != Origin::temporary)) {
    report_refusal(
        format("Cannot register %s for procedure '%s': this plug-in has not "
               "installed it",
               what.c_str(), procedure_name ? procedure_name : "(null)"));
    return;
  }
  auto changed = std::make_shared<Procedure>(*entry->second);
  change(*changed);
  entry->second = std::move(changed);
}

}  // namespace
}  // namespace hostsim

extern "C" {

void morv_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, gint type,
                            gint n_params, gint n_return_vals, ProcParamDef *params,
                            ProcParamDef *return_vals) try {
  // When enter() returns true the call ends here, before install() could take over the arrays, so
  // they have to be released on this path as well.
  if (hostsim::enter(__func__, name, blurb, help, author, copyright, date, menu_label, image_types,
                     type, n_params, n_return_vals, hostsim::log_defs(params, n_params),
                     hostsim::log_defs(return_vals, n_return_vals))) {
    hostsim::release_defs(params, n_params);
    hostsim::release_defs(return_vals, n_return_vals);
    return;
  }
  hostsim::install(name, blurb, help, author, copyright, date, menu_label, image_types, type,
                   n_params, n_return_vals, params, return_vals, hostsim::Origin::plugin, nullptr);
}
// Belongs to the `try` in the function's signature, so it covers the whole body, including the
// logging of the arguments. A C++ exception should not leave through a C interface.
HOSTSIM_CATCH()

void morv_install_temp_proc(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, gint type,
                            gint n_params, gint n_return_vals, ProcParamDef *params,
                            ProcParamDef *return_vals, MorvRunProc run_proc) try {
  if (hostsim::enter(__func__, name, blurb, help, author, copyright, date, menu_label, image_types,
                     type, n_params, n_return_vals, hostsim::log_defs(params, n_params),
                     hostsim::log_defs(return_vals, n_return_vals),
                     reinterpret_cast<void *>(run_proc))) {
    hostsim::release_defs(params, n_params);
    hostsim::release_defs(return_vals, n_return_vals);
    return;
  }
  hostsim::install(name, blurb, help, author, copyright, date, menu_label, image_types, type,
                   n_params, n_return_vals, params, return_vals, hostsim::Origin::temporary,
                   run_proc);
}
HOSTSIM_CATCH()

void morv_uninstall_temp_proc(const gchar *name) try {
  if (hostsim::enter(__func__, name)) return;
  hostsim::ProcedureRegistry &r = hostsim::procedure_registry();
  std::string key = hostsim::canonical(hostsim::text_or_empty(name));
  auto entry = r.procedures.find(key);
  // The origin test keeps permanent plug-in procedures and built-ins from being uninstalled this
  // way.
  if (!name || entry == r.procedures.end() || entry->second->origin != hostsim::Origin::temporary) {
    hostsim::report_refusal(hostsim::format(
        "Procedure '%s' is not a temporary procedure of this plug-in", name ? name : "(null)"));
    return;
  }
  // Erasing invalidates `entry`, so the order list is updated through `key`, a string of its own.
  // Both steps are needed, or the order would name a procedure that the table no longer has.
  r.remove(entry);
  r.drop_from_plugin_order(key);
}
HOSTSIM_CATCH()

void morv_register_magic_load_handler(const gchar *procedure_name, const gchar *extensions,
                                      const gchar *prefixes, const gchar *magics) try {
  if (hostsim::enter(__func__, procedure_name, extensions, prefixes, magics)) return;
  hostsim::register_for(procedure_name, "a load handler", [&](hostsim::Procedure &procedure) {
    // The handler is replaced as a whole, not merged with an earlier one. Null magics become an
    // empty text here, whereas morv_register_load_handler leaves them unset.
    procedure.load_handler =
        hostsim::FileHandler{hostsim::text_or_empty(extensions), hostsim::text_or_empty(prefixes),
                             hostsim::text_or_empty(magics)};
  });
}
HOSTSIM_CATCH()

void morv_register_load_handler(const gchar *procedure_name, const gchar *extensions,
                                const gchar *prefixes) try {
  if (hostsim::enter(__func__, procedure_name, extensions, prefixes)) return;
  hostsim::register_for(procedure_name, "a load handler", [&](hostsim::Procedure &procedure) {
    // Calling this after morv_register_magic_load_handler for the same procedure discards the
    // magics given there.
    procedure.load_handler = hostsim::FileHandler{hostsim::text_or_empty(extensions),
                                                  hostsim::text_or_empty(prefixes), std::nullopt};
  });
}
HOSTSIM_CATCH()

void morv_register_save_handler(const gchar *procedure_name, const gchar *extensions,
                                const gchar *prefixes) try {
  if (hostsim::enter(__func__, procedure_name, extensions, prefixes)) return;
  hostsim::register_for(procedure_name, "a save handler", [&](hostsim::Procedure &procedure) {
    // Held apart from the load handler, so one procedure can carry both.
    procedure.save_handler = hostsim::FileHandler{hostsim::text_or_empty(extensions),
                                                  hostsim::text_or_empty(prefixes), std::nullopt};
  });
}
HOSTSIM_CATCH()

void morv_plugin_domain_register(const gchar *domain_name, const gchar *domain_path) try {
  if (hostsim::enter(__func__, domain_name, domain_path)) return;
  if (!domain_name || !*domain_name) {
    hostsim::report_refusal("A domain cannot be registered without a name");
    return;
  }
  // There is one domain for the plug-in: a second registration replaces the first. A null path
  // stays unset instead of becoming empty.
  hostsim::procedure_registry().domain.emplace(domain_name, hostsim::optional_text(domain_path));
}
HOSTSIM_CATCH()

void morv_plugin_menu_register(const gchar *procedure_name, const gchar *menu_path) try {
  if (hostsim::enter(__func__, procedure_name, menu_path)) return;
  // Checked before register_for because the path is formatted into the message text and compared
  // as a string below, neither of which takes null.
  if (!menu_path || !*menu_path) {
    hostsim::report_refusal(hostsim::format("Cannot register an empty menu path for procedure '%s'",
                                            procedure_name ? procedure_name : "(null)"));
    return;
  }
  hostsim::register_for(procedure_name, hostsim::format("the menu path '%s'", menu_path),
                        [&](hostsim::Procedure &procedure) {
                          // A path already present is not added twice, and the paths keep the
                          // order of their first registration. The comparison is exact, so a
                          // difference in case makes another path.
                          auto &paths = procedure.menu_paths;
                          if (std::find(paths.begin(), paths.end(), menu_path) == paths.end())
                            paths.push_back(menu_path);
                        });
}
HOSTSIM_CATCH()

}  // extern "C"
