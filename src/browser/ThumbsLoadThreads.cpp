/*
 * Runs the browser's background work: a pool that loads thumbnails, a thread that scans folders
 * and a detached thread that decodes one picture. The scanning and picture threads reach the main
 * thread through a gate, either waiting for the call to finish or just posting it. Closing the
 * gate releases waiting threads and drops calls not yet started, so an owner can go away while
 * work is still under way. Thumbnails come from a cached record when it can be used, otherwise
 * from the source, and may then be written back to the cache.
 */
#include "browser/ThumbsLoadThreads.h"

#include <algorithm>
#include <filesystem>

#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsCache.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxOrientation.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- gate, event, counter

void TTB_SyncGate::Close() {
  {
    // The flag is set under the mutex so that a thread between testing it and going to sleep in
    // Call cannot miss the wake-up.
    std::lock_guard<std::mutex> lk(fM);
    fClosed = true;
  }
  fCV.notify_all();
}

// Runs Proc on the main thread and waits for it. False means the gate was closed and Proc did not
// run; an exception from Proc is raised again in the calling thread.
bool TTB_SyncGate::Call(const std::shared_ptr<TTB_SyncGate>& Gate, const std::function<void()>& Proc) {
  if (Gate->Closed()) return false;
  // Posting to itself and waiting would block the main thread for good, so it runs Proc directly.
  if (IsMainThread()) {
    Proc();
    return true;
  }
  struct TState {
    bool done = false, ran = false;
    std::exception_ptr error;
  };
  // Shared, because the caller may leave as soon as the gate closes while the posted call is still
  // queued and will write to it later.
  auto st = std::make_shared<TState>();
  // The main thread closes gates, so a call it starts cannot be closed under it.
  PostToMainThread([Gate, st, Proc] {
    // Tested again here, as the gate may have closed while the call was queued. Proc may refer to
    // locals of a caller that has since returned.
    if (!Gate->Closed()) {
      try {
        Proc();
      } catch (...) {
        st->error = std::current_exception();
      }
      st->ran = true;
    }
    {
      // error and ran are written before done is set under the mutex, so the waiter sees them
      // complete.
      std::lock_guard<std::mutex> lk(Gate->fM);
      st->done = true;
    }
    // Several threads may wait on one gate, each for its own state, so all are woken to test
    // theirs.
    Gate->fCV.notify_all();
  });
  std::unique_lock<std::mutex> lk(Gate->fM);
  Gate->fCV.wait(lk, [&] { return st->done || Gate->fClosed.load(); });
  if (st->done && st->error) std::rethrow_exception(st->error);
  return st->done && st->ran;
}

// Does not wait. The posted call holds the gate by shared pointer and does nothing if it has
// closed by then.
void TTB_SyncGate::Post(const std::shared_ptr<TTB_SyncGate>& Gate, std::function<void()> Proc) {
  PostToMainThread([Gate, Proc = std::move(Proc)] {
    if (!Gate->Closed()) Proc();
  });
}

// ---------------------------------------------------------------- load pool

TTB_LoadPool::TTB_LoadPool(int32_t Threads) {
  // A count of 0 or less still gives one thread, so submitted jobs always have a worker.
  for (int32_t i = 0; i < std::max(1, Threads); ++i) fThreads.emplace_back([this] { Run(); });
}

TTB_LoadPool::~TTB_LoadPool() {
  {
    std::lock_guard<std::mutex> lk(fM);
    fStop = true;
  }
  fCV.notify_all();
  // Returns only after the queue has been emptied and the last job has ended.
  for (auto& t : fThreads) t.join();
}

void TTB_LoadPool::Submit(std::function<void()> Job) {
  {
    std::lock_guard<std::mutex> lk(fM);
    fJobs.push_back(std::move(Job));
  }
  fCV.notify_one();
}

void TTB_LoadPool::Run() {
  // The pool runs a thread per core already: a job's picture work stays on its own thread.
  TPxOneCoreScope oneCore;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lk(fM);
      // The condition is tested under the lock, which covers wake-ups without cause and a job
      // another worker took first.
      fCV.wait(lk, [&] { return fStop || !fJobs.empty(); });
      // Queued jobs still run when stopping: each one reports to the run that waits for it.
      if (fJobs.empty()) return;
      job = std::move(fJobs.front());
      fJobs.pop_front();
    }
    // Jobs run outside the lock, so others can be taken meanwhile. An exception that left the
    // thread function would end the whole process.
    try {
      job();
    } catch (...) {
    }
  }
}

