// TThumbsLoader: one browsing run of a thumbnails browser. The listing (InitializeRun) runs on the
// calling (user-interface) thread and turns the run's source into thumbs; the loading phase runs
// on the loader's thread, which keeps the browser's load pool topped up: it hands over up to a page
// of thumbs (their cached thumbnails read in one query) and, as soon as the pool runs down to one
// job per thread, the next ones from the top displayed thumb on, waiting without polling; each
// result is posted to the user-interface thread and merged there, nobody waiting for it.
//
// Once asked to terminate, the loader runs no further call on the user-interface thread and drops
// the results still coming; it ends only when none of its jobs is left in the pool.
#pragma once

#include <QUuid>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"
#include "browser/ThumbsLoadThreads.h"

class TThumbsBrowser;
class TThumbEx;
class TTB_ThumbCache;

class TThumbsLoader : public TObject {
public:
  // Whatever it is given, the loader uses the browser's load pool (one thread per core).
  TThumbsLoader(bool bMultiThread, uint32_t Timeout, int32_t PoolCount);
  ~TThumbsLoader() override;  // terminates and waits for the thread and its jobs

  void AttachBrowser(TThumbsBrowser* Browser);
  std::string fFolder;
  void SetFileList(const TStringList* List);
  void SetScannerList(TTB_ScanRecords* List);  // the records are moved in
  void InitializeRun();
  void Start();
  void Terminate();
  bool Terminated() const { return fTerminated.load(); }
  void WaitFor();
  bool IsRunning() const { return fRunningSynch; }
  bool Finished() const { return fFinished.load(); }
  void SetThreadTimeout(uint32_t Ms) { fThreadTimeout = Ms; }

  // Thumbs in the pool at most, about a screen of them: the loader turns back to the top displayed
  // thumb each time it tops the pool up.
  static constexpr int32_t PageSize = 48;

  TTB_Browser_Loading_Range LoadingRange;

  TNotifyEvent OnInitialized;
  TTB_Browser_OnThumbLoadedEvent OnThumbLoaded;
  TNotifyEvent OnAllThumbsLoaded;
  TNotifyEvent OnDebug;

private:
  struct TFileEntry {
    TSearchRec sr;
    std::string folder;
  };
  void ListThumbs();
  void RescanBrowsedPaths();
  void ListFolder(const std::string& Folder);
  void ListFiles();
  void ListScannerRecords();
  void ListEntry(const TSearchRec& Entry, const std::string& Folder, int32_t& Counter, bool bInsert,
                 const std::string& AddPath);
  // 0 new, 1 unchanged, 2 changed (Idx then holds its absolute index).
  int32_t MatchListedThumb(const std::string& FileName, int64_t Size, TDateTime Date, int32_t& Idx);
  void AppendThumb(const TSearchRec& Entry, const std::string& Folder);
  void InsertThumb(int32_t Index, const TSearchRec& Entry, const std::string& Folder);
  void FillThumbFromEntry(const TSearchRec& Entry, const std::string& Folder, TThumbEx* Thumb);
  void RefreshThumbInPlace(int32_t Index, const TSearchRec& Entry, const std::string& Folder);
  void DropVanishedThumbs();

  void Execute();
  bool Sync(const std::function<void()>& Proc);
  void PickStart();
  void PickBatch(int32_t Room);
  void LaunchBatch();
  void WaitForJobs();
  int32_t Outstanding();
  // Until fewer than Count of this loader's jobs are in the pool.
  void WaitForJobsBelow(int32_t Count);
  void MergeThumb(TThumbEx* Copy, int32_t Index);
  void CheckAllExplored();

  TThumbsBrowser* fBrowser = nullptr;
  bool fMultiThread = true;
  uint32_t fThreadTimeout = 15000;
  std::atomic<bool> fRunning{false};
  bool fRunningSynch = false;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::vector<std::shared_ptr<TThumbEx>> fExploreThumbs;
  std::vector<TTB_Browser_FileReaderFunction> fExploreReaders;  // one per copy
  std::shared_ptr<TTB_LoadPool> fPool;
  std::mutex fJobsM;
  std::condition_variable fJobsCV;
  int32_t fOutstanding = 0;  // jobs of this loader still in the pool
  std::set<QUuid> fInFlight;  // thumbs handed over and not merged yet (user-interface thread only)
  int32_t fcurrent = 0;
  int32_t fsuggestedcurrent = 0;
  bool fAllExplored = false;
  std::vector<std::string> fFileList;
  TTB_ScanRecords fScannerList;
  std::shared_ptr<std::mutex> TBCriticalSection = std::make_shared<std::mutex>();
  std::shared_ptr<TTB_ThumbCache> fCache;  // the browser's cache when it is on
  bool fCacheOn = false;
  std::shared_ptr<TTB_SyncGate> fGate = std::make_shared<TTB_SyncGate>();
  std::thread fThread;
};
