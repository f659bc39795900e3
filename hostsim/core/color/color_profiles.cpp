// Colour profiles through lcms2: the conversion of an image's pixels from the profile it is in
// to sRGB or to another profile (morv-image-convert-srgb, morv-image-convert-color-profile),
// the conversion on load that file-load does while the setting "convert_on_load" asks for it,
// and the procedures that read and change those settings.
//
// An image is in the profile of its "icc-profile" parasite, in sRGB when it has none. A
// conversion opens both profiles with lcms2 and tries each in its role (the image's as the
// source of colours, the destination as their target) before any pixel changes, so that a
// profile lcms2 cannot read, or one that does not fit the image (a CMYK profile on an RGB
// image), refuses the conversion with lcms2's reason and leaves the image as it was. Then
// every layer's pixels are converted tile by tile, alpha copied as it is, the whole layer
// whatever the selection; an indexed image has its colormap converted instead, the layers
// keeping their indices. Layer masks and channels are no colours and stay. Last the
// destination's bytes become the image's "icc-profile" parasite. An image already in the
// destination profile (the same bytes) keeps its pixels. The conversion works in place, tile by
// tile; only a tile never written (zeros, no memory) whose zeros convert to other values takes
// memory, and running out of it there refuses with a message, the tiles before it converted.
//
// lcms2's complaints go to an lcms2 context of each conversion, which keeps the first as the
// reason of the refusal instead of printing it.
#define CMS_NO_REGISTER_KEYWORD 1

#include "hostsim/color_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <glib.h>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/model/image_common.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/image_metadata.h"
#include "hostsim/parasite_list.h"
#include "hostsim/pdb.h"
#include "hostsim/progress.h"

namespace hostsim {
namespace {

// ---- lcms2 ----------------------------------------------------------------------------------

// An lcms2 context that keeps the library's first complaint.
class Lcms {
 public:
  Lcms() : context_(cmsCreateContext(nullptr, this)) {
    if (context_) cmsSetLogErrorHandlerTHR(context_, on_error);
  }
  ~Lcms() {
    if (context_) cmsDeleteContext(context_);
  }
  Lcms(const Lcms &) = delete;
  Lcms &operator=(const Lcms &) = delete;

  cmsContext get() const { return context_; }
  // The first complaint since the last clear, or a stand-in when lcms2 gave none.
  std::string reason() const { return error_.empty() ? "lcms2 gives no reason" : error_; }
  void clear() { error_.clear(); }

 private:
  static void on_error(cmsContext context, cmsUInt32Number, const char *text) {
    auto *self = static_cast<Lcms *>(cmsGetContextUserData(context));
    if (self && self->error_.empty() && text && *text) self->error_ = text;
  }

