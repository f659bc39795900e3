// The object registry through the host's entry points: IDs, kinds, stacks, deletion, handles.
#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/store.h"

using hostsim::Registry;

namespace {

class RegistryTest : public HostTest {
 protected:
  gint32 new_layer(gint32 image, int type = 1, int width = 10, int height = 10) {
    return morv_layer_new(image, "layer", width, height, type, 100.0, 0);
  }
  gint32 selection_of(gint32 image) { return Registry::instance().image(image)->selection; }
  std::vector<gint32> layer_stack(gint32 image) {
    return Registry::instance().image(image)->layers;
  }
  bool add_layer(gint32 image_id, gint32 layer_id, int position) {
    hostsim::Image *image = Registry::instance().image(image_id);
    hostsim::Drawable *layer = Registry::instance().drawable(layer_id);
    return image && layer && Registry::instance().add_layer(*image, *layer, position);
  }
};

struct Kinds {
  bool image, drawable, layer, channel, mask, display, vectors;
};

Kinds kinds_of(gint32 id) {
  return {bool(morv_image_is_valid(id)),         bool(morv_drawable_is_valid(id)),
          bool(morv_drawable_is_layer(id)),      bool(morv_drawable_is_channel(id)),
          bool(morv_drawable_is_layer_mask(id)), bool(morv_display_is_valid(id)),
          bool(morv_vectors_is_valid(id))};
}

void expect_kinds(gint32 id, const Kinds &expected) {
  SCOPED_TRACE(testing::Message() << "ID " << id);
  Kinds got = kinds_of(id);
  EXPECT_EQ(got.image, expected.image);
  EXPECT_EQ(got.drawable, expected.drawable);
  EXPECT_EQ(got.layer, expected.layer);
  EXPECT_EQ(got.channel, expected.channel);
  EXPECT_EQ(got.mask, expected.mask);
  EXPECT_EQ(got.display, expected.display);
  EXPECT_EQ(got.vectors, expected.vectors);
}

const Kinds kNothing = {};
const Kinds kImage = {true, false, false, false, false, false, false};
const Kinds kLayer = {false, true, true, false, false, false, false};
const Kinds kChannel = {false, true, false, true, false, false, false};
const Kinds kDisplay = {false, false, false, false, false, true, false};
const Kinds kVectors = {false, false, false, false, false, false, true};

}  // namespace

TEST_F(RegistryTest, EveryKindSharesOneIdCounter) {
  RGBColor black = {0, 0, 0, 1};
  gint32 image = morv_image_new(10, 10, 0);
  gint32 layer = new_layer(image);
  gint32 channel = morv_channel_new(image, "channel", 10, 10, 50.0, &black);
  gint32 display = morv_display_new(image);
  gint32 vectors = morv_vectors_new(image, "path");
  gint32 selection = selection_of(image);
  std::vector<gint32> ids = {image, selection, layer, channel, display, vectors};
  EXPECT_EQ(std::set<gint32>(ids.begin(), ids.end()).size(), ids.size());
  for (gint32 id : ids) EXPECT_GT(id, 0);
  EXPECT_LT(image, layer);
  EXPECT_LT(layer, channel);
  EXPECT_LT(channel, display);
  EXPECT_LT(display, vectors);

  expect_kinds(image, kImage);
  expect_kinds(selection, kChannel);  // the selection is a channel, not a stacked one
  expect_kinds(layer, kLayer);
  expect_kinds(channel, kChannel);
  expect_kinds(display, kDisplay);
  expect_kinds(vectors, kVectors);
  for (gint32 id : {0, -1, vectors + 1, INT_MAX, INT_MIN}) expect_kinds(id, kNothing);
}

TEST_F(RegistryTest, DeletedIdsStayRetiredAlsoAfterReset) {
  gint32 first = morv_image_new(4, 4, 1);
  gint32 layer = new_layer(first, 3);
  ASSERT_TRUE(morv_image_delete(first));
  expect_kinds(first, kNothing);
  expect_kinds(layer, kNothing);
  EXPECT_FALSE(morv_image_delete(first));

  gint32 second = morv_image_new(4, 4, 1);
  EXPECT_GT(second, layer);
  hostsim::reset();
  expect_kinds(second, kNothing);
  gint32 third = morv_image_new(4, 4, 1);
  EXPECT_GT(third, second);
  expect_kinds(first, kNothing);
}

