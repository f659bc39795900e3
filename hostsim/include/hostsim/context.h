// The user's context: the colours that fills, flattening and other operations use. Lives in
// libmorv.
#ifndef HOSTSIM_CONTEXT_H
#define HOSTSIM_CONTEXT_H

#include "host/morv_types.h"

namespace hostsim {

struct Context {
  RGBColor foreground = {0.0, 0.0, 0.0, 1.0};  // black
  RGBColor background = {1.0, 1.0, 1.0, 1.0};  // white
};

// The current context; reset() puts back the defaults.
Context &context();

}  // namespace hostsim

#endif
