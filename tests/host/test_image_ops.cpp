// Image operations at their limits: refused changes leave the image as it was.
#include <climits>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/store.h"

using hostsim::Registry;

namespace {

// Fixture for tests that call the public image functions and then look at the host's own records
// through the registry. That lets a test see that a refused call left sizes, offsets and layers
// alone, not just that it returned false.
class ImageOpsTest : public HostTest {
 protected:
  // Adds the layer before moving it, so its offsets are set while it belongs to the image. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  gint32 stacked_layer(gint32 image, int width, int height, int x = 0, int y = 0) {
    gint32 layer = morv_layer_new(image, "layer", width, height, 1, 100.0, 0);
    EXPECT_TRUE(morv_image_add_layer(image, layer, -1));
    EXPECT_TRUE(morv_layer_set_offsets(layer, x, y));
    return layer;
  }
  // Looks the drawable up anew at each call, so a test reads the state after the latest operation.
  // The result is dereferenced unchecked: the id must be that of a live drawable.
  const hostsim::Drawable &drawable(gint32 id) { return *Registry::instance().drawable(id); }
};

TEST_F(ImageOpsTest, ScaleRefusedWhenALayerWouldOutgrowTheLimit) {
  gint32 image = morv_image_new(10, 10, 0);
  gint32 wide = stacked_layer(image, 100000, 1);
  gint32 small = stacked_layer(image, 2, 2);
  // Going from 10 to 30 triples widths: 100000 would become 300000, past the limit of 262144
  // pixels a side. The small layer would fit at 6, yet must stay at 2, so no layer may be changed
  // before all have been checked.
  EXPECT_FALSE(morv_image_scale(image, 30, 10));
  EXPECT_EQ(morv_image_width(image), 10);
  EXPECT_EQ(drawable(wide).width, 100000);
  EXPECT_EQ(drawable(small).width, 2);
  // Doubling gives 200000, which is within the limit, so the same image scales once the factor is
  // smaller.
  EXPECT_TRUE(morv_image_scale(image, 20, 10));
  EXPECT_EQ(drawable(wide).width, 200000);
  EXPECT_EQ(drawable(small).width, 4);
}

TEST_F(ImageOpsTest, ResizeRefusesOffsetsLeavingTheIntRange) {
  gint32 image = morv_image_new(10, 10, 0);
  gint32 far = stacked_layer(image, 1, 1, INT_MAX - 5, 0);
  // The shift of 10 would put the layer at INT_MAX + 5. The refusal has to come before the image
  // takes its new size, hence the width check after it.
  EXPECT_FALSE(morv_image_resize(image, 20, 20, 10, 0));
  EXPECT_EQ(morv_image_width(image), 10);
  EXPECT_EQ(drawable(far).offset_x, INT_MAX - 5);
  // A shift the other way stays in range: INT_MAX - 5 - 10 is INT_MAX - 15.
  EXPECT_TRUE(morv_image_resize(image, 20, 20, -10, 0));
  EXPECT_EQ(drawable(far).offset_x, INT_MAX - 15);
}

TEST_F(ImageOpsTest, MergeRefusedWhenTheResultWouldBeTooLarge) {
  gint32 image = morv_image_new(10, 10, 0);
  gint32 left = stacked_layer(image, 1, 1, 0, 0);
  gint32 right = stacked_layer(image, 1, 1, 300000, 0);
  // The two layers span x from 0 to 300001, so a layer covering both would be too wide. The call
  // returns -1 and both sources must survive.
  EXPECT_EQ(morv_image_merge_visible_layers(image, 0), -1);
  EXPECT_TRUE(morv_drawable_is_valid(left));
  EXPECT_TRUE(morv_drawable_is_valid(right));
  gint32 clipped = morv_image_merge_visible_layers(image, 1);  // clipped to the image it fits
  // A failed merge returns -1, which drawable() below could not look up.
  ASSERT_GT(clipped, 0);
  EXPECT_EQ(drawable(clipped).width, 10);
  EXPECT_FALSE(morv_drawable_is_valid(right));
}

TEST_F(ImageOpsTest, CropBoundsAndLayersOutside) {
  gint32 image = morv_image_new(10, 8, 0);
  gint32 inside = stacked_layer(image, 10, 8);
  gint32 outside = stacked_layer(image, 2, 2, -5, -5);
  // Each row is width, height, x offset, y offset against a 10 x 8 image: zero width, wider than
  // the image, 4 + 7 = 11 past the right edge, a negative offset, and taller than the image.
  const int refused[][4] = {{0, 4, 0, 0}, {11, 4, 0, 0}, {4, 4, 7, 0}, {4, 4, -1, 0}, {4, 9, 0, 0}};
  for (const auto &args : refused)
    EXPECT_FALSE(morv_image_crop(image, args[0], args[1], args[2], args[3])) << args[0];
  // Five refusals in a row must not have dropped the layer that a successful crop removes.
  EXPECT_TRUE(morv_drawable_is_valid(outside));
  EXPECT_TRUE(morv_image_crop(image, 4, 4, 6, 4));  // the bottom right corner
  // This layer spans -5 to -3 on both axes and shares no pixel with the cropped area, so the crop
  // deletes it instead of leaving it empty.
  EXPECT_FALSE(morv_drawable_is_valid(outside));
  // The area starts at x = 6 of a layer 10 wide, leaving 4 columns. The layer is trimmed to them
  // and lands at offset 0, not at -6.
  EXPECT_EQ(drawable(inside).width, 4);
  EXPECT_EQ(drawable(inside).offset_x, 0);
}

