// Enumerations of the base library, registered with the GObject type system so that the
// gobject stand-in can convert names and nicks.
#include "host/libmorvbase.h"

#include "hostsim/control.h"

namespace {

// Gives two enumerations their GType from tables of value, name and nick. Each get-type function
// owns a static id that register_once fills on the first call and returns from then on. The tables
// must stay in static storage, because GObject keeps pointers to them, and end with a row of
// nulls.
const GEnumValue run_mode_values[] = {
    {RUN_INTERACTIVE, "MORV_RUN_INTERACTIVE", "interactive"},
    {RUN_NONINTERACTIVE, "MORV_RUN_NONINTERACTIVE", "noninteractive"},
    {RUN_WITH_LAST_VALS, "MORV_RUN_WITH_LAST_VALS", "with-last-vals"},
    {0, nullptr, nullptr},
};

// Codes 0 to 7 are also the indexes into special_directories in user_files.cpp, so both orders
// must change together.
const GEnumValue user_directory_values[] = {
    {0, "MORV_USER_DIRECTORY_DESKTOP", "desktop"},
    {1, "MORV_USER_DIRECTORY_DOCUMENTS", "documents"},
    {2, "MORV_USER_DIRECTORY_DOWNLOAD", "download"},
    {3, "MORV_USER_DIRECTORY_MUSIC", "music"},
    {4, "MORV_USER_DIRECTORY_PICTURES", "pictures"},
    {5, "MORV_USER_DIRECTORY_PUBLIC_SHARE", "public-share"},
    {6, "MORV_USER_DIRECTORY_TEMPLATES", "templates"},
    {7, "MORV_USER_DIRECTORY_VIDEOS", "videos"},
    {0, nullptr, nullptr},
};

GType register_once(gsize *type_id, const char *name, const GEnumValue *values) {
  // One thread registers while others wait; a nonzero id marks the work as done.
  if (g_once_init_enter(type_id)) {
    GType type = g_enum_register_static(name, values);
    g_once_init_leave(type_id, type);
  }
  return *type_id;
}

}  // namespace

extern "C" {

GType morv_run_mode_get_type(void) {
  hostsim::enter_always(__func__);  // never fails
  static gsize type_id = 0;
  return register_once(&type_id, "MorvRunMode", run_mode_values);
}

GType morv_user_directory_get_type(void) {
  hostsim::enter_always(__func__);  // never fails
  static gsize type_id = 0;
  return register_once(&type_id, "MorvUserDirectory", user_directory_values);
}

}  // extern "C"
