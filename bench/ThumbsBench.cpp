// Browsing a folder until every thumb is loaded (the loader's batches of 4 load threads, reduced
// JPEG decoding), with the thumbnail cache off and, as a further figure, from a filled cache.
// ZL_BENCH_THUMBS names the folder (bench/thumbs-vs-vips.sh makes one); without it these
// benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "browser/ThumbsBrowser.h"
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

void BrowseOnce(const std::string& Folder, const std::string& CacheDir, size_t& Thumbs) {
  TThumbsBrowser b;
  QEventLoop loop;
  bool done = false;
  b.OnfinishedLoading = [&](TObject*) {
    done = true;
    loop.quit();
  };
  if (!CacheDir.empty()) {
    b.SetDBLocation(CacheDir);
    b.SetDBActive(true);
  }
  b.StartBrowsing(Folder);
  // The event loop delivers the loader's calls, as the program's own loop does.
  if (!done && b.ThumbsCount_Total() > 0) loop.exec();
  Thumbs = static_cast<size_t>(b.ThumbsCount_Total());
}

void BM_ThumbsBrowse(benchmark::State& state, bool Cached) {
  const char* folder = std::getenv("ZL_BENCH_THUMBS");
  if (!folder) {
    state.SkipWithError("ZL_BENCH_THUMBS is not set");
    return;
  }
  EnsureApp();
  std::string cache;
  size_t n = 0;
  if (Cached) {
    cache = std::filesystem::temp_directory_path().string() + "/zl_bench_thumbs_cache";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    BrowseOnce(folder, cache, n);  // fills the cache
  }
  for (auto _ : state) BrowseOnce(folder, cache, n);
  state.counters["thumbs"] = static_cast<double>(n);
  if (Cached) std::filesystem::remove_all(cache);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ThumbsBrowse, NoCache, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ThumbsBrowse, FromCache, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
