// Control side of the simulated host: the call log, fault injection, settings and reset hooks.
// Lives in libmorvbase so that every host library and the control module share one instance.
#ifndef HOSTSIM_CONTROL_H
#define HOSTSIM_CONTROL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

// One logged argument: None, an integer, a float, a string or a tuple of values.
// Bytes of data (pixels, parasite data, SVG), logged apart from texts: Python 3 sees them as
// bytes, texts as str.
struct LogBytes {
  std::string bytes;
  bool operator==(const LogBytes &other) const { return bytes == other.bytes; }
};

struct LogValue {
  using Tuple = std::vector<LogValue>;
  std::variant<std::monostate, std::int64_t, double, std::string, Tuple, LogBytes> value;

  LogValue() = default;
  LogValue(std::nullptr_t) {}
  LogValue(bool v) : value(std::int64_t{v}) {}
  LogValue(int v) : value(std::int64_t{v}) {}
  LogValue(unsigned v) : value(std::int64_t{v}) {}
  LogValue(long v) : value(std::int64_t{v}) {}
  LogValue(unsigned long v) : value(static_cast<std::int64_t>(v)) {}
  LogValue(long long v) : value(std::int64_t{v}) {}
  LogValue(double v) : value(v) {}
  LogValue(const char *s) {
    if (s) value = std::string(s);
  }
  // Without this a non-const char * would pick the pointer template and log an address.
  LogValue(char *s) : LogValue(static_cast<const char *>(s)) {}
  LogValue(const std::string &s) : value(s) {}
  LogValue(Tuple t) : value(std::move(t)) {}
  LogValue(LogBytes b) : value(std::move(b)) {}
  // Pointers to records are logged as their address so that tests can match them up.
  template <typename T>
  LogValue(T *p) {
    if (p) value = std::int64_t(reinterpret_cast<std::intptr_t>(p));
  }
};

// A colour argument as the tuple (r, g, b, a), or None for a null pointer.
inline LogValue log_color(const RGBColor *color) {
  if (!color) return LogValue();
  return LogValue(LogValue::Tuple{color->r, color->g, color->b, color->a});
}

// An array of `count` doubles as a tuple, or None for a null pointer.
inline LogValue log_doubles(const gdouble *values, gint count) {
  if (!values || count < 0) return LogValue();
  return LogValue(LogValue::Tuple(values, values + count));
}

// A block of `size` bytes, or None for a null pointer.
inline LogValue log_bytes(const void *data, std::size_t size) {
  if (!data) return LogValue();
  return LogValue(LogBytes{std::string(static_cast<const char *>(data), size)});
}

struct LoggedCall {
  std::string name;
  std::vector<LogValue> args;
};

// Records the call and tells whether an injected fault makes it fail now.
// Every morv_* entry point starts with: if (hostsim::enter(__func__, args...)) return <failure>;
// A call that fails through a fault is still logged. Functions with no failure value (void
// releases) call enter_always() for the log and go on whatever happens.
bool enter_logged(const char *name, std::vector<LogValue> args);
namespace detail {
// What entry_is_quiet() answers, brought up to date by every change of logging, recording
// and faults: it is asked on every entry into the host.
extern bool entries_quiet;
// What logging() answers.
extern bool logging_on;
// Nothing is recorded and no fault is injected: what entries_quiet is while logging is on.
extern bool quiet_when_logging;
}  // namespace detail

// True when enter() has nothing to do: calls are not recorded and no fault is injected. Lets
// entry points called once per pixel skip building their log record.
inline bool entry_is_quiet() { return detail::entries_quiet; }
// Whether a fault is injected under any name.
bool faults_pending();

template <typename... Args>
inline bool enter(const char *name, const Args &...args) {
  if (entry_is_quiet()) return false;
  std::vector<LogValue> values;
  values.reserve(sizeof...(args));
  (values.emplace_back(args), ...);
  return enter_logged(name, std::move(values));
}

// No C++ exception leaves a host entry point. Every exported morv_* function is a function-try-
// block ended by HOSTSIM_CATCH with its failure value (nothing for a void function):
//
//   gint32 morv_image_new(gint width, gint height, gint type) try {
//     if (hostsim::enter(__func__, width, height, type)) return -1;
//     ...
//   }
//   HOSTSIM_CATCH(-1)
//
// An exception that reaches it (memory running out or the pixel budget refusing, std::bad_alloc;
// a buffer of impossible size, std::length_error; anything else of std::exception) ends the call
// with the failure value and leaves "<function>: <why>" as the host's error message (what
// morv_get_pdb_error gives). A function that also clears out-parameters on failure writes the
// handler out: catch (const std::exception &error) { hostsim::entry_failed(__func__, error); ... }.
#define HOSTSIM_CATCH(failure)                        \
  catch (const std::exception &hostsim_error) {       \
    ::hostsim::entry_failed(__func__, hostsim_error); \
    return failure;                                   \
  }

// enter() for the entry points that go on whatever happens (releases and other functions with no
// failure value, type lookups, quit): the call is logged when it can be, and neither a fault nor
// an exception stops it.
template <typename... Args>
inline void enter_always(const char *name, const Args &...args) noexcept {
  try {
    enter(name, args...);
  } catch (const std::exception &) {
    // Not logged, and nothing else is lost.
  }
}

