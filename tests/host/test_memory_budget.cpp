// The memory budget for pixels: what the stores and buffers take from it, and every operation
// that allocates pixels refused cleanly, with the budget's message, when they would not fit.
#include <glib/gstdio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/control.h"
#include "hostsim/store.h"
#include "procedure_runs.h"

using hostsim::Registry;
using hostsim_test::float_arg;
using hostsim_test::int_arg;
using hostsim_test::string_arg;

namespace {

// The first three are layer types, which take 3, 4 and 1 bytes a pixel in the sums below.
// kRgbImage is an image type, a numbering of its own that also has a 0.
constexpr int kRgb = 0, kRgba = 1, kGray = 2, kRgbImage = 0;

// Gives the tests the budget from both sides: set_budget goes through the control module's
// setting, while budget() and in_use() ask the procedure. The sums in the tests count on nothing
// being in use when a test starts.
class MemoryBudgetTest : public HostTest {
 protected:
  // A failed ASSERT leaves this helper only, so the test that called it goes on.
  void set_budget(std::int64_t bytes) {
    ASSERT_EQ(hostsim::set_setting("memory_budget", bytes), hostsim::SettingResult::ok);
  }
  // The budget and the bytes in use, as the procedure "morv-memory-budget" gives them.
  std::pair<double, double> budget() {
    gint count = 0;
    ProcParam *values = hostsim::run_procedure("morv-memory-budget", &count, 0, nullptr);
    // Stays at -1 for both when the procedure fails or gives another number of values. No real
    // amount is negative, so the comparisons in the tests then fail instead of passing by chance.
    std::pair<double, double> result{-1.0, -1.0};
    if (values && count == 3 && values[0].data.d_status == STATUS_SUCCESS)
      result = {values[1].data.d_float, values[2].data.d_float};
    // The two amounts have been copied out by now, since the values are gone after this.
    hostsim::destroy_params(values, count);
    return result;
  }
  double in_use() { return budget().second; }

