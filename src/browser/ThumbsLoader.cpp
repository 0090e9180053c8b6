/*
 * Turns a folder, a file list, scanner records or the paths already browsed into the browser's
 * thumbs, then loads their pictures in the background. AttachBrowser and a source come first,
 * InitializeRun lists the thumbs and Start launches Execute. Execute repeats one cycle: Sync runs
 * PickStart and PickBatch on the user-interface thread, LaunchBatch submits private copies to the
 * pool, and MergeThumb puts each result back. The browser's list is thus left to the
 * user-interface thread, while fOutstanding, guarded by fJobsM, tells the loader thread how full
 * the pool is.
 */
#include "browser/ThumbsLoader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsCache.h"

namespace fs = std::filesystem;

TThumbsLoader::TThumbsLoader(bool /*bMultiThread*/, uint32_t /*Timeout*/, int32_t /*PoolCount*/) {}

TThumbsLoader::~TThumbsLoader() {
  // Jobs capture this, so the fields may go only after the thread and the pool are done with them.
  // Terminate comes first because it makes both waits short.
  Terminate();
  WaitFor();
  WaitForJobs();  // a loader that never started has none
}

// Must run before InitializeRun and Start: without a browser the listing returns at once, and
// without a pool Execute ends before loading anything. The cache state is read once here and holds
// for the whole run.
void TThumbsLoader::AttachBrowser(TThumbsBrowser* Browser) {
  fBrowser = Browser;
  fCache = Browser ? Browser->Cache() : nullptr;
  fCacheOn = Browser && Browser->DBActive() && fCache && fCache->Active();
  fPool = Browser ? Browser->LoadPool() : nullptr;
}

void TThumbsLoader::SetFileList(const TStringList* List) {
  fFileList.clear();
  if (List)
    for (int32_t i = 0; i < List->Count(); ++i) fFileList.push_back(List->Strings(i));
}

// The records change owner: after the moves the caller's list holds only empty pointers, hence the
// clear.
void TThumbsLoader::SetScannerList(TTB_ScanRecords* List) {
  fScannerList.clear();
  if (!List) return;
  for (auto& r : *List) fScannerList.push_back(std::move(r));
  List->clear();
}

void TThumbsLoader::InitializeRun() {
  fRunning = false;
  fRunningSynch = false;
  ListThumbs();
}

void TThumbsLoader::Start() {
  if (fThread.joinable()) return;
  fThread = std::thread([this] { Execute(); });
}

// The flag stops new work, then the closed gate releases a loader thread waiting in Sync. Without
// that, WaitFor on the main thread would wait for a thread that itself waits for the main thread.
void TThumbsLoader::Terminate() {
  fTerminated = true;
  fGate->Close();
}

void TThumbsLoader::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

// ---------------------------------------------------------------- listing (calling thread)

void TThumbsLoader::ListThumbs() {
  if (!fBrowser) return;
  fBrowser->PrepareThumbTemplate();
  if (fBrowser->fBrowsingExisting) {
    RescanBrowsedPaths();
  } else {
    if (!fFolder.empty() && TB_DirectoryExists(fFolder)) ListFolder(fFolder);
    if (!fFileList.empty()) ListFiles();
    if (!fScannerList.empty()) ListScannerRecords();
  }
  // Comes after the listing, so that refreshed thumbs are reset too, and before the sort and the
  // filter, which then see the final list.
  DropVanishedThumbs();
  fBrowser->SortThumbs(sw_AllKeepVisible, fBrowser->SortType());
  fBrowser->ApplyFilter(fBrowser->Filter());
  fBrowser->RefreshThumbs(true);
  std::vector<std::string> names;
  for (const auto& t : fBrowser->Thumbs()) names.push_back(t->SourceFileName());
  TB_PrepareShellIcons(names);
  if (OnDebug) OnDebug(this);
  if (OnInitialized) OnInitialized(this);
}

// The paths are copied first because ListFolder writes to the browser's path list while it runs.
void TThumbsLoader::RescanBrowsedPaths() {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < fBrowser->BrowsedPaths().Count(); ++i) paths.push_back(fBrowser->BrowsedPaths().Strings(i));
  for (const std::string& p : paths) ListFolder(p);
  fFolder.clear();
}