// Masks share their layer's offsets through every image geometry change.
TEST_F(ImageOpsTest, MasksFollowTheirLayersThroughImageGeometry) {
  gint32 image = morv_image_new(20, 20, 0);
  gint32 layer = stacked_layer(image, 10, 10, 4, 6);
  gint32 mask = morv_layer_create_mask(layer, 0);
  ASSERT_GT(mask, 0);
  ASSERT_TRUE(morv_layer_add_mask(layer, mask));
  // Captures ids by reference and fetches both drawables on each call, so it compares the state
  // after the step it is given. Offsets and size must all agree.
  auto expect_mask_on_layer = [&](const char *step) {
    EXPECT_EQ(drawable(mask).offset_x, drawable(layer).offset_x) << step;
    EXPECT_EQ(drawable(mask).offset_y, drawable(layer).offset_y) << step;
    EXPECT_EQ(drawable(mask).width, drawable(layer).width) << step;
    EXPECT_EQ(drawable(mask).height, drawable(layer).height) << step;
  };
  ASSERT_TRUE(morv_image_resize(image, 30, 30, 3, -2));
  EXPECT_EQ(drawable(layer).offset_x, 7);
  EXPECT_EQ(drawable(layer).offset_y, 4);
  expect_mask_on_layer("resize");
  // The layer now covers x 7 to 17 and y 4 to 14, and the crop starts at (9, 5). It cuts the
  // layer's left and top edges, so the layer ends at offset 0, 0 and its mask must be trimmed
  // alike.
  ASSERT_TRUE(morv_image_crop(image, 10, 10, 9, 5));
  EXPECT_EQ(drawable(layer).offset_x, 0);
  EXPECT_EQ(drawable(layer).offset_y, 0);
  expect_mask_on_layer("crop");
  // Moves the layer off the origin, because scaling an offset of 0 would prove nothing: from 12 to
  // 24 the offset 1 becomes 2.
  ASSERT_TRUE(morv_image_resize(image, 12, 12, 1, 1));
  ASSERT_TRUE(morv_image_scale(image, 24, 24));
  EXPECT_EQ(drawable(layer).offset_x, 2);
  expect_mask_on_layer("scale");
  ASSERT_TRUE(morv_image_resize_to_layers(image));
  expect_mask_on_layer("resize to layers");
}

TEST_F(ImageOpsTest, ResizeToLayersRefusesLayersAtTheLowestOffset) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "y" : "x");
    gint32 image = morv_image_new(4, 4, 0);
    gint32 layer = stacked_layer(image, 4, 4);
    // Bringing this layer to the origin needs a shift of 2147483648, one more than a gint32 holds.
    // From G_MININT32 + 1 the shift is 2147483647, which still fits.
    ASSERT_TRUE(
        morv_layer_set_offsets(layer, vertical ? 0 : G_MININT32, vertical ? G_MININT32 : 0));
    EXPECT_FALSE(morv_image_resize_to_layers(image));
    EXPECT_EQ(Registry::instance().image(image)->width, 4);
    EXPECT_EQ(drawable(layer).offset_x, vertical ? 0 : G_MININT32);
    // One pixel up the range, it fits: the layer moves to the origin.
    ASSERT_TRUE(morv_layer_set_offsets(layer, vertical ? 0 : G_MININT32 + 1,
                                       vertical ? G_MININT32 + 1 : 0));
    ASSERT_TRUE(morv_image_resize_to_layers(image));
    EXPECT_EQ(drawable(layer).offset_x, 0);
    EXPECT_EQ(drawable(layer).offset_y, 0);
  }
}

TEST_F(ImageOpsTest, DuplicateKeepsTattoosAndGivesNewIds) {
  gint32 image = morv_image_new(4, 4, 0);
  gint32 layer = stacked_layer(image, 4, 4);
  gint32 copy = morv_image_duplicate(image);
  // Ids are handed out upwards, so the copy's is greater than the source's. The check also stops
  // the test before a failed id is looked up.
  ASSERT_GT(copy, image);
  const hostsim::Image &duplicate = *Registry::instance().image(copy);
  ASSERT_EQ(duplicate.layers.size(), 1u);
  EXPECT_NE(duplicate.layers[0], layer);
  EXPECT_EQ(drawable(duplicate.layers[0]).tattoo, drawable(layer).tattoo);
  // The tattoo is now shared by two layers, so a lookup has to stay within the image it is given:
  // asked on the copy, it finds the copy's layer.
  EXPECT_EQ(morv_image_get_layer_by_tattoo(copy, gint(drawable(layer).tattoo)),
            duplicate.layers[0]);
  EXPECT_EQ(morv_image_get_tattoo_state(copy), morv_image_get_tattoo_state(image));
}

}  // namespace
