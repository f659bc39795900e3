// No C++ exception leaves a host entry point. This file replaces operator new for the test
// program: armed, it makes the n-th allocation from then on throw std::bad_alloc, as when memory
// runs out. Each entry point of the table is called with every one of its allocations failing in
// turn; none may end the process, and each must return its failure value.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host/libmorvbase.h"
#include "host/libmorvcolor.h"
#include "host_fixture.h"
#include "hostsim/pdb.h"
#include "hostsim/store.h"

namespace {

// Counts down the allocations made during a call and makes a chosen one throw, then judges the
// call by what it returns. The replaced operators new go through counted_new, which throws when
// the counter armed by start() runs out and otherwise forwards to the next definition. The table
// tests raise failing_allocation from 1, with fresh objects in each round, until a round ends
// without a throw; failure_thrown carries that news back to their loops. Set-up, handle releases
// and assertions can allocate too, so they have to run while the counter is disarmed. The last two
// tests check the error text that running out leaves.
std::atomic<long> news_until_failure{0};  // 0: disarmed; n: the n-th operator new throws
// Set just before the throw and cleared by start(). stop() leaves it alone, so after a call it
// still tells whether the call got as far as its n-th allocation.
std::atomic<bool> failure_thrown{false};

using NewFunction = void *(*)(std::size_t);

// The operator new this one stands in front of (the C++ library's, or the sanitizer's).
void *next_new(std::size_t size, std::atomic<NewFunction> &next, const char *symbol) {
  NewFunction function = next.load();
  // Two threads that both find the cache empty look up and store the same address, so no lock is
  // needed.
  if (!function) {
    // RTLD_NEXT starts the search after the object that holds this code. A search from the start
    // could find the replacement itself, and forwarding to that would recurse without end.
    function = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, symbol));
    next.store(function);
  }
  return function(size);
}

void *counted_new(std::size_t size, std::atomic<NewFunction> &next, const char *symbol) {
  // Armed with 3, successive calls see 3, 2 and 1, and the one that sees 1 throws. The counter is
  // then 0, so later allocations succeed, including those made while the failure is handled. If
  // two threads both pass the first test at 1, one gets 1 and throws; the other gets 0 and
  // allocates, and the counter of -1 counts as disarmed.
  if (news_until_failure.load() > 0 && news_until_failure.fetch_sub(1) == 1) {
    failure_thrown = true;
    throw std::bad_alloc();
  }
  return next_new(size, next, symbol);
}

// One cache for each operator: operator delete is not replaced, so memory must come from the
// matching next operator for new to pair with delete and new[] with delete[], which a sanitizer
// checks.
std::atomic<NewFunction> plain_new{nullptr}, array_new{nullptr};

// Set by the test loops before the call; start() copies it into the counter, so a case that calls
// start() again counts from the beginning with the same n.
long failing_allocation = 0;  // which allocation of the call under test fails

// Around the call under test: from start() its failing_allocation-th allocation throws, until
// stop().
void start() {
  // The flag has to speak of the call about to run, not of the round before, or the loops would
  // not see when to end.
  failure_thrown = false;
  news_until_failure = failing_allocation;
}
// Calling it twice does no harm, so a case may disarm early and the loop's own stop() still
// follows.
void stop() { news_until_failure = 0; }

}  // namespace

// The names are the mangled forms of the two operators, in which the m stands for unsigned long;
// they fit where std::size_t is that type.
void *operator new(std::size_t size) { return counted_new(size, plain_new, "_Znwm"); }
void *operator new[](std::size_t size) { return counted_new(size, array_new, "_Znam"); }