void TThumbsLoader::ListFolder(const std::string& Folder) {
  const std::string f = TB_IncludeTrailingBackslash(Folder);
  TB_AddUniquePath(f, fBrowser->BrowsedPathsRW());
  // Decided before the first entry: an empty browser gets its thumbs appended, a filled one gets
  // new thumbs at their place in folder order. With "..", a and c listed, b new and all accepted,
  // b has Counter 2 and lands before c.
  const bool insert = !fBrowser->Thumbs().empty();
  int32_t counter = -1;
  std::vector<TSearchRec> entries;
  TSearchRec up;
  // The directory iterator leaves out "..", so it is looked up by hand and kept ahead of the
  // sorted names.
  if (TB_FindEntry(f + "..", up)) {
    up.Name = "..";
    entries.push_back(up);
  }
  std::vector<TSearchRec> rest;
  std::error_code ec;
  // A folder that cannot be opened yields no entries, and an error midway ends the loop with those
  // read so far.
  for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
    TSearchRec r;
    if (TB_FindEntry(it->path().string(), r)) rest.push_back(r);
  }
  std::sort(rest.begin(), rest.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
  entries.insert(entries.end(), rest.begin(), rest.end());
  for (const TSearchRec& e : entries) ListEntry(e, f, counter, insert, std::string());
}

// Lines for which no entry is found are skipped. The folder is passed twice: as the prefix of the
// name and as a path to record as browsed.
void TThumbsLoader::ListFiles() {
  const bool insert = !fBrowser->Thumbs().empty();
  int32_t counter = -1;
  for (const std::string& line : fFileList) {
    TSearchRec r;
    if (!TB_FindEntry(line, r)) continue;
    const std::string folder = TB_ExtractFilePath(line);
    ListEntry(r, folder, counter, insert, folder);
  }
}

void TThumbsLoader::ListScannerRecords() {
  // Records do not pass through the filter in ListEntry, and new ones go to the end of the list.
  // Unchanged ones need nothing.
  for (const auto& r : fScannerList) {
    int32_t idx = -1;
    switch (MatchListedThumb(r->fname, r->fsize, r->fdate, idx)) {
      case 0: AppendThumb(r->sr, r->fFolderSlashed); break;
      case 2: RefreshThumbInPlace(idx, r->sr, r->fFolderSlashed); break;
      default: break;
    }
  }
}

void TThumbsLoader::ListEntry(const TSearchRec& Entry, const std::string& Folder, int32_t& Counter, bool bInsert,
                              const std::string& AddPath) {
  if (!AddPath.empty()) TB_AddUniquePath(AddPath, fBrowser->BrowsedPathsRW());
  const std::string filter = fBrowser->Filter();
  const std::string ext = TB_ExtractFileExt(Entry.Name);
  bool accept = false;
  // This filter takes everything but "."; any other needs a supported extension that matches it,
  // or a folder while folder thumbs are on.
  if (filter == "[*.*]")
    accept = Entry.Name != ".";
  else if (fBrowser->IsFileExtSupported_Read(ext) && TB_ExtMatchesMask(ext, filter))
    accept = true;
  else if (fBrowser->FolderThumbs() && (Entry.Attr & faDirectory) && Entry.Name != ".")
    accept = true;
  if (!accept) return;
  // Counts accepted entries whether new or already listed, so that it keeps step with the
  // positions in the list.
  ++Counter;
  int32_t idx = -1;
  switch (MatchListedThumb(Folder + Entry.Name, Entry.Size, Entry.Time, idx)) {
    case 0:
      if (bInsert)
        InsertThumb(Counter, Entry, Folder);
      else
        AppendThumb(Entry, Folder);
      break;
    case 2: RefreshThumbInPlace(idx, Entry, Folder); break;
    default: break;
  }
}

// Scans from the top for an exact name and stops at the first match. The date tolerance absorbs
// floating-point noise. Idx is set for 1 as well as 2 and left alone for 0.
int32_t TThumbsLoader::MatchListedThumb(const std::string& FileName, int64_t Size, TDateTime Date, int32_t& Idx) {
  const auto& th = fBrowser->Thumbs();
  for (size_t i = 0; i < th.size(); ++i) {
    if (th[i]->SourceFileName() != FileName) continue;
    Idx = static_cast<int32_t>(i);
    if (std::fabs(th[i]->SourceFileDate() - Date) <= 1e-10 && th[i]->SourceFileSize() == Size) return 1;
    return 2;
  }
  return 0;
}

void TThumbsLoader::AppendThumb(const TSearchRec& Entry, const std::string& Folder) {
  InsertThumb(static_cast<int32_t>(fBrowser->fThumbs.size()), Entry, Folder);
}

