// The host's runtime services: the context stack and gradient, displays, the image list, fonts,
// the tile cache, the extension protocol and the read-only settings.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/context.h"
#include "hostsim/fonts.h"
#include "hostsim/progress.h"
#include "hostsim/runtime.h"
#include "procedure_runs.h"

namespace {

using hostsim_test::int_arg;
using hostsim_test::run;
using hostsim_test::string_arg;

// Copies a string that the caller owns into a std::string and frees it, so a test can compare it
// in one expression without leaking. A null result becomes "(null)", so a getter that fails shows
// up as an ordinary mismatch; g_free accepts null.
std::string take(gchar *text) {
  std::string out = text ? text : "(null)";
  g_free(text);
  return out;
}

// The font names that `filter` matches; the array is released.
std::vector<std::string> fonts_matching(const char *filter) {
  gint count = -1;
  gchar **names = morv_fonts_get_list(filter, &count);
  // This is EXPECT and not ASSERT because ASSERT macros return void and this function returns a
  // value. The test therefore goes on after a null, which is why the loop checks names again;
  // g_strfreev accepts null. A filter that is meant to be refused can't go through this helper, as
  // it would record a failure here.
  EXPECT_NE(names, nullptr);
  std::vector<std::string> out;
  for (gint i = 0; names && i < count; ++i) out.push_back(names[i]);
  g_strfreev(names);
  return out;
}

using ContextTest = HostTest;

// Two nested pushes are unwound one at a time. The first saves the default state, the second saves
// red with "Sunrise", and green with "Spectrum" is then set on top. The first pop must bring back
// red with "Sunrise", the second the default gradient and a foreground without red.
TEST_F(ContextTest, PopRestoresWhatTheMatchingPushSaved) {
  const RGBColor red{1, 0, 0, 1}, green{0, 1, 0, 1};
  EXPECT_EQ(take(morv_context_get_gradient()), "FG to BG (RGB)");
  ASSERT_TRUE(morv_context_push());
  ASSERT_TRUE(morv_context_set_foreground(&red));
  ASSERT_TRUE(morv_context_set_gradient("Sunrise"));
  ASSERT_TRUE(morv_context_push());
  ASSERT_TRUE(morv_context_set_foreground(&green));
  ASSERT_TRUE(morv_context_set_gradient("Spectrum"));
  EXPECT_EQ(hostsim::pushed_contexts(), 2u);

  ASSERT_TRUE(morv_context_pop());
  RGBColor now{};
  ASSERT_TRUE(morv_context_get_foreground(&now));
  EXPECT_EQ(now.r, 1.0);
  EXPECT_EQ(now.g, 0.0);
  EXPECT_EQ(take(morv_context_get_gradient()), "Sunrise");
  ASSERT_TRUE(morv_context_pop());
  ASSERT_TRUE(morv_context_get_foreground(&now));
  EXPECT_EQ(now.r, 0.0);
  EXPECT_EQ(take(morv_context_get_gradient()), "FG to BG (RGB)");
  EXPECT_FALSE(morv_context_pop());  // nothing left to restore

  // This push is left open on purpose. It shows that a reset drops saved contexts, so nothing a
  // test leaves on the stack can be popped after it.
  morv_context_push();
  hostsim::reset();
  EXPECT_EQ(hostsim::pushed_contexts(), 0u);
  EXPECT_FALSE(morv_context_pop());
}

TEST_F(ContextTest, OnlyKnownGradientsCanBeActive) {
  // An unknown name and a null are both refused, and the host's context is then read directly to
  // show that neither attempt touched the active gradient.
  EXPECT_FALSE(morv_context_set_gradient("No such gradient"));
  EXPECT_FALSE(morv_context_set_gradient(nullptr));
  EXPECT_EQ(hostsim::context().gradient, "FG to BG (RGB)");

  EXPECT_EQ(run("morv-context-set-gradient", {string_arg("Sunrise")}).status, STATUS_SUCCESS);
  // The returned values start at index 1, so a procedure with one result gives a count of 2. The
  // string belongs to the array and has to be read before destroy_params releases it.
  gint count = 0;
  ProcParam *values = hostsim::run_procedure("morv-context-get-gradient", &count, 0, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(values[1].data.d_string, "Sunrise");
  hostsim::destroy_params(values, count);

  // Through the procedure interface the same refusal arrives as an execution error, with the
  // procedure's name in front of the reason.
  hostsim_test::RunResult refused = run("morv-context-set-gradient", {string_arg("Nope")});
  EXPECT_EQ(refused.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(refused.error, "morv-context-set-gradient: there is no gradient named 'Nope'");
  // The successful push and pop balance each other, so the next pop finds an empty stack and has
  // to fail.
  EXPECT_EQ(run("morv-context-push", {}).status, STATUS_SUCCESS);
  EXPECT_EQ(run("morv-context-pop", {}).status, STATUS_SUCCESS);
  hostsim_test::RunResult empty = run("morv-context-pop", {});
  EXPECT_EQ(empty.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(empty.error, "morv-context-pop: no context was pushed");
}

class DisplayTest : public HostTest {
 protected:
  gint32 new_image() { return morv_image_new(4, 4, 0); }
};

// The default is -1 with no display, then the newest open one. After the second display is deleted
// the default falls back to the first, which is still open.
TEST_F(DisplayTest, TheDefaultDisplayIsTheLastOneStillOpen) {
  EXPECT_EQ(morv_default_display(), -1);
  gint32 image = new_image();
  gint32 first = morv_display_new(image), second = morv_display_new(image);
  EXPECT_NE(first, second);
  EXPECT_EQ(morv_default_display(), second);
  ASSERT_TRUE(morv_display_delete(second));
  EXPECT_EQ(morv_default_display(), first);

  // A display opened through the procedure goes into the same host state as one opened by the C
  // call. The first display is still open here, so the new one has to take over as the default.
  hostsim_test::RunResult opened = run("morv-display-new", {int_arg(image, PARAM_IMAGE)});
  ASSERT_EQ(opened.status, STATUS_SUCCESS);
  EXPECT_TRUE(morv_display_is_valid(opened.first_value));
  EXPECT_EQ(run("morv-default-display", {}).first_value, opened.first_value);
  EXPECT_EQ(run("morv-display-delete", {int_arg(opened.first_value, PARAM_DISPLAY)}).status,
            STATUS_SUCCESS);
  EXPECT_FALSE(morv_display_is_valid(opened.first_value));
}

TEST_F(DisplayTest, ReconnectMovesEveryDisplaySoTheOldImageCanGo) {
  gint32 old_image = new_image(), new_image_id = new_image(), bare = new_image();
  gint32 a = morv_display_new(old_image), b = morv_display_new(old_image);
  EXPECT_FALSE(morv_image_delete(old_image));  // shown by a display

  // Each of these three calls breaks one condition: two different images, a source that has a
  // display, and a target that exists. None may move a display, because the call that follows
  // still needs both on the old image.
  EXPECT_FALSE(morv_displays_reconnect(old_image, old_image));
  EXPECT_FALSE(morv_displays_reconnect(bare, new_image_id));  // bare has no display
  EXPECT_FALSE(morv_displays_reconnect(old_image, 99999));
  ASSERT_TRUE(morv_displays_reconnect(old_image, new_image_id));
  // The registry is read directly to show that both displays moved, not just the first one found.
  hostsim::Registry &registry = hostsim::Registry::instance();
  EXPECT_EQ(registry.display(a)->image_id, new_image_id);
  EXPECT_EQ(registry.display(b)->image_id, new_image_id);
  EXPECT_TRUE(morv_image_delete(old_image));
  // The protection from deletion moves with the displays: the old image has none left and can go,
  // while the new one is now shown and can't.
  EXPECT_FALSE(morv_image_delete(new_image_id));

  hostsim_test::RunResult refused = run(
      "morv-displays-reconnect", {int_arg(bare, PARAM_IMAGE), int_arg(new_image_id, PARAM_IMAGE)});
  EXPECT_EQ(refused.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(refused.error,
            "morv-displays-reconnect: image (ID " + std::to_string(bare) + ") has no display");
}

TEST_F(DisplayTest, FlushRedrawsAndTheImageListFollowsCreation) {
  EXPECT_TRUE(morv_displays_flush());
  EXPECT_EQ(run("morv-displays-flush", {}).status, STATUS_SUCCESS);
  // One flush came from the C call and one from the procedure, and both add to the same counter.
  EXPECT_EQ(hostsim::displays_flushed(), 2);

  // Starting from -1 shows that the call really writes the 0 expected below.
  gint count = -1;
  gint32 *ids = morv_image_list(&count);
  ASSERT_NE(ids, nullptr);  // an array also with no image
  EXPECT_EQ(count, 0);
  g_free(ids);
  gint32 first = new_image(), second = new_image();
  ids = morv_image_list(&count);
  EXPECT_EQ(std::vector<gint32>(ids, ids + count), (std::vector<gint32>{first, second}));
  g_free(ids);
  morv_image_delete(first);
  gint nvalues = 0;
  // With the first image deleted the list holds one ID. It comes back as two values, the length
  // and then the array, which with the slot in front makes 3.
  ProcParam *values = hostsim::run_procedure("morv-image-list", &nvalues, 0, nullptr);
  ASSERT_EQ(nvalues, 3);
  ASSERT_EQ(values[1].data.d_int32, 1);
  EXPECT_EQ(values[2].data.d_int32array[0], second);
  hostsim::destroy_params(values, nvalues);
}

using FontTest = HostTest;

// Needs the DejaVu fonts to be installed on the machine that runs it.
TEST_F(FontTest, TheMachinesFontsAreListedByFamilyAndStyle) {
  std::vector<std::string> all = fonts_matching(nullptr);
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // adjacent_find only sees equal neighbours, so it proves there are no duplicates only because
  // the list was found to be sorted.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (const char *dejavu : {"DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Mono", "DejaVu Serif"})
    EXPECT_NE(std::find(all.begin(), all.end(), dejavu), all.end()) << dejavu;

  std::vector<std::string> mono = fonts_matching("^DejaVu Sans Mono");
  ASSERT_FALSE(mono.empty());
  // rfind with a start of 0 can match only at index 0, which makes this a prefix test.
  for (const std::string &name : mono) EXPECT_EQ(name.rfind("DejaVu Sans Mono", 0), 0u) << name;
  EXPECT_LT(mono.size(), all.size());

  // A valid pattern without matches and a malformed one have different answers: the first gives an
  // empty array, the second a null pointer with a count of 0.
  EXPECT_TRUE(fonts_matching("^No font is called this$").empty());
  gint count = -1;
  EXPECT_EQ(morv_fonts_get_list("[", &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(FontTest, RefreshReadsTheSameFontsAgain) {
  std::vector<std::string> before = hostsim::font_names();
  ASSERT_TRUE(morv_fonts_refresh());
  EXPECT_EQ(hostsim::font_names(), before);
  // The fault covers a single call. The next refresh uses it up, so the one made through the
  // procedure afterwards succeeds.
  hostsim::inject_fault("morv_fonts_refresh", 1);
  EXPECT_FALSE(morv_fonts_refresh());

  ASSERT_EQ(run("morv-fonts-refresh", {}).status, STATUS_SUCCESS);
  gint count = 0;
  // Anchored at both ends, the pattern leaves out styles such as a bold one, so exactly one name
  // is expected.
  ProcParam filter[] = {string_arg("^DejaVu Serif$")};
  ProcParam *values = hostsim::run_procedure("morv-fonts-get-list", &count, 1, filter);
  ASSERT_EQ(count, 3);
  ASSERT_EQ(values[1].data.d_int32, 1);
  EXPECT_STREQ(values[2].data.d_stringarray[0], "DejaVu Serif");
  hostsim::destroy_params(values, count);
}

using RuntimeTest = HostTest;

// The defaults set the rate: 4096 KB for 256 tiles is 16 KB a tile. Setting either figure works
// out the other, so 10 tiles give 160 KB and 3 tiles give 48 KB.
TEST_F(RuntimeTest, TileCacheSizeAndCountGoTogether) {
  EXPECT_EQ(hostsim::tile_cache().ntiles, 256u);
  EXPECT_EQ(hostsim::tile_cache().kilobytes, 4096u);
  morv_tile_cache_ntiles(10);
  EXPECT_EQ(hostsim::tile_cache().kilobytes, 160u);
  // The size is kept as given and not rounded to whole tiles. 100 / 16 is 6.25, so the count
  // becomes 6 while the size stays at 100 and not 96.
  morv_tile_cache_size(100);
  EXPECT_EQ(hostsim::tile_cache().kilobytes, 100u);
  EXPECT_EQ(hostsim::tile_cache().ntiles, 6u);
  EXPECT_EQ(run("morv-tile-cache-ntiles", {int_arg(3)}).status, STATUS_SUCCESS);
  EXPECT_EQ(hostsim::tile_cache().kilobytes, 48u);
  // A negative size is a calling error, unlike the execution errors of the other refusals, because
  // the argument itself is out of range.
  hostsim_test::RunResult negative = run("morv-tile-cache-size", {int_arg(-1)});
  EXPECT_EQ(negative.status, STATUS_CALLING_ERROR);
  EXPECT_EQ(negative.error, "morv-tile-cache-size: kilobytes must not be negative");
  hostsim::reset();
  EXPECT_EQ(hostsim::tile_cache().ntiles, 256u);
  EXPECT_EQ(morv_tile_width(), 64u);
  EXPECT_EQ(morv_tile_height(), 64u);
}

TEST_F(RuntimeTest, TheExtensionProtocolIsRecorded) {
  EXPECT_FALSE(hostsim::extension_state().enabled);
  morv_extension_ack();
  morv_extension_enable();
  morv_extension_process(250);
  // The second process call uses a timeout of 0, so last_timeout shows that the latest value
  // replaces the 250 while the counter goes up to 2.
  EXPECT_EQ(run("morv-extension-process", {int_arg(0)}).status, STATUS_SUCCESS);
  const hostsim::ExtensionState &state = hostsim::extension_state();
  EXPECT_EQ(state.acks, 1);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.processed, 2);
  EXPECT_EQ(state.last_timeout, 0u);
  // The log keeps the order of calls: ack is at 0, enable at 1 and the process call with 250 at 2.
  // Only a minimum size is asserted, because the test doesn't depend on what the later procedure
  // call adds.
  const auto &log = hostsim::call_log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2].name, "morv_extension_process");
  EXPECT_EQ(std::get<std::int64_t>(log[2].args[0].value), 250);
}

TEST_F(RuntimeTest, ReadOnlySettingsHaveTheirDefaultsAndFollowTheirSettings) {
  EXPECT_DOUBLE_EQ(morv_gamma(), 2.2);
  EXPECT_FALSE(morv_install_cmap());
  EXPECT_EQ(morv_min_colors(), 144);
  EXPECT_TRUE(morv_show_tool_tips());
  EXPECT_TRUE(morv_show_help_button());
  EXPECT_EQ(morv_check_size(), 1);
  EXPECT_EQ(morv_check_type(), 1);
  EXPECT_EQ(morv_monitor_number(), 0);
  EXPECT_STREQ(morv_wm_class(), "morv");
  EXPECT_STREQ(morv_gtkrc(), "/usr/share/morv/2.0/themes/Default/gtkrc");
  // These two depend on how and where the test runs, so no particular value is expected.
  ASSERT_NE(morv_display_name(), nullptr);
  ASSERT_NE(morv_get_progname(), nullptr);
  EXPECT_NE(std::string(morv_get_progname()), "");

  struct Change {
    const char *setting;
    hostsim::Setting value;
  };
  const Change changes[] = {{"gamma", 1.8},
                            {"check_size", std::int64_t{2}},
                            {"check_type", std::int64_t{5}},
                            {"show_tool_tips", std::int64_t{0}},
                            {"wm_class", std::string("other")},
                            {"monitor_number", std::int64_t{1}}};
  for (const Change &change : changes)
    ASSERT_EQ(hostsim::set_setting(change.setting, change.value), hostsim::SettingResult::ok)
        << change.setting;
  // The pointer is kept across the reset below, to check there that its text survives when the
  // setting changes back.
  const gchar *kept_class = morv_wm_class();
  EXPECT_DOUBLE_EQ(morv_gamma(), 1.8);
  EXPECT_EQ(morv_check_size(), 2);
  EXPECT_EQ(morv_check_type(), 5);
  EXPECT_FALSE(morv_show_tool_tips());
  EXPECT_STREQ(kept_class, "other");
  EXPECT_EQ(morv_monitor_number(), 1);

  // Several values lie just outside a range whose edge was accepted above: check_size takes 2 but
  // not 3, and check_type takes 5 but neither 6 nor -1. A switch takes no 2, and a gamma of 0 is
  // refused.
  const Change refused[] = {{"gamma", 0.0},
                            {"check_size", std::int64_t{3}},
                            {"check_type", std::int64_t{6}},
                            {"check_type", std::int64_t{-1}},
                            {"install_cmap", std::int64_t{2}},
                            {"min_colors", std::int64_t{1000}}};
  for (const Change &change : refused)
    EXPECT_EQ(hostsim::set_setting(change.setting, change.value), hostsim::SettingResult::refused)
        << change.setting;

  hostsim::reset();
  EXPECT_STREQ(kept_class, "other");  // strings handed out stay valid
  EXPECT_STREQ(morv_wm_class(), "morv");

  gint count = 0;
  ProcParam *values = hostsim::run_procedure("morv-gamma", &count, 0, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(values[1].data.d_float, 2.2);
  hostsim::destroy_params(values, count);
  EXPECT_EQ(run("morv-check-type", {}).first_value, 1);
  values = hostsim::run_procedure("morv-wm-class", &count, 0, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(values[1].data.d_string, "morv");
  hostsim::destroy_params(values, count);
}

TEST_F(RuntimeTest, CheckShadesForEachType) {
  // One row for each type, light shade first. In the last three rows both shades are equal, so the
  // pattern is a single flat colour.
  const guchar expected[6][2] = {{204, 255}, {102, 153}, {0, 51}, {255, 255}, {127, 127}, {0, 0}};
  for (gint type = 0; type < 6; ++type) {
    guchar light = 1, dark = 1;
    morv_checks_get_shades(type, &light, &dark);
    EXPECT_EQ(light, expected[type][0]) << type;
    EXPECT_EQ(dark, expected[type][1]) << type;
  }
  // A type outside 0 to 5 must leave the outputs alone. The start values 7 and 8 occur in no row
  // of the table, so a stray write would show.
  for (gint type : {-1, 6}) {
    guchar light = 7, dark = 8;
    morv_checks_get_shades(type, &light, &dark);
    EXPECT_EQ(light, 7) << type;
    EXPECT_EQ(dark, 8) << type;
  }
}

TEST_F(RuntimeTest, UserFilesAndDirectories) {
  ASSERT_EQ(hostsim::set_setting("directory", std::string("/home/user/.morv-2.10")),
            hostsim::SettingResult::ok);
  EXPECT_EQ(take(morv_personal_rc_file("gtkrc")), "/home/user/.morv-2.10/gtkrc");
  EXPECT_EQ(morv_personal_rc_file(nullptr), nullptr);

  // The host's numbers 0 to 7 are used as indexes here, so this order is part of what is tested.
  // Both sides are char pointers and are compared by address: the host has to hand on GLib's own
  // string, or null where GLib has no such directory.
  const GUserDirectory glib_order[] = {G_USER_DIRECTORY_DESKTOP,   G_USER_DIRECTORY_DOCUMENTS,
                                       G_USER_DIRECTORY_DOWNLOAD,  G_USER_DIRECTORY_MUSIC,
                                       G_USER_DIRECTORY_PICTURES,  G_USER_DIRECTORY_PUBLIC_SHARE,
                                       G_USER_DIRECTORY_TEMPLATES, G_USER_DIRECTORY_VIDEOS};
  for (gint type = 0; type < 8; ++type)
    EXPECT_EQ(morv_user_directory(type), g_get_user_special_dir(glib_order[type])) << type;
  EXPECT_EQ(morv_user_directory(-1), nullptr);
  EXPECT_EQ(morv_user_directory(8), nullptr);
}

// Each lambda calls one function and tells whether it returned its failure value. The calls have
// valid arguments and the state they need, such as a display on the first image to reconnect, so
// the injected fault is what makes them fail.
TEST_F(RuntimeTest, InjectedFaultsGiveEachEntryPointsFailureValue) {
  gint32 image = morv_image_new(2, 2, 0), other = morv_image_new(2, 2, 0);
  morv_display_new(image);
  struct Case {
    const char *name;
    std::function<bool()> call_fails;
  };
  const double position = 0.5;
  // The table has to be usable, because the uninstall case first needs an install that succeeds.
  ProgressVtable table{};
  table.start = [](const gchar *, gboolean, gpointer) {};
  table.end = [](gpointer) {};
  table.set_text = [](const gchar *, gpointer) {};
  table.set_value = [](gdouble, gpointer) {};
  gint count = 0;
  gdouble *samples = nullptr;
  const Case cases[] = {
      {"morv_context_push", [] { return !morv_context_push(); }},
      {"morv_context_pop", [] { return !morv_context_pop(); }},
      {"morv_context_get_gradient", [] { return morv_context_get_gradient() == nullptr; }},
      {"morv_context_set_gradient", [] { return !morv_context_set_gradient("Sunrise"); }},
      {"morv_default_display", [] { return morv_default_display() == -1; }},
      {"morv_displays_flush", [] { return !morv_displays_flush(); }},
      {"morv_displays_reconnect", [&] { return !morv_displays_reconnect(image, other); }},
      {"morv_image_list", [&] { return morv_image_list(&count) == nullptr && count == 0; }},
      {"morv_gradients_get_list",
       [&] { return morv_gradients_get_list(nullptr, &count) == nullptr; }},
      {"morv_gradient_get_uniform_samples",
       [&] { return !morv_gradient_get_uniform_samples("Sunrise", 2, FALSE, &count, &samples); }},
      {"morv_gradient_get_custom_samples",
       [&] {
         return !morv_gradient_get_custom_samples("Sunrise", 1, &position, FALSE, &count, &samples);
       }},
      {"morv_fonts_refresh", [] { return !morv_fonts_refresh(); }},
      {"morv_fonts_get_list", [&] { return morv_fonts_get_list(nullptr, &count) == nullptr; }},
      {"morv_progress_init", [] { return !morv_progress_init("x"); }},
      {"morv_progress_update", [] { return !morv_progress_update(0.5); }},
      {"morv_progress_install_vtable",
       [&] { return morv_progress_install_vtable(&table, &count) == nullptr; }},
      {"morv_progress_uninstall",
       [&] {
         // The fault is set for the uninstall only. The inner install succeeds and the failed
         // uninstall leaves its progress in place, which the last check of the test counts.
         return morv_progress_uninstall(morv_progress_install_vtable(&table, &count)) == nullptr;
       }},
      {"morv_gamma", [] { return morv_gamma() == -1.0; }},
      {"morv_install_cmap", [] { return !morv_install_cmap(); }},
      {"morv_min_colors", [] { return morv_min_colors() == -1; }},
      {"morv_gtkrc", [] { return morv_gtkrc() == nullptr; }},
      {"morv_show_tool_tips", [] { return !morv_show_tool_tips(); }},
      {"morv_show_help_button", [] { return !morv_show_help_button(); }},
      {"morv_check_size", [] { return morv_check_size() == -1; }},
      {"morv_check_type", [] { return morv_check_type() == -1; }},
      {"morv_wm_class", [] { return morv_wm_class() == nullptr; }},
      {"morv_display_name", [] { return morv_display_name() == nullptr; }},
      {"morv_monitor_number", [] { return morv_monitor_number() == -1; }},
      {"morv_get_progname", [] { return morv_get_progname() == nullptr; }},
      {"morv_personal_rc_file", [] { return morv_personal_rc_file("x") == nullptr; }},
      {"morv_user_directory", [] { return morv_user_directory(0) == nullptr; }},
  };
  for (const Case &c : cases) {
    // This has to come before the fault is injected. In the case for morv_context_push itself it
    // would otherwise use up the fault, and the call under test would succeed.
    morv_context_push();  // something for the pop to restore
    hostsim::inject_fault(c.name, 1);
    EXPECT_TRUE(c.call_fails()) << c.name;
    // The failure value alone proves little, since morv_install_cmap, for one, returns FALSE by
    // default too. That no fault is left shows that the named function met it.
    EXPECT_EQ(hostsim::pending_faults(c.name), 0) << c.name;
    EXPECT_EQ(hostsim::call_log().back().name, c.name);
  }
  // A flush that fails must not count as a redraw, and the loop contains no other flush.
  EXPECT_EQ(hostsim::displays_flushed(), 0);
  EXPECT_EQ(hostsim::installed_progress_ids().size(), 1u);  // the one whose uninstall failed
}

}  // namespace
