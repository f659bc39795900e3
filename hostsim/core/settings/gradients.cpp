// Gradients: the built-in ones, their listing and sampling, and their procedures.
#include "hostsim/gradients.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "host/libmorv.h"
#include "hostsim/context.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/name_filter.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// That is 1,048,576 samples, so at four doubles each the count returned is at most 4,194,304, well
// within a gint.
constexpr gint kMaxSamples = 1 << 20;

// The most samples one sampling call returns, 0 for all of them: a host that returns fewer
// samples than it was asked for, for the plug-in side's tests.
const SettingDefault sample_limit{
    "gradient_sample_limit", std::int64_t{0},
    [](const Setting &value) { return std::get<std::int64_t>(value) >= 0; }};

using Stops = std::vector<GradientStop>;

// The stops are a function rather than a list because some gradients depend on the context's
// colours, which have to be read when the gradient is sampled.
struct Gradient {
  const char *name;
  std::function<Stops()> stops;
};

// The first is the context's default gradient (Context::gradient).
const std::vector<Gradient> &gradients() {
  // Built once and then constant, so pointers to its elements stay valid. Its order is also the
  // order in which gradient_names lists them.
  static const std::vector<Gradient> *all = new std::vector<Gradient>{
      {"FG to BG (RGB)",
       []() -> Stops {
         return Stops({{0.0, context().foreground}, {1.0, context().background}});
       }},
      {"FG to Transparent",
       []() -> Stops {
         // Only alpha differs between the two ends. The colour itself stays the foreground all the
         // way, instead of drifting towards another one as it fades.
         RGBColor clear = context().foreground;
         clear.a = 0.0;
         return {{0.0, context().foreground}, {1.0, clear}};
       }},
      {"Black to White",
       []() -> Stops {
         return Stops({{0.0, {0, 0, 0, 1}}, {1.0, {1, 1, 1, 1}}});
       }},
      {"Spectrum",
       []() -> Stops {
         // Six equal spans from red round to red again, each changing a single component. Position
         // 0.25 lies halfway between yellow at 1/6 and green at 2/6 and gives 0.5, 1, 0.
         return Stops({{0.0, {1, 0, 0, 1}},
                       {1.0 / 6, {1, 1, 0, 1}},
                       {2.0 / 6, {0, 1, 0, 1}},
                       {3.0 / 6, {0, 1, 1, 1}},
                       {4.0 / 6, {0, 0, 1, 1}},
                       {5.0 / 6, {1, 0, 1, 1}},
                       {1.0, {1, 0, 0, 1}}});
       }},
      {"Sunrise",
       []() -> Stops {
         return Stops({{0.0, {0.1, 0.0, 0.3, 1}},
                       {0.4, {0.9, 0.3, 0.1, 1}},
                       {0.7, {1.0, 0.8, 0.2, 1}},
                       {1.0, {1.0, 1.0, 0.9, 1}}});
       }},
      {"White to Transparent",
       []() -> Stops {
         return Stops({{0.0, {1, 1, 1, 1}}, {1.0, {1, 1, 1, 0}}});
       }},
  };
  return *all;
}

// Compares the text, not the pointers, and is case-sensitive. Null or an unknown name gives null.
const Gradient *find_gradient(const gchar *name) {
  if (!name) return nullptr;
  for (const Gradient &gradient : gradients())
    if (gradient.name == std::string(name)) return &gradient;
  return nullptr;
}

