#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "BrowserTestUtil.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsLoadThreads.h"
#include "browser/ThumbsLoader.h"
#include "imaging/core/ParallelRows.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/io/PixoIO.h"

using namespace brtest;

namespace {

// The browser as a window would drive it: the repaint hooks record what the loader merged.
class TTestBrowser : public TThumbsBrowser {
public:
  std::vector<int32_t> merged;  // absolute indexes, in merge order
  std::function<void(int32_t)> onMerge;
  void PaintThumb(int32_t Idx, bool) override {
    TThumbEx* t = Thumbat(Idx);
    const int32_t abs = t ? GetAbsoluteIdx(t) : -1;
    merged.push_back(abs);
    if (onMerge) onMerge(abs);
  }
};

// Picture k of a folder: (10 + k) x (8 + k), so a thumb shows which file it came from.
void MakePictures(const std::string& Folder, int Count, const char* Ext = "png") {
  for (int k = 0; k < Count; ++k) {
    TPxBitmap b(10 + k, 8 + k, px24RGB);
    b.Fill(40.0 * (k % 6));
    auto io = TPixoIO::CreateFromBitmap(&b);
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.%s", k, Ext);
    io->SaveToFile(Folder + "/" + name);
    ASSERT_FALSE(io->Aborting());
  }
}

// The calling thread held to one core, and so the threads it starts (the browser's load pool and
// loader): the program as it runs on a one-core machine, where jobs end in the order handed over.
struct TOneCore {
  cpu_set_t old;
  TOneCore() {
    sched_getaffinity(0, sizeof old, &old);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &old)) {
        CPU_SET(c, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~TOneCore() { sched_setaffinity(0, sizeof old, &old); }
};

struct TRun {
  bool initialized = false, finished = false;
  void Hook(TThumbsBrowser& B) {
    B.OnInitialized = [this](TObject*, TTB_Browser_Mode) { initialized = true; };
    B.OnfinishedLoading = [this](TObject*) { finished = true; };
  }
};

// Splits the merge order into the pages handed over and sorts each.
std::vector<std::vector<int32_t>> Batches(const std::vector<int32_t>& Merged, const std::vector<size_t>& Sizes) {
  std::vector<std::vector<int32_t>> out;
  size_t pos = 0;
  for (size_t n : Sizes) {
    if (pos + n > Merged.size()) break;
    std::vector<int32_t> b(Merged.begin() + pos, Merged.begin() + pos + n);
    std::sort(b.begin(), b.end());
    out.push_back(b);
    pos += n;
  }
  return out;
}

}  // namespace

// On one core the thumbs merge in the order the loader hands them over: a page from the start, then,
// each time the pool runs down, the next from the top displayed thumb on, then the ones left above it.
TEST(ThumbsLoader, PagesFromTheTopDisplayedThumb) {
  constexpr int32_t P = TThumbsLoader::PageSize;
  constexpr int32_t N = 2 * P + 2;
  static_assert(N <= 100, "picture names hold two digits");
  auto range = [](int32_t From, int32_t To) {
    std::vector<int32_t> v;
    for (int32_t i = From; i < To; ++i) v.push_back(i);
    return v;
  };
  struct Case {
    int scrollTo;  // top displayed visible index set at the first merge; -1 none
    std::vector<std::vector<int32_t>> pages;
    std::vector<size_t> sizes;
  } cases[] = {
      {-1, {range(0, P), range(P, 2 * P), range(2 * P, N)}, {size_t(P), size_t(P), 2}},
      // After the first page the loader turns to the top displayed thumb, then wraps to the rest.
      {P + 10, {range(0, P), range(P + 10, N), range(P, P + 10)}, {size_t(P), size_t(N - P - 10), 10}},
  };
  TScratch s;
  MakePictures(s.Path(), N);
  for (const Case& c : cases) {
    TOneCore core;
    TTestBrowser b;
    TRun run;
    run.Hook(b);
    if (c.scrollTo >= 0)
      b.onMerge = [&](int32_t) {
        if (b.merged.size() == 1) b.SetTopDisplayedThumbIdx(c.scrollTo);
      };
    b.StartBrowsing(s.Path());
    EXPECT_TRUE(run.initialized);  // the listing ran before StartBrowsing returned
    EXPECT_EQ(b.ThumbsCount(), N);
    ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
    ASSERT_EQ(b.merged.size(), size_t(N));
    EXPECT_EQ(Batches(b.merged, c.sizes), c.pages) << "scroll " << c.scrollTo;
    for (int k = 0; k < N; ++k) {
      TThumbEx* t = b.Thumbat(k);
      EXPECT_EQ(t->PxBitmap()->Width(), std::min(10 + k, 100));  // thumbnails of 100 at most
      EXPECT_TRUE(t->Explored() && t->Adjourned());
    }
  }
}

TEST(ThumbsLoader, EmptyFolderFiresOnlyInitialized) {
  TScratch s;
  TTestBrowser b;
  TRun run;
  run.Hook(b);
  b.StartBrowsing(s.Path());
  EXPECT_TRUE(run.initialized);
  ASSERT_TRUE(WaitUntil([&] { return b.Loader() && b.Loader()->Finished(); }));
  ProcessMessages();
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(b.ThumbsCount_Total(), 0);
}

TEST(ThumbsLoader, ThumbsDeletedMidBatchDropTheirMerges) {
  TScratch s;
  MakePictures(s.Path(), 10);
  TTestBrowser b;
  TRun run;
  run.Hook(b);
  b.onMerge = [&](int32_t) {
    if (b.merged.size() == 1) b.DeleteThumbAt(0);  // every later result of this batch is out of place
  };
  b.StartBrowsing(s.Path());
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  ASSERT_EQ(b.ThumbsCount(), 9);
  for (int v = 0; v < 9; ++v) {
    TThumbEx* t = b.Thumbat(v);
    const int k = std::stoi(t->SourceFileNameShort().substr(1, 2));
    EXPECT_EQ(t->PxBitmap()->Width(), 10 + k) << t->SourceFileNameShort();  // its own picture, not a neighbour's
  }
}

TEST(ThumbsLoader, SecondBrowseMatchesFilesAndDropsVanishedOnes) {
  TScratch s;
  MakePictures(s.Path(), 5);
  TTestBrowser b;
  TRun run;
  run.Hook(b);
  b.StartBrowsing(s.Path());
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  TThumbEx* kept = b.Thumbat(1);
  std::filesystem::remove(s.Path("p03.png"));
  run.finished = false;
  b.RefreshFiles();
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  EXPECT_EQ(b.ThumbsCount_Total(), 4);
  EXPECT_EQ(b.Thumbat(1), kept);  // matched, not made again
  EXPECT_EQ(b.GetThumbIdxbyFileName(s.Path("p03.png")), -1);
  EXPECT_EQ(b.BrowsedPaths().Count(), 1);
}

TEST(ThumbsLoader, StoppingAndDestroyingWhileWorkersRunAreClean) {
  TScratch s;
  MakePictures(s.Path(), 40);
  for (int round = 0; round < 3; ++round) {
    auto b = std::make_unique<TTestBrowser>();
    TRun run;
    run.Hook(*b);
    b->StartBrowsing(s.Path());
    b->StopBrowsing();  // its late results are dropped
    b->StartBrowsing(s.Path());
    if (round == 1) {
      ASSERT_TRUE(WaitUntil([&] { return b->merged.size() >= 2; }));
    }
    if (round == 2) {
      b->StopBrowsing();
      b->ClearThumbs(true);
    }
    b.reset();  // destroyed with the loader and its workers running
    ProcessMessages();
  }
}

TEST(ThumbsLoader, LoadPoolJobsKeepTheirPictureWorkOnTheirOwnThread) {
  // The pool runs a thread per core: a job's resampling or decoding split over the cores again would
  // start threads per thumbnail that only compete with the pool's own.
  struct TCores {
    int32_t saved = PxGetCoresCount();
    TCores() { PxGetGlobalSettings()->SetDefaultCoresCount(4); }
    ~TCores() { PxGetGlobalSettings()->SetDefaultCoresCount(saved); }
  } cores;
  int32_t seen = 0;
  std::set<std::thread::id> threads;
  std::thread::id job;
  {
    TTB_LoadPool pool(2);
    pool.Submit([&] {
      seen = PxGetCoresCount();
      job = std::this_thread::get_id();
      std::mutex m;
      ParallelRows(8, 1, [&](int32_t, int32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> g(m);
        threads.insert(std::this_thread::get_id());
      });
    });
  }  // runs the job, then joins
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(threads, std::set<std::thread::id>{job});
  EXPECT_EQ(PxGetCoresCount(), 4);  // elsewhere the work is shared out as before
}

TEST(ThumbsLoader, ScannerHandsOverInPortions) {
  TScratch s;
  for (int i = 0; i < 2500; ++i) {
    WriteFileBytes(s.Path("f" + std::to_string(i) + ".jpg"), std::string());
  }
  WriteFileBytes(s.Path("skip.txt"), std::string());
  TThumbsBrowser_ScanFilesThread scan;
  std::vector<std::pair<size_t, bool>> portions;
  scan.AssignFileScanParams({s.Path()}, 1000);
  scan.fScanfiles_CheckFileExt_Supported = [](bool& r, const std::string& e) { r = TB_ExtInList(e, TB_ReadableExt); };
  scan.fScanfiles_CheckFileExt_InFilter = [](bool& r, const std::string&) { r = true; };
  scan.fScanfiles_Get_Event = [&](TTB_ScanRecords& recs, bool term) {
    portions.emplace_back(recs.size(), term);
    return true;
  };
  scan.Start(false);
  ASSERT_TRUE(WaitUntil([&] { return scan.Finished(); }));
  scan.WaitFor();
  const std::vector<std::pair<size_t, bool>> want = {{1000, false}, {1000, false}, {500, true}};
  EXPECT_EQ(portions, want);
  EXPECT_FALSE(scan.GetRunning());
}

TEST(ThumbsLoader, RecursiveBrowsingFollowsNoLinkToAFolder) {
  TScratch s;
  std::filesystem::create_directories(s.Path("a/b"));
  MakePictures(s.Path("a"), 2);
  MakePictures(s.Path("a/b"), 3);
  std::filesystem::create_directory_symlink(s.Path("a"), s.Path("a/b/loop"));
  TTestBrowser b;
  TRun run;
  run.Hook(b);
  b.StartBrowsingRecursively(s.Path("a"));
  ASSERT_TRUE(WaitUntil([&] { return b.Scanner() && b.Scanner()->Finished() && run.finished; }));
  EXPECT_EQ(b.ThumbsCount_Total(), 5);
  EXPECT_TRUE(b.InPaths(s.Path("a/b/p00.png")));
  EXPECT_FALSE(b.InPaths(s.Path("a/b/loop/p00.png")));
}

TEST(ThumbsLoader, FileListsCustomReadersAndSettings) {
  TScratch s;
  std::filesystem::create_directory(s.Path("d"));
  MakePictures(s.Path("d"), 3);
  MakePictures(s.Path(), 1);
  WriteFileBytes(s.Path("x.zzz"), std::string("custom"));
  TTestBrowser b;
  TRun run;
  run.Hook(b);
  TTB_Browser_FileFormat fmt;
  fmt.Extension = ".ZZZ";
  fmt.Description = "Custom";
  int calls = 0;
  fmt.ReaderFunction = [&](bool& canSave, TPxBitmap* bmp, const std::string& name, int32_t idx) {
    ++calls;  // runs on a load thread under the loader's general lock
    canSave = false;
    bmp->Allocate(30, 12, px24RGB);
    bmp->Fill(128);
    return name.size() > 4 && idx == 0;
  };
  b.AddCustomFileFormatRead(fmt);
  EXPECT_TRUE(b.IsFileExtSupported_Read(".zzz"));
  EXPECT_TRUE(b.IsUserFormat(".Zzz"));
  EXPECT_FALSE(b.IsFileExtSupported_Write(".zzz"));
  b.SetAllowCustomformat_ExternalReader(true);  // starts a run over the browsed paths (none yet)
  ASSERT_TRUE(WaitUntil([&] { return b.Loader() && b.Loader()->Finished(); }));
  // A file, a folder and a missing name: the file, the folder's pictures, nothing for the rest.
  TStringList list;
  list.Add(s.Path("p00.png"));
  list.Add(s.Path("d"));
  list.Add(s.Path("missing.png"));
  list.Add(s.Path("x.zzz"));
  b.StartBrowsing(&list);
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  EXPECT_EQ(b.ThumbsCount_Total(), 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(b.GetThumbIdxbyFileName(s.Path("X.ZZZ")), -1);  // whole names are exact here
  const int32_t z = b.GetThumbIdxbyFileName(s.Path("x.zzz"));
  ASSERT_GE(z, 0);
  EXPECT_EQ(b.Thumbat(z)->PxBitmap()->Width(), 30);
  EXPECT_FALSE(b.Thumbat(z)->CanSaveToDB());
  EXPECT_TRUE(b.InPaths(s.Path("d/p01.png")));
  EXPECT_FALSE(b.InPaths(s.Path("D/p01.png")));  // paths are exact here
  // Settings: the same off-screen size keeps the thumbs, another clears them and the paths.
  b.SetBuffer_ThumbSize(100);
  EXPECT_EQ(b.ThumbsCount_Total(), 5);
  b.SetBuffer_ThumbSize(120);
  EXPECT_EQ(b.ThumbsCount_Total(), 0);
  EXPECT_EQ(b.BrowsedPaths().Count(), 0);
  const std::string loc = b.DBLocation();
  b.SetDBLocation(s.Path("no/such/folder"));
  EXPECT_EQ(b.DBLocation(), loc);
}

TEST(ThumbsLoader, PreviewThreadDeliversThroughAGateItsReceiverCloses) {
  TScratch s;
  MakePictures(s.Path(), 2);
  auto forgotten = std::make_shared<std::atomic<bool>>(false);
  auto gate1 = TThumbsBrowser_LoadPicThread::Launch(s.Path("p00.png"), [forgotten](TPxBitmap*, const std::string&) {
    *forgotten = true;  // must never run: its receiver closed the gate
  });
  gate1->Close();
  int width = 0;
  std::string name;
  auto gate2 = TThumbsBrowser_LoadPicThread::Launch(s.Path("p01.png"), [&](TPxBitmap* p, const std::string& n) {
    width = p->Width();  // the receiver copies what it needs; the thread frees the picture
    name = n;
  });
  ASSERT_TRUE(WaitUntil([&] { return !name.empty(); }));
  EXPECT_EQ(width, 11);
  EXPECT_EQ(name, s.Path("p01.png"));
  EXPECT_FALSE(*forgotten);
  gate2->Close();
}

// The chosen order holds through searches and refreshes: both rebuild the visible list from all thumbs,
// which hold the same order.
TEST(ThumbsLoader, SortOrderHoldsThroughSearchesAndRefreshes) {
  TScratch s;
  MakePictures(s.Path(), 5);
  // Sizes in another order than the names (a PNG reader stops at its end chunk).
  const int extra[5] = {3000, 1000, 4000, 2000, 0};
  for (int k = 0; k < 5; ++k) {
    const std::string f = s.Path("p0" + std::to_string(k) + ".png");
    std::vector<uint8_t> bytes = ReadFileBytes(f);
    bytes.resize(bytes.size() + extra[k], 0);
    WriteFileBytes(f, bytes);
  }
  TTestBrowser b;
  TRun run;
  run.Hook(b);
  b.StartBrowsing(s.Path());
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  auto visible = [&] {
    std::string r;
    for (TThumbEx* t : b.VisibleThumbs()) r += (r.empty() ? "" : " ") + t->SourceFileNameShort();
    return r;
  };
  ASSERT_EQ(visible(), "p00.png p01.png p02.png p03.png p04.png");
  b.SetSortType(stSizeD);
  EXPECT_EQ(visible(), "p02.png p00.png p03.png p01.png p04.png");
  std::string hide;
  b.OnItemSearchCompare = [&](TThumbEx* t, int32_t, bool& r) { r = t->SourceFileNameShort() != hide; };
  hide = "p01.png";
  b.Search();
  EXPECT_EQ(visible(), "p02.png p00.png p03.png p04.png");
  hide.clear();
  b.Search();
  EXPECT_EQ(visible(), "p02.png p00.png p03.png p01.png p04.png");
  b.SetFilter("*.png");
  EXPECT_EQ(visible(), "p02.png p00.png p03.png p01.png p04.png");

  b.SetSortType(stNameNaturalD);
  EXPECT_EQ(visible(), "p04.png p03.png p02.png p01.png p00.png");
  std::filesystem::remove(s.Path("p03.png"));
  run.finished = false;
  b.RefreshFiles();
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  EXPECT_EQ(visible(), "p04.png p02.png p01.png p00.png");
  EXPECT_EQ(b.SortType(), stNameNaturalD);
}