TEST_F(RegistryTest, ImageNewChecksItsArguments) {
  const int max = hostsim::kMaxImageSize;
  const int refused[][3] = {{0, 1, 0},       {1, 0, 0},       {-5, 5, 0},
                            {5, -5, 0},      {1, 1, -1},      {1, 1, 3},
                            {max + 1, 1, 0}, {1, max + 1, 2}, {INT_MIN, INT_MIN, 0}};
  for (const auto &args : refused)
    EXPECT_EQ(morv_image_new(args[0], args[1], args[2]), -1)
        << args[0] << "x" << args[1] << " type " << args[2];
  // The largest sides are fine: pixels are only allocated when written.
  EXPECT_GT(morv_image_new(max, 1, 2), 0);
  EXPECT_GT(morv_image_new(1, max, 0), 0);
}

TEST_F(RegistryTest, ImageQueries) {
  gint32 image = morv_image_new(300, 200, 2);
  EXPECT_EQ(morv_image_width(image), 300);
  EXPECT_EQ(morv_image_height(image), 200);
  EXPECT_EQ(morv_image_base_type(image), 2);
  gchar *name = morv_image_get_name(image);
  EXPECT_STREQ(name, "Untitled");
  g_free(name);

  Registry::instance().image(image)->filename = "/tmp/pictures/photo.png";
  name = morv_image_get_name(image);
  EXPECT_STREQ(name, "photo.png");
  g_free(name);

  for (gint32 bad : {-1, 0, image + 1}) {
    EXPECT_EQ(morv_image_width(bad), -1);
    EXPECT_EQ(morv_image_height(bad), -1);
    EXPECT_EQ(morv_image_base_type(bad), -1);
    EXPECT_EQ(morv_image_get_name(bad), nullptr);
  }
}

TEST_F(RegistryTest, LayersHaveTheirTypesBytesAndZeroPixels) {
  gint32 image = morv_image_new(100, 100, 0);
  const int bpp[] = {3, 4, 1, 2, 1, 2};
  for (int type = 0; type < 6; ++type) {
    SCOPED_TRACE(type);
    gint32 layer = morv_layer_new(image, "typed", 70, 65, type, 40.0, 3);
    ASSERT_GT(layer, 0);
    const hostsim::Drawable *record = Registry::instance().drawable(layer);
    EXPECT_EQ(record->bpp, bpp[type]);
    EXPECT_EQ(record->pixels.bpp(), bpp[type]);
    EXPECT_EQ(record->image_id, image);
    EXPECT_EQ(record->name, "typed");
    EXPECT_EQ(record->opacity, 40.0);
    EXPECT_EQ(record->mode, 3);
    std::vector<guint8> pixels(70 * 65 * bpp[type], 0xEE);
    record->pixels.read_rect({0, 0, 70, 65}, pixels.data());
    EXPECT_EQ(pixels, std::vector<guint8>(pixels.size(), 0));
  }
  EXPECT_TRUE(layer_stack(image).empty());  // made, not added
}

