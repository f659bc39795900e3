// Gradients: sampling against their colour stops, reversal, the context gradients, listing with
// a filter, refusals and the procedures.
#include <cmath>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/context.h"
#include "procedure_runs.h"

namespace {

using Color = std::vector<double>;  // r, g, b, a

// Regroups the flat r, g, b, a array into one Color for each sample, copying the values so the
// caller can free the array afterwards. The bound i + 3 < count drops an incomplete last group and
// makes a count of 0 or -1 give an empty result without touching the pointer. A count of 8 reads
// from i = 0 and i = 4, two colours.
std::vector<Color> colors(const gdouble *samples, gint count) {
  std::vector<Color> out;
  for (gint i = 0; i + 3 < count; i += 4)
    out.push_back({samples[i], samples[i + 1], samples[i + 2], samples[i + 3]});
  return out;
}

// Expects exactly n samples, so it can't be used while gradient_sample_limit is below n. The count
// starts at -1 so that a call which never sets it fails the check. The returned array belongs to
// the caller and is freed here, after the copy.
std::vector<Color> uniform(const char *name, gint n, gboolean reverse = FALSE) {
  gint count = -1;
  gdouble *samples = nullptr;
  EXPECT_TRUE(morv_gradient_get_uniform_samples(name, n, reverse, &count, &samples)) << name;
  EXPECT_EQ(count, n * 4);
  std::vector<Color> out = colors(samples, count);
  g_free(samples);
  return out;
}

// Unlike uniform(), this doesn't check the count, which lets it be used under the sample limit as
// well. A wrong number of samples shows up in the size check of expect_colors.
std::vector<Color> custom(const char *name, std::vector<double> positions,
                          gboolean reverse = FALSE) {
  gint count = -1;
  gdouble *samples = nullptr;
  EXPECT_TRUE(morv_gradient_get_custom_samples(name, gint(positions.size()), positions.data(),
                                               reverse, &count, &samples))
      << name;
  std::vector<Color> out = colors(samples, count);
  g_free(samples);
  return out;
}

// The size check must come first because the loop indexes both vectors. ASSERT_EQ returns from
// this helper only, so the calling test goes on after a mismatch. The tolerance absorbs rounding
// in the interpolation.
void expect_colors(const std::vector<Color> &got, const std::vector<Color> &expected,
                   const std::string &what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(got[i][c], expected[i][c], 1e-9) << what << " sample " << i << " component " << c;
}

// A filter that matches nothing must still give an array, holding just the closing null; a null
// return counts as a failure here. g_strfreev frees the strings and the array, and accepts null.
std::vector<std::string> list(const char *filter) {
  gint count = -1;
  gchar **names = morv_gradients_get_list(filter, &count);
  EXPECT_NE(names, nullptr) << (filter ? filter : "null");
  std::vector<std::string> out;
  for (gint i = 0; names && i < count; ++i) out.push_back(names[i]);
  if (names) {
    EXPECT_EQ(names[count], nullptr);
  }
  g_strfreev(names);
  return out;
}

using GradientTest = HostTest;

TEST_F(GradientTest, SamplesFollowTheStopsOfEachGradient) {
  struct Case {
    const char *name;
    std::vector<double> positions;
    std::vector<Color> expected;
  };
  // In Sunrise, 0.2 lies halfway from the stop at 0 to the one at 0.4, so red is (0.1 + 0.9) / 2 =
  // 0.5. Likewise 0.55 is midway between 0.4 and 0.7, giving (0.9 + 1.0) / 2 = 0.95.
  const Case cases[] = {
      {"Black to White", {0.0, 0.25, 1.0}, {{0, 0, 0, 1}, {0.25, 0.25, 0.25, 1}, {1, 1, 1, 1}}},
      // Stops at 0, 0.4, 0.7 and 1: on a stop, and between two of them.
      {"Sunrise",
       {0.0, 0.2, 0.4, 0.55, 0.7, 0.85, 1.0},
       {{0.1, 0.0, 0.3, 1},
        {0.5, 0.15, 0.2, 1},
        {0.9, 0.3, 0.1, 1},
        {0.95, 0.55, 0.15, 1},
        {1.0, 0.8, 0.2, 1},
        {1.0, 0.9, 0.55, 1},
        {1.0, 1.0, 0.9, 1}}},
      {"Spectrum",
       {0.0, 1.0 / 12, 0.5, 0.75, 1.0},
       {{1, 0, 0, 1}, {1, 0.5, 0, 1}, {0, 1, 1, 1}, {0.5, 0, 1, 1}, {1, 0, 0, 1}}},
      {"White to Transparent", {0.0, 0.25, 1.0}, {{1, 1, 1, 1}, {1, 1, 1, 0.75}, {1, 1, 1, 0}}},
      // Outside 0 to 1 a position is clamped.
      {"Black to White", {-3.0, 7.0}, {{0, 0, 0, 1}, {1, 1, 1, 1}}},
  };
  for (const Case &c : cases) expect_colors(custom(c.name, c.positions), c.expected, c.name);
}

TEST_F(GradientTest, UniformSamplesSpanStartToEndAndReverseOnRequest) {
  // Both ends are included: five samples lie 1 / (5 - 1) = 0.25 apart.
  expect_colors(uniform("Black to White", 5),
                {{0, 0, 0, 1},
                 {0.25, 0.25, 0.25, 1},
                 {0.5, 0.5, 0.5, 1},
                 {0.75, 0.75, 0.75, 1},
                 {1, 1, 1, 1}},
                "forward");
  expect_colors(uniform("Black to White", 3, TRUE),
                {{1, 1, 1, 1}, {0.5, 0.5, 0.5, 1}, {0, 0, 0, 1}}, "reversed");
  // A single sample has no spacing to divide by n - 1, so it is taken at position 0.
  expect_colors(uniform("Sunrise", 1), {{0.1, 0.0, 0.3, 1}}, "one sample is the start");
  // Reversal reads position p at 1 - p and keeps the order of the samples: 0.2 becomes 0.8 and
  // 0.85 becomes 0.15.
  expect_colors(custom("Sunrise", {0.2, 0.85}, TRUE), custom("Sunrise", {0.8, 0.15}),
                "custom reversed");
}

// The limit stands for a host that returns fewer samples than asked: the first ones only, in
// an array of just their size.
TEST_F(GradientTest, TheSampleLimitReturnsOnlyTheFirstSamples) {
  ASSERT_EQ(hostsim::set_setting("gradient_sample_limit", std::int64_t{2}),
            hostsim::SettingResult::ok);
  gint count = -1;
  gdouble *samples = nullptr;
  // Called directly because uniform() would insist on 20 values. The limit of 2 leaves 2 * 4 = 8,
  // still spaced as for five samples, so the second is at 0.25 and not at the end.
  ASSERT_TRUE(morv_gradient_get_uniform_samples("Black to White", 5, FALSE, &count, &samples));
  EXPECT_EQ(count, 8);
  expect_colors(colors(samples, count), {{0, 0, 0, 1}, {0.25, 0.25, 0.25, 1}}, "limited uniform");
  g_free(samples);
  // The first samples are those first in the request, not those at the lowest positions: 1.0 and
  // 0.5 stay, 0.0 is dropped.
  expect_colors(custom("Black to White", {1.0, 0.5, 0.0}), {{1, 1, 1, 1}, {0.5, 0.5, 0.5, 1}},
                "limited custom");
  expect_colors(custom("Black to White", {0.5}), {{0.5, 0.5, 0.5, 1}}, "under the limit");
  EXPECT_EQ(hostsim::set_setting("gradient_sample_limit", std::int64_t{-1}),
            hostsim::SettingResult::refused);
  // Zero means no limit, as the full five samples below show.
  ASSERT_EQ(hostsim::set_setting("gradient_sample_limit", std::int64_t{0}),
            hostsim::SettingResult::ok);
  EXPECT_EQ(uniform("Black to White", 5).size(), 5u);
}

TEST_F(GradientTest, TheContextGradientsFollowTheContextColours) {
  RGBColor red{1, 0, 0, 1}, blue{0, 0, 1, 0.5};
  ASSERT_TRUE(morv_context_set_foreground(&red));
  ASSERT_TRUE(morv_context_set_background(&blue));
  // Alpha is interpolated like the colours, (1 + 0.5) / 2 = 0.75 in the middle, and the colours
  // aren't weighted by it: red is a plain 0.5.
  expect_colors(uniform("FG to BG (RGB)", 3), {{1, 0, 0, 1}, {0.5, 0, 0.5, 0.75}, {0, 0, 1, 0.5}},
                "fg to bg");
  expect_colors(custom("FG to Transparent", {0.0, 0.5, 1.0}),
                {{1, 0, 0, 1}, {1, 0, 0, 0.5}, {1, 0, 0, 0}}, "fg to transparent");
}

TEST_F(GradientTest, BadRequestsFailWithNoArray) {
  const double nan_position[] = {0.5, NAN};
  const double one_position[] = {0.5};
  struct Case {
    const char *what;
    const char *name;
    gint n;
    const double *positions;  // null: uniform sampling
    bool uniform;
  };
  // Each row has one reason to be refused. "zero positions" passes a valid array, for instance, so
  // only its count of 0 can be the cause.
  const Case cases[] = {
      {"unknown name", "No such gradient", 2, nullptr, true},
      {"null name", nullptr, 2, nullptr, true},
      {"no samples", "Black to White", 0, nullptr, true},
      {"negative count", "Black to White", -1, nullptr, true},
      {"too many samples", "Black to White", (1 << 20) + 1, nullptr, true},
      {"NaN position", "Black to White", 2, nan_position, false},
      {"no positions", "Black to White", 1, nullptr, false},
      {"unknown name, custom", "No such gradient", 1, one_position, false},
      {"zero positions", "Black to White", 0, one_position, false},
  };
  for (const Case &c : cases) {
    gint count = -1;
    // Any non-null address serves here, so that the null check below proves the call cleared the
    // pointer. It is never read or freed.
    gdouble *samples = reinterpret_cast<gdouble *>(&count);
    gboolean ok =
        c.uniform
            ? morv_gradient_get_uniform_samples(c.name, c.n, FALSE, &count, &samples)
            : morv_gradient_get_custom_samples(c.name, c.n, c.positions, FALSE, &count, &samples);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(count, 0) << c.what;
    EXPECT_EQ(samples, nullptr) << c.what;
  }
  EXPECT_FALSE(morv_gradient_get_uniform_samples("Black to White", 2, FALSE, nullptr, nullptr));
}

TEST_F(GradientTest, ListsNamesByRegularExpression) {
  // The comparison fixes the order too: the two context gradients come first, then the others by
  // name.
  EXPECT_EQ(list(nullptr),
            (std::vector<std::string>{"FG to BG (RGB)", "FG to Transparent", "Black to White",
                                      "Spectrum", "Sunrise", "White to Transparent"}));
  EXPECT_EQ(list("^FG"), (std::vector<std::string>{"FG to BG (RGB)", "FG to Transparent"}));
  EXPECT_EQ(list("Transparent$"),
            (std::vector<std::string>{"FG to Transparent", "White to Transparent"}));
  EXPECT_EQ(list("no gradient matches this"), std::vector<std::string>{});

  // list() expects an array, so the invalid expression is passed directly.
  gint count = -1;
  EXPECT_EQ(morv_gradients_get_list("(", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_NE(hostsim::pdb_error().find("Invalid regular expression"), std::string::npos);
}

TEST_F(GradientTest, TheProceduresGiveWhatTheFunctionsGive) {
  const double positions[] = {0.0, 0.55};
  ProcParam args[] = {
      hostsim_test::string_arg("Sunrise"), hostsim_test::int_arg(2), {}, hostsim_test::int_arg(1)};
  // The third argument, left empty above, carries the positions; the second gives their number and
  // the last asks for reversal.
  args[2].type = PARAM_FLOATARRAY;
  args[2].data.d_floatarray = const_cast<gdouble *>(positions);
  gint count = 0;
  ProcParam *values = hostsim::run_procedure("morv-gradient-get-custom-samples", &count, 4, args);
  ASSERT_EQ(count, 3);
  ASSERT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  // The values are the status, the number of doubles and the array. The number must be confirmed
  // before 8 doubles are read.
  ASSERT_EQ(values[1].data.d_int32, 8);
  expect_colors(colors(values[2].data.d_floatarray, 8), custom("Sunrise", {1.0, 0.45}),
                "procedure, reversed");
  // Frees the returned array too, so it has to follow the last read of values.
  hostsim::destroy_params(values, count);

  ProcParam uniform_args[] = {hostsim_test::string_arg("Spectrum"), hostsim_test::int_arg(0),
                              hostsim_test::int_arg(0)};
  values = hostsim::run_procedure("morv-gradient-get-uniform-samples", &count, 3, uniform_args);
  // A failed run still returns values, with the status first, and they need freeing as well.
  EXPECT_EQ(values[0].data.d_status, STATUS_EXECUTION_ERROR);
  EXPECT_NE(hostsim::pdb_error().find("the number of samples must be from 1"), std::string::npos);
  hostsim::destroy_params(values, count);

  // The expression has no anchor, so it may match anywhere in a name.
  ProcParam filter[] = {hostsim_test::string_arg("Transparent")};
  values = hostsim::run_procedure("morv-gradients-get-list", &count, 1, filter);
  ASSERT_EQ(count, 3);
  ASSERT_EQ(values[1].data.d_int32, 2);
  EXPECT_STREQ(values[2].data.d_stringarray[0], "FG to Transparent");
  EXPECT_STREQ(values[2].data.d_stringarray[1], "White to Transparent");
  hostsim::destroy_params(values, count);
}

}  // namespace