void TThumbsLoader::InsertThumb(int32_t Index, const TSearchRec& Entry, const std::string& Folder) {
  auto& th = fBrowser->fThumbs;
  // A file named twice puts the counter ahead of the list: with only X listed and unchanged, the
  // lines X, X, Y give Y index 2, which is cut to 1.
  Index = std::clamp<int32_t>(Index, 0, static_cast<int32_t>(th.size()));
  auto t = std::make_unique<TBrowserThumb>(nullptr, false);
  // Stays valid after the insert: the vector moves the owning pointers, not the thumbs.
  TThumbEx* raw = t.get();
  th.insert(th.begin() + Index, std::move(t));
  FillThumbFromEntry(Entry, Folder, raw);
}

void TThumbsLoader::FillThumbFromEntry(const TSearchRec& Entry, const std::string& Folder, TThumbEx* Thumb) {
  // The template goes first, since the calls below overwrite its file data. The unique name must
  // follow the file name it is built from.
  Thumb->Assign(*fBrowser->ExploringThumb());
  Thumb->SetSearchRec(Entry);
  Thumb->SetSourceFileName(Folder + Entry.Name);
  Thumb->SetSourceFileDate(Entry.Time);
  Thumb->SetSourceFileSize(Entry.Size);
  if (Entry.Attr == faDirectory)
    Thumb->SetSourceType(Entry.Name == ".." ? st_FolderNav : st_Folder);
  else
    Thumb->SetSourceType(st_File);
  Thumb->SetUnique_Name(TB_MakeUniqueName(Thumb->SourceFileName(), Entry.Size, Entry.Time));
  Thumb->RefreshCaptions();
  Thumb->SetAdjourned(false);
  Thumb->RefreshDimensions();
  Thumb->Events_Lock();
  fBrowser->ApplyNewThumbMarks(Thumb);
  Thumb->Events_UnLock();
}

void TThumbsLoader::RefreshThumbInPlace(int32_t Index, const TSearchRec& Entry, const std::string& Folder) {
  TThumbEx* t = fBrowser->Thumbat_AbsoluteIdx(Index);
  if (!t) return;
  // The old record must go before the unique name changes: the new name is built from the new size
  // and date, so the old key would be lost.
  if (fBrowser->DBActive() && fCache && !t->Unique_Name().empty()) {
    std::lock_guard<std::recursive_mutex> lk(fCache->Lock());
    fCache->DeleteKey(t->Unique_Name());
  }
  t->SetSearchRec(Entry);
  t->SetSourceFileName(Folder + Entry.Name);
  t->SetSourceFileDate(Entry.Time);
  t->SetSourceFileSize(Entry.Size);
  t->SetUnique_Name(TB_MakeUniqueName(t->SourceFileName(), Entry.Size, Entry.Time));
  t->RefreshCaptions();
  t->SetAdjourned(false);
}

void TThumbsLoader::DropVanishedThumbs() {
  // The index stays put after a deletion because the next thumb moves into the slot: with b gone
  // from a, b, c, index 1 is now c and is tested next.
  for (int32_t i = 0; i < fBrowser->ThumbsCount_Total();) {
    TThumbEx* t = fBrowser->Thumbat_AbsoluteIdx(i);
    const bool gone = (t->SourceType() == st_File && !TB_FileExists(t->SourceFileName())) ||
                      (t->SourceType() == st_Folder && !TB_DirectoryExists(t->SourceFileName()));
    if (gone) {
      if (fBrowser->DBActive() && fCache && !t->Unique_Name().empty()) {
        std::lock_guard<std::recursive_mutex> lk(fCache->Lock());
        fCache->DeleteKey(t->Unique_Name());
      }
      fBrowser->DeleteThumbAt(i);
      continue;
    }
    // Makes PickBatch take the thumb again, so unchanged thumbs are reloaded too, from the cache
    // when their record is complete.
    if (t->SourceType() != st_General) t->SetExplored(false);
    ++i;
  }
}

// ---------------------------------------------------------------- loading phase (loader thread)

bool TThumbsLoader::Sync(const std::function<void()>& Proc) {
  // False means that Proc did not run to its end. Exceptions stop here, since one leaving the
  // thread function would end the program.
  if (fTerminated) return false;
  try {
    return TTB_SyncGate::Call(fGate, Proc);
  } catch (...) {
    return false;
  }
}

