// The host's procedural database: procedures, their definitions and how they run.
//
// A built-in procedure is declared once, next to the host operation it wraps, with a
// BuiltinRegistrar at namespace scope of that operation's .cpp file:
//
//   static const hostsim::BuiltinRegistrar image_width_procedure{{
//       "morv-image-width", "Returns the width of the image.",
//       "Returns the image's width in pixels.",
//       {{PARAM_IMAGE, "image", "The image"}},
//       {{PARAM_INT32, "width", "The image's width"}},
//       [](hostsim::ProcCall &call) {
//         gint width = morv_image_width(call.id(0));
//         if (width < 0) return call.fail("Could not read the width of the image");
//         call.set_int32(0, width);
//         return STATUS_SUCCESS;
//       }}};
//
// The arguments reaching the implementation have been checked against the definitions: count,
// type codes, IDs of the right kind (-1 only where the definition says none_ok), array counts
// not negative and array pointers present when the count is not zero. Built-ins run inside an
// InternalScope, so the morv_* functions they call are neither logged nor faulted.
#ifndef HOSTSIM_PDB_H
#define HOSTSIM_PDB_H

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

// One parameter or return-value definition.
struct ParamSpec {
  gint32 type;  // a MorvParamType
  std::string name;
  std::string description;
  // For the object codes: -1 ("no object") is accepted besides valid IDs of the right kind.
  bool none_ok = false;
};

class ProcCall;
struct Procedure;

using BuiltinRun = std::function<MorvStatus(ProcCall &call)>;

// The general form of an implementation: gets the checked arguments and returns a new array
// whose record 0 is the status (or null, with *nreturn_vals 0). A failing implementation
// leaves its message with set_pdb_error; the runner supplies one when it did not.
using RawRun = std::function<ProcParam *(const Procedure &procedure, gint nargs,
                                         const ProcParam *args, gint *nreturn_vals)>;

enum class Origin {
  builtin,    // declared by the host with BuiltinRegistrar
  plugin,     // morv_install_procedure: runs through the plug-in's run callback
  temporary,  // morv_install_temp_proc: runs through the run proc given with it
  test,       // added by a control client (add_test_procedure)
};

struct FileHandler {
  std::string extensions;
  std::string prefixes;
  std::optional<std::string> magics;  // load handlers registered with magics only
};

struct Procedure {
  std::string name;  // as installed, normally with dashes
  std::string blurb, help, author, copyright, date;
  std::optional<std::string> menu_label, image_types;
  gint32 proc_type = PROC_INTERNAL;  // a MorvProcType
  std::vector<ParamSpec> params, returns;
  Origin origin = Origin::builtin;
  BuiltinRun builtin;              // Origin::builtin
  MorvRunProc run_proc = nullptr;  // Origin::temporary
  RawRun raw;                      // Origin::test
  // Registrations made by the plug-in after installing it.
  std::vector<std::string> menu_paths;
  std::optional<FileHandler> load_handler, save_handler;
};

// What a built-in declares; author, copyright and date may be left out.
struct BuiltinProcedure {
  std::string name;
  std::string blurb;
  std::string help;
  std::vector<ParamSpec> params;
  std::vector<ParamSpec> returns;
  BuiltinRun run;
  std::string author = "morv";
  std::string copyright = "morv";
  std::string date = "2024";
};

// Registers a built-in procedure while the library loads. reset() keeps built-ins.
// Not explicit, so that one array of registrars can declare a family of procedures.
class BuiltinRegistrar {
 public:
  BuiltinRegistrar(BuiltinProcedure procedure);
};

// One run of a built-in: the checked arguments and the return values being filled.
// Indexes count from 0 and leave out the status record: arg(0) is the first parameter,
// set_int32(0, ...) the first return value.
class ProcCall {
 public:
  ProcCall(const Procedure &procedure, const ProcParam *args);
  ~ProcCall();
  ProcCall(const ProcCall &) = delete;
  ProcCall &operator=(const ProcCall &) = delete;

  const Procedure &procedure() const { return procedure_; }
  const ProcParam &arg(int i) const { return args_[i]; }
  gint32 int32(int i) const { return args_[i].data.d_int32; }
  gint32 id(int i) const { return args_[i].data.d_int32; }  // the object codes
  gdouble float_(int i) const { return args_[i].data.d_float; }
  const gchar *string(int i) const { return args_[i].data.d_string; }  // may be null
  // An array's element count: the integer argument before it (checked not negative).
  gint32 array_length(int i) const;

