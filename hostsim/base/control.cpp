// The host's control state: call log, injected faults, settings and reset hooks.
#include "hostsim/control.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace hostsim {
namespace {

// Holds the one shared state behind call logging, injected faults, settings and reset. A call
// arrives in enter_logged with its name and arguments, is recorded if recording is on, and gets
// true back when a fault says it must fail. The two quiet flags are derived from logging,
// recording and the fault table, so a change to one of these has to be followed by refresh_quiet.
// Settings keep their default beside the current value, which lets reset restore them before it
// runs the hooks.
struct SettingEntry {
  Setting default_value;
  Setting value;
  SettingCheck check;
};

struct ControlState {
  std::deque<LoggedCall> log;
  std::size_t dropped = 0;  // oldest entries let go since the log was last cleared
  bool recording = false;
  std::map<std::string, int> faults;  // remaining failures; negative: always
  std::map<std::string, SettingEntry> settings;
  std::vector<std::function<void()>> reset_hooks;
  std::unordered_set<std::string> kept_strings;  // node based: the strings never move
  void (*report_entry_failure)(const std::string &) = nullptr;
  std::string last_entry_failure;
};

// Never destroyed: other libraries' static objects may still call in while the process exits.
ControlState &state() {
  // Built on the first call, so static objects of other source files can use it while loading,
  // whatever order they are initialised in.
  static ControlState *instance = new ControlState;
  return *instance;
}

// An int is accepted where the default is a float; every other difference of kind is refused.
bool coerce_to_kind(const Setting &like, Setting &value) {
  // Equal indexes mean the same kind of value. An integer 3 given for a float setting becomes 3.0,
  // so a check can read the default's kind with std::get.
  if (like.index() == value.index()) return true;
  if (std::holds_alternative<double>(like) && std::holds_alternative<std::int64_t>(value)) {
    value = static_cast<double>(std::get<std::int64_t>(value));
    return true;
  }
  return false;
}

void refresh_quiet() {
  const ControlState &s = state();
  // Quiet here means that enter_logged would neither record nor fail a call. With logging off it
  // returns at once, so recording and faults no longer matter.
  detail::quiet_when_logging = !s.recording && s.faults.empty();
  detail::entries_quiet = !detail::logging_on || detail::quiet_when_logging;
}

}  // namespace

// Logging on, nothing recorded, no fault.
bool detail::entries_quiet = true;
bool detail::logging_on = true;
bool detail::quiet_when_logging = true;

bool enter_logged(const char *name, std::vector<LogValue> args) {
  // With logging off a call does not use up a counted fault either.
  if (!detail::logging_on) return false;
  ControlState &s = state();
  if (s.recording) {
    // The oldest entry makes room for the new one; dropped plus the log's size stays the number of
    // calls recorded since the last clear.
    if (s.log.size() >= kCallLogLimit) {
      s.log.pop_front();
      ++s.dropped;
    }
    s.log.push_back(LoggedCall{name, std::move(args)});
  }
  auto fault = s.faults.find(name);
  if (fault == s.faults.end()) return false;
  // A count of 2 fails two calls: the first leaves 1, the second reaches 0 and removes the entry.
  // A negative count is not decremented and lasts until it is removed.
  if (fault->second > 0 && --fault->second == 0) {
    s.faults.erase(fault);
    refresh_quiet();
  }
  return true;
}

bool faults_pending() { return !state().faults.empty(); }

std::string failure_text(const std::exception &error) {
  // Tested first, so that an OutOfMemory keeps its own text whatever it derives from.
  if (dynamic_cast<const OutOfMemory *>(&error)) return error.what();
  if (dynamic_cast<const std::bad_alloc *>(&error)) return "not enough memory";
  if (dynamic_cast<const std::length_error *>(&error))
    return std::string("not enough memory: ") + error.what();
  return error.what();
}

void entry_failed(const char *name, const std::exception &error) noexcept {
  try {
    std::string message = std::string(name ? name : "(host)") + ": " + failure_text(error);
    ControlState &s = state();
    // Stored before the reporter runs, so the text is kept even if the reporter throws.
    s.last_entry_failure = message;
    if (s.report_entry_failure) s.report_entry_failure(message);
  } catch (...) {
    // No memory left even for the message: the failure value alone tells the caller.
  }
}

void set_entry_failure_reporter(void (*report)(const std::string &message)) {
  state().report_entry_failure = report;
}

const std::string &last_entry_failure() { return state().last_entry_failure; }

