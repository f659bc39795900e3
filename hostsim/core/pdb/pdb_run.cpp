// Running procedures: argument checking, the call depth, injected faults, and dispatch to the
// built-in, the plug-in's run callback, a temporary procedure's run proc or a test procedure.
#include <algorithm>
#include <cstdarg>

#include "host/libmorv.h"
#include "hostsim/core/pdb/pdb_internal.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/progress.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// Deep enough for any real chain of procedures calling procedures, shallow enough that a
// procedure calling itself for ever fails before the stack runs out.
constexpr int max_call_depth = 64;

bool is_array_type(gint32 type) {
  return (type >= PARAM_INT32ARRAY && type <= PARAM_STRINGARRAY) || type == PARAM_COLORARRAY;
}

bool is_object_type(gint32 type) {
  return (type >= PARAM_DISPLAY && type <= PARAM_LAYER_STRICT) || type == PARAM_VECTORS;
}

const char *object_kind(gint32 type) {
  switch (type) {
    case PARAM_DISPLAY:
      return "a display";
    case PARAM_IMAGE:
      return "an image";
    case PARAM_LAYER:
    case PARAM_LAYER_STRICT:
      return "a layer";
    case PARAM_CHANNEL:
      return "a channel";
    case PARAM_DRAWABLE:
      return "a drawable";
    case PARAM_VECTORS:
      return "a vectors object";
    default:
      return "an object";
  }
}

// What the kind checks (morv_image_is_valid, ...) answer inside the host, where they are never
// logged nor faulted: the registry asked directly.
bool id_is_kind(gint32 type, gint32 id) {
  Registry &registry = Registry::instance();
  switch (type) {
    case PARAM_DISPLAY:
      return registry.display(id) != nullptr;
    case PARAM_IMAGE:
      return registry.image(id) != nullptr;
    case PARAM_LAYER:
    case PARAM_LAYER_STRICT: {
      const Drawable *drawable = registry.drawable(id);
      return drawable && !drawable->is_channel_kind();
    }
    case PARAM_CHANNEL: {
      const Drawable *drawable = registry.drawable(id);
      return drawable && drawable->is_channel_kind();
    }
    case PARAM_DRAWABLE:
      return registry.drawable(id) != nullptr;
    case PARAM_VECTORS:
      return registry.vectors(id) != nullptr;
    default:
      return false;
  }
}

// Leaves the reason a call is refused as the pdb error. Out of line: the runs that get this far
// are the rare ones.
G_GNUC_NO_INLINE bool refuse(const std::string &problem) {
  set_pdb_error(problem);
  return false;
}

// True when the arguments fit the definitions, else false with the reason as the pdb error.
bool check_arguments(const Procedure &procedure, gint nparams, const ProcParam *params) {
  const char *name = procedure.name.c_str();
  gint expected = static_cast<gint>(procedure.params.size());
  if (nparams != expected)
    return refuse(format("Procedure '%s' has been called with %d arguments, but takes %d", name,
                         nparams, expected));
  if (nparams > 0 && !params)
    return refuse(format("Procedure '%s' has been called without its arguments", name));
  for (gint i = 0; i < nparams; ++i) {
    const ParamSpec &definition = procedure.params[i];
    const ProcParam &arg = params[i];
    const char *arg_name = definition.name.c_str();
    if (arg.type != definition.type)
      return refuse(format(
          "Procedure '%s' has been called with a wrong type for argument #%d (%s): "
          "expected %s, got %s",
          name, i + 1, arg_name, param_type_name(definition.type), param_type_name(arg.type)));
    if (is_object_type(arg.type)) {
      gint32 id = arg.data.d_int32;
      if (id == -1 && definition.none_ok) continue;
      if (!id_is_kind(arg.type, id))
        return refuse(
            format("Procedure '%s' has been called with an invalid ID for argument #%d (%s): "
                   "%d is not %s",
                   name, i + 1, arg_name, id, object_kind(arg.type)));
    } else if (is_array_type(arg.type)) {
      bool present = arg.data.d_int32array != nullptr;
      if (i == 0 || !is_count_type(params[i - 1].type)) {
        if (present)
          return refuse(
              format("Procedure '%s' has been called with array argument #%d (%s) that has "
                     "no element count before it",
                     name, i + 1, arg_name));
        continue;
      }
      gint32 count = count_value(params[i - 1]);
      if (count < 0)
        return refuse(
            format("Procedure '%s' has been called with a negative element count (%d) for "
                   "argument #%d (%s)",
                   name, count, i + 1, arg_name));
      if (count > 0 && !present)
        return refuse(
            format("Procedure '%s' has been called without the %d elements of argument #%d "
                   "(%s)",
                   name, count, i + 1, arg_name));
    } else if (arg.type == PARAM_PARASITE) {
      const MorvParasite &parasite = arg.data.d_parasite;
      if (!parasite.name || (parasite.size > 0 && !parasite.data))
        return refuse(
            format("Procedure '%s' has been called with an incomplete parasite for argument "
                   "#%d (%s)",
                   name, i + 1, arg_name));
    }
  }
  return true;
}

