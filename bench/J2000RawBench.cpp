// JPEG 2000 load and save of a 6000 x 4000 picture through the front end, beside OpenJPEG alone in
// this process; a 24-megapixel DNG through the RAW reader, beside LibRaw alone. The differences
// are the front ends' own cost. ZL_BENCH_JP2 / ZL_BENCH_DNG may name the files.
#include <benchmark/benchmark.h>

#include <libraw/libraw.h>
#include <openjpeg.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/imaging/io/RawTestUtil.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxJ2000.h"

namespace {

// Copies the whole file into a vector, so the timed loops read from memory and disk speed stays
// out of the figures. The vector outlives the stream, which ends with this function.
std::vector<uint8_t> FileBytes(const char* Name) {
  TMemoryStream ms;
  ms.LoadFromFile(Name);
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

// The initialiser of a local static fills the picture on the first call, and later calls return
// the same bitmap. The first two bytes of a pixel climb to 249 (5999 / 24 and 3999 / 16). The
// third passes 255 and wraps: in the last corner (5999 + 3999) / 32 is 312, stored as 56.
TPxBitmap& Source() {
  static TPxBitmap s;
  static const bool made = [] {
    s.Allocate(6000, 4000, px24RGB);
    for (int32_t y = 0; y < 4000; ++y) {
      uint8_t* r = s.ScanLine(y);
      for (int32_t x = 0; x < 6000; ++x, r += 3) {
        r[0] = static_cast<uint8_t>(x / 24);
        r[1] = static_cast<uint8_t>(y / 16);
        r[2] = static_cast<uint8_t>((x + y) / 32);
      }
    }
    return true;
  }();
  (void)made;
  return s;
}

// BM_J2KSave times this whole function, so setting up the parameters and copying the result out of
// the stream count there too. pr only points to the abort flag, which therefore has to outlive the
// write.
std::vector<uint8_t> Encode(TPxBitmap& B, double Rate) {
  TIOParamsVals p(nullptr);
  p.SetJ2000_Rate(Rate);
  TMemoryStream ms;
  std::atomic<bool> a{false};
  TProgressRec pr;
  pr.Aborting = &a;
  J2KWriteStream(ms, &B, p, 0, pr);
  const auto* d = static_cast<const uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(d, d + ms.Size());
}

// The environment is read on the first call only. Without a named file the picture is encoded at
// 0.1, the rate BM_J2KSave uses as well.
const std::vector<uint8_t>& Jp2() {
  static std::vector<uint8_t> f = std::getenv("ZL_BENCH_JP2") ? FileBytes(std::getenv("ZL_BENCH_JP2")) : Encode(Source(), 0.1);
  return f;
}

const std::vector<uint8_t>& Dng() {
  static std::vector<uint8_t> f = std::getenv("ZL_BENCH_DNG") ? FileBytes(std::getenv("ZL_BENCH_DNG")) : rawtest::MakeDng(6000, 4000);
  return f;
}

void BM_J2KLoad(benchmark::State& state) {
  Jp2();  // made before the timing
  for (auto _ : state) {
    // The length is passed as int32_t, so a file named in the environment has to stay below 2 GB.
    TPxMemStream in(const_cast<uint8_t*>(Jp2().data()), static_cast<int32_t>(Jp2().size()));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    std::atomic<bool> a{false};
    TProgressRec pr;
    pr.Aborting = &a;
    J2KReadStream(in, &b, p, false, pr);
    // Nothing else in this loop sets the flag, so finding it set after the call is taken as a
    // failed read.
    if (a) state.SkipWithError("J2KReadStream failed");
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_J2KLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// A read position over bytes it does not own; Pos is the offset of the next byte to hand out. It
// travels as OpenJPEG's user data, because plain C callbacks cannot capture anything.
struct TMem {
  const std::vector<uint8_t>* D;
  size_t Pos = 0;
};

void BM_OpenJpegAloneLoad(benchmark::State& state) {
  Jp2();
  for (auto _ : state) {
    TMem m{&Jp2()};
    opj_stream_t* s = opj_stream_create(8192, OPJ_TRUE);
    // No free function is given: m is on the stack and only has to live until the stream is
    // destroyed.
    opj_stream_set_user_data(s, &m, nullptr);
    // The callbacks cannot tell OpenJPEG how long the file is, so the length is set here.
    opj_stream_set_user_data_length(s, m.D->size());
    opj_stream_set_read_function(s, [](void* B, OPJ_SIZE_T N, void* U) -> OPJ_SIZE_T {
      auto* mm = static_cast<TMem*>(U);
      const size_t n = std::min(N, mm->D->size() - mm->Pos);
      // OpenJPEG expects -1, not 0, at the end of the data. With 10000 bytes and requests of 8192,
      // the calls return 8192, then 1808, then -1.
      if (!n) return static_cast<OPJ_SIZE_T>(-1);
      std::memcpy(B, mm->D->data() + mm->Pos, n);
      mm->Pos += n;
      return n;
    });
    opj_stream_set_skip_function(s, [](OPJ_OFF_T N, void* U) -> OPJ_OFF_T {
      auto* mm = static_cast<TMem*>(U);
      mm->Pos += static_cast<size_t>(N);
      return N;
    });
    opj_stream_set_seek_function(s, [](OPJ_OFF_T N, void* U) -> OPJ_BOOL {
      static_cast<TMem*>(U)->Pos = static_cast<size_t>(N);
      return OPJ_TRUE;
    });
    opj_codec_t* c = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_setup_decoder(c, &dp);
    // The thread count has to be set after opj_setup_decoder and before opj_read_header.
    opj_codec_set_threads(c, opj_get_num_cpus());
    opj_image_t* img = nullptr;
    const bool ok = opj_read_header(s, c, &img) && opj_decode(c, s, img) && opj_end_decompress(c, s);
    if (!ok) state.SkipWithError("OpenJPEG failed");
    benchmark::DoNotOptimize(img->comps[0].data);
    opj_image_destroy(img);
    opj_destroy_codec(c);
    opj_stream_destroy(s);
  }
}
// Wall-clock time is needed here: CPU time is by default that of the benchmark's own thread and
// would miss the decoder's workers.
BENCHMARK(BM_OpenJpegAloneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_J2KSave(benchmark::State& state) {
  // Builds the gradient before the loop, so the first iteration times encoding alone.
  Source();
  for (auto _ : state) benchmark::DoNotOptimize(Encode(Source(), 0.1).size());
}
BENCHMARK(BM_J2KSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawLoad(benchmark::State& state) {
  Dng();
  for (auto _ : state) {
    TPxMemStream in(const_cast<uint8_t*>(Dng().data()), static_cast<int32_t>(Dng().size()));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    // In dcraw's option syntax -w asks for the camera's white balance, which use_camera_wb sets in
    // the LibRaw run below.
    p.SetRAW_ExtraParams("-w");
    std::atomic<bool> a{false};
    TProgressRec pr;
    pr.Aborting = &a;
    CameraRAWReadStream(in, &b, p, false, pr);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_RawLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibRawAloneLoad(benchmark::State& state) {
  Dng();
  for (auto _ : state) {
    LibRaw r;
    r.imgdata.params.use_camera_wb = 1;
    // Quality 0 is LibRaw's plain linear interpolation, its cheapest demosaic. The parameters must
    // be in place before dcraw_process, which reads them.
    r.imgdata.params.user_qual = 0;
    r.imgdata.params.output_bps = 16;
    r.imgdata.params.gamm[0] = r.imgdata.params.gamm[1] = 1;
    r.imgdata.params.no_auto_bright = 1;
    r.open_buffer(const_cast<uint8_t*>(Dng().data()), Dng().size());
    r.unpack();
    r.dcraw_process();
    // dcraw_process leaves its result in imgdata.image; no separate output bitmap is made, so none
    // is timed.
    benchmark::DoNotOptimize(r.imgdata.image);
  }
}
BENCHMARK(BM_LibRawAloneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
