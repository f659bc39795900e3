// The user's context: the colours that fills, flattening and other operations use, and the
// active gradient. Lives in libmorv.
#ifndef HOSTSIM_CONTEXT_H
#define HOSTSIM_CONTEXT_H

#include <string>

#include "host/morv_types.h"

namespace hostsim {

struct Context {
  RGBColor foreground = {0.0, 0.0, 0.0, 1.0};  // black
  RGBColor background = {1.0, 1.0, 1.0, 1.0};  // white
  std::string gradient = "FG to BG (RGB)";     // one of gradient_names()
};

// The current context; reset() puts back the defaults and empties the stack.
Context &context();
// How many contexts morv_context_push has saved and morv_context_pop not yet restored.
std::size_t pushed_contexts();

}  // namespace hostsim

#endif
