// The user interface and environment settings a plug-in reads (gamma, checks, tool tips, the
// toolkit's rc file, window-manager class, display, monitor, program name), each kept as a
// host setting, with their procedures.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Makes a check that accepts low to high, both included. The bounds are captured by value because
// the check outlives this call. The setting must hold a std::int64_t, since std::get throws for
// another type.
SettingCheck int_range(std::int64_t low, std::int64_t high) {
  return [low, high](const Setting &value) {
    std::int64_t number = std::get<std::int64_t>(value);
    return number >= low && number <= high;
  };
}

// Joins the directory and three names with separators: /data would give /data/themes/Default/gtkrc
// for the names used below. The final null ends the variable argument list, and the GLib string is
// freed once copied.
std::string built_path(const std::string &directory, const char *a, const char *b, const char *c) {
  gchar *path = g_build_filename(directory.c_str(), a, b, c, nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

// An empty DISPLAY counts as unset, and both give :0.
std::string default_display_name() {
  const char *display = std::getenv("DISPLAY");
  return display && *display ? display : ":0";
}

// The name the program was started with, as GLib or the C library knows it.
std::string default_progname() {
  // g_get_prgname returns null while no name is set. The C library's name comes next and may
  // include a path, since it is the name as invoked; the fixed name is the last resort.
  if (const gchar *name = g_get_prgname()) return name;
  if (program_invocation_name && *program_invocation_name) return program_invocation_name;
  return "morv";
}

// The defaults are worked out once, while static objects are initialised, so a later change of
// DISPLAY or of the program name does not alter them. The data_directory setting must already be
// readable at that moment. Whole numbers are written as std::int64_t because int_range reads that
// type.
const SettingDefault settings[] = {
    {"gamma", 2.2,
     [](const Setting &value) {
       // Refuses NaN, infinity, zero and negative values, which leaves -1 free as the failure
       // value of morv_gamma.
       double gamma = std::get<double>(value);
       return std::isfinite(gamma) && gamma > 0.0;
     }},
    {"install_cmap", std::int64_t{0}, int_range(0, 1)},
    {"min_colors", std::int64_t{144}, int_range(27, 256)},
    {"gtkrc", built_path(setting_string("data_directory"), "themes", "Default", "gtkrc")},
    {"show_tool_tips", std::int64_t{1}, int_range(0, 1)},
    {"show_help_button", std::int64_t{1}, int_range(0, 1)},
    {"check_size", std::int64_t{1}, int_range(0, 2)},  // medium
    {"check_type", std::int64_t{1}, int_range(0, 5)},  // mid-tone checks
    {"wm_class", std::string("morv")},
    {"display_name", default_display_name()},
    {"monitor_number", std::int64_t{0}, int_range(0, G_MAXINT)},
    {"progname", default_progname()},
};

// Passes the text through keep_string so that the getters can return a plain const pointer, which
// their callers do not free.
const gchar *kept(const char *name) { return keep_string(setting_string(name)); }
// Narrowing to gint loses nothing for the settings read through it, since none of their ranges
// goes beyond G_MAXINT.
gint setting_gint(const char *name) { return static_cast<gint>(setting_int(name)); }

// Builds a procedure without arguments that returns one number. The blurb serves as summary, help
// and description of the value. The function pointer is called on each run, so the current setting
// is returned; a lambda without captures fits too, because it converts to such a pointer.
BuiltinProcedure int_procedure(const char *name, const char *blurb, const char *value_name,
                               gint (*read)()) {
  return {name, blurb, blurb, {}, {{PARAM_INT32, value_name, blurb}}, [read](ProcCall &call) {
            call.set_int32(0, read());
            return STATUS_SUCCESS;
          }};
}

// The same for a text. The pointer that read returns is passed on as it is, without being freed
// here.
BuiltinProcedure string_procedure(const char *name, const char *blurb, const char *value_name,
                                  const gchar *(*read)()) {
  return {name, blurb, blurb, {}, {{PARAM_STRING, value_name, blurb}}, [read](ProcCall &call) {
            call.set_string(0, read());
            return STATUS_SUCCESS;
          }};
}

// The procedures read through the public C functions defined below, so running one also passes
// through that function's enter and yields its failure value if enter ends the call.
const BuiltinRegistrar procedures[] = {
    {{"morv-gamma",
      "Returns the display gamma.",
      "Returns the gamma the user set for the displays.",
      {},
      {{PARAM_FLOAT, "gamma", "The gamma"}},
      [](ProcCall &call) {
        // Written out in full because it is the only one with a floating-point result.
        call.set_float(0, morv_gamma());
        return STATUS_SUCCESS;
      }}},
    int_procedure("morv-install-cmap", "Returns whether the host installs a colormap.",
                  "install-cmap", [] { return gint(morv_install_cmap()); }),
    int_procedure("morv-min-colors", "Returns the least number of colours to use.", "min-colors",
                  morv_min_colors),
    string_procedure("morv-gtkrc", "Returns the toolkit's rc file.", "gtkrc", morv_gtkrc),
    int_procedure("morv-show-tool-tips", "Returns whether tool tips are shown.", "show-tool-tips",
                  [] { return gint(morv_show_tool_tips()); }),
    int_procedure("morv-show-help-button", "Returns whether help buttons are shown.",
                  "show-help-button", [] { return gint(morv_show_help_button()); }),
    int_procedure("morv-check-size", "Returns the size of the transparency checks.", "check-size",
                  morv_check_size),
    int_procedure("morv-check-type", "Returns the shades of the transparency checks.", "check-type",
                  morv_check_type),
    string_procedure("morv-wm-class", "Returns the window-manager class of plug-in windows.",
                     "wm-class", morv_wm_class),
    string_procedure("morv-display-name", "Returns the name of the screen the host shows on.",
                     "display-name", morv_display_name),
    int_procedure("morv-monitor-number", "Returns the monitor the host shows on.", "monitor-number",
                  morv_monitor_number),
    string_procedure("morv-get-progname", "Returns the plug-in's program name.", "progname",
                     morv_get_progname),
};

}  // namespace
}  // namespace hostsim

