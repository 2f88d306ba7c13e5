#include "doscalls/large_blocks.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace dos {
namespace {

// What the pictures a viewer replaced last held: the next one's bitmap,
// decoded image and, for a JPEG of several scans, its coefficients take
// them.
constexpr size_t kMostKept = 3;
constexpr auto kIdle = std::chrono::seconds(2);

// Over-reserves, then trims to an aligned block, with huge pages advised:
// a large picture filled row by row costs a fraction of the page faults.
// Only over the huge pages that `bytes` fill: a last one partly used would
// otherwise cost its whole size for a few rows.
LargeBlock MapBlock(size_t length, size_t bytes) {
  void* raw = mmap(nullptr, length + kLargeBlockAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {};
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargeBlockAlign - 1) / kLargeBlockAlign * kLargeBlockAlign;
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + length, end = start + length + kLargeBlockAlign;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  const size_t whole = bytes / kLargeBlockAlign * kLargeBlockAlign;
  if (whole > 0) madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
  if (length > whole) madvise(reinterpret_cast<void*>(aligned + whole), length - whole, MADV_NOHUGEPAGE);
  return {reinterpret_cast<void*>(aligned), length};
}

// Clears [from, end), end page-aligned. Only the pages that the last user
// touched are cleared: writing the rest would bring in the whole of a block
// that a damaged file claimed and never filled. Pages not in memory are
// dropped instead, which also clears any that went to swap.
void ClearBlock(uint8_t* from, uint8_t* end) {
  static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(from) + page - 1) / page * page);
  std::memset(from, 0, static_cast<size_t>(std::min(aligned, end) - from));
  constexpr size_t kPagesAtOnce = 1 << 16;
  std::vector<unsigned char> resident(kPagesAtOnce);
  for (uint8_t* at = aligned; at < end;) {
    const size_t pages = std::min(kPagesAtOnce, static_cast<size_t>(end - at) / page);
    if (mincore(at, pages * page, resident.data()) != 0) std::fill_n(resident.begin(), pages, 1);
    for (size_t i = 0; i < pages;) {
      const bool in = resident[i] & 1;
      size_t j = i + 1;
      while (j < pages && (resident[j] & 1) == in) ++j;
      if (in)
        std::memset(at + i * page, 0, (j - i) * page);
      else
        madvise(at + i * page, (j - i) * page, MADV_DONTNEED);
      i = j;
    }
    at += pages * page;
  }
}

class BlockPool {
 public:
  LargeBlock Take(size_t bytes) {
    const size_t length = (bytes + kLargeBlockAlign - 1) / kLargeBlockAlign * kLargeBlockAlign;
    {
      std::unique_lock guard(lock_);
      for (;;) {
        // The closest fit, zeroed or not: a block given back a moment ago
        // (the picture this one replaces) is worth the few milliseconds
        // its zeroing takes, where fresh pages cost far more to fault in.
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
          if (it->block.length >= length && (best == kept_.end() || it->block.length < best->block.length))
            best = it;
        if (best == kept_.end()) break;
        if (!best->zeroed) {
          zeroed_.wait(guard);
          continue;
        }
        LargeBlock block = best->block;
        kept_.erase(best);
        if (block.length > length) munmap(static_cast<uint8_t*>(block.base) + length, block.length - length);
        return {block.base, length, true};
      }
    }
    return MapBlock(length, bytes);
  }

  void Give(LargeBlock block, size_t zeroBytes) {
    {
      std::lock_guard guard(lock_);
      kept_.push_back({block, std::min(zeroBytes, block.length), false, false, std::chrono::steady_clock::now()});
      // The oldest goes first; one being zeroed stays until it is done.
      for (auto it = kept_.begin(); kept_.size() > kMostKept && it != kept_.end();) {
        if (it->busy) {
          ++it;
          continue;
        }
        munmap(it->block.base, it->block.length);
        it = kept_.erase(it);
      }
      if (!started_) {
        started_ = true;
        std::thread(&BlockPool::Keep, this).detach();
      }
    }
    changed_.notify_one();
    zeroed_.notify_all();  // a block waited for may have been dropped
  }

 private:
  struct Kept {
    LargeBlock block;
    size_t zeroBytes;  // at its start, already zero
    bool zeroed;
    bool busy;  // being zeroed, outside the lock
    std::chrono::steady_clock::time_point since;
  };

  // Zeroes what came back, then frees what stayed unused for kIdle. The
  // next load waits for this work, so it runs at the normal priority,
  // whichever thread happened to start it.
  void Keep() {
    pthread_setname_np(pthread_self(), "picmoor-blocks");
    sched_param normal{};
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) == 0)
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 0);
    std::unique_lock guard(lock_);
    for (;;) {
      auto dirty = kept_.begin();
      while (dirty != kept_.end() && dirty->zeroed) ++dirty;
      if (dirty != kept_.end()) {
        dirty->busy = true;
        const LargeBlock block = dirty->block;
        const size_t zero = dirty->zeroBytes;
        guard.unlock();
        ClearBlock(static_cast<uint8_t*>(block.base) + zero, static_cast<uint8_t*>(block.base) + block.length);
        guard.lock();
        dirty->busy = false;
        dirty->zeroed = true;
        zeroed_.notify_all();
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      auto next = now + kIdle;
      for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->since + kIdle <= now) {
          munmap(it->block.base, it->block.length);
          it = kept_.erase(it);
          continue;
        }
        next = std::min(next, it->since + kIdle);
        ++it;
      }
      if (kept_.empty())
        changed_.wait(guard);
      else
        changed_.wait_until(guard, next);
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable zeroed_;  // a block given back is zero again
  std::list<Kept> kept_;  // iterators stay valid while a block is zeroed
  bool started_ = false;
};

// Never destroyed: its thread runs until the process ends.
BlockPool& Pool() {
  static auto* pool = new BlockPool;
  return *pool;
}

}  // namespace

LargeBlock TakeLargeBlock(size_t bytes) { return Pool().Take(bytes); }

void GiveLargeBlock(LargeBlock block, size_t zeroBytes) {
  if (block.base) Pool().Give(block, zeroBytes);
}

}  // namespace dos
