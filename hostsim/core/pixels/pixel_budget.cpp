// The memory budget for pixels: the count of bytes in use, the refusals, the start value from
// the machine and the environment, the setting "memory_budget" and its procedures.
#include "hostsim/pixel_budget.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "hostsim/control.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

constexpr char kSetting[] = "memory_budget";

// Constant-initialised, so that a store made while the libraries load counts too. The budget
// is unlimited until the setting applies its start value, which happens while libmorv loads.
std::atomic<ByteCount> budget_limit{std::numeric_limits<ByteCount>::max()};
std::atomic<ByteCount> bytes_in_use{0};

// The last refusal's message until an operation reports it.
std::string &pending_refusal() {
  static std::string *message = new std::string;  // never destroyed: stores go during exit too
  return *message;
}

void record_refusal(ByteCount bytes, ByteCount used, ByteCount limit) {
  char text[160];
  std::snprintf(text, sizeof text,
                "not enough memory: %" PRIu64 " bytes of pixels asked, the budget is %" PRIu64
                " bytes (%" PRIu64 " in use)",
                bytes, limit, used);
  pending_refusal() = text;
  set_pdb_error(text);
}

bool fits_in(ByteCount bytes, ByteCount used, ByteCount limit) {
  return used <= limit && bytes <= limit - used;
}

// A whole number of bytes from a file of the kernel's ("max" and anything else: none).
std::optional<ByteCount> read_byte_count(const char *path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) return std::nullopt;
  return ByteCount(value);
}

// The machine's physical memory, or its container's limit when that is lower (cgroup v2, then
// v1); 0 when the system does not say.
ByteCount machine_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  ByteCount memory = pages > 0 && page_size > 0 ? ByteCount(pages) * ByteCount(page_size) : 0;
  for (const char *path :
       {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::optional<ByteCount> limit = read_byte_count(path);
    if (limit && *limit > 0 && (memory == 0 || *limit < memory)) memory = *limit;
  }
  return memory;
}

// A whole number from the environment variable `name`, `low` or more and within the setting's
// range; none when it is unset or empty. Anything else is reported and left out.
std::optional<ByteCount> environment_number(const char *name, ByteCount low, const char *what) {
  const char *text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  const std::string value(text);
  if (value.find_first_not_of("0123456789") == value.npos) {
    errno = 0;
    unsigned long long number = std::strtoull(text, nullptr, 10);
    if (errno == 0 && number >= low && number <= ByteCount(INT64_MAX)) return ByteCount(number);
  }
  std::fprintf(stderr, "morv: %s='%s' is not %s; it is ignored\n", name, text, what);
  return std::nullopt;
}

ByteCount compute_start_limit() {
  ByteCount limit = environment_number("MORV_MEMORY_BUDGET", 0, "a whole number of bytes")
                        .value_or(PixelBudget::machine_default());
  if (std::optional<ByteCount> share =
          environment_number("MORV_MEMORY_SHARE", 1, "a whole number from 1 up"))
    limit /= *share;
  return limit;
}

const SettingDefault budget_setting{kSetting, std::int64_t(PixelBudget::start_limit()),
                                    [](const Setting &value) {
                                      const std::int64_t bytes = std::get<std::int64_t>(value);
                                      if (bytes < 0) return false;
                                      PixelBudget::set_limit(ByteCount(bytes));
                                      return true;
                                    }};

// The largest budget a FLOAT argument holds exactly as a whole number of bytes: 2^53.
constexpr double kLargestBudget = 9007199254740992.0;

bool set_budget(double bytes) {
  if (!(bytes >= 0.0 && bytes <= kLargestBudget && bytes == std::floor(bytes)))
    return refuse("the budget must be a whole number of bytes from 0 to 9007199254740992");
  set_setting(kSetting, std::int64_t(bytes));
  return true;
}

