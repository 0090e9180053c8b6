// "Invert" through the plug-in host (runner process, shared memory, write-back) on a 6000 x 4000
// picture, as a Linux test plug-in in the native runner and as a Windows test plug-in in the
// Windows runner under Wine; bench/plugins-vs-vips.sh sets vips invert beside it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins8bf/PSFilterHostEngine.h"
#include "plugins8bf/PSPIPL.h"

namespace {

void InvertThroughHost(benchmark::State& State, const char* Folder, const char* Target) {
  const auto plugins = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / Folder;
  TPSPluginList list;
  list.ReadPluginInfo((plugins / "invert.8bf").string());
  if (list.Count() < 1) {
    State.SkipWithError((std::string("invert.8bf not built (target ") + Target + ")").c_str());
    return;
  }
  if (list.GetManager(0)->Machine() != 0) {
    if (PSRunner_Wine().empty()) {
      State.SkipWithError("no Wine");
      return;
    }
    PSRunner_SetWinePrefix((plugins.parent_path() / "wine-prefix").string());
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

void BM_PluginHost_Invert(benchmark::State& State) { InvertThroughHost(State, "plugins", "zl_test_plugins"); }
BENCHMARK(BM_PluginHost_Invert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PluginHost_InvertWindows(benchmark::State& State) {
  InvertThroughHost(State, "plugins-win", "zl_test_plugins_win");
}
BENCHMARK(BM_PluginHost_InvertWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick for the two above on a shared machine: one plain copy of the picture's bytes
// (6000 x 4000 x 4), measured in the same run.
void BM_PluginHost_Memcpy24MP(benchmark::State& State) {
  std::vector<uint8_t> from(size_t{6000} * 4000 * 4, 7), to(from.size());
  for (auto _ : State) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * int64_t(from.size()));
}
BENCHMARK(BM_PluginHost_Memcpy24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
