// The browser's background threads: the thumb load threads (a pool of short workers that fill one
// private thumb copy each from the cache or the file), the folder scanning thread that hands found
// entries over in portions, and the picture loading thread of the information form's preview.
//
// Calls on the user-interface thread go through TTB_SyncGate: the thread waits until the main
// thread has run the call, or until the gate is closed by its owner (on the main thread), after
// which no call of that thread runs any more. So a stopped thread never reaches a freed receiver.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"

class TThumbEx;
class TTB_ThumbCache;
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

// A manual-reset event.
class TTB_Event {
public:
  void SetEvent();
  void ResetEvent();
  // True when signalled within the time.
  bool WaitFor(uint32_t TimeoutMs);

private:
  std::mutex fM;
  std::condition_variable fCV;
  bool fSignalled = false;
};

class TThumbsBrowser_Thumb_LoadThread_Counter {
public:
  int32_t IncCounter();
  int32_t DecCounter();
  void SetCounter(int32_t v);
  int32_t Counter();

private:
  std::mutex fLockCounter;
  int32_t fcounter = 0;
};

class TThumbsBrowser_Thumb_LoadThread;
using TThumbsBrowser_Thumb_LoadThread_Event =
    std::function<void(TThumbsBrowser_Thumb_LoadThread* Sender, const std::shared_ptr<TThumbEx>& Thumb)>;

// One worker: fills its thumb copy and reports on its own thread. Its driver joins it (WaitFor)
// before freeing anything the worker uses; the shared objects are held by reference count.
class TThumbsBrowser_Thumb_LoadThread {
public:
  TThumbsBrowser_Thumb_LoadThread() = default;
  ~TThumbsBrowser_Thumb_LoadThread();
  TThumbsBrowser_Thumb_LoadThread(const TThumbsBrowser_Thumb_LoadThread&) = delete;
  TThumbsBrowser_Thumb_LoadThread& operator=(const TThumbsBrowser_Thumb_LoadThread&) = delete;

  void Init(bool bLoadFromDB, bool bSaveToDB, const std::string& TheFileName, std::shared_ptr<TThumbEx> TheThumb,
            void* TheLoader, TThumbsBrowser_Thumb_LoadThread_Event theLoadEvent,
            std::shared_ptr<std::mutex> theCriticalSection, std::shared_ptr<TTB_ThumbCache> theDatabaseTable,
            std::shared_ptr<TTB_Event> theEvent, std::shared_ptr<TThumbsBrowser_Thumb_LoadThread_Counter> theEventCounter,
            TTB_Browser_FileReaderFunction theExternalReader);
  void InitDB(bool bLoadFromDB, bool bSaveToDB) {
    fLoadFromDB = bLoadFromDB;
    fSaveToDB = bSaveToDB;
  }
  void Launch();
  void Launch_Empty();
  bool Finished() const { return fFinished.load(); }
  void WaitFor();
  const std::shared_ptr<TThumbEx>& Thumb() const { return fThumb; }

private:
  void Execute();

  bool fEmpty = false;
  std::shared_ptr<TThumbEx> fThumb;
  std::string ffilename;
  void* fLoader = nullptr;
  TThumbsBrowser_Thumb_LoadThread_Event fOnLoaded;
  bool fLoadFromDB = false, fSaveToDB = false;
  std::shared_ptr<std::mutex> fCriticalSection;
  std::shared_ptr<TTB_ThumbCache> fDatabaseTable;
  std::shared_ptr<TTB_Event> fEvent;
  std::shared_ptr<TThumbsBrowser_Thumb_LoadThread_Counter> fCounterObj;
  TTB_Browser_FileReaderFunction fExternalReader;
  std::thread fThread;
  std::atomic<bool> fFinished{false};
};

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
