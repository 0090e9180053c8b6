// Browsing a folder with the thumbnails browser (the loader keeping the browser's load pool topped up,
// reduced JPEG decoding), to the last thumbnail: cold (empty thumbnail cache, which the run fills),
// warm (every thumbnail cached) and without the cache; the first page of a warm folder; and the
// peak memory of a browse. The folders come from bench/thumbs-vs-vips.sh, which makes them:
// ZL_BENCH_THUMBS_SMALL (2,000 JPEGs of 640 x 480), ZL_BENCH_THUMBS_LARGE (200 of 12 MP) and
// ZL_BENCH_THUMBS_MANY (10,000 small ones, for memory); a benchmark whose folder is not set is skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsLoader.h"
#include "platform/Messages.h"

namespace {

// The loader reaches the browser through the main thread's event loop.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "zl_bench";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroying it after Qt's own globals would crash at exit.
  static QCoreApplication* app = nullptr;
  if (!QCoreApplication::instance()) app = new QCoreApplication(argc, argv);
  (void)app;
}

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

// One browse until the last thumbnail (FirstPage: until the first page is painted); the seconds.
double BrowseOnce(const std::string& Folder, const std::string& CacheDir, bool FirstPage, size_t& Thumbs) {
  TPageBrowser b;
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
  return s;
}

enum TMode { mNoCache, mCold, mWarm, mFirstPage };

void BM_ThumbsBrowse(benchmark::State& state, const char* Env, TMode Mode) {
  const char* folder = std::getenv(Env);
  if (!folder) {
    state.SkipWithError((std::string(Env) + " is not set").c_str());
    return;
  }
  EnsureApp();
  const std::string cache = std::filesystem::temp_directory_path().string() + "/zl_bench_thumbs_cache";
  size_t n = 0;
  auto freshCache = [&] {
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
  };
  if (Mode == mWarm || Mode == mFirstPage) {
    freshCache();
    BrowseOnce(folder, cache, false, n);  // fills the cache
  }
  for (auto _ : state) {
    if (Mode == mCold) {
      state.PauseTiming();
      freshCache();
      state.ResumeTiming();
    }
    const double s = BrowseOnce(folder, Mode == mNoCache ? std::string() : cache, Mode == mFirstPage, n);
    state.SetIterationTime(s);
  }
  state.counters["thumbs"] = static_cast<double>(n);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;  // of the whole process so far
  if (Mode != mNoCache) std::filesystem::remove_all(cache);
}

}  // namespace

#define ZL_THUMBS(Name, Env, Mode) \
  BENCHMARK_CAPTURE(BM_ThumbsBrowse, Name, Env, Mode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)

ZL_THUMBS(Small_Cold, "ZL_BENCH_THUMBS_SMALL", mCold);
ZL_THUMBS(Small_Warm, "ZL_BENCH_THUMBS_SMALL", mWarm);
ZL_THUMBS(Small_NoCache, "ZL_BENCH_THUMBS_SMALL", mNoCache);
ZL_THUMBS(Small_FirstPageWarm, "ZL_BENCH_THUMBS_SMALL", mFirstPage);
ZL_THUMBS(Large_Cold, "ZL_BENCH_THUMBS_LARGE", mCold);
ZL_THUMBS(Many_Cold, "ZL_BENCH_THUMBS_MANY", mCold);
