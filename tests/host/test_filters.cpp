// The filter procedures and "morv-layer-copy" on known pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::Registry;
using namespace hostsim_test;
using Pixels = std::vector<guint8>;

// Runs the filter and layer-copy procedures by name on tiny layers and compares the resulting
// bytes with values worked out by hand. A test makes a layer with make_layer, may write a
// selection with select(), calls run() or gauss(), and reads the result back with pixels_of().
// Filters change their drawable in place, so a new layer is made wherever a test needs the
// original bytes again. Layer types are numbers: 0 RGB, 1 RGBA, 2 gray, 3 gray with alpha and 4
// indexed, which fixes how many bytes each pixel takes in the lists.
class FilterTest : public HostTest {};

ProcParam drawable_arg(const Drawable &drawable) { return int_arg(drawable.id, PARAM_DRAWABLE); }
ProcParam image_arg(const Drawable &drawable) { return int_arg(drawable.image_id, PARAM_IMAGE); }

// Writes the values into the top row of the image's selection from x = 0, one byte to a pixel.
// They are in image coordinates, not the layer's, which matters once a layer has offsets.
void select(const Drawable &drawable, const Pixels &values) {
  hostsim::Image *image = Registry::instance().image(drawable.image_id);
  Drawable *selection = Registry::instance().drawable(image->selection);
  // A fatal assertion in a helper leaves the helper only; the calling test goes on, with the
  // failure recorded.
  ASSERT_NE(selection, nullptr);
  selection->pixels.write_rect({0, 0, int(values.size()), 1}, values.data());
}

// The lists hold the bytes of a layer 2 pixels wide and 1 high, so their length is twice the bytes
// per pixel of the type.
struct PixelCase {
  const char *label;
  int type;
  Pixels before, after;
};

TEST_F(FilterTest, InvertTurnsColoursAndKeepsAlpha) {
  // Colours become 255 minus their value, so 100 gives 155. Alpha stays as it is, and a pixel with
  // alpha 0 has its colour inverted all the same: 10, 20, 30 becomes 245, 235, 225.
  const PixelCase cases[] = {
      {"rgb", 0, {0, 100, 255, 1, 2, 3}, {255, 155, 0, 254, 253, 252}},
      {"rgba", 1, {0, 100, 255, 7, 10, 20, 30, 0}, {255, 155, 0, 7, 245, 235, 225, 0}},
      {"gray", 2, {0, 200}, {255, 55}},
      {"gray-alpha", 3, {0, 200, 200, 0}, {255, 200, 55, 0}},
  };
  for (const PixelCase &c : cases) {
    for (const char *procedure : {"morv-invert", "plug-in-invert"}) {
      SCOPED_TRACE(std::string(c.label) + " " + procedure);
      // Made anew for each procedure: a second inversion of the same layer would bring back the
      // bytes it started with.
      Drawable &layer = make_layer(2, 1, c.type, c.before);
      std::vector<ProcParam> args = {drawable_arg(layer)};
      // The plug-in form takes the run mode and the image before the drawable. Comparing with a
      // std::string compares the text and not the addresses of the literals.
      if (procedure == std::string("plug-in-invert"))
        args = {int_arg(1), image_arg(layer), drawable_arg(layer)};
      RunResult result = run(procedure, args);
      ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
      EXPECT_EQ(pixels_of(layer), c.after);
    }
  }
}

