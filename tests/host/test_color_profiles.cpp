// The colour conversions' internals: every tile of every layer converted as one lcms2 transform
// of the same pixels converts them (edge tiles, tiles never written, alpha), the layers that are
// no colours left alone, the progress, the call log and faults of the exported functions, their
// refusals, the host's own sRGB profiles, and the conversion on load's warnings. How the pixels
// compare with an independent converter is tests/module/test_color_profiles.py's (Pillow).
#define CMS_NO_REGISTER_KEYWORD 1

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/color_profiles.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/image_metadata.h"
#include "hostsim/layers.h"
#include "hostsim/parasite_list.h"
#include "hostsim/progress.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::Image;
using hostsim::Registry;
using hostsim_test::make_layer;
using hostsim_test::pixels_of;

// A profile lcms2 makes, as bytes: RGB of sRGB's primaries and the D65 white with the curve of
// the parametric type and parameters given.
std::vector<guint8> rgb_profile(int curve_type, std::vector<double> params) {
  // One curve object serves red, green and blue. The profile stores its own copies of it when it
  // is created, so the curve is freed once, after the profile is closed.
  cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, curve_type, params.data());
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // Saving takes two passes: with a null buffer lcms2 only reports the size needed, and the second
  // call fills a vector of exactly that size.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<guint8> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

// Linear light: mid-tones darken a lot on the way from sRGB.
std::vector<guint8> linear_profile() { return rgb_profile(1, {1.0}); }
// Black lifted to a tenth of white: the zeros of a layer never written convert to a gray.
std::vector<guint8> lifted_profile() {
  // lcms2's type 5 takes its parameters as g, a, b, c, d, e, f and gives (aX + b)^g + e from X = d
  // upwards. With these numbers that is 0.9 * X^2.2 + 0.1, so 0 maps to 0.1 and 1 still maps to
  // 1.0.
  return rgb_profile(5, {2.2, std::pow(0.9, 1 / 2.2), 0.0, 0.0, 0.0, 0.1, 0.0});
}

// The pixels as one lcms2 transform of the whole buffer converts them, alpha copied.
std::vector<guint8> lcms_converted(const std::vector<guint8> &pixels,
                                   const std::vector<guint8> &from, const std::vector<guint8> &to,
                                   cmsUInt32Number format, int intent, bool bpc) {
  cmsHPROFILE source = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
  cmsHPROFILE destination = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
  // The same pixel format is used on both sides, so input and output have equal sizes. lcms2
  // leaves extra channels alone unless told to copy them; without the copy flag, alpha would stay
  // at the zeros `out` starts with.
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, format, destination, format, cmsUInt32Number(intent),
                         (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0) | cmsFLAGS_COPY_ALPHA);
  // A fatal assertion cannot be used in a function that returns a value, so a failed transform is
  // recorded here and the conversion below is skipped.
  EXPECT_NE(transform, nullptr);
  std::vector<guint8> out(pixels.size());
  // The formats used here have one byte a channel, so colour plus extra channels is the pixel size
  // in bytes: 3 + 1 for TYPE_RGBA_8, 1 + 1 for TYPE_GRAYA_8. cmsDoTransform counts pixels, hence
  // the division.
  std::size_t bpp = T_CHANNELS(format) + T_EXTRA(format);
  if (transform)
    cmsDoTransform(transform, pixels.data(), out.data(), cmsUInt32Number(pixels.size() / bpp));
  cmsDeleteTransform(transform);
  cmsCloseProfile(source);
  cmsCloseProfile(destination);
  return out;
}

// Repeatable test bytes. The step of 7 alone would repeat every 256 bytes, which is 64 RGBA
// pixels; the extra 13 added after each 97 bytes breaks that period, so a misplaced tile shows up.
// For example, i = 100 with seed 1 gives 700 + 31 + 13 = 744, stored as 232.
std::vector<guint8> pattern(std::size_t size, unsigned seed) {
  std::vector<guint8> data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = guint8((i * 7 + seed * 31 + (i / 97) * 13) % 256);
  return data;
}

// Puts the profile straight into the image's parasites without going through a conversion, so the
// pixels keep their values and merely get a new meaning.
void attach_profile(Image &image, const std::vector<guint8> &profile) {
  hostsim::attach_parasite(image.parasites, hostsim::kIccProfileParasite, PARASITE_PERSISTENT,
                           guint32(profile.size()), profile.data());
}

