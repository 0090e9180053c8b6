// Splits a range of rows (or columns) over a few worker threads for the pixel loops of this
// folder. Each worker gets one contiguous chunk; the calling thread takes the first. The results
// do not depend on the split. The first error raised by any chunk is raised again here, after
// every worker has ended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "PxThreadPool.h"
#include "platform/VectorState.h"

template <typename TProc>
void ParallelRows(int32_t Count, int32_t MinPerChunk, const TProc& Proc) {
  if (Count <= 0) return;
  // The same core count as the library's thread pool (the DefaultCoresCount setting).
  const int32_t cores = std::max(1, PxGetCoresCount());
  const int32_t chunks = std::clamp(Count / std::max(1, MinPerChunk), 1, cores);
  if (chunks == 1) {
    Proc(0, Count);
    return;
  }
  std::exception_ptr error;
  std::mutex errorLock;
  auto run = [&](int32_t first, int32_t last) {
    try {
      Proc(first, last);
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorLock);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(chunks - 1);
  auto bound = [&](int32_t i) { return static_cast<int32_t>(static_cast<int64_t>(Count) * i / chunks); };
  try {
    for (int32_t i = 1; i < chunks; ++i)
      workers.emplace_back([&, i] {
        ClearUpperVectorState();
        run(bound(i), bound(i + 1));
      });
  } catch (...) {
    // No thread to be had: what did not start runs here.
    run(bound(static_cast<int32_t>(workers.size()) + 1), Count);
  }
  run(0, bound(1));
  for (auto& w : workers) w.join();
  if (error) std::rethrow_exception(error);
}