  cmsContext context_;
  std::string error_;
};

struct ProfileCloser {
  void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void *transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct CurveFreer {
  void operator()(cmsToneCurve *curve) const { cmsFreeToneCurve(curve); }
};

struct MluFreer {
  void operator()(cmsMLU *mlu) const { cmsMLUfree(mlu); }
};

// A profile's bytes as lcms2 writes them, with a fixed creation date (lcms2 stamps the time the
// profile was made), so that the host's own profiles are the same bytes in every run.
std::vector<guint8> saved_profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size < 128) return {};
  std::vector<guint8> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  // The header's dateTimeNumber at 24: year, month, day, hours, minutes, seconds, big-endian.
  static const guint8 kDate[12] = {0x07, 0xe8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2024-01-01
  std::memcpy(&bytes[24], kDate, sizeof kDate);
  return bytes;
}

std::vector<guint8> make_srgb_profile(bool gray) {
  Lcms lcms;
  if (!lcms.get()) return {};
  if (!gray) return saved_profile(Profile(cmsCreate_sRGBProfileTHR(lcms.get())).get());
  // sRGB's tone curve: the parametric curve of type 4 with its constants.
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  std::unique_ptr<cmsToneCurve, CurveFreer> curve(cmsBuildParametricToneCurve(lcms.get(), 4, srgb));
  if (!curve) return {};
  Profile profile(cmsCreateGrayProfileTHR(lcms.get(), cmsD50_xyY(), curve.get()));
  std::unique_ptr<cmsMLU, MluFreer> description(cmsMLUalloc(lcms.get(), 1));
  if (!profile || !description ||
      !cmsMLUsetASCII(description.get(), "en", "US", "Gray with the sRGB tone curve") ||
      !cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description.get()))
    return {};
  return saved_profile(profile.get());
}

// What an image's pixels are made of, for matching profiles to them.
enum class Space { rgb, gray };

Space image_space(const Image &image) {
  return image.base_type == int(ImageBaseType::gray) ? Space::gray : Space::rgb;
}

const char *image_kind(const Image &image) {
  switch (image.base_type) {
    case int(ImageBaseType::gray):
      return "a gray image";
    case int(ImageBaseType::indexed):
      return "an indexed image";
    default:
      return "an RGB image";
  }
}

// The colour space of a profile as a message names it.
std::string space_name(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigRgbData:
      return "an RGB";
    case cmsSigGrayData:
      return "a gray";
    case cmsSigCmykData:
      return "a CMYK";
    case cmsSigCmyData:
      return "a CMY";
    case cmsSigLabData:
      return "a Lab";
    case cmsSigXYZData:
      return "an XYZ";
    case cmsSigYCbCrData:
      return "a YCbCr";
    case cmsSigHsvData:
      return "an HSV";
    case cmsSigHlsData:
      return "an HLS";
    default:
      break;
  }
  // Any other: its signature's letters.
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((guint32(space) >> shift) & 0xff);
    if (g_ascii_isprint(c) && c != ' ') name += c;
  }
  return "a '" + (name.empty() ? std::string("?") : name) + "'";
}

// The classes of profiles that hold no device's or colour space's colours.
const char *unusable_class(cmsProfileClassSignature profile_class) {
  switch (profile_class) {
    case cmsSigLinkClass:
      return "a device link";
    case cmsSigAbstractClass:
      return "an abstract";
    case cmsSigNamedColorClass:
      return "a named colour";
    default:
      return nullptr;
  }
}

cmsUInt32Number pixel_format(Space space, bool alpha) {
  if (space == Space::gray) return alpha ? TYPE_GRAYA_8 : TYPE_GRAY_8;
  return alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
}

// ---- The conversion ------------------------------------------------------------------------

struct Conversion {
  std::vector<guint8> destination;  // the profile the pixels go to
  bool to_srgb = false;
  int intent = kIntentPerceptual;
  bool black_point_compensation = false;
};

const char *intent_problem(int intent) {
  return intent >= kIntentPerceptual && intent <= kIntentAbsoluteColorimetric
             ? nullptr
             : " is not 0 (perceptual), 1 (relative colorimetric), 2 (saturation) or 3 "
               "(absolute colorimetric)";
}

std::string intent_refusal(int intent) {
  return "intent " + std::to_string(intent) + intent_problem(intent);
}

// Opens `bytes` as a profile for `image`, refusing with the reason when lcms2 cannot read it or
// it does not fit the image. `which` names it in the message.
Profile open_profile(Lcms &lcms, const Image &image, const std::vector<guint8> &bytes,
                     const std::string &which) {
  lcms.clear();
  Profile profile(
      cmsOpenProfileFromMemTHR(lcms.get(), bytes.data(), cmsUInt32Number(bytes.size())));
  if (!profile) {
    refuse(which + " cannot be read: " + lcms.reason());
    return nullptr;
  }
  if (const char *kind = unusable_class(cmsGetDeviceClass(profile.get()))) {
    refuse(which + " is " + kind +
           " profile; only the profile of a device or a colour space converts an image");
    return nullptr;
  }
  cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
  cmsColorSpaceSignature wanted =
      image_space(image) == Space::gray ? cmsSigGrayData : cmsSigRgbData;
  if (space != wanted) {
    refuse(which + " is " + space_name(space) + " profile; " + image_kind(image) + " takes " +
           space_name(wanted) + " one");
    return nullptr;
  }
  return profile;
}