TEST_F(FilterTest, InvertWorksOnChannels) {
  Drawable &layer = make_layer(2, 1, 0, Pixels(6, 0));
  RGBColor black{0, 0, 0, 1};
  Drawable *channel = Registry::instance().create_channel(
      *Registry::instance().image(layer.image_id), "c", 2, 1, 50.0, black);
  // A channel has one byte to a pixel, so two bytes fill it, although the layer of the same image
  // is RGB.
  channel->pixels.write_rect({0, 0, 2, 1}, Pixels{0, 10}.data());
  RunResult result = run("morv-invert", {drawable_arg(*channel)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  EXPECT_EQ(pixels_of(*channel), (Pixels{255, 245}));
}

TEST_F(FilterTest, FiltersWorkInsideTheSelection) {
  // On a layer of zeros the inverted value is 255, so blending by a selection value v gives 255 *
  // v / 255 = v, and the result reads as the selection itself.
  Drawable &layer = make_layer(4, 1, 2, Pixels(4, 0));
  select(layer, {255, 128, 0, 1});
  ASSERT_EQ(run("morv-invert", {drawable_arg(layer)}).status, STATUS_SUCCESS);
  // Partly selected pixels are blended by the selection's value.
  EXPECT_EQ(pixels_of(layer), (Pixels{255, 128, 0, 1}));
}

TEST_F(FilterTest, TheSelectionIsPlacedByTheLayersOffsets) {
  Registry &registry = Registry::instance();
  hostsim::Image *image = registry.create_image(4, 1, 1);
  Drawable *layer = registry.create_layer(*image, "small", 2, 1, 2, 100.0, 0);
  ASSERT_TRUE(registry.add_layer(*image, *layer, 0));
  // The layer covers image pixels 2 and 3, where the selection is 0 and 255, hence the expected
  // {0, 255}. With the offset ignored both pixels would be inverted.
  layer->offset_x = 2;
  select(*layer, {255, 255, 0, 255});  // image pixels 0, 1 and 3
  ASSERT_EQ(run("morv-invert", {drawable_arg(*layer)}).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(*layer), (Pixels{0, 255}));
}

// A filter and a merged shadow holding the same change blend it by the same selection, placed
// by the offsets of the layer a mask belongs to.
TEST_F(FilterTest, FiltersAndTheShadowMergeShareTheSelection) {
  Drawable &layer = make_layer(4, 1, 2, Pixels(4, 0));
  hostsim::Image *image = Registry::instance().image(layer.image_id);
  // The image is widened to 6 so that the 4 pixels of each layer still lie inside it once they are
  // moved right by 2.
  ASSERT_TRUE(morv_image_resize(image->id, 6, 1, 0, 0));
  gint32 filtered_id = morv_layer_create_mask(layer.id, 1);  // black
  gint32 merged_id = morv_layer_new(image->id, "merged", 4, 1, 2, 100.0, 0);
  ASSERT_TRUE(morv_image_add_layer(image->id, merged_id, -1));
  // The mask has to be attached before it is filtered, because it takes its place in the image
  // from the layer. Placed at 0 instead, it would come out as 255, 255, 255, 128.
  ASSERT_TRUE(morv_layer_add_mask(layer.id, filtered_id));
  ASSERT_TRUE(morv_layer_set_offsets(layer.id, 2, 0));
  ASSERT_TRUE(morv_layer_set_offsets(merged_id, 2, 0));
  select(layer, {255, 255, 255, 128, 0, 64});  // image pixels 2 to 5: 255, 128, 0, 64
  Drawable &filtered = *Registry::instance().drawable(filtered_id);
  Drawable &merged = *Registry::instance().drawable(merged_id);
  ASSERT_EQ(run("morv-invert", {drawable_arg(filtered)}).status, STATUS_SUCCESS);
  // The shadow holds 255 everywhere, which is what inverting the black mask proposes, so both ways
  // blend the same change. The comparison also relies on the new layer starting at 0, as its pixel
  // outside the selection must come out 0.
  merged.shadow().write_rect({0, 0, 4, 1}, Pixels(4, 255).data());
  ASSERT_TRUE(morv_drawable_merge_shadow(merged_id, TRUE));
  EXPECT_EQ(pixels_of(filtered), (Pixels{255, 128, 0, 64}));
  EXPECT_EQ(pixels_of(merged), pixels_of(filtered));
}

TEST_F(FilterTest, FiltersRefuseIndexedDrawablesAndForeignOnes) {
  Drawable &indexed = make_layer(1, 1, 4, {0});
  for (const char *procedure : {"morv-invert", "morv-desaturate"}) {
    RunResult result = run(procedure, {drawable_arg(indexed)});
    // An indexed drawable is refused with an execution error, whereas a drawable of another image,
    // further down, is a calling error: there the arguments do not fit together.
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR) << procedure;
    EXPECT_EQ(result.error, std::string(procedure) + ": drawable (ID " +
                                std::to_string(indexed.id) +
                                ") is indexed; only RGB and gray drawables can be filtered");
  }
  // Each make_layer call puts its layer into an image of its own, so the second layer is foreign
  // to the first one's image.
  Drawable &one = make_layer(1, 1, 0, {1, 2, 3});
  Drawable &other = make_layer(1, 1, 0, {1, 2, 3});
  RunResult foreign = run("plug-in-invert", {int_arg(1), image_arg(one), drawable_arg(other)});
  EXPECT_EQ(foreign.status, STATUS_CALLING_ERROR);
  EXPECT_EQ(foreign.error, "plug-in-invert: drawable (ID " + std::to_string(other.id) +
                               ") does not belong to image (ID " + std::to_string(one.image_id) +
                               ")");
  EXPECT_EQ(pixels_of(other), (Pixels{1, 2, 3}));
}

TEST_F(FilterTest, DesaturateByEachFormula) {
  struct Case {
    int mode;
    guint8 gray;
  } cases[] = {{0, 125}, {1, 118}, {2, 117}};  // of (200, 100, 50)
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // The alpha of 9 must come through each formula unchanged.
    Drawable &layer = make_layer(1, 1, 1, {200, 100, 50, 9});
    RunResult result = run("morv-desaturate-full", {drawable_arg(layer), int_arg(c.mode)});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    EXPECT_EQ(pixels_of(layer), (Pixels{c.gray, c.gray, c.gray, 9}));
  }
  Drawable &layer = make_layer(1, 1, 0, {200, 100, 50});
  // The procedure without a mode argument gives 125, the result of mode 0.
  ASSERT_EQ(run("morv-desaturate", {drawable_arg(layer)}).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(layer), (Pixels{125, 125, 125}));

  // Gray has no colour to remove; the call succeeds and leaves the bytes alone instead of refusing
  // the layer.
  Drawable &gray = make_layer(2, 1, 2, {3, 4});
  ASSERT_EQ(run("morv-desaturate", {drawable_arg(gray)}).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(gray), (Pixels{3, 4}));

  RunResult bad = run("morv-desaturate-full", {drawable_arg(layer), int_arg(3)});
  EXPECT_EQ(bad.status, STATUS_CALLING_ERROR);
  EXPECT_EQ(bad.error, "morv-desaturate-full: desaturate-mode 3 is not 0, 1 or 2");
}

