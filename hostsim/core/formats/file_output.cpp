// The safe way every format writes its file: links followed, the mode kept, a temporary file
// beside the target renamed over it once complete.
#include "hostsim/file_output.h"

#include <cerrno>
#include <cstdio>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostsim/file_formats.h"

namespace hostsim {
namespace {

// The file a path names once symbolic links are followed, whether or not it exists yet: a link
// to a missing file names the file it would create.
bool resolve_links(const std::string &path, std::string &resolved, std::string &error) {
  resolved = path;
  for (int hops = 0;; ++hops) {
    GStatBuf info;
    if (g_lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (hops == 40) {
      error = "could not save " + quoted(path) + ": too many levels of symbolic links";
      return false;
    }
    gchar *target = g_file_read_link(resolved.c_str(), nullptr);
    if (!target) {
      error = "could not save " + quoted(path) + ": " + g_strerror(errno);
      return false;
    }
    if (g_path_is_absolute(target)) {
      resolved = target;
    } else {
      gchar *dir = g_path_get_dirname(resolved.c_str());
      gchar *joined = g_build_filename(dir, target, nullptr);
      resolved = joined;
      g_free(joined);
      g_free(dir);
    }
    g_free(target);
  }
}

}  // namespace

bool check_output_file(const std::string &path, std::string &resolved, unsigned &mode,
                       std::string &error) {
  if (!resolve_links(path, resolved, error)) return false;
  GStatBuf info;
  if (g_stat(resolved.c_str(), &info) != 0) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~unsigned(mask);
    return true;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "could not save " + quoted(path) + ": it is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "could not save " + quoted(path) + ": it is not a regular file";
    return false;
  }
  mode = unsigned(info.st_mode) & 07777;
  return true;
}

bool write_output_file(const std::string &path, const FileWriter &write, std::string &error) {
  std::string target;
  unsigned mode = 0;
  if (!check_output_file(path, target, mode, error)) return false;
  std::string temp_path = target + ".XXXXXX";
  int fd = g_mkstemp(&temp_path[0]);
  if (fd < 0) {
    error = "could not open " + quoted(path) + " for writing: " + g_strerror(errno);
    return false;
  }
  // mkstemp creates the file private; give it the mode of the file it replaces, or of a plain
  // create.
  fchmod(fd, mode_t(mode));

  bool ok = false;
  std::FILE *file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    error = "could not open " + quoted(path) + " for writing: " + g_strerror(errno);
  } else {
    std::string reason;
    bool written = false;
    try {
      written = write(file, reason);
    } catch (...) {
      std::fclose(file);
      g_unlink(temp_path.c_str());
      throw;
    }
    if (!written) {
      std::fclose(file);
      error = "could not save " + quoted(path) + ": " + reason;
    } else if (std::fclose(file) != 0) {
      error = "could not save " + quoted(path) + ": " + g_strerror(errno);
    } else {
      ok = true;
    }
  }
  if (ok && g_rename(temp_path.c_str(), target.c_str()) != 0) {
    error = "could not save " + quoted(path) + ": " + g_strerror(errno);
    ok = false;
  }
  if (!ok) g_unlink(temp_path.c_str());
  return ok;
}

}  // namespace hostsim