const std::deque<LoggedCall> &call_log() { return state().log; }
std::size_t dropped_calls() { return state().dropped; }
void clear_call_log() {
  state().log.clear();
  state().dropped = 0;
}
void set_logging(bool on) {
  detail::logging_on = on;
  refresh_quiet();
}
void set_call_recording(bool on) {
  state().recording = on;
  refresh_quiet();
}
bool call_recording() { return state().recording; }

void inject_fault(const std::string &name, int times) {
  // A new count replaces the old one instead of adding to it, and 0 withdraws the fault.
  if (times == 0)
    state().faults.erase(name);
  else
    state().faults[name] = times < 0 ? -1 : times;
  refresh_quiet();
}

void clear_faults() {
  state().faults.clear();
  refresh_quiet();
}

int pending_faults(const std::string &name) {
  auto fault = state().faults.find(name);
  return fault == state().faults.end() ? 0 : fault->second;
}

void define_setting(const std::string &name, Setting default_value, SettingCheck check) {
  // Running the check here also applies its side effects for the default, such as writing a
  // version variable. g_error ends the process.
  if (check && !check(default_value))
    g_error("setting %s: default refused by its check", name.c_str());
  state().settings[name] = SettingEntry{default_value, default_value, std::move(check)};
}

SettingResult set_setting(const std::string &name, Setting value) {
  auto entry = state().settings.find(name);
  if (entry == state().settings.end()) return SettingResult::unknown;
  // Conversion comes before the check, and the value is stored only after both succeed, so a
  // refused value leaves the old one in place.
  if (!coerce_to_kind(entry->second.default_value, value)) return SettingResult::wrong_type;
  if (entry->second.check && !entry->second.check(value)) return SettingResult::refused;
  entry->second.value = std::move(value);
  return SettingResult::ok;
}

const Setting *find_setting(const std::string &name) {
  auto entry = state().settings.find(name);
  return entry == state().settings.end() ? nullptr : &entry->second.value;
}

std::string setting_string(const std::string &name) {
  const Setting *value = find_setting(name);
  if (!value) return std::string();
  if (auto text = std::get_if<std::string>(value)) return *text;
  if (auto number = std::get_if<std::int64_t>(value)) return std::to_string(*number);
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  // Writes a point as the decimal separator in every locale, matching g_ascii_strtod in
  // setting_double.
  return g_ascii_dtostr(buffer, sizeof buffer, std::get<double>(*value));
}

std::int64_t setting_int(const std::string &name) {
  const Setting *value = find_setting(name);
  if (!value) return 0;
  if (auto number = std::get_if<std::int64_t>(value)) return *number;
  if (auto real = std::get_if<double>(value)) {
    if (!std::isfinite(*real)) return 0;
    // Converting a double outside the 64-bit range is undefined, so it is first limited to just
    // inside it; the fraction is then cut off, 2.9 giving 2.
    return static_cast<std::int64_t>(std::clamp(*real, -9.2e18, 9.2e18));
  }
  return g_ascii_strtoll(std::get<std::string>(*value).c_str(), nullptr, 10);
}

double setting_double(const std::string &name) {
  const Setting *value = find_setting(name);
  if (!value) return 0.0;
  if (auto real = std::get_if<double>(value)) return *real;
  if (auto number = std::get_if<std::int64_t>(value)) return static_cast<double>(*number);
  return g_ascii_strtod(std::get<std::string>(*value).c_str(), nullptr);
}

std::vector<std::string> setting_names() {
  std::vector<std::string> names;
  for (const auto &entry : state().settings) names.push_back(entry.first);
  return names;  // std::map keeps them sorted
}

const char *keep_string(const std::string &text) {
  // Equal texts share one pointer. reset leaves the set alone, so pointers handed out earlier
  // survive it.
  return state().kept_strings.insert(text).first->c_str();
}

void on_reset(std::function<void()> hook) { state().reset_hooks.push_back(std::move(hook)); }

void reset() {
  InternalScope internal;
  ControlState &s = state();
  for (auto &entry : s.settings) {
    SettingEntry &setting = entry.second;
    setting.value = setting.default_value;
    // Run for its side effects, so that variables following the setting return to the default too.
    if (setting.check) setting.check(setting.value);
  }
  // A hook may register further hooks, so each is copied out before it runs.
  for (std::size_t i = 0; i < s.reset_hooks.size(); ++i) {
    // Indexing stays valid when the vector grows, and hooks added during the loop run in this same
    // pass.
    std::function<void()> hook = s.reset_hooks[i];
    hook();
  }
  // Faults and log go last, which also removes those the hooks left behind.
  s.faults.clear();
  refresh_quiet();
  clear_call_log();
}

}  // namespace hostsim