  // Return values. Each setter checks index and type against the return definitions; the
  // array setters copy the elements and also set the count return value just before them
  // when there is one.
  void set_int32(int i, gint32 value);  // PARAM_INT32, PARAM_INT16, PARAM_INT8, the object codes
  void set_float(int i, gdouble value);
  void set_string(int i, const gchar *text);  // copied; null stays null
  void take_string(int i, gchar *text);       // takes a g_malloc'd string
  void set_int32_array(int i, const gint32 *values, gint32 count);
  void set_int16_array(int i, const gint16 *values, gint32 count);
  void set_int8_array(int i, const guint8 *values, gint32 count);
  void set_float_array(int i, const gdouble *values, gint32 count);
  void set_string_array(int i, const gchar *const *values, gint32 count);
  void set_color_array(int i, const RGBColor *values, gint32 count);
  void set_color(int i, const RGBColor &color);
  void set_int32x4(int i, const gint32 values[4]);
  void set_parasite(int i, const MorvParasite &parasite);  // deep copy

  // Leaves the message for morv_get_pdb_error and gives the status to return.
  MorvStatus fail(const std::string &message, MorvStatus status = STATUS_EXECUTION_ERROR);

  // The runner's end of it: the return array for `status` (values dropped unless success).
  ProcParam *finish(MorvStatus status, gint *nreturn_vals);

 private:
  ProcParam *value(int i, std::initializer_list<gint32> accepted);
  void set_count_before(int i, gint32 count);

  const Procedure &procedure_;
  const ProcParam *args_;
  ProcParam *values_;  // status record, then one record per return definition
};

// Lookup accepts underscores in place of dashes. Null when there is no such procedure.
std::shared_ptr<const Procedure> find_procedure(const std::string &name);
std::shared_ptr<const Procedure> find_procedure(const char *name);  // name not null
std::vector<std::string> procedure_names();                         // sorted
// Installed by this plug-in (morv_install_procedure / morv_install_temp_proc), in install order.
std::vector<std::shared_ptr<const Procedure>> plugin_procedures();

// The domain registered with morv_plugin_domain_register: name and path (path may be absent).
std::optional<std::pair<std::string, std::optional<std::string>>> plugin_domain();

// Control clients: a procedure implemented by the client, removed by reset(). Replaces a
// procedure of the same name unless that is a built-in (then false, nothing changes).
bool add_test_procedure(Procedure procedure, RawRun run);

// Runs a procedure as morv_run_procedure2 does, but without logging the call or honouring
// faults injected for the entry point (faults injected for the procedure's name still apply).
// For the host's own callers (morv_main -run, the control module).
ProcParam *run_procedure(const gchar *name, gint *nreturn_vals, gint nparams,
                         const ProcParam *params);

// A run that failed: leaves "Procedure '<name>' failed: <why>" as the pdb error and gives the
// STATUS_EXECUTION_ERROR array.
ProcParam *execution_failure(const std::string &name, const std::string &why, gint *nreturn_vals);

// The plug-in whose run callback runs Origin::plugin procedures. morv_main sets it (a copy);
// a control client may set it too; null clears it. Kept across reset().
void set_plugin_callbacks(const PlugInCallbacks *callbacks);
const PlugInCallbacks &plugin_callbacks();

// The message for morv_get_pdb_error. Every failed procedure leaves one.
void set_pdb_error(const std::string &message);
const std::string &pdb_error();

// Procedure data stored with "morv-procedural-db-set-data"; null when nothing is stored.
const std::vector<guint8> *procedure_data(const std::string &identifier);

// Type codes and the definitions made of them.
bool is_param_type(gint32 type);           // a code with a value: PARAM_INT32 to PARAM_STATUS
bool is_proc_type(gint32 type);            // PROC_INTERNAL to PROC_TEMPORARY
const char *param_type_name(gint32 type);  // "PARAM_INT32", ..., "unknown" for other codes
const char *proc_type_name(gint32 type);   // "Internal procedure", ..., "unknown"
// A parameter of a procedure the plug-in installs or a control client adds. The object codes
// display to drawable accept -1, as the module sends None for them; return values never do.
ParamSpec plugin_param(gint32 type, std::string name, std::string description);

// Records and their ownership.
// Codes whose value is d_int32: INT32, the object IDs (display to vectors) and STATUS.
bool holds_int32(gint32 type);
// The integer codes that may count the elements of an array after them, and their value.
bool is_count_type(gint32 type);
gint32 count_value(const ProcParam &record);  // 0 for other codes
// The count record i-1 gives the array in record i, or -1 when record i-1 counts nothing.
gint32 count_before(const ProcParam *records, gint i);
ProcParam *status_array(MorvStatus status, gint *nreturn_vals);             // one status record
void copy_parasite_into(MorvParasite &target, const MorvParasite &source);  // deep copy
void clear_parasite(MorvParasite &parasite);  // releases name and data, zeroes the record
// Releases what record i of `params` owns (the count rule reads record i-1 for string arrays).
void release_param_value(ProcParam *params, gint i);
// morv_destroy_params without the log: releases the array with everything it owns.
void destroy_params(ProcParam *params, gint nparams);

}  // namespace hostsim

#endif
