// The host's progress: what plug-ins and procedure runs report, and the progress tables that
// plug-ins install to be told about it. Lives in libmorv.
//
// A progress starts with a message and ends when the procedure run it belongs to returns: a
// progress begun by morv_progress_init (or a built-in reporting its work) belongs to the run
// that is innermost at that moment, one begun through the "morv-progress-init" procedure to the
// run that called that procedure. A begin while a progress is active only changes its text.
// Every change goes to the progress listener (control.h) and to every installed table, in
// install order; changes reported from inside a table's own functions reach no table again.
#ifndef HOSTSIM_PROGRESS_H
#define HOSTSIM_PROGRESS_H

#include <optional>
#include <string>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

struct ProgressState {
  bool active = false;
  std::optional<std::string> message;
  bool cancelable = false;
  double value = 0.0;  // 0 to 1
};

const ProgressState &progress_state();

// Starts the progress (or changes its text when one is active) for the innermost run.
void progress_begin(const gchar *message, bool cancelable);
// Sets the value, clamped to 0 to 1, starting a progress without message when none is active;
// false for NaN.
bool progress_set_value(double value);
// Ends the active progress, if any.
void progress_end();

// The identifiers of the installed tables, in install order.
std::vector<std::string> installed_progress_ids();

namespace detail {
// Procedure runs inside one another, counted by ProgressRun.
extern int progress_run_depth;
// The run depth the active progress belongs to; -1 while none is active.
extern int progress_owner_depth;
}  // namespace detail

// Marks one procedure run, for the life of the object: when it ends it ends the progress that
// belongs to it. Every procedure run makes one: no more than the counters are touched unless a
// progress ends.
class ProgressRun {
 public:
  ProgressRun() { ++detail::progress_run_depth; }
  ~ProgressRun() {
    if (detail::progress_owner_depth >= detail::progress_run_depth) progress_end();
    --detail::progress_run_depth;
  }
  ProgressRun(const ProgressRun &) = delete;
  ProgressRun &operator=(const ProgressRun &) = delete;
};

}  // namespace hostsim

#endif
