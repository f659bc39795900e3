// The user's context: foreground and background colours, and their procedures.
#include <cmath>

#include "host/libmorv.h"
#include "hostsim/context.h"
#include "hostsim/control.h"
#include "hostsim/pdb.h"

namespace hostsim {

// Holds the process's foreground and background colours and offers them both as registered
// procedures and as C functions. Both routes read and write the same object, and both setters go
// through store_color, so they clamp and refuse alike. The object is created on the first call,
// which also registers a hook that puts the default colours back on reset.
Context &context() {
  static Context *current = [] {
    Context *created = new Context;  // never destroyed: other libraries may read it at exit
    on_reset([created] { *created = Context(); });
    return created;
  }();
  return *current;
}

namespace {

// Components outside 0 to 1 are clamped; a colour with a NaN component is refused.
bool store_color(RGBColor &target, const RGBColor *color) {
  if (!color) return false;
  const double components[] = {color->r, color->g, color->b, color->a};
  // All four components are tested before the target is touched, so a refused colour leaves the
  // stored one whole. Without this test a NaN would get through, since it fails both comparisons
  // in clamp.
  for (double component : components)
    if (std::isnan(component)) return false;
  auto clamp = [](double value) { return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value; };
  // Alpha is clamped like the rest: 1.5 becomes 1 and -0.2 becomes 0.
  target = {clamp(color->r), clamp(color->g), clamp(color->b), clamp(color->a)};
  return true;
}

bool read_color(const RGBColor &source, RGBColor *color) {
  // A null destination is reported as failure instead of being written through.
  if (!color) return false;
  *color = source;
  return true;
}

MorvStatus get_color(ProcCall &call, const RGBColor &color) {
  call.set_color(0, color);
  return STATUS_SUCCESS;
}

// `target` is the live colour inside the context, so a successful call takes effect at once.
MorvStatus set_color(ProcCall &call, RGBColor &target) {
  const RGBColor &color = call.arg(0).data.d_color;
  if (!store_color(target, &color))
    return call.fail(call.procedure().name + ": the colour has a component that is not a number");
  return STATUS_SUCCESS;
}

// The registrars are static objects, while their lambdas call context() only when the procedure
// runs, so registering does not create the context.
const BuiltinRegistrar get_foreground_procedure{{
    "morv-context-get-foreground", "Returns the foreground colour.",
    "Returns the context's foreground colour, used by foreground fills.", {},
    {{PARAM_COLOR, "foreground", "The foreground colour"}},
    [](ProcCall &call) { return get_color(call, context().foreground); }}};

// The lambda passes the foreground by reference to set_color, which turns a refused colour into a
// failed call carrying the procedure's name.
const BuiltinRegistrar set_foreground_procedure{{
    "morv-context-set-foreground", "Sets the foreground colour.",
    "Sets the context's foreground colour; components are clamped to 0 to 1.",
    {{PARAM_COLOR, "foreground", "The foreground colour"}}, {},
    [](ProcCall &call) { return set_color(call, context().foreground); }}};

const BuiltinRegistrar get_background_procedure{{
    "morv-context-get-background", "Returns the background colour.",
    "Returns the context's background colour, used by background fills and flattening.", {},
    {{PARAM_COLOR, "background", "The background colour"}},
    [](ProcCall &call) { return get_color(call, context().background); }}};

const BuiltinRegistrar set_background_procedure{{
    "morv-context-set-background", "Sets the background colour.",
    "Sets the context's background colour; components are clamped to 0 to 1.",
    {{PARAM_COLOR, "background", "The background colour"}}, {},
    [](ProcCall &call) { return set_color(call, context().background); }}};

}  // namespace
}  // namespace hostsim

gboolean morv_context_get_foreground(RGBColor *foreground) {
  // A true result from enter means the call is to fail, as with an injected fault; the caller's
  // colour is then left unwritten.
  if (hostsim::enter(__func__, foreground)) return FALSE;
  return hostsim::read_color(hostsim::context().foreground, foreground);
}

gboolean morv_context_set_foreground(const RGBColor *foreground) {
  if (hostsim::enter(__func__, hostsim::log_color(foreground))) return FALSE;
  // FALSE here means a null pointer or a NaN component; values out of range are clamped and still
  // give TRUE.
  return hostsim::store_color(hostsim::context().foreground, foreground);
}

gboolean morv_context_get_background(RGBColor *background) {
  if (hostsim::enter(__func__, background)) return FALSE;
  return hostsim::read_color(hostsim::context().background, background);
}

gboolean morv_context_set_background(const RGBColor *background) {
  // This comes before the store, so a call made to fail leaves the background unchanged.
  if (hostsim::enter(__func__, hostsim::log_color(background))) return FALSE;
  return hostsim::store_color(hostsim::context().background, background);
}