TEST_F(RegistryTest, LayerAndChannelNewCheckTheirArguments) {
  gint32 image = morv_image_new(10, 10, 0);
  RGBColor black = {0, 0, 0, 1};
  struct Case {
    gint32 image;
    const char *name;
    int width, height, type;
    double opacity;
    int mode;
  };
  const Case layers[] = {
      {image + 100, "l", 5, 5, 0, 100.0, 0}, {image, nullptr, 5, 5, 0, 100.0, 0},
      {image, "l", 0, 5, 0, 100.0, 0},       {image, "l", 5, -1, 0, 100.0, 0},
      {image, "l", 5, 5, 6, 100.0, 0},       {image, "l", 5, 5, -1, 100.0, 0},
      {image, "l", 5, 5, 0, -0.5, 0},        {image, "l", 5, 5, 0, 100.5, 0},
      {image, "l", 5, 5, 0, NAN, 0},         {image, "l", 5, 5, 0, 100.0, -1},
      {image, "l", 5, 5, 0, 100.0, 22},      {selection_of(image), "l", 5, 5, 0, 100.0, 0},
  };
  for (const Case &c : layers)
    EXPECT_EQ(morv_layer_new(c.image, c.name, c.width, c.height, c.type, c.opacity, c.mode), -1)
        << c.width << "x" << c.height << " type " << c.type << " opacity " << c.opacity << " mode "
        << c.mode;
  EXPECT_EQ(morv_channel_new(image, "c", 5, 5, 50.0, nullptr), -1);
  EXPECT_EQ(morv_channel_new(image, nullptr, 5, 5, 50.0, &black), -1);
  EXPECT_EQ(morv_channel_new(image, "c", 0, 5, 50.0, &black), -1);
  EXPECT_EQ(morv_channel_new(image, "c", 5, 5, 101.0, &black), -1);
  EXPECT_EQ(morv_channel_new(-1, "c", 5, 5, 50.0, &black), -1);

  RGBColor color = {0.25, 0.5, 0.75, 1.0};
  gint32 channel = morv_channel_new(image, "c", 5, 6, 50.0, &color);
  const hostsim::Drawable *record = Registry::instance().drawable(channel);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->bpp, 1);
  EXPECT_EQ(record->color.g, 0.5);
  EXPECT_EQ(record->height, 6);
}

TEST_F(RegistryTest, AddLayerStacksAndRefuses) {
  gint32 image = morv_image_new(10, 10, 0);
  gint32 a = new_layer(image), b = new_layer(image), c = new_layer(image), d = new_layer(image, 0);
  ASSERT_TRUE(add_layer(image, a, 0));
  ASSERT_TRUE(add_layer(image, b, 5));  // past the bottom: clamped
  EXPECT_EQ(layer_stack(image), (std::vector<gint32>{a, b}));
  ASSERT_TRUE(add_layer(image, c, -1));  // above the active layer, b
  EXPECT_EQ(layer_stack(image), (std::vector<gint32>{a, c, b}));
  ASSERT_TRUE(add_layer(image, d, -9));  // other negatives: top
  EXPECT_EQ(layer_stack(image), (std::vector<gint32>{d, a, c, b}));
  EXPECT_EQ(Registry::instance().image(image)->active_layer, d);

  gint32 other = morv_image_new(10, 10, 0);
  gint32 gray_image = morv_image_new(10, 10, 1);
  RGBColor black = {0, 0, 0, 1};
  EXPECT_FALSE(add_layer(image, a, 0));                    // already in the stack
  EXPECT_FALSE(add_layer(other, new_layer(image), 0));     // belongs to another image
  EXPECT_FALSE(add_layer(image, new_layer(image, 2), 0));  // gray layer, RGB image
  EXPECT_TRUE(add_layer(gray_image, new_layer(gray_image, 3), 0));
  EXPECT_FALSE(add_layer(image, morv_channel_new(image, "c", 10, 10, 50.0, &black), 0));
  EXPECT_FALSE(add_layer(image, selection_of(image), 0));
  EXPECT_FALSE(add_layer(image + 1000, new_layer(image), 0));
  EXPECT_FALSE(add_layer(image, -1, 0));
  EXPECT_EQ(layer_stack(image).size(), 4u);
}

TEST_F(RegistryTest, DrawableDeleteOnlyOutsideTheImage) {
  gint32 image = morv_image_new(10, 10, 0);
  RGBColor black = {0, 0, 0, 1};
  gint32 loose_layer = new_layer(image);
  gint32 loose_channel = morv_channel_new(image, "c", 10, 10, 50.0, &black);
  gint32 stacked = new_layer(image);
  ASSERT_TRUE(add_layer(image, stacked, 0));

  EXPECT_TRUE(morv_drawable_delete(loose_layer));
  EXPECT_TRUE(morv_drawable_delete(loose_channel));
  EXPECT_FALSE(morv_drawable_delete(stacked));
  EXPECT_FALSE(morv_drawable_delete(selection_of(image)));
  EXPECT_FALSE(morv_drawable_delete(loose_layer));  // already gone
  EXPECT_FALSE(morv_drawable_delete(image));        // not a drawable
  expect_kinds(loose_layer, kNothing);
  expect_kinds(stacked, kLayer);
  expect_kinds(selection_of(image), kChannel);
}

