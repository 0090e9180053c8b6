// Row access and parallel bands for the processing routines.
//
// Worker threads come from the library's thread pool. Workers never call the caller's progress
// event: they count their finished rows in an atomic counter, and the calling thread, waiting for
// them, turns that count into progress reports on its own thread. So a progress handler that
// touches the user interface runs where it may.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxThreadPool.h"
#include "platform/VectorState.h"

// Whether the rows of a picture can be held and used together, from several threads: every
// storage but a temporary file (one row window at a time) and virtual pictures.
inline bool PxRowsAddressable(TPxBitmap* b) { return !b->IsVirtual() && b->Location() != pxFile; }

// Pointers to every row (row 0 on top) of an addressable picture.
inline std::vector<uint8_t*> PxRowPointers(TPxBitmap* b) {
  std::vector<uint8_t*> rows(static_cast<size_t>(std::max(b->Height(), 0)));
  for (int32_t y = 0; y < b->Height(); ++y) rows[static_cast<size_t>(y)] = static_cast<uint8_t*>(b->GetScanLine(y));
  return rows;
}

// Workers for row work on pictures: one per processor core.
inline int32_t PxWorkersFor(int64_t Items, int64_t MinPerWorker) {
  const int64_t byWork = std::max<int64_t>(1, Items / std::max<int64_t>(1, MinPerWorker));
  return static_cast<int32_t>(std::clamp<int64_t>(byWork, 1, PxGetCoresCount()));
}

// Runs Proc(worker, first, last) for Workers consecutive bands of Count items (band i starts at
// First(i)), each on a thread of a TPxThreadPool, while the calling thread waits and calls Poll
// now and then and once at the end. One worker runs on the calling thread itself. The first
// exception of a worker is raised again after all have ended.
template <typename TProc, typename TFirst>
void PxRunBands(int32_t Workers, const TFirst& First, const TProc& Proc, const std::function<void()>& Poll) {
  if (Workers <= 1) {
    Proc(0, First(0), First(1));
    if (Poll) Poll();
    return;
  }
  std::mutex lock;
  std::condition_variable cv;
  int32_t finished = 0;
  std::exception_ptr error;
  {
    TPxThreadPool pool;
    int32_t started = 0;
    try {
      for (int32_t i = 0; i < Workers; ++i) {
        pool.Add(TThread::CreateAnonymousThread([&, i] {
          ClearUpperVectorState();
          try {
            Proc(i, First(i), First(i + 1));
          } catch (...) {
            std::lock_guard<std::mutex> g(lock);
            if (!error) error = std::current_exception();
          }
          std::lock_guard<std::mutex> g(lock);
          ++finished;
          cv.notify_all();
        }));
        ++started;
      }
    } catch (...) {
      // No further thread to be had: the rest runs here.
      for (int32_t i = started; i < Workers; ++i) {
        try {
          Proc(i, First(i), First(i + 1));
        } catch (...) {
          std::lock_guard<std::mutex> g(lock);
          if (!error) error = std::current_exception();
        }
        std::lock_guard<std::mutex> g(lock);
        ++finished;
      }
    }
    std::unique_lock<std::mutex> u(lock);
    while (finished < Workers) {
      cv.wait_for(u, std::chrono::milliseconds(15));
      if (Poll) {
        u.unlock();
        Poll();
        u.lock();
      }
    }
    u.unlock();
    pool.Join();
  }
  if (Poll) Poll();
  if (error) std::rethrow_exception(error);
}

// Equal bands of Count items over Workers.
template <typename TProc>
void PxParallelRows(int32_t Count, int32_t Workers, const TProc& Proc, const std::function<void()>& Poll = {}) {
  if (Count <= 0) return;
  Workers = std::clamp(Workers, 1, Count);
  PxRunBands(
      Workers, [&](int32_t i) { return static_cast<int32_t>(int64_t{Count} * i / Workers); },
      [&](int32_t, int32_t first, int32_t last) { Proc(first, last); }, Poll);
}