// A std::bad_alloc that says why: what the host's memory budget throws when it refuses pixels.
// what() is the reason, e.g. "not enough memory: 400 bytes of pixels asked, the budget is 100
// bytes (0 in use)".
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string reason)
      : reason_(std::make_shared<const std::string>(std::move(reason))) {}
  const char *what() const noexcept override { return reason_->c_str(); }

 private:
  std::shared_ptr<const std::string> reason_;  // shared: exceptions copy without throwing
};

// Why an operation failed with `error`: an OutOfMemory's reason, "not enough memory" for any
// other std::bad_alloc, "not enough memory: <what>" for a std::length_error, else its what().
std::string failure_text(const std::exception &error);
// What HOSTSIM_CATCH does with the exception: reports "<name>: <failure_text>".
void entry_failed(const char *name, const std::exception &error) noexcept;
// Where entry failures are reported besides last_entry_failure(): libmorv sets its pdb error.
void set_entry_failure_reporter(void (*report)(const std::string &message));
const std::string &last_entry_failure();

// The most recent calls, oldest first. Past kCallLogLimit entries the oldest go, counted by
// dropped_calls(), so that a long session keeps a bounded log; clearing empties both.
constexpr std::size_t kCallLogLimit = 10000;
const std::deque<LoggedCall> &call_log();
std::size_t dropped_calls();
void clear_call_log();
void set_logging(bool on);  // off while the host runs its own internals, e.g. built-in procedures
inline bool logging() { return detail::logging_on; }

// Whether calls are stored in the log at all. Off until a control client (the hostsim Python
// module, a GoogleTest fixture) turns it on, so that a plug-in run outside tests does not grow
// the log without bound. Faults apply either way.
void set_call_recording(bool on);
bool call_recording();

// RAII: host code calling other morv_* entry points internally does not log or fault them.
// Every built-in procedure run passes through one: no more than the flags are touched.
class InternalScope {
 public:
  InternalScope() : saved_(detail::logging_on) {
    detail::logging_on = false;
    detail::entries_quiet = true;  // nothing is logged or faulted while logging is off
  }
  ~InternalScope() {
    detail::logging_on = saved_;
    if (saved_) detail::entries_quiet = detail::quiet_when_logging;
  }
  InternalScope(const InternalScope &) = delete;
  InternalScope &operator=(const InternalScope &) = delete;

 private:
  bool saved_;
};

// Make the named function fail the next `times` calls; times < 0 means always; 0 clears.
void inject_fault(const std::string &name, int times);
void clear_faults();
// Calls left to fail: 0 none, -1 always.
int pending_faults(const std::string &name);

// Settings: named values read by the host (directories, gamma, check size, ...).
using Setting = std::variant<std::int64_t, double, std::string>;

// Validates a new value and applies any side effect (e.g. an exported variable); false refuses
// the value, which is then not stored.
using SettingCheck = std::function<bool(const Setting &)>;

// Declares a setting with its default. The owner of a setting defines it once, normally with a
// SettingDefault at namespace scope. The check also runs for the default and on every reset.
void define_setting(const std::string &name, Setting default_value, SettingCheck check = {});

struct SettingDefault {
  SettingDefault(const char *name, Setting default_value, SettingCheck check = {}) {
    define_setting(name, std::move(default_value), std::move(check));
  }
};

enum class SettingResult {
  ok,
  unknown,     // no such setting
  wrong_type,  // the value's kind differs from the default's (an int is accepted for a float)
  refused,     // the setting's check refused the value
};

SettingResult set_setting(const std::string &name, Setting value);
const Setting *find_setting(const std::string &name);  // null for an unknown name
// Typed reads: converted where the kinds differ; "" or 0 for an unknown name.
std::string setting_string(const std::string &name);
std::int64_t setting_int(const std::string &name);
double setting_double(const std::string &name);
std::vector<std::string> setting_names();  // sorted

// A copy of `text` that lives until the process ends: for the strings the libraries keep and
// hand out (directories, program name, ...). Equal texts share one copy.
const char *keep_string(const std::string &text);

// The host's own progress as it changes: a start (with its message, null allowed, and whether
// it can be cancelled), a new text, a new value (0 to 1) or the end. A runner or control client
// sets one listener (an empty function clears it); it is kept across reset().
struct ProgressEvent {
  enum class Kind { start, text, value, end };
  Kind kind = Kind::start;
  std::optional<std::string> message;  // start and text
  bool cancelable = false;             // start
  double value = 0.0;                  // value
};
using ProgressListener = std::function<void(const ProgressEvent &)>;
void set_progress_listener(ProgressListener listener);
void notify_progress_listener(const ProgressEvent &event);

// Pieces of host state register here to be cleared by reset(); hooks run in registration order.
void on_reset(std::function<void()> hook);
// Back to an empty host: settings to defaults, every reset hook, then faults and log cleared.
// Runs inside an InternalScope.
void reset();

}  // namespace hostsim

#endif