  // The new layer takes its bytes in morv_layer_new, before it belongs to a stack. Its ID comes
  // back even if adding it failed, and that failure is reported here.
  gint32 stacked_layer(gint32 image, int width, int height, int type) {
    gint32 layer = morv_layer_new(image, "layer", width, height, type, 100.0, 0);
    EXPECT_TRUE(morv_image_add_layer(image, layer, -1));
    return layer;
  }
};

TEST_F(MemoryBudgetTest, StoresTakeTheirWholeSizeOnceAndGiveItBack) {
  // The base of every sum below, which are totals and not differences.
  ASSERT_EQ(in_use(), 0.0);
  gint32 image = morv_image_new(10, 20, kRgbImage);
  EXPECT_EQ(in_use(), 200.0);  // the selection, one byte a pixel, before anything is written
  // Adds 10 x 20 x 4 = 800 bytes to the 200 of the selection.
  gint32 layer = stacked_layer(image, 10, 20, kRgba);
  EXPECT_EQ(in_use(), 1000.0);
  const guint8 pixel[4] = {1, 2, 3, 4};
  ASSERT_TRUE(morv_drawable_set_pixel(layer, 3, 3, 4, pixel));
  EXPECT_EQ(in_use(), 1000.0);  // writes allocate tiles without asking again

  gint32 copy = morv_layer_copy(layer, FALSE);
  EXPECT_EQ(in_use(), 1800.0);  // a copy costs its size once
  // The first request for the shadow makes it, at the full size of the layer: another 800 bytes.
  Registry::instance().drawable(layer)->shadow();
  EXPECT_EQ(in_use(), 2600.0);
  ASSERT_TRUE(morv_drawable_free_shadow(layer));
  EXPECT_EQ(in_use(), 1800.0);
  // The scaled layer takes 20 x 20 x 4 = 1600 bytes and the old 800 are given back, so 1800
  // becomes 2600.
  ASSERT_TRUE(morv_layer_scale(layer, 20, 20, TRUE));
  EXPECT_EQ(in_use(), 2600.0);  // the scaled layer; the scale's buffers have gone again
  // The copy was never added to the image, so deleting the image would not show that its bytes
  // come back. 200 for the selection and 1600 for the scaled layer remain.
  ASSERT_TRUE(morv_drawable_delete(copy));
  EXPECT_EQ(in_use(), 1800.0);
  // Gives back the selection and the layer in the stack together.
  ASSERT_TRUE(morv_image_delete(image));
  EXPECT_EQ(in_use(), 0.0);
}

TEST_F(MemoryBudgetTest, TheRefusalNamesTheSizeAskedTheBudgetAndWhatIsInUse) {
  gint32 image = morv_image_new(10, 10, kRgbImage);
  // Set after the image exists, so that the 100 bytes of its selection are already in use.
  set_budget(1000);
  EXPECT_EQ(budget(), std::make_pair(1000.0, 100.0));
  // A new image asks for its selection at once: 40 x 40 = 1600 bytes, more than the whole budget.
  EXPECT_EQ(morv_image_new(40, 40, kRgbImage), -1);
  EXPECT_STREQ(morv_get_pdb_error(),
               "not enough memory: 1600 bytes of pixels asked, the budget is 1000 bytes (100 in "
               "use)");
  // In use + asked may reach the budget, not pass it.
  EXPECT_EQ(morv_layer_new(image, "gray", 901, 1, kGray, 100.0, 0), -1);
  EXPECT_STREQ(morv_get_pdb_error(),
               "not enough memory: 901 bytes of pixels asked, the budget is 1000 bytes (100 in "
               "use)");
  // Fits exactly: 100 in use + 300 x 3 = 1000. The refused requests before it must not have been
  // counted, or this one would fail.
  EXPECT_GT(morv_layer_new(image, "rgb", 300, 1, kRgb, 100.0, 0), 0);
  EXPECT_EQ(budget(), std::make_pair(1000.0, 1000.0));
}

TEST_F(MemoryBudgetTest, ABudgetBelowWhatIsInUseRefusesNewPixelsUntilEnoughGo) {
  gint32 image = morv_image_new(10, 10, kRgbImage);
  gint32 layer = stacked_layer(image, 10, 10, kRgb);
  // Lowering the budget below the 400 bytes in use (100 for the selection, 300 for the layer) is
  // accepted and takes nothing away from the objects that exist.
  set_budget(50);
  const RGBColor black = {0.0, 0.0, 0.0, 1.0};
  // Asks for the smallest amount possible, one byte, to show that nothing at all fits.
  EXPECT_EQ(morv_channel_new(image, "one", 1, 1, 50.0, &black), -1);
  EXPECT_STREQ(morv_get_pdb_error(),
               "not enough memory: 1 bytes of pixels asked, the budget is 50 bytes (400 in use)");
  ASSERT_TRUE(morv_image_remove_layer(image, layer));  // deletes it
  EXPECT_EQ(in_use(), 100.0);
  // Still refused, since the selection's 100 bytes alone are over the budget of 50.
  EXPECT_EQ(morv_channel_new(image, "one", 1, 1, 50.0, &black), -1);
  ASSERT_TRUE(morv_image_delete(image));
  // With the first image gone nothing is in use, so a selection of 5 x 5 = 25 bytes and a channel
  // of 1 byte fit in 50.
  EXPECT_GT(morv_channel_new(morv_image_new(5, 5, kRgbImage), "one", 1, 1, 50.0, &black), 0);
  EXPECT_EQ(in_use(), 26.0);
}

TEST_F(MemoryBudgetTest, TheBudgetIsASettingThatResetBringsBack) {
  const std::pair<double, double> start = budget();  // test_memory_budget.py checks its value
  EXPECT_EQ(double(hostsim::setting_int("memory_budget")), start.first);
  // A negative budget is refused here as well as by the procedure below.
  EXPECT_EQ(hostsim::set_setting("memory_budget", std::int64_t{-1}),
            hostsim::SettingResult::refused);
  // The procedure and the control module change the same setting, so each sees what the other
  // wrote.
  EXPECT_EQ(hostsim_test::run("morv-set-memory-budget", {float_arg(4096.0)}).status,
            STATUS_SUCCESS);
  EXPECT_EQ(hostsim::setting_int("memory_budget"), 4096);
  EXPECT_EQ(budget().first, 4096.0);
  // One value for each way to be wrong: below the range, not whole, and above the upper limit.
  // That limit is 2 to the power 53, up to which a double holds every whole number exactly.
  for (double refused : {-1.0, 0.5, 1e300}) {
    hostsim_test::RunResult result =
        hostsim_test::run("morv-set-memory-budget", {float_arg(refused)});
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR) << refused;
    EXPECT_EQ(result.error,
              "morv-set-memory-budget: the budget must be a whole number of bytes from 0 to "
              "9007199254740992")
        << refused;
  }
  // The refused values left the last accepted one in place.
  EXPECT_EQ(budget().first, 4096.0);
  hostsim::reset();
  EXPECT_EQ(budget(), start);
}

