// The filters that run over the host's threads give the same bytes at 1 thread as at 2, 3 and
// many: on sizes that cross tile and band edges (and the groups of bands a blur writes back at
// once), with and without a selection (partly selected pixels too), alpha-locked, gray and RGB,
// with and without alpha; and plug-in-gauss stays within its contract of the exact convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hostsim/control.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::Registry;
using namespace hostsim_test;
using Pixels = std::vector<guint8>;

class FilterThreadsTest : public HostTest {
 protected:
  void use_threads(int count) {
    ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(count)), hostsim::SettingResult::ok);
  }
};

Pixels random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Pixels bytes(count);
  for (guint8 &byte : bytes) byte = guint8(random() & 0xff);
  return bytes;
}

enum class Selection { none, partial, rectangle };

struct Scene {
  int width, height, type;
  Selection selection;
  bool locked;
};

// The scene's layer, offset in an image a little larger than it, filled with noise.
Drawable &make_scene(const Scene &s) {
  Registry &registry = Registry::instance();
  const int base = s.type <= 1 ? 0 : 1;
  hostsim::Image *image = registry.create_image(s.width + 9, s.height + 5, base);
  Drawable *layer = registry.create_layer(*image, "layer", s.width, s.height, s.type, 100.0, 0);
  EXPECT_TRUE(registry.add_layer(*image, *layer, 0));
  layer->offset_x = 5;
  layer->offset_y = 3;
  const Pixels pixels =
      random_bytes(std::size_t(s.width) * s.height * layer->pixels.bpp(), unsigned(s.width));
  layer->pixels.write_rect({0, 0, s.width, s.height}, pixels.data());
  layer->lock_alpha = s.locked;
  Drawable &selection = *registry.drawable(image->selection);
  const int image_width = image->width, image_height = image->height;
  if (s.selection == Selection::partial) {
    // Every value, none in a band on the left (the part starts inside the layer).
    Pixels values = random_bytes(std::size_t(image_width) * image_height, 7);
    for (int y = 0; y < image_height; ++y)
      for (int x = 0; x < image_width / 3 + 6; ++x) values[std::size_t(y) * image_width + x] = 0;
    selection.pixels.write_rect({0, 0, image_width, image_height}, values.data());
  } else if (s.selection == Selection::rectangle) {
    const Pixels all(std::size_t(image_width) * image_height, 255);
    selection.pixels.write_rect({7, 70, image_width / 2, image_height / 2}, all.data());
  }
  return *layer;
}

struct Call {
  std::string label;
  const char *procedure;
  // After the drawable (and for plug-ins the run mode and image): a plug-in's two floats, then
  // its int (0 when left out).
  std::vector<double> values;
};

RunResult run_call(const Call &call, const Drawable &layer) {
  std::vector<ProcParam> args;
  if (std::string(call.procedure).rfind("plug-in-", 0) == 0) {
    args = {int_arg(1),
            int_arg(layer.image_id, PARAM_IMAGE),
            int_arg(layer.id, PARAM_DRAWABLE),
            float_arg(call.values[0]),
            float_arg(call.values[1]),
            int_arg(call.values.size() > 2 ? gint32(call.values[2]) : 0)};
  } else {
    args = {int_arg(layer.id, PARAM_DRAWABLE)};
    for (double value : call.values) args.push_back(int_arg(gint32(value)));
  }
  return run(call.procedure, args);
}

TEST_F(FilterThreadsTest, EveryThreadCountGivesTheSameBytes) {
  const Call calls[] = {
      {"invert", "morv-invert", {}},
      {"desaturate", "morv-desaturate", {}},
      {"desaturate luminosity", "morv-desaturate-full", {1}},
      {"desaturate average", "morv-desaturate-full", {2}},
      {"gauss 0.5", "plug-in-gauss", {0.5, 0.5}},
      {"gauss 3", "plug-in-gauss", {3.0, 3.0}},
      {"gauss 12 across", "plug-in-gauss", {12.0, 0.0}},
      {"gauss 20 down", "plug-in-gauss", {0.0, 20.0}},
      {"gauss 70 (a reach past a band)", "plug-in-gauss", {70.0, 5.0}},
      {"unsharp mask 2 (the direct kernel)", "plug-in-unsharp-mask", {2.0, 1.5, 3}},
      {"unsharp mask 9 (the recursive one)", "plug-in-unsharp-mask", {9.0, 1.0, 0}},
  };
  // 1 x 1; a tile and a pixel; many bands (several groups at 2 and 3 threads); a wide short one.
  const int sizes[][2] = {{1, 1}, {65, 63}, {97, 330}, {200, 70}};
  const Selection selections[] = {Selection::none, Selection::partial, Selection::rectangle};
  for (const Call &call : calls)
    for (const auto &size : sizes)
      for (int type = 0; type <= 3; ++type)
        for (Selection selection : selections)
          for (bool locked : {false, true}) {
            if (locked && type != 1 && type != 3) continue;
            const Scene scene{size[0], size[1], type, selection, locked};
            SCOPED_TRACE(call.label + " " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]) + " type " + std::to_string(type) + " selection " +
                         std::to_string(int(selection)) + (locked ? " locked" : ""));
            Pixels first;
            for (int threads : {1, 2, 3, 16}) {
              hostsim::reset();
              use_threads(threads);
              Drawable &layer = make_scene(scene);
              const Pixels before = pixels_of(layer);
              const RunResult result = run_call(call, layer);
              ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
              const Pixels after = pixels_of(layer);
              if (threads == 1) {
                first = after;
                // Without a selection the run changes the layer (gray has no colour to take).
                const bool gray_desaturated =
                    type >= 2 &&
                    std::string(call.procedure).find("desaturate") != std::string::npos;
                if (selection == Selection::none && size[0] > 1 && !gray_desaturated) {
                  EXPECT_NE(after, before);
                }
              } else {
                ASSERT_EQ(after, first) << "threads " << threads;
              }
              if (locked) {  // the alpha is kept
                for (std::size_t i = layer.pixels.bpp() - 1; i < after.size();
                     i += layer.pixels.bpp())
                  ASSERT_EQ(after[i], before[i]);
              }
            }
          }
}

