// "Invert" through the plug-in host (runner process, shared memory, write-back) on a 6000 x 4000
// picture; bench/plugins-vs-vips.sh sets vips invert beside it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "plugins8bf/PSFilterHostEngine.h"
#include "plugins8bf/PSPIPL.h"

namespace {

void BM_PluginHost_Invert(benchmark::State& State) {
  const auto plugins = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "plugins";
  TPSPluginList list;
  list.ReadPluginInfo((plugins / "invert.8bf").string());
  if (list.Count() != 1) {
    State.SkipWithError("invert.8bf not built (target zl_test_plugins)");
    return;
  }
  TBitmap32 picture;
  picture.SetSize(6000, 4000);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    TColor32* row = picture.ScanLine(y);
    for (int32_t x = 0; x < picture.Width(); ++x) row[x] = Color32(uint8_t(x), uint8_t(y), uint8_t(x ^ y));
  }
  TPSFilterHostEngine host;
  host.SetBuffer(&picture);
  host.InBuffer().Assign(picture);
  if (!host.LoadPlugin(list.GetManager(0))) {
    State.SkipWithError("the runner could not load invert.8bf");
    return;
  }
  for (auto _ : State) {
    const bool ok = host.ExecuteFilter();
    benchmark::DoNotOptimize(ok);
  }
  host.UnloadPlugin();
  State.SetItemsProcessed(State.iterations() * int64_t{6000} * 4000);
}
BENCHMARK(BM_PluginHost_Invert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
