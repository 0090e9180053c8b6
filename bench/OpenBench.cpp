// A photo opened as a user opens one, to the painted picture: the file named to the main window
// (as a command-line argument or File > Open names it), the project made and the display painted.
// 24- and 100-megapixel JPEG, PNG and TIFF files from the folder ZL_BENCH_OPEN_DIR, named
// open-24.jpg, open-100.png and so on (bench/open-vs-vips.sh makes them and sets the figures
// beside vips decoding the same files). The picture's first undo copy, written on a thread of its
// own meanwhile, is waited for and the project closed between runs, outside the timing.
// BM_OpenOnce opens one file once, its first undo copy included, for the script's peak memory;
// BM_OpenNothing starts the window alone, the baseline of that peak.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchMainWindow.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/FormMain_Zarvo.h"

namespace {

constexpr const char* kExt[] = {"jpg", "png", "tif"};

std::string OpenFile(int64_t Format, int64_t Megapixels) {
  const char* dir = std::getenv("ZL_BENCH_OPEN_DIR");
  if (!dir || Format < 0 || Format > 2) return {};
  const std::string f = std::string(dir) + "/open-" + std::to_string(Megapixels) + "." + kExt[Format];
  std::error_code ec;
  return std::filesystem::is_regular_file(f, ec) ? f : std::string();
}

// Opens the file and waits until the window has painted it; false when no project came of it.
bool OpenAndPaint(TFormMain_Zarvo* W, const std::string& File) {
  const int32_t before = ProjectsShell->Numproj();
  TStringList names;
  names.Add(File);
  W->processparameters(names, false, true);
  QApplication::processEvents();
  W->repaint();
  return ProjectsShell->Numproj() > before;
}

void BM_Open(benchmark::State& State) {
  const std::string file = OpenFile(State.range(0), State.range(1));
  if (file.empty()) {
    State.SkipWithError("set ZL_BENCH_OPEN_DIR to the folder of bench/open-vs-vips.sh's pictures");
    return;
  }
  TFormMain_Zarvo* w = bench::MainWindow();
  bench::CloseAll(w);
  for (auto _ : State) {
    if (!OpenAndPaint(w, file)) {
      State.SkipWithError("the file did not open");
      break;
    }
    State.PauseTiming();
    WaitForBackgroundSaves();
    bench::CloseAll(w);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * State.range(1) * 1000000);
}
BENCHMARK(BM_Open)
    ->ArgsProduct({{0, 1, 2}, {24, 100}})
    ->ArgNames({"format", "mp"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenOnce(benchmark::State& State) {
  const std::string file = OpenFile(State.range(0), State.range(1));
  if (file.empty()) {
    State.SkipWithError("set ZL_BENCH_OPEN_DIR to the folder of bench/open-vs-vips.sh's pictures");
    return;
  }
  TFormMain_Zarvo* w = bench::MainWindow();
  for (auto _ : State) {
    if (!OpenAndPaint(w, file)) State.SkipWithError("the file did not open");
    WaitForBackgroundSaves();
  }
}
BENCHMARK(BM_OpenOnce)
    ->ArgsProduct({{0, 1, 2}, {24, 100}})
    ->ArgNames({"format", "mp"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenNothing(benchmark::State& State) {
  TFormMain_Zarvo* w = bench::MainWindow();
  for (auto _ : State) benchmark::DoNotOptimize(w);
}
BENCHMARK(BM_OpenNothing)->Iterations(1);

}  // namespace