// Supplies the run mode and image that the plug-in expects first. Method 0 is IIR and 1 is RLE;
// other values are refused.
RunResult gauss(const Drawable &drawable, double horizontal, double vertical, int method = 0) {
  return run("plug-in-gauss", {int_arg(1), image_arg(drawable), drawable_arg(drawable),
                               float_arg(horizontal), float_arg(vertical), int_arg(method)});
}

TEST_F(FilterTest, GaussSpreadsAPointSymmetricallyAndKeepsItsSum) {
  // The 10 pixels on each side of the point are more than the blur reaches at radius 3, so nothing
  // is lost at the edges and the sum can be compared with 255.
  const int size = 21, centre = 10;
  Pixels point(size * size, 0);
  point[centre * size + centre] = 255;
  Drawable &layer = make_layer(size, size, 2, point);
  ASSERT_EQ(gauss(layer, 3.0, 3.0).status, STATUS_SUCCESS);
  Pixels out = pixels_of(layer);
  auto at = [&](int x, int y) { return int(out[std::size_t(y) * size + x]); };
  EXPECT_LT(at(centre, centre), 255);
  EXPECT_GT(at(centre + 1, centre), 0);
  // Radius 3 means a deviation of 4 / sqrt(2 ln 255), about 1.2, so the centre comes to about 28
  // and its neighbours at distances 1 and 2 to about 20 and 7.
  EXPECT_GT(at(centre, centre), at(centre + 1, centre));
  EXPECT_GT(at(centre + 1, centre), at(centre + 2, centre));
  int sum = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      sum += at(x, y);
      // Swapping x and y must give the same byte, so the horizontal and vertical passes have to
      // treat the point alike; the next check mirrors it left to right.
      EXPECT_EQ(at(x, y), at(y, x));
      EXPECT_EQ(at(x, y), at(2 * centre - x, y));
    }
  }
  EXPECT_NEAR(sum, 255, 25);             // only rounding of each pixel is lost
  EXPECT_EQ(at(centre + 5, centre), 0);  // beyond the radius and its one pixel of tail
}