// Returns a copy, which stays valid when the image's profile is replaced later. An empty vector
// means that no profile is attached.
std::vector<guint8> image_profile(const Image &image) {
  const hostsim::StoredParasite *parasite =
      hostsim::find_parasite(image.parasites, hostsim::kIccProfileParasite);
  return parasite ? parasite->data : std::vector<guint8>();
}

// The drawable must belong to an image still in the registry, because the lookup's result is
// dereferenced unchecked.
Image &image_of(const Drawable &drawable) { return *Registry::instance().image(drawable.image_id); }

class ColorProfiles : public HostTest {};

// The new image carries no profile, and the reference starts from srgb_profile(0): an image
// without a profile counts as sRGB.
TEST_F(ColorProfiles, EveryTileOfEveryLayerConvertsAsOneTransformOfItsPixels) {
  // (width, height, type): one tile, partial edge tiles, a row of one pixel; with and without
  // alpha.
  struct Case {
    int width, height, type;
  };
  // With tiles of 64 by 64, 130x70 has columns of 64, 64 and 2 pixels and rows of 64 and 6; 1x129
  // ends in a tile of a single pixel; 200x1 ends in one 8 wide; 65x65 leaves one pixel over in
  // both directions.
  const Case cases[] = {{64, 64, 0}, {130, 70, 1}, {1, 129, 0}, {200, 1, 1}, {65, 65, 1}};
  const std::vector<guint8> linear = linear_profile();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Type 1 has an alpha byte after the three colours, type 0 has none. The reference's format
    // below has to follow the same choice.
    const int bpp = c.type == 1 ? 4 : 3;
    std::vector<guint8> original = pattern(std::size_t(c.width) * c.height * bpp, c.width);
    Drawable &layer = make_layer(c.width, c.height, c.type, original);
    Image &image = image_of(layer);
    ASSERT_TRUE(
        morv_image_convert_color_profile(image.id, gint(linear.size()), linear.data(), 1, FALSE));
    std::vector<guint8> expected = lcms_converted(original, hostsim::srgb_profile(0), linear,
                                                  c.type == 1 ? TYPE_RGBA_8 : TYPE_RGB_8, 1, false);
    EXPECT_EQ(pixels_of(layer), expected);
    // Shows that the pattern really changes under this profile, so the equality above cannot hold
    // merely because nothing was converted.
    EXPECT_NE(pixels_of(layer), original);
    if (c.type == 1) {
      const std::vector<guint8> converted = pixels_of(layer);
      // Alpha is the fourth byte of each pixel. Comparing it with the input checks it
      // independently of lcms2's own copying in the reference.
      for (std::size_t p = 3; p < original.size(); p += 4) ASSERT_EQ(converted[p], original[p]);
    }
    EXPECT_EQ(image_profile(image), linear);
  }
}

TEST_F(ColorProfiles, ALayerNeverWrittenConvertsItsZerosToo) {
  Registry &registry = Registry::instance();
  // The layer is made by hand because make_layer() writes all its pixels, and this test needs
  // tiles that nothing has written to.
  Image *image = registry.create_image(100, 70, 0);
  Drawable *layer = registry.create_layer(*image, "empty", 100, 70, 1, 100.0, 0);
  ASSERT_TRUE(registry.add_layer(*image, *layer, 0));
  // From black lifted to a tenth of white: the zeros turn gray, alpha 0 stays.
  const std::vector<guint8> lifted = lifted_profile();
  attach_profile(*image, lifted);
  // (Without black point compensation, which would take the lifted black back to black.)
  ASSERT_TRUE(morv_image_convert_color_profile(image->id, 0, nullptr, 1, FALSE));
  std::vector<guint8> zeros(std::size_t(100) * 70 * 4, 0);
  // The call above passed no bytes and a null pointer, which asks for the host's own sRGB, so the
  // reference goes from the lifted profile to srgb_profile(0).
  std::vector<guint8> expected =
      lcms_converted(zeros, lifted, hostsim::srgb_profile(0), TYPE_RGBA_8, 1, false);
  // Guards the test's premise: a tenth of white in linear light is about 89 of 255 in sRGB. Were
  // the expected value zero, a conversion that skipped unwritten tiles would pass too.
  EXPECT_GT(expected[0], 0);
  EXPECT_EQ(pixels_of(*layer), expected);
  // Zeros that stay zeros: from sRGB to linear light.
  Drawable &other = make_layer(70, 70, 1, std::vector<guint8>(std::size_t(70) * 70 * 4, 0));
  const std::vector<guint8> linear = linear_profile();
  ASSERT_TRUE(morv_image_convert_color_profile(other.image_id, gint(linear.size()), linear.data(),
                                               0, TRUE));
  EXPECT_EQ(pixels_of(other), std::vector<guint8>(std::size_t(70) * 70 * 4, 0));
}