TEST_F(RegistryTest, ImageDeleteTakesItsObjectsAndWaitsForDisplays) {
  gint32 image = morv_image_new(10, 10, 0);
  gint32 keep = morv_image_new(10, 10, 0);
  gint32 stacked = new_layer(image), loose = new_layer(image), kept_layer = new_layer(keep);
  add_layer(image, stacked, 0);
  gint32 selection = selection_of(image);
  gint32 vectors = morv_vectors_new(image, "path");
  gint32 display = morv_display_new(image);

  EXPECT_FALSE(morv_image_delete(image));  // shown by a display
  expect_kinds(image, kImage);
  EXPECT_TRUE(morv_display_delete(display));
  EXPECT_FALSE(morv_display_delete(display));
  EXPECT_TRUE(morv_image_delete(image));
  for (gint32 id : {image, stacked, loose, selection, vectors, display}) expect_kinds(id, kNothing);
  expect_kinds(keep, kImage);
  expect_kinds(kept_layer, kLayer);
}

// Queries about one image come in runs; the image asked about last must not outlive its
// deletion, nor a reset, in the registry's memory.
TEST_F(RegistryTest, AGoneImageIsGoneForEveryQuery) {
  gint32 image = morv_image_new(12, 10, 0);
  gint32 other = morv_image_new(30, 20, 1);
  EXPECT_EQ(morv_image_width(image), 12);
  EXPECT_EQ(morv_image_width(image), 12);
  EXPECT_EQ(morv_image_height(other), 20);
  EXPECT_EQ(morv_image_width(image), 12);
  ASSERT_TRUE(morv_image_delete(image));
  EXPECT_EQ(morv_image_width(image), -1);
  expect_kinds(image, kNothing);
  EXPECT_EQ(Registry::instance().image(image), nullptr);
  gint count = 0;
  ProcParam arg{};
  arg.type = PARAM_IMAGE;
  arg.data.d_int32 = image;
  ProcParam *values = morv_run_procedure2("morv-image-width", &count, 1, &arg);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0].data.d_status, STATUS_CALLING_ERROR);
  morv_destroy_params(values, count);
  EXPECT_EQ(morv_image_width(other), 30);

  EXPECT_EQ(morv_image_base_type(other), 1);
  hostsim::reset();
  EXPECT_EQ(morv_image_width(other), -1);
  expect_kinds(other, kNothing);
  EXPECT_EQ(Registry::instance().image(other), nullptr);
}

TEST_F(RegistryTest, DisplaysAndVectorsNeedAnImage) {
  gint32 image = morv_image_new(10, 10, 0);
  EXPECT_EQ(morv_display_new(-1), -1);
  EXPECT_EQ(morv_display_new(selection_of(image)), -1);
  EXPECT_EQ(morv_vectors_new(-1, "path"), -1);
  EXPECT_EQ(morv_vectors_new(image, nullptr), -1);
  gint32 vectors = morv_vectors_new(image, "path");
  ASSERT_GT(vectors, 0);
  EXPECT_EQ(Registry::instance().vectors(vectors)->name, "path");
  EXPECT_EQ(Registry::instance().vectors(vectors)->image_id, image);
}

TEST_F(RegistryTest, ShadowIsAllocatedOnFirstUse) {
  gint32 image = morv_image_new(10, 10, 0);
  hostsim::Drawable *layer = Registry::instance().drawable(new_layer(image, 1, 70, 5));
  EXPECT_FALSE(layer->has_shadow());
  hostsim::TileStore &shadow = layer->shadow();
  EXPECT_TRUE(layer->has_shadow());
  EXPECT_EQ(shadow.width(), 70);
  EXPECT_EQ(shadow.height(), 5);
  EXPECT_EQ(shadow.bpp(), 4);
  EXPECT_EQ(&layer->shadow(), &shadow);
  layer->free_shadow();
  EXPECT_FALSE(layer->has_shadow());
}

using HandleTest = RegistryTest;