void TB_LoadThumbCopy(TThumbEx* t, const std::string& FileName, const TTB_CacheRecord* Cached, bool bSaveToDB,
                      TTB_ThumbCache* db, std::mutex* CriticalSection, const TTB_Browser_FileReaderFunction& Reader,
                      bool bKnownAbsent) {
  if (!t) return;
  try {
    // A cached record that serves the thumb ends the work here, without touching the source file
    // or the cache.
    if (Cached && t->SourceType() == st_File && t->RetrieveFromRecord(*Cached)) {
      t->RefreshCaptions();
      return;
    }
    bool exists = false;
    switch (t->SourceType()) {
      case st_File: exists = TB_FileExists(FileName); break;
      case st_Folder: exists = TB_DirectoryExists(FileName); break;
      case st_FolderNav: exists = true; break;
      default: exists = false; break;
    }
    if (exists) t->RetrieveFromSourceFile_EX(FileName, Reader, CriticalSection, true);
    TTB_CacheRecord r;
    // The thumbnail is coded before the cache lock is taken: the threads wait only for the write.
    if (exists && bSaveToDB && db && t->SourceType() == st_File && t->CanSaveToDB() && t->MakeCacheRecord(r, true)) {
      // The caller already knows the name is not cached, so the lookup is saved. QueueInsert takes
      // the cache lock itself.
      if (bKnownAbsent) {
        db->QueueInsert(std::move(r));
        return;
      }
      // Held over both the check and the Post: the check puts the cursor on the record that
      // dbmEdit rewrites, and another thread's lookup in between would move it. The lock is
      // recursive, so both may take it again.
      std::lock_guard<std::recursive_mutex> lk(db->Lock());
      if (!db->Active()) return;
      const bool withThumb = !r.Thumb.empty();
      int64_t rec = -1;
      switch (TB_DBCheckThumbRecord(t, db, rec)) {
        case dbrsNotFound: db->Post(r, dbmInsert, withThumb); break;
        case dbrsThumbTooSmall: db->Post(r, dbmEdit, withThumb); break;
        // The stored thumbnail is big enough, so just the other fields are rewritten.
        case dbrsParamsIncomplete: db->Post(r, dbmEdit, false); break;
        // Without a cached record passed in, a complete one found now is left as it is.
        case dbrsComplete:
          // A complete record whose picture could not be read: written again whole.
          if (Cached) db->Post(r, dbmEdit, withThumb);
          break;
        // A name too long for the cache is not stored, and the thumb just loaded is still kept.
        default: break;
      }
    }
  } catch (...) {
    // The thumb stays as far as it got; the run goes on.
  }
}

// ---------------------------------------------------------------- scanning thread

TThumbsBrowser_ScanFilesThread::TThumbsBrowser_ScanFilesThread() = default;

TThumbsBrowser_ScanFilesThread::~TThumbsBrowser_ScanFilesThread() {
  fTerminated = true;
  // Closed before the join: the scan may be waiting in Call for the main thread, and if that
  // thread is the one joining, each would wait for the other.
  fGate->Close();
  WaitFor();
}

// On the main thread this needs the gate closed or the scan ended, as the scan's last steps are
// calls to that thread.
void TThumbsBrowser_ScanFilesThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

void TThumbsBrowser_ScanFilesThread::AssignFileScanParams(const std::vector<std::string>& thefolders,
                                                          int32_t iProgressStep) {
  fFolders = thefolders;
  // At least 1, since the scan takes a remainder by this number.
  fProgressStep = iProgressStep > 0 ? iProgressStep : 1;
}

void TThumbsBrowser_ScanFilesThread::Start(bool bAcceptFolders) {
  // A thread that has ended but was not joined still counts, so WaitFor must come before another
  // start.
  if (fThread.joinable()) return;
  fAcceptFolders = bAcceptFolders;
  // Set before the thread exists, so the caller sees the scan as running as soon as Start returns.
  fRunning = true;
  fRunningsynch = true;
  fThread = std::thread([this] { Execute(); });
}

void TThumbsBrowser_ScanFilesThread::HandOver(bool bTerminated) {
  TTB_SyncGate::Call(fGate, [&] {
    if (!fScanfiles_Get_Event) return;
    // Taken inside the call, on the main thread, and held while the receiver runs, so the receiver
    // must not lock it again. If the receiver returns false the entries stay and are offered again
    // later.
    std::lock_guard<std::mutex> lk(fQuerying_CS);
    if (fScanfiles_Get_Event(fLastFound, bTerminated)) fLastFound.clear();
  });
}