TEST_F(ColorProfiles, OnlyLayersConvertTheFloatingSelectionAmongThem) {
  Registry &registry = Registry::instance();
  // All three layers get these same bytes, so one reference result serves for each of them.
  const std::vector<guint8> original = pattern(std::size_t(20) * 10 * 4, 3);
  Drawable &bottom = make_layer(20, 10, 1, original);
  Image &image = image_of(bottom);
  Drawable *top = registry.create_layer(image, "top", 20, 10, 1, 100.0, 0);
  top->pixels.write_rect({0, 0, 20, 10}, original.data());
  ASSERT_TRUE(registry.add_layer(image, *top, 0));
  Drawable *floating = registry.create_layer(image, "floating", 20, 10, 1, 100.0, 0);
  floating->pixels.write_rect({0, 0, 20, 10}, original.data());
  // Floats the layer over `top`, which is already in the stack by now.
  hostsim::float_layer(image, *floating, top->id);
  gint32 mask = morv_layer_create_mask(top->id, 0);  // white
  ASSERT_TRUE(morv_layer_add_mask(top->id, mask));
  const RGBColor red = {1.0, 0.0, 0.0, 1.0};
  gint32 channel = morv_channel_new(image.id, "channel", 20, 10, 50.0, &red);
  ASSERT_GE(channel, 0);
  ASSERT_TRUE(morv_image_add_channel(image.id, channel, 0));
  Drawable *channel_drawable = registry.drawable(channel);
  // A channel has one byte a pixel. The pattern includes mid-tones, which the linear profile would
  // darken if the channel were converted by mistake.
  const std::vector<guint8> gray = pattern(std::size_t(20) * 10, 9);
  channel_drawable->pixels.write_rect({0, 0, 20, 10}, gray.data());
  // Copies taken before the conversion. The selection is a drawable as well, reached through its
  // ID in the image, and must come out unchanged like the mask.
  std::vector<guint8> mask_before = pixels_of(*registry.drawable(mask));
  std::vector<guint8> selection_before = pixels_of(*registry.drawable(image.selection));

  const std::vector<guint8> linear = linear_profile();
  ASSERT_TRUE(
      morv_image_convert_color_profile(image.id, gint(linear.size()), linear.data(), 0, FALSE));
  const std::vector<guint8> expected =
      lcms_converted(original, hostsim::srgb_profile(0), linear, TYPE_RGBA_8, 0, false);
  EXPECT_EQ(pixels_of(bottom), expected);
  EXPECT_EQ(pixels_of(*registry.drawable(top->id)), expected);
  EXPECT_EQ(pixels_of(*registry.drawable(floating->id)), expected);
  EXPECT_EQ(pixels_of(*registry.drawable(mask)), mask_before);
  EXPECT_EQ(pixels_of(*channel_drawable), gray);
  EXPECT_EQ(pixels_of(*registry.drawable(image.selection)), selection_before);
}

TEST_F(ColorProfiles, AnIndexedImageHasItsColormapConverted) {
  // Type 4 makes an indexed image with one byte a pixel, so 16 x 4 needs 64 bytes; these are
  // indices and not colours.
  Drawable &layer = make_layer(16, 4, 4, pattern(64, 1));
  Image &image = image_of(layer);
  // 64 entries of three bytes each. The reference below treats the colormap as a row of 64 RGB
  // pixels.
  image.colormap = pattern(3 * 64, 5);
  // Both are copies made before the call, since the conversion rewrites the colormap in place.
  const std::vector<guint8> colormap = image.colormap, indices = pixels_of(layer);
  const std::vector<guint8> linear = linear_profile();
  ASSERT_TRUE(
      morv_image_convert_color_profile(image.id, gint(linear.size()), linear.data(), 1, TRUE));
  EXPECT_EQ(image.colormap,
            lcms_converted(colormap, hostsim::srgb_profile(2), linear, TYPE_RGB_8, 1, true));
  EXPECT_EQ(pixels_of(layer), indices);
}