// A small image with what the operations below work on: an RGB layer, an RGBA layer with a mask
// above it, a channel, a vectors object with a closed stroke, and a file of it on disk.
struct Scene {
  // The IDs start at -1, the value the host's calls give on failure, so an unset one is not taken
  // for an object.
  gint32 image = -1, base = -1, top = -1, mask = -1, channel = -1, vectors = -1;
  std::string file, saved;  // a PNG file of the base layer; where a save would go
};

// Builds a scene and leaves the budget almost no room, then compares the host's objects before and
// after an operation. The order matters: the scene and its selection first, then the snapshot from
// objects(), and the budget last, because making the scene needs pixels too.
class BudgetRefusalTest : public MemoryBudgetTest {
 protected:
  void SetUp() override {
    MemoryBudgetTest::SetUp();
    dir_ = g_dir_make_tmp("morv-budget-XXXXXX", nullptr);
    ASSERT_NE(dir_, nullptr);
  }
  void TearDown() override {
    // g_rmdir removes only an empty directory, so a test that writes a file under another name
    // must add it here. Unlinking a file that was never written just fails, and the result is
    // ignored.
    for (const char *name : {"scene.png", "saved.png"}) {
      gchar *path = g_build_filename(dir_, name, nullptr);
      g_unlink(path);
      g_free(path);
    }
    g_rmdir(dir_);
    g_free(dir_);
    MemoryBudgetTest::TearDown();
  }