// The exact convolution of one line with the sampled gaussian of deviation sigma, out to 12
// deviations, the edge values repeated beyond the ends.
std::vector<double> exact_line(const std::vector<double> &line, double sigma) {
  const int n = int(line.size()), reach = int(std::ceil(12.0 * sigma)) + 1;
  std::vector<double> weight(std::size_t(reach) + 1);
  double total = 0.0;
  for (int k = 0; k <= reach; ++k) {
    weight[std::size_t(k)] = std::exp(-double(k) * k / (2.0 * sigma * sigma));
    total += k == 0 ? weight[0] : 2.0 * weight[std::size_t(k)];
  }
  std::vector<double> out(line.size());
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = -reach; k <= reach; ++k)
      sum += weight[std::size_t(std::abs(k))] * line[std::size_t(std::clamp(i + k, 0, n - 1))];
    out[std::size_t(i)] = sum / total;
  }
  return out;
}

// plug-in-gauss on RGB against the exact convolution in doubles: within the 0.2 (of 255) of its
// help before the bytes are rounded, so within 0.7 after.
TEST_F(FilterThreadsTest, TheBlurIsWithinItsContractOfTheExactConvolution) {
  const int width = 150, height = 90;
  for (double radius : {0.3, 1.0, 2.0, 10.0, 50.0, 300.0}) {
    SCOPED_TRACE(radius);
    hostsim::reset();
    Drawable &layer =
        make_layer(width, height, 0, random_bytes(std::size_t(width) * height * 3, 3));
    const Pixels before = pixels_of(layer);
    RunResult result = run("plug-in-gauss", {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE),
                                             int_arg(layer.id, PARAM_DRAWABLE), float_arg(radius),
                                             float_arg(radius), int_arg(0)});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    const Pixels after = pixels_of(layer);
    const double sigma = (radius + 1.0) / std::sqrt(2.0 * std::log(255.0));
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
      std::vector<std::vector<double>> rows(static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) {
        std::vector<double> line(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
          line[std::size_t(x)] = before[(std::size_t(y) * width + x) * 3 + c];
        rows[std::size_t(y)] = exact_line(line, sigma);
      }
      for (int x = 0; x < width; ++x) {
        std::vector<double> column(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) column[std::size_t(y)] = rows[std::size_t(y)][x];
        const std::vector<double> exact = exact_line(column, sigma);
        for (int y = 0; y < height; ++y)
          worst = std::max(
              worst, std::abs(after[(std::size_t(y) * width + x) * 3 + c] - exact[std::size_t(y)]));
      }
    }
    EXPECT_LE(worst, 0.7);
  }
}

// Luminosity in integers, with the formula's doubles deciding its ties, gives what the formula
// gives for every colour: all 2^24 of them in one layer, each mode, RGB and RGBA (the alpha
// kept). The layer is 4099 pixels wide and 4094 high, so that its last column and row of tiles
// are narrow (3 pixels) and short (62 rows), each tile ending on a part of a pixel group.
TEST_F(FilterThreadsTest, DesaturateMatchesItsFormulasOnEveryColour) {
  const int width = 4099, height = 4094;
  const std::size_t count = std::size_t(width) * height;
  for (int type : {0, 1}) {
    const std::size_t bpp = type == 0 ? 3 : 4;
    Pixels colours(count * bpp);
    for (std::size_t p = 0; p < count; ++p) {  // every colour, then the first ones again
      colours[p * bpp] = guint8(p >> 16);
      colours[p * bpp + 1] = guint8(p >> 8);
      colours[p * bpp + 2] = guint8(p);
      if (bpp == 4) colours[p * bpp + 3] = guint8(p * 7 + 3);
    }
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
      hostsim::reset();
      Drawable &layer = make_layer(width, height, type, colours);
      RunResult result =
          run("morv-desaturate-full", {int_arg(layer.id, PARAM_DRAWABLE), int_arg(mode)});
      ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
      const Pixels after = pixels_of(layer);
      std::size_t wrong = 0;
      for (std::size_t p = 0; p < count; ++p) {
        const guint8 *before = &colours[p * bpp], *now = &after[p * bpp];
        const int r = before[0], g = before[1], b = before[2];
        int gray = mode == 1   ? int(std::lround(0.21 * r + 0.72 * g + 0.07 * b))
                   : mode == 2 ? int(std::lround((r + g + b) / 3.0))
                               : (std::max({r, g, b}) + std::min({r, g, b}) + 1) / 2;
        wrong +=
            now[0] != gray || now[1] != gray || now[2] != gray || (bpp == 4 && now[3] != before[3]);
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

}  // namespace
