// Decoding and encoding a 6000 x 4000 24-bit LZW TIFF (horizontal predictor, strips of about
// 512 KiB). The picture is the 24-bit binary PPM named by ZL_BENCH_PICTURE when set (so that
// bench/codec-vs-vips.sh can hand libvips the same one), else a deterministic smooth picture with
// noise. With ZL_BENCH_TIFF_OUT set, the TIFF written here is also saved there for vips to read.
//
// BM_TiffRead and BM_TiffWrite (argument 0 uncompressed, 1 LZW with the predictor) open and save
// TIFF files as the program's front end does, into a picture read once before: reading the
// file named by ZL_BENCH_TIFF_NONE or ZL_BENCH_TIFF_LZW (bench/editor-vs-vips.sh has libvips
// write them, and times libvips reading the same ones), else one written here; writing into the
// folder ZL_BENCH_OUT (else /tmp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/io/PixoIO.h"
#include "platform/StreamedSave.h"

namespace {

// The next number of a PPM header, past blanks and "#" comment lines.
int HeaderNumber(FILE* F) {
  int c = std::fgetc(F);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(F);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(F);
  }
  int v = 0;
  bool any = false;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    any = true;
    c = std::fgetc(F);
  }
  return any ? v : -1;  // the one blank after the number is consumed
}

bool ReadPPM(const char* Path, TPxBitmap& B) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(Path, "rb"), std::fclose);
  if (!f || std::fgetc(f.get()) != 'P' || std::fgetc(f.get()) != '6') return false;
  const int w = HeaderNumber(f.get()), h = HeaderNumber(f.get()), maxval = HeaderNumber(f.get());
  if (maxval != 255 || w <= 0 || h <= 0) return false;
  if (!B.Allocate(w, h, px24RGB)) return false;
  std::string row(static_cast<size_t>(w) * 3, '\0');
  for (int y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, row.size(), f.get()) != row.size()) return false;
    uint8_t* p = B.ScanLine(y);
    for (int x = 0; x < w; ++x) {  // R, G, B in the file; B, G, R in the picture
      p[3 * x] = static_cast<uint8_t>(row[3 * x + 2]);
      p[3 * x + 1] = static_cast<uint8_t>(row[3 * x + 1]);
      p[3 * x + 2] = static_cast<uint8_t>(row[3 * x]);
    }
  }
  return true;
}

TPxBitmap& Picture() {
  static const std::unique_ptr<TPxBitmap> picture = [] {
    auto b = std::make_unique<TPxBitmap>();
    b->SetLocation(pxMemory);
    const char* path = std::getenv("ZL_BENCH_PICTURE");
    if (path && !ReadPPM(path, *b)) std::fprintf(stderr, "%s is no 24-bit PPM: the built-in picture is used\n", path);
    if (!path || b->IsEmpty()) {
      b->Allocate(6000, 4000, px24RGB);
      uint32_t seed = 7;
      for (int y = 0; y < 4000; ++y) {
        uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < 6000; ++x) {
          seed = seed * 1664525u + 1013904223u;
          const int n = static_cast<int>(seed >> 29);  // a little noise over smooth ramps
          p[3 * x] = static_cast<uint8_t>((x / 24 + n) & 0xFF);
          p[3 * x + 1] = static_cast<uint8_t>((y / 16 + n) & 0xFF);
          p[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40 + n) & 0xFF);
        }
      }
    }
    return b;
  }();
  return *picture;
}

void WriteLZW(TPxBitmap& B, TMemoryStream& Out) {
  TIOParamsVals params(nullptr);
  params.SetTIFF_Compression(ioTIFF_LZW);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  Out.SetSize(0);
  Out.SetPosition(0);
  TIFFWriteStream(Out, false, &B, params, progress);
}

TMemoryStream& EncodedPicture() {
  static const std::unique_ptr<TMemoryStream> encoded = [] {
    PxInstallDefaultCodecHooks();
    auto m = std::make_unique<TMemoryStream>();
    WriteLZW(Picture(), *m);
    if (const char* out = std::getenv("ZL_BENCH_TIFF_OUT")) SaveFileAtomically(out, m->Memory(), m->Size());
    return m;
  }();
  return *encoded;
}

