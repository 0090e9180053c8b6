// Load and save of a 24-megapixel JPEG (quality 90) through the JPEG front end, beside the same
// work done by libjpeg alone in this process: the difference is the front end's own cost.
// ZL_BENCH_JPEG may name the picture; otherwise a 6000 x 4000 one is made and encoded here.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJPEG.h"

namespace {

// Every benchmark here starts from these same bytes, so the front end and the bare library decode
// identical data. A file named in the environment is used as it is, whatever its quality; only the
// made picture is encoded at 90 here.
const std::vector<uint8_t>& Picture() {
  static std::vector<uint8_t> jpeg = [] {
    std::vector<uint8_t> out;
    if (const char* name = std::getenv("ZL_BENCH_JPEG")) {
      TMemoryStream ms;
      ms.LoadFromFile(name);
      const auto* p = static_cast<const uint8_t*>(ms.Memory());
      out.assign(p, p + ms.Size());
      return out;
    }
    TPxBitmap b;
    b.Allocate(6000, 4000, px24RGB);
    // The fixed seed gives the same picture on every run.
    uint32_t seed = 1;
    for (int32_t y = 0; y < 4000; ++y) {
      auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < 6000; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give noise from 0 to 15, the low bits of such a generator being the
        // least random. The first step makes the seed 1015568748, so n is 3 and the first pixel is
        // (3, 3, 3). At the right edge 249 + 15 is 264, which the mask turns into 8.
        const int n = static_cast<int>(seed >> 28);
        r[x * 3] = static_cast<uint8_t>((x / 24 + n) & 0xFF);
        r[x * 3 + 1] = static_cast<uint8_t>((y / 16 + n) & 0xFF);
        r[x * 3 + 2] = static_cast<uint8_t>(((x + y) / 32 + n) & 0xFF);
      }
    }
    TIOParamsVals p(nullptr);
    p.SetJPEG_Quality(90);
    TMemoryStream ms;
    std::atomic<bool> a{false};
    TProgressRec pr;
    pr.Aborting = &a;
    JPEGWriteStream(ms, &b, p, pr);
    const auto* d = static_cast<const uint8_t*>(ms.Memory());
    // The bytes are copied out because the stream ends with this lambda.
    out.assign(d, d + ms.Size());
    return out;
  }();
  return jpeg;
}

void BM_JpegLoad(benchmark::State& state) {
  // Fetched ahead of the loop, so that making the picture is not timed.
  const auto& jpeg = Picture();
  for (auto _ : state) {
    TPxMemStream in(const_cast<uint8_t*>(jpeg.data()), static_cast<int32_t>(jpeg.size()));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    std::atomic<bool> a{false};
    TProgressRec pr;
    pr.Aborting = &a;
    JPEGReadStream(in, nullptr, &b, false, -1, true, true, false, true, false, false, pr, &p);
    benchmark::DoNotOptimize(b.GetScanLine(0));
  }
}
BENCHMARK(BM_JpegLoad)->Unit(benchmark::kMillisecond);

void BM_JpegSave(benchmark::State& state) {
  TPxBitmap b;
  {
    // One untimed decode supplies the pixels for every save. The inner scope drops the stream and
    // parameters before the loop, and only b stays.
    TPxMemStream in(const_cast<uint8_t*>(Picture().data()), static_cast<int32_t>(Picture().size()));
    TIOParamsVals p(nullptr);
    std::atomic<bool> a{false};
    TProgressRec pr;
    pr.Aborting = &a;
    JPEGReadStream(in, nullptr, &b, false, -1, false, false, false, false, false, false, pr, &p);
  }
  for (auto _ : state) {
    // A new stream for each save means that the memory for the output is part of the time, as it
    // is in BM_LibjpegSave.
    TMemoryStream out;
    TIOParamsVals p(nullptr);
    p.SetJPEG_Quality(90);
    std::atomic<bool> a{false};
    TProgressRec pr;
    pr.Aborting = &a;
    JPEGWriteStream(out, &b, p, pr);
    benchmark::DoNotOptimize(out.Memory());
  }
}
BENCHMARK(BM_JpegSave)->Unit(benchmark::kMillisecond);

// The library alone: decode to BGR rows in a new buffer (as every load fills a new picture),
// encode them back at quality 90.
void BM_LibjpegLoad(benchmark::State& state) {
  const auto& jpeg = Picture();
  for (auto _ : state) {
    std::vector<uint8_t> pixels;
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    // The error handler has to be set before the create call, which may already report through it.
    // The standard handler ends the process on a fatal error.
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    // libjpeg reads straight from this memory without copying it, so the bytes must last until
    // decoding ends.
    jpeg_mem_src(&c, jpeg.data(), jpeg.size());
    jpeg_read_header(&c, TRUE);
    // This has to come after jpeg_read_header, which sets a default output colour space, and
    // before jpeg_start_decompress, which fixes the output format. JCS_EXT_BGR is a libjpeg-turbo
    // extension.
    c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    // The output size is settled only by jpeg_start_decompress. Rows are packed without padding:
    // 6000 x 4000 takes 72000000 bytes, and row 1 starts at 18000.
    pixels.resize(static_cast<size_t>(c.output_width) * 3 * c.output_height);
    // jpeg_read_scanlines advances output_scanline itself, so the loop keeps no counter of its
    // own.
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = pixels.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 3;
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_LibjpegLoad)->Unit(benchmark::kMillisecond);

void BM_LibjpegSave(benchmark::State& state) {
  // The pixels once, decoded as above.
  const auto& jpeg = Picture();
  jpeg_decompress_struct d;
  jpeg_error_mgr de;
  d.err = jpeg_std_error(&de);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  // The size is kept apart from d, which is destroyed before the timed loop needs it.
  const JDIMENSION w = d.output_width, h = d.output_height;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * 3 * h);
  while (d.output_scanline < h) {
    JSAMPROW row = pixels.data() + static_cast<size_t>(d.output_scanline) * w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    // Given a null buffer, jpeg_mem_dest allocates one and enlarges it as needed. It belongs to
    // the caller: jpeg_destroy_compress leaves it alone, hence the std::free at the end of each
    // iteration.
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    // The defaults depend on in_color_space, so that is set first. The quality follows, because
    // jpeg_set_defaults would put it back to 75.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
      JSAMPROW row = pixels.data() + static_cast<size_t>(c.next_scanline) * w * 3;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
}
BENCHMARK(BM_LibjpegSave)->Unit(benchmark::kMillisecond);

}  // namespace