namespace {

// What the entry points work on: an RGB image with an RGB layer, an RGBA layer with a mask, a
// channel, a vectors object with a stroke, and a handle of the RGB layer. Each case calls its
// entry point between start() and stop(), and releases what it got after stop().
struct Objects {
  // -1 is also what the creating functions return on failure, so a field not yet filled cannot
  // pass for a valid ID.
  gint32 image = -1, base = -1, top = -1, mask = -1, channel = -1, vectors = -1, stroke = -1;
  MorvDrawable *handle = nullptr;
};

// Must run disarmed: its own allocations would otherwise use up the count before the call under
// test begins.
Objects make_objects() {
  Objects o;
  o.image = morv_image_new(20, 10, 0);
  o.base = morv_layer_new(o.image, "base", 20, 10, 0, 100.0, 0);
  morv_image_add_layer(o.image, o.base, 0);
  morv_drawable_fill(o.base, 2);
  o.top = morv_layer_new(o.image, "top", 8, 8, 1, 100.0, 0);
  morv_image_add_layer(o.image, o.top, 0);
  morv_drawable_fill(o.top, 0);
  o.mask = morv_layer_create_mask(o.top, 0);
  morv_layer_add_mask(o.top, o.mask);
  const RGBColor red = {1.0, 0.0, 0.0, 1.0};
  o.channel = morv_channel_new(o.image, "channel", 20, 10, 50.0, &red);
  morv_image_add_channel(o.image, o.channel, 0);
  o.vectors = morv_vectors_new(o.image, "path");
  // The 18 passed on the next line counts the doubles, not the pairs: (1, 1), (15, 2) and (5, 9),
  // each given three times in a row.
  const gdouble points[] = {1, 1, 1, 1, 1, 1, 15, 2, 15, 2, 15, 2, 5, 9, 5, 9, 5, 9};
  o.stroke = morv_vectors_stroke_new_from_points(o.vectors, 18, points, TRUE);
  // The handle is on the RGB layer, which is why the pixel buffers of the cases below have 3 bytes
  // to a pixel. Whoever uses the objects has to detach it.
  o.handle = morv_drawable_get(o.base);
  return o;
}

class EntryGuardTest : public HostTest {};

TEST_F(EntryGuardTest, NoEntryPointLetsAnAllocationFailureOut) {
  struct Case {
    const char *name;
    // Called already armed. It must not use gtest assertions while armed, since these may allocate
    // and move the count.
    std::function<bool(Objects &)> fails;  // true when the call gave its failure value
  };
  const RGBColor blue = {0.0, 0.0, 1.0, 1.0};
  const Case cases[] = {
      {"morv_image_new", [](Objects &) { return morv_image_new(30, 20, 0) == -1; }},
      {"morv_image_duplicate", [](Objects &o) { return morv_image_duplicate(o.image) == -1; }},
      {"morv_image_scale", [](Objects &o) { return !morv_image_scale(o.image, 30, 15); }},
      {"morv_image_crop", [](Objects &o) { return !morv_image_crop(o.image, 10, 5, 2, 2); }},
      {"morv_image_resize", [](Objects &o) { return !morv_image_resize(o.image, 30, 20, 1, 1); }},
      {"morv_image_flatten", [](Objects &o) { return morv_image_flatten(o.image) == -1; }},
      {"morv_image_merge_visible_layers",
       [](Objects &o) { return morv_image_merge_visible_layers(o.image, 0) == -1; }},
      {"morv_image_get_layers",
       [](Objects &o) {
         // Starting at -1 shows whether the function wrote the count: on failure it has to set 0,
         // not just return null.
         gint count = -1;
         gint32 *layers = morv_image_get_layers(o.image, &count);
         g_free(layers);
         return !layers && count == 0;
       }},
      {"morv_image_get_name",
       [](Objects &o) {
         gchar *name = morv_image_get_name(o.image);
         g_free(name);
         return name == nullptr;
       }},
      {"morv_image_set_filename",
       [](Objects &o) { return !morv_image_set_filename(o.image, "/tmp/some/picture.png"); }},
      {"morv_image_attach_new_parasite",
       [](Objects &o) { return !morv_image_attach_new_parasite(o.image, "note", 1, 5, "hello"); }},
      {"morv_image_add_hguide", [](Objects &o) { return morv_image_add_hguide(o.image, 4) == -1; }},
      {"morv_image_undo_group_start",
       [](Objects &o) { return !morv_image_undo_group_start(o.image); }},
      {"morv_layer_new",
       [](Objects &o) { return morv_layer_new(o.image, "new", 5, 5, 1, 100.0, 0) == -1; }},
      {"morv_layer_copy", [](Objects &o) { return morv_layer_copy(o.top, TRUE) == -1; }},
      {"morv_layer_scale", [](Objects &o) { return !morv_layer_scale(o.top, 12, 4, FALSE); }},
      {"morv_layer_resize", [](Objects &o) { return !morv_layer_resize(o.top, 10, 10, 1, 1); }},
      {"morv_layer_add_alpha", [](Objects &o) { return !morv_layer_add_alpha(o.base); }},
      {"morv_layer_create_mask",
       [](Objects &o) { return morv_layer_create_mask(o.base, 5) == -1; }},
      {"morv_layer_remove_mask", [](Objects &o) { return !morv_layer_remove_mask(o.top, 0); }},
      {"morv_drawable_set_name",
       [](Objects &o) { return !morv_drawable_set_name(o.top, "renamed"); }},
      {"morv_layer_set_offsets", [](Objects &o) { return !morv_layer_set_offsets(o.top, 3, 2); }},
      {"morv_channel_new",
       [&blue](Objects &o) { return morv_channel_new(o.image, "c", 20, 10, 30.0, &blue) == -1; }},
      {"morv_channel_copy", [](Objects &o) { return morv_channel_copy(o.channel) == -1; }},
      {"morv_channel_combine_masks",
       [](Objects &o) { return !morv_channel_combine_masks(o.channel, o.mask, 1, 1, 1); }},
      {"morv_drawable_fill", [](Objects &o) { return !morv_drawable_fill(o.top, 4); }},
      {"morv_drawable_offset",
       [](Objects &o) { return !morv_drawable_offset(o.base, FALSE, 1, 2, 3); }},
      {"morv_drawable_set_pixel",
       [](Objects &o) {
         // Three bytes because o.base is RGB; the count passed in the call has to match.
         const guint8 pixel[3] = {1, 2, 3};
         return !morv_drawable_set_pixel(o.base, 1, 1, 3, pixel);
       }},
      {"morv_drawable_get_pixel",
       [](Objects &o) {
         gint count = -1;
         guint8 *pixel = morv_drawable_get_pixel(o.base, 1, 1, &count);
         g_free(pixel);
         return !pixel && count == 0;
       }},
      {"morv_drawable_transform_rotate",
       [](Objects &o) {
         return morv_drawable_transform_rotate(o.top, 0.3, TRUE, 0, 0, 0, 1, TRUE, 2, 0) == -1;
       }},
      {"morv_drawable_transform_flip_simple",
       [](Objects &o) { return morv_drawable_transform_flip_simple(o.base, 1, TRUE, 0, 0) == -1; }},
      {"morv_drawable_get",
       [](Objects &o) {
         MorvDrawable *handle = morv_drawable_get(o.top);
         // Detaching allocates as well, so it must not be counted. If getting the handle took 3
         // allocations, then at n = 4 the detach would take the fourth and throw, and the loop
         // would expect a failure from a call that had succeeded.
         stop();
         if (handle) morv_drawable_detach(handle);
         return handle == nullptr;
       }},
      {"morv_drawable_get_tile",
       [](Objects &o) { return morv_drawable_get_tile(o.handle, TRUE, 0, 0) == nullptr; }},
      {"morv_pixel_rgn_set_rect",
       [](Objects &o) {
         // The loop has already armed the counter. Disarming here and arming again below leaves
         // the region's initialisation out of the count, so that n refers to allocations of the
         // write alone.
         stop();
         PixelRgnRecord region;
         morv_pixel_rgn_init(&region, o.handle, 0, 0, 4, 4, TRUE, FALSE);
         guchar pixels[4 * 4 * 3] = {};
         start();
         return !morv_pixel_rgn_set_rect(&region, pixels, 0, 0, 4, 4);
       }},
      {"morv_drawable_merge_shadow",
       [](Objects &o) {
         // The shadow has to hold pixels before there is anything to merge. Filling it allocates,
         // so it is done disarmed and the count starts afresh at the merge.
         stop();
         PixelRgnRecord region;
         morv_pixel_rgn_init(&region, o.handle, 0, 0, 4, 4, TRUE, TRUE);
         guchar pixels[4 * 4 * 3] = {};
         morv_pixel_rgn_set_rect(&region, pixels, 0, 0, 4, 4);
         start();
         return !morv_drawable_merge_shadow(o.base, TRUE);
       }},
      {"morv_pixel_fetcher_new",
       [](Objects &o) {
         MorvPixelFetcher *fetcher = morv_pixel_fetcher_new(o.handle, FALSE);
         // As with the drawable handle, the fetcher is destroyed disarmed, so that the release
         // cannot take the failure meant for the creation.
         stop();
         if (fetcher) morv_pixel_fetcher_destroy(fetcher);
         return fetcher == nullptr;
       }},
      {"morv_vectors_new", [](Objects &o) { return morv_vectors_new(o.image, "more") == -1; }},
      {"morv_vectors_to_selection",
       [](Objects &o) { return !morv_vectors_to_selection(o.vectors, 0, TRUE, TRUE, 2.0, 2.0); }},
      {"morv_vectors_get_strokes",
       [](Objects &o) {
         gint count = -1;
         gint32 *strokes = morv_vectors_get_strokes(o.vectors, &count);
         g_free(strokes);
         return !strokes && count == 0;
       }},
      {"morv_vectors_import_from_string",
       [](Objects &o) {
         const char svg[] =
             "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
             "<path d='M1 1 L10 1 L5 8 Z'/></svg>";
         gint count = 0;
         gint32 *ids = nullptr;
         // sizeof counts the terminating zero of the literal, which is not part of the SVG text,
         // hence the - 1.
         gboolean ok = morv_vectors_import_from_string(o.image, svg, gint(sizeof svg - 1), FALSE,
                                                       FALSE, &count, &ids);
         g_free(ids);
         return !ok;
       }},
      {"morv_context_push", [](Objects &) { return !morv_context_push(); }},
      {"morv_context_set_foreground",
       [&blue](Objects &) { return !morv_context_set_foreground(&blue); }},
      {"morv_gradients_get_list",
       [](Objects &) {
         gint count = -1;
         gchar **names = morv_gradients_get_list(nullptr, &count);
         if (names) g_strfreev(names);
         return !names && count == 0;
       }},
      {"morv_context_set_gradient",
       [](Objects &) { return !morv_context_set_gradient("FG to BG (RGB)"); }},
      {"morv_procedural_db_query",
       [](Objects &) {
         // Both outputs are checked as well as the result: a failed query has to set the count to
         // 0 and leave no list that a caller might go on to free.
         gint count = -1;
         gchar **names = nullptr;
         gboolean ok = morv_procedural_db_query("image-scale", nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &count, &names);
         if (names) g_strfreev(names);
         return !ok && count == 0 && !names;
       }},
      {"morv_run_procedure2",
       [](Objects &o) {
         ProcParam args[3] = {};
         args[0].type = PARAM_IMAGE;
         args[0].data.d_image = o.image;
         args[1].type = PARAM_INT32;
         args[1].data.d_int32 = 40;
         args[2].type = PARAM_INT32;
         args[2].data.d_int32 = 20;
         gint count = 0;
         ProcParam *values = morv_run_procedure2("morv-image-scale", &count, 3, args);
         stop();
         // Running out can show in two ways, as no return values at all or as a status other than
         // success in the first one. The status is read before the values are destroyed.
         bool failed = !values || values[0].data.d_status != STATUS_SUCCESS;
         morv_destroy_params(values, count);
         return failed;
       }},
      {"morv_parasite_new",
       [](Objects &) {
         MorvParasite *parasite = morv_parasite_new("name", 0, 3, "abc");
         stop();
         if (parasite) morv_parasite_free(parasite);
         return parasite == nullptr;
       }},
      {"morv_progress_init", [](Objects &) { return !morv_progress_init("working"); }},
  };
  for (const Case &c : cases) {
    long n = 1;
    for (;; ++n) {
      // Each round starts from a fresh host, since a call broken off at allocation n may have left
      // the objects changed, and a successful one may have added to them.
      hostsim::reset();
      Objects objects = make_objects();
      failing_allocation = n;
      start();
      const bool failed = c.fails(objects);
      stop();
      // Read before the round's clean-up. A call that makes 3 allocations throws in rounds 1 to 3;
      // round 4 finishes without a throw, must succeed and ends the loop.
      const bool thrown = failure_thrown.load();
      if (objects.handle) morv_drawable_detach(objects.handle);
      if (!thrown) {
        // Every allocation of the call has failed once: with none failing it succeeds.
        EXPECT_FALSE(failed) << c.name << ": " << hostsim::pdb_error();
        break;
      }
      // An entry point that swallowed the failure and reported success would be caught here, even
      // if nothing escaped from it.
      EXPECT_TRUE(failed) << c.name << " with allocation " << n << " failing";
    }
    // If n is still 1, the first round met no allocation, and the case has shown nothing about
    // running out of memory.
    EXPECT_GT(n, 1) << c.name << " allocates nothing through operator new";
  }
}

// Functions with no failure value do their work even when logging the call runs out of
// memory: a release releases (the sanitizer build finds any leak), an initialisation initialises.
TEST_F(EntryGuardTest, ReleasesAndInitialisationsHappenWhateverFails) {
  struct Case {
    const char *name;
    // Unlike the cases above, these arm and disarm by themselves, because they have to look at the
    // state after the call while allocations work again.
    std::function<bool(Objects &)> done;  // runs the call between start() and stop()
  };
  const Case cases[] = {
      {"morv_drawable_detach",
       [](Objects &o) {
         start();
         morv_drawable_detach(o.handle);
         stop();
         // Detaching returns nothing to judge it by, so the registry is asked whether anyone still
         // holds the handle.
         const bool released = hostsim::Registry::instance().handle_holders(o.handle) == 0;
         // Keeps the loop from detaching the same handle a second time.
         o.handle = nullptr;
         return released;
       }},
      {"morv_tile_unref",
       [](Objects &o) {
         MorvTile *tile = morv_drawable_get_tile(o.handle, FALSE, 0, 0);
         morv_tile_ref(tile);
         // A marker in the first byte of pixel (0, 0). The TRUE given to morv_tile_unref says the
         // tile was changed, so the 7 must reach the layer.
         tile->data[0] = 7;
         start();
         morv_tile_unref(tile, TRUE);
         stop();
         guint8 pixel[3] = {};
         // Reads the layer's own pixels through the registry and not the tile, so the 7 is seen
         // only if it was written back.
         hostsim::Registry::instance().drawable(o.base)->pixels.read_pixel(0, 0, pixel);
         return o.handle->held_tiles == 0 && pixel[0] == 7;  // written back and let go
       }},
      {"morv_pixel_rgn_init",
       [](Objects &o) {
         PixelRgnRecord region;
         // With all bits set, an int field that the initialisation skips reads as -1 and cannot
         // pass for the expected 1 or 3.
         std::memset(&region, 0xff, sizeof region);
         start();
         morv_pixel_rgn_init(&region, o.handle, 1, 2, 4, 3, TRUE, FALSE);
         stop();
         return region.drawable == o.handle && region.x == 1 && region.h == 3;
       }},
      {"morv_parasite_free",
       [](Objects &) {
         MorvParasite *parasite = morv_parasite_new("name", 0, 3, "abc");
         start();
         morv_parasite_free(parasite);
         stop();
         // Nothing is left to inspect after the release; the case passes if the call comes back.
         return true;
       }},
      {"morv_destroy_params",
       [](Objects &o) {
         ProcParam arg{};
         arg.type = PARAM_IMAGE;
         arg.data.d_image = o.image;
         gint count = 0;
         ProcParam *values = morv_run_procedure2("morv-image-get-name", &count, 1, &arg);
         start();
         morv_destroy_params(values, count);
         stop();
         // Two values, the status and the name, show that the procedure ran and that there was a
         // string to release as well as the array.
         return count == 2;
       }},
  };
  for (const Case &c : cases) {
    long n = 1;
    for (;; ++n) {
      hostsim::reset();
      Objects objects = make_objects();
      failing_allocation = n;
      // The final round, in which nothing fails, is checked too, as the loop is left only after
      // this line.
      EXPECT_TRUE(c.done(objects)) << c.name << " with allocation " << n << " failing";
      if (objects.handle) morv_drawable_detach(objects.handle);
      // The detach above runs disarmed and so cannot set the flag; it still speaks of the call
      // under test.
      if (!failure_thrown.load()) break;
    }
    EXPECT_GT(n, 1) << c.name << " allocates nothing through operator new";
  }
}

// A procedure of any origin that runs out of memory fails with the execution error and why.
TEST_F(EntryGuardTest, AProcedureThatRunsOutFailsItsRun) {
  hostsim::Procedure procedure;
  procedure.name = "py-runs-out";
  procedure.origin = hostsim::Origin::test;
  ASSERT_TRUE(hostsim::add_test_procedure(
      procedure, [](const hostsim::Procedure &, gint, const ProcParam *, gint *) -> ProcParam * {
        // Thrown directly by the procedure, without arming the counter, so the test covers how the
        // run handles the exception and not where it came from.
        throw std::bad_alloc();
      }));
  gint count = -1;
  ProcParam *values = morv_run_procedure2("py-runs-out", &count, 0, nullptr);
  ASSERT_NE(values, nullptr);
  // A failed run returns its status alone, so the count must change from -1 to 1.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values[0].data.d_status, STATUS_EXECUTION_ERROR);
  EXPECT_STREQ(morv_get_pdb_error(), "Procedure 'py-runs-out' failed: not enough memory");
  morv_destroy_params(values, count);
}

// The message an escaping exception leaves: the function and why.
TEST_F(EntryGuardTest, TheFailureIsReportedByTheFunctionsName) {
  failing_allocation = 1;
  start();
  const gint32 image = morv_image_new(4, 4, 0);
  // Disarmed before the assertions, which may allocate themselves.
  stop();
  // Without a throw the checks below would say nothing about a failed allocation, so the test
  // stops here.
  ASSERT_TRUE(failure_thrown.load());
  EXPECT_EQ(image, -1);
  EXPECT_STREQ(morv_get_pdb_error(), "morv_image_new: not enough memory");
}

}  // namespace