TEST_F(HandleTest, FieldsDescribeTheDrawable) {
  gint32 image = morv_image_new(10, 10, 0);
  struct Case {
    int width, height, type;
    guint bpp, rows, cols;
  };
  const Case cases[] = {
      {1, 1, 0, 3, 1, 1}, {64, 64, 1, 4, 1, 1}, {65, 130, 2, 1, 3, 2}, {200, 63, 5, 2, 1, 4}};
  for (const Case &c : cases) {
    gint32 layer = new_layer(image, c.type, c.width, c.height);
    MorvDrawable *handle = morv_drawable_get(layer);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->drawable_id, layer);
    EXPECT_EQ(handle->width, guint(c.width));
    EXPECT_EQ(handle->height, guint(c.height));
    EXPECT_EQ(handle->bpp, c.bpp);
    EXPECT_EQ(handle->ntile_rows, c.rows);
    EXPECT_EQ(handle->ntile_cols, c.cols);
    morv_drawable_detach(handle);
  }
  MorvDrawable *selection = morv_drawable_get(selection_of(image));
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->bpp, 1u);
  morv_drawable_detach(selection);
  for (gint32 bad : {-1, 0, image}) EXPECT_EQ(morv_drawable_get(bad), nullptr);
}

TEST_F(HandleTest, SharedHandleIsFreedWithItsLastHolder) {
  Registry &registry = Registry::instance();
  gint32 layer = new_layer(morv_image_new(10, 10, 0));
  MorvDrawable *first = morv_drawable_get(layer);
  MorvDrawable *second = morv_drawable_get(first->drawable_id);  // how a second holder joins
  EXPECT_EQ(first, second);
  EXPECT_EQ(registry.handle_holders(first), 2);

  morv_drawable_detach(second);
  EXPECT_EQ(registry.live_handle(layer), first);
  EXPECT_EQ(registry.handle_holders(first), 1);
  EXPECT_EQ(first->drawable_id, layer);  // still valid memory

  morv_drawable_detach(first);
  EXPECT_EQ(registry.live_handle(layer), nullptr);
  EXPECT_EQ(registry.handle_holders(first), 0);

  MorvDrawable *again = morv_drawable_get(layer);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(registry.handle_holders(again), 1);
  morv_drawable_detach(again);
}

TEST_F(HandleTest, DetachOfNullOrForeignPointersDoesNothing) {
  gint32 layer = new_layer(morv_image_new(10, 10, 0));
  MorvDrawable *handle = morv_drawable_get(layer);
  MorvDrawable foreign = *handle;  // same contents, not a handle the host gave out
  morv_drawable_detach(nullptr);
  morv_drawable_detach(&foreign);
  EXPECT_EQ(Registry::instance().handle_holders(handle), 1);
  EXPECT_FALSE(Registry::instance().release_handle(&foreign));
  morv_drawable_detach(handle);
}

TEST_F(HandleTest, HandleOutlivesItsDrawable) {
  Registry &registry = Registry::instance();
  gint32 image = morv_image_new(10, 10, 0);
  gint32 layer = new_layer(image, 1, 80, 80);
  gint32 stacked = new_layer(image);
  add_layer(image, stacked, 0);
  MorvDrawable *loose_handle = morv_drawable_get(layer);
  MorvDrawable *stacked_handle = morv_drawable_get(stacked);
  EXPECT_EQ(registry.drawable_of(loose_handle), registry.drawable(layer));

  ASSERT_TRUE(morv_drawable_delete(layer));
  EXPECT_EQ(registry.drawable_of(loose_handle), nullptr);
  EXPECT_EQ(loose_handle->width, 80u);
  EXPECT_EQ(morv_drawable_get(layer), nullptr);  // no new holders for a deleted drawable

  hostsim::reset();  // takes the image, not the handles
  EXPECT_EQ(registry.drawable_of(stacked_handle), nullptr);
  EXPECT_EQ(registry.handle_holders(stacked_handle), 1);
  morv_drawable_detach(stacked_handle);
  morv_drawable_detach(loose_handle);
  EXPECT_EQ(registry.live_handle(layer), nullptr);
  EXPECT_EQ(registry.live_handle(stacked), nullptr);
}
