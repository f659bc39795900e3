// Control side of the simulated host: the call log, fault injection, settings and reset hooks.
// Lives in libmorvbase so that every host library and the control module share one instance.
#ifndef HOSTSIM_CONTROL_H
#define HOSTSIM_CONTROL_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "morv_types.h"

namespace hostsim {

// One logged argument: None, an integer, a float, a string or a tuple of values.
struct LogValue {
  using Tuple = std::vector<LogValue>;
  std::variant<std::monostate, std::int64_t, double, std::string, Tuple> value;

  LogValue() = default;
  LogValue(std::nullptr_t) {}
  LogValue(bool v) : value(std::int64_t{v}) {}
  LogValue(int v) : value(std::int64_t{v}) {}
  LogValue(unsigned v) : value(std::int64_t{v}) {}
  LogValue(long v) : value(std::int64_t{v}) {}
  LogValue(unsigned long v) : value(static_cast<std::int64_t>(v)) {}
  LogValue(long long v) : value(std::int64_t{v}) {}
  LogValue(double v) : value(v) {}
  LogValue(const char *s) { if (s) value = std::string(s); }
  LogValue(const std::string &s) : value(s) {}
  LogValue(Tuple t) : value(std::move(t)) {}
  // Pointers to records are logged as their address so that tests can match them up.
  template <typename T>
  LogValue(T *p) : value(p ? std::int64_t(reinterpret_cast<std::intptr_t>(p)) : std::int64_t{0}) {
    if (!p) value = std::monostate{};
  }
};

struct LoggedCall {
  std::string name;
  std::vector<LogValue> args;
};

// Records the call and tells whether an injected fault makes it fail now.
// Every morv_* entry point starts with: if (hostsim::enter(__func__, args...)) return <failure>;
bool enter_logged(const char *name, std::vector<LogValue> args);

template <typename... Args>
inline bool enter(const char *name, const Args &...args) {
  return enter_logged(name, std::vector<LogValue>{LogValue(args)...});
}

const std::vector<LoggedCall> &call_log();
void clear_call_log();
void set_logging(bool on);  // off while the host runs its own internals, e.g. built-in procedures
bool logging();

// RAII: host code calling other morv_* entry points internally does not log or fault them.
class InternalScope {
 public:
  InternalScope();
  ~InternalScope();
  InternalScope(const InternalScope &) = delete;
  InternalScope &operator=(const InternalScope &) = delete;
 private:
  bool saved_;
};

// Make the named function fail the next `times` calls; times < 0 means always; 0 clears.
void inject_fault(const std::string &name, int times);
void clear_faults();

// Settings: named values read by the host (directories, gamma, check size, ...).
using Setting = std::variant<std::int64_t, double, std::string>;
void set_setting(const std::string &name, Setting value);
const Setting *find_setting(const std::string &name);
std::string setting_string(const std::string &name);
std::int64_t setting_int(const std::string &name);
double setting_double(const std::string &name);
std::vector<std::string> setting_names();

// Pieces of host state register here to be cleared by reset().
void on_reset(std::function<void()> hook);
// Back to an empty host: runs every reset hook, clears faults, log and settings to defaults.
void reset();

}  // namespace hostsim

#endif
