// Splits a range of rows (or columns) over a few worker threads for the pixel loops. The range is
// cut into a few chunks per worker, handed out in order to whichever thread is free next (the
// calling thread takes part), so a thread slowed by other work on the machine, or rows that cost
// more than others, hold up only one small chunk. A chunk is never shorter than MinPerChunk
// items (save when the whole range is). The results must not depend on the split: each chunk is
// one call of Proc(first, last), and chunks run in any order on any thread. The first error
// raised by any chunk is raised again here, after every worker has ended; no new chunk starts
// once one has failed. When no thread can be started, the calling thread runs every chunk.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "PxThreadPool.h"
#include "platform/VectorState.h"

// Chunks per worker: enough that a late thread leaves little for the others to wait for, few
// enough that the work each chunk sets up (buffers, a window's first rows) stays small.
constexpr int32_t kRowChunksPerWorker = 4;

// The chunks of Count items, handed out in order from a shared counter.
class TRowChunks {
public:
  // Count items for up to Workers threads, no chunk (but a lone one) under MinPerChunk items.
  TRowChunks(int32_t Count, int32_t MinPerChunk, int32_t Workers)
      : fCount(std::max(Count, 0)),
        fChunks(std::clamp(fCount / std::max(MinPerChunk, 1), 1, std::max(Workers, 1) * kRowChunksPerWorker)) {}
  int32_t Count() const { return fChunks; }
  // The next chunk [First, Last); false when none is left.
  bool Next(int32_t& First, int32_t& Last) {
    const int32_t i = fNext.fetch_add(1, std::memory_order_relaxed);
    if (i >= fChunks) return false;
    First = Bound(i);
    Last = Bound(i + 1);
    return true;
  }
  // Runs Proc on chunks until none is left; an error stops the handing out, then goes on up.
  template <typename TProc>
  void Drain(const TProc& Proc) {
    try {
      int32_t first = 0, last = 0;
      while (Next(first, last)) Proc(first, last);
    } catch (...) {
      fNext.store(fChunks, std::memory_order_relaxed);
      throw;
    }
  }

private:
  int32_t Bound(int32_t i) const { return static_cast<int32_t>(static_cast<int64_t>(fCount) * i / fChunks); }
  int32_t fCount;
  int32_t fChunks;
  std::atomic<int32_t> fNext{0};
};

template <typename TProc>
void ParallelRows(int32_t Count, int32_t MinPerChunk, const TProc& Proc) {
  if (Count <= 0) return;
  // The same core count as the library's thread pool (the DefaultCoresCount setting).
  const int32_t cores = std::max(1, PxGetCoresCount());
  const int32_t workers = std::clamp(Count / std::max(1, MinPerChunk), 1, cores);
  // This thread works too: it starts as clean as the workers do.
  ClearUpperVectorState();
  if (workers == 1) {
    Proc(0, Count);
    return;
  }
  TRowChunks chunks(Count, MinPerChunk, workers);
  std::exception_ptr error;
  std::mutex errorLock;
  auto drain = [&] {
    try {
      chunks.Drain(Proc);
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorLock);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(static_cast<size_t>(workers - 1));
    for (int32_t i = 1; i < workers; ++i)
      threads.emplace_back([&] {
        ClearUpperVectorState();
        drain();
      });
  } catch (...) {
    // No more threads to be had: those running and this one share what is left.
  }
  drain();
  for (auto& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}
