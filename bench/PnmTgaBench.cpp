// Decoding and encoding a 6000 x 4000 24-bit picture as a binary PPM and as a run-length encoded
// Targa file. The picture is read with our own PPM reader from ZL_BENCH_PICTURE when set (so that
// bench/pnm-tga-vs-peers.sh hands vips and ImageMagick the same one), else made here: smooth ramps
// with a little noise and flat runs, so that the Targa runs find some repetition. With
// ZL_BENCH_PPM_OUT and ZL_BENCH_TGA_OUT set, the files written here are also saved there.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "imaging/codecs/PxmFilter.h"
#include "imaging/codecs/TgaFilter.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxStreams.h"

namespace {

// Built once, on the first call, and shared by encoders and decoders, so both formats work on the
// same pixels.
TPxBitmap& Picture() {
  static const std::unique_ptr<TPxBitmap> picture = [] {
    auto b = std::make_unique<TPxBitmap>();
    b->SetLocation(pxMemory);
    if (const char* path = std::getenv("ZL_BENCH_PICTURE")) {
      TMemoryStream m;
      m.LoadFromFile(path);
      TIOParamsVals params(nullptr);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      PXMReadStream(m, b.get(), params, progress, false);
    }
    // Also reached when ZL_BENCH_PICTURE was set but the read left the bitmap empty; the made
    // picture then stands in for it.
    if (b->IsEmpty()) {
      b->Allocate(6000, 4000, px24RGB);
      uint32_t seed = 11;
      for (int y = 0; y < 4000; ++y) {
        uint8_t* p = static_cast<uint8_t*>(b->ScanLine(y));
        for (int x = 0; x < 6000; ++x) {
          // A fixed seed and wrapping 32-bit arithmetic give the same noise in every run.
          seed = seed * 1664525u + 1013904223u;
          // The top two bits give noise of 0 to 3, switched off in every third band of 64 columns:
          // x = 0..63 is flat, x = 64..191 noisy, x = 192..255 flat again.
          const int n = (x / 64) % 3 == 0 ? 0 : static_cast<int>(seed >> 30);
          // The ramp peaks at 5999 / 24 = 249, so with noise it reaches at most 252 and never
          // wraps to 0.
          p[3 * x] = static_cast<uint8_t>((x / 24 + n) & 0xFF);
          p[3 * x + 1] = static_cast<uint8_t>((y / 16 + n) & 0xFF);
          p[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40) & 0xFF);
        }
      }
    }
    return b;
  }();
  return *picture;
}

// Rec points at the Abort beside it, so the holder must outlive the call that is given Rec.
// Nothing here raises the flag.
struct TProgressHolder {
  std::atomic<bool> Abort{false};
  TProgressRec Rec;
  TProgressHolder() { Rec.Aborting = &Abort; }
};

void WritePPM(TMemoryStream& Out) {
  TIOParamsVals params(nullptr);
  params.SetBitsPerSample(8);
  params.SetSamplesPerPixel(3);
  TProgressHolder p;
  // The stream is reused between passes; emptying it keeps the bytes of an earlier pass out of the
  // result and its size.
  Out.SetSize(0);
  Out.SetPosition(0);
  PXMWriteStream(Out, &Picture(), params, p.Rec);
}

void WriteTGA(TMemoryStream& Out) {
  TIOParamsVals params(nullptr);
  params.SetDefaultParams();
  params.SetBitsPerSample(8);
  params.SetSamplesPerPixel(3);
  params.SetTGA_Compressed(true);
  TProgressHolder p;
  Out.SetSize(0);
  Out.SetPosition(0);
  TGAWriteStream(Out, &Picture(), params, p.Rec, nullptr);
}

// The first call makes both encodings, whichever is asked for, and saves both if their variables
// are set. Only Decode comes here, so running the encoders alone saves no files.
TMemoryStream& Encoded(bool Tga) {
  static const std::unique_ptr<TMemoryStream> ppm = [] {
    auto m = std::make_unique<TMemoryStream>();
    WritePPM(*m);
    if (const char* out = std::getenv("ZL_BENCH_PPM_OUT")) SaveFileAtomically(out, m->Memory(), m->Size());
    return m;
  }();
  static const std::unique_ptr<TMemoryStream> tga = [] {
    auto m = std::make_unique<TMemoryStream>();
    WriteTGA(*m);
    if (const char* out = std::getenv("ZL_BENCH_TGA_OUT")) SaveFileAtomically(out, m->Memory(), m->Size());
    return m;
  }();
  return Tga ? *tga : *ppm;
}

void Encode(benchmark::State& state, bool Tga) {
  TMemoryStream out;
  for (auto _ : state) {
    if (Tga) WriteTGA(out);
    else WritePPM(out);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.counters["MB_out"] = static_cast<double>(out.Size()) / 1e6;
  // Counts raw picture bytes, not encoded ones, so the PPM and Targa rates compare directly. The
  // iteration count leads the product to keep it in 64 bits.
  state.SetBytesProcessed(state.iterations() * Picture().Rowlen() * Picture().Height());
}

void Decode(benchmark::State& state, bool Tga) {
  // Fetched before the loop, so the encoding is not timed.
  TMemoryStream& encoded = Encoded(Tga);
  TPxMemStream in(encoded.Memory(), static_cast<int32_t>(encoded.Size()));
  TPxBitmap b;
  b.SetLocation(pxMemory);
  for (auto _ : state) {
    // The previous pass left the stream past the data it read; each decode must start at the
    // header.
    in.SetPosition(0);
    TIOParamsVals params(nullptr);
    TProgressHolder p;
    std::unique_ptr<TPxMask> mask;
    if (Tga) TGAReadStream(in, &b, params, p.Rec, false, mask, false);
    else PXMReadStream(in, &b, params, p.Rec, false);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * b.Rowlen() * b.Height());
}

void BM_PpmEncode(benchmark::State& state) { Encode(state, false); }
void BM_PpmDecode(benchmark::State& state) { Decode(state, false); }
void BM_TgaRleEncode(benchmark::State& state) { Encode(state, true); }
void BM_TgaRleDecode(benchmark::State& state) { Decode(state, true); }
// Without UseRealTime, these rates rest on the main thread's CPU time.
BENCHMARK(BM_PpmEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PpmDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRleEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRleDecode)->Unit(benchmark::kMillisecond);

}  // namespace
