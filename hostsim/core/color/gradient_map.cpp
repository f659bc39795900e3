// morv-drawable-gradient-map: each pixel's luminance through the context's gradient.
#include <cstddef>

#include "hostsim/context.h"
#include "hostsim/core/color/color_tool.h"
#include "hostsim/gradients.h"

namespace hostsim {
namespace {

// The gradient at 256 positions i / 255, as bytes: red, green, blue and alpha tables.
struct GradientTables {
  // Indexed first by output channel and then by luminance, so channel[3] holds the factor for the
  // pixel's own alpha.
  Table channel[4];
};

GradientTables gradient_tables(const std::string &name) {
  const std::vector<GradientStop> stops = gradient_stops(name);
  GradientTables tables;
  for (int i = 0; i < 256; ++i) {
    const RGBColor color = sample_stops(stops, i / 255.0);
    const double values[4] = {color.r, color.g, color.b, color.a};
    for (int c = 0; c < 4; ++c) tables.channel[c][std::size_t(i)] = table_byte(values[c] * 255.0);
  }
  return tables;
}

// The luminance 0.2126 R + 0.7152 G + 0.0722 B rounded half up, in integers.
template <int Bpp>
HOSTSIM_INLINE void map_pixels(guint8 *__restrict pixels, std::size_t count,
                               const GradientTables &tables) {
  for (std::size_t p = 0; p < count; ++p) {
    guint8 *px = pixels + p * Bpp;
    // The weights sum to 10000, so white gives (2550000 + 5000) / 10000 = 255 and y cannot leave
    // the tables; pure red gives 547130 / 10000 = 54. y must be complete before px[0] is
    // overwritten.
    const unsigned y = (2126u * px[0] + 7152u * px[1] + 722u * px[2] + 5000u) / 10000u;
    px[0] = tables.channel[0][y];
    px[1] = tables.channel[1][y];
    px[2] = tables.channel[2][y];
    // A sample of 255 leaves alpha unchanged; 128 with a sample of 128 gives 16511 / 255 = 64.
    // With three bytes a pixel, px[3] would be the next pixel's red, so that case is compiled out.
    if constexpr (Bpp == 4) px[3] = guint8((unsigned(px[3]) * tables.channel[3][y] + 127u) / 255u);
  }
}

// Alpha is tested once outside the loop, which leaves each instance a constant pixel size.
HOSTSIM_VECTOR_CLONES void gradient_map(guint8 *pixels, std::size_t count, bool alpha,
                                        const GradientTables &tables) {
  if (alpha)
    map_pixels<4>(pixels, count, tables);
  else
    map_pixels<3>(pixels, count, tables);
}

const BuiltinRegistrar gradient_map_procedure{
    {"morv-drawable-gradient-map",
     "Recolours a drawable by its luminance through the context's gradient.",
     "Each pixel inside the selection takes the colour of the context's gradient (as "
     "morv-context-get-gradient names it) at its luminance: with y = round(0.2126 R + 0.7152 "
     "G + 0.0722 B) (0 to 255, rounded half up), the gradient's sample y of 256 evenly spaced "
     "ones (morv-gradient-get-uniform-samples with 256), each rounded half up to bytes. The "
     "pixel's alpha is multiplied by the sample's, (alpha * sample + 127) / 255; a drawable "
     "without alpha takes the colour alone. Only RGB drawables.",
     {filter_drawable_param},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       if (!check.rgb(0)) return check.status();
       const GradientTables tables = gradient_tables(context().gradient);
       return filter_drawable(call, call.id(0),
                              [&](guint8 *pixels, std::size_t count, const Layout &layout) {
                                gradient_map(pixels, count, layout.alpha, tables);
                              });
     }}};

}  // namespace
}  // namespace hostsim
