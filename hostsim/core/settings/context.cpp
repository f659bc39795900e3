// The user's context: foreground and background colours, the active gradient, the stack of
// saved contexts, and their procedures.
#include <cmath>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/context.h"
#include "hostsim/control.h"
#include "hostsim/gradients.h"
#include "hostsim/pdb.h"

namespace hostsim {

namespace {

// The context in use and the copies saved from it; the last element of saved is the next to be
// restored.
struct ContextState {
  Context current;
  std::vector<Context> saved;  // morv_context_push order
};

// Creates the state on first use, so it also works for callers that run while other static objects
// are still being initialised. The reset handler assigns a new value into the same object, which
// restores the defaults and empties the stack while references to the state stay valid.
ContextState &state() {
  static ContextState *created = [] {
    ContextState *made = new ContextState;  // never destroyed: other libraries may read it at exit
    on_reset([made] { *made = ContextState(); });
    return made;
  }();
  return *created;
}

// Copies the current context onto the stack and leaves it in force, so colours set afterwards
// change only the current one. The stack has no limit of its own here.
bool push_context() {
  state().saved.push_back(state().current);
  return true;
}

// Takes back the newest saved context. With an empty stack it returns false and the current
// context stays as it is.
bool pop_context() {
  std::vector<Context> &saved = state().saved;
  if (saved.empty()) return false;
  // The move has to come before pop_back, which destroys the element that saved.back() refers to.
  state().current = std::move(saved.back());
  saved.pop_back();
  return true;
}

// Only the name is stored, and only after gradient_exists has found it, so a null or unknown name
// leaves the active gradient unchanged. The stops are worked out later, when the gradient is
// sampled.
bool set_gradient(const gchar *name) {
  if (!name || !gradient_exists(name)) return false;
  state().current.gradient = name;
  return true;
}

}  // namespace

// Hands out a reference to the live context, not a copy: writing through it changes the current
// context at once, and after a pop or a reset the same reference shows the restored values.
Context &context() { return state().current; }

std::size_t pushed_contexts() { return state().saved.size(); }

namespace {

// Components outside 0 to 1 are clamped; a colour with a NaN component is refused.
bool store_color(RGBColor &target, const RGBColor *color) {
  if (!color) return false;
  // All four components are tested before anything is written, so a refused colour leaves the
  // target whole.
  const double components[] = {color->r, color->g, color->b, color->a};
  for (double component : components)
    if (std::isnan(component)) return false;
  // Both comparisons are false for NaN, which would pass through unchanged; that is why the loop
  // above must run first. Infinities are clamped like other values: 1.5 and plus infinity become
  // 1, -0.2 becomes 0.
  auto clamp = [](double value) { return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value; };
  target = {clamp(color->r), clamp(color->g), clamp(color->b), clamp(color->a)};
  return true;
}

// Copies the colour into the caller's variable, or returns false if there is none to write to.
bool read_color(const RGBColor &source, RGBColor *color) {
  if (!color) return false;
  *color = source;
  return true;
}

MorvStatus get_color(ProcCall &call, const RGBColor &color) {
  call.set_color(0, color);
  return STATUS_SUCCESS;
}

// Shared by both colour setters, which pass the context's own field as the target. The address of
// the argument is not null, so a NaN component is the only way store_color can fail here and the
// message can name it.
MorvStatus set_color(ProcCall &call, RGBColor &target) {
  const RGBColor &color = call.arg(0).data.d_color;
  if (!store_color(target, &color))
    return call.fail(call.procedure().name + ": the colour has a component that is not a number");
  return STATUS_SUCCESS;
}

// The procedure calls context() each time it runs, so it sees the effect of earlier pushes, pops
// and resets.
const BuiltinRegistrar get_foreground_procedure{
    {"morv-context-get-foreground",
     "Returns the foreground colour.",
     "Returns the context's foreground colour, used by foreground fills.",
     {},
     {{PARAM_COLOR, "foreground", "The foreground colour"}},
     [](ProcCall &call) { return get_color(call, context().foreground); }}};

const BuiltinRegistrar set_foreground_procedure{
    {"morv-context-set-foreground",
     "Sets the foreground colour.",
     "Sets the context's foreground colour; components are clamped to 0 to 1.",
     {{PARAM_COLOR, "foreground", "The foreground colour"}},
     {},
     [](ProcCall &call) { return set_color(call, context().foreground); }}};

const BuiltinRegistrar get_background_procedure{
    {"morv-context-get-background",
     "Returns the background colour.",
     "Returns the context's background colour, used by background fills and flattening.",
     {},
     {{PARAM_COLOR, "background", "The background colour"}},
     [](ProcCall &call) { return get_color(call, context().background); }}};

const BuiltinRegistrar set_background_procedure{
    {"morv-context-set-background",
     "Sets the background colour.",
     "Sets the context's background colour; components are clamped to 0 to 1.",
     {{PARAM_COLOR, "background", "The background colour"}},
     {},
     [](ProcCall &call) { return set_color(call, context().background); }}};

// The stack is the one morv_context_push uses, so a context saved through the procedure can be
// restored through the C function and the other way round.
const BuiltinRegistrar push_procedure{
    {"morv-context-push",
     "Saves the context.",
     "Saves the whole context (colours and gradient) on a stack; morv-context-pop restores it.",
     {},
     {},
     [](ProcCall &) { return push_context() ? STATUS_SUCCESS : STATUS_EXECUTION_ERROR; }}};

const BuiltinRegistrar pop_procedure{
    {"morv-context-pop",
     "Restores the last saved context.",
     "Restores the context saved by the last morv-context-push not yet restored; refused when "
     "none is saved.",
     {},
     {},
     [](ProcCall &call) {
       // pop_context reports only false, so the text is added here; the C function returns a bare
       // FALSE for the same case.
       if (!pop_context()) return call.fail("morv-context-pop: no context was pushed");
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar get_gradient_procedure{{"morv-context-get-gradient",
                                               "Returns the active gradient.",
                                               "Returns the name of the context's gradient.",
                                               {},
                                               {{PARAM_STRING, "name", "The gradient's name"}},
                                               [](ProcCall &call) {
                                                 call.set_string(0, context().gradient.c_str());
                                                 return STATUS_SUCCESS;
                                               }}};

const BuiltinRegistrar set_gradient_procedure{
    {"morv-context-set-gradient",
     "Sets the active gradient.",
     "Makes the named gradient the context's gradient; refused for a name no gradient has.",
     {{PARAM_STRING, "name", "The gradient's name"}},
     {},
     [](ProcCall &call) {
       // A null name and an unknown one fail alike. The null is replaced by an empty text because
       // a std::string cannot be built from a null pointer.
       if (!set_gradient(call.string(0)))
         return call.fail(std::string("morv-context-set-gradient: there is no gradient named '") +
                          (call.string(0) ? call.string(0) : "") + "'");
       return STATUS_SUCCESS;
     }}};

}  // namespace
}  // namespace hostsim

gboolean morv_context_push(void) try {
  // When enter returns true the call ends with its failure value before the context is read or
  // changed; the other C functions below follow the same pattern.
  if (hostsim::enter(__func__)) return FALSE;
  return hostsim::push_context();
}
// The function body is a try block, so a handler has to follow it directly; the macro stands in
// that place and takes the failure value.
HOSTSIM_CATCH(FALSE)

gboolean morv_context_pop(void) try {
  if (hostsim::enter(__func__)) return FALSE;
  return hostsim::pop_context();
}
HOSTSIM_CATCH(FALSE)

gchar *morv_context_get_gradient(void) try {
  if (hostsim::enter(__func__)) return nullptr;
  // The caller gets a copy of its own to release with g_free, and later changes of the gradient do
  // not affect it.
  return g_strdup(hostsim::context().gradient.c_str());
}
HOSTSIM_CATCH(nullptr)

gboolean morv_context_set_gradient(const gchar *name) try {
  if (hostsim::enter(__func__, name)) return FALSE;
  return hostsim::set_gradient(name);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_context_get_foreground(RGBColor *foreground) try {
  if (hostsim::enter(__func__, foreground)) return FALSE;
  // A null output pointer gives FALSE through read_color.
  return hostsim::read_color(hostsim::context().foreground, foreground);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_context_set_foreground(const RGBColor *foreground) try {
  if (hostsim::enter(__func__, hostsim::log_color(foreground))) return FALSE;
  // Components out of range are clamped and still give TRUE. FALSE from store_color means a null
  // pointer or a NaN component, and the old colour is then kept.
  return hostsim::store_color(hostsim::context().foreground, foreground);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_context_get_background(RGBColor *background) try {
  if (hostsim::enter(__func__, background)) return FALSE;
  return hostsim::read_color(hostsim::context().background, background);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_context_set_background(const RGBColor *background) try {
  if (hostsim::enter(__func__, hostsim::log_color(background))) return FALSE;
  return hostsim::store_color(hostsim::context().background, background);
}
HOSTSIM_CATCH(FALSE)