std::string failure_message(const Procedure &procedure, gint32 status) {
  const char *name = procedure.name.c_str();
  switch (status) {
    case STATUS_EXECUTION_ERROR:
      return format("Procedure '%s' failed", name);
    case STATUS_CALLING_ERROR:
      return format("Procedure '%s' has been called incorrectly", name);
    case STATUS_CANCEL:
      return format("Procedure '%s' has been cancelled", name);
    default:
      return format("Procedure '%s' returned status %d", name, status);
  }
}

// Plug-in code is never host-internal: its own calls are logged and faulted even when the
// procedure was started from inside the host (morv_main -run).
class PluginScope {
 public:
  // Most runs start from plug-in code already: then there is nothing to switch.
  PluginScope() : saved_(logging()) {
    if (!saved_) set_logging(true);
  }
  ~PluginScope() {
    if (!saved_ || !logging()) set_logging(saved_);
  }
  PluginScope(const PluginScope &) = delete;
  PluginScope &operator=(const PluginScope &) = delete;

 private:
  bool saved_;
};

class DepthGuard {
 public:
  explicit DepthGuard(ProcedureRegistry &registry) : registry_(registry) { ++registry_.depth; }
  ~DepthGuard() {
    if (--registry_.depth == 0 && !registry_.retired.empty()) registry_.retired.clear();
  }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;

 private:
  ProcedureRegistry &registry_;
};

// A fault injected under the procedure's own name makes it fail once (or always).
// Quiet entries mean logging is off or no fault is injected at all.
bool take_procedure_fault(const std::string &name) {
  if (entry_is_quiet() || !logging() || !faults_pending()) return false;
  int pending = pending_faults(name);
  if (pending == 0) return false;
  if (pending > 0) inject_fault(name, pending - 1);
  return true;
}

// The values an implementation gave back when they start with a status. Anything else is
// released and fails the run; only a test procedure's null array is passed on as it is, so that
// its caller sees no array at all.
ProcParam *status_checked(const Procedure &procedure, ProcParam *values, gint count,
                          gint *nreturn_vals) {
  if (values && count >= 1 && values[0].type == PARAM_STATUS) {
    *nreturn_vals = count;
    return values;
  }
  if (values) destroy_params(values, std::max(count, 0));
  set_pdb_error(format("Procedure '%s' returned no status", procedure.name.c_str()));
  if (!values && procedure.origin == Origin::test) {
    *nreturn_vals = 0;
    return nullptr;
  }
  return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
}

ProcParam *run_through_callback(const Procedure &procedure, MorvRunProc run, gint nparams,
                                const ProcParam *params, gint *nreturn_vals) {
  if (!run) {
    set_pdb_error(format("Procedure '%s' cannot run: the plug-in has no run callback",
                         procedure.name.c_str()));
    return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
  }
  gint count = 0;
  ProcParam *values = nullptr;
  {
    PluginScope plugin;
    run(procedure.name.c_str(), nparams, params, &count, &values);
  }
  return status_checked(procedure, values, count, nreturn_vals);
}