void TThumbsLoader::Execute() {
  bool empty = true;
  int32_t n = 0;
  // With no pool or no thumbs the run ends here, without calling OnAllThumbsLoaded.
  if (!fPool ||
      !Sync([&] {
        empty = !fBrowser || fBrowser->Thumbs().empty();
        n = empty ? 0 : fBrowser->ThumbsCount_Total();
      }) ||
      empty) {
    fFinished = true;
    return;
  }
  fRunning = true;
  Sync([this] { fRunningSynch = true; });
  // The pool is kept topped up: a pick fills it to a page of jobs, the next comes as soon as it runs
  // down to one job per thread, so no core idles while thumbs are left.
  const int32_t low = std::max(1, fPool->Threads());
  // With 8 threads low is 8 and capacity 48, so a refill at 8 jobs left has room for 40; with 32
  // threads capacity is 64.
  const int32_t capacity = std::max(PageSize, 2 * low);
  fAllExplored = false;
  fcurrent = 0;
  while (fBrowser && !fTerminated && !fAllExplored) {
    // The pick fields need no lock: a successful Sync returns only after the call ran, so the two
    // threads take turns.
    if (!Sync([this] { PickStart(); })) break;
    fcurrent = fsuggestedcurrent;
    const int32_t room = capacity - Outstanding();
    if (!Sync([this, room] { PickBatch(room); })) break;
    const bool picked = !fExploreThumbs.empty();
    LaunchBatch();
    if (fTerminated) break;
    // PickBatch left fcurrent at the last thumb it looked at, so the next pick starts one further.
    if (picked && fcurrent < n - 1) {
      ++fcurrent;
      WaitForJobsBelow(low + 1);
      continue;
    }
    // The end of the list, or nothing left to pick but thumbs in the pool: once the pool runs low
    // (or, with nothing picked, once a job ends) the list is looked at again from the top.
    const int32_t left = Outstanding();
    if (left > 0) {
      WaitForJobsBelow(picked ? low + 1 : left);
      fcurrent = 0;
      continue;
    }
    // Nothing in the pool: every merge was queued before this call, which so sees them all.
    if (!Sync([&] {
          n = fBrowser->ThumbsCount_Total();
          // A result dropped because the list changed leaves its thumb unexplored, and the loop
          // then makes another pass.
          CheckAllExplored();
        }))
      break;
    fcurrent = 0;
  }
  if (fCacheOn && fCache) fCache->FlushQueued();
  fRunning = false;
  if (!fTerminated) {
    Sync([this] {
      fRunningSynch = false;
      if (OnDebug) OnDebug(this);
      if (OnAllThumbsLoaded) OnAllThumbsLoaded(this);
      if (fBrowser && fBrowser->OnfinishedLoading) fBrowser->OnfinishedLoading(fBrowser);
    });
  }
  WaitForJobs();
  // A stopped loop can end with jobs still running; what they queued for the cache is written
  // here.
  if (fCacheOn && fCache) fCache->FlushQueued();
  fExploreThumbs.clear();
  fExploreReaders.clear();
  fFinished = true;
}

// Moves the pick to the screen by searching the visible thumbs, from the top displayed one down,
// for the first neither merged nor in the pool. If there is none, or the current thumb is not
// visible, the pick goes on from fcurrent, which gives thumbs above the screen their turn.
void TThumbsLoader::PickStart() {
  fsuggestedcurrent = fcurrent;
  TThumbEx* cur = fBrowser->Thumbat_AbsoluteIdx(fcurrent);
  if (!cur || !cur->Visible()) return;
  const auto& vis = fBrowser->VisibleThumbs();
  for (int32_t i = std::max(0, fBrowser->TopDisplayedThumbIdx()); i < static_cast<int32_t>(vis.size()); ++i) {
    // Thumbs in the pool are left out: with the screen's last thumbs loading, the rest of the list goes on.
    if (!vis[static_cast<size_t>(i)]->Adjourned() && !fInFlight.count(vis[static_cast<size_t>(i)]->UniqueID())) {
      fsuggestedcurrent = fBrowser->GetAbsoluteIdx(vis[static_cast<size_t>(i)]);
      break;
    }
  }
  LoadingRange.StartRange = fsuggestedcurrent;
}

void TThumbsLoader::PickBatch(int32_t Room) {
  fExploreThumbs.clear();
  fExploreReaders.clear();
  int32_t last = -1;
  const int32_t total = fBrowser->ThumbsCount_Total();
  for (int32_t i = std::max(0, fcurrent); i < total && static_cast<int32_t>(fExploreThumbs.size()) < Room; ++i) {
    last = i;
    TThumbEx* t = fBrowser->Thumbat_AbsoluteIdx(i);
    // The insert both tests and records: it fails for a thumb already in the pool.
    if (t->Explored() || !fInFlight.insert(t->UniqueID()).second) continue;
    auto copy = std::make_shared<TThumbEx>(nullptr, t->Visible());
    copy->Assign(*t);
    copy->ClearEvents();  // nothing fires on a load thread
    // The ID and the index in ThumbTag let MergeThumb find the thumb again and notice when another
    // has taken its place.
    copy->SetUniqueID(t->UniqueID());
    copy->ThumbTag = i;
    fExploreReaders.push_back(fBrowser->ReaderForExtension(copy->SourceFileExtension()));
    fExploreThumbs.push_back(std::move(copy));
  }
  // Room 2 from index 10, with 10 already explored, picks 11 and 12 and leaves fcurrent at 12.
  // Without room fcurrent is unchanged.
  if (last >= 0) fcurrent = last;
}

