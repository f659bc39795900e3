// The procedural database: the registry of procedures, installation by the plug-in,
// information and search, argument checking and running.
#include <algorithm>
#include <cstdarg>
#include <map>

#include "host/libmorv.h"
#include "hostsim/progress.h"
#include "pdb_internal.h"

namespace hostsim {
namespace {

// Deep enough for any real chain of procedures calling procedures, shallow enough that a
// procedure calling itself for ever fails before the stack runs out.
constexpr int max_call_depth = 64;

// Everything the procedural database remembers between calls. Procedures are shared and const: a
// change replaces the pointer in the map, so whoever still holds the old object, such as a run in
// progress, keeps a consistent one.
struct ProcedureRegistry {
  std::map<std::string, std::shared_ptr<const Procedure>> procedures;  // by canonical name
  // Keeps the order of installation, which the sorted map loses. Each key in here must also be in
  // `procedures`, because plugin_procedures() looks them up with at(), which throws for a missing
  // key.
  std::vector<std::string> plugin_order;  // canonical names of the plug-in's procedures
  // Two levels of absence: an empty outer optional means that no domain was registered, an empty
  // inner one that it was registered without a path.
  std::optional<std::pair<std::string, std::optional<std::string>>> domain;
  PlugInCallbacks callbacks{};
  std::string error;
  // Grows with each call of set_pdb_error(). run_procedure() compares it before and after a run to
  // learn whether an error was set, which the text alone cannot show when the same message is set
  // twice.
  unsigned long error_serial = 0;
  // Number of procedures running inside one another at the moment; DepthGuard changes it and
  // run_procedure() compares it with max_call_depth.
  int depth = 0;
};

// Declared ahead because registry() hands it to on_reset() while its own body needs registry().
void forget_plugin_state();

// Never destroyed: static objects of other libraries may still run procedures at exit.
ProcedureRegistry &registry() {
  // A local static is made on first use, so procedures may be added while static objects of other
  // files are still being built, in whatever order that happens. The reset hook is registered in
  // the same step and therefore only once.
  static ProcedureRegistry *instance = [] {
    ProcedureRegistry *created = new ProcedureRegistry;
    on_reset(forget_plugin_state);
    return created;
  }();
  return *instance;
}

// Puts the database back to its built-in procedures: those of plug-ins, temporary ones and those
// added for tests all go. The callbacks, the depth and the error serial are left as they are.
void forget_plugin_state() {
  ProcedureRegistry &r = registry();
  for (auto entry = r.procedures.begin(); entry != r.procedures.end();) {
    if (entry->second->origin == Origin::builtin)
      ++entry;
    else
      entry = r.procedures.erase(entry);
  }
  r.plugin_order.clear();
  r.domain.reset();
  r.error.clear();
}

// Makes both spellings of a name meet in one key: morv_image_new becomes morv-image-new. Each
// access to the map by name has to go through this, while Procedure::name keeps the spelling it
// was given.
std::string canonical(const std::string &name) {
  std::string key = name;
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

std::string text_or_empty(const gchar *text) { return text ? text : ""; }

// Unlike text_or_empty(), this keeps null apart from an empty text. It is used where the absence
// of a value has to stay visible, as for menu labels and domain paths.
std::optional<std::string> optional_text(const gchar *text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

// Depends on the array codes from PARAM_INT32ARRAY to PARAM_STRINGARRAY being consecutive; the
// colour array lies outside that range and is named on its own.
bool is_array_type(gint32 type) {
  return (type >= PARAM_INT32ARRAY && type <= PARAM_STRINGARRAY) || type == PARAM_COLORARRAY;
}

bool is_object_type(gint32 type) {
  return (type >= PARAM_DISPLAY && type <= PARAM_LAYER_STRICT) || type == PARAM_VECTORS;
}

// Object arguments of the plug-in's own procedures may be "none", as the module sends None.
bool plugin_none_ok(gint32 type) { return type >= PARAM_DISPLAY && type <= PARAM_DRAWABLE; }

// The article is part of the text because it ends a sentence in check_arguments(), as in "7 is not
// a layer".
const char *object_kind(gint32 type) {
  switch (type) {
    case PARAM_DISPLAY: return "a display";
    case PARAM_IMAGE: return "an image";
    case PARAM_LAYER:
    case PARAM_LAYER_STRICT: return "a layer";
    case PARAM_CHANNEL: return "a channel";
    case PARAM_DRAWABLE: return "a drawable";
    case PARAM_VECTORS: return "a vectors object";
    default: return "an object";
  }
}

bool id_is_kind(gint32 type, gint32 id) {
  // The checks below use the same public functions a plug-in calls. The scope marks them as the
  // host's own, so that checking an argument does not show up as a plug-in call or use up an
  // injected fault.
  InternalScope internal;
  switch (type) {
    case PARAM_DISPLAY: return morv_display_is_valid(id);
    case PARAM_IMAGE: return morv_image_is_valid(id);
    case PARAM_LAYER:
    case PARAM_LAYER_STRICT: return morv_drawable_is_layer(id);
    case PARAM_CHANNEL: return morv_drawable_is_channel(id);
    case PARAM_DRAWABLE: return morv_drawable_is_valid(id);
    case PARAM_VECTORS: return morv_vectors_is_valid(id);
    default: return false;
  }
}

// Empty when the arguments fit the definitions, else the reason.
std::string check_arguments(const Procedure &procedure, gint nparams, const ProcParam *params) {
  // Stops at the first problem, and counts arguments from 1 in its messages. Null strings are not
  // refused here; a procedure that needs a text has to test for it.
  const char *name = procedure.name.c_str();
  gint expected = static_cast<gint>(procedure.params.size());
  if (nparams != expected)
    return format("Procedure '%s' has been called with %d arguments, but takes %d", name, nparams,
                  expected);
  if (nparams > 0 && !params)
    return format("Procedure '%s' has been called without its arguments", name);
  for (gint i = 0; i < nparams; ++i) {
    const ParamSpec &definition = procedure.params[i];
    const ProcParam &arg = params[i];
    const char *arg_name = definition.name.c_str();
    // The type has to match exactly, with no conversion between number types. This comes first in
    // the loop because the type decides which member of the data may be read below.
    if (arg.type != definition.type)
      return format("Procedure '%s' has been called with a wrong type for argument #%d (%s): "
                    "expected %s, got %s",
                    name, i + 1, arg_name, param_type_name(definition.type), param_type_name(arg.type));
    if (is_object_type(arg.type)) {
      gint32 id = arg.data.d_int32;
      // An ID of -1 means "none" and passes only where the definition allows it. Otherwise it goes
      // on to the lookup and is reported like any other invalid ID.
      if (id == -1 && definition.none_ok) continue;
      if (!id_is_kind(arg.type, id))
        return format("Procedure '%s' has been called with an invalid ID for argument #%d (%s): "
                      "%d is not %s",
                      name, i + 1, arg_name, id, object_kind(arg.type));
    } else if (is_array_type(arg.type)) {
      // Only asks whether there is an array at all, so the same pointer member is used for each
      // array type.
      bool present = arg.data.d_int32array != nullptr;
      // An array's length is the value of the argument just before it. Without such a count nobody
      // could tell how many elements may be read, so a non-null array is refused and a null one
      // passes.
      if (i == 0 || !is_count_type(params[i - 1].type)) {
        if (present)
          return format("Procedure '%s' has been called with array argument #%d (%s) that has "
                        "no element count before it",
                        name, i + 1, arg_name);
        continue;
      }
      // The count argument has been through this loop one step earlier, so its type is known to
      // match its definition by now.
      gint32 count = count_value(params[i - 1]);
      if (count < 0)
        return format("Procedure '%s' has been called with a negative element count (%d) for "
                      "argument #%d (%s)",
                      name, count, i + 1, arg_name);
      // A count of 0 passes with or without a pointer. A count of 4 with a null array is refused,
      // so procedures may read as many elements as the count says.
      if (count > 0 && !present)
        return format("Procedure '%s' has been called without the %d elements of argument #%d "
                      "(%s)",
                      name, count, i + 1, arg_name);
    } else if (arg.type == PARAM_PARASITE) {
      const MorvParasite &parasite = arg.data.d_parasite;
      // A parasite needs a name, but may lack data as long as its size is 0.
      if (!parasite.name || (parasite.size > 0 && !parasite.data))
        return format("Procedure '%s' has been called with an incomplete parasite for argument "
                      "#%d (%s)",
                      name, i + 1, arg_name);
    }
  }
  return std::string();
}

// The fallback text for a procedure that failed without setting an error of its own;
// run_procedure() decides when it is needed.
std::string failure_message(const Procedure &procedure, gint32 status) {
  const char *name = procedure.name.c_str();
  switch (status) {
    case STATUS_EXECUTION_ERROR: return format("Procedure '%s' failed", name);
    case STATUS_CALLING_ERROR: return format("Procedure '%s' has been called incorrectly", name);
    case STATUS_CANCEL: return format("Procedure '%s' has been cancelled", name);
    default: return format("Procedure '%s' returned status %d", name, status);
  }
}

// Plug-in code is never host-internal: its own calls are logged and faulted even when the
// procedure was started from inside the host (morv_main -run).
class PluginScope {
 public:
  // Remembers the previous state instead of assuming one, so nested runs unwind correctly: after a
  // plug-in procedure started by the host ends, logging is off again for the rest of the host's
  // own work.
  PluginScope() : saved_(logging()) { set_logging(true); }
  ~PluginScope() { set_logging(saved_); }
  PluginScope(const PluginScope &) = delete;
  PluginScope &operator=(const PluginScope &) = delete;
 private:
  bool saved_;
};

class DepthGuard {
 public:
  // Tying the count to a scope makes it drop on each way out, exceptions included. Copying is
  // disabled because a copy would lower the count a second time without having raised it.
  DepthGuard() { ++registry().depth; }
  ~DepthGuard() { --registry().depth; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;
};

// A fault injected under the procedure's own name makes it fail once (or always).
bool take_procedure_fault(const std::string &name) {
  // Calls made by the host itself neither fail nor use up a fault meant for the plug-in.
  if (!logging()) return false;
  int pending = pending_faults(name);
  if (pending == 0) return false;
  // A positive number counts the failures still to come: with 2 pending, two runs fail and the
  // third goes through. A negative number is never lowered and so fails each run.
  if (pending > 0) inject_fault(name, pending - 1);
  return true;
}

ProcParam *run_through_callback(const Procedure &procedure, MorvRunProc run, gint nparams,
                                const ProcParam *params, gint *nreturn_vals) {
  // The callback is looked up only when the procedure runs, so a plug-in may install procedures
  // before it has one. Until then a run ends with an execution error.
  if (!run) {
    set_pdb_error(format("Procedure '%s' cannot run: the plug-in has no run callback",
                         procedure.name.c_str()));
    return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
  }
  // Start values for a callback that returns without setting its outputs; the check below then
  // sees no values and reports a missing status.
  gint count = 0;
  ProcParam *values = nullptr;
  {
    // The scope covers just the callback. The error handling after it runs with the caller's
    // logging state again.
    PluginScope plugin;
    run(procedure.name.c_str(), nparams, params, &count, &values);
  }
  // The order of the tests matters: values[0] may be read only once the array is known to exist
  // and to have an element. run_procedure() relies on the first value being a status.
  if (!values || count < 1 || values[0].type != PARAM_STATUS) {
    // The array was handed over by the plug-in, so it is released here before it is replaced. The
    // count comes from the plug-in as well and may be negative, hence the lower bound of 0.
    if (values) destroy_params(values, std::max(count, 0));
    set_pdb_error(format("Procedure '%s' returned no status", procedure.name.c_str()));
    return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
  }
  *nreturn_vals = count;
  return values;
}

ProcParam *run_builtin(const Procedure &procedure, const ProcParam *params,
                       gint *nreturn_vals) {
  // Built-in procedures call the public functions for their work. Inside this scope those calls
  // count as the host's own, and so does whatever the exception handler does.
  InternalScope internal;
  ProcCall call(procedure, params);
  MorvStatus status;
  try {
    status = procedure.builtin(call);
  } catch (const std::exception &error) {
    call.fail(format("Procedure '%s' failed: %s", procedure.name.c_str(), error.what()));
    status = STATUS_EXECUTION_ERROR;
  }
  // Both paths end here, so a failed procedure also gives the caller an array that it can release
  // in the usual way.
  return call.finish(status, nreturn_vals);
}

// Chooses by origin who runs the procedure. Plug-in procedures share the one run callback that is
// registered at this moment, while a temporary procedure brings its own.
ProcParam *dispatch(const Procedure &procedure, gint nparams, const ProcParam *params,
                    gint *nreturn_vals) {
  switch (procedure.origin) {
    case Origin::builtin: return run_builtin(procedure, params, nreturn_vals);
    case Origin::plugin:
      return run_through_callback(procedure, registry().callbacks.run_proc, nparams, params,
                                  nreturn_vals);
    case Origin::temporary:
      return run_through_callback(procedure, procedure.run_proc, nparams, params, nreturn_vals);
    case Origin::test: {
      // The count goes into a local first, so that a bad count never reaches the caller; the
      // output is written only together with a result that fits it.
      gint count = 0;
      ProcParam *values = procedure.raw(procedure, nparams, params, &count);
      if (!values) {
        // Passed on as it is: the caller sees no array at all.
        set_pdb_error(format("Procedure '%s' returned no status", procedure.name.c_str()));
        *nreturn_vals = 0;
        return nullptr;
      }
      if (count < 1 || values[0].type != PARAM_STATUS) {
        // A result without a leading status gets the same treatment as one from a plug-in
        // callback: release it, set the error and return a proper status array in its place.
        destroy_params(values, std::max(count, 0));
        set_pdb_error(format("Procedure '%s' returned no status", procedure.name.c_str()));
        return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
      }
      *nreturn_vals = count;
      return values;
    }
  }
  return nullptr;
}

// Copies the texts, so the definition arrays can be released once install() returns. "None" is
// allowed for parameters of certain object types, and for no return value.
ParamSpec spec_from_def(const ProcParamDef &def, bool none_ok_default) {
  ParamSpec definition{def.type, text_or_empty(def.name), text_or_empty(def.description)};
  definition.none_ok = none_ok_default && plugin_none_ok(def.type);
  return definition;
}

LogValue log_defs(const ProcParamDef *defs, gint n) {
  // Runs before install() has checked anything, so a null array or a negative number must be
  // expected here and is logged as an empty value.
  if (!defs || n < 0) return LogValue();
  LogValue::Tuple items;
  for (gint i = 0; i < n; ++i)
    items.push_back(LogValue::Tuple{defs[i].type, defs[i].name, defs[i].description});
  return items;
}

// Frees the texts, then the array. With a negative number the loop does not run and only the array
// itself is freed. Null texts are fine for g_free.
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
             ProcParamDef *params, ProcParamDef *return_vals, Origin origin,
             MorvRunProc run_proc) {
  // The destructor releases the arrays on each return below, refusals included, so none of the
  // checks has to think of it. The caller must not touch the arrays after the call.
  struct Owned {
    ProcParamDef *defs;
    gint n;
    ~Owned() { release_defs(defs, n); }
  } owned_params{params, n_params}, owned_returns{return_vals, n_return_vals};

  if (!name || !*name) {
    report_refusal("A procedure cannot be installed without a name");
    return;
  }
  // Returns nothing, as install() does, which allows the checks below to report and leave in one
  // statement.
  auto refuse = [name](const std::string &why) {
    report_refusal(format("Procedure '%s' cannot be installed: %s", name, why.c_str()));
  };
  if (type < PROC_INTERNAL || type > PROC_TEMPORARY)
    return refuse(format("unknown procedure type %d", type));
  if (n_params < 0 || n_return_vals < 0) return refuse("negative number of definitions");
  if ((n_params > 0 && !params) || (n_return_vals > 0 && !return_vals))
    return refuse("definitions missing");
  // Only temporary procedures need a function of their own; those of the plug-in run through its
  // registered callback.
  if (origin == Origin::temporary && !run_proc) return refuse("no run procedure given");
  // Goes through parameters first, then return values. All types are checked before the registry
  // is touched, so a refused installation changes nothing.
  for (int list = 0; list < 2; ++list) {
    const ProcParamDef *defs = list == 0 ? params : return_vals;
    gint n = list == 0 ? n_params : n_return_vals;
    for (gint i = 0; i < n; ++i)
      if (defs[i].type < PARAM_INT32 || defs[i].type > PARAM_STATUS)
        return refuse(format("%s #%d has the unknown type code %d",
                             list == 0 ? "parameter" : "return value", i + 1, defs[i].type));
  }
  ProcedureRegistry &r = registry();
  std::string key = canonical(name);
  auto existing = r.procedures.find(key);
  // Compares canonical names, so a plug-in cannot replace a built-in procedure by writing its name
  // with underscores. A procedure of any other origin under the same name is replaced.
  if (existing != r.procedures.end() && existing->second->origin == Origin::builtin)
    return refuse("the host has a procedure of that name");

  auto procedure = std::make_shared<Procedure>();
  // The name is kept as the plug-in wrote it, and handed to its run callback in that form; only
  // the map key is canonical.
  procedure->name = name;
  procedure->blurb = text_or_empty(blurb);
  procedure->help = text_or_empty(help);
  procedure->author = text_or_empty(author);
  procedure->copyright = text_or_empty(copyright);
  procedure->date = text_or_empty(date);
  procedure->menu_label = optional_text(menu_label);
  procedure->image_types = optional_text(image_types);
  procedure->proc_type = type;
  for (gint i = 0; i < n_params; ++i) procedure->params.push_back(spec_from_def(params[i], true));
  for (gint i = 0; i < n_return_vals; ++i)
    procedure->returns.push_back(spec_from_def(return_vals[i], false));
  procedure->origin = origin;
  procedure->run_proc = run_proc;

  // Replaces an older procedure of that name in one step. If the old one is running right now,
  // run_procedure() still holds it, so it lives until that run ends.
  r.procedures[key] = std::move(procedure);
  // Removing the key before adding it keeps it unique and moves a reinstalled procedure to the
  // end: with a, b installed, installing a again gives b, a.
  r.plugin_order.erase(std::remove(r.plugin_order.begin(), r.plugin_order.end(), key),
                       r.plugin_order.end());
  r.plugin_order.push_back(key);
}

// A registration for one of the plug-in's procedures: `change` edits a copy that replaces it.
void register_for(const gchar *procedure_name, const std::string &what,
                  const std::function<void(Procedure &)> &change) {
  ProcedureRegistry &r = registry();
  std::string key = canonical(text_or_empty(procedure_name));
  auto entry = r.procedures.find(key);
  // A null name has become an empty key by now, so it is tested on its own. Built-in and test
  // procedures are refused too, because a registration belongs to a procedure the plug-in
  // installed itself.
  if (!procedure_name || entry == r.procedures.end() ||
      (entry->second->origin != Origin::plugin && entry->second->origin != Origin::temporary)) {
    report_refusal(format("Cannot register %s for procedure '%s': this plug-in has not "
                          "installed it",
                          what.c_str(), procedure_name ? procedure_name : "(null)"));
    return;
  }
  // The stored object is const and may be in use elsewhere, so the change is made on a copy.
  // Holders of the old pointer do not see it; the next lookup does.
  auto changed = std::make_shared<Procedure>(*entry->second);
  change(*changed);
  entry->second = std::move(changed);
}

// Allocates with GLib, because the copy is handed to C callers that release it with g_free.
gchar *dup(const std::string &text) { return g_strdup(text.c_str()); }

ProcParamDef *defs_copy(const std::vector<ParamSpec> &definitions) {
  // No definitions give null, which goes with the count of 0 that the caller reports beside it.
  // Otherwise the array and both texts of each entry are separate allocations that the caller has
  // to release.
  if (definitions.empty()) return nullptr;
  ProcParamDef *defs = g_new0(ProcParamDef, definitions.size());
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    defs[i].type = definitions[i].type;
    defs[i].name = dup(definitions[i].name);
    defs[i].description = dup(definitions[i].description);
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

LogValue log_params(gint nparams, const ProcParam *params) {
  if (!params || nparams < 0) return LogValue();
  LogValue::Tuple records;
  for (gint i = 0; i < nparams; ++i)
    records.push_back(LogValue::Tuple{params[i].type, log_param_value(params, i)});
  return records;
}

// Reads one value of `type` from the variadic list. Values travel as a C caller holds them:
// numbers by value, strings and arrays as pointers, and the records (colour, INT32X4 region,
// parasite) by address. False when the code has no value or a record's address is null.
bool read_variadic(gint32 type, va_list *args, ProcParam &record) {
  // Clears the record first, so that a null colour, region or parasite leaves zeroed data and not
  // leftovers. The list is passed by address so that the caller's position in it moves along with
  // each value read.
  record = ProcParam{};
  record.type = type;
  if (holds_int32(type)) {
    record.data.d_int32 = va_arg(*args, gint32);
    return true;
  }
  switch (type) {
    // Arguments narrower than int are promoted to int in a variadic call, so they must be read as
    // int and narrowed afterwards. Reading them as gint16 or guint8 would be undefined.
    case PARAM_INT16: record.data.d_int16 = static_cast<gint16>(va_arg(*args, int)); return true;
    case PARAM_INT8: record.data.d_int8 = static_cast<guint8>(va_arg(*args, int)); return true;
    case PARAM_FLOAT: record.data.d_float = va_arg(*args, gdouble); return true;
    case PARAM_STRING: record.data.d_string = va_arg(*args, gchar *); return true;
    case PARAM_INT32ARRAY: record.data.d_int32array = va_arg(*args, gint32 *); return true;
    case PARAM_INT16ARRAY: record.data.d_int16array = va_arg(*args, gint16 *); return true;
    case PARAM_INT8ARRAY: record.data.d_int8array = va_arg(*args, guint8 *); return true;
    case PARAM_FLOATARRAY: record.data.d_floatarray = va_arg(*args, gdouble *); return true;
    case PARAM_STRINGARRAY: record.data.d_stringarray = va_arg(*args, gchar **); return true;
    case PARAM_COLORARRAY: record.data.d_colorarray = va_arg(*args, RGBColor *); return true;
    case PARAM_COLOR: {
      const RGBColor *color = va_arg(*args, const RGBColor *);
      // The colour is copied into the record. With a null address the argument has still been
      // taken from the list, so the next type code is read from the right place.
      if (color) record.data.d_color = *color;
      return color != nullptr;
    }
    case PARAM_INT32X4: {
      const gint32 *values = va_arg(*args, const gint32 *);
      if (values) std::copy(values, values + 4, record.data.d_int32x4);
      return values != nullptr;
    }
    case PARAM_PARASITE: {
      // Borrowed: the array built here owns nothing.
      const MorvParasite *parasite = va_arg(*args, const MorvParasite *);
      if (parasite) record.data.d_parasite = *parasite;
      return parasite != nullptr;
    }
    default: return false;
  }
}

}  // namespace

std::string format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // GLib allocates a buffer of the length needed, so messages have no size limit. It is freed
  // below, after the text has been copied.
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string result(text);
  g_free(text);
  return result;
}

// For functions that return nothing: the message goes to standard error and becomes the database
// error, since there is no result that could show the refusal.
void report_refusal(const std::string &message) {
  g_printerr("morv: %s\n", message.c_str());
  set_pdb_error(message);
}

LogValue log_param_value(const ProcParam *params, gint i) {
  const ProcParam &record = params[i];
  const ProcParamData &value = record.data;
  // -1 stands for "no count". Arrays are logged from the value before them, which is why this
  // function takes the whole argument list and an index and not a single record.
  gint32 count = -1;
  if (i > 0 && is_count_type(params[i - 1].type)) count = count_value(params[i - 1]);
  // Runs before the arguments are checked, so it must not read elements without a count. A null
  // array logs as an empty value, and a negative count is treated like a missing one.
  auto elements = [&](auto element) -> LogValue {
    if (!value.d_int32array) return LogValue();
    if (count < 0) return LogValue(value.d_int32array);  // no usable count: the address
    LogValue::Tuple items;
    for (gint32 j = 0; j < count; ++j) items.push_back(element(j));
    return items;
  };
  if (holds_int32(record.type)) return value.d_int32;
  switch (record.type) {
    case PARAM_INT16: return int{value.d_int16};
    case PARAM_INT8: return int{value.d_int8};
    case PARAM_FLOAT: return value.d_float;
    case PARAM_STRING: return value.d_string;
    case PARAM_INT32ARRAY: return elements([&](gint32 j) { return LogValue(value.d_int32array[j]); });
    case PARAM_INT16ARRAY:
      return elements([&](gint32 j) { return LogValue(int{value.d_int16array[j]}); });
    case PARAM_INT8ARRAY:
      return elements([&](gint32 j) { return LogValue(int{value.d_int8array[j]}); });
    case PARAM_FLOATARRAY:
      return elements([&](gint32 j) { return LogValue(value.d_floatarray[j]); });
    case PARAM_STRINGARRAY:
      return elements([&](gint32 j) { return LogValue(value.d_stringarray[j]); });
    case PARAM_COLORARRAY:
      return elements([&](gint32 j) { return log_color(&value.d_colorarray[j]); });
    case PARAM_COLOR: return log_color(&value.d_color);
    case PARAM_INT32X4:
      return LogValue::Tuple{value.d_int32x4[0], value.d_int32x4[1], value.d_int32x4[2],
                             value.d_int32x4[3]};
    case PARAM_PARASITE: {
      const MorvParasite &parasite = value.d_parasite;
      LogValue data;
      if (parasite.data)
        data = std::string(static_cast<const char *>(parasite.data), parasite.size);
      return LogValue::Tuple{parasite.name, parasite.flags, data};
    }
    default: return LogValue();
  }
}

void add_builtin_procedure(Procedure procedure) {
  ProcedureRegistry &r = registry();
  std::string key = canonical(procedure.name);
  // The first declaration wins. Names that differ only in underscores and dashes count as the
  // same, as everywhere in the registry.
  if (r.procedures.count(key)) {
    g_critical("built-in procedure %s is declared twice", procedure.name.c_str());
    return;
  }
  r.procedures[key] = std::make_shared<const Procedure>(std::move(procedure));
}

// Accepts either spelling and returns null when there is no such procedure. The shared pointer
// keeps the procedure usable even if it is uninstalled or replaced meanwhile.
std::shared_ptr<const Procedure> find_procedure(const std::string &name) {
  ProcedureRegistry &r = registry();
  auto entry = r.procedures.find(canonical(name));
  return entry == r.procedures.end() ? nullptr : entry->second;
}

// Sorted by canonical name, because that is the order of the map, but spelled as the procedures
// were declared.
std::vector<std::string> procedure_names() {
  std::vector<std::string> names;
  for (const auto &entry : registry().procedures) names.push_back(entry.second->name);
  return names;
}

std::vector<std::shared_ptr<const Procedure>> plugin_procedures() {
  std::vector<std::shared_ptr<const Procedure>> list;
  ProcedureRegistry &r = registry();
  for (const std::string &key : r.plugin_order) list.push_back(r.procedures.at(key));
  return list;
}

std::optional<std::pair<std::string, std::optional<std::string>>> plugin_domain() {
  return registry().domain;
}

bool add_test_procedure(Procedure procedure, RawRun run) {
  ProcedureRegistry &r = registry();
  std::string key = canonical(procedure.name);
  auto existing = r.procedures.find(key);
  // An empty function object would throw when called, so it is refused here and not at the first
  // run.
  if (procedure.name.empty() || !run) return false;
  if (existing != r.procedures.end() && existing->second->origin == Origin::builtin) return false;
  procedure.origin = Origin::test;
  procedure.raw = std::move(run);
  r.procedures[key] = std::make_shared<const Procedure>(std::move(procedure));
  // The new procedure may have taken the place of one the plug-in installed. Its key has to leave
  // the order list then, or plugin_procedures() would present a test procedure as the plug-in's.
  r.plugin_order.erase(std::remove(r.plugin_order.begin(), r.plugin_order.end(), key),
                       r.plugin_order.end());
  return true;
}

ProcParam *run_procedure(const gchar *name, gint *nreturn_vals, gint nparams,
                         const ProcParam *params) {
  // Without this pointer the caller could not know the length of a returned array, so this case
  // gives null. The other early failures below return an array holding the status.
  if (!nreturn_vals) {
    set_pdb_error("A procedure cannot be run without a place for its number of return values");
    return nullptr;
  }
  *nreturn_vals = 0;
  if (!name) {
    set_pdb_error("A procedure cannot be run without a name");
    return status_array(STATUS_CALLING_ERROR, nreturn_vals);
  }
  // Held for the whole run: a procedure may uninstall or reinstall itself while it runs, and this
  // pointer keeps its definition alive.
  std::shared_ptr<const Procedure> procedure = find_procedure(name);
  if (!procedure) {
    set_pdb_error(format("Procedure '%s' not found", name));
    return status_array(STATUS_CALLING_ERROR, nreturn_vals);
  }
  // Checked before the injected fault is looked up, so a wrong call does not use up a fault.
  std::string problem = check_arguments(*procedure, nparams, params);
  if (!problem.empty()) {
    set_pdb_error(problem);
    return status_array(STATUS_CALLING_ERROR, nreturn_vals);
  }
  // Looks up the name as the procedure was installed, not as this caller spelled it.
  if (take_procedure_fault(procedure->name)) {
    set_pdb_error(format("Procedure '%s' failed: injected fault", procedure->name.c_str()));
    return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
  }
  ProcedureRegistry &r = registry();
  // The count is raised only after this test, so 64 runs can be nested and the 65th fails. The
  // failure is an ordinary error status, which lets the procedures above it end normally.
  if (r.depth >= max_call_depth) {
    set_pdb_error(format("Procedure '%s' failed: procedures nested too deeply",
                         procedure->name.c_str()));
    return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
  }
  DepthGuard depth;
  ProgressRun progress_run;
  // If the serial is 5 here and still 5 after a failed run, nobody set an error and a general
  // message is added. If it is 6, a message was set on the way, perhaps by a nested procedure, and
  // is kept because it says more.
  unsigned long serial = r.error_serial;
  ProcParam *values = dispatch(*procedure, nparams, params, nreturn_vals);
  if (values && values[0].data.d_status != STATUS_SUCCESS && r.error_serial == serial)
    set_pdb_error(failure_message(*procedure, values[0].data.d_status));
  return values;
}

// Copies the callbacks, so the caller's structure need not outlive the call. Null takes them all
// away, and procedures of the plug-in then fail with a message until new ones are set.
void set_plugin_callbacks(const PlugInCallbacks *callbacks) {
  registry().callbacks = callbacks ? *callbacks : PlugInCallbacks{};
}

const PlugInCallbacks &plugin_callbacks() { return registry().callbacks; }

void set_pdb_error(const std::string &message) {
  ProcedureRegistry &r = registry();
  r.error = message;
  // Raised even when the text stays the same, since run_procedure() asks whether an error was set
  // and not whether it changed.
  ++r.error_serial;
}

const std::string &pdb_error() { return registry().error; }

}  // namespace hostsim

using hostsim::LogValue;

extern "C" {

void morv_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, gint type,
                            gint n_params, gint n_return_vals, ProcParamDef *params,
                            ProcParamDef *return_vals) {
  if (hostsim::enter(__func__, name, blurb, help, author, copyright, date, menu_label,
                     image_types, type, n_params, n_return_vals,
                     hostsim::log_defs(params, n_params),
                     hostsim::log_defs(return_vals, n_return_vals))) {
    // The arrays belong to the library as soon as the function is called, so they are released
    // here too. Otherwise each injected fault would leak them, as install() is not reached.
    hostsim::release_defs(params, n_params);
    hostsim::release_defs(return_vals, n_return_vals);
    return;
  }
  // No run function is passed: procedures of this origin go through the callback the plug-in
  // registered.
  hostsim::install(name, blurb, help, author, copyright, date, menu_label, image_types, type,
                   n_params, n_return_vals, params, return_vals, hostsim::Origin::plugin,
                   nullptr);
}

void morv_install_temp_proc(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, gint type,
                            gint n_params, gint n_return_vals, ProcParamDef *params,
                            ProcParamDef *return_vals, MorvRunProc run_proc) {
  // The run function is logged as an address, and for that it has to be turned into an object
  // pointer.
  if (hostsim::enter(__func__, name, blurb, help, author, copyright, date, menu_label,
                     image_types, type, n_params, n_return_vals,
                     hostsim::log_defs(params, n_params),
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

void morv_uninstall_temp_proc(const gchar *name) {
  if (hostsim::enter(__func__, name)) return;
  hostsim::ProcedureRegistry &r = hostsim::registry();
  std::string key = hostsim::canonical(hostsim::text_or_empty(name));
  auto entry = r.procedures.find(key);
  // Only temporary procedures can be removed this way. A normal procedure of the plug-in is
  // refused even though the plug-in installed it.
  if (!name || entry == r.procedures.end() ||
      entry->second->origin != hostsim::Origin::temporary) {
    hostsim::report_refusal(hostsim::format(
        "Procedure '%s' is not a temporary procedure of this plug-in", name ? name : "(null)"));
    return;
  }
  // `entry` is invalid after this, so the next statement works with the separate copy of the key.
  // Both containers have to lose it, or plugin_procedures() would throw.
  r.procedures.erase(entry);
  r.plugin_order.erase(std::remove(r.plugin_order.begin(), r.plugin_order.end(), key),
                       r.plugin_order.end());
}

void morv_register_magic_load_handler(const gchar *procedure_name, const gchar *extensions,
                                      const gchar *prefixes, const gchar *magics) {
  if (hostsim::enter(__func__, procedure_name, extensions, prefixes, magics)) return;
  hostsim::register_for(procedure_name, "a load handler", [&](hostsim::Procedure &procedure) {
    // Null magics are stored as an empty text here, while morv_register_load_handler() stores no
    // value. That difference shows which of the two functions was used. Both write the same field,
    // so the later call replaces the earlier one.
    procedure.load_handler = hostsim::FileHandler{hostsim::text_or_empty(extensions),
                                                  hostsim::text_or_empty(prefixes),
                                                  hostsim::text_or_empty(magics)};
  });
}

void morv_register_load_handler(const gchar *procedure_name, const gchar *extensions,
                                const gchar *prefixes) {
  if (hostsim::enter(__func__, procedure_name, extensions, prefixes)) return;
  hostsim::register_for(procedure_name, "a load handler", [&](hostsim::Procedure &procedure) {
    procedure.load_handler = hostsim::FileHandler{hostsim::text_or_empty(extensions),
                                                  hostsim::text_or_empty(prefixes),
                                                  std::nullopt};
  });
}

void morv_register_save_handler(const gchar *procedure_name, const gchar *extensions,
                                const gchar *prefixes) {
  if (hostsim::enter(__func__, procedure_name, extensions, prefixes)) return;
  hostsim::register_for(procedure_name, "a save handler", [&](hostsim::Procedure &procedure) {
    // Kept apart from the load handler, so one procedure can have both. Registering a second save
    // handler replaces the first.
    procedure.save_handler = hostsim::FileHandler{hostsim::text_or_empty(extensions),
                                                  hostsim::text_or_empty(prefixes),
                                                  std::nullopt};
  });
}

void morv_plugin_domain_register(const gchar *domain_name, const gchar *domain_path) {
  if (hostsim::enter(__func__, domain_name, domain_path)) return;
  if (!domain_name || !*domain_name) {
    hostsim::report_refusal("A domain cannot be registered without a name");
    return;
  }
  // emplace() discards a domain registered before, so the last call counts.
  hostsim::registry().domain.emplace(domain_name, hostsim::optional_text(domain_path));
}

void morv_plugin_menu_register(const gchar *procedure_name, const gchar *menu_path) {
  if (hostsim::enter(__func__, procedure_name, menu_path)) return;
  if (!menu_path || !*menu_path) {
    hostsim::report_refusal(hostsim::format("Cannot register an empty menu path for procedure '%s'",
                                            procedure_name ? procedure_name : "(null)"));
    return;
  }
  hostsim::register_for(procedure_name, hostsim::format("the menu path '%s'", menu_path),
                        [&](hostsim::Procedure &procedure) {
                          auto &paths = procedure.menu_paths;
                          // Registering the same path again does nothing, while different paths
                          // add up in the order of the calls.
                          if (std::find(paths.begin(), paths.end(), menu_path) == paths.end())
                            paths.push_back(menu_path);
                        });
}

gboolean morv_procedural_db_proc_info(const gchar *name, gchar **blurb, gchar **help,
                                      gchar **author, gchar **copyright, gchar **date,
                                      gint *proc_type, gint *num_args, gint *num_values,
                                      ProcParamDef **args, ProcParamDef **return_vals) {
  // The result is only noted here, since the outputs have to be cleared before the function may
  // return.
  bool faulted = hostsim::enter(__func__, name);
  // Outputs are cleared in any case so that a caller releasing them after a failure is safe.
  for (gchar **text : {blurb, help, author, copyright, date})
    if (text) *text = nullptr;
  for (gint *number : {proc_type, num_args, num_values})
    if (number) *number = 0;
  for (ProcParamDef **defs : {args, return_vals})
    if (defs) *defs = nullptr;
  if (faulted) return FALSE;
  // The null test comes first because find_procedure() takes a std::string, which cannot be made
  // from a null pointer.
  std::shared_ptr<const hostsim::Procedure> procedure =
      name ? hostsim::find_procedure(name) : nullptr;
  if (!procedure) {
    hostsim::set_pdb_error(hostsim::format("Procedure '%s' not found", name ? name : "(null)"));
    return FALSE;
  }
  // Each output may be null if the caller has no use for it. All texts and definition arrays are
  // fresh copies that the caller releases, so they stay valid after the procedure has been
  // removed.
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

  // The order has to match that of `fields` below, as pattern i is matched against field i.
  const gchar *patterns[7] = {name_regexp,      blurb_regexp, help_regexp,     author_regexp,
                              copyright_regexp, date_regexp,  proc_type_regexp};
  // Starts out as all nulls, so release_filters() can run after a failure halfway, when the later
  // patterns have not been compiled yet.
  GRegex *filters[7] = {};
  auto release_filters = [&] {
    for (GRegex *filter : filters)
      if (filter) g_regex_unref(filter);
  };
  for (int i = 0; i < 7; ++i) {
    // A null pattern sets no condition on its field.
    if (!patterns[i]) continue;
    GError *error = nullptr;
    filters[i] = g_regex_new(patterns[i], G_REGEX_OPTIMIZE, GRegexMatchFlags(0), &error);
    if (!filters[i]) {
      // The message is built before the error object that holds its text is freed.
      hostsim::set_pdb_error(
          hostsim::format("Invalid regular expression '%s': %s", patterns[i], error->message));
      g_error_free(error);
      release_filters();
      return FALSE;
    }
  }

  std::vector<std::string> matches;
  for (const auto &entry : hostsim::registry().procedures) {
    const hostsim::Procedure &procedure = *entry.second;
    const std::string fields[7] = {procedure.name,      procedure.blurb,
                                   procedure.help,      procedure.author,
                                   procedure.copyright, procedure.date,
                                   hostsim::proc_type_name(procedure.proc_type)};
    bool matched = true;
    // All given patterns have to match, and the loop ends at the first that does not. A match may
    // lie anywhere in the field: "layer" also finds a name that has it in the middle, unless the
    // pattern is anchored.
    for (int i = 0; i < 7 && matched; ++i)
      if (filters[i])
        matched = g_regex_match(filters[i], hostsim::valid_utf8(fields[i]).c_str(),
                                GRegexMatchFlags(0), nullptr);
    if (matched) matches.push_back(procedure.name);
  }
  release_filters();

  // Null-terminated as well as counted, and never null.
  gchar **names = g_new0(gchar *, matches.size() + 1);
  // The array was allocated zeroed with one element more than there are names, and that last one
  // is the terminator. No match is still a success, with a count of 0. The caller frees the names
  // and the array.
  for (std::size_t i = 0; i < matches.size(); ++i) names[i] = hostsim::dup(matches[i]);
  *num_matches = static_cast<gint>(matches.size());
  *procedure_names = names;
  return TRUE;
}

ProcParam *morv_run_procedure2(const gchar *name, gint *nreturn_vals, gint nparams,
                               const ProcParam *params) {
  // A fault here gives null and a count of 0, with no array at all. That differs from a procedure
  // that fails, whose array holds a status.
  if (hostsim::enter(__func__, name, nparams, hostsim::log_params(nparams, params))) {
    if (nreturn_vals) *nreturn_vals = 0;
    return nullptr;
  }
  return hostsim::run_procedure(name, nreturn_vals, nparams, params);
}

ProcParam *morv_run_procedure(const gchar *name, gint *nreturn_vals, ...) {
  // The values are read first because the log shows them.
  std::vector<ProcParam> params;
  gint32 unknown_type = PARAM_END;   // a code with no value: nothing after it can be read
  gint32 missing_value = PARAM_END;  // a null colour, region or parasite pointer
  va_list args;
  va_start(args, nreturn_vals);
  // The list is made of pairs of type code and value and ends with PARAM_END, as in PARAM_INT32,
  // 5, PARAM_STRING, text, PARAM_END. Without the end mark the loop would read past the arguments.
  for (;;) {
    gint32 type = va_arg(args, gint32);
    if (type == PARAM_END) break;
    // How many bytes the value of an unknown code takes cannot be known, so reading has to stop.
    // The code is kept for the error message.
    if (type < PARAM_INT32 || type >= PARAM_END) {
      unknown_type = type;
      break;
    }
    ProcParam record;
    // Only the first null address is remembered, but reading goes on so that the log shows the
    // complete call. The call is refused further down.
    if (!hostsim::read_variadic(type, &args, record) && missing_value == PARAM_END)
      missing_value = type;
    params.push_back(record);
  }
  va_end(args);

  // The log gets the name, then a type and a value for each argument, and last the code that ended
  // the list: PARAM_END normally, or the unknown one.
  std::vector<LogValue> logged{name};
  for (gint i = 0; i < static_cast<gint>(params.size()); ++i) {
    logged.push_back(params[i].type);
    logged.push_back(hostsim::log_param_value(params.data(), i));
  }
  logged.push_back(unknown_type);
  if (hostsim::enter_logged(__func__, std::move(logged))) {
    if (nreturn_vals) *nreturn_vals = 0;
    return nullptr;
  }
  // Decided only after the call has been logged. If both problems occurred, the unknown code is
  // the one reported.
  if (unknown_type != PARAM_END || missing_value != PARAM_END) {
    if (!nreturn_vals) return nullptr;
    hostsim::set_pdb_error(
        unknown_type != PARAM_END
            ? hostsim::format("Procedure '%s' has been called with the unknown type code %d",
                              name ? name : "(null)", unknown_type)
            : hostsim::format("Procedure '%s' has been called with a null pointer for a value "
                              "of type %s",
                              name ? name : "(null)", hostsim::param_type_name(missing_value)));
    return hostsim::status_array(STATUS_CALLING_ERROR, nreturn_vals);
  }
  // The records live in the vector until the run has returned. The strings and arrays they point
  // to remain the caller's, and nothing here frees them.
  return hostsim::run_procedure(name, nreturn_vals, static_cast<gint>(params.size()),
                                params.data());
}

const gchar *morv_get_pdb_error(void) {
  if (hostsim::enter(__func__)) return nullptr;
  // Points into the registry's own string, so the caller must not free it and should copy it if it
  // is needed later: the next error that is set may change or move the text.
  return hostsim::pdb_error().c_str();
}

}  // extern "C"
