// The table of host codes (host/host_codes.txt), which morvconst and morv_codes.h are made
// from, against the codes the host itself works with: its enums, its type names, its bytes per
// pixel and the enum types it registers with GObject.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/libmorvbase.h"
#include "hostsim/color_profiles.h"
#include "hostsim/composite.h"
#include "hostsim/core/color/color_codes.h"
#include "hostsim/core/edit/edit_codes.h"
#include "hostsim/core/pixels/transform.h"
#include "hostsim/core/selection/color_match.h"
#include "hostsim/core/text/text_layout.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/pdb.h"
#include "hostsim/store.h"
#include "hostsim/tile_store.h"

namespace {

// One row of the table, filled by position through the macro below. family and name go in without
// stringizing, so the included table has to supply them as strings. The tests reach the rows
// through family(), then compare values, names or bpp with what the host reports.
struct TableCode {
  const char *family;
  const char *name;
  int value;
  int bpp;
};

// The including side decides what a table line becomes: here a braced initializer. The macro has
// to be defined before the include, and its arguments must keep the order of TableCode's fields,
// since swapping value and bpp would still compile.
const TableCode kTable[] = {
#define MORV_HOST_CODE(family, name, value, bpp) {family, name, value, bpp},
#include "host/morv_codes_table.inc"
#undef MORV_HOST_CODE
};

// Picks rows by a linear scan, so they keep the table's order, which the tests rely on when they
// compare sequences or take back(). Comparing with std::string compares text, not pointers. An
// unknown key gives an empty vector instead of an error.
std::vector<TableCode> family(const std::string &key) {
  std::vector<TableCode> codes;
  for (const TableCode &code : kTable)
    if (key == code.family) codes.push_back(code);
  return codes;
}

// Reduces the rows to their codes so that they can be compared directly with the plain int lists
// of host_enums().
std::vector<int> values(const std::vector<TableCode> &codes) {
  std::vector<int> result;
  for (const TableCode &code : codes) result.push_back(code.value);
  return result;
}

// Host enums, each listed in its declaration order: the table family must give the same codes
// in the same order, one name per enumerator.
const std::map<std::string, std::vector<int>> &host_enums() {
  using namespace hostsim;
  // Built on the first call and shared from then on, so callers can hold the returned reference. A
  // new host enum needs an entry here to be compared, with its key spelled as the table's family.
  static const std::map<std::string, std::vector<int>> enums = {
      {"image_base_type",
       {int(ImageBaseType::rgb), int(ImageBaseType::gray), int(ImageBaseType::indexed)}},
      {"fill_type", {kFillForeground, kFillBackground, kFillWhite, kFillTransparent, kFillPattern}},
      {"layer_mode",
       {kModeNormal,       kModeDissolve,   kModeBehind,     kModeMultiply,  kModeScreen,
        kModeOverlay,      kModeDifference, kModeAddition,   kModeSubtract,  kModeDarkenOnly,
        kModeLightenOnly,  kModeHue,        kModeSaturation, kModeColor,     kModeValue,
        kModeDivide,       kModeDodge,      kModeBurn,       kModeHardLight, kModeSoftLight,
        kModeGrainExtract, kModeGrainMerge}},
      {"mask_type",
       {kMaskWhite, kMaskBlack, kMaskAlpha, kMaskAlphaTransfer, kMaskSelection,
        kMaskGrayscaleCopy}},
      {"mask_apply_mode", {kMaskApply, kMaskDiscard}},
      {"select_criterion",
       {kCriterionComposite, kCriterionRed, kCriterionGreen, kCriterionBlue, kCriterionHue,
        kCriterionSaturation, kCriterionValue, kCriterionAlpha}},
      {"channel_op", {kChannelAdd, kChannelSubtract, kChannelReplace, kChannelIntersect}},
      {"interpolation",
       {kInterpolationNone, kInterpolationLinear, kInterpolationCubic, kInterpolationLanczos}},
      {"transform_direction", {kTransformForward, kTransformBackward}},
      {"transform_clip", {kClipAdjust, kClipKeep, kClipCropToResult, kClipCropWithAspect}},
      {"rendering_intent",
       {kIntentPerceptual, kIntentRelativeColorimetric, kIntentSaturation,
        kIntentAbsoluteColorimetric}},
      {"histogram_channel",
       {channel_value, channel_red, channel_green, channel_blue, channel_alpha}},
      {"hue_range",
       {range_all, range_red, range_yellow, range_green, range_cyan, range_blue, range_magenta}},
      {"transfer_mode", {shadows, midtones, highlights}},
      {"text_justification", {kJustifyLeft, kJustifyRight, kJustifyCenter, kJustifyFill}},
      {"text_direction", {kDirectionAuto, kDirectionLeftToRight, kDirectionRightToLeft}},
      {"tile_size", {MORV_TILE_WIDTH, MORV_TILE_HEIGHT}},
      {"blend_mode", {kBlendFgBgRgb, kBlendFgTransparent, kBlendCustom}},
      {"gradient_type",
       {kGradientLinear, kGradientBilinear, kGradientRadial, kGradientSquare,
        kGradientConicalSymmetric, kGradientConicalAsymmetric}},
      {"repeat_mode", {kRepeatNone, kRepeatSawtooth, kRepeatTriangular}},
      {"join_style", {kJoinMiter, kJoinRound, kJoinBevel}},
      {"cap_style", {kCapButt, kCapRound, kCapSquare}},
  };
  return enums;
}

TEST(HostCodes, TableFamiliesMatchTheHostEnums) {
  // The loop is driven by the host's side. A key with no rows in the table yields an empty vector
  // and fails against its non-empty list.
  for (const auto &[key, host_values] : host_enums()) {
    SCOPED_TRACE(key);
    // Vector equality covers length, order and values at once: codes 0, 1 against 1, 0 fail even
    // though the set is the same.
    EXPECT_EQ(values(family(key)), host_values);
  }
}

TEST(HostCodes, ParamTypesCarryTheHostsTypeNames) {
  std::vector<TableCode> codes = family("param_type");
  // Has to stop the test here, because back() below is undefined on an empty vector.
  ASSERT_FALSE(codes.empty());
  for (const TableCode &code : codes) EXPECT_STREQ(hostsim::param_type_name(code.value), code.name);
  EXPECT_STREQ(codes.back().name, "PARAM_END");
  // The code just past the last row must be unknown to the host. With the check above, this fixes
  // PARAM_END as the end of the list: a type the host names right after it fails here.
  EXPECT_STREQ(hostsim::param_type_name(codes.back().value + 1), "unknown");
}

TEST(HostCodes, DrawableTypesHaveTheHostsBytesPerPixel) {
  std::vector<TableCode> codes = family("drawable_type");
  // The fixed count makes a new drawable type fail until this number is raised too, and it makes
  // the code tried after the loop 6.
  ASSERT_EQ(codes.size(), 6u);
  for (const TableCode &code : codes) {
    SCOPED_TRACE(code.name);
    EXPECT_EQ(hostsim::drawable_type_bpp(code.value), code.bpp);
  }
  // The row count serves as a code outside the family: for 6 the host must answer 0 bytes per
  // pixel.
  EXPECT_EQ(hostsim::drawable_type_bpp(int(codes.size())), 0);
}

// The enum types registered with GObject name each value "MORV_" and the table's name.
TEST(HostCodes, RegisteredEnumTypesHoldTheTablesValues) {
  // The keys are table families. Calling each get_type function also yields the registered GType,
  // so nothing has to be registered by hand first.
  const std::pair<const char *, GType> registered[] = {
      {"run_mode", morv_run_mode_get_type()},
      {"user_directory", morv_user_directory_get_type()},
  };
  for (const auto &[key, type] : registered) {
    SCOPED_TRACE(key);
    // Takes a reference that keeps the class, and the GEnumValue entries looked up in it, alive
    // until the matching unref at the end of the loop body.
    auto *klass = static_cast<GEnumClass *>(g_type_class_ref(type));
    std::vector<TableCode> codes = family(key);
    // The loop below goes from the table to the class, so by itself it would miss a registered
    // value that the table lacks. Equal counts close that gap.
    EXPECT_EQ(codes.size(), std::size_t(klass->n_values));
    for (const TableCode &code : codes) {
      const GEnumValue *value =
          g_enum_get_value_by_name(klass, (std::string("MORV_") + code.name).c_str());
      // The lookup returns null for a name that is not registered, and the next line dereferences
      // the result.
      ASSERT_NE(value, nullptr) << code.name;
      EXPECT_EQ(value->value, code.value) << code.name;
    }
    g_type_class_unref(klass);
  }
}

}  // namespace