void TThumbsLoader::LaunchBatch() {
  if (fExploreThumbs.empty()) return;
  // The cached thumbnails of the pick in one query; the load threads decode them.
  std::unordered_map<std::string, TTB_CacheRecord> cached;
  if (fCacheOn && fCache) {
    std::vector<std::string> keys;
    for (const auto& c : fExploreThumbs)
      if (c->SourceType() == st_File) keys.push_back(c->Unique_Name());
    cached = fCache->ReadRecords(keys);
  }
  {
    std::lock_guard<std::mutex> lk(fJobsM);
    // Raised for the whole batch before the first Submit, as a quick job could otherwise count
    // down before it was counted.
    fOutstanding += static_cast<int32_t>(fExploreThumbs.size());
  }
  for (size_t i = 0; i < fExploreThumbs.size(); ++i) {
    std::shared_ptr<TThumbEx> copy = fExploreThumbs[i];
    std::shared_ptr<const TTB_CacheRecord> rec;
    auto it = cached.find(copy->Unique_Name());
    // A name the query did not find is written to the cache with others in one transaction.
    const bool absent = fCacheOn && it == cached.end();
    // A record that is not complete for this off-screen size is not handed on; rec stays null and
    // the job reads the source file.
    if (it != cached.end() && copy->SourceType() == st_File &&
        TTB_ThumbCache::RecordState(it->second, copy->SizeOffScreen()) == dbrsComplete)
      rec = std::make_shared<const TTB_CacheRecord>(std::move(it->second));
    fPool->Submit([this, copy, rec, absent, reader = fExploreReaders[i]] {
      if (!fTerminated) {
        TB_LoadThumbCopy(copy.get(), copy->SourceFileName(), rec.get(), fCacheOn, fCacheOn ? fCache.get() : nullptr,
                         TBCriticalSection.get(), reader, absent);
        // The merge runs later on the user-interface thread; dropped once the gate is closed.
        TTB_SyncGate::Post(fGate, [this, copy] { MergeThumb(copy.get(), copy->ThumbTag); });
      }
      {
        // Counted down after the Post, and for skipped jobs too, so a count of 0 means no merge is
        // still to be queued.
        std::lock_guard<std::mutex> lk(fJobsM);
        --fOutstanding;
      }
      fJobsCV.notify_all();
    });
  }
}

void TThumbsLoader::WaitForJobs() { WaitForJobsBelow(1); }

// Count must be at least 1: the number of jobs does not go below 0, so a wait with 0 would not
// end.
void TThumbsLoader::WaitForJobsBelow(int32_t Count) {
  // Jobs of a stopped loader skip their work, so this wait is short then too.
  std::unique_lock<std::mutex> lk(fJobsM);
  fJobsCV.wait(lk, [this, Count] { return fOutstanding < Count; });
}

int32_t TThumbsLoader::Outstanding() {
  std::lock_guard<std::mutex> lk(fJobsM);
  return fOutstanding;
}

void TThumbsLoader::MergeThumb(TThumbEx* Copy, int32_t Index) {
  if (fTerminated) return;  // a handler stopped this run: the rest is dropped
  // Done before the list checks below, so that a thumb whose result is dropped can be picked
  // again.
  fInFlight.erase(Copy->UniqueID());
  Copy->SetExplored(true);
  TThumbEx* t = fBrowser->Thumbat_AbsoluteIdx(Index);
  if (!t) return;
  // The list changed while the thumb loaded: the result is dropped, the thumb loads later.
  if (t->UniqueID() != Copy->UniqueID()) return;
  // Set even when the file gave no picture; otherwise Execute would load that thumb again on every
  // pass.
  t->SetExplored(true);
  if (t->SizeOnScreen() != Copy->SizeOnScreen()) Copy->SetSizeOnScreen(t->SizeOnScreen());
  t->MergeLoaded(*Copy);
  t->SetRotated(Copy->RotateMode());
  t->SetAdjourned(true);
  if (OnThumbLoaded) OnThumbLoaded(this, Index);
}

// An empty list counts as explored, which ends the loop in Execute.
void TThumbsLoader::CheckAllExplored() {
  fAllExplored = true;
  for (const auto& t : fBrowser->Thumbs())
    if (!t->Explored()) {
      fAllExplored = false;
      break;
    }
}
