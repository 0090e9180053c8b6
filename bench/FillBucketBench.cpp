// The fill bucket's region growing and painting on a 6000 x 4000 picture of large white cells
// with gated black walls, filled from one seed, as the peer script fills the same picture with
// vips draw_flood and ImageMagick's -floodfill.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchPictures.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "ui/main/ToolFillBucket.h"

namespace {

// White cells of 100 pixels, walls one pixel wide with a 20-pixel gate in every wall, so that one
// fill from (50, 50) reaches every cell. The script draws the same picture.
void CellsPicture(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(6000, 4000);
  for (int32_t y = 0; y < 4000; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < 6000; ++x, p += 3) {
      const bool wall = (x % 100 == 0 && (y % 100 < 40 || y % 100 >= 60)) ||
                        (y % 100 == 0 && (x % 100 < 40 || x % 100 >= 60));
      p[0] = p[1] = p[2] = wall ? 0 : 255;
    }
  }
}

void BM_Tool_FillBucket(benchmark::State& state) {
  TBitmap pic, work;
  const char* path = std::getenv("ZL_BENCH_FLOOD_PICTURE");
  if (!path || !bench::ReadPPM(path, pic)) CellsPicture(pic);
  PaintColor = RGB(0, 0, 255);
  TZarvo_ColorSelectParams params;  // tolerance 0: exactly the seed's colour, as the peers
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(pic);
    state.ResumeTiming();
    const bool done = Tool_FillBucketOn(work, TPoint{50, 50}, TRect{0, 0, 5999, 3999}, params, false, emColor, false);
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_Tool_FillBucket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
