// The editor's own paths on one photograph, for bench/editor-vs-vips.sh: opening a JPEG (the
// editor's load and the front end alone), saving it as JPEG q90 (both again), resizing to 32 %
// (the editor's kernel resize and the processing component's), turning by 7 degrees (the editor's
// bilinear turn and the processing one) and by 90 degrees, RGB to Lab, the 3 x 3 sharpen and the Gaussian blur. The JPEG is the file
// named by ZL_BENCH_JPEG; the other pictures are decoded from it once, before any timing.
// Argument 1 runs on one core, 0 on every core. Buffers are allocated and touched before the
// timed loop; a fresh copy an operation consumes is made with the timer paused.
#include <benchmark/benchmark.h>

#include "BenchCores.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "Zarvo_Editor_IO.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_PaintPixels.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/processing/PxResample.h"

namespace {

const char* JpegPath() { return std::getenv("ZL_BENCH_JPEG"); }

// The photograph as the editor holds it (24-bit platform bitmap), decoded once.
const TBitmap* Photo() {
  static const std::unique_ptr<TBitmap> photo = [] {
    auto b = std::make_unique<TBitmap>();
    if (!JpegPath() || !IO_LoadPicture(*b, JpegPath(), "")) b.reset();
    return b;
  }();
  return photo.get();
}

std::string OutPath(const char* ext) {
  const char* dir = std::getenv("ZL_BENCH_OUT");
  return std::string(dir ? dir : "/tmp") + "/zl-bench-" + std::to_string(::getpid()) + ext;
}

bool Ready(benchmark::State& state) {
  if (Photo()) return true;
  state.SkipWithError("set ZL_BENCH_JPEG to a JPEG photograph");
  return false;
}

void BM_Ed_OpenEditor(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  for (auto _ : state) {
    TBitmap b;
    IO_LoadPicture(b, JpegPath(), "");
    benchmark::DoNotOptimize(b.Bits());
  }
}
void BM_Ed_OpenFrontEnd(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  for (auto _ : state) {
    TPixoIO io;
    io.LoadFromFile(JpegPath());
    benchmark::DoNotOptimize(io.PxBitmap()->GetScanLine(0));
  }
}

void BM_Ed_SaveJpegEditor(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap b;
  b.Assign(*Photo());
  const std::string out = OutPath(".jpg");
  for (auto _ : state) IO_SavePicture(b, out, 90, false, false, false, 24, nullptr);
  ::unlink(out.c_str());
}
void BM_Ed_SaveJpegFrontEnd(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap b;
  b.Assign(*Photo());
  TPixoIO io;
  io.PxBitmap()->CopyFromTBitmap(&b);
  io.Params()->SetJPEG_Quality(90);
  const std::string out = OutPath(".jpg");
  for (auto _ : state) SaveToFileJpeg(io, out);
  ::unlink(out.c_str());
}

// Lanczos 3 (the editor's filter 5) to 32 %.
void BM_Ed_ResizeEditor(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  const int32_t w = static_cast<int32_t>(Photo()->Width() * 0.32), h = static_cast<int32_t>(Photo()->Height() * 0.32);
  TBitmap b;
  for (auto _ : state) {
    state.PauseTiming();
    b.Assign(*Photo());
    state.ResumeTiming();
    Bitmap_Resample(b, w, h, 5);
    benchmark::DoNotOptimize(b.Bits());
  }
}
void BM_Ed_ResizeProcessing(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap copy;
  copy.Assign(*Photo());
  TPxBitmap src;
  src.SetLocation(pxMemory);
  src.CopyFromTBitmap(&copy);
  const int32_t w = static_cast<int32_t>(src.Width() * 0.32), h = static_cast<int32_t>(src.Height() * 0.32);
  TPxBitmap dst;
  dst.SetLocation(pxMemory);
  dst.SetMinFileSize(INT64_MAX);
  dst.Allocate(w, h, px24RGB);
  dst.Fill(0);
  for (auto _ : state) {
    ResampleFiltered(&src, &dst, nullptr, rfLanczos3);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
}

// The editor's turn of a fresh copy of the photo each round (the copy is not timed).
template <typename Turn>
void EditorTurn(benchmark::State& state, Turn turn) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap b;
  for (auto _ : state) {
    state.PauseTiming();
    b.Assign(*Photo());
    state.ResumeTiming();
    turn(b);
    benchmark::DoNotOptimize(b.Bits());
  }
}

// The editor's bilinear turn by 7 degrees, the picture grown to hold it.
void BM_Ed_RotateEditor7(benchmark::State& state) {
  EditorTurn(state, [](TBitmap& b) {
    Bitmap_RotateRad(b, true, TPoint{b.Width() / 2, b.Height() / 2}, static_cast<float>(7 * 3.14159265358979 / 180),
                     {0, 0, 0, 0});
  });
}

// The editor's quarter turn; bench/editor-vs-vips.sh sets it beside the processing one.
void BM_Ed_RotateEditor90(benchmark::State& state) {
  EditorTurn(state, [](TBitmap& b) { Bitmap_RotateDeg(b, 90, true, TPoint{b.Width() / 2, b.Height() / 2}, {0, 0, 0, 0}); });
}

void BM_Ed_Lab(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap copy;
  copy.Assign(*Photo());
  TPxBitmap src;
  src.SetLocation(pxMemory);
  src.CopyFromTBitmap(&copy);
  TPxBitmap lab;
  lab.SetLocation(pxMemory);
  lab.SetMinFileSize(INT64_MAX);
  lab.Allocate(src.Width(), src.Height(), pxCIELab);
  lab.Fill(0);
  for (auto _ : state) {
    lab.CopyAndConvertFormat(&src);
    benchmark::DoNotOptimize(lab.GetScanLine(0));
  }
}

// The retouch sharpen over the whole picture; it works in place, so each run has a fresh copy.
void BM_Ed_Sharpen(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap b;
  b.Assign(*Photo());
  const tzarvo_editmode saved = CurrentEditMode;
  CurrentEditMode = emSharpen;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(b.Bits(), Photo()->Bits(), static_cast<size_t>(b.RowBytes()) * b.Height());
    state.ResumeTiming();
    EditMode_ApplyToRect(b, 0, 0, b.Height(), b.Width());
    benchmark::DoNotOptimize(b.Bits());
  }
  CurrentEditMode = saved;
}

