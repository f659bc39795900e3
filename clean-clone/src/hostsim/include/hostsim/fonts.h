// The fonts of the machine as the host lists them, read through fontconfig. Lives in libmorv.
#ifndef HOSTSIM_FONTS_H
#define HOSTSIM_FONTS_H

#include <string>
#include <vector>

namespace hostsim {

// One name per family and style, "Family" for its regular style and "Family Style" for the
// others, sorted; read on first use and again by morv_fonts_refresh.
const std::vector<std::string> &font_names();

}  // namespace hostsim

#endif
