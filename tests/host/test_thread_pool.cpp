// The host's threads for pixel work: every chunk runs once, chunks are fixed by the range and
// the grain whatever the thread count, work really spreads over threads, failures come back to
// the caller, nested work runs inline, and the setting "threads" chooses the count.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "hostsim/control.h"
#include "hostsim/thread_pool.h"

namespace {

class ThreadPoolTest : public HostTest {
 protected:
  // ASSERT_EQ returns from the function it stands in, which must be void. A refused setting is
  // therefore reported as a failure, but the calling test goes on with the old thread count.
  void use_threads(int count) {
    ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(count)), hostsim::SettingResult::ok);
  }
};

struct Chunk {
  std::size_t index, begin, end;
  // Lets std::sort put the chunks in index order, whatever order the threads recorded them in.
  bool operator<(const Chunk &other) const { return index < other.index; }
};

// The chunks parallel_chunks made of `count` items of `grain`, each seen once, in index order.
std::vector<Chunk> chunks_of(std::size_t count, std::size_t grain) {
  std::mutex lock;
  std::vector<Chunk> seen;
  hostsim::parallel_chunks(count, grain,
                           [&](std::size_t chunk, std::size_t begin, std::size_t end) {
                             // The callback runs on several threads at once and push_back is not
                             // atomic, so each record is made under the lock.
                             std::lock_guard<std::mutex> hold(lock);
                             seen.push_back({chunk, begin, end});
                           });
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST_F(ThreadPoolTest, ChunksDependOnTheRangeAndGrainOnly) {
  struct Case {
    std::size_t count, grain;
  };
  // Most pairs leave a short last chunk or sit on an edge: 5 by 4 gives [0,4) and [4,5), and 1000
  // by 7 gives 143 chunks, the last being [994,1000). The pair with grain 0 must act as grain 1,
  // nine chunks of one item.
  const std::vector<Case> cases = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1000, 7}, {64, 1}, {9, 0}};
  for (const Case &c : cases) {
    std::vector<std::vector<Chunk>> by_threads;
    for (int threads : {1, 2, 3, 8, 16}) {
      use_threads(threads);
      by_threads.push_back(chunks_of(c.count, c.grain));
    }
    // chunks_of was given the raw grain, so only the expected values are adjusted here; the pool
    // has to turn 0 into 1 by itself.
    const std::size_t grain = c.grain ? c.grain : 1;
    const std::vector<Chunk> &first = by_threads.front();
    ASSERT_EQ(first.size(), hostsim::chunk_count(c.count, grain)) << c.count << "/" << c.grain;
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i].index, i);
      EXPECT_EQ(first[i].begin, i * grain);
      EXPECT_EQ(first[i].end, std::min(c.count, (i + 1) * grain));
    }
    // The run on one thread is the reference. The sizes are asserted first because the loop
    // indexes both lists with the same i.
    for (const auto &chunks : by_threads) {
      ASSERT_EQ(chunks.size(), first.size());
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].begin, first[i].begin);
        EXPECT_EQ(chunks[i].end, first[i].end);
      }
    }
  }
}

TEST_F(ThreadPoolTest, WorkSpreadsOverTheThreadsAsked) {
  for (int threads : {1, 4}) {
    use_threads(threads);
    EXPECT_EQ(hostsim::pixel_threads(), threads);
    std::mutex lock;
    std::set<std::thread::id> ids;
    std::atomic<int> waiting{0};
    // Each of the first `threads` chunks waits until that many are running at once: done only
    // when that many threads take part (a pool of fewer would never get there).
    hostsim::parallel_for(std::size_t(threads) * 4, 1, [&](std::size_t begin, std::size_t) {
      {
        std::lock_guard<std::mutex> hold(lock);
        ids.insert(std::this_thread::get_id());
      }
      if (begin < std::size_t(threads)) {
        // `waiting` only grows, so a chunk that has been let go can't hold up another. With 4
        // threads, chunks 0 to 3 each keep a thread until all four have arrived, and chunks 4 to
        // 15 pass straight through.
        ++waiting;
        while (waiting < threads) std::this_thread::yield();
      }
    });
    // The waiting chunks prove that at least this many threads took part; the equality also proves
    // that there were no more.
    EXPECT_EQ(ids.size(), std::size_t(threads));
    EXPECT_TRUE(ids.count(std::this_thread::get_id())) << "the calling thread takes part";
  }
}

TEST_F(ThreadPoolTest, TheFirstFailureInChunkOrderComesBackAfterEveryChunk) {
  use_threads(4);
  std::atomic<int> ran{0};
  try {
    hostsim::parallel_for(100, 1, [&](std::size_t begin, std::size_t) {
      // Counted before the throws, so the two failing chunks are part of the 100 expected below.
      ++ran;
      if (begin == 70) throw std::runtime_error("seventy");
      // Either throw may happen first in time, but the caller must get the one from the lower
      // chunk: 30 wins over 70 on every run.
      if (begin == 30) throw std::runtime_error("thirty");
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "thirty");
  }
  EXPECT_EQ(ran, 100) << "the other chunks still run";
  // The pool is usable after a failure.
  std::atomic<int> after{0};
  hostsim::parallel_for(10, 1, [&](std::size_t, std::size_t) { ++after; });
  EXPECT_EQ(after, 10);
}

TEST_F(ThreadPoolTest, WorkInsideAChunkRunsOnItsThread) {
  use_threads(4);
  std::atomic<int> inner{0}, wrong_thread{0};
  hostsim::parallel_for(8, 1, [&](std::size_t, std::size_t) {
    // Taken in the outer chunk and compared inside the inner one. Inner work handed to other
    // threads would show up as a different id.
    const std::thread::id self = std::this_thread::get_id();
    hostsim::parallel_for(16, 1, [&](std::size_t, std::size_t) {
      ++inner;
      if (std::this_thread::get_id() != self) ++wrong_thread;
    });
  });
  EXPECT_EQ(inner, 8 * 16);
  EXPECT_EQ(wrong_thread, 0);
}

TEST_F(ThreadPoolTest, TheSettingChoosesTheCount) {
  EXPECT_GE(hostsim::pixel_threads(), 1) << "0, the default: the machine's cores";
  use_threads(3);
  EXPECT_EQ(hostsim::pixel_threads(), 3);
  EXPECT_EQ(hostsim::set_setting("threads", std::int64_t(-1)), hostsim::SettingResult::refused);
  EXPECT_EQ(hostsim::set_setting("threads", std::int64_t(5000)), hostsim::SettingResult::refused);
  // A refused value must leave the earlier one in force, so the count is still 3 after both
  // attempts.
  EXPECT_EQ(hostsim::pixel_threads(), 3);
  hostsim::reset();
  EXPECT_EQ(hostsim::setting_int("threads"), 0);
}

TEST_F(ThreadPoolTest, AForkedChildHasAPoolOfItsOwn) {
  use_threads(4);
  std::atomic<int> before{0};
  hostsim::parallel_for(64, 1, [&](std::size_t, std::size_t) { ++before; });  // workers started
  ASSERT_EQ(before, 64);
  // fork copies only the calling thread. The child inherits the pool's memory but none of its
  // running workers, so waiting for the parent's workers there would never end.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> count{0};
    hostsim::parallel_for(64, 1, [&](std::size_t, std::size_t) { ++count; });
    // _exit ends the child without running exit handlers or the rest of the test program; the exit
    // status is the only thing it reports back.
    _exit(count == 64 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