// Four doubles per position into a new array; *count is the number of doubles.
bool sample(const gchar *name, gint num_samples, const std::function<double(gint)> &position,
            gboolean reverse, gint *count, gdouble **samples) {
  // Every refusal comes before the outputs are written, so the caller's count and array pointer
  // change only on success.
  const Gradient *gradient = find_gradient(name);
  if (!gradient)
    return refuse("there is no gradient named '" + std::string(name ? name : "") + "'");
  // This has to come before the conversion to size_t below, where a negative number would turn
  // into a huge size.
  if (num_samples < 1 || num_samples > kMaxSamples)
    return refuse("the number of samples must be from 1 to " + std::to_string(kMaxSamples));
  // All positions are fetched and tested before the result is allocated, so a NaN leaves nothing
  // to free. It refuses the call even if it lies beyond the samples that the limit lets through.
  std::vector<double> positions(static_cast<std::size_t>(num_samples));
  for (gint i = 0; i < num_samples; ++i) {
    positions[std::size_t(i)] = position(i);
    if (std::isnan(positions[std::size_t(i)])) return refuse("a position is not a number");
  }
  // Fetched once, so all samples of a call use the same context colours.
  std::vector<GradientStop> stops = gradient->stops();
  std::int64_t limit = setting_int("gradient_sample_limit");
  // The limit cuts the result short without spacing it anew: with a limit of 3, five uniform
  // samples come back as those at 0, 0.25 and 0.5. A limit of 0, or one not below the number asked
  // for, has no effect.
  gint returned = limit > 0 && limit < num_samples ? gint(limit) : num_samples;
  gdouble *out = g_new(gdouble, std::size_t(returned) * 4);
  for (gint i = 0; i < returned; ++i) {
    double at = std::clamp(positions[std::size_t(i)], 0.0, 1.0);
    // Reversing mirrors the clamped position, so 0.25 reads the colour at 0.75.
    RGBColor color = sample_stops(stops, reverse ? 1.0 - at : at);
    gdouble *four = out + std::size_t(i) * 4;
    four[0] = color.r, four[1] = color.g, four[2] = color.b, four[3] = color.a;
  }
  *count = returned * 4;
  *samples = out;
  return true;
}

// Spaces the positions so that both ends are included: 5 samples lie at 0, 0.25, 0.5, 0.75 and 1.
// A single sample is treated apart because 0 / 0 would give a NaN, which sample refuses.
bool uniform(const gchar *name, gint num_samples, gboolean reverse, gint *count,
             gdouble **samples) {
  return sample(
      name, num_samples,
      [num_samples](gint i) { return num_samples < 2 ? 0.0 : double(i) / (num_samples - 1); },
      reverse, count, samples);
}

// The positions array must hold num_samples entries. It is read only after sample has accepted
// that number.
bool custom(const gchar *name, gint num_samples, const gdouble *positions, gboolean reverse,
            gint *count, gdouble **samples) {
  // Checked here because sample sees only the function, which would read through the null pointer.
  if (!positions) return refuse("no positions given");
  return sample(
      name, num_samples, [positions](gint i) { return positions[i]; }, reverse, count, samples);
}

// These shared descriptions must stay above the registrars that use them: objects at namespace
// scope are initialised in the order they are defined within a file.
const ParamSpec name_param{PARAM_STRING, "name", "The gradient's name"};
const ParamSpec reverse_param{PARAM_INT32, "reverse",
                              "Sample the gradient from its end (TRUE or FALSE)"};
const std::vector<ParamSpec> sample_returns{
    {PARAM_INT32, "num-color-samples", "The number of doubles: 4 per sample"},
    {PARAM_FLOATARRAY, "color-samples", "Red, green, blue and alpha of each sample"}};

// Runs one of the samplers and returns its array.
template <typename Sampler>
MorvStatus samples_result(ProcCall &call, Sampler sampler) {
  // The pointer starts as null so that the g_free below does nothing when the sampler fails before
  // allocating.
  gint count = 0;
  gdouble *samples = nullptr;
  MorvStatus status = run_operation(call, [&] { return sampler(&count, &samples); });
  // count is the number of doubles, not of samples, which is what the array result needs.
  if (status == STATUS_SUCCESS) call.set_float_array(1, samples, count);
  g_free(samples);
  return status;
}

const BuiltinRegistrar list_procedure{
    {"morv-gradients-get-list",
     "Lists the gradients.",
     "Returns the names of the gradients that the regular expression matches (all of them for "
     "null).",
     {{PARAM_STRING, "filter", "A regular expression, or null"}},
     {{PARAM_INT32, "num-gradients", "The number of names"},
      {PARAM_STRINGARRAY, "gradient-list", "The gradients' names"}},
     [](ProcCall &call) { return names_result(call, gradient_names()); }}};

const BuiltinRegistrar uniform_procedure{
    {"morv-gradient-get-uniform-samples",
     "Samples a gradient at evenly spaced positions.",
     "Samples the gradient at num-samples positions from its start to its end, both included "
     "(one sample: the start), in red, green, blue, alpha.",
     {name_param, {PARAM_INT32, "num-samples", "The number of samples, 1 or more"}, reverse_param},
     sample_returns,
     [](ProcCall &call) {
       return samples_result(call, [&](gint *count, gdouble **samples) {
         return uniform(call.string(0), call.int32(1), call.int32(2), count, samples);
       });
     }}};

