// Opening a file whose data end long before its picture: a header that states 4096 x 4096 in colour
// (16000 x 16000 at one bit) over a few rows of data, read through the front end as File > Open
// reads it. A reader that stops at the end of its data takes about as long as those rows; one that
// walks every missing pixel takes as long as the whole picture or longer. One case a reader: the
// files come from the folder ZL_BENCH_CUT_DIR (bench/cut-files.sh makes them with
// tests/imaging/codecs/cut_pictures.py --big), the HD Photo file is made here with our own writer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxHDPhoto.h"

namespace {

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds = {
      "bmp24.bmp",    "bmp1.bmp",         "bmp-rle8.bmp",     "bmp-rle4.bmp",     "gif.gif",
      "pcx24.pcx",    "pcx1.pcx",         "dcx.dcx",          "psd-layer-raw.psd", "psd-layer-rle.psd",
      "psd-raw.psd",  "psd-rle.psd",      "ppm.ppm",          "pgm.pgm",          "pbm.pbm",
      "dicom.dcm",    "tiff-raw.tif",     "tiff-lzw.tif",     "tiff-packbits.tif", "tiff-deflate.tif",
      "tiff-tiled.tif", "tiff-g4.tif",    "tiff-g3.tif",      "png.png",          "jpeg.jpg",
      "jpeg-progressive.jpg", "jp2.jp2",  "tga-rle.tga",      "tga.tga",          "hdp.wdp"};
  return kinds;
}

// A 4096 x 4096 HD Photo of noise by our own writer, cut a sixty-fourth of the way in.
std::string HDPhotoFile() {
  static const std::string file = [] {
    TPxBitmap b;
    b.Allocate(4096, 4096, px24RGB);
    uint32_t seed = 7;
    for (int32_t y = 0; y < 4096; ++y) {
      uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
      for (int32_t x = 0; x < 4096 * 3; ++x) {
        seed = seed * 1664525u + 1013904223u;
        p[x] = static_cast<uint8_t>(seed >> 24);
      }
    }
    TMemoryStream m;
    TIOParamsVals params(nullptr);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    HDPWriteStream(m, &b, params, progress);
    const std::string name = (std::filesystem::temp_directory_path() / "zl-bench-cut.wdp").string();
    std::ofstream out(name, std::ios::binary);
    out.write(static_cast<const char*>(m.Memory()), static_cast<std::streamsize>(m.Size() / 64));
    return name;
  }();
  return file;
}

std::string CutFile(size_t Kind) {
  if (Kind >= Kinds().size()) return {};
  if (Kinds()[Kind] == "hdp.wdp") return HDPhotoFile();
  const char* dir = std::getenv("ZL_BENCH_CUT_DIR");
  if (!dir) return {};
  const std::string f = std::string(dir) + "/" + Kinds()[Kind];
  std::error_code ec;
  return std::filesystem::is_regular_file(f, ec) ? f : std::string();
}

void BM_OpenCutFile(benchmark::State& State) {
  const size_t kind = static_cast<size_t>(State.range(0));
  State.SetLabel(kind < Kinds().size() ? Kinds()[kind] : "?");
  const std::string file = CutFile(kind);
  if (file.empty()) {
    State.SkipWithError("set ZL_BENCH_CUT_DIR to the folder of bench/cut-files.sh's files");
    return;
  }
  PxInstallDefaultCodecHooks();
  for (auto _ : State) {
    TPxBitmap b;
    auto io = TPixoIO::CreateFromBitmap(&b);
    try {
      io->LoadFromFileAuto(file);
    } catch (const std::exception&) {
    }
    benchmark::DoNotOptimize(b.Width());
  }
}
BENCHMARK(BM_OpenCutFile)->DenseRange(0, 29)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
