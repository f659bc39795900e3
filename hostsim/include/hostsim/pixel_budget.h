// The host's memory budget for pixels: the one owner of how many bytes of pixels the host may
// hold at once and how many it holds. Lives in libmorv.
//
// Every allocation of pixels asks it first, before the memory is taken:
// - a TileStore (the pixels of a layer, channel, mask, selection or shadow) for its whole size
//   when it is made or copied, whether or not its tiles have been written yet: a tile is then
//   allocated on first write without asking again, and a write never fails;
// - the whole-image buffers the operations make: PixelVector (a std::vector that counts its
//   bytes), or a PixelReservation held next to a buffer of another kind (PixelBuffer, Canvas,
//   FloatPixels);
// - the plug-in's tile copies;
// - a file's declared size, before it is decoded (fits()).
// The check is one add and compare per allocation: in use + asked > budget is refused. A refusal
// throws OutOfMemory (a std::bad_alloc), or take()/fits() answer false; either way its message,
// "not enough memory: N bytes of pixels asked, the budget is B bytes (U in use)", becomes the
// host's error message (morv_get_pdb_error) and waits for the operation that reports the failure
// (memory_reason, refuse_memory). Freeing gives the bytes back.
//
// The budget is the host setting "memory_budget" (bytes). It starts at half of the machine's
// memory (of its container's limit when that is lower), never below kMinimumBudget;
// MORV_MEMORY_BUDGET (bytes) read at start replaces that, and MORV_MEMORY_SHARE=N divides the
// result by N (a runner that starts N plug-ins at once gives each its share). reset() and the
// setting's default bring back that start value; the procedures "morv-memory-budget" and
// "morv-set-memory-budget" read and change it. A budget lowered below what is in use refuses new
// pixels until enough are freed.
#ifndef HOSTSIM_PIXEL_BUDGET_H
#define HOSTSIM_PIXEL_BUDGET_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

using ByteCount = std::uint64_t;

// Bytes of `count` items of `size` bytes, saturating instead of wrapping (the budget refuses it).
inline ByteCount pixel_bytes(ByteCount count, ByteCount size) {
  if (size != 0 && count > std::numeric_limits<ByteCount>::max() / size)
    return std::numeric_limits<ByteCount>::max();
  return count * size;
}

class PixelBudget {
 public:
  // Never less by default: a 16384 x 16384 RGBA image (1 GiB, 1.25 GiB with its selection) and
  // the work of the most demanding operation on it, a blur, which holds two more copies of its
  // bytes and one in floats (6 GiB).
  static constexpr ByteCount kMinimumBudget = ByteCount(8) << 30;

  // Bytes that may be in use at once; bytes in use.
  static ByteCount limit();
  static ByteCount in_use();
  // The budget the host starts with (see above): the default of the setting "memory_budget".
  static ByteCount start_limit();
  // The default without the environment: half the machine's memory, at least kMinimumBudget.
  static ByteCount machine_default();

  // Takes `bytes` from the budget; false when they do not fit, with the refusal recorded.
  static bool take(ByteCount bytes);
  // The same, throwing OutOfMemory with the refusal's message when they do not fit.
  static void take_or_throw(ByteCount bytes);
  static void give_back(ByteCount bytes) noexcept;
  // Whether `bytes` more would fit now, without taking them; false records the refusal as take
  // does. For a whole that is allocated in parts (an image and its layer, a file to decode).
  static bool fits(ByteCount bytes);

  // The last refusal's message, once: empty when there was none since it was last read.
  static std::string take_refusal();
  static void forget_refusal();

  // Only the setting's check changes the limit.
  static void set_limit(ByteCount bytes);
};

// `reason`, and when the budget refused what the operation asked for, its message on a line of
// its own: "not enough memory to scale the layer\nnot enough memory: 400 bytes of pixels asked,
// ...".
std::string memory_reason(const std::string &reason);
// refuse(memory_reason(reason)): false, or -1 for operations that give an ID.
bool refuse_memory(const std::string &reason);
gint32 refuse_memory_id(const std::string &reason);

// Bytes taken from the budget for as long as it lives: made with the bytes it takes (throws
// OutOfMemory when they do not fit), given back when it goes. A copy takes the same bytes again;
// moving hands them over.
class PixelReservation {
 public:
  PixelReservation() noexcept = default;
  explicit PixelReservation(ByteCount bytes) {
    PixelBudget::take_or_throw(bytes);
    bytes_ = bytes;
  }
  PixelReservation(const PixelReservation &other) : PixelReservation(other.bytes_) {}
  PixelReservation(PixelReservation &&other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
  PixelReservation &operator=(const PixelReservation &other) {
    if (this != &other) *this = PixelReservation(other);
    return *this;
  }
  PixelReservation &operator=(PixelReservation &&other) noexcept {
    if (this != &other) {
      release();
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~PixelReservation() { release(); }

  ByteCount bytes() const { return bytes_; }

 private:
  void release() noexcept {
    if (bytes_) PixelBudget::give_back(std::exchange(bytes_, 0));
  }
  ByteCount bytes_ = 0;
};

// An allocator that takes what it allocates from the budget.
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() noexcept = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U> &) noexcept {}

  T *allocate(std::size_t count) {
    const ByteCount bytes = pixel_bytes(count, sizeof(T));
    PixelBudget::take_or_throw(bytes);
    try {
      return std::allocator<T>().allocate(count);
    } catch (...) {
      PixelBudget::give_back(bytes);
      throw;
    }
  }
  void deallocate(T *memory, std::size_t count) noexcept {
    std::allocator<T>().deallocate(memory, count);
    PixelBudget::give_back(ByteCount(count) * sizeof(T));
  }
  template <typename U>
  bool operator==(const PixelAllocator<U> &) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const PixelAllocator<U> &) const noexcept {
    return false;
  }
};

// A whole-image buffer of an operation (pixels, coverage, intermediate floats).
template <typename T>
using PixelVector = std::vector<T, PixelAllocator<T>>;

// A work buffer whose values the operation sets before it reads them, counted as a PixelVector
// is but left as the allocator gives it: nothing is spent setting it to 0 first (on the calling
// thread, before the work that fills it spreads over the pool).
template <typename T>
class PixelScratch {
 public:
  PixelScratch() = default;
  explicit PixelScratch(std::size_t count)
      : reserved_(pixel_bytes(count, sizeof(T))),
        values_(count ? new T[count] : nullptr),
        size_(count) {}
  T *data() { return values_.get(); }
  const T *data() const { return values_.get(); }
  std::size_t size() const { return size_; }

 private:
  PixelReservation reserved_;
  std::unique_ptr<T[]> values_;
  std::size_t size_ = 0;
};

}  // namespace hostsim

#endif
