// Worker threads started together and joined together. The processing operations split their
// row work into bands, one worker per processor core (PxGetCoresCount).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Classes.h"

// A thread object in the platform's manner: created suspended, started once, runs Execute on its
// own thread. An exception leaving Execute is kept in FatalException rather than ending the
// program. The destructor waits for a started thread, so a descendant whose Execute uses its own
// members must be waited for (WaitFor) before those members go.
class TThread : public TObject {
public:
  TThread() = default;
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void WaitFor();
  bool Started() const { return fThread.joinable() || fFinished; }
  bool Finished() const { return fFinished; }
  std::exception_ptr FatalException() const { return fFatalException; }

  // A suspended thread that runs Proc.
  static std::unique_ptr<TThread> CreateAnonymousThread(std::function<void()> Proc);

protected:
  virtual void Execute() = 0;

private:
  void Run();
  std::thread fThread;
  std::atomic<bool> fFinished{false};
  std::exception_ptr fFatalException;
};

class TPxThreadPool : public TObject {
public:
  TPxThreadPool() = default;
  ~TPxThreadPool() override;  // joins
  TPxThreadPool(const TPxThreadPool&) = delete;
  TPxThreadPool& operator=(const TPxThreadPool&) = delete;

  // Takes the (suspended) thread and starts it.
  void Add(std::unique_ptr<TThread> Thread);
  // Waits for every thread, in the order they were added.
  void WaitFor();
  // Waits for every thread in order, frees each and empties the pool.
  void Join();
  TThread* GetThreads(int32_t idx) const { return fThreads.at(static_cast<size_t>(idx)).get(); }
  TThread* Threads(int32_t idx) const { return GetThreads(idx); }
  int32_t Count() const { return static_cast<int32_t>(fThreads.size()); }

private:
  std::vector<std::unique_ptr<TThread>> fThreads;
};

// Number of processor cores (physical cores, not hardware threads), counted once and kept in the
// global setting DefaultCoresCount; 1 when the system does not tell, and 1 on a thread while a
// TPxOneCoreScope lives there.
int32_t PxGetCoresCount();

// While one lives on a thread, work that would be split over the cores stays on that thread: for
// threads that already run one per core (the thumbnail loaders), where more threads would only
// compete with them. Results are the same either way.
class TPxOneCoreScope {
public:
  TPxOneCoreScope();
  ~TPxOneCoreScope();
  TPxOneCoreScope(const TPxOneCoreScope&) = delete;
  TPxOneCoreScope& operator=(const TPxOneCoreScope&) = delete;

private:
  bool fWas;
};
