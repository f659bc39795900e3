// The one listener of the host's progress, in libmorvbase beside the rest of the control state
// so that a runner and the control module reach the same hook.
#include "hostsim/control.h"

namespace hostsim {
namespace {

ProgressListener &listener() {
  static ProgressListener *current = new ProgressListener;  // never destroyed: used during exit
  return *current;
}

}  // namespace

void set_progress_listener(ProgressListener new_listener) { listener() = std::move(new_listener); }

void notify_progress_listener(const ProgressEvent &event) {
  // A copy, so that a listener that replaces itself is not destroyed while it runs.
  ProgressListener current = listener();
  if (current) current(event);
}

}  // namespace hostsim
