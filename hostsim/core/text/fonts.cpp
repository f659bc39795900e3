// Fonts: the machine's fonts through fontconfig, their listing and their procedures.
#include "hostsim/fonts.h"

#include <fontconfig/fontconfig.h>

#include <set>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/name_filter.h"
#include "hostsim/core/text/text_layout.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Tells a family's plain face from the rest, which decides whether read_fonts adds the style to
// the name. The match is exact: "DejaVu Sans" in "Book" is listed as "DejaVu Sans", in "Bold" as
// "DejaVu Sans Bold".
bool is_regular_style(const std::string &style) {
  return style == "Regular" || style == "Book" || style == "Normal" || style == "Roman";
}

// Each read loads fontconfig's configuration and font directories afresh into a configuration
// of its own, released again, so that fontconfig keeps nothing of the host's between reads.
// False when fontconfig cannot list anything.
bool read_fonts(std::vector<std::string> &names) {
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
  // The empty pattern matches every font. If the pattern or the object set could not be made,
  // fonts stays null and the cleanup below serves all the failures alike.
  FcFontSet *fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  if (!fonts) {
    FcConfigDestroy(config);
    return false;
  }
  // The set merges fonts of the same name, such as one style in two files, and leaves the names
  // sorted by bytes.
  std::set<std::string> unique;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8 *family = nullptr, *style = nullptr;
    // A font without a family has nothing to be listed by. The strings belong to the pattern, so
    // they are copied into name before the font set is destroyed.
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    std::string name = reinterpret_cast<const char *>(family);
    if (FcPatternGetString(fonts->fonts[i], FC_STYLE, 0, &style) == FcResultMatch &&
        !is_regular_style(reinterpret_cast<const char *>(style)))
      name += std::string(" ") + reinterpret_cast<const char *>(style);
    unique.insert(name);
  }
  FcFontSetDestroy(fonts);
  FcConfigDestroy(config);
  names.assign(unique.begin(), unique.end());
  return true;
}

// read tells a list that was read and came out empty from one not read yet.
struct FontList {
  bool read = false;
  std::vector<std::string> names;
};

FontList &font_list() {
  static FontList *list = new FontList;  // never destroyed: used during exit
  return *list;
}

bool refresh() {
  // Reading into a local list first keeps the old names, and the fonts text is drawn with, when
  // the read fails.
  std::vector<std::string> names;
  if (!read_fonts(names)) return false;
  font_list().names = std::move(names);
  font_list().read = true;
  reload_text_fonts();
  return true;
}

const BuiltinRegistrar refresh_procedure{
    {"morv-fonts-refresh",
     "Reads the fonts again.",
     "Reads the machine's fonts again, so that fonts installed since are listed.",
     {},
     {},
     [](ProcCall &call) {
       if (!refresh()) return call.fail("morv-fonts-refresh: the fonts could not be read");
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar list_procedure{
    {"morv-fonts-get-list",
     "Lists the fonts.",
     "Returns the names of the fonts that the regular expression matches (all of them for "
     "null): the family for its regular style, the family and the style for the others.",
     {{PARAM_STRING, "filter", "A regular expression, or null"}},
     {{PARAM_INT32, "num-fonts", "The number of names"},
      {PARAM_STRINGARRAY, "font-list", "The fonts' names"}},
     [](ProcCall &call) { return names_result(call, font_names()); }}};

}  // namespace

// Reads the fonts on the first call and keeps them until refresh() replaces them. A failed read
// leaves read false, so the next call tries again. The reference is to the shared list, whose
// strings a refresh replaces.
const std::vector<std::string> &font_names() {
  FontList &list = font_list();
  if (!list.read) list.read = read_fonts(list.names);
  return list.names;
}

}  // namespace hostsim

extern "C" {

gboolean morv_fonts_refresh(void) try {
  if (hostsim::enter(__func__)) return FALSE;
  return hostsim::refresh();
}
HOSTSIM_CATCH(FALSE)

gchar **morv_fonts_get_list(const gchar *filter, gint *num_fonts) try {
  // Set before anything can return, so that a call that ends early reports 0 names with its null.
  if (num_fonts) *num_fonts = 0;
  if (hostsim::enter(__func__, filter)) return nullptr;
  return hostsim::filtered_name_array(filter, hostsim::font_names(), num_fonts);
}
HOSTSIM_CATCH(nullptr)

}  // extern "C"
