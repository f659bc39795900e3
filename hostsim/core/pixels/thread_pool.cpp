// The host's threads for pixel work (thread_pool.h): workers started when first needed and kept
// for the process, the setting "threads", MORV_THREADS and MORV_THREAD_SHARE.
#include "hostsim/thread_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/control.h"

namespace hostsim {
namespace {

constexpr const char *kSetting = "threads";
constexpr std::int64_t kMostThreads = 1024;

// A whole number from the environment variable `name`, `low` or more; a bad value is reported
// and ignored.
std::optional<std::int64_t> environment_count(const char *name, std::int64_t low) {
  const char *text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char *end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < low || value > kMostThreads) {
    std::fprintf(stderr, "morv: %s=%s is not a whole number from %lld to %lld; ignored\n", name,
                 text, static_cast<long long>(low), static_cast<long long>(kMostThreads));
    return std::nullopt;
  }
  return value;
}

int machine_threads() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::int64_t share = environment_count("MORV_THREAD_SHARE", 1).value_or(1);
  return int(std::max<std::int64_t>(1, std::int64_t(cores) / share));
}

// The setting's value: 0 for the machine's share of its cores.
std::atomic<int> chosen_threads{0};

const SettingDefault threads_setting{kSetting, environment_count("MORV_THREADS", 0).value_or(0),
                                     [](const Setting &value) {
                                       const std::int64_t count = std::get<std::int64_t>(value);
                                       if (count < 0 || count > kMostThreads) return false;
                                       chosen_threads = int(count);
                                       return true;
                                     }};

// One piece of work handed to the workers: chunks are taken in order from `next`.
struct Job {
  const std::function<void(std::size_t, std::size_t, std::size_t)> *work = nullptr;
  std::size_t count = 0, grain = 1, chunks = 0;
  int helpers = 0;  // workers that may join: the thread count less the caller
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::mutex failure_lock;
  std::size_t failed_chunk = SIZE_MAX;
  std::exception_ptr failure;

  void run_chunks() {
    for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
      const std::size_t begin = chunk * grain, end = std::min(count, begin + grain);
      try {
        (*work)(chunk, begin, end);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (chunk < failed_chunk) {
          failed_chunk = chunk;
          failure = std::current_exception();
        }
      }
      finished.fetch_add(1);
    }
  }
};

thread_local bool inside_chunk = false;

class Pool {
 public:
  explicit Pool(pid_t owner) : owner_(owner) {}

  pid_t owner() const { return owner_; }

  void run(Job &job) {
    std::unique_lock<std::mutex> hold(lock_);
    while (int(workers_) < job.helpers) start_worker();
    job_ = &job;
    ++generation_;
    hold.unlock();
    wake_.notify_all();
    inside_chunk = true;
    job.run_chunks();
    inside_chunk = false;
    hold.lock();
    // Every chunk has been taken; wait for the ones still running and for every worker that
    // joined to leave the job, so that it can go.
    done_.wait(hold, [&] { return job.finished == job.chunks && joined_ == 0; });
    job_ = nullptr;
  }

 private:
  void start_worker() {
    const int index = int(workers_++);
    // Detached: the pool lives as long as the process, and a forked child has none of them.
    std::thread([this, index] { work(index); }).detach();
  }

  void work(int index) {
    inside_chunk = true;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return generation_ != seen; });
      seen = generation_;
      Job *job = job_;
      if (!job || index >= job->helpers) continue;
      ++joined_;
      hold.unlock();
      job->run_chunks();
      hold.lock();
      --joined_;
      if (joined_ == 0) done_.notify_all();
    }
  }

  const pid_t owner_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::size_t workers_ = 0;
  std::uint64_t generation_ = 0;
  Job *job_ = nullptr;
  int joined_ = 0;
};

// The pool of this process: a child forked after the parent started workers has none of them,
// and gets a pool of its own (the parent's is left as it is, never used again).
Pool &pool() {
  static Pool *current = nullptr;
  const pid_t self = getpid();
  if (!current || current->owner() != self) current = new Pool(self);
  return *current;
}

// Calls come from one host thread at a time (the plug-in's); work from several would queue here.
std::mutex &submission() {
  static auto *lock = new std::mutex;
  return *lock;
}

}  // namespace

int pixel_threads() {
  const int chosen = chosen_threads;
  return chosen > 0 ? chosen : machine_threads();
}

void parallel_chunks(
    std::size_t count, std::size_t grain,
    const std::function<void(std::size_t chunk, std::size_t begin, std::size_t end)> &work) {
  if (count == 0) return;
  if (grain == 0) grain = 1;
  Job job;
  job.work = &work;
  job.count = count;
  job.grain = grain;
  job.chunks = chunk_count(count, grain);
  const int threads = inside_chunk ? 1 : pixel_threads();
  job.helpers = int(std::min<std::size_t>(std::size_t(threads - 1), job.chunks - 1));
  if (job.helpers <= 0) {
    const bool outer = !inside_chunk;
    inside_chunk = true;
    job.run_chunks();
    if (outer) inside_chunk = false;
  } else {
    std::lock_guard<std::mutex> hold(submission());
    pool().run(job);
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

void parallel_for(std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t begin, std::size_t end)> &work) {
  parallel_chunks(count, grain,
                  [&](std::size_t, std::size_t begin, std::size_t end) { work(begin, end); });
}

}  // namespace hostsim