TEST_F(ColorProfiles, GrayImagesConvertWithGrayProfiles) {
  // Type 3 is gray with alpha, two bytes a pixel. 70 pixels of width also reach into a second
  // tile.
  const std::vector<guint8> original = pattern(std::size_t(70) * 3 * 2, 4);
  Drawable &layer = make_layer(70, 3, 3, original);
  Image &image = image_of(layer);
  // The host's gray sRGB with another date is another profile of the same colours.
  std::vector<guint8> same_colours = hostsim::srgb_profile(1);
  // Byte 25 is the low byte of the year in the profile's header. Changing it makes the bytes
  // differ from the host's profile, so the image does not count as being in sRGB already and a
  // real conversion runs.
  same_colours[25] = 0x00;
  attach_profile(image, same_colours);
  ASSERT_TRUE(morv_image_convert_srgb(image.id, 0));
  // morv_image_convert_srgb() has no argument for black point compensation; the reference has it
  // switched on, which fixes that behaviour.
  EXPECT_EQ(pixels_of(layer), lcms_converted(original, same_colours, hostsim::srgb_profile(1),
                                             TYPE_GRAYA_8, 0, true));
  EXPECT_EQ(image_profile(image), hostsim::srgb_profile(1));
}

TEST_F(ColorProfiles, TheHostsSrgbProfilesAreOnesLcmsReads) {
  const std::vector<guint8> &rgb = hostsim::srgb_profile(0), &gray = hostsim::srgb_profile(1);
  EXPECT_EQ(&hostsim::srgb_profile(2), &rgb);  // indexed images are RGB
  // The date stands at bytes 24 to 35 of an ICC header as six big-endian 16-bit numbers: 0x07e8 is
  // 2024, then month 1, day 1 and a time of zero.
  EXPECT_NE(rgb, gray);
  // Made with a fixed date: the same bytes in every run.
  const guint8 date[12] = {0x07, 0xe8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  for (const std::vector<guint8> *profile : {&rgb, &gray}) {
    // Fatal, because the comparison of the date reads from inside the header, which is 128 bytes
    // long.
    ASSERT_GT(profile->size(), 128u);
    EXPECT_EQ(std::memcmp(profile->data() + 24, date, sizeof date), 0);
    cmsHPROFILE opened = cmsOpenProfileFromMem(profile->data(), cmsUInt32Number(profile->size()));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(cmsGetColorSpace(opened), profile == &rgb ? cmsSigRgbData : cmsSigGrayData);
    cmsCloseProfile(opened);
  }
}

TEST_F(ColorProfiles, AnImageAlreadyInTheProfileKeepsItsPixels) {
  const std::vector<guint8> original = pattern(std::size_t(9) * 9 * 3, 2);
  Drawable &layer = make_layer(9, 9, 0, original);
  Image &image = image_of(layer);
  // Reset so that the count checked at the end comes from the call alone: attaching the profile
  // marks the image as changed even though its pixels stay the same.
  image.dirty = 0;
  ASSERT_TRUE(morv_image_convert_srgb(image.id, 3));
  EXPECT_EQ(pixels_of(layer), original);
  EXPECT_EQ(image_profile(image), hostsim::srgb_profile(0));
  EXPECT_GT(image.dirty, 0);
}

TEST_F(ColorProfiles, TheExportedFunctionsAreLoggedAndFaulted) {
  Drawable &layer = make_layer(4, 4, 0, pattern(48, 1));
  Image &image = image_of(layer);
  const std::vector<guint8> original = pixels_of(layer), linear = linear_profile();
  // Drops whatever the setup logged, so that the indices into the log below start at the first
  // call under test.
  hostsim::clear_call_log();
  // Each fault is used up by one call: the first call of each function fails and leaves pixels and
  // profile alone, the second goes through.
  hostsim::inject_fault("morv_image_convert_color_profile", 1);
  hostsim::inject_fault("morv_image_convert_srgb", 1);
  EXPECT_FALSE(
      morv_image_convert_color_profile(image.id, gint(linear.size()), linear.data(), 2, TRUE));
  EXPECT_FALSE(morv_image_convert_srgb(image.id, 1));
  EXPECT_EQ(pixels_of(layer), original);
  EXPECT_TRUE(image_profile(image).empty());
  EXPECT_TRUE(
      morv_image_convert_color_profile(image.id, gint(linear.size()), linear.data(), 2, TRUE));
  EXPECT_NE(pixels_of(layer), original);
  // The image now carries the linear profile, so this call has something to convert back.
  EXPECT_TRUE(morv_image_convert_srgb(image.id, 1));

  // Four entries for four calls: the ones that failed by injection are logged too, in the order
  // they were made.
  const auto &log = hostsim::call_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].name, "morv_image_convert_color_profile");
  const std::string bytes(linear.begin(), linear.end());
  // The log holds the arguments in the order of the signature: image, byte count, bytes, intent,
  // compensation. Integers are kept as 64-bit values, so TRUE reads back as 1.
  ASSERT_EQ(log[0].args.size(), 5u);
  EXPECT_EQ(std::get<std::int64_t>(log[0].args[0].value), image.id);
  EXPECT_EQ(std::get<std::int64_t>(log[0].args[1].value), std::int64_t(linear.size()));
  EXPECT_EQ(std::get<hostsim::LogBytes>(log[0].args[2].value).bytes, bytes);
  EXPECT_EQ(std::get<std::int64_t>(log[0].args[3].value), 2);
  EXPECT_EQ(std::get<std::int64_t>(log[0].args[4].value), 1);
  EXPECT_EQ(log[1].name, "morv_image_convert_srgb");
  ASSERT_EQ(log[1].args.size(), 2u);
  EXPECT_EQ(std::get<std::int64_t>(log[1].args[0].value), image.id);
  EXPECT_EQ(std::get<std::int64_t>(log[1].args[1].value), 1);
  EXPECT_EQ(log[2].name, "morv_image_convert_color_profile");
  EXPECT_EQ(log[3].name, "morv_image_convert_srgb");
}