// An exception that leaves the built-in (memory running out or the pixel budget refusing, for
// one) fails the run with its reason.
ProcParam *run_builtin(const Procedure &procedure, const ProcParam *params, gint *nreturn_vals) {
  InternalScope internal;
  PixelBudget::forget_refusal();  // one left from before is not this run's reason
  try {
    ProcCall call(procedure, params);
    return call.finish(procedure.builtin(call), nreturn_vals);
  } catch (const std::exception &error) {
    return execution_failure(procedure.name, failure_text(error), nreturn_vals);
  }
}

ProcParam *dispatch(const Procedure &procedure, gint nparams, const ProcParam *params,
                    gint *nreturn_vals) {
  switch (procedure.origin) {
    case Origin::builtin:
      return run_builtin(procedure, params, nreturn_vals);
    case Origin::plugin:
      return run_through_callback(procedure, procedure_registry().callbacks.run_proc, nparams,
                                  params, nreturn_vals);
    case Origin::temporary:
      return run_through_callback(procedure, procedure.run_proc, nparams, params, nreturn_vals);
    case Origin::test: {
      gint count = 0;
      ProcParam *values = procedure.raw(procedure, nparams, params, &count);
      return status_checked(procedure, values, count, nreturn_vals);
    }
  }
  return nullptr;
}

// The log's form of record i of `params`: arrays as tuples when the count before them allows.
LogValue log_param_value(const ProcParam *params, gint i) {
  const ProcParam &record = params[i];
  const ProcParamData &value = record.data;
  gint32 count = count_before(params, i);
  auto elements = [&](auto element) -> LogValue {
    if (!value.d_int32array) return LogValue();
    if (count < 0) return LogValue(value.d_int32array);  // no usable count: the address
    LogValue::Tuple items;
    for (gint32 j = 0; j < count; ++j) items.push_back(element(j));
    return items;
  };
  if (holds_int32(record.type)) return value.d_int32;
  switch (record.type) {
    case PARAM_INT16:
      return int{value.d_int16};
    case PARAM_INT8:
      return int{value.d_int8};
    case PARAM_FLOAT:
      return value.d_float;
    case PARAM_STRING:
      return value.d_string;
    case PARAM_INT32ARRAY:
      return elements([&](gint32 j) { return LogValue(value.d_int32array[j]); });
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
    case PARAM_COLOR:
      return log_color(&value.d_color);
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
    default:
      return LogValue();
  }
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
  record = ProcParam{};
  record.type = type;
  if (holds_int32(type)) {
    record.data.d_int32 = va_arg(*args, gint32);
    return true;
  }
  switch (type) {
    case PARAM_INT16:
      record.data.d_int16 = static_cast<gint16>(va_arg(*args, int));
      return true;
    case PARAM_INT8:
      record.data.d_int8 = static_cast<guint8>(va_arg(*args, int));
      return true;
    case PARAM_FLOAT:
      record.data.d_float = va_arg(*args, gdouble);
      return true;
    case PARAM_STRING:
      record.data.d_string = va_arg(*args, gchar *);
      return true;
    case PARAM_INT32ARRAY:
      record.data.d_int32array = va_arg(*args, gint32 *);
      return true;
    case PARAM_INT16ARRAY:
      record.data.d_int16array = va_arg(*args, gint16 *);
      return true;
    case PARAM_INT8ARRAY:
      record.data.d_int8array = va_arg(*args, guint8 *);
      return true;
    case PARAM_FLOATARRAY:
      record.data.d_floatarray = va_arg(*args, gdouble *);
      return true;
    case PARAM_STRINGARRAY:
      record.data.d_stringarray = va_arg(*args, gchar **);
      return true;
    case PARAM_COLORARRAY:
      record.data.d_colorarray = va_arg(*args, RGBColor *);
      return true;
    case PARAM_COLOR: {
      const RGBColor *color = va_arg(*args, const RGBColor *);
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
    default:
      return false;
  }
}

}  // namespace