TEST_F(FilterTest, GaussBlursOnlyTheDirectionsWithARadius) {
  const int size = 9, centre = 4;
  Pixels point(size * size, 0);
  point[centre * size + centre] = 255;
  Drawable &layer = make_layer(size, size, 2, point);
  // Blurs across only, and with method 1, so that method is exercised as well. The pixel to the
  // right must gain from the point while the one below stays at 0.
  ASSERT_EQ(gauss(layer, 2.0, 0.0, 1).status, STATUS_SUCCESS);
  Pixels out = pixels_of(layer);
  EXPECT_GT(out[centre * size + centre + 1], 0);
  EXPECT_EQ(out[(centre + 1) * size + centre], 0);

  Drawable &untouched = make_layer(size, size, 2, point);
  // Two zero radii are a valid request that changes nothing, not an error.
  ASSERT_EQ(gauss(untouched, 0.0, 0.0).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(untouched), point);

  // A flat area must stay flat up to its borders. Weights that did not add up to one, or zeros
  // taken in from beyond the edge, would move some bytes away from 77.
  Drawable &flat = make_layer(70, 3, 0, Pixels(70 * 3 * 3, 77));
  ASSERT_EQ(gauss(flat, 5.0, 5.0).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(flat), Pixels(70 * 3 * 3, 77));
}

TEST_F(FilterTest, GaussTakesNoColourFromTransparentPixels) {
  // Opaque red, fully transparent green, opaque red. Colours have to be weighted by alpha for the
  // green to drop out of the average.
  const Pixels before = {255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255};
  Drawable &layer = make_layer(3, 1, 1, before);
  ASSERT_EQ(gauss(layer, 2.0, 0.0).status, STATUS_SUCCESS);
  Pixels out = pixels_of(layer);
  EXPECT_EQ(out[4], 255);  // the middle pixel takes its neighbours' red
  EXPECT_EQ(out[5], 0);    // and none of its own invisible green
  // Alpha itself is blurred too: the middle pixel gains some from its neighbours, and the first
  // pixel loses some to the middle.
  EXPECT_GT(out[7], 0);
  EXPECT_LT(out[3], 255);

  Drawable &locked = make_layer(3, 1, 1, before);
  // With alpha locked the same blur must leave the three alpha bytes, at positions 3, 7 and 11,
  // exactly as they were.
  locked.lock_alpha = true;
  ASSERT_EQ(gauss(locked, 2.0, 0.0).status, STATUS_SUCCESS);
  Pixels kept = pixels_of(locked);
  EXPECT_EQ((Pixels{kept[3], kept[7], kept[11]}), (Pixels{255, 0, 255}));
}