TEST_F(ColorProfiles, TheFunctionsRefuseWithAReason) {
  Drawable &layer = make_layer(4, 4, 0, pattern(48, 1));
  const gint32 image = layer.image_id;
  const guint8 garbage[] = {1, 2, 3};
  struct Case {
    gint32 image;
    gint num_bytes;
    const guint8 *profile;
    gint intent;
    const char *reason;
  };
  // Each row has one thing wrong. The first passes no profile, which is allowed, so only its
  // intent is refused; the last has bytes that are present but too few for a header, and lcms2's
  // own message becomes part of the reason.
  const Case cases[] = {
      {image, 0, nullptr, 4,
       "intent 4 is not 0 (perceptual), 1 (relative colorimetric), 2 (saturation) or 3 "
       "(absolute colorimetric)"},
      {image, -1, garbage, 0, "num-bytes -1 is negative"},
      {image, 10, nullptr, 0, "the profile's bytes are missing"},
      {image, 3, garbage, 0,
       "the profile given cannot be read: Read from memory error. Got 3 bytes, block should be "
       "of 128 bytes"},
  };
  const std::vector<guint8> original = pixels_of(layer);
  for (const Case &c : cases) {
    // Cleared before each call, so a reason left by the previous row cannot satisfy the check.
    hostsim::clear_refusal();
    EXPECT_FALSE(
        morv_image_convert_color_profile(c.image, c.num_bytes, c.profile, c.intent, FALSE));
    EXPECT_EQ(hostsim::refusal(), c.reason);
  }
  // An ID that no image has is refused as well; just the result is checked here.
  EXPECT_FALSE(morv_image_convert_srgb(image + 1000, 0));
  EXPECT_EQ(pixels_of(layer), original);
}

class ConversionProgress : public ColorProfiles {
 protected:
  // The base class resets the host first, then the listener is set. It captures this fixture and
  // records into its members; the message is read for start events alone.
  void SetUp() override {
    ColorProfiles::SetUp();
    hostsim::set_progress_listener([this](const hostsim::ProgressEvent &event) {
      if (event.kind == hostsim::ProgressEvent::Kind::start) started.push_back(*event.message);
      if (event.kind == hostsim::ProgressEvent::Kind::value) values.push_back(event.value);
      if (event.kind == hostsim::ProgressEvent::Kind::end) ++ends;
    });
  }
  // The listener goes first, so that nothing the reset does can call into a fixture about to be
  // destroyed.
  void TearDown() override {
    hostsim::set_progress_listener({});
    ColorProfiles::TearDown();
  }
  std::vector<std::string> started;
  std::vector<double> values;
  int ends = 0;
};

