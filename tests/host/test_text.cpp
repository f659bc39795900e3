// Text at the host's own entry points: texts that are not UTF-8, the C functions' results and
// their call log and faults, the memory budget, and text laid out again after the fonts are read
// anew.
#include <glib.h>

#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/control.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"
#include "procedure_runs.h"

using hostsim_test::float_arg;
using hostsim_test::int_arg;
using hostsim_test::run;
using hostsim_test::RunResult;
using hostsim_test::string_arg;

namespace {

// The constants come in the same order as in extents_of, which calls the C function directly, so
// both ways ask for the same layout: size 32.0, then 0, the font, 0, three times 0.0 and a last 0.
std::vector<ProcParam> extents_args(const char *text, const char *font = "DejaVu Sans") {
  return {string_arg(text), float_arg(32.0), int_arg(0),     string_arg(font), int_arg(0),
          float_arg(0.0),   float_arg(0.0),  float_arg(0.0), int_arg(0)};
}

struct Extents {
  // These starting values are themselves checked: a call that fails without writing its results
  // leaves FALSE and -1 here, which can't be mistaken for a measured size of 0.
  gboolean ok = FALSE;
  gint width = -1, height = -1, ascent = -1, descent = -1;
  std::string used;
};

// Copies the font name the C function hands back and frees it with g_free, so the caller gets a
// plain value and owns no glib memory.
Extents extents_of(const char *text, const char *font) {
  Extents e;
  gchar *used = nullptr;
  e.ok = morv_text_get_extents(text, 32.0, 0, font, 0, 0.0, 0.0, 0.0, 0, &e.width, &e.height,
                               &e.ascent, &e.descent, &used);
  // A std::string can't be assigned from a null pointer, and `used` stays null when the call
  // writes nothing; g_free accepts null, so only the copy needs the check.
  if (used) e.used = used;
  g_free(used);
  return e;
}

TEST_F(HostTest, TextThatIsNotUtf8IsRefusedWithWhereItGoesWrong) {
  struct Case {
    const char *text;
    // The offset counts bytes, not characters, and names the start of the bad sequence. In the
    // last case "ok " takes bytes 0 to 2, the euro sign 3 to 5 and a space 6, so the stray byte is
    // at 7.
    const char *where;
  } cases[] = {
      {"\xff", "0"},                  // never a UTF-8 byte
      {"ab\xc3", "2"},                // a sequence cut short
      {"a\xc0\xaf", "1"},             // an overlong encoding of '/'
      {"\xed\xa0\x80x", "0"},         // a UTF-16 surrogate
      {"ok \xe2\x82\xac \xfe", "7"},  // after a valid euro sign
  };
  for (const Case &c : cases) {
    RunResult result = run("morv-text-get-extents", extents_args(c.text));
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR) << c.where;
    EXPECT_EQ(
        result.error,
        std::string("morv-text-get-extents: text is not valid UTF-8 (at byte ") + c.where + ")");
  }
  // The text is valid here, so the error can only be about the font name; unlike the one for the
  // text, its message gives no byte offset.
  RunResult font = run("morv-text-get-extents", extents_args("fine", "DejaVu \xff"));
  EXPECT_EQ(font.error, "morv-text-get-extents: fontname is not valid UTF-8");
}

TEST_F(HostTest, TextExtentsComeOutOfTheCFunctionLoggedAndFaultable) {
  const Extents sans = extents_of("Hello", "DejaVu Sans");
  ASSERT_TRUE(sans.ok);
  EXPECT_GT(sans.width, 0);
  EXPECT_EQ(sans.ascent + sans.descent, sans.height);  // one line
  EXPECT_EQ(sans.used, "DejaVu Sans");
  bool logged = false;
  // The whole log is searched instead of its last entry, so the test doesn't depend on what else
  // gets logged around the call.
  for (const hostsim::LoggedCall &call : hostsim::call_log())
    logged = logged || call.name == "morv_text_get_extents";
  EXPECT_TRUE(logged);

  // The fault is used up by one call: the next extents_of fails, and the one after it succeeds
  // again with the same arguments.
  hostsim::inject_fault("morv_text_get_extents", 1);
  const Extents faulted = extents_of("Hello", "DejaVu Sans");
  EXPECT_FALSE(faulted.ok);
  EXPECT_EQ(faulted.width, -1);  // nothing written
  EXPECT_EQ(faulted.used, "");
  EXPECT_TRUE(extents_of("Hello", "DejaVu Sans").ok);
}