// Whether lcms2 makes a transform of `profile` in its role (source: from it to Lab; else from
// Lab to it), refusing with its reason when not: a profile whose header reads may still have
// tags that do not.
bool try_profile(Lcms &lcms, const Image &image, cmsHPROFILE profile, bool source, int intent,
                 const std::string &which) {
  Profile lab(cmsCreateLab4ProfileTHR(lcms.get(), nullptr));
  if (!lab) return refuse("lcms2 could not make its Lab profile: " + lcms.reason());
  lcms.clear();
  cmsUInt32Number format = pixel_format(image_space(image), false);
  Transform transform(source ? cmsCreateTransformTHR(lcms.get(), profile, format, lab.get(),
                                                     TYPE_Lab_DBL, cmsUInt32Number(intent), 0)
                             : cmsCreateTransformTHR(lcms.get(), lab.get(), TYPE_Lab_DBL, profile,
                                                     format, cmsUInt32Number(intent), 0));
  if (!transform) return refuse(which + " cannot be used: " + lcms.reason());
  return true;
}

constexpr const char *kImageProfile = "the image's colour profile";
constexpr const char *kGivenProfile = "the profile given";

// The image's layers, the floating selection among them, with their pixel formats.
struct LayerWork {
  Drawable *layer;
  bool alpha;
};

