// Directories and version of the host, both driven by settings so that tests can change them.
#include "host/libmorvbase.h"
#include "hostsim/control.h"

#include <string>

extern "C" {
guint morv_major_version = 2;
guint morv_minor_version = 10;
guint morv_micro_version = 0;
}

namespace {

using hostsim::Setting;

// The version variables follow their settings; a value must fit the unsigned 32-bit variable.
hostsim::SettingCheck version_part(guint *variable) {
  return [variable](const Setting &value) {
    std::int64_t number = std::get<std::int64_t>(value);
    if (number < 0 || number > G_MAXUINT32) return false;
    *variable = static_cast<guint>(number);
    return true;
  };
}

std::string default_user_directory() {
  gchar *path = g_build_filename(g_get_home_dir(), ".morv-2.10", nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

const hostsim::SettingDefault settings[] = {
    {"major_version", std::int64_t{2}, version_part(&morv_major_version)},
    {"minor_version", std::int64_t{10}, version_part(&morv_minor_version)},
    {"micro_version", std::int64_t{0}, version_part(&morv_micro_version)},
    {"directory", default_user_directory()},
    {"data_directory", std::string("/usr/share/morv/2.0")},
    {"locale_directory", std::string("/usr/share/locale")},
    {"sysconf_directory", std::string("/etc/morv/2.0")},
    {"plug_in_directory", std::string("/usr/lib/morv/2.0")},
};

// The returned text stays valid for ever, also after the setting changes.
const gchar *kept_setting(const char *name) {
  return hostsim::keep_string(hostsim::setting_string(name));
}

}  // namespace

const gchar *morv_directory(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return kept_setting("directory");
}
HOSTSIM_CATCH(nullptr)

const gchar *morv_data_directory(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return kept_setting("data_directory");
}
HOSTSIM_CATCH(nullptr)

const gchar *morv_locale_directory(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return kept_setting("locale_directory");
}
HOSTSIM_CATCH(nullptr)

const gchar *morv_sysconf_directory(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return kept_setting("sysconf_directory");
}
HOSTSIM_CATCH(nullptr)

const gchar *morv_plug_in_directory(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  return kept_setting("plug_in_directory");
}
HOSTSIM_CATCH(nullptr)