TEST_F(HostTest, TextLayerRefusedByTheBudgetLeavesNothing) {
  const gint32 image = morv_image_new(64, 64, 0);
  ASSERT_GE(image, 0);
  // The budget is lowered only once the image exists, so that the layer is what gets refused. The
  // bytes in use are noted just before the call, to compare with those after it.
  ASSERT_EQ(hostsim::set_setting("memory_budget", std::int64_t{20000}), hostsim::SettingResult::ok);
  const hostsim::ByteCount in_use = hostsim::PixelBudget::in_use();
  RunResult result =
      run("morv-text-layer-new", {int_arg(image, PARAM_IMAGE), string_arg("Big"),
                                  string_arg("DejaVu Sans"), float_arg(200.0), int_arg(0)});
  EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR);
  // rfind with position 0 returns 0 only when the message starts with this prefix; whatever
  // follows the second line's prefix is left open and printed on failure.
  EXPECT_EQ(result.error.rfind("morv-text-layer-new: not enough memory for the text layer\n"
                               "not enough memory: ",
                               0),
            0u)
      << result.error;
  EXPECT_EQ(hostsim::PixelBudget::in_use(), in_use);
  // The registry is checked as well as the byte count, since an object could stay registered
  // without holding any pixels.
  EXPECT_EQ(hostsim::Registry::instance().kind_of(image + 2), hostsim::ObjectKind::none);
}

TEST_F(HostTest, TextIsLaidOutAgainAfterTheFontsAreReadAgain) {
  const Extents before = extents_of("Hello", "DejaVu Sans Bold");
  ASSERT_TRUE(morv_fonts_refresh());
  const Extents after = extents_of("Hello", "DejaVu Sans Bold");
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.used, "DejaVu Sans Bold");
  // Two refreshes in a row, with no layout between them, must leave the fonts as usable as one
  // does.
  ASSERT_TRUE(morv_fonts_refresh());
  ASSERT_TRUE(morv_fonts_refresh());
  EXPECT_EQ(extents_of("Hello", "DejaVu Sans Bold").height, before.height);
}

}  // namespace

namespace {

// Drawing goes through cairo's caches as well as Pango's: the leak check at exit sees them too.
TEST_F(HostTest, TextLayerIsDrawnAndDrawnAgainLarger) {
  const gint32 image = morv_image_new(64, 64, 0);
  gchar *used = nullptr;
  const gint32 layer = morv_text_layer_new(image, "Ink", "DejaVu Serif", 20.0, 0, &used);
  ASSERT_GE(layer, 0);
  EXPECT_STREQ(used, "DejaVu Serif");
  g_free(used);
  hostsim::Drawable *drawable = hostsim::Registry::instance().drawable(layer);
  // The width and the pixels are copied now because the resize below changes the drawable in
  // place: the same pointer is read again afterwards.
  const int width = drawable->width;
  std::vector<guint8> pixels = hostsim_test::pixels_of(*drawable);
  int inked = 0;
  // Looks at bytes 3, 7, 11 and so on, the fourth of each four-byte pixel, and counts those that
  // are not zero.
  for (std::size_t i = 3; i < pixels.size(); i += 4) inked += pixels[i] != 0;
  EXPECT_GT(inked, 20);
  ASSERT_TRUE(morv_text_layer_set_font_size(layer, 40.0, 0));
  // Doubling the font size need not double the width exactly, so more than one and a half times is
  // enough: a layer 30 wide would have to grow past 45.
  EXPECT_GT(drawable->width, width * 3 / 2);
  EXPECT_FALSE(morv_text_layer_set_font_size(layer, -1.0, 0));
}

}  // namespace