  // Makes the image with everything the cases work on. The selection takes 40 x 30 = 1200 bytes,
  // the base layer 3600 and the top layer 24 x 16 x 4 = 1536.
  Scene make_scene() {
    Scene scene;
    scene.image = morv_image_new(40, 30, kRgbImage);
    scene.base = stacked_layer(scene.image, 40, 30, kRgb);
    // Smaller than the image and moved by (4, 4), so that resizing it to the image's size has
    // pixels to allocate and the base layer shows around it.
    scene.top = stacked_layer(scene.image, 24, 16, kRgba);
    EXPECT_TRUE(morv_layer_set_offsets(scene.top, 4, 4));
    EXPECT_TRUE(morv_drawable_fill(scene.base, 2));
    EXPECT_TRUE(morv_drawable_fill(scene.top, 0));
    scene.mask = morv_layer_create_mask(scene.top, 0);
    EXPECT_TRUE(morv_layer_add_mask(scene.top, scene.mask));
    const RGBColor red = {1.0, 0.0, 0.0, 1.0};
    scene.channel = morv_channel_new(scene.image, "channel", 40, 30, 50.0, &red);
    EXPECT_TRUE(morv_image_add_channel(scene.image, scene.channel, 0));
    scene.vectors = morv_vectors_new(scene.image, "path");
    // Three corners, (2, 2), (30, 4) and (10, 25), each given three times: the two control points
    // lie on the anchor, which makes the sides straight. That is 3 x 3 points of 2 numbers, the 18
    // passed below.
    const gdouble triangle[] = {2, 2, 2, 2, 2, 2, 30, 4, 30, 4, 30, 4, 10, 25, 10, 25, 10, 25};
    EXPECT_GT(morv_vectors_stroke_new_from_points(scene.vectors, 18, triangle, TRUE), 0);
    gchar *path = g_build_filename(dir_, "scene.png", nullptr);
    // The string takes its own copy, so the path can be freed on the next line.
    scene.file = path;
    g_free(path);
    path = g_build_filename(dir_, "saved.png", nullptr);
    scene.saved = path;
    g_free(path);
    // Loading needs a real file, and it has to be written now, while the budget still has room for
    // the save.
    EXPECT_EQ(hostsim_test::run("file-png-save",
                                {int_arg(1), int_arg(scene.image, PARAM_IMAGE),
                                 int_arg(scene.base, PARAM_DRAWABLE),
                                 string_arg(scene.file.c_str()), string_arg(scene.file.c_str())})
                  .status,
              STATUS_SUCCESS);
    return scene;
  }
  // Selects a rectangle of the image.
  void select(const Scene &scene, const hostsim::Rect &rect) {
    Registry &registry = Registry::instance();
    // The selection is itself a drawable of one byte a pixel, made with the image. Writing 255
    // into its store selects a pixel fully and takes nothing more from the budget, since stores
    // are counted whole from the start.
    hostsim::Drawable *selection = registry.drawable(registry.image(scene.image)->selection);
    const guint8 all = 255;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
      for (int x = rect.x; x < rect.x + rect.width; ++x) selection->pixels.write_pixel(x, y, &all);
  }
  // The objects the host holds: images with their stacks, and the bytes in use.
  std::string objects() {
    // The text starts with the bytes in use because a drawable left outside every stack has no ID
    // in the list below. Such a leftover shows only as a changed byte count.
    std::string text = std::to_string(in_use());
    for (const auto &entry : Registry::instance().images()) {
      const hostsim::Image &image = *entry.second;
      text += " image " + std::to_string(image.id) + " layers";
      for (gint32 id : image.layers) text += " " + std::to_string(id);
      text += " channels";
      for (gint32 id : image.channels) text += " " + std::to_string(id);
      text += " floating " + std::to_string(image.floating_selection);
    }
    return text;
  }

  // Owned by the fixture: made in SetUp, freed in TearDown once the directory is gone.
  gchar *dir_ = nullptr;
};

// A procedure run that must fail: its status.
gint32 run_status(const char *name, std::vector<ProcParam> args) {
  return hostsim_test::run(name, std::move(args)).status;
}