TEST_F(ConversionProgress, TheConversionReportsItsProgressAndEndsIt) {
  // 200 rows of pixels make four rows of tiles, 64 + 64 + 64 + 8, hence the four progress values
  // expected below.
  Drawable &layer = make_layer(100, 200, 0, pattern(std::size_t(100) * 200 * 3, 1));
  const std::vector<guint8> linear = linear_profile();
  ASSERT_TRUE(morv_image_convert_color_profile(layer.image_id, gint(linear.size()), linear.data(),
                                               0, FALSE));
  EXPECT_EQ(started, std::vector<std::string>{"Converting colours to the new profile"});
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.back(), 1.0);
  EXPECT_EQ(values.size(), 4u);  // one a row of tiles
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(hostsim::progress_state().active);

  // Only the messages are cleared. `ends` keeps counting through the test, so the second
  // conversion brings it to 2 and the third call, which finds the image in sRGB, leaves it there.
  started.clear();
  ASSERT_TRUE(morv_image_convert_srgb(layer.image_id, 0));
  EXPECT_EQ(started, std::vector<std::string>{"Converting colours to sRGB"});
  EXPECT_EQ(ends, 2);
  // Nothing to convert: no progress.
  ASSERT_TRUE(morv_image_convert_srgb(layer.image_id, 0));
  EXPECT_EQ(ends, 2);
}

TEST_F(ColorProfiles, TheConversionOnLoadKeepsWhatItCannotUseAndTheImageClean) {
  const std::vector<guint8> original = pattern(std::size_t(5) * 5 * 3, 2);
  Drawable &layer = make_layer(5, 5, 0, original);
  Image &image = image_of(layer);
  image.dirty = 0;
  // No profile: nothing to do, and no profile attached.
  testing::internal::CaptureStderr();
  hostsim::convert_loaded_image(image, "plain.jpg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(image_profile(image).empty());
  // A damaged one: kept, pixels as they were, a warning.
  const std::vector<guint8> damaged = {'n', 'o', 't', ' ', 'i', 'c', 'c'};
  // Seven bytes, the number the warning repeats. The expected text also pins the file name given
  // to the call and the promise that the profile is kept.
  attach_profile(image, damaged);
  testing::internal::CaptureStderr();
  hostsim::convert_loaded_image(image, "damaged.jpg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "morv: 'damaged.jpg': not converted to sRGB (the image's colour profile cannot be "
            "read: Read from memory error. Got 7 bytes, block should be of 128 bytes); the "
            "profile is kept as it is\n");
  EXPECT_EQ(image_profile(image), damaged);
  EXPECT_EQ(pixels_of(layer), original);
  // One it uses: converted with the settings' intent and compensation, the image clean. The
  // lifted black tells whether black point compensation was asked.
  const std::vector<guint8> lifted = lifted_profile();
  attach_profile(image, lifted);
  // Intent 1 with compensation off, the same pair the reference below is given.
  ASSERT_EQ(hostsim::set_setting(hostsim::kConvertOnLoadIntentSetting, std::int64_t{1}),
            hostsim::SettingResult::ok);
  ASSERT_EQ(hostsim::set_setting(hostsim::kConvertOnLoadBpcSetting, std::int64_t{0}),
            hostsim::SettingResult::ok);
  hostsim::convert_loaded_image(image, "lifted.jpg");
  // The pixels are still the original ones, as neither earlier load converted them, so the
  // reference can start from there.
  const std::vector<guint8> expected =
      lcms_converted(original, lifted, hostsim::srgb_profile(0), TYPE_RGB_8, 1, false);
  EXPECT_EQ(pixels_of(layer), expected);
  // Shows that the two compensation settings give different pixels here; otherwise the comparison
  // above could not tell whether the setting was followed.
  EXPECT_NE(expected,
            lcms_converted(original, lifted, hostsim::srgb_profile(0), TYPE_RGB_8, 1, true));
  EXPECT_EQ(image_profile(image), hostsim::srgb_profile(0));
  // Unlike morv_image_convert_srgb(), the conversion on load leaves the image unmodified in the
  // host's eyes, although pixels and profile changed.
  EXPECT_EQ(image.dirty, 0);
}

}  // namespace
