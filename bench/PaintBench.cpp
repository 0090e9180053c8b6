// A brush stroke of 1,001 dabs of radius 50 on a 6000 x 4000 image layer, painted by the painting
// thread while this (the user-interface) thread answers its synchronised calls: dabs per second.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_PaintBrush_Types.h"
#include "editor/tools/retouchunit.h"
#include "platform/Messages.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;
// Samples 40 pixels apart (24 across, 32 up or down) at a brush step of 8: five dabs each.
constexpr int32_t kSteps = 200, kDabs = 1 + kSteps * 5;

std::vector<TPoint> ZigZag() {
  std::vector<TPoint> p{{200, 3600}};
  for (int32_t i = 0; i < kSteps; ++i) p.push_back({p.back().X + 24, p.back().Y + (i < kSteps / 2 ? -32 : 32)});
  return p;
}

void BM_PaintStroke(benchmark::State& state) {
  // The brush and the tool keep their settings: keep them out of the user's own.
  static QTemporaryDir config(QDir::tempPath() + "/zl-bench-XXXXXX");
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  IsMainThread();

  TBitmap layer;
  layer.SetPixelFormat(pf32bit);
  layer.SetSize(kW, kH);
  for (int32_t y = 0; y < kH; ++y) {
    auto* p = static_cast<uint8_t*>(layer.ScanLine(y));
    for (int32_t x = 0; x < kW; ++x, p += 4) p[3] = 0;  // opaque white
  }
  ::WorkArea = TRect{0, 0, kW, kH};
  ::CurrentEditMode = emColor;
  ::PaintColor = RGB(200, 40, 10);
  auto brush = std::make_unique<TZarvoBrush>();
  brush->SetRadius(50);
  brush->SetHardness(50);
  brush->SetStepPerc(15);
  TZarvo_EditingTool_PaintBrush tool;
  tool.StopWithNoMove = true;
  tool.Precision = 50;
  const std::vector<TPoint> path = ZigZag();
  Tretouchthread thread;

  for (auto _ : state) {
    state.PauseTiming();
    size_t next = 0;
    thread.OnGetCursorPos = [&] { return path[std::min(next++, path.size() - 1)]; };
    thread.Init(nullptr, &layer, *brush, tool, TRetouchThread_PaintingState{}, path[0].X, path[0].Y);
    state.ResumeTiming();
    thread.Start();
    // Samples come in batches, one per synchronised call: a second batch taken after the path
    // ran out means every dab of the path is painted.
    int32_t batchesAfterEnd = 0;
    size_t seen = 0;
    while (batchesAfterEnd < 2) {
      ProcessMessages();
      if (next != seen && seen >= path.size()) ++batchesAfterEnd;
      seen = next;
      std::this_thread::yield();
    }
    thread.Stop();
    thread.WaitForPassEnd();
    benchmark::DoNotOptimize(thread.PaintedBitmap()->Bits());
  }
  state.counters["dabs/s"] = benchmark::Counter(double(kDabs) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PaintStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