const char kBudgetHelp[] =
    "Every allocation of pixels is checked against the budget before it is made, and refused "
    "with the message \"not enough memory: N bytes of pixels asked, the budget is B bytes (U in "
    "use)\" when the bytes in use and the bytes asked would pass it: drawables and their shadow "
    "buffers for their whole size when they are made, the buffers of whole-image operations "
    "(scale, transforms, merges, filters, saving), the plug-in's tile copies, and a file's "
    "declared size before it is decoded. Freeing gives the bytes back. The budget starts at half "
    "of the machine's memory (or of its container's limit, when that is lower), never below "
    "8589934592 bytes (8 GiB: a 16384 x 16384 RGBA image and the work of a blur on it); the "
    "environment variable MORV_MEMORY_BUDGET (bytes) read at start replaces that, and "
    "MORV_MEMORY_SHARE=N divides the result by N, for a runner that starts N plug-ins at once.";

const BuiltinRegistrar budget_procedures[] = {
    {{"morv-memory-budget",
      "Returns the memory budget for pixels and the bytes of it in use.",
      std::string(kBudgetHelp) + " Both values are whole numbers of bytes.",
      {},
      {{PARAM_FLOAT, "budget", "The bytes of pixels the host may hold at once"},
       {PARAM_FLOAT, "in-use", "The bytes of pixels it holds now"}},
      [](ProcCall &call) {
        call.set_float(0, double(PixelBudget::limit()));
        call.set_float(1, double(PixelBudget::in_use()));
        return STATUS_SUCCESS;
      }}},
    {{"morv-set-memory-budget",
      "Sets the memory budget for pixels.",
      std::string(kBudgetHelp) +
          " The new budget holds from now on, for this process; below the bytes in use it "
          "refuses new pixels until enough are freed.",
      {{PARAM_FLOAT, "budget", "The budget in bytes, a whole number from 0"}},
      {},
      [](ProcCall &call) {
        return run_operation(call, [&] { return set_budget(call.float_(0)); });
      }}},
};

}  // namespace

ByteCount PixelBudget::limit() { return budget_limit.load(std::memory_order_relaxed); }

ByteCount PixelBudget::in_use() { return bytes_in_use.load(std::memory_order_relaxed); }

ByteCount PixelBudget::machine_default() { return std::max(kMinimumBudget, machine_memory() / 2); }

ByteCount PixelBudget::start_limit() {
  static const ByteCount start = compute_start_limit();
  return start;
}

bool PixelBudget::take(ByteCount bytes) {
  if (bytes == 0) return true;  // nothing asked: even a budget below what is in use allows it
  ByteCount used = bytes_in_use.load(std::memory_order_relaxed);
  for (;;) {
    const ByteCount limit = budget_limit.load(std::memory_order_relaxed);
    if (!fits_in(bytes, used, limit)) {
      record_refusal(bytes, used, limit);
      return false;
    }
    if (bytes_in_use.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed))
      return true;
  }
}

void PixelBudget::take_or_throw(ByteCount bytes) {
  if (!take(bytes)) throw OutOfMemory(pending_refusal());
}

void PixelBudget::give_back(ByteCount bytes) noexcept {
  bytes_in_use.fetch_sub(bytes, std::memory_order_relaxed);
}

bool PixelBudget::fits(ByteCount bytes) {
  if (bytes == 0) return true;
  const ByteCount used = in_use(), limit = PixelBudget::limit();
  if (fits_in(bytes, used, limit)) return true;
  record_refusal(bytes, used, limit);
  return false;
}

std::string PixelBudget::take_refusal() {
  std::string message;
  message.swap(pending_refusal());
  return message;
}

void PixelBudget::forget_refusal() { pending_refusal().clear(); }

void PixelBudget::set_limit(ByteCount bytes) {
  budget_limit.store(bytes, std::memory_order_relaxed);
}

std::string memory_reason(const std::string &reason) {
  std::string refused = PixelBudget::take_refusal();
  return refused.empty() ? reason : reason + "\n" + refused;
}

bool refuse_memory(const std::string &reason) { return refuse(memory_reason(reason)); }

gint32 refuse_memory_id(const std::string &reason) { return refuse_id(memory_reason(reason)); }

}  // namespace hostsim
