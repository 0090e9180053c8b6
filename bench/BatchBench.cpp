// The batch file run over a folder of pictures: "Resize" (fit into 800 x 800) and "SAVE TO FILE"
// (JPEG, quality 90), as a user's batch over the same files. ZL_BENCH_BATCH names the folder and
// ZL_BENCH_BATCH_OUT the output folder (bench/batch-vs-peers.sh makes both); without them the
// benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "batch/BatchLibrary.h"
#include "batch/BatchRun.h"
#include "editor/core/UReg.h"

namespace {

void BM_BatchResizeSave(benchmark::State& state) {
  const char* folder = std::getenv("ZL_BENCH_BATCH");
  const char* out = std::getenv("ZL_BENCH_BATCH_OUT");
  if (!folder || !out) {
    state.SkipWithError("ZL_BENCH_BATCH or ZL_BENCH_BATCH_OUT is not set");
    return;
  }
  bench::App();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  const std::string resize = Batch_SettingsSection("TFormBatch_Resize"), save = Batch_SettingsSection("TFormBatch_Save");
  Reg_WriteInteger(resize, "Resize_mode", rmFit);
  Reg_WriteInteger(resize, "Size_inpixels_W", 800);
  Reg_WriteInteger(resize, "Size_inpixels_H", 800);
  Reg_WriteString(save, "directory", std::string(out) + "/");
  Reg_WriteString(save, "extension", "jpg");
  Reg_WriteInteger(save, "extension_ix", 1);
  Reg_WriteInteger(save, "KeepOriginalNames", 1);
  Reg_WriteInteger(save, "Overwrite_Existing", 1);
  Reg_WriteInteger(save, "PicQuality", 90);
  size_t failures = 0;
  for (auto _ : state) {
    TBatchFileRun run;
    const TBatchFileRunResult r = run.Run(files, {"Resize", "SAVE TO FILE"});
    failures += r.Failures.size();
  }
  state.counters["pictures"] = static_cast<double>(files.size());
  state.counters["failures"] = static_cast<double>(failures);
}

}  // namespace

BENCHMARK(BM_BatchResizeSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
