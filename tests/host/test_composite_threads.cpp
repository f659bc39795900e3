// Compositing on the host's threads: flatten, merge visible (each merge type), merge down,
// anchoring a floating selection and the composite that -o saves give the same bytes at 1, 2, 3
// and 16 threads, on stacks of every layer kind, mode, opacity, offset and mask, for sizes across
// the edges of tiles and of the bands of rows the threads take.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/png_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::Image;
using hostsim::Registry;
using namespace hostsim_test;

class CompositeThreads : public HostTest {
 protected:
  void use_threads(int count) {
    ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(count)), hostsim::SettingResult::ok);
  }
};

// Random bytes, with 0 and 255 (where the arithmetic takes shortcuts) among them.
std::vector<guint8> random_bytes(std::mt19937 &engine, std::size_t count) {
  std::vector<guint8> bytes(count);
  for (std::size_t i = 0; i < count; i += 4) {
    const std::uint32_t word = engine();
    for (std::size_t j = i; j < std::min(count, i + 4); ++j)
      bytes[j] = guint8(word >> (8 * (j - i)));
  }
  for (std::size_t i = 0; i < count; i += 13) bytes[i] = 0;
  for (std::size_t i = 5; i < count; i += 17) bytes[i] = 255;
  return bytes;
}

// A stack over an image of `base` type: an opaque bottom layer, then layers of every kind of
// the base, offset past the edges, in normal, dissolve, behind and blending modes, at several
// opacities, one with a mask applied and one hidden. Made the same every time.
struct Stack {
  gint32 image = -1, top = -1, floating_target = -1;
  gint32 floater = -1;  // a layer of the image in no stack, to float and anchor
};

Stack make_stack(int base, int width, int height) {
  Registry &registry = Registry::instance();
  std::mt19937 engine(std::uint32_t(width * 31 + height * 7 + base));
  Image *image = registry.create_image(width, height, base);
  EXPECT_NE(image, nullptr);
  if (base == 2)
    for (int i = 0; i < 3 * 30; ++i) image->colormap.push_back(guint8(i * 7));
  struct Layer {
    int type_offset;  // 0 without alpha, 1 with
    int mode;
    double opacity;
    int dx, dy, dw, dh;  // offset, and size past the image's
    bool masked, visible;
  };
  const Layer layers[] = {
      {0, hostsim::kModeNormal, 100.0, 0, 0, 0, 0, false, true},
      {1, hostsim::kModeNormal, 70.0, -7, 13, 3, -20, true, true},
      {1, hostsim::kModeMultiply, 100.0, 5, -3, -10, 8, false, true},
      {1, hostsim::kModeDissolve, 60.0, 0, 0, 0, 0, false, true},
      {1, hostsim::kModeBehind, 100.0, 2, 2, -4, -4, false, true},
      {0, hostsim::kModeScreen, 50.0, 1, 0, 0, 0, false, true},
      {1, hostsim::kModeHue, 90.0, 0, 1, 0, -1, false, true},
      {1, hostsim::kModeNormal, 100.0, 0, 0, 0, 0, false, false},
      {1, hostsim::kModeNormal, 35.0, -3, -3, 6, 6, false, true},
  };
  Stack stack;
  stack.image = image->id;
  for (const Layer &entry : layers) {
    const int type = base * 2 + entry.type_offset;
    const int w = std::max(1, width + entry.dw), h = std::max(1, height + entry.dh);
    Drawable *layer = registry.create_layer(*image, "l", w, h, type, entry.opacity, entry.mode);
    EXPECT_NE(layer, nullptr);
    std::vector<guint8> pixels =
        random_bytes(engine, std::size_t(w) * h * std::size_t(layer->pixels.bpp()));
    if (base == 2)  // indexes within the colormap
      for (std::size_t i = 0; i < pixels.size(); i += std::size_t(layer->pixels.bpp()))
        pixels[i] %= 30;
    layer->pixels.write_rect({0, 0, w, h}, pixels.data());
    layer->offset_x = entry.dx;
    layer->offset_y = entry.dy;
    layer->visible = entry.visible;
    EXPECT_TRUE(registry.add_layer(*image, *layer, 0));
    if (entry.masked) {
      Drawable *mask = registry.create_channel(*image, "mask", w, h, 100.0, {0, 0, 0, 1});
      EXPECT_NE(mask, nullptr);
      mask->kind = hostsim::DrawableKind::layer_mask;
      mask->layer_id = layer->id;
      layer->mask_id = mask->id;
      mask->pixels.write_rect({0, 0, w, h}, random_bytes(engine, std::size_t(w) * h).data());
    }
    if (entry.type_offset == 0 && stack.floating_target < 0) stack.floating_target = layer->id;
    stack.top = layer->id;
  }
  Drawable *floater =
      registry.create_layer(*image, "floater", width + 5, height, base * 2 + 1, 80.0, 0);
  EXPECT_NE(floater, nullptr);
  floater->pixels.write_rect(
      {0, 0, width + 5, height},
      random_bytes(engine, std::size_t(width + 5) * height * std::size_t(floater->pixels.bpp()))
          .data());
  floater->offset_x = -2;
  stack.floater = floater->id;
  return stack;
}