const BuiltinRegistrar custom_procedure{
    {"morv-gradient-get-custom-samples",
     "Samples a gradient at given positions.",
     "Samples the gradient at each position (0 start, 1 end; others clamped), in red, green, "
     "blue, alpha.",
     {name_param,
      {PARAM_INT32, "num-samples", "The number of positions"},
      {PARAM_FLOATARRAY, "positions", "The positions, 0 to 1"},
      reverse_param},
     sample_returns,
     [](ProcCall &call) {
       return samples_result(call, [&](gint *count, gdouble **samples) {
         // The positions argument is passed as the raw array; if it is null, custom refuses it.
         return custom(call.string(0), call.int32(1), call.arg(2).data.d_floatarray, call.int32(3),
                       count, samples);
       });
     }}};

}  // namespace

std::vector<std::string> gradient_names() {
  std::vector<std::string> names;
  for (const Gradient &gradient : gradients()) names.push_back(gradient.name);
  return names;
}

bool gradient_exists(const std::string &name) { return find_gradient(name.c_str()) != nullptr; }

// An unknown name gives an empty list, which must not be passed to sample_stops.
std::vector<GradientStop> gradient_stops(const std::string &name) {
  const Gradient *gradient = find_gradient(name.c_str());
  return gradient ? gradient->stops() : std::vector<GradientStop>();
}

// Finds the two stops around the position and mixes each component, alpha included, in a straight
// line. There must be at least one stop, and the stops must be in ascending order. In Sunrise,
// 0.55 lies halfway between 0.4 and 0.7 and gives 0.95, 0.55, 0.15.
RGBColor sample_stops(const std::vector<GradientStop> &stops, double position) {
  position = std::clamp(position, 0.0, 1.0);
  // Handles everything up to the first stop, so the loop can start with the second and has a left
  // neighbour each time.
  if (position <= stops.front().position) return stops.front().color;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const GradientStop &left = stops[i - 1], &right = stops[i];
    // Skips on to the first stop at or beyond the position.
    if (position > right.position) continue;
    double span = right.position - left.position;
    // Two stops at one position would give a division by zero; the right one's colour is taken
    // instead.
    double t = span > 0.0 ? (position - left.position) / span : 1.0;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(left.color.r, right.color.r), mix(left.color.g, right.color.g),
            mix(left.color.b, right.color.b), mix(left.color.a, right.color.a)};
  }
  // Reached when the position lies beyond the last stop, as it can when that stop is below 1 or is
  // the only one.
  return stops.back().color;
}

}  // namespace hostsim

extern "C" {

gchar **morv_gradients_get_list(const gchar *filter, gint *num_gradients) try {
  // Cleared before enter, so an early return leaves a count of 0 beside the null result.
  if (num_gradients) *num_gradients = 0;
  if (hostsim::enter(__func__, filter)) return nullptr;
  return hostsim::filtered_name_array(filter, hostsim::gradient_names(), num_gradients);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_gradient_get_uniform_samples(const gchar *name, gint num_samples, gboolean reverse,
                                           gint *num_color_samples, gdouble **color_samples) try {
  // Both outputs are cleared first, so after a FALSE the caller finds 0 and null instead of old
  // values.
  if (num_color_samples) *num_color_samples = 0;
  if (color_samples) *color_samples = nullptr;
  if (hostsim::enter(__func__, name, num_samples, reverse)) return FALSE;
  if (!num_color_samples || !color_samples) return FALSE;
  return hostsim::uniform(name, num_samples, reverse, num_color_samples, color_samples);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_gradient_get_custom_samples(const gchar *name, gint num_samples,
                                          const gdouble *positions, gboolean reverse,
                                          gint *num_color_samples, gdouble **color_samples) try {
  if (num_color_samples) *num_color_samples = 0;
  if (color_samples) *color_samples = nullptr;
  hostsim::LogValue logged;
  // The positions are copied for the log only if this entry will be logged, which spares the work
  // for long arrays. Null positions are logged as an empty value.
  if (positions && !hostsim::entry_is_quiet()) {
    hostsim::LogValue::Tuple values;
    for (gint i = 0; i < num_samples; ++i) values.emplace_back(positions[i]);
    logged = hostsim::LogValue(std::move(values));
  }
  if (hostsim::enter(__func__, name, num_samples, logged, reverse)) return FALSE;
  if (!num_color_samples || !color_samples) return FALSE;
  return hostsim::custom(name, num_samples, positions, reverse, num_color_samples, color_samples);
}
HOSTSIM_CATCH(FALSE)

}  // extern "C"