extern "C" {

gdouble morv_gamma(void) try {
  // The setting's check demands a gamma above 0, so -1 cannot be mistaken for one.
  if (hostsim::enter(__func__)) return -1.0;
  return hostsim::setting_double("gamma");
}
HOSTSIM_CATCH(-1.0)

gboolean morv_install_cmap(void) try {
  // FALSE here cannot be told from a setting of 0; the same holds for the two other yes-or-no
  // getters below.
  if (hostsim::enter(__func__)) return FALSE;
  return hostsim::setting_int("install_cmap") != 0;
}
HOSTSIM_CATCH(FALSE)

gint morv_min_colors(void) try {
  // The failure value lies outside the permitted range of 27 to 256.
  if (hostsim::enter(__func__)) return -1;
  return hostsim::setting_gint("min_colors");
}
HOSTSIM_CATCH(-1)

const gchar *morv_gtkrc(void) try {
  // Null marks the failure, as in the other text getters.
  if (hostsim::enter(__func__)) return nullptr;
  return hostsim::kept("gtkrc");
}
HOSTSIM_CATCH(nullptr)

gboolean morv_show_tool_tips(void) try {
  if (hostsim::enter(__func__)) return FALSE;
  return hostsim::setting_int("show_tool_tips") != 0;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_show_help_button(void) try {
  if (hostsim::enter(__func__)) return FALSE;
  return hostsim::setting_int("show_help_button") != 0;
}
HOSTSIM_CATCH(FALSE)

gint morv_check_size(void) try {
  // 0 is a valid check size, so failure needs a negative value; check type and monitor number do
  // the same for the same reason.
  if (hostsim::enter(__func__)) return -1;
  return hostsim::setting_gint("check_size");
}
HOSTSIM_CATCH(-1)

gint morv_check_type(void) try {
  if (hostsim::enter(__func__)) return -1;
  return hostsim::setting_gint("check_type");
}
HOSTSIM_CATCH(-1)

const gchar *morv_wm_class(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return hostsim::kept("wm_class");
}
HOSTSIM_CATCH(nullptr)

const gchar *morv_display_name(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return hostsim::kept("display_name");
}
HOSTSIM_CATCH(nullptr)

gint morv_monitor_number(void) try {
  if (hostsim::enter(__func__)) return -1;
  return hostsim::setting_gint("monitor_number");
}
HOSTSIM_CATCH(-1)

const gchar *morv_get_progname(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  // Returns the setting, not the live program name, so a value set in the host's settings takes
  // the place of the default found at start-up.
  return hostsim::kept("progname");
}
HOSTSIM_CATCH(nullptr)

}  // extern "C"