// A layer's place, size and pixels, for comparing.
std::vector<guint8> state_of(gint32 layer_id) {
  const Drawable *layer = Registry::instance().drawable(layer_id);
  EXPECT_NE(layer, nullptr);
  if (!layer) return {};
  std::vector<guint8> state = pixels_of(*layer);
  for (int value : {layer->offset_x, layer->offset_y, layer->width, layer->height, layer->type})
    for (int shift = 0; shift < 32; shift += 8) state.push_back(guint8(value >> shift));
  return state;
}

TEST_F(CompositeThreads, EveryCompositeIsTheSameWhateverTheThreadCount) {
  // The bands are about 128 KiB of canvas: 109 rows of 300 RGB pixels, one row of 40000.
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {70, 65}, {300, 250}, {40000, 5}, {3, 20000}};
  struct Operation {
    const char *name;
    std::function<std::vector<guint8>(const Stack &)> run;
  };
  auto merged = [](const RunResult &result) {
    EXPECT_EQ(result.status, STATUS_SUCCESS) << result.error;
    return state_of(result.first_value);
  };
  const Operation operations[] = {
      {"flatten",
       [&](const Stack &s) {
         return merged(run("morv-image-flatten", {int_arg(s.image, PARAM_IMAGE)}));
       }},
      {"merge visible, expand",
       [&](const Stack &s) {
         return merged(
             run("morv-image-merge-visible-layers", {int_arg(s.image, PARAM_IMAGE), int_arg(0)}));
       }},
      {"merge visible, clip to image",
       [&](const Stack &s) {
         return merged(
             run("morv-image-merge-visible-layers", {int_arg(s.image, PARAM_IMAGE), int_arg(1)}));
       }},
      {"merge visible, clip to bottom",
       [&](const Stack &s) {
         return merged(
             run("morv-image-merge-visible-layers", {int_arg(s.image, PARAM_IMAGE), int_arg(2)}));
       }},
      {"merge down",
       [&](const Stack &s) {
         return merged(run("morv-image-merge-down", {int_arg(s.image, PARAM_IMAGE),
                                                     int_arg(s.top, PARAM_LAYER), int_arg(0)}));
       }},
      {"anchor",
       [&](const Stack &s) {
         RunResult attached =
             run("morv-floating-sel-attach",
                 {int_arg(s.floater, PARAM_LAYER), int_arg(s.floating_target, PARAM_DRAWABLE)});
         EXPECT_EQ(attached.status, STATUS_SUCCESS) << attached.error;
         RunResult anchored = run("morv-floating-sel-anchor", {int_arg(s.floater, PARAM_LAYER)});
         EXPECT_EQ(anchored.status, STATUS_SUCCESS) << anchored.error;
         return state_of(s.floating_target);
       }},
      {"composite",
       [&](const Stack &s) {
         hostsim::PixelBuffer out;
         std::string error;
         EXPECT_TRUE(hostsim::composite_image(*Registry::instance().image(s.image), out, error))
             << error;
         out.data.push_back(guint8(out.channels));
         return out.data;
       }},
  };
  for (int base : {0, 1, 2}) {
    for (const Size &size : sizes) {
      for (const Operation &operation : operations) {
        SCOPED_TRACE(testing::Message() << operation.name << ", base type " << base << ", "
                                        << size.width << "x" << size.height);
        std::vector<guint8> one;
        for (int threads : {1, 2, 3, 16}) {
          hostsim::reset();
          use_threads(threads);
          const std::vector<guint8> result =
              operation.run(make_stack(base, size.width, size.height));
          if (threads == 1)
            one = result;
          else
            ASSERT_TRUE(result == one) << threads << " threads";
        }
        EXPECT_FALSE(one.empty());
      }
    }
  }
}

}  // namespace