void BM_TiffLzwEncode(benchmark::State& state) {
  PxInstallDefaultCodecHooks();
  TPxBitmap& b = Picture();
  TMemoryStream out;
  for (auto _ : state) {
    WriteLZW(b, out);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.counters["MB_out"] = static_cast<double>(out.Size()) / 1e6;
  state.SetBytesProcessed(state.iterations() * b.Rowlen() * b.Height());
}
BENCHMARK(BM_TiffLzwEncode)->Unit(benchmark::kMillisecond);

// The TIFF reader's first page from In into B; false when the read was given up.
bool ReadTiff(TPxBitmap& B, TStream& In) {
  TIOParamsVals params(nullptr);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  TIFFReadStream(&B, In, pages, &params, progress, false, mask, true, false, false, false, nullptr);
  return !abort;
}

void BM_TiffLzwDecode(benchmark::State& state) {
  TMemoryStream& encoded = EncodedPicture();
  TPxMemStream in(encoded.Memory(), static_cast<int32_t>(encoded.Size()));
  TPxBitmap b;
  b.SetLocation(pxMemory);
  for (auto _ : state) {
    in.SetPosition(0);
    ReadTiff(b, in);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * b.Rowlen() * b.Height());
}
BENCHMARK(BM_TiffLzwDecode)->Unit(benchmark::kMillisecond);

// The file BM_TiffRead reads: the one the environment names, else the picture written once here.
std::string TiffFile(int64_t Lzw) {
  if (const char* path = std::getenv(Lzw ? "ZL_BENCH_TIFF_LZW" : "ZL_BENCH_TIFF_NONE")) return path;
  // Removed when the program ends.
  static struct TWritten {
    std::string Path[2];
    ~TWritten() {
      for (const std::string& p : Path)
        if (!p.empty()) std::remove(p.c_str());
    }
  } written;
  std::string& f = written.Path[Lzw ? 1 : 0];
  if (f.empty()) {
    const char* dir = std::getenv("ZL_BENCH_OUT");
    f = std::string(dir ? dir : "/tmp") + "/zl-bench-read-" + std::to_string(::getpid()) + (Lzw ? "-lzw.tif" : ".tif");
    TPixoIO io;
    io.PxBitmap()->Assign(&Picture());
    io.Params()->SetTIFF_Compression(Lzw ? ioTIFF_LZW : ioTIFF_UNCOMPRESSED);
    io.SaveToFile(f);
  }
  return f;
}

void BM_TiffRead(benchmark::State& state) {
  const std::string path = TiffFile(state.range(0));
  // The picture is read once before the timing: its memory is then touched, as a warm run's is.
  TPixoIO io;
  io.LoadFromFile(path);
  for (auto _ : state) {
    io.LoadFromFile(path);
    if (io.Aborting() || io.PxBitmap()->Width() <= 0) {
      state.SkipWithError("the TIFF did not load");
      break;
    }
    benchmark::DoNotOptimize(io.PxBitmap()->GetScanLine(0));
  }
}
BENCHMARK(BM_TiffRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The TIFF reader alone on the same file, from a plain file stream (the front end reads through a
// buffer of its own), into a picture read once before.
void BM_TiffReadCodec(benchmark::State& state) {
  PxInstallDefaultCodecHooks();
  const std::string path = TiffFile(state.range(0));
  TPxBitmap b;
  b.SetLocation(pxMemory);
  auto read = [&] {
    TFileStream in(path, fmOpenRead);
    return ReadTiff(b, in);
  };
  read();
  for (auto _ : state) {
    if (!read()) {
      state.SkipWithError("the TIFF did not load");
      break;
    }
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_TiffReadCodec)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The front end's save (a temporary file put in place), without the sync to the disk it ends with:
// what libvips' save does, so that the two compare.
void BM_TiffWrite(benchmark::State& state) {
  PxInstallDefaultCodecHooks();
  TPxBitmap& b = Picture();
  const char* dir = std::getenv("ZL_BENCH_OUT");
  const std::string out = std::string(dir ? dir : "/tmp") + "/zl-bench-write-" + std::to_string(::getpid()) + ".tif";
  for (auto _ : state) {
    TIOParamsVals params(nullptr);
    params.SetTIFF_Compression(state.range(0) ? ioTIFF_LZW : ioTIFF_UNCOMPRESSED);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    SaveStreamAtomically(
        out, [&](TStream& s) { return TIFFWriteStream(s, false, &b, params, progress) == 1 && !abort; }, false);
    if (abort) {
      state.SkipWithError("the TIFF was not written");
      break;
    }
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_TiffWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An uncompressed TIFF saved as the program saves it: TPixoIO::SaveToFile, the temporary file synced
// to the disk and renamed over the target, on one thread, from a picture whose memory was touched
// before. Into the folder ZL_BENCH_OUT (else /tmp); with ZL_BENCH_TIFF_SAVED set, the last file
// written is kept under that name (bench/codec-vs-vips.sh hashes it, to compare builds).
void BM_TiffSaveFrontEnd(benchmark::State& state) {
  PxInstallDefaultCodecHooks();
  const char* dir = std::getenv("ZL_BENCH_OUT");
  const char* kept = std::getenv("ZL_BENCH_TIFF_SAVED");
  const std::string out = kept ? kept : std::string(dir ? dir : "/tmp") + "/zl-bench-save-" + std::to_string(::getpid()) + ".tif";
  TPixoIO io;
  io.PxBitmap()->Assign(&Picture());
  io.Params()->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
  for (auto _ : state) {
    io.SaveToFile(out);
    if (io.Aborting()) {
      state.SkipWithError("the TIFF was not saved");
      break;
    }
  }
  if (!kept) std::remove(out.c_str());
}
BENCHMARK(BM_TiffSaveFrontEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
