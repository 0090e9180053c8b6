// Blend modes, Gaussian blur and kernel resizing on large pictures. The picture is the 24-bit
// binary PPM named by ZL_BENCH_PICTURE when set (so that bench/colour-vs-vips.sh can hand libvips
// the same one), else deterministic noise of 6000 x 4000.
#include <benchmark/benchmark.h>

#include "BenchPictures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/core/BlendingEngine.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/core/ResampleKernels.h"

namespace {

// Reads a binary PPM (P6, maxval 255) into a 24-bit bitmap; false when it is not one.
bool ReadPPM(const char* path, TBitmap& b) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) return false;
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(f.get(), "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w <= 0 || h <= 0) return false;
  std::fgetc(f.get());
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  std::string row(static_cast<size_t>(w) * 3, '\0');
  for (int y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, row.size(), f.get()) != row.size()) return false;
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < w; ++x) {  // R, G, B in the file; B, G, R in the bitmap
      p[3 * x] = static_cast<uint8_t>(row[3 * x + 2]);
      p[3 * x + 1] = static_cast<uint8_t>(row[3 * x + 1]);
      p[3 * x + 2] = static_cast<uint8_t>(row[3 * x]);
    }
  }
  return true;
}

const TBitmap& Picture() {
  static const std::unique_ptr<TBitmap> picture = [] {
    auto b = std::make_unique<TBitmap>();
    const char* path = std::getenv("ZL_BENCH_PICTURE");
    if (!path || !ReadPPM(path, *b)) {
      b->SetPixelFormat(pf24bit);
      b->SetSize(6000, 4000);
      bench::Noise(*b, 7);
    }
    return b;
  }();
  return *picture;
}

// A 3840 x 2160 32-bit layer (the fourth byte in the editor's convention, 0 = opaque) over a
// 24-bit background, one BlendPixels call per pixel.
void BM_BlendLayer(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int W = 3840, H = 2160;
  TBitmap layer, back;
  layer.SetPixelFormat(pf32bit);
  layer.SetSize(W, H);
  bench::Noise(layer, 1);
  back.SetPixelFormat(pf24bit);
  back.SetSize(W, H);
  bench::Noise(back, 2);
  const auto engine = std::make_unique<TBlendingEngine>(255, -2);
  for (auto _ : state) {
    for (int y = 0; y < H; ++y) {
      const auto* f = static_cast<const uint8_t*>(layer.ScanLine(y));
      auto* b = static_cast<uint8_t*>(back.ScanLine(y));
      for (int x = 0; x < W; ++x, f += 4, b += 3)
        engine->BlendPixels(mode, 255 - f[3], f[2], f[1], f[0], b[2], b[1], b[0], b[2], b[1], b[0], 127);
    }
    benchmark::DoNotOptimize(back.Bits());
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}
// Normal, Multiply, Screen, Overlay, Hue.
BENCHMARK(BM_BlendLayer)->Arg(0)->Arg(3)->Arg(4)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur(benchmark::State& state) {
  TBitmap b;
  b.Assign(Picture());
  for (auto _ : state) GaussianBlurBitmap(b, static_cast<double>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * b.Width() * b.Height());
}
BENCHMARK(BM_GaussianBlur)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resize(benchmark::State& state) {
  const TResampleFilter& filter = ResampleFilters[static_cast<size_t>(state.range(0))];
  TBitmap b;
  for (auto _ : state) {
    state.PauseTiming();
    b.Assign(Picture());
    state.ResumeTiming();
    Stretch24bit(b, 1920, 1280, filter.Support, filter.Filter);
  }
  state.SetLabel(filter.Name);
}
// Lanczos3 and the cubic Mitchell kernel.
BENCHMARK(BM_Resize)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
