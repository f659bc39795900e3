// What the host's filters share: a filter run on a drawable's pixels inside the image's
// selection (partly selected pixels are blended by the selection's value, the whole drawable
// when nothing is selected), and the parameters of a filter's plug-in form.
#ifndef HOSTSIM_CORE_FILTERS_DRAWABLE_FILTER_H
#define HOSTSIM_CORE_FILTERS_DRAWABLE_FILTER_H

#include <functional>

#include "hostsim/pdb.h"
#include "hostsim/png_io.h"
#include "hostsim/store.h"

namespace hostsim {

struct Layout {
  int bpp = 0;
  bool alpha = false;  // the last byte of a pixel is alpha
  int colors() const { return alpha ? bpp - 1 : bpp; }
};

using Filter = std::function<void(PixelBuffer &pixels, const Layout &layout)>;

// Runs `filter` on a copy of the drawable's pixels and writes back what the selection lets
// through. An alpha-locked layer keeps its alpha. Indexed drawables are refused.
MorvStatus filter_drawable(ProcCall &call, gint32 drawable_id, const Filter &filter);

// The plug-in form of a filter names the image too; the drawable must be one of its own.
bool drawable_in_image(ProcCall &call, gint32 image_id, gint32 drawable_id, MorvStatus &status);

inline const ParamSpec run_mode_param{PARAM_INT32, "run-mode",
                                      "The run mode (ignored: filters ask nothing)"};
inline const ParamSpec image_param{PARAM_IMAGE, "image", "The image the drawable belongs to"};
inline const ParamSpec drawable_param{PARAM_DRAWABLE, "drawable", "The drawable to work on"};

}  // namespace hostsim

#endif