// Gaussian blur of radius 10 (sigma 8.66) in place; blurring the blurred costs the same.
void BM_Ed_Blur(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!Ready(state)) return;
  TBitmap b;
  b.Assign(*Photo());
  for (auto _ : state) {
    GaussianBlurBitmap(b, 10);
    benchmark::DoNotOptimize(b.Bits());
  }
}

// Open, blur and save in one go, without the shared decoded copy: bench/editor-vs-vips.sh reads
// this run's peak memory against that of a run that does nothing.
void BM_Ed_OpenBlurSave(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  if (!JpegPath()) {
    state.SkipWithError("set ZL_BENCH_JPEG to a JPEG photograph");
    return;
  }
  const std::string out = OutPath(".jpg");
  for (auto _ : state) {
    TBitmap b;
    IO_LoadPicture(b, JpegPath(), "");
    GaussianBlurBitmap(b, 10);
    IO_SavePicture(b, out, 90, false, false, false, 24, nullptr);
  }
  ::unlink(out.c_str());
}
BENCHMARK(BM_Ed_OpenBlurSave)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#define ZL_BOTH(name) BENCHMARK(name)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
ZL_BOTH(BM_Ed_OpenEditor);
ZL_BOTH(BM_Ed_OpenFrontEnd);
ZL_BOTH(BM_Ed_SaveJpegEditor);
ZL_BOTH(BM_Ed_SaveJpegFrontEnd);
ZL_BOTH(BM_Ed_ResizeEditor);
ZL_BOTH(BM_Ed_ResizeProcessing);
ZL_BOTH(BM_Ed_RotateEditor7);
ZL_BOTH(BM_Ed_RotateEditor90);
ZL_BOTH(BM_Ed_Lab);
ZL_BOTH(BM_Ed_Sharpen);
ZL_BOTH(BM_Ed_Blur);

}  // namespace