void TThumbsBrowser_ScanFilesThread::Execute() {
  {
    std::lock_guard<std::mutex> lk(fQuerying_CS);
    fPaths.clear();
    fLastFound.clear();
    fFoundCount = 0;
  }
  try {
    for (const std::string& folder : fFolders) {
      if (fTerminated) break;
      if (!TB_DirectoryExists(folder)) continue;
      const std::string slashed = TB_IncludeTrailingBackslash(folder);
      {
        std::lock_guard<std::mutex> lk(fQuerying_CS);
        if (std::find(fPaths.begin(), fPaths.end(), slashed) == fPaths.end()) fPaths.push_back(slashed);
      }
      std::error_code ec;
      bool first = true;
      // Errors go to ec and not to an exception, so an unreadable folder ends its own listing and
      // the scan moves on to the next.
      for (fs::directory_iterator it(slashed, ec), end; !ec && it != end; it.increment(ec)) {
        // The hand-over waits until another entry turns up. With a step of 10, 25 accepted files
        // and a receiver that takes each batch, it gets 10, 10 and finally 5 marked as the end.
        if (!first) {
          if (fTerminated) break;
          size_t waiting;
          {
            // Released before HandOver, which locks the same mutex on the main thread while this
            // thread waits.
            std::lock_guard<std::mutex> lk(fQuerying_CS);
            waiting = fLastFound.size();
          }
          if (waiting > 0 && waiting % static_cast<size_t>(fProgressStep) == 0) HandOver(false);
        }
        first = false;
        TSearchRec sr;
        if (!TB_FindEntry(it->path().string(), sr)) continue;
        const bool plainFolder = sr.Attr == faDirectory;
        const std::string ext = TB_ExtractFileExt(sr.Name);
        bool accept = false;
        if (plainFolder) {
          accept = fAcceptFolders && sr.Name != "." && sr.Name != "..";
        } else {
          // Both start as false, so without the two handlers no file is accepted.
          bool supported = false, inFilter = false;
          if (fScanfiles_CheckFileExt_Supported) fScanfiles_CheckFileExt_Supported(supported, ext);
          if (fScanfiles_CheckFileExt_InFilter) fScanfiles_CheckFileExt_InFilter(inFilter, ext);
          accept = supported && inFilter;
        }
        if (!accept) continue;
        auto r = std::make_unique<TThumbsBrowser_ScanFilesThread_FileRcd>();
        r->fname = slashed + sr.Name;
        r->fext = ext;
        r->fdate = sr.Time;
        r->fsize = sr.Size;
        r->fFolderSlashed = slashed;
        r->sr = sr;
        std::lock_guard<std::mutex> lk(fQuerying_CS);
        fLastFound.push_back(std::move(r));
        ++fFoundCount;
      }
    }
  } catch (...) {
    // What was found before the failure is still handed over.
  }
  // The last hand-over comes before the thread counts as ended, so a receiver that sees the
  // scan ended has every entry.
  HandOver(true);
  fRunning = false;
  TTB_SyncGate::Call(fGate, [this] { fRunningsynch = false; });
  // Set last, even if the gate was closed; in that case fRunningsynch is not reset, because the
  // call before is skipped.
  fFinished = true;
}

// ---------------------------------------------------------------- picture thread

std::shared_ptr<TTB_SyncGate> TThumbsBrowser_LoadPicThread::Launch(const std::string& FileName,
                                                                   TTerminatedEvent OnTerminated,
                                                                   TProgressEvent OnProgress) {
  auto gate = std::make_shared<TTB_SyncGate>();
  std::thread([gate, FileName, OnTerminated = std::move(OnTerminated), OnProgress = std::move(OnProgress)] {
    // Shared with the posted event, which may run after this thread has ended. The receiver gets a
    // plain pointer that it does not own, valid while the event runs.
    auto pic = std::make_shared<TPxBitmap>();
    bool raised = false;
    try {
      // A video is not decoded: the terminated event still follows, with the bitmap as it was
      // created.
      if (!TB_IsVideoExt(TB_ExtractFileExt(FileName))) {
        std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(pic.get());
        TIOParamsVals* p = io->Params();
        p->SetRAW_Gamma(0.6);
        p->SetRAW_Bright(1.0);
        p->SetRAW_RedScale(1.0);
        p->SetRAW_BlueScale(1.0);
        p->SetRAW_QuickInterpolate(true);
        p->SetRAW_UseCameraWB(true);
        p->SetRAW_UseAutoWB(false);
        p->SetRAW_FourColorRGB(false);
        p->SetRAW_AutoAdjustColors(false);
        // Progress is posted without waiting, so a busy main thread does not slow the decoding.
        if (OnProgress)
          io->OnProgress = [gate, OnProgress](TObject*, int32_t per) {
            TTB_SyncGate::Post(gate, [OnProgress, per] { OnProgress(per); });
          };
        io->LoadFromFileAuto(FileName);
        PxTurnUpright(pic.get(), *p);  // shown as its thumbnail shows it
      }
    } catch (...) {
      raised = true;  // a decoder error ends the thread without the terminated event
    }
    if (!raised && OnTerminated)
      TTB_SyncGate::Post(gate, [pic, FileName, OnTerminated] { OnTerminated(pic.get(), FileName); });
  }).detach();
  // The thread is detached, so this gate is the caller's only hold on it: closing it stops the
  // events, while the decoding runs on to its end.
  return gate;
}