TEST_F(BudgetRefusalTest, EveryOperationThatAllocatesPixelsIsRefusedWhole) {
  // fails runs twice on the same scene, first without room and then with it. It must therefore
  // return true only for the refusal and leave the scene usable for the second run.
  struct Case {
    const char *name;
    std::function<bool(BudgetRefusalTest &, Scene &)> fails;  // true: the failure value came
    bool selected = false;                                    // with part of the image selected
  };
  const Case cases[] = {
      {"morv_image_new", [](auto &, Scene &) { return morv_image_new(40, 30, 0) == -1; }},
      {"morv_layer_new",
       [](auto &, Scene &s) { return morv_layer_new(s.image, "l", 40, 30, 0, 100, 0) == -1; }},
      {"morv_channel_new",
       [](auto &, Scene &s) {
         const RGBColor c = {0, 0, 0, 1};
         return morv_channel_new(s.image, "c", 40, 30, 50, &c) == -1;
       }},
      {"morv_layer_copy", [](auto &, Scene &s) { return morv_layer_copy(s.top, FALSE) == -1; }},
      {"morv_layer_copy alpha",
       [](auto &, Scene &s) { return morv_layer_copy(s.base, TRUE) == -1; }},
      {"morv_channel_copy", [](auto &, Scene &s) { return morv_channel_copy(s.channel) == -1; }},
      {"morv_image_duplicate",
       [](auto &, Scene &s) { return morv_image_duplicate(s.image) == -1; }},
      {"morv_image_scale", [](auto &, Scene &s) { return !morv_image_scale(s.image, 20, 15); }},
      {"morv_image_scale_full",
       [](auto &, Scene &s) { return !morv_image_scale_full(s.image, 80, 60, 3); }},
      {"morv_image_resize",
       [](auto &, Scene &s) { return !morv_image_resize(s.image, 50, 40, 5, 5); }},
      {"morv_image_crop", [](auto &, Scene &s) { return !morv_image_crop(s.image, 20, 20, 2, 2); }},
      {"morv_layer_scale", [](auto &, Scene &s) { return !morv_layer_scale(s.top, 30, 30, TRUE); }},
      {"morv_layer_resize",
       [](auto &, Scene &s) { return !morv_layer_resize(s.top, 30, 30, 1, 1); }},
      {"morv_layer_resize_to_image_size",
       [](auto &, Scene &s) { return !morv_layer_resize_to_image_size(s.top); }},
      {"morv_layer_add_alpha", [](auto &, Scene &s) { return !morv_layer_add_alpha(s.base); }},
      {"morv_layer_create_mask",
       [](auto &, Scene &s) { return morv_layer_create_mask(s.base, 4) == -1; }},
      {"morv_channel_combine_masks",
       [](auto &, Scene &s) {
         // The mask already belongs to the top layer, so the scene needs nothing further for this
         // case.
         return !morv_channel_combine_masks(s.channel, s.mask, 0, 2, 2);
       }},
      {"morv_image_merge_visible_layers",
       [](auto &, Scene &s) { return morv_image_merge_visible_layers(s.image, 0) == -1; }},
      {"morv_image_merge_down",
       [](auto &, Scene &s) { return morv_image_merge_down(s.image, s.top, 1) == -1; }},
      {"morv_image_flatten", [](auto &, Scene &s) { return morv_image_flatten(s.image) == -1; }},
      {"morv_drawable_offset",
       [](auto &, Scene &s) { return !morv_drawable_offset(s.base, TRUE, 0, 3, 4); }},
      {"morv_drawable_fill alpha locked",
       [](auto &, Scene &s) {
         // Locking the alpha keeps a copy of it while the fill runs.
         return morv_layer_set_lock_alpha(s.top, TRUE) && !morv_drawable_fill(s.top, 1);
       }},
      {"morv_drawable_transform_rotate",
       [](auto &, Scene &s) {
         return morv_drawable_transform_rotate(s.top, 0.5, TRUE, 0, 0, 0, 2, FALSE, 3, 0) == -1;
       }},
      {"morv_drawable_transform_flip_simple selected",
       [](auto &, Scene &s) {
         return morv_drawable_transform_flip_simple(s.base, 0, TRUE, 0.0, 0) == -1;
       },
       true},
      {"morv_drawable_get_tile",
       [](auto &, Scene &s) {
         MorvDrawable *handle = morv_drawable_get(s.base);
         // The answer is kept in a variable so that the handle is detached whether or not the tile
         // came.
         bool refused = morv_drawable_get_tile(handle, FALSE, 0, 0) == nullptr;
         morv_drawable_detach(handle);
         return refused;
       }},
      {"morv_pixel_rgn_set_rect shadow",
       [](auto &, Scene &s) {
         MorvDrawable *handle = morv_drawable_get(s.base);
         PixelRgnRecord region;
         // Setting up the region asks for no pixels. The shadow is needed only when the rectangle
         // is written, so that is the call that must fail.
         morv_pixel_rgn_init(&region, handle, 0, 0, 2, 2, TRUE, TRUE);
         // 2 x 2 pixels of the RGB base layer, 3 bytes each.
         const guchar pixels[12] = {};
         bool refused = !morv_pixel_rgn_set_rect(&region, pixels, 0, 0, 2, 2);
         morv_drawable_detach(handle);
         return refused;
       }},
      {"morv_vectors_to_selection",
       [](auto &, Scene &s) {
         return !morv_vectors_to_selection(s.vectors, 2, TRUE, TRUE, 3.0, 3.0);
       }},
      {"morv-layer-copy",
       [](auto &, Scene &s) {
         // The same copy as above, but through the procedure, which reports the refusal as a
         // status instead of an ID of -1.
         return run_status("morv-layer-copy", {int_arg(s.top, PARAM_LAYER), int_arg(1)}) ==
                STATUS_EXECUTION_ERROR;
       }},
      {"plug-in-gauss",
       [](auto &, Scene &s) {
         return run_status("plug-in-gauss",
                           {int_arg(1), int_arg(s.image, PARAM_IMAGE),
                            int_arg(s.top, PARAM_DRAWABLE), float_arg(3.0), float_arg(3.0),
                            int_arg(0)}) == STATUS_EXECUTION_ERROR;
       }},
      {"plug-in-gauss selected",
       [](auto &, Scene &s) {
         return run_status("plug-in-gauss",
                           {int_arg(1), int_arg(s.image, PARAM_IMAGE),
                            int_arg(s.base, PARAM_DRAWABLE), float_arg(1.0), float_arg(0.0),
                            int_arg(0)}) == STATUS_EXECUTION_ERROR;
       },
       true},
      {"file-png-save",
       [](auto &, Scene &s) {
         const std::string &path = s.saved;
         bool refused = run_status("file-png-save", {int_arg(1), int_arg(s.image, PARAM_IMAGE),
                                                     int_arg(s.base, PARAM_DRAWABLE),
                                                     string_arg(path.c_str()),
                                                     string_arg(path.c_str())}) ==
                        STATUS_EXECUTION_ERROR;
         // A refused save must not leave a file behind. If one is there this gives false, and the
         // first expectation in the loop fails. In the second run the save succeeds, so the file
         // is not looked at.
         return refused && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
       }},
      {"file-png-load",
       [](auto &, Scene &s) {
         return run_status("file-png-load", {int_arg(1), string_arg(s.file.c_str()),
                                             string_arg(s.file.c_str())}) ==
                STATUS_EXECUTION_ERROR;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the last case's objects and brings the budget's own value back, so each scene starts
    // from the same state.
    hostsim::reset();
    Scene scene = make_scene();
    if (c.selected) select(scene, {5, 5, 10, 10});
    // Taken after the selection is made and before the budget shrinks, so that only the operation
    // under test can change it.
    const std::string before = objects();
    set_budget(std::int64_t(in_use()) + 8);  // not one more row of pixels fits
    BudgetRefusalTest &test = *this;
    EXPECT_TRUE(c.fails(test, scene));
    // Copied at once, because objects() below runs a procedure of its own.
    const std::string error = hostsim::pdb_error();
    // Only the fixed parts of the message are looked for, since the amounts differ from case to
    // case.
    EXPECT_NE(error.find("not enough memory: "), std::string::npos) << error;
    EXPECT_NE(error.find(" bytes of pixels asked, the budget is "), std::string::npos) << error;
    EXPECT_EQ(objects(), before);  // nothing half made, nothing lost
    set_budget(std::int64_t(1) << 40);
    // Shows that the refusal came from the budget alone: the same call with the same arguments
    // works once there is room.
    EXPECT_FALSE(c.fails(test, scene)) << hostsim::pdb_error();  // with room it succeeds
  }
}

// The colour tools change the tiles where they are: with no room in the budget they still run,
// inside a selection and on an alpha-locked layer too.
TEST_F(BudgetRefusalTest, ColourToolsNeedNoPixelsOfTheBudget) {
  // Runs on the top layer, the one with alpha, so that locking has something to keep.
  struct Case {
    const char *procedure;
    bool selected, locked;
  } cases[] = {
      {"morv-invert", false, false},   {"morv-invert", true, false},
      {"morv-invert", true, true},     {"morv-desaturate", false, false},
      {"morv-desaturate", true, true}, {"morv-desaturate-full", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.procedure) + (c.selected ? " selected" : "") +
                 (c.locked ? " locked" : ""));
    hostsim::reset();
    Scene scene = make_scene();
    // Covers x and y from 5 to 14, which lies inside the top layer's area of 24 x 16 from (4, 4),
    // so the tools do have selected pixels to change.
    if (c.selected) select(scene, {5, 5, 10, 10});
    ASSERT_TRUE(morv_layer_set_lock_alpha(scene.top, c.locked));
    const std::string before = objects();
    // The same 8 bytes of room that made every operation in the test above fail.
    set_budget(std::int64_t(in_use()) + 8);
    std::vector<ProcParam> args = {int_arg(scene.top, PARAM_DRAWABLE)};
    // This procedure takes one argument more than the others. The std::string makes the comparison
    // one of text and not of pointers.
    if (c.procedure == std::string("morv-desaturate-full")) args.push_back(int_arg(1));
    hostsim_test::RunResult result = hostsim_test::run(c.procedure, args);
    EXPECT_EQ(result.status, STATUS_SUCCESS) << result.error;
    EXPECT_EQ(objects(), before);
    set_budget(std::int64_t(1) << 40);
  }
}

// The procedures say which of their steps ran out, then the budget's reason on a line of its
// own.
TEST_F(BudgetRefusalTest, ProceduresGiveTheirReasonAndTheBudgets) {
  // One scene serves all the cases: a refused call leaves the bytes in use as they were, so used
  // stays right for each message.
  Scene scene = make_scene();
  const std::int64_t used = std::int64_t(in_use());
  set_budget(used + 8);
  // Builds the budget's line for a number of bytes asked, with the budget and use fixed above.
  auto refusal = [&](int asked) {
    return "not enough memory: " + std::to_string(asked) +
           " bytes of pixels asked, the budget is " + std::to_string(used + 8) + " bytes (" +
           std::to_string(used) + " in use)";
  };
  // The amount in each error is the first allocation that the procedure tries, so reordering its
  // steps changes the text expected here. The layer copy asks 40 x 30 x 4 = 4800 bytes although
  // the base layer is RGB, because the copy gets an alpha channel. The blur asks 40 x 30 x 3 =
  // 3600.
  struct Case {
    const char *procedure;
    std::vector<ProcParam> args;
    std::string error;
  } cases[] = {
      // The first layer scaled is the top one, whose pixels are read into a buffer first.
      {"morv-image-scale",
       {int_arg(scene.image, PARAM_IMAGE), int_arg(40), int_arg(30)},
       "morv-image-scale: not enough memory for the new pixels\n" + refusal(24 * 16 * 4)},
      {"morv-layer-copy",
       {int_arg(scene.base, PARAM_LAYER), int_arg(1)},
       "morv-layer-copy: could not copy layer (ID " + std::to_string(scene.base) + ")\n" +
           refusal(40 * 30 * 4)},
      // The new image's selection.
      {"morv-image-duplicate",
       {int_arg(scene.image, PARAM_IMAGE)},
       "morv-image-duplicate: could not make the new image\n" + refusal(40 * 30)},
      {"plug-in-gauss",
       {int_arg(1), int_arg(scene.image, PARAM_IMAGE), int_arg(scene.base, PARAM_DRAWABLE),
        float_arg(2.0), float_arg(2.0), int_arg(0)},
       "Procedure 'plug-in-gauss' failed: " + refusal(40 * 30 * 3)},
  };
  for (auto &c : cases) {
    hostsim_test::RunResult result = hostsim_test::run(c.procedure, c.args);
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR) << c.procedure;
    // Compared as a whole, unlike in the first test, to check the step named, the line break and
    // the amounts together.
    EXPECT_EQ(result.error, c.error);
  }
}

}  // namespace
