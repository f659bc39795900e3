// Inverting the colours of a drawable: morv-invert and its plug-in form plug-in-invert.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/vector_width.h"

namespace hostsim {
namespace {

// Every colour byte v becomes 255 - v, that is v ^ 255: four bytes at a time, the alpha bytes
// of the pattern left as they are.
HOSTSIM_VECTOR_CLONES void invert_bytes(guint8 *bytes, std::size_t size, std::uint32_t pattern) {
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    word ^= pattern;
    std::memcpy(bytes + i, &word, 4);
  }
  for (; i < size; ++i) bytes[i] ^= guint8(pattern >> (8 * (i % 4)));
}

void invert(guint8 *pixels, std::size_t count, const Layout &layout) {
  // The pattern of a pixel's colour bytes over four bytes (little-endian): one of 2 or 4
  // bytes with alpha last; every byte of 1 or 3 bytes without alpha.
  std::uint32_t pattern = 0xffffffffu;
  if (layout.alpha) pattern = layout.bpp == 2 ? 0x00ff00ffu : 0x00ffffffu;
  if (layout.alpha && layout.bpp != 2 && layout.bpp != 4) {  // not a layout the host makes
    for (std::size_t p = 0; p < count * std::size_t(layout.bpp); p += std::size_t(layout.bpp))
      for (int c = 0; c < layout.colors(); ++c) pixels[p + std::size_t(c)] ^= 0xff;
    return;
  }
  invert_bytes(pixels, count * std::size_t(layout.bpp), pattern);
}

const BuiltinRegistrar invert_procedure{
    {"morv-invert",
     "Inverts the colours of a drawable.",
     "Replaces every colour value v by 255 - v inside the selection (the whole drawable when "
     "nothing is selected); alpha stays. Indexed drawables are refused.",
     {filter_drawable_param},
     {},
     [](ProcCall &call) { return filter_drawable(call, call.id(0), invert); }}};

const BuiltinRegistrar invert_plugin_procedure{
    {"plug-in-invert",
     "Inverts the colours of a drawable.",
     "The plug-in form of morv-invert.",
     {run_mode_param, filter_image_param, filter_drawable_param},
     {},
     [](ProcCall &call) {
       MorvStatus status;
       if (!drawable_in_image(call, call.id(1), call.id(2), status)) return status;
       return filter_drawable(call, call.id(2), invert);
     }}};

}  // namespace
}  // namespace hostsim
