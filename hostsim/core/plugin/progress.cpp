// The host's progress and the progress tables installed by plug-ins.
#include "hostsim/progress.h"

#include <algorithm>
#include <cmath>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Keeps one process-wide progress state and passes each change on as an event, first to the
// progress listener and then to the function tables that plug-ins install. The C entry points, the
// two built-in procedures and the hostsim functions share the same helpers, which update the state
// before they report. The depth of the run that started the progress is kept beside the state, in
// detail::progress_owner_depth. A value that arrives while no progress is shown starts one first,
// so a start event precedes it.
struct InstalledTable {
  std::string id;
  ProgressVtable table;
  gpointer user_data;
};

struct Progress {
  ProgressState state;       // its owner is detail::progress_owner_depth
  bool dispatching = false;  // inside a table's function
  std::vector<InstalledTable> tables;
};

// Identifiers are never reused, not even after reset(): an old one stays unknown.
unsigned long last_table_number = 0;

Progress &progress() {
  static Progress *current = [] {
    Progress *created = new Progress;  // never destroyed: plug-ins may report during exit
    // Runs in progress stay counted; the progress, its owner and the tables go.
    on_reset([created] {
      // No end event is sent here, and dispatching is left alone because a tell_tables call
      // further up the stack may still own it.
      created->state.active = false;
      created->state.message.reset();
      created->state.cancelable = false;
      created->state.value = 0.0;
      detail::progress_owner_depth = -1;
      created->tables.clear();
    });
    return created;
  }();
  return *current;
}

// Calls `call(table)` for each installed table, also for those installed meanwhile, skipping
// any a function has uninstalled. The plug-in's code runs with its host calls logged.
template <typename Call>
void tell_tables(Call call) {
  Progress &p = progress();
  // A table's function may report progress itself. That nested event still changes the state and
  // reaches the listener, but it is dropped for the tables, which stops endless recursion.
  if (p.dispatching) return;
  p.dispatching = true;
  bool saved_logging = logging();
  set_logging(true);
  // The ids are copied before the first call because a table's function may install or uninstall
  // tables, which would invalidate iterators into p.tables. A table added meanwhile is not in this
  // list and first hears a later event.
  std::vector<std::string> ids;
  for (const InstalledTable &table : p.tables) ids.push_back(table.id);
  for (const std::string &id : ids) {
    auto found = std::find_if(p.tables.begin(), p.tables.end(),
                              [&](const InstalledTable &table) { return table.id == id; });
    if (found == p.tables.end()) continue;
    InstalledTable table = *found;  // the function may uninstall it
    call(table);
  }
  set_logging(saved_logging);
  p.dispatching = false;
}

void report(const ProgressEvent &event) {
  notify_progress_listener(event);
  // The pointer borrows from the event, so a table's function must copy the text if it needs it
  // after returning.
  const char *message = event.message ? event.message->c_str() : nullptr;
  switch (event.kind) {
    case ProgressEvent::Kind::start:
      tell_tables(
          [&](const InstalledTable &t) { t.table.start(message, event.cancelable, t.user_data); });
      break;
    case ProgressEvent::Kind::text:
      tell_tables([&](const InstalledTable &t) { t.table.set_text(message, t.user_data); });
      break;
    case ProgressEvent::Kind::value:
      tell_tables([&](const InstalledTable &t) { t.table.set_value(event.value, t.user_data); });
      break;
    case ProgressEvent::Kind::end:
      tell_tables([&](const InstalledTable &t) { t.table.end(t.user_data); });
      break;
  }
}

