// The browser's background threads: the thumb load threads (one pool for the browser's life whose
// jobs fill one private thumb copy each from the cache or the file), the folder scanning thread that hands found
// entries over in portions, and the picture loading thread of the information form's preview.
//
// Calls on the user-interface thread go through TTB_SyncGate: the thread waits until the main
// thread has run the call, or until the gate is closed by its owner (on the main thread), after
// which no call of that thread runs any more. So a stopped thread never reaches a freed receiver.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"

class TThumbEx;
class TTB_ThumbCache;
struct TTB_CacheRecord;
class TPxBitmap;

// The receiver's side of a thread's calls on the main thread.
class TTB_SyncGate {
public:
  // Closes the gate: calls not yet run are dropped and a thread waiting for one is released.
  void Close();
  bool Closed() const { return fClosed.load(); }
  // Runs Proc on the main thread and waits for it (directly when already there); false when the
  // gate was closed before it ran.
  static bool Call(const std::shared_ptr<TTB_SyncGate>& Gate, const std::function<void()>& Proc);
  // Queues Proc for the main thread without waiting; dropped when the gate is closed by then.
  static void Post(const std::shared_ptr<TTB_SyncGate>& Gate, std::function<void()> Proc);

private:
  std::mutex fM;
  std::condition_variable fCV;
  std::atomic<bool> fClosed{false};
};

// The browser's load threads: started once and kept for the browser's life. Jobs are handed over
// through a queue; an idle thread sleeps on a condition variable, so nothing polls.
class TTB_LoadPool {
public:
  explicit TTB_LoadPool(int32_t Threads);
  ~TTB_LoadPool();  // runs the jobs still queued, then joins the threads
  TTB_LoadPool(const TTB_LoadPool&) = delete;
  TTB_LoadPool& operator=(const TTB_LoadPool&) = delete;

  void Submit(std::function<void()> Job);
  int32_t Threads() const { return static_cast<int32_t>(fThreads.size()); }

private:
  void Run();

  std::mutex fM;
  std::condition_variable fCV;
  std::deque<std::function<void()>> fJobs;
  bool fStop = false;
  std::vector<std::thread> fThreads;
};

// Fills one private thumb copy: from Cached when that record is complete, otherwise from its source
// file; with bSaveToDB a file load is written back to the cache (queued with others when bKnownAbsent:
// the caller found no record of the name). Failures leave the copy as far as it got (no picture); a
// failed file is not cached.
void TB_LoadThumbCopy(TThumbEx* Thumb, const std::string& FileName, const TTB_CacheRecord* Cached, bool bSaveToDB,
                      TTB_ThumbCache* Cache, std::mutex* CriticalSection, const TTB_Browser_FileReaderFunction& Reader,
                      bool bKnownAbsent = false);

// One accepted directory entry of a scan.
struct TThumbsBrowser_ScanFilesThread_FileRcd {
  std::string fname;           // folder + entry name
  std::string fext;            // with the dot
  TDateTime fdate = 0;
  int64_t fsize = 0;
  std::string fFolderSlashed;  // the folder with its trailing separator
  TSearchRec sr;
};
using TTB_ScanRecords = std::vector<std::unique_ptr<TThumbsBrowser_ScanFilesThread_FileRcd>>;

class TThumbsBrowser_ScanFilesThread {
public:
  // Hand-over on the main thread: true when the receiver took the records (it moves them out).
  using TGetEvent = std::function<bool(TTB_ScanRecords& LastFound, bool bTerminated)>;
  using TCheckExt = std::function<void(bool& Result, const std::string& Ext)>;

  TThumbsBrowser_ScanFilesThread();
  ~TThumbsBrowser_ScanFilesThread();  // asks the thread to stop and waits for it

  void AssignFileScanParams(const std::vector<std::string>& thefolders, int32_t iProgressStep);
  void Start(bool bAcceptFolders);
  void Stop() { fTerminated = true; }
  // Closes the hand-over gate: nothing reaches the receiver any more.
  void Detach() { fGate->Close(); }
  bool GetRunning() const { return fRunningsynch; }
  bool Finished() const { return fFinished.load(); }
  void WaitFor();

  void QueryResults_Enter() { fQuerying_CS.lock(); }
  void QueryResults_Leave() { fQuerying_CS.unlock(); }
  // Every folder scanned (with its trailing separator); read under QueryResults_Enter.
  const std::vector<std::string>& Paths() const { return fPaths; }
  // How many entries the run accepted; read under QueryResults_Enter.
  size_t FoundCount() const { return fFoundCount; }

  TGetEvent fScanfiles_Get_Event;
  TCheckExt fScanfiles_CheckFileExt_Supported;
  TCheckExt fScanfiles_CheckFileExt_InFilter;

private:
  void Execute();
  void HandOver(bool bTerminated);

  bool fAcceptFolders = false;
  int32_t fProgressStep = 100;
  std::mutex fQuerying_CS;
  std::atomic<bool> fRunning{false};
  bool fRunningsynch = false;
  std::vector<std::string> fPaths;
  std::vector<std::string> fFolders;
  size_t fFoundCount = 0;
  TTB_ScanRecords fLastFound;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::shared_ptr<TTB_SyncGate> fGate = std::make_shared<TTB_SyncGate>();
  std::thread fThread;
};

// The preview loader of the information form: one full picture per request, delivered on the main
// thread through a gate the receiver closes when it forgets the request. The thread ends on its own.
class TThumbsBrowser_LoadPicThread {
public:
  using TTerminatedEvent = std::function<void(TPxBitmap* Picture, const std::string& FileName)>;
  using TProgressEvent = std::function<void(int32_t Percentage)>;
  // Starts the load; close the returned gate to drop the results.
  static std::shared_ptr<TTB_SyncGate> Launch(const std::string& FileName, TTerminatedEvent OnTerminated,
                                              TProgressEvent OnProgress = nullptr);
};