TEST_F(FilterTest, GaussGivesRgbaAndGrayAlphaTheSameBlur) {
  // RGBA pixels go four at a time through their own loops; gray and alpha pixels through the
  // general ones. The same grays and alphas must come out the same.
  const int width = 11, height = 3;  // two groups of four and a rest
  Pixels rgba, gray_alpha;
  for (int i = 0; i < width * height; ++i) {
    // Uneven grays, with each fifth pixel fully transparent, so that the weighting by alpha
    // matters in both kinds of loop.
    const guint8 gray = guint8(i * 37 % 256), alpha = guint8(i % 5 == 0 ? 0 : i * 53 % 256);
    rgba.insert(rgba.end(), {gray, gray, gray, alpha});
    gray_alpha.insert(gray_alpha.end(), {gray, alpha});
  }
  Drawable &colour = make_layer(width, height, 1, rgba);
  Drawable &gray = make_layer(width, height, 3, gray_alpha);
  ASSERT_EQ(gauss(colour, 2.0, 1.0).status, STATUS_SUCCESS);
  ASSERT_EQ(gauss(gray, 2.0, 1.0).status, STATUS_SUCCESS);
  const Pixels blurred_colour = pixels_of(colour), blurred_gray = pixels_of(gray);
  Pixels as_gray;
  for (std::size_t p = 0; p < blurred_colour.size(); p += 4) {
    // Red and blue started equal and must end equal, otherwise the colours of one pixel were not
    // treated alike. The green byte is not compared.
    EXPECT_EQ(blurred_colour[p], blurred_colour[p + 2]) << p;
    as_gray.insert(as_gray.end(), {blurred_colour[p], blurred_colour[p + 3]});
  }
  EXPECT_EQ(as_gray, blurred_gray);
  // Guards against both blurs agreeing merely because neither did anything.
  EXPECT_NE(blurred_gray, gray_alpha);
}

TEST_F(FilterTest, GaussRefusesBadArguments) {
  Drawable &layer = make_layer(2, 2, 2, Pixels(4, 50));
  // One bad argument at a time, with a negative horizontal and a too large vertical radius, so
  // that both radii are seen to be checked.
  struct Case {
    double horizontal, vertical;
    int method;
    std::string error;
  } cases[] = {
      {1.0, 1.0, 2, "plug-in-gauss: method 2 is not 0 (IIR) or 1 (RLE)"},
      {-1.0, 1.0, 0, "plug-in-gauss: the radii must be from 0 to 262144"},
      {1.0, 1e9, 0, "plug-in-gauss: the radii must be from 0 to 262144"},
  };
  for (const Case &c : cases) {
    RunResult result = gauss(layer, c.horizontal, c.vertical, c.method);
    EXPECT_EQ(result.status, STATUS_CALLING_ERROR);
    EXPECT_EQ(result.error, c.error);
  }
  // Checked once after the three refusals, since they share the layer: none of them may have
  // written to it.
  EXPECT_EQ(pixels_of(layer), Pixels(4, 50));
}

TEST_F(FilterTest, GaussWithAHugeRadiusAveragesTheWholeLine) {
  // Edge values are repeated beyond the ends, so with so wide a blur each pixel sees 0 on nearly
  // half of the weight and 200 on the rest, which rounds to 100 for both.
  Drawable &layer = make_layer(2, 1, 2, {0, 200});
  ASSERT_EQ(gauss(layer, 100000.0, 0.0).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(layer), (Pixels{100, 100}));
}

