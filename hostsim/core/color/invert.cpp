// Inverting the colours of a drawable: morv-invert and its plug-in form plug-in-invert.
#include <cstddef>

#include "hostsim/core/filters/drawable_filter.h"

namespace hostsim {
namespace {

void invert(PixelBuffer &pixels, const Layout &layout) {
  for (std::size_t p = 0; p < pixels.data.size(); p += std::size_t(layout.bpp))
    for (int c = 0; c < layout.colors(); ++c)
      pixels.data[p + std::size_t(c)] = guint8(255 - pixels.data[p + std::size_t(c)]);
}

const BuiltinRegistrar invert_procedure{
    {"morv-invert",
     "Inverts the colours of a drawable.",
     "Replaces every colour value v by 255 - v inside the selection (the whole drawable when "
     "nothing is selected); alpha stays. Indexed drawables are refused.",
     {drawable_param},
     {},
     [](ProcCall &call) { return filter_drawable(call, call.id(0), invert); }}};

const BuiltinRegistrar invert_plugin_procedure{
    {"plug-in-invert",
     "Inverts the colours of a drawable.",
     "The plug-in form of morv-invert.",
     {run_mode_param, image_param, drawable_param},
     {},
     [](ProcCall &call) {
       MorvStatus status;
       if (!drawable_in_image(call, call.id(1), call.id(2), status)) return status;
       return filter_drawable(call, call.id(2), invert);
     }}};

}  // namespace
}  // namespace hostsim
