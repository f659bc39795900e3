// The colour profiles of images and the conversion of their pixels from one profile to another
// through lcms2 (core/color/color_profiles.cpp), which file-load also does when the host's
// settings ask for it. Lives in libmorv.
//
// An image is in the profile its "icc-profile" parasite holds, or in sRGB when it has none.
// What the host calls sRGB is lcms2's built-in sRGB profile for RGB and indexed images, and a
// gray profile with sRGB's tone curve and the D50 white for gray ones: srgb_profile gives their
// bytes, the same in every run, which a conversion to sRGB leaves on the image so that a file
// saved from it says what its pixels are.
#ifndef HOSTSIM_COLOR_PROFILES_H
#define HOSTSIM_COLOR_PROFILES_H

#include <string>
#include <vector>

#include "hostsim/store.h"

namespace hostsim {

// The rendering intents, lcms2's codes.
enum RenderingIntent {
  kIntentPerceptual = 0,
  kIntentRelativeColorimetric = 1,
  kIntentSaturation = 2,
  kIntentAbsoluteColorimetric = 3,
};

// The settings of the conversion on load: "convert_on_load" (0 keeps the pixels as the file
// has them, 1 converts them to sRGB), "convert_on_load_intent" (a RenderingIntent, perceptual
// by default) and "convert_on_load_bpc" (1, the default, with black point compensation).
constexpr const char *kConvertOnLoadSetting = "convert_on_load";
constexpr const char *kConvertOnLoadIntentSetting = "convert_on_load_intent";
constexpr const char *kConvertOnLoadBpcSetting = "convert_on_load_bpc";

// The host's sRGB profile for an image of `base_type` (an ImageBaseType code).
const std::vector<guint8> &srgb_profile(int base_type);

// What file-load does with the image it has just loaded from `filename` while the setting
// "convert_on_load" is 1: an image with a colour profile is converted to sRGB with the
// settings' intent and black point compensation; one without a profile is left as it is (it
// is in sRGB already). It never fails: a profile that lcms2 cannot read, or that does not fit
// the image, is kept as it is with the pixels unconverted, and a warning on standard error
// names the file and the reason. The image stays as clean as it was loaded.
void convert_loaded_image(Image &image, const std::string &filename);

}  // namespace hostsim

#endif