// Converts the image as `conversion` says; false with a refusal, the image as it was. `mark`
// dirties the image (a conversion on load leaves it as clean as it was loaded).
bool convert_image(Image &image, const Conversion &conversion, bool mark) {
  if (intent_problem(conversion.intent)) return refuse(intent_refusal(conversion.intent));
  const std::vector<guint8> &default_profile = srgb_profile(image.base_type);
  if (default_profile.empty()) return refuse("lcms2 could not make the sRGB profile");
  const StoredParasite *parasite = find_parasite(image.parasites, kIccProfileParasite);
  const std::vector<guint8> source_bytes = parasite ? parasite->data : default_profile;
  const std::vector<guint8> &destination_bytes =
      conversion.destination.empty() ? default_profile : conversion.destination;
  const std::string destination_name = conversion.to_srgb ? "the sRGB profile" : kGivenProfile;

  Lcms lcms;
  if (!lcms.get()) return refuse("lcms2 could not start");
  Profile source = open_profile(lcms, image, source_bytes, kImageProfile);
  if (!source) return false;
  Profile destination = open_profile(lcms, image, destination_bytes, destination_name);
  if (!destination ||
      !try_profile(lcms, image, source.get(), true, conversion.intent, kImageProfile) ||
      !try_profile(lcms, image, destination.get(), false, conversion.intent, destination_name))
    return false;

  std::vector<LayerWork> layers;
  for (gint32 id : image.layers)
    if (Drawable *layer = registry().drawable(id)) layers.push_back({layer, layer->has_alpha()});
  const bool indexed = image.base_type == int(ImageBaseType::indexed);
  const bool same = source_bytes == destination_bytes;

  // Every transform made before any pixel changes: [0] without alpha, [1] with.
  Transform transforms[2];
  const Space space = image_space(image);
  cmsUInt32Number flags = conversion.black_point_compensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
  auto need = [&](bool alpha) {
    Transform &transform = transforms[alpha ? 1 : 0];
    if (transform) return true;
    lcms.clear();
    cmsUInt32Number format = pixel_format(space, alpha);
    transform.reset(cmsCreateTransformTHR(lcms.get(), source.get(), format, destination.get(),
                                          format, cmsUInt32Number(conversion.intent),
                                          flags | (alpha ? cmsFLAGS_COPY_ALPHA : 0)));
    if (transform) return true;
    return refuse("lcms2 cannot convert from " + std::string(kImageProfile) + " to " +
                  destination_name + ": " + lcms.reason());
  };
  if (!same) {
    if (indexed && !need(false)) return false;
    for (const LayerWork &work : layers)
      if (!indexed && !need(work.alpha)) return false;
  }

  try {
    ProgressRun run;  // the progress ends with the conversion however it was called
    if (!same) {
      progress_begin(conversion.to_srgb ? "Converting colours to sRGB"
                                        : "Converting colours to the new profile",
                     false);
      if (indexed && !image.colormap.empty()) {
        std::vector<guint8> converted(image.colormap.size());
        cmsDoTransform(transforms[0].get(), image.colormap.data(), converted.data(),
                       cmsUInt32Number(image.colormap.size() / 3));
        image.colormap = std::move(converted);
      }
      // The progress goes by rows of tiles over all the layers.
      int rows_total = 0, rows_done = 0;
      if (!indexed)
        for (const LayerWork &work : layers) rows_total += work.layer->pixels.tile_rows();
      std::vector<guint8> tile, converted;
      for (std::size_t i = 0; i < layers.size() && !indexed; ++i) {
        TileStore &pixels = layers[i].layer->pixels;
        const int bpp = pixels.bpp();
        cmsHTRANSFORM transform = transforms[layers[i].alpha ? 1 : 0].get();
        for (int row = 0; row < pixels.tile_rows(); ++row) {
          for (int col = 0; col < pixels.tile_cols(); ++col) {
            const int number = row * pixels.tile_cols() + col;
            const std::size_t size = pixels.tile_size(number);
            tile.resize(size);
            converted.resize(size);
            pixels.read_tile(number, tile.data());
            cmsDoTransform(transform, tile.data(), converted.data(),
                           cmsUInt32Number(size / std::size_t(bpp)));
            // A tile never written holds zeros and takes no memory: it stays so while its
            // zeros convert to zeros. (Only such a tile takes memory here, when they do not.)
            bool zeros = std::all_of(tile.begin(), tile.end(), [](guint8 b) { return b == 0; });
            if (zeros && converted == tile) continue;
            pixels.write_tile(number, converted.data());
          }
          progress_set_value(double(++rows_done) / rows_total);
        }
      }
      if (rows_total == 0) progress_set_value(1.0);
    }
    attach_parasite(image.parasites, kIccProfileParasite,
                    parasite ? parasite->flags : PARASITE_PERSISTENT,
                    guint32(destination_bytes.size()), destination_bytes.data());
  } catch (const std::bad_alloc &) {
    return refuse("there is not enough memory to convert the image's pixels");
  }
  if (mark) mark_dirty(image);
  return true;
}

// The operations of the exported functions and the procedures.
bool convert_color_profile(gint32 image_id, gint num_bytes, const guint8 *profile, gint intent,
                           bool black_point_compensation) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (num_bytes < 0) return refuse("num-bytes " + std::to_string(num_bytes) + " is negative");
  if (num_bytes > 0 && !profile) return refuse("the profile's bytes are missing");
  Conversion conversion;
  if (num_bytes > 0) conversion.destination.assign(profile, profile + num_bytes);
  conversion.to_srgb = num_bytes == 0;
  conversion.intent = intent;
  conversion.black_point_compensation = black_point_compensation;
  return convert_image(*image, conversion, true);
}

bool convert_srgb(gint32 image_id, gint intent) {
  return convert_color_profile(image_id, 0, nullptr, intent, true);
}

// ---- Settings and procedures ---------------------------------------------------------------

SettingCheck int_range(std::int64_t low, std::int64_t high) {
  return [low, high](const Setting &value) {
    std::int64_t number = std::get<std::int64_t>(value);
    return number >= low && number <= high;
  };
}

