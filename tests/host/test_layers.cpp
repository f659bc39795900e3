// Layers, masks, channels and floating selections on known pixels, through their procedures
// and entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/context.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::DrawableKind;
using hostsim::Image;
using hostsim::Registry;
using namespace hostsim_test;
using Pixels = std::vector<guint8>;

// Each test builds small drawables with hand-picked pixel bytes, works on them by procedure name
// through run or by calling a morv_ function, then reads results back from the Drawable itself.
// The helpers return references into the registry, so a reference stops being usable once a
// procedure deletes that drawable; tests that cross such a point keep the id instead.
class LayerTest : public HostTest {
 protected:
  // The registry is a singleton, so a drawable made here directly is the same one the procedures
  // look up by id.
  Registry &registry = Registry::instance();

  // The image pointer is dereferenced unchecked, so the drawable must carry the id of a live
  // image.
  Image &image_of(const Drawable &drawable) { return *registry.image(drawable.image_id); }

  // A layer of `image` in no stack, with pixels.
  Drawable &loose_layer(Image &image, int width, int height, int type, const Pixels &pixels) {
    // The layer starts at offset 0,0 with opacity 100 and mode 0. write_rect gets a bare pointer
    // without a length, so pixels must hold width * height * bytes per pixel for the given type.
    Drawable *layer = registry.create_layer(image, "loose", width, height, type, 100.0, 0);
    EXPECT_NE(layer, nullptr);
    layer->pixels.write_rect({0, 0, width, height}, pixels.data());
    return *layer;
  }

  // Makes a channel of one byte per pixel that is not added to the image's channel list. Its name
  // "channel" and opacity 50 are relied on by the copy test, so changing them here changes what
  // that test must expect.
  Drawable &channel(Image &image, int width, int height, const Pixels &values) {
    Drawable *channel =
        registry.create_channel(image, "channel", width, height, 50.0, RGBColor{0, 0, 0, 1});
    EXPECT_NE(channel, nullptr);
    channel->pixels.write_rect({0, 0, width, height}, values.data());
    return *channel;
  }

  Drawable *mask_of(const Drawable &layer) { return registry.drawable(layer.mask_id); }

  // A mask of `type` made and added through the procedures.
  Drawable &add_new_mask(Drawable &layer, int type) {
    // Creating a mask leaves it loose and hands back its id in first_value; the second procedure
    // ties it to the layer. The layer must have no mask yet, or the second step is refused.
    RunResult made = run("morv-layer-create-mask", {layer_arg(layer), int_arg(type)});
    EXPECT_EQ(made.status, STATUS_SUCCESS) << made.error;
    RunResult added =
        run("morv-layer-add-mask", {layer_arg(layer), int_arg(made.first_value, PARAM_CHANNEL)});
    EXPECT_EQ(added.status, STATUS_SUCCESS) << added.error;
    return *registry.drawable(made.first_value);
  }

  // The parameter type travels with the id, so a layer and a channel holding the same kind of
  // integer id still need different helpers. Masks are passed as PARAM_CHANNEL.
  static ProcParam layer_arg(const Drawable &layer) { return int_arg(layer.id, PARAM_LAYER); }
  static ProcParam channel_arg(const Drawable &channel) {
    return int_arg(channel.id, PARAM_CHANNEL);
  }
};

// Builds the form ids take in error messages, for example "(ID 12)".
std::string id(gint32 value) { return "(ID " + std::to_string(value) + ")"; }

// Fills the colour member of the parameter's data by hand, after zeroing the rest, and tags it so
// the receiver knows which member to read.
ProcParam color_arg(const RGBColor &color) {
  ProcParam param{};
  param.type = PARAM_COLOR;
  param.data.d_color = color;
  return param;
}

TEST_F(LayerTest, NewLayersOfEveryTypeWithOpacityAndMode) {
  Drawable &first = make_layer(4, 4, 0, Pixels(48, 0));
  // Bytes per pixel indexed by layer type. Odd types are the even type before them plus one alpha
  // byte: 3 and 4, then 1 and 2, then 1 and 2 again.
  const int bpp[] = {3, 4, 1, 2, 1, 2};
  for (int type = 0; type < 6; ++type) {
    SCOPED_TRACE(type);
    std::vector<ProcParam> args = {int_arg(first.image_id, PARAM_IMAGE),
                                   string_arg("new"),
                                   int_arg(3),
                                   int_arg(2),
                                   int_arg(type),
                                   float_arg(40.0),
                                   int_arg(3)};
    RunResult result = run("morv-layer-new", args);
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    const Drawable *layer = registry.drawable(result.first_value);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, DrawableKind::layer);
    EXPECT_EQ(layer->type, type);
    EXPECT_EQ(layer->pixels.bpp(), bpp[type]);
    EXPECT_EQ(layer->width, 3);
    EXPECT_EQ(layer->height, 2);
    EXPECT_EQ(morv_layer_get_opacity(layer->id), 40.0);
    EXPECT_EQ(morv_layer_get_mode(layer->id), 3);
    // A new layer belongs to the image but sits in no stack until it is added.
    EXPECT_FALSE(registry.is_attached(*layer));
  }
  // Each row breaks a single argument and keeps the others valid, so the expected message can come
  // from one check alone. The height is 2 throughout, which is why the bad size reads 0x2. NAN has
  // its own row because comparisons with it are false, so a test for "below 0 or above 100" would
  // let it pass.
  struct Refusal {
    int width, type;
    double opacity;
    int mode;
    std::string reason;
  } refusals[] = {{0, 0, 100.0, 0, "size 0x2 is outside 1 to 262144"},
                  {3, 6, 100.0, 0, "unknown layer type 6"},
                  {3, 0, 100.5, 0, "opacity must be 0 to 100"},
                  {3, 0, NAN, 0, "opacity must be 0 to 100"},
                  {3, 0, 100.0, 22, "unknown layer mode 22"}};
  for (const Refusal &r : refusals) {
    RunResult result = run("morv-layer-new",
                           {int_arg(first.image_id, PARAM_IMAGE), string_arg("x"), int_arg(r.width),
                            int_arg(2), int_arg(r.type), float_arg(r.opacity), int_arg(r.mode)});
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR);
    // A procedure's error text starts with the procedure's own name, followed by the reason.
    EXPECT_EQ(result.error, "morv-layer-new: " + r.reason);
  }
}

