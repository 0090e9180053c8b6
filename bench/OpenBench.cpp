// A photo opened as a user opens one, to the painted picture: the file named to the main window
// (as a command-line argument or File > Open names it), the project made and the display painted.
// 24- and 100-megapixel JPEG, PNG and TIFF files from the folder ZL_BENCH_OPEN_DIR, named
// open-24.jpg, open-100.png and so on (bench/open-vs-vips.sh makes them and sets the figures
// beside vips decoding the same files). The picture's first undo copy, written on a thread of its
// own meanwhile, is waited for and the project closed between runs, outside the timing.
// BM_OpenOnce opens one file once, its first undo copy included, for the script's peak memory;
// BM_OpenNothing starts the window alone, the baseline of that peak.
// BM_OpenVsDecode sets the open beside the bare decode of the same file in the same run: libjpeg-
// turbo's for JPEG, libpng's for PNG, the program's own TIFF reader's for TIFF, each into a whole
// picture in memory; best of five of each, and their ratio (bench/open-vs-decoders.sh).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>
#include <png.h>

#include "BenchMainWindow.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "platform/Classes.h"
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

// ---- the bare decodes, each into a whole picture in memory, as an opening program holds one

struct TJpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};

bool DecodeJpeg(const std::string& File) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(File.c_str(), "rb"), std::fclose);
  if (!f) return false;
  jpeg_decompress_struct c;
  TJpegError e;
  c.err = jpeg_std_error(&e.Mgr);
  e.Mgr.error_exit = [](j_common_ptr C) { std::longjmp(reinterpret_cast<TJpegError*>(C->err)->Jump, 1); };
  std::unique_ptr<uint8_t[]> pixels;
  if (setjmp(e.Jump)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f.get());
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  const size_t row = size_t(c.output_width) * c.output_components;
  pixels.reset(new uint8_t[row * c.output_height]);
  JSAMPROW rows[16];
  while (c.output_scanline < c.output_height) {
    const JDIMENSION n = std::min<JDIMENSION>(16, c.output_height - c.output_scanline);
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels.get() + row * (c.output_scanline + i);
    jpeg_read_scanlines(&c, rows, n);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  benchmark::DoNotOptimize(pixels.get());
  return true;
}

bool DecodePng(const std::string& File) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(File.c_str(), "rb"), std::fclose);
  if (!f) return false;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return false;
  }
  std::unique_ptr<uint8_t[]> pixels;
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_init_io(p, f.get());
  png_read_info(p, info);
  png_set_expand(p);
  png_set_strip_16(p);
  png_set_bgr(p);
  const int passes = png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const size_t row = png_get_rowbytes(p, info);
  const png_uint_32 h = png_get_image_height(p, info);
  pixels.reset(new uint8_t[row * h]);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(p, pixels.get() + row * y, nullptr);
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  benchmark::DoNotOptimize(pixels.get());
  return true;
}

bool DecodeTiff(const std::string& File) {
  TFileStream in(File, fmOpenRead | fmShareDenyNone);
  TPxBitmap b;
  b.SetLocation(pxMemory);
  TIOParamsVals params(nullptr);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  TIFFReadStream(&b, in, pages, &params, progress, false, mask, true, false, false, false, nullptr);
  // Rows the reader left where they lie in the file are read here: the picture is in memory.
  uint32_t sum = 0;
  const size_t row = static_cast<size_t>(b.Rowlen());
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (size_t i = 0; i < row; i += 64) sum += p[i];
  }
  benchmark::DoNotOptimize(sum);
  return !abort && b.Width() > 0;
}

bool Decode(int64_t Format, const std::string& File) {
  switch (Format) {
    case 0: return DecodeJpeg(File);
    case 1: return DecodePng(File);
    default: return DecodeTiff(File);
  }
}

double MsSince(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count();
}

// Each iteration decodes the file bare, then opens it as BM_Open does; the best of each and the
// ratio of the open to the decode are the counters (the time shown is the open's).
void BM_OpenVsDecode(benchmark::State& State) {
  const std::string file = OpenFile(State.range(0), State.range(1));
  if (file.empty()) {
    State.SkipWithError("set ZL_BENCH_OPEN_DIR to the folder of bench/open-vs-decoders.sh's pictures");
    return;
  }
  TFormMain_Zarvo* w = bench::MainWindow();
  bench::CloseAll(w);
  double bestOpen = 1e300, bestDecode = 1e300;
  for (auto _ : State) {
    auto t0 = std::chrono::steady_clock::now();
    if (!Decode(State.range(0), file)) {
      State.SkipWithError("the bare decoder did not read the file");
      break;
    }
    bestDecode = std::min(bestDecode, MsSince(t0));
    t0 = std::chrono::steady_clock::now();
    if (!OpenAndPaint(w, file)) {
      State.SkipWithError("the file did not open");
      break;
    }
    const double open = MsSince(t0);
    bestOpen = std::min(bestOpen, open);
    State.SetIterationTime(open / 1000.0);
    WaitForBackgroundSaves();
    bench::CloseAll(w);
    // What the close wrote goes to the disk now, not during the next run's decode or open.
    ::sync();
  }
  State.counters["open_ms"] = bestOpen;
  State.counters["decode_ms"] = bestDecode;
  State.counters["ratio"] = bestOpen / bestDecode;
}
BENCHMARK(BM_OpenVsDecode)
    ->ArgsProduct({{0, 1, 2}, {24, 100}})
    ->ArgNames({"format", "mp"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_OpenNothing(benchmark::State& State) {
  TFormMain_Zarvo* w = bench::MainWindow();
  for (auto _ : State) benchmark::DoNotOptimize(w);
}
BENCHMARK(BM_OpenNothing)->Iterations(1);

}  // namespace