const SettingDefault settings[] = {
    {kConvertOnLoadSetting, std::int64_t{0}, int_range(0, 1)},
    {kConvertOnLoadIntentSetting, std::int64_t{kIntentPerceptual},
     int_range(kIntentPerceptual, kIntentAbsoluteColorimetric)},
    {kConvertOnLoadBpcSetting, std::int64_t{1}, int_range(0, 1)},
};

const ParamSpec kIntentParam{PARAM_INT32, "intent",
                             "The rendering intent: 0 perceptual, 1 relative colorimetric, 2 "
                             "saturation, 3 absolute colorimetric"};
const ParamSpec kBpcParam{PARAM_INT32, "black-point-compensation",
                          "1 maps the source's black to the destination's black, 0 does not"};

// The calling errors of the intent and of a 0-or-1 argument; true when they are right.
bool intent_argument(ProcCall &call, int index, MorvStatus &status) {
  gint32 intent = call.int32(index);
  if (!intent_problem(intent)) return true;
  status = call.fail(call.procedure().name + ": " + intent_refusal(intent), STATUS_CALLING_ERROR);
  return false;
}

const char kConversionHelp[] =
    " The image's colours are in the profile of its \"icc-profile\" parasite, in sRGB when it "
    "has none. Every layer's pixels are converted through lcms2, the whole layer whatever the "
    "selection, alpha kept as it is; an indexed image has its colormap converted, the layers "
    "keeping their indices; layer masks and channels stay. RGB and indexed images take RGB "
    "profiles, gray images gray ones. Afterwards the image's \"icc-profile\" parasite holds "
    "the destination profile, so that a file saved from it says what its colours are; an image "
    "already in that profile (the same bytes) keeps its pixels. A profile lcms2 cannot read "
    "(damaged bytes), a device link, abstract or named colour profile, or one of another "
    "colour space than the image's is refused with the reason, and the image stays as it was.";

const BuiltinRegistrar convert_color_profile_procedure{
    {"morv-image-convert-color-profile",
     "Converts an image's colours to another colour profile.",
     std::string("Converts the image from the profile it is in to the profile given (ICC bytes; "
                 "none, num-bytes 0, for the host's sRGB profile: lcms2's sRGB for RGB and "
                 "indexed images, a gray profile with sRGB's tone curve for gray ones) with the "
                 "rendering intent and black point compensation given.") +
         kConversionHelp,
     {image_param("The image to convert"),
      int32_param("num-bytes", "The number of bytes of the profile; 0 for sRGB"),
      {PARAM_INT8ARRAY, "profile", "The ICC profile to convert to"},
      kIntentParam,
      kBpcParam},
     {},
     [](ProcCall &call) {
       MorvStatus status = STATUS_SUCCESS;
       bool ignored = false;  // checked here, read by the operation from the run
       if (!intent_argument(call, 3, status) ||
           !flag_argument(call, 4, "black-point-compensation", ignored, status))
         return status;
       return run_operation(call, [&] {
         return convert_color_profile(call.id(0), call.int32(1), call.arg(2).data.d_int8array,
                                      call.int32(3), call.int32(4) == 1);
       });
     }}};