TEST_F(LayerTest, AddAlphaMakesEachTypeOpaqueWithAlpha) {
  // The last row already has alpha: its value 4 must stay, not be raised to 255. The other rows
  // gain a 255 byte after the colour, gray or index byte.
  struct Case {
    int type;
    Pixels before, after;
  } cases[] = {{0, {1, 2, 3}, {1, 2, 3, 255}},
               {2, {7}, {7, 255}},
               {4, {2}, {2, 255}},
               {1, {1, 2, 3, 4}, {1, 2, 3, 4}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Drawable &layer = make_layer(1, 1, c.type, c.before);
    RunResult result = run("morv-layer-add-alpha", {layer_arg(layer)});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    // Adding alpha sets the lowest bit of the type, so 0, 2 and 4 become 1, 3 and 5, while 1 stays
    // 1.
    EXPECT_EQ(layer.type, c.type | 1);
    EXPECT_EQ(layer.bpp, int(c.after.size()));
    EXPECT_EQ(pixels_of(layer), c.after);
    EXPECT_TRUE(morv_drawable_is_layer(layer.id));
  }
}

TEST_F(LayerTest, ModeOpacityAndLockAlphaAreCheckedAndKept) {
  Drawable &layer = make_layer(1, 1, 1, {0, 0, 0, 0});
  // 21 is the highest mode and 0.0 the lowest opacity, so both limits are shown to be accepted.
  EXPECT_TRUE(morv_layer_set_mode(layer.id, 21));
  EXPECT_EQ(morv_layer_get_mode(layer.id), 21);
  EXPECT_TRUE(morv_layer_set_opacity(layer.id, 0.0));
  EXPECT_EQ(morv_layer_get_opacity(layer.id), 0.0);
  // A nonzero value other than TRUE also switches the lock on.
  EXPECT_TRUE(morv_layer_set_lock_alpha(layer.id, 5));
  EXPECT_TRUE(morv_layer_get_lock_alpha(layer.id));

  RunResult bad_mode = run("morv-layer-set-mode", {layer_arg(layer), int_arg(-1)});
  EXPECT_EQ(bad_mode.error, "morv-layer-set-mode: unknown layer mode -1 (0 to 21)");
  RunResult bad_opacity = run("morv-layer-set-opacity", {layer_arg(layer), float_arg(-0.5)});
  EXPECT_EQ(bad_opacity.error, "morv-layer-set-opacity: opacity must be 0 to 100");
  // The refused calls must leave the earlier values in place.
  EXPECT_EQ(layer.mode, 21);
  EXPECT_EQ(layer.opacity, 0.0);

  // Channels are not layers: the entry points give their failure values.
  Drawable &other = channel(image_of(layer), 1, 1, {0});
  // The failure values lie outside the valid ranges, since mode 0 and opacity 0.0 are legal
  // results and could not signal an error.
  EXPECT_EQ(morv_layer_get_mode(other.id), -1);
  EXPECT_EQ(morv_layer_get_opacity(other.id), -1.0);
  EXPECT_FALSE(morv_layer_set_opacity(other.id, 50.0));
  EXPECT_FALSE(morv_layer_is_floating_sel(other.id));
}

TEST_F(LayerTest, LockedAlphaSurvivesFillsAndAnchoring) {
  Drawable &layer = make_layer(2, 1, 1, {1, 2, 3, 40, 4, 5, 6, 0});
  ASSERT_TRUE(morv_layer_set_lock_alpha(layer.id, TRUE));
  // Fill type 2 writes white here. With the lock on, the colour bytes change even under the fully
  // transparent second pixel, but the alpha bytes 40 and 0 stay.
  ASSERT_TRUE(morv_drawable_fill(layer.id, 2));
  EXPECT_EQ(pixels_of(layer), (Pixels{255, 255, 255, 40, 255, 255, 255, 0}));
  ASSERT_TRUE(morv_layer_set_lock_alpha(layer.id, FALSE));
  // The same fill without the lock also sets alpha to 255, which shows that the lock alone kept it
  // before.
  ASSERT_TRUE(morv_drawable_fill(layer.id, 2));
  EXPECT_EQ(pixels_of(layer), (Pixels{255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST_F(LayerTest, CreateMaskOfEveryType) {
  const Pixels rgba = {200, 100, 50, 10, 0, 0, 255, 200};
  // Type 0 gives a white mask and type 1 a black one. Type 2 copies the alpha bytes 10 and 200;
  // type 3 takes the same bytes but also leaves the layer opaque, so it is the one row where the
  // layer changes. Type 5 ignores alpha: 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50 is about 117.7,
  // giving 118, and 0.0722 * 255 is about 18.4, giving 18. Type 4 needs a selection and has its
  // own test.
  struct Case {
    int type;
    Pixels mask, layer_after;
  } cases[] = {
      {0, {255, 255}, rgba}, {1, {0, 0}, rgba},
      {2, {10, 200}, rgba},  {3, {10, 200}, {200, 100, 50, 255, 0, 0, 255, 255}},
      {5, {118, 18}, rgba},  // luminance of the colour
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Drawable &layer = make_layer(2, 1, 1, rgba);
    RunResult result = run("morv-layer-create-mask", {layer_arg(layer), int_arg(c.type)});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    const Drawable *mask = registry.drawable(result.first_value);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->kind, DrawableKind::layer_mask);
    EXPECT_EQ(mask->width, 2);
    EXPECT_EQ(mask->height, 1);
    EXPECT_EQ(pixels_of(*mask), c.mask);
    EXPECT_EQ(pixels_of(layer), c.layer_after);
    EXPECT_EQ(layer.mask_id, -1) << "made, not added";
    EXPECT_TRUE(morv_drawable_is_layer_mask(mask->id));
  }
  // Layers without alpha are opaque; gray and indexed layers give their gray.
  Drawable &rgb = make_layer(1, 1, 0, {0, 255, 0});
  EXPECT_EQ(pixels_of(*registry.drawable(morv_layer_create_mask(rgb.id, 2))), Pixels{255});
  Drawable &gray = make_layer(1, 1, 3, {77, 9});
  // The gray value 77 becomes the mask value and the alpha 9 plays no part.
  EXPECT_EQ(pixels_of(*registry.drawable(morv_layer_create_mask(gray.id, 5))), Pixels{77});
  Drawable &indexed = make_layer(2, 1, 4, {0, 1});
  // The mask must come from the colour behind each index, not the index: entry 0 is white and
  // gives 255, entry 1 is blue and gives 18.
  image_of(indexed).colormap = {255, 255, 255, 0, 0, 255};
  EXPECT_EQ(pixels_of(*registry.drawable(morv_layer_create_mask(indexed.id, 5))),
            (Pixels{255, 18}));

  RunResult unknown = run("morv-layer-create-mask", {layer_arg(rgb), int_arg(6)});
  EXPECT_EQ(unknown.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(unknown.error, "morv-layer-create-mask: unknown mask type 6 (0 to 5)");
  // The direct entry point reports the failure as -1, with no message to compare.
  EXPECT_EQ(morv_layer_create_mask(rgb.id, -1), -1);
}

TEST_F(LayerTest, SelectionMaskReadsTheSelectionUnderTheLayer) {
  Image *image = registry.create_image(4, 1, 0);
  Drawable &layer = loose_layer(*image, 3, 1, 1, Pixels(12, 0));
  layer.offset_x = 2;  // the last layer pixel lies outside the image
  registry.drawable(image->selection)
      ->pixels.write_rect({0, 0, 4, 1}, Pixels{0, 50, 100, 150}.data());
  // Layer pixel x reads the selection at x + 2, the layer's offset: pixels 0 and 1 find 100 and
  // 150, and pixel 2 falls on column 4 of a 4-wide image, where the selection counts as 0.
  gint32 mask = morv_layer_create_mask(layer.id, 4);
  ASSERT_GE(mask, 0);
  EXPECT_EQ(pixels_of(*registry.drawable(mask)), (Pixels{100, 150, 0}));
}

TEST_F(LayerTest, AddMaskChecksTheMaskAndTheLayer) {
  Drawable &layer = make_layer(2, 1, 1, Pixels(8, 0));
  Image &image = image_of(layer);
  Drawable &plain = channel(image, 2, 1, {0, 0});
  Drawable &other_image_layer = make_layer(2, 1, 1, Pixels(8, 0));
  // This mask has the right kind and size, so belonging to another image is the one thing wrong
  // with it. Each make_layer call here yields a layer in an image of its own.
  gint32 foreign = morv_layer_create_mask(other_image_layer.id, 0);
  gint32 mask = morv_layer_create_mask(layer.id, 0);

  struct Case {
    gint32 mask;
    std::string reason;
  } refusals[] = {
      {plain.id,
       "drawable " + id(plain.id) + " is not a layer mask (make one with morv-layer-create-mask)"},
      {foreign, "mask " + id(foreign) + " belongs to another image"},
  };
  for (const Case &c : refusals) {
    RunResult result =
        run("morv-layer-add-mask", {layer_arg(layer), int_arg(c.mask, PARAM_CHANNEL)});
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR);
    EXPECT_EQ(result.error, "morv-layer-add-mask: " + c.reason);
  }
  // The small layer lives in the same image, so its mask gets past the image check and fails on
  // size.
  Drawable *small = registry.create_layer(image, "small", 1, 1, 1, 100.0, 0);
  gint32 small_mask = morv_layer_create_mask(small->id, 0);
  RunResult size =
      run("morv-layer-add-mask", {layer_arg(layer), int_arg(small_mask, PARAM_CHANNEL)});
  EXPECT_EQ(size.error, "morv-layer-add-mask: mask " + id(small_mask) + " is 1x1, the layer 2x1");

  // The offset changes after the mask was created, so the mask's offset of 5 further down proves
  // that adding the mask aligns it with the layer.
  layer.offset_x = 5;
  ASSERT_TRUE(morv_layer_add_mask(layer.id, mask));
  EXPECT_EQ(layer.mask_id, mask);
  EXPECT_EQ(morv_layer_get_mask(layer.id), mask);
  EXPECT_EQ(registry.drawable(mask)->offset_x, 5);
  // A freshly added mask is applied and edited but not shown.
  EXPECT_TRUE(morv_layer_get_apply_mask(layer.id));
  EXPECT_TRUE(morv_layer_get_edit_mask(layer.id));
  EXPECT_FALSE(morv_layer_get_show_mask(layer.id));
  EXPECT_FALSE(morv_drawable_delete(mask)) << "an added mask belongs to its layer";

  // An unattached mask is used here, so the refusal is about the layer's existing mask and not
  // about the new one.
  gint32 second = morv_layer_create_mask(layer.id, 1);
  RunResult again = run("morv-layer-add-mask", {layer_arg(layer), int_arg(second, PARAM_CHANNEL)});
  EXPECT_EQ(again.error, "morv-layer-add-mask: layer " + id(layer.id) + " already has a mask");
  // The twin has the same image and size and no mask of its own, which leaves the mask's present
  // owner as the sole reason to refuse.
  Drawable *twin = registry.create_layer(image, "twin", 2, 1, 1, 100.0, 0);
  RunResult taken = run("morv-layer-add-mask", {layer_arg(*twin), int_arg(mask, PARAM_CHANNEL)});
  EXPECT_EQ(taken.error, "morv-layer-add-mask: mask " + id(mask) + " already belongs to a layer");
}

TEST_F(LayerTest, MaskSettingsNeedAMask) {
  Drawable &layer = make_layer(1, 1, 1, Pixels(4, 0));
  const char *setters[] = {"morv-layer-set-apply-mask", "morv-layer-set-edit-mask",
                           "morv-layer-set-show-mask"};
  for (const char *name : setters) {
    RunResult result = run(name, {layer_arg(layer), int_arg(1)});
    EXPECT_EQ(result.error, std::string(name) + ": layer " + id(layer.id) + " has no mask");
  }
  // Without a mask the setters fail with a message, but the getter simply answers FALSE.
  EXPECT_FALSE(morv_layer_get_apply_mask(layer.id));
  EXPECT_EQ(morv_layer_get_mask(layer.id), -1);
  // Asking for the mask of a layer without one is not an error: the procedure succeeds and returns
  // -1.
  RunResult none = run("morv-layer-get-mask", {layer_arg(layer)});
  EXPECT_EQ(none.status, STATUS_SUCCESS);
  EXPECT_EQ(none.first_value, -1);

  add_new_mask(layer, 0);
  // Each setting is moved away from the value it has right after adding, so a setter that did
  // nothing would be noticed.
  EXPECT_TRUE(morv_layer_set_apply_mask(layer.id, FALSE));
  EXPECT_TRUE(morv_layer_set_edit_mask(layer.id, FALSE));
  EXPECT_TRUE(morv_layer_set_show_mask(layer.id, TRUE));
  EXPECT_FALSE(morv_layer_get_apply_mask(layer.id));
  EXPECT_FALSE(morv_layer_get_edit_mask(layer.id));
  EXPECT_TRUE(morv_layer_get_show_mask(layer.id));
  EXPECT_EQ(run("morv-layer-get-show-mask", {layer_arg(layer)}).first_value, 1);
}

TEST_F(LayerTest, RemoveMaskAppliesOrDiscards) {
  Drawable &layer = make_layer(2, 1, 1, {1, 2, 3, 10, 4, 5, 6, 200});
  Drawable &mask = add_new_mask(layer, 0);
  // Applying multiplies alpha by the mask over 255: 10 * 255 / 255 stays 10, and 200 * 128 / 255
  // is about 100.4, stored as 100. The colour bytes are untouched.
  mask.pixels.write_rect({0, 0, 2, 1}, Pixels{255, 128}.data());
  // Removing the mask deletes its drawable, so the id is saved first and the reference is not used
  // afterwards.
  gint32 mask_id = mask.id;
  RunResult applied = run("morv-layer-remove-mask", {layer_arg(layer), int_arg(0)});
  ASSERT_EQ(applied.status, STATUS_SUCCESS) << applied.error;
  EXPECT_EQ(pixels_of(layer), (Pixels{1, 2, 3, 10, 4, 5, 6, 100}));
  EXPECT_EQ(layer.mask_id, -1);
  EXPECT_EQ(registry.drawable(mask_id), nullptr) << "the mask is deleted";

  // A layer without alpha takes the mask as its new alpha.
  Drawable &rgb = make_layer(2, 1, 0, {1, 2, 3, 4, 5, 6});
  // The black mask is 0 everywhere; setting its first pixel to 255 gives the two pixels different
  // alpha values, 255 and 0, once the layer turns into type 1.
  add_new_mask(rgb, 1).pixels.write_pixel(0, 0, Pixels{255}.data());
  ASSERT_TRUE(morv_layer_remove_mask(rgb.id, 0));
  EXPECT_EQ(rgb.type, 1);
  EXPECT_EQ(pixels_of(rgb), (Pixels{1, 2, 3, 255, 4, 5, 6, 0}));

  Drawable &kept = make_layer(1, 1, 1, {9, 9, 9, 9});
  // The mask is black, so applying it would bring the alpha down to 0; the alpha staying at 9
  // shows that mode 1 threw the mask away unused.
  add_new_mask(kept, 1);
  ASSERT_TRUE(morv_layer_remove_mask(kept.id, 1));
  EXPECT_EQ(pixels_of(kept), (Pixels{9, 9, 9, 9}));
  EXPECT_EQ(kept.mask_id, -1);

  RunResult without = run("morv-layer-remove-mask", {layer_arg(kept), int_arg(1)});
  EXPECT_EQ(without.error, "morv-layer-remove-mask: layer " + id(kept.id) + " has no mask");
  // The layer needs a mask again, or the call would fail for lacking one before the bad mode could
  // be reported. The refused call must leave this mask attached.
  add_new_mask(kept, 1);
  RunResult bad_mode = run("morv-layer-remove-mask", {layer_arg(kept), int_arg(2)});
  EXPECT_EQ(bad_mode.error, "morv-layer-remove-mask: unknown mask mode 2 (0 apply, 1 discard)");
  EXPECT_GE(kept.mask_id, 0);
}

TEST_F(LayerTest, AMaskOnlyHidesWhileApplied) {
  Drawable &layer = make_layer(2, 1, 1, {200, 0, 0, 255, 200, 0, 0, 255});
  // The first pixel is hidden and the second fully visible. On the canvas the hidden pixel stays
  // all zero, colour included, because nothing was painted there.
  add_new_mask(layer, 0).pixels.write_rect({0, 0, 2, 1}, Pixels{0, 255}.data());
  hostsim::Canvas canvas = hostsim::canvas_for(image_of(layer), {0, 0, 2, 1});
  hostsim::composite_layer(canvas, layer, true);
  EXPECT_EQ(canvas.data, (Pixels{0, 0, 0, 0, 200, 0, 0, 255}));
  ASSERT_TRUE(morv_layer_set_apply_mask(layer.id, FALSE));
  // A new canvas is needed because the first one already holds the earlier result and would mix it
  // into this one.
  hostsim::Canvas whole = hostsim::canvas_for(image_of(layer), {0, 0, 2, 1});
  hostsim::composite_layer(whole, layer, true);
  EXPECT_EQ(whole.data, (Pixels{200, 0, 0, 255, 200, 0, 0, 255}));
}

TEST_F(LayerTest, ResizeMovesPixelsAndLayerAndMask) {
  Drawable &layer = make_layer(2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  Drawable &mask = add_new_mask(layer, 0);
  // The arguments are the new width and height, then where the old content lands inside the new
  // area. Content placed at 1,1 moves the layer's own offset by -1,-1, so the pixels keep their
  // place in the image.
  RunResult result =
      run("morv-layer-resize", {layer_arg(layer), int_arg(4), int_arg(2), int_arg(1), int_arg(1)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  EXPECT_EQ(layer.width, 4);
  EXPECT_EQ(layer.height, 2);
  EXPECT_EQ(layer.offset_x, -1);
  EXPECT_EQ(layer.offset_y, -1);
  Pixels expected(32, 0);
  const Pixels moved = {1, 2, 3, 4, 5, 6, 7, 8};
  // The old row starts at column 1 of row 1 in a 4-wide layer of 4 bytes per pixel: (1 * 4 + 1) *
  // 4 = 20. The rest of the 32 bytes is transparent black.
  std::copy(moved.begin(), moved.end(), expected.begin() + 20);
  EXPECT_EQ(pixels_of(layer), expected);
  // The mask is resized along with its layer. Its new area is 0 although the mask was all white,
  // so the added border is hidden.
  EXPECT_EQ(pixels_of(mask), (Pixels{0, 0, 0, 0, 0, 255, 255, 0}));
  EXPECT_EQ(mask.offset_x, -1);

  // Without alpha the new area takes the background colour; a shrink cuts.
  Drawable &rgb = make_layer(2, 1, 0, {9, 9, 9, 8, 8, 8});
  hostsim::context().background = {1.0, 0.0, 0.0, 1.0};
  // The content moves one pixel right in a layer that stays 2 wide: red fills column 0, the 9s
  // move to column 1 and the 8s fall off the edge.
  ASSERT_TRUE(morv_layer_resize(rgb.id, 2, 1, 1, 0));
  EXPECT_EQ(pixels_of(rgb), (Pixels{255, 0, 0, 9, 9, 9}));
  // A placement of -1 cuts the first column, here the red one, and the layer offset goes from -1
  // back to 0.
  ASSERT_TRUE(morv_layer_resize(rgb.id, 1, 1, -1, 0));
  EXPECT_EQ(pixels_of(rgb), (Pixels{9, 9, 9}));
  EXPECT_EQ(rgb.offset_x, 0);

  RunResult bad =
      run("morv-layer-resize", {layer_arg(rgb), int_arg(0), int_arg(1), int_arg(0), int_arg(0)});
  EXPECT_EQ(bad.error, "morv-layer-resize: size 0x1 is outside 1 to 262144");
  // The new offset is the old one minus the placement, so 2147483647 - (-1) gives 2147483648, one
  // more than 32 bits can hold. It must be refused instead of wrapping round.
  rgb.offset_x = G_MAXINT32;
  RunResult far =
      run("morv-layer-resize", {layer_arg(rgb), int_arg(1), int_arg(1), int_arg(-1), int_arg(0)});
  EXPECT_EQ(far.error, "morv-layer-resize: offset 2147483648 is outside the 32-bit range");
}

TEST_F(LayerTest, ResizeToImageSizeKeepsPixelsInPlace) {
  Image *image = registry.create_image(3, 2, 1);
  Drawable &layer = loose_layer(*image, 1, 1, 3, {50, 255});
  layer.offset_x = 2;
  layer.offset_y = 1;
  // The layer takes the image's 3x2 size and moves to 0,0, with its pixel still at image position
  // 2,1. At 2 bytes per pixel that is byte (1 * 3 + 2) * 2 = 10, the last two bytes of the result.
  ASSERT_TRUE(morv_layer_resize_to_image_size(layer.id));
  EXPECT_EQ(layer.offset_x, 0);
  EXPECT_EQ(layer.offset_y, 0);
  EXPECT_EQ(pixels_of(layer), (Pixels{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 255}));
}

TEST_F(LayerTest, ScaleResamplesAndPlacesTheLayer) {
  Image *image = registry.create_image(8, 8, 1);
  Drawable &layer = loose_layer(*image, 2, 1, 2, {10, 20});
  layer.offset_x = 3;
  layer.offset_y = 1;
  Drawable &mask = add_new_mask(layer, 0);
  mask.pixels.write_rect({0, 0, 2, 1}, Pixels{0, 255}.data());
  // After the size 4x2 come the local origin flag, here set, and the interpolation. Interpolation
  // 0 repeats pixels without blending them, so 10 and 20 each become a 2x2 block, and the mask is
  // scaled in the same way.
  RunResult result = run("morv-layer-scale-full",
                         {layer_arg(layer), int_arg(4), int_arg(2), int_arg(1), int_arg(0)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  EXPECT_EQ(pixels_of(layer), (Pixels{10, 10, 20, 20, 10, 10, 20, 20}));
  EXPECT_EQ(pixels_of(mask), (Pixels{0, 0, 255, 255, 0, 0, 255, 255}));
  EXPECT_EQ(layer.offset_x, 3) << "a local origin keeps the corner";
  EXPECT_EQ(layer.offset_y, 1);
  EXPECT_EQ(mask.offset_x, 3);

  // About the image centre (4, 4): the distance to it doubles with the size.
  ASSERT_TRUE(morv_layer_scale(layer.id, 8, 4, FALSE));
  EXPECT_EQ(layer.width, 8);
  EXPECT_EQ(layer.offset_x, 2);   // 4 + (3 - 4) * 2
  EXPECT_EQ(layer.offset_y, -2);  // 4 + (1 - 4) * 2
  EXPECT_EQ(mask.width, 8);

  RunResult bad = run("morv-layer-scale-full",
                      {layer_arg(layer), int_arg(4), int_arg(2), int_arg(1), int_arg(4)});
  EXPECT_EQ(bad.error, "morv-layer-scale-full: unknown interpolation 4 (0 to 3)");
  // A height of 0 is refused before anything changes, so the width is still 8 from the scale
  // above.
  EXPECT_FALSE(morv_layer_scale(layer.id, 4, 0, TRUE));
  EXPECT_EQ(layer.width, 8);
}

TEST_F(LayerTest, PlainScaleKeepsAUniformColour) {
  Drawable &layer = make_layer(3, 3, 1, Pixels(36, 0));
  // Neither 3 to 7 nor 3 to 5 is a whole factor, so output pixels do not line up with source
  // pixels. If the resampling weights for a pixel did not add up to one, the uniform colour would
  // drift here.
  guint8 pixel[4] = {30, 60, 90, 255};
  layer.pixels.fill(pixel);
  RunResult result =
      run("morv-layer-scale", {layer_arg(layer), int_arg(7), int_arg(5), int_arg(1)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  Pixels out = pixels_of(layer);
  ASSERT_EQ(out.size(), 7u * 5 * 4);
  // Steps over one 4-byte pixel at a time; the size check above keeps both iterators inside the
  // buffer.
  for (std::size_t i = 0; i < out.size(); i += 4)
    EXPECT_EQ(Pixels(out.begin() + i, out.begin() + i + 4), Pixels(pixel, pixel + 4));
}

TEST_F(LayerTest, TranslateAndSetOffsetsMoveLinkedLayersTogether) {
  Drawable &first = make_layer(2, 2, 0, Pixels(12, 0));
  Image &image = image_of(first);
  Drawable *second = registry.create_layer(image, "second", 1, 1, 0, 100.0, 0);
  Drawable *third = registry.create_layer(image, "third", 1, 1, 0, 100.0, 0);
  ASSERT_TRUE(registry.add_layer(image, *second, 0));
  ASSERT_TRUE(registry.add_layer(image, *third, 0));
  // The first two layers are linked and the third is not, and different starting offsets let the
  // test tell a shared shift from a shared position.
  first.linked = second->linked = true;
  second->offset_x = 10;

  RunResult moved = run("morv-layer-translate", {layer_arg(first), int_arg(3), int_arg(-4)});
  ASSERT_EQ(moved.status, STATUS_SUCCESS) << moved.error;
  EXPECT_EQ(first.offset_x, 3);
  EXPECT_EQ(first.offset_y, -4);
  EXPECT_EQ(second->offset_x, 13);
  EXPECT_EQ(second->offset_y, -4);
  EXPECT_EQ(third->offset_x, 0) << "not linked";

  ASSERT_TRUE(morv_layer_set_offsets(third->id, 7, 8));
  EXPECT_EQ(third->offset_x, 7);
  EXPECT_EQ(first.offset_x, 3);
  // Setting offsets moves linked layers by the same difference, not to the same place. The second
  // layer goes from 13,-4 to 0,0, a shift of -13,+4, so the first goes from 3,-4 to -10,0.
  ASSERT_TRUE(morv_layer_set_offsets(second->id, 0, 0));
  EXPECT_EQ(first.offset_x, -10);
  EXPECT_EQ(first.offset_y, 0);

  // A move that would leave the 32-bit range moves nothing.
  RunResult far = run("morv-layer-translate", {layer_arg(first), int_arg(G_MININT32), int_arg(0)});
  EXPECT_EQ(far.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(far.error, "morv-layer-translate: offset -2147483658 is outside the 32-bit range");
  EXPECT_EQ(second->offset_x, 0);
}

TEST_F(LayerTest, CopyChannelKeepsValuesAndSettings) {
  Drawable &layer = make_layer(2, 1, 0, Pixels(6, 0));
  Image &image = image_of(layer);
  // The source is named "channel" and has opacity 50, which is where the expected copy name and
  // opacity come from.
  Drawable &source = channel(image, 2, 1, {5, 6});
  source.color = {0.5, 0.25, 1.0, 1.0};
  source.show_masked = true;
  RunResult result = run("morv-channel-copy", {channel_arg(source)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  const Drawable *copy = registry.drawable(result.first_value);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, DrawableKind::channel);
  EXPECT_EQ(copy->name, "channel copy");
  EXPECT_EQ(pixels_of(*copy), (Pixels{5, 6}));
  EXPECT_EQ(copy->color.g, 0.25);
  EXPECT_EQ(copy->opacity, 50.0);
  EXPECT_TRUE(copy->show_masked);
  // Like a new layer, the copy is loose until it is added to an image.
  EXPECT_FALSE(registry.is_attached(*copy));

  // The selection and masks copy into plain channels.
  gint32 selection_copy = morv_channel_copy(image.selection);
  ASSERT_GE(selection_copy, 0);
  EXPECT_EQ(registry.drawable(selection_copy)->kind, DrawableKind::channel);
  // A layer is refused as a source and gives -1.
  EXPECT_EQ(morv_channel_copy(layer.id), -1);
}

TEST_F(LayerTest, CombineMasksByEveryOperationAndOffset) {
  Drawable &layer = make_layer(4, 1, 0, Pixels(12, 0));
  Image &image = image_of(layer);
  // The target is 0, 100, 200, 250 and the source 100, 60. At offset 1, add gives 100 + 100 = 200
  // and 200 + 60 capped to 255, and subtract gives 0 and 140. Add and subtract leave target pixels
  // outside the source alone, while replace and intersect set them to 0. The extreme offsets put
  // the source wholly outside the target, and adding the source width to G_MAXINT32 must not wrap
  // it back in.
  struct Case {
    int operation, offset_x;
    Pixels after;
  } cases[] = {
      {0, 1, {0, 200, 255, 250}},    // add, capped
      {1, 1, {0, 0, 140, 250}},      // subtract, floored
      {2, 1, {0, 100, 60, 0}},       // replace: nothing outside the source
      {3, 1, {0, 100, 60, 0}},       // intersect: the smaller value, nothing outside
      {0, -1, {60, 100, 200, 250}},  // only the source's second value lands
      {0, 3, {0, 100, 200, 255}},    {0, G_MAXINT32, {0, 100, 200, 250}},
      {3, G_MININT32, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.operation) + " at " + std::to_string(c.offset_x));
    // Both channels are made anew for each case, because combining overwrites the target.
    Drawable &target = channel(image, 4, 1, {0, 100, 200, 250});
    Drawable &source = channel(image, 2, 1, {100, 60});
    RunResult result =
        run("morv-channel-combine-masks", {channel_arg(target), channel_arg(source),
                                           int_arg(c.operation), int_arg(c.offset_x), int_arg(0)});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    EXPECT_EQ(pixels_of(target), c.after);
    EXPECT_EQ(pixels_of(source), (Pixels{100, 60}));
  }
  // Vertical offsets, and a channel combined with itself reads its old values.
  Drawable &tall = channel(image, 1, 3, {10, 20, 30});
  // Each row adds the old value of the row above: 10, 20 + 10 = 30, 30 + 20 = 50. Reading rows
  // already written would make the last one 30 + 30 = 60.
  ASSERT_TRUE(morv_channel_combine_masks(tall.id, tall.id, 0, 0, 1));
  EXPECT_EQ(pixels_of(tall), (Pixels{10, 30, 50}));

  Drawable &target = channel(image, 1, 1, {0});
  RunResult bad = run("morv-channel-combine-masks", {channel_arg(target), channel_arg(target),
                                                     int_arg(4), int_arg(0), int_arg(0)});
  EXPECT_EQ(bad.error, "morv-channel-combine-masks: unknown channel operation 4 (0 to 3)");
  EXPECT_FALSE(morv_channel_combine_masks(target.id, layer.id, 0, 0, 0));
}

TEST_F(LayerTest, ChannelsCombineIntoTheSelection) {
  Drawable &layer = make_layer(3, 1, 1, {0, 0, 0, 255, 0, 0, 0, 128, 0, 0, 0, 0});
  Image &image = image_of(layer);
  gint32 alpha = morv_layer_create_mask(layer.id, 2);
  Drawable &square = channel(image, 1, 1, {255});
  // Operation 2 first replaces the selection with the layer's alpha, 255, 128, 0; the one-pixel
  // channel is then added at column 2 and raises the 0 to 255. The order matters, as a later
  // replace would wipe out the added pixel.
  ASSERT_TRUE(morv_channel_combine_masks(image.selection, alpha, 2, 0, 0));
  ASSERT_TRUE(morv_channel_combine_masks(image.selection, square.id, 0, 2, 0));
  EXPECT_EQ(pixels_of(*registry.drawable(image.selection)), (Pixels{255, 128, 255}));
  EXPECT_GT(image.dirty, 0);
}

TEST_F(LayerTest, ChannelColourOpacityAndShowMasked) {
  Drawable &layer = make_layer(1, 1, 0, Pixels(3, 0));
  Drawable &target = channel(image_of(layer), 1, 1, {0});
  const RGBColor colour = {0.1, 0.2, 0.3, 0.4};
  RunResult set = run("morv-channel-set-color", {channel_arg(target), color_arg(colour)});
  ASSERT_EQ(set.status, STATUS_SUCCESS) << set.error;
  RGBColor read{};
  ASSERT_TRUE(morv_channel_get_color(target.id, &read));
  EXPECT_EQ(read.r, 0.1);
  EXPECT_EQ(read.a, 0.4);
  // Each colour has one component out of range, covering too high, negative, NAN and a bad alpha,
  // so a check that skipped one of these components would show up.
  for (const RGBColor &bad : {RGBColor{1.5, 0, 0, 1}, RGBColor{0, -0.1, 0, 1},
                              RGBColor{0, 0, NAN, 1}, RGBColor{0, 0, 0, 2}}) {
    RunResult refused = run("morv-channel-set-color", {channel_arg(target), color_arg(bad)});
    EXPECT_EQ(refused.error, "morv-channel-set-color: colour components must be 0.0 to 1.0");
  }
  // A null colour pointer makes the getter and the setter return FALSE.
  EXPECT_FALSE(morv_channel_get_color(target.id, nullptr));
  EXPECT_FALSE(morv_channel_set_color(target.id, nullptr));

  EXPECT_TRUE(morv_channel_set_opacity(target.id, 12.5));
  EXPECT_EQ(morv_channel_get_opacity(target.id), 12.5);
  EXPECT_FALSE(morv_channel_set_opacity(target.id, 101.0));
  EXPECT_TRUE(morv_channel_set_show_masked(target.id, 7));
  EXPECT_TRUE(morv_channel_get_show_masked(target.id));
  EXPECT_EQ(run("morv-channel-get-show-masked", {channel_arg(target)}).first_value, 1);
  // The channel getter refuses a layer, just as the layer getter refuses a channel, and both
  // answer -1.0.
  EXPECT_EQ(morv_channel_get_opacity(layer.id), -1.0);

  // The selection and masks are channels for these too.
  EXPECT_TRUE(morv_channel_set_opacity(image_of(layer).selection, 30.0));
}

TEST_F(LayerTest, NewChannelProcedure) {
  Drawable &layer = make_layer(1, 1, 0, Pixels(3, 0));
  RunResult made =
      run("morv-channel-new", {int_arg(layer.image_id, PARAM_IMAGE), string_arg("c"), int_arg(5),
                               int_arg(6), float_arg(25.0), color_arg({1.0, 0.0, 0.0, 1.0})});
  ASSERT_EQ(made.status, STATUS_SUCCESS) << made.error;
  const Drawable *created = registry.drawable(made.first_value);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->kind, DrawableKind::channel);
  EXPECT_EQ(created->width, 5);
  EXPECT_EQ(created->opacity, 25.0);
  EXPECT_EQ(created->color.r, 1.0);
  // The arguments match the call above except for the opacity, so 250 alone causes the refusal.
  RunResult bad =
      run("morv-channel-new", {int_arg(layer.image_id, PARAM_IMAGE), string_arg("c"), int_arg(5),
                               int_arg(6), float_arg(250.0), color_arg({1.0, 0.0, 0.0, 1.0})});
  EXPECT_EQ(bad.error, "morv-channel-new: opacity must be 0 to 100");
}

TEST_F(LayerTest, FloatingSelectionAttachAnchorAndLayer) {
  Drawable &bottom = make_layer(2, 1, 0, {0, 0, 0, 0, 0, 0});
  Image &image = image_of(bottom);
  // The first pixel is opaque white and the second is white but fully transparent, so anchoring
  // must change the first bottom pixel and leave the second black.
  Drawable &floating = loose_layer(image, 2, 1, 1, {255, 255, 255, 255, 255, 255, 255, 0});
  RunResult attached =
      run("morv-floating-sel-attach", {layer_arg(floating), int_arg(bottom.id, PARAM_DRAWABLE)});
  ASSERT_EQ(attached.status, STATUS_SUCCESS) << attached.error;
  EXPECT_TRUE(morv_layer_is_floating_sel(floating.id));
  EXPECT_FALSE(morv_layer_is_floating_sel(bottom.id));
  // The front of the list is the top of the stack. Attaching puts the floating layer there, makes
  // it active and records on the image which drawable it floats above.
  EXPECT_EQ(image.layers.front(), floating.id);
  EXPECT_EQ(image.active_layer, floating.id);
  EXPECT_EQ(image.floating_attached_to, bottom.id);

  Drawable &another = loose_layer(image, 1, 1, 1, Pixels(4, 0));
  RunResult second =
      run("morv-floating-sel-attach", {layer_arg(another), int_arg(bottom.id, PARAM_DRAWABLE)});
  EXPECT_EQ(second.error, "morv-floating-sel-attach: image " + id(image.id) +
                              " already has a floating selection");
  // Making a mask from a floating selection works; adding it is the step that is refused.
  RunResult masked =
      run("morv-layer-add-mask",
          {layer_arg(floating), int_arg(morv_layer_create_mask(floating.id, 0), PARAM_CHANNEL)});
  EXPECT_EQ(masked.error, "morv-layer-add-mask: a floating selection cannot have a mask");

  // Anchoring merges the pixels and then deletes the floating layer, so it has to be looked up by
  // id afterwards.
  gint32 floating_id = floating.id;
  RunResult anchored = run("morv-floating-sel-anchor", {layer_arg(floating)});
  ASSERT_EQ(anchored.status, STATUS_SUCCESS) << anchored.error;
  EXPECT_EQ(pixels_of(bottom), (Pixels{255, 255, 255, 0, 0, 0}));
  EXPECT_EQ(registry.drawable(floating_id), nullptr);
  EXPECT_EQ(image.floating_selection, -1);
  EXPECT_EQ(image.layers, std::vector<gint32>{bottom.id});

  RunResult not_floating = run("morv-floating-sel-anchor", {layer_arg(bottom)});
  EXPECT_EQ(not_floating.error,
            "morv-floating-sel-anchor: layer " + id(bottom.id) + " is not a floating selection");

  // This same layer was refused earlier; it can attach now because anchoring freed the image's one
  // place for a floating selection.
  ASSERT_EQ(
      run("morv-floating-sel-attach", {layer_arg(another), int_arg(bottom.id, PARAM_DRAWABLE)})
          .status,
      STATUS_SUCCESS);
  // Turning it into a layer ends its floating state without merging or deleting it.
  ASSERT_EQ(run("morv-floating-sel-to-layer", {layer_arg(another)}).status, STATUS_SUCCESS);
  EXPECT_FALSE(morv_layer_is_floating_sel(another.id));
  EXPECT_EQ(image.layers.front(), another.id) << "stays in the stack as a layer";
}

TEST_F(LayerTest, FloatingSelectionAnchorsIntoAChannelAndCanBeRemoved) {
  Drawable &bottom = make_layer(2, 1, 0, Pixels(6, 0));
  Image &image = image_of(bottom);
  Drawable &target = channel(image, 2, 1, {0, 0});
  ASSERT_TRUE(morv_image_add_channel(image.id, target.id, 0));
  Drawable &floating = loose_layer(image, 1, 1, 1, {255, 255, 255, 255});
  // The offset puts the white pixel over the channel's second column, so anchoring yields 0, 255:
  // white becomes the channel value 255.
  floating.offset_x = 1;
  ASSERT_EQ(
      run("morv-floating-sel-attach", {layer_arg(floating), int_arg(target.id, PARAM_DRAWABLE)})
          .status,
      STATUS_SUCCESS);
  ASSERT_EQ(run("morv-floating-sel-anchor", {layer_arg(floating)}).status, STATUS_SUCCESS);
  EXPECT_EQ(pixels_of(target), (Pixels{0, 255}));

  Drawable &gone = loose_layer(image, 1, 1, 1, {255, 255, 255, 255});
  gint32 gone_id = gone.id;
  ASSERT_EQ(
      run("morv-floating-sel-attach", {layer_arg(gone), int_arg(bottom.id, PARAM_DRAWABLE)}).status,
      STATUS_SUCCESS);
  // Removing deletes the floating layer without merging it, so the bottom stays all zero even
  // though the floating pixel was opaque white.
  ASSERT_EQ(run("morv-floating-sel-remove", {layer_arg(gone)}).status, STATUS_SUCCESS);
  EXPECT_EQ(registry.drawable(gone_id), nullptr);
  EXPECT_EQ(pixels_of(bottom), Pixels(6, 0));

  Drawable &loose = loose_layer(image, 1, 1, 1, Pixels(4, 0));
  // The selection is itself a drawable with an id, so it has to be refused by name as something to
  // float above.
  RunResult on_selection =
      run("morv-floating-sel-attach", {layer_arg(loose), int_arg(image.selection, PARAM_DRAWABLE)});
  EXPECT_EQ(on_selection.error,
            "morv-floating-sel-attach: a floating selection cannot float above the selection");
}

TEST_F(LayerTest, EntryPointsAreLoggedAndFaultable) {
  Drawable &layer = make_layer(1, 1, 1, Pixels(4, 0));
  hostsim::set_call_recording(true);
  // Clearing the log after the layer is made leaves just the two translate calls below to be
  // counted.
  hostsim::clear_call_log();
  // The count of 1 makes the next call fail and lets the one after it through. The failed call
  // must not move the layer, yet it still appears in the log, hence two entries and a final offset
  // of 1 instead of 2.
  hostsim::inject_fault("morv_layer_translate", 1);
  EXPECT_FALSE(morv_layer_translate(layer.id, 1, 2));
  EXPECT_EQ(layer.offset_x, 0);
  EXPECT_TRUE(morv_layer_translate(layer.id, 1, 2));
  ASSERT_EQ(hostsim::call_log().size(), 2u);
  EXPECT_EQ(hostsim::call_log()[0].name, "morv_layer_translate");
  EXPECT_EQ(layer.offset_x, 1);
}

}  // namespace