ProcParam *execution_failure(const std::string &name, const std::string &why, gint *nreturn_vals) {
  set_pdb_error(format("Procedure '%s' failed: %s", name.c_str(), why.c_str()));
  return status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
}

ProcParam *run_procedure(const gchar *name, gint *nreturn_vals, gint nparams,
                         const ProcParam *params) {
  if (!nreturn_vals) {
    set_pdb_error("A procedure cannot be run without a place for its number of return values");
    return nullptr;
  }
  *nreturn_vals = 0;
  if (!name) {
    set_pdb_error("A procedure cannot be run without a name");
    return status_array(STATUS_CALLING_ERROR, nreturn_vals);
  }
  // Alive while it runs: the table holds it now, and from the depth guard on whatever the
  // table lets go of waits in `retired`. Nothing before the guard changes the table.
  const Procedure *procedure = peek_procedure(name).get();
  if (!procedure) {
    set_pdb_error(format("Procedure '%s' not found", name));
    return status_array(STATUS_CALLING_ERROR, nreturn_vals);
  }
  if (!check_arguments(*procedure, nparams, params))
    return status_array(STATUS_CALLING_ERROR, nreturn_vals);
  if (take_procedure_fault(procedure->name))
    return execution_failure(procedure->name, "injected fault", nreturn_vals);
  ProcedureRegistry &r = procedure_registry();
  if (r.depth >= max_call_depth)
    return execution_failure(procedure->name, "procedures nested too deeply", nreturn_vals);
  DepthGuard depth(r);
  ProgressRun progress_run;
  unsigned long serial = r.error_serial;
  ProcParam *values = nullptr;
  try {
    values = dispatch(*procedure, nparams, params, nreturn_vals);
  } catch (const std::exception &error) {  // memory running out, whatever the procedure's origin
    return execution_failure(procedure->name, failure_text(error), nreturn_vals);
  }
  if (values && values[0].data.d_status != STATUS_SUCCESS && r.error_serial == serial)
    set_pdb_error(failure_message(*procedure, values[0].data.d_status));
  return values;
}

}  // namespace hostsim

using hostsim::LogValue;

extern "C" {

ProcParam *morv_run_procedure2(const gchar *name, gint *nreturn_vals, gint nparams,
                               const ProcParam *params) try {
  // The log's copy of every argument is made only when something records or faults calls.
  if (!hostsim::entry_is_quiet() &&
      hostsim::enter(__func__, name, nparams, hostsim::log_params(nparams, params))) {
    if (nreturn_vals) *nreturn_vals = 0;
    return nullptr;
  }
  return hostsim::run_procedure(name, nreturn_vals, nparams, params);
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  if (nreturn_vals) *nreturn_vals = 0;
  return nullptr;
}

ProcParam *morv_run_procedure(const gchar *name, gint *nreturn_vals, ...) try {
  // The values are read first because the log shows them.
  std::vector<ProcParam> params;
  gint32 unknown_type = PARAM_END;   // a code with no value: nothing after it can be read
  gint32 missing_value = PARAM_END;  // a null colour, region or parasite pointer
  va_list args;
  va_start(args, nreturn_vals);
  for (;;) {
    gint32 type = va_arg(args, gint32);
    if (type == PARAM_END) break;
    if (!hostsim::is_param_type(type)) {
      unknown_type = type;
      break;
    }
    ProcParam record;
    if (!hostsim::read_variadic(type, &args, record) && missing_value == PARAM_END)
      missing_value = type;
    params.push_back(record);
  }
  va_end(args);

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
  return hostsim::run_procedure(name, nreturn_vals, static_cast<gint>(params.size()),
                                params.data());
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  if (nreturn_vals) *nreturn_vals = 0;
  return nullptr;
}

}  // extern "C"