const BuiltinRegistrar convert_srgb_procedure{
    {"morv-image-convert-srgb",
     "Converts an image's colours to sRGB.",
     std::string("Converts the image from the profile it is in to the host's sRGB profile "
                 "(lcms2's sRGB for RGB and indexed images, a gray profile with sRGB's tone "
                 "curve for gray ones) with the rendering intent given and black point "
                 "compensation: morv-image-convert-color-profile with no profile and "
                 "black-point-compensation 1.") +
         kConversionHelp,
     {image_param("The image to convert"), kIntentParam},
     {},
     [](ProcCall &call) {
       MorvStatus status = STATUS_SUCCESS;
       if (!intent_argument(call, 1, status)) return status;
       return run_operation(call, [&] { return convert_srgb(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar set_convert_on_load_procedure{
    {"morv-color-set-convert-on-load",
     "Sets whether file-load converts the images it loads to sRGB.",
     "With convert 1, file-load converts every image it loads that has a colour profile to "
     "the host's sRGB profile, as morv-image-convert-color-profile does with no profile, the "
     "intent and the black point compensation given; an image without a profile is left as "
     "it is. A profile lcms2 cannot read, or that does not fit the image, is kept with the "
     "pixels as the file has them and a warning: the load never fails because of it. With "
     "convert 0 (the host's default) file-load keeps the pixels and the profile as the file "
     "has them. The settings are the host's \"convert_on_load\", \"convert_on_load_intent\" "
     "and \"convert_on_load_bpc\" (defaults 0, 0 perceptual, 1); the formats' own load "
     "procedures never convert.",
     {{PARAM_INT32, "convert", "1 converts the images file-load loads to sRGB, 0 keeps them"},
      kIntentParam,
      kBpcParam},
     {},
     [](ProcCall &call) {
       MorvStatus status = STATUS_SUCCESS;
       bool ignored = false;  // checked here, read by the operation from the run
       if (!flag_argument(call, 0, "convert", ignored, status) ||
           !intent_argument(call, 1, status) ||
           !flag_argument(call, 2, "black-point-compensation", ignored, status))
         return status;
       set_setting(kConvertOnLoadSetting, std::int64_t{call.int32(0)});
       set_setting(kConvertOnLoadIntentSetting, std::int64_t{call.int32(1)});
       set_setting(kConvertOnLoadBpcSetting, std::int64_t{call.int32(2)});
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar get_convert_on_load_procedure{
    {"morv-color-get-convert-on-load",
     "Returns whether file-load converts the images it loads to sRGB.",
     "Returns what morv-color-set-convert-on-load set: whether file-load converts the images "
     "it loads to sRGB, with which rendering intent and whether with black point "
     "compensation.",
     {},
     {{PARAM_INT32, "convert", "1 when file-load converts images to sRGB, else 0"},
      kIntentParam,
      kBpcParam},
     [](ProcCall &call) {
       call.set_int32(0, gint32(setting_int(kConvertOnLoadSetting)));
       call.set_int32(1, gint32(setting_int(kConvertOnLoadIntentSetting)));
       call.set_int32(2, gint32(setting_int(kConvertOnLoadBpcSetting)));
       return STATUS_SUCCESS;
     }}};

}  // namespace

const std::vector<guint8> &srgb_profile(int base_type) {
  static const std::vector<guint8> rgb = make_srgb_profile(false);
  static const std::vector<guint8> gray = make_srgb_profile(true);
  return base_type == int(ImageBaseType::gray) ? gray : rgb;
}

void convert_loaded_image(Image &image, const std::string &filename) {
  if (!find_parasite(image.parasites, kIccProfileParasite)) return;
  Conversion conversion;
  conversion.to_srgb = true;
  conversion.intent = int(setting_int(kConvertOnLoadIntentSetting));
  conversion.black_point_compensation = setting_int(kConvertOnLoadBpcSetting) == 1;
  clear_refusal();
  if (convert_image(image, conversion, false)) return;
  g_printerr("morv: '%s': not converted to sRGB (%s); the profile is kept as it is\n",
             filename.c_str(), refusal().c_str());
}

}  // namespace hostsim

gboolean morv_image_convert_color_profile(gint32 image_ID, gint num_bytes, const guint8 *profile,
                                          gint intent, gboolean black_point_compensation) try {
  if (hostsim::enter(__func__, image_ID, num_bytes,
                     hostsim::log_bytes(profile, num_bytes > 0 ? std::size_t(num_bytes) : 0),
                     intent, black_point_compensation))
    return FALSE;
  return hostsim::convert_color_profile(image_ID, num_bytes, profile, intent,
                                        black_point_compensation != FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_convert_srgb(gint32 image_ID, gint intent) try {
  if (hostsim::enter(__func__, image_ID, intent)) return FALSE;
  return hostsim::convert_srgb(image_ID, intent);
}
HOSTSIM_CATCH(FALSE)