TEST_F(FilterTest, LayerCopyCopiesPixelsAndSettingsIntoNoStack) {
  Registry &registry = Registry::instance();
  Drawable &layer = make_layer(2, 1, 0, {1, 2, 3, 4, 5, 6});
  // Settings are given values that stand out, so that a copy that fell back on defaults would be
  // noticed.
  layer.offset_x = 3;
  layer.offset_y = -2;
  layer.opacity = 40.0;
  layer.mode = 3;
  layer.visible = false;
  struct Case {
    int add_alpha;
    int type;
    // Without added alpha the copy keeps type 0 and its bytes. With it the type becomes 1 and each
    // pixel gets an alpha of 255, so the copy looks the same.
    Pixels pixels;
  } cases[] = {{0, 0, {1, 2, 3, 4, 5, 6}}, {1, 1, {1, 2, 3, 255, 4, 5, 6, 255}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.add_alpha);
    RunResult result =
        run("morv-layer-copy", {int_arg(layer.id, PARAM_LAYER), int_arg(c.add_alpha)});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    Drawable *copy = registry.drawable(result.first_value);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, layer.id);
    EXPECT_EQ(copy->image_id, layer.image_id);
    EXPECT_EQ(copy->name, "layer copy");
    EXPECT_EQ(copy->type, c.type);
    EXPECT_EQ(pixels_of(*copy), c.pixels);
    EXPECT_EQ(copy->offset_x, 3);
    EXPECT_EQ(copy->offset_y, -2);
    EXPECT_EQ(copy->opacity, 40.0);
    EXPECT_EQ(copy->mode, 3);
    EXPECT_FALSE(copy->visible);
    // The copy belongs to the image but is not in its layer stack; adding it there is left to the
    // caller.
    EXPECT_FALSE(registry.is_attached(*copy));
  }
  EXPECT_EQ(registry.image(layer.image_id)->layers, std::vector<gint32>{layer.id});

  // A layer that has alpha keeps its type.
  Drawable &with_alpha = make_layer(1, 1, 3, {7, 8});
  // Asking for alpha on a layer that has it is no error and adds no second alpha byte: type 3
  // stays 3 and the two bytes stay as they are.
  RunResult kept = run("morv-layer-copy", {int_arg(with_alpha.id, PARAM_LAYER), int_arg(1)});
  ASSERT_EQ(kept.status, STATUS_SUCCESS) << kept.error;
  EXPECT_EQ(registry.drawable(kept.first_value)->type, 3);
  EXPECT_EQ(pixels_of(*registry.drawable(kept.first_value)), (Pixels{7, 8}));
}

TEST_F(FilterTest, LayerCopyCopiesTheMask) {
  Registry &registry = Registry::instance();
  Drawable &layer = make_layer(2, 1, 0, {1, 2, 3, 4, 5, 6});
  gint32 mask_id = morv_layer_create_mask(layer.id, 0);
  ASSERT_TRUE(morv_layer_add_mask(layer.id, mask_id));
  // Bytes written by hand, so that a mask made anew for the copy could not be mistaken for a
  // copied one.
  registry.drawable(mask_id)->pixels.write_rect({0, 0, 2, 1}, Pixels{9, 200}.data());
  layer.apply_mask = false;

  RunResult result = run("morv-layer-copy", {int_arg(layer.id, PARAM_LAYER), int_arg(0)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  Drawable *copy = registry.drawable(result.first_value);
  ASSERT_NE(copy->mask_id, -1);
  // The copy needs a mask of its own, since a mask points back to one layer through layer_id. The
  // checks below follow that link for the copy's mask and for the original's.
  EXPECT_NE(copy->mask_id, mask_id);
  Drawable *copied_mask = registry.drawable(copy->mask_id);
  EXPECT_EQ(copied_mask->layer_id, copy->id);
  EXPECT_EQ(pixels_of(*copied_mask), (Pixels{9, 200}));
  EXPECT_FALSE(copy->apply_mask);
  EXPECT_EQ(registry.drawable(mask_id)->layer_id, layer.id);
}

TEST_F(FilterTest, LayerCopyRefusesWhatIsNoLayer) {
  Drawable &layer = make_layer(1, 1, 0, {1, 2, 3});
  hostsim::Image *image = Registry::instance().image(layer.image_id);
  // The selection is a drawable of the image but not a layer, so finding a drawable under the ID
  // is not enough. Either error status is accepted here.
  EXPECT_NE(run("morv-layer-copy", {int_arg(image->selection, PARAM_LAYER), int_arg(0)}).status,
            STATUS_SUCCESS);
  EXPECT_EQ(morv_layer_copy(image->selection, FALSE), -1);
  EXPECT_EQ(morv_layer_copy(image->id, FALSE), -1);
  // The same function does succeed on a real layer, which shows that the refusals come from the
  // IDs and not from the call. The type goes from 0 to 1 for the added alpha.
  gint32 copy = morv_layer_copy(layer.id, TRUE);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(Registry::instance().drawable(copy)->type, 1);
}

}  // namespace
