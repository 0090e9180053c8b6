// Browsing a folder with the thumbnails browser (the loader keeping the browser's load pool topped up,
// reduced JPEG decoding), to the last thumbnail: cold (empty thumbnail cache, which the run fills),
// warm (every thumbnail cached) and without the cache; the first page of a warm folder; and the
// peak memory of a browse. The folders come from bench/thumbs-vs-vips.sh, which makes them:
// ZL_BENCH_THUMBS_SMALL (2,000 JPEGs of 640 x 480), ZL_BENCH_THUMBS_LARGE (200 of 12 MP) and
// ZL_BENCH_THUMBS_MANY (10,000 small ones, for memory); a benchmark whose folder is not set is skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsCache.h"
#include "browser/ThumbsLoader.h"
#include "platform/Messages.h"

namespace {

// Counts the thumbs painted among the first page (absolute indexes below Page).
class TPageBrowser : public TThumbsBrowser {
public:
  int32_t Page = 0, Painted = 0;
  std::function<void()> OnPage;
  void PaintThumb(int32_t Idx, bool Immediate) override {
    TThumbsBrowser::PaintThumb(Idx, Immediate);
    if (Idx >= 0 && Idx < Page && ++Painted == Page && OnPage) OnPage();
  }
};

// FNV-1a over the thumbnails' pixels in the browser's order and over their cached JPEGs: the same
// figure from two builds shows that both made the same outputs. 32 bits, so a counter holds it exactly.
uint32_t OutputHash(TThumbsBrowser& B) {
  uint32_t h = 2166136261u;
  auto add = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  };
  std::vector<std::string> keys;
  for (const auto& t : B.Thumbs()) {
    TPxBitmap* pic = t->PxBitmap();
    const int32_t size[2] = {pic->Width(), pic->Height()};
    add(reinterpret_cast<const uint8_t*>(size), sizeof size);
    if (pic->PixelFormat() == px24RGB)
      for (int32_t y = 0; y < pic->Height(); ++y)
        add(static_cast<const uint8_t*>(pic->GetScanLine(y)), static_cast<size_t>(pic->Width()) * 3);
    keys.push_back(t->Unique_Name());
  }
  if (B.Cache() && B.Cache()->Active()) {
    auto records = B.Cache()->ReadRecords(keys);
    for (const std::string& k : keys) {
      auto it = records.find(k);
      if (it != records.end()) add(it->second.Thumb.data(), it->second.Thumb.size());
    }
  }
  return h;
}

// One browse with thumbnails of Size pixels until the last thumbnail (FirstPage: until the first page
// is painted); the seconds.
double BrowseOnce(const std::string& Folder, const std::string& CacheDir, uint32_t Size, bool FirstPage,
                  size_t& Thumbs, uint32_t* Hash = nullptr) {
  TPageBrowser b;
  b.SetThumbSize(Size);
  b.SetBuffer_ThumbSize(Size);
  QEventLoop loop;
  bool done = false;
  auto finish = [&] {
    done = true;
    loop.quit();
  };
  b.OnfinishedLoading = [&](TObject*) { finish(); };
  if (FirstPage) {
    b.Page = TThumbsLoader::PageSize;
    b.OnPage = finish;
  }
  if (!CacheDir.empty()) {
    b.SetDBLocation(CacheDir);
    b.SetDBActive(true);
  }
  const auto t0 = std::chrono::steady_clock::now();
  b.StartBrowsing(Folder);
  // The event loop delivers the loader's calls, as the program's own loop does.
  if (!done && b.ThumbsCount_Total() > 0) loop.exec();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Thumbs = static_cast<size_t>(b.ThumbsCount_Total());
  if (Hash) *Hash = OutputHash(b);
  return s;
}

enum TMode { mNoCache, mCold, mWarm, mFirstPage };

void BM_ThumbsBrowse(benchmark::State& state, const char* Env, TMode Mode) {
  const char* folder = std::getenv(Env);
  if (!folder) {
    state.SkipWithError((std::string(Env) + " is not set").c_str());
    return;
  }
  bench::App();  // the loader reaches the browser through the main thread's event loop
  const auto size = static_cast<uint32_t>(state.range(0));
  const std::string cache = std::filesystem::temp_directory_path().string() + "/zl_bench_thumbs_cache";
  size_t n = 0;
  uint32_t hash = 0;
  auto freshCache = [&] {
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
  };
  if (Mode == mWarm || Mode == mFirstPage) {
    freshCache();
    BrowseOnce(folder, cache, size, false, n);  // fills the cache
  }
  for (auto _ : state) {
    if (Mode == mCold) {
      state.PauseTiming();
      freshCache();
      state.ResumeTiming();
    }
    const double s = BrowseOnce(folder, Mode == mNoCache ? std::string() : cache, size, Mode == mFirstPage, n,
                                Mode == mCold ? &hash : nullptr);
    state.SetIterationTime(s);
  }
  state.counters["thumbs"] = static_cast<double>(n);
  // Of the thumbnails and their cache records: bench/thumbs-vs-vips.sh prints it, to compare builds.
  if (Mode == mCold) state.counters["out_hash"] = static_cast<double>(hash);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;  // of the whole process so far
  if (Mode != mNoCache) std::filesystem::remove_all(cache);
}

}  // namespace

// The argument is the thumbnail size: 100 (the browser's default) and 180 (the browse window's). At 100 the
// JPEG decoder can scale 640 x 480 by 1/4, at 180 only by 1/2, so the two stress different paths.
#define ZL_THUMBS(Name, Env, Mode)                                                                         \
  BENCHMARK_CAPTURE(BM_ThumbsBrowse, Name, Env, Mode)                                                      \
      ->Arg(100)                                                                                            \
      ->Arg(180)                                                                                            \
      ->Unit(benchmark::kMillisecond)                                                                       \
      ->UseManualTime()                                                                                     \
      ->Iterations(1)

ZL_THUMBS(Small_Cold, "ZL_BENCH_THUMBS_SMALL", mCold);
ZL_THUMBS(Small_Warm, "ZL_BENCH_THUMBS_SMALL", mWarm);
ZL_THUMBS(Small_NoCache, "ZL_BENCH_THUMBS_SMALL", mNoCache);
ZL_THUMBS(Small_FirstPageWarm, "ZL_BENCH_THUMBS_SMALL", mFirstPage);
ZL_THUMBS(Large_Cold, "ZL_BENCH_THUMBS_LARGE", mCold);
ZL_THUMBS(Many_Cold, "ZL_BENCH_THUMBS_MANY", mCold);
