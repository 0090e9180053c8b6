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
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/core/ParallelRows.h"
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

// Workers for row work on pictures: one per processor core, fewer for little work.
inline int32_t PxWorkersFor(int64_t Items, int64_t MinPerWorker) {
  const int64_t byWork = std::max<int64_t>(1, Items / std::max<int64_t>(1, MinPerWorker));
  return static_cast<int32_t>(std::clamp<int64_t>(byWork, 1, PxGetCoresCount()));
}

// Workers tell the waiting thread that they ended, and keep the first error.
class TPxJoinSignal {
public:
  // Runs Work, keeping its exception, and counts the worker as finished.
  template <typename TWork>
  void Run(const TWork& Work) {
    try {
      Work();
    } catch (...) {
      std::lock_guard<std::mutex> g(fLock);
      if (!fError) fError = std::current_exception();
    }
    std::lock_guard<std::mutex> g(fLock);
    ++fFinished;
    fCv.notify_all();
  }
  // Waits until Count workers ended, calling Poll (when given) every few milliseconds, without the
  // lock held, and once more at the end.
  void WaitFor(int32_t Count, const std::function<void()>& Poll) {
    std::unique_lock<std::mutex> u(fLock);
    while (fFinished < Count) {
      if (!Poll) {
        fCv.wait(u);
        continue;
      }
      fCv.wait_for(u, std::chrono::milliseconds(15));
      u.unlock();
      Poll();
      u.lock();
    }
    u.unlock();
    if (Poll) Poll();
  }
  void RaiseError() const {
    if (fError) std::rethrow_exception(fError);
  }

private:
  std::mutex fLock;
  std::condition_variable fCv;
  int32_t fFinished = 0;
  std::exception_ptr fError;
};

// Starts each suspended thread in a pool (a thread that cannot be started runs Fallback(index) here
// instead), runs Meanwhile (when given) on the calling thread, waits for all as
// TPxJoinSignal::WaitFor does, joins the pool and raises the first error. Each thread must call
// Signal.Run around its work.
inline void PxRunThreads(std::vector<std::unique_ptr<TThread>> Threads, TPxJoinSignal& Signal,
                         const std::function<void(int32_t)>& Fallback, const std::function<void()>& Poll,
                         const std::function<void()>& Meanwhile = {}) {
  const auto n = static_cast<int32_t>(Threads.size());
  {
    TPxThreadPool pool;
    for (int32_t i = 0; i < n; ++i) {
      try {
        pool.Add(std::move(Threads[static_cast<size_t>(i)]));
      } catch (...) {
        Signal.Run([&] { Fallback(i); });
      }
    }
    if (Meanwhile) {
      // Its error must not leave the workers running on what the caller is about to free.
      try {
        Meanwhile();
      } catch (...) {
        Signal.WaitFor(n, {});
        throw;
      }
    }
    Signal.WaitFor(n, Poll);
    pool.Join();
  }
  Signal.RaiseError();
}

// Runs Proc(worker, first, last) for Workers consecutive bands (band i from First(i) to First(i+1)),
// each on a pool thread; one worker runs on the calling thread itself.
template <typename TProc, typename TFirst>
void PxRunBands(int32_t Workers, const TFirst& First, const TProc& Proc, const std::function<void()>& Poll) {
  if (Workers <= 1) {
    Proc(0, First(0), First(1));
    if (Poll) Poll();
    return;
  }
  TPxJoinSignal signal;
  std::vector<std::unique_ptr<TThread>> threads;
  for (int32_t i = 0; i < Workers; ++i)
    threads.push_back(TThread::CreateAnonymousThread([&, i] {
      ClearUpperVectorState();
      signal.Run([&] { Proc(i, First(i), First(i + 1)); });
    }));
  PxRunThreads(std::move(threads), signal, [&](int32_t i) { Proc(i, First(i), First(i + 1)); }, Poll);
}

// Count items over up to Workers pool threads, in chunks handed out as threads come free (see
// TRowChunks; no chunk under MinPerChunk items), while the calling thread waits and polls.
template <typename TProc>
void PxParallelRows(int32_t Count, int32_t Workers, const TProc& Proc, const std::function<void()>& Poll = {},
                    int32_t MinPerChunk = 1) {
  if (Count <= 0) return;
  Workers = std::clamp(std::min(Workers, Count / std::max(MinPerChunk, 1)), 1, Count);
  if (Workers == 1) {
    Proc(0, Count);
    if (Poll) Poll();
    return;
  }
  TRowChunks chunks(Count, MinPerChunk, Workers);
  PxRunBands(
      Workers, [](int32_t) { return 0; }, [&](int32_t, int32_t, int32_t) { chunks.Drain(Proc); }, Poll);
}

// The source rows in memory: the picture's own when they stay addressable, else a copy.
struct TPxSourceRows {
  std::unique_ptr<TPxBitmap> copy;
  std::vector<uint8_t*> rows;
  explicit TPxSourceRows(TPxBitmap* s) {
    TPxBitmap* from = s;
    if (!PxRowsAddressable(s)) {
      copy = std::make_unique<TPxBitmap>();
      copy->SetLocation(pxMemory);
      copy->SetMinFileSize(INT64_MAX);
      copy->AssignImage(s);
      from = copy.get();
    }
    rows = PxRowPointers(from);
  }
};

// Runs Proc(y, row) for every row of Dest, in bands on the pool when its rows are addressable (a
// row at a time on this thread otherwise), and reports Trunc((rows done + Offset) * 100 / Total)
// through OnProgress on the calling thread when the value changes. Proc must compute a row the
// same way on any thread.
template <typename TRowProc>
void PxForEachDestRow(TPxBitmap* Dest, int32_t Total, int32_t Offset, const TPxProgressEvent& OnProgress,
                      TObject* Sender, const TRowProc& Proc, int64_t MinWorkPerWorker = 1 << 16) {
  const int32_t H = Dest->Height();
  std::atomic<int32_t> done{0};
  int32_t last = -1;
  auto poll = [&] {
    if (!OnProgress) return;
    const auto v = static_cast<int32_t>((int64_t{done.load()} + Offset) * 100 / std::max(Total, 1));
    if (v != last) {
      last = v;
      OnProgress(Sender, v);
    }
  };
  if (PxRowsAddressable(Dest)) {
    const std::vector<uint8_t*> dst = PxRowPointers(Dest);
    const int64_t work = int64_t{Dest->Width()} * H;
    PxParallelRows(
        H, PxWorkersFor(work, MinWorkPerWorker),
        [&](int32_t first, int32_t end) {
          for (int32_t y = first; y < end; ++y) {
            Proc(y, dst[static_cast<size_t>(y)]);
            done.fetch_add(1, std::memory_order_relaxed);
          }
        },
        poll);
    return;
  }
  for (int32_t y = 0; y < H; ++y) {
    Proc(y, static_cast<uint8_t*>(Dest->GetScanLine(y)));
    done.fetch_add(1, std::memory_order_relaxed);
    poll();
  }
  Dest->UnMapAllRows();
}
