// The user's files and directories as the base library reports them: the personal rc files,
// the desktop's special directories and the shades of the transparency checks.
#include "host/libmorvbase.h"
#include "hostsim/control.h"

namespace {

// Light and dark shade of each check type: light, mid-tone and dark checks, then white, gray
// and black only.
const guchar check_shades[6][2] = {{204, 255}, {102, 153}, {0, 51}, {255, 255}, {127, 127}, {0, 0}};

// The host's user directory codes in GLib's order.
const GUserDirectory special_directories[] = {
    G_USER_DIRECTORY_DESKTOP,   G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD,
    G_USER_DIRECTORY_MUSIC,     G_USER_DIRECTORY_PICTURES,  G_USER_DIRECTORY_PUBLIC_SHARE,
    G_USER_DIRECTORY_TEMPLATES, G_USER_DIRECTORY_VIDEOS,
};

}  // namespace

extern "C" {

// A file of the user's host directory (the "directory" setting); a new string.
gchar *morv_personal_rc_file(const gchar *basename) try {
  if (hostsim::enter(__func__, basename)) return nullptr;
  if (!basename) return nullptr;
  return g_build_filename(hostsim::setting_string("directory").c_str(), basename, nullptr);
}
HOSTSIM_CATCH(nullptr)

// Null for a code outside 0 to 7 and for a directory the system does not have; GLib keeps the
// string.
const gchar *morv_user_directory(gint type) try {
  if (hostsim::enter(__func__, type)) return nullptr;
  if (type < 0 || type >= gint(G_N_ELEMENTS(special_directories))) return nullptr;
  return g_get_user_special_dir(special_directories[type]);
}
HOSTSIM_CATCH(nullptr)

// A type outside 0 to 5 leaves both shades as they were.
void morv_checks_get_shades(gint type, guchar *light, guchar *dark) try {
  hostsim::enter_always(__func__, type, light, dark);
  if (type < 0 || type >= gint(G_N_ELEMENTS(check_shades))) return;
  if (light) *light = check_shades[type][0];
  if (dark) *dark = check_shades[type][1];
}
HOSTSIM_CATCH()

}  // extern "C"