std::optional<std::string> optional_text(const gchar *text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

void begin_for(const gchar *message, bool cancelable, int owner_depth) {
  Progress &p = progress();
  ProgressEvent event;
  event.message = optional_text(message);
  // While a progress is shown, only its message changes: value, cancelable flag and owner stay
  // those of the first start. A null message removes the shown text.
  if (p.state.active) {
    event.kind = ProgressEvent::Kind::text;
    p.state.message = event.message;
  } else {
    event.kind = ProgressEvent::Kind::start;
    event.cancelable = cancelable;
    p.state = ProgressState{true, event.message, cancelable, 0.0};
    detail::progress_owner_depth = owner_depth;
  }
  report(event);
}

bool set_value_for(double value, int owner_depth) {
  // Refused before anything starts, since std::clamp would let a NaN through. Infinities pass and
  // are clamped: 1.5 or +inf becomes 1, -0.2 becomes 0.
  if (std::isnan(value)) return false;
  Progress &p = progress();
  if (!p.state.active) begin_for(nullptr, true, owner_depth);
  p.state.value = std::clamp(value, 0.0, 1.0);
  ProgressEvent event;
  event.kind = ProgressEvent::Kind::value;
  event.value = p.state.value;
  report(event);
  return true;
}

// The run that called a progress procedure, which itself is the innermost run.
int caller_depth() { return std::max(detail::progress_run_depth - 1, 0); }

// A plug-in's own progress can be cancelled by the user; it is reported as such.
const BuiltinRegistrar init_procedure{
    {"morv-progress-init",
     "Starts the progress of the calling procedure.",
     "Starts a progress with the message (none when null), or changes the message of the one "
     "already shown. The progress ends when the procedure that called this one returns.",
     {{PARAM_STRING, "message", "The message to show, or null"}},
     {},
     [](ProcCall &call) {
       // The built-in is a run of its own, so the owner is one level up: called from a run at
       // depth 1, it executes at depth 2 and records 1.
       begin_for(call.string(0), true, caller_depth());
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar update_procedure{
    {"morv-progress-update",
     "Updates the progress of the calling procedure.",
     "Sets the part done, from 0 to 1 (clamped), starting a progress without message when none "
     "is shown. A value that is not a number is refused.",
     {{PARAM_FLOAT, "percentage", "The part done, 0 to 1"}},
     {},
     [](ProcCall &call) {
       if (!set_value_for(call.float_(0), caller_depth()))
         return call.fail("morv-progress-update: the percentage is not a number",
                          STATUS_CALLING_ERROR);
       return STATUS_SUCCESS;
     }}};

}  // namespace

const ProgressState &progress_state() { return progress().state; }

void progress_begin(const gchar *message, bool cancelable) {
  // No extra run lies between the caller and this function, so the current depth is the owner's,
  // unlike in the built-in procedures.
  begin_for(message, cancelable, detail::progress_run_depth);
}

bool progress_set_value(double value) { return set_value_for(value, detail::progress_run_depth); }

void progress_end() {
  Progress &p = progress();
  if (!p.state.active) return;
  // Cleared before the end is reported, so a progress that a listener starts during the report is
  // not wiped, and a nested progress_end returns at once.
  p.state = ProgressState();
  detail::progress_owner_depth = -1;
  ProgressEvent event;
  event.kind = ProgressEvent::Kind::end;
  report(event);
}

std::vector<std::string> installed_progress_ids() {
  std::vector<std::string> ids;
  for (const InstalledTable &table : progress().tables) ids.push_back(table.id);
  return ids;
}

int detail::progress_run_depth = 0;
// Owner depths are otherwise 0 or more, so -1 matches no run.
int detail::progress_owner_depth = -1;  // no progress yet

}  // namespace hostsim

extern "C" {

gboolean morv_progress_init(const gchar *message) try {
  if (hostsim::enter(__func__, message)) return FALSE;
  hostsim::progress_begin(message, true);
  return TRUE;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_progress_update(gdouble percentage) try {
  if (hostsim::enter(__func__, percentage)) return FALSE;
  return hostsim::progress_set_value(percentage);
}
HOSTSIM_CATCH(FALSE)

// The table is copied; all four functions are needed.
const gchar *morv_progress_install_vtable(const ProgressVtable *vtable, gpointer user_data) try {
  if (hostsim::enter(__func__, vtable, user_data)) return nullptr;
  // report calls these pointers without checking them, so an incomplete table must be refused
  // here.
  if (!vtable || !vtable->start || !vtable->end || !vtable->set_text || !vtable->set_value)
    return nullptr;
  std::string id = "morv-progress-" + std::to_string(++hostsim::last_table_number);
  // Only the pointer user_data is stored; what it points to stays the plug-in's and must remain
  // valid until the table is uninstalled.
  hostsim::progress().tables.push_back({id, *vtable, user_data});
  return hostsim::keep_string(id);
}
HOSTSIM_CATCH(nullptr)

gpointer morv_progress_uninstall(const gchar *progress_callback) try {
  if (hostsim::enter(__func__, progress_callback)) return nullptr;
  if (!progress_callback) return nullptr;
  std::vector<hostsim::InstalledTable> &tables = hostsim::progress().tables;
  auto found = std::find_if(tables.begin(), tables.end(), [&](const hostsim::InstalledTable &t) {
    return t.id == progress_callback;
  });
  if (found == tables.end()) return nullptr;
  // Read before the erase, which invalidates found. A table installed with null user_data returns
  // null, just as an unknown id does.
  gpointer user_data = found->user_data;
  tables.erase(found);
  return user_data;
}
HOSTSIM_CATCH(nullptr)

}  // extern "C"
