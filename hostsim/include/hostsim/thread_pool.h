// The host's threads for pixel work. Lives in libmorv.
//
// parallel_for splits a range of items (rows, bands, tiles) into chunks fixed by the range and
// the grain alone, never by the number of threads, and runs them on the pool's threads and the
// calling one. Work whose chunks each write their own part of the output is then byte-identical
// whatever the thread count; work that combines results must combine them in chunk order
// (parallel_chunks gives each chunk its index for that).
//
// The work runs off the calling thread: it must not call into Python, the call log, faults,
// progress or anything else of the host's control state, nor take the budget's bytes (take them
// on the calling thread before). Progress is reported by the caller between calls. An exception
// thrown by a chunk is caught there and rethrown on the calling thread once every chunk has
// ended (the first in chunk order). A parallel_for inside a chunk runs on its own thread alone.
//
// The number of threads is the setting "threads": 0 (the default) for every core of the machine
// divided by MORV_THREAD_SHARE (a runner that starts N plug-ins at once sets it to N; at least
// one thread each), or the number given; MORV_THREADS read at start sets it.
#ifndef HOSTSIM_THREAD_POOL_H
#define HOSTSIM_THREAD_POOL_H

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace hostsim {

// The threads pixel work runs on now, the calling one included: 1 or more.
int pixel_threads();

// Runs work(begin, end) for consecutive chunks of [0, count), each `grain` items long but the
// last; returns when all are done.
void parallel_for(std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t begin, std::size_t end)> &work);

// The same with the chunk's index (0, 1, ... in order), for results combined in that order.
void parallel_chunks(
    std::size_t count, std::size_t grain,
    const std::function<void(std::size_t chunk, std::size_t begin, std::size_t end)> &work);

// How many chunks parallel_chunks makes of `count` items of `grain`.
inline std::size_t chunk_count(std::size_t count, std::size_t grain) {
  if (grain == 0) grain = 1;
  return (count + grain - 1) / grain;
}

// The indices of work spaces not in use, for chunks that each need one of their own while they
// run: a chunk takes one and gives it back, so that as many spaces as threads serve any number
// of chunks. Which space a chunk gets must not change what it makes.
class WorkSpaces {
 public:
  explicit WorkSpaces(int count) {
    for (int i = count - 1; i >= 0; --i) free_.push_back(i);
  }
  int take() {
    std::lock_guard<std::mutex> hold(lock_);
    const int space = free_.back();
    free_.pop_back();
    return space;
  }
  void give_back(int space) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(space);
  }

 private:
  std::mutex lock_;
  std::vector<int> free_;
};

}  // namespace hostsim

#endif
