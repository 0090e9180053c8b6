// 3 x 3 filters by lookup tables, general convolution kernels on worker threads, and the small
// file in which the previews dialog keeps a 3 x 3 filter.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imaging/core/PxRowAccumulate.h"
#include "imaging/core/PxTemplateClones.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFill.h"
#include "imaging/processing/PxParallel.h"
#include "platform/Classes.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Runs Row(y, src, out) for the rows y1 .. y2 - 1 of a picture whose rows are all in memory, in
// place, in bands over the pool: src[j] (j = 0 .. 2R) is the untouched row clamp(y - R + j), out a
// row of the picture's width whose bytes from Left to Right are then written into row y. No whole
// frame is copied: each band holds the R rows on either side that its neighbours overwrite, and
// writes a result only once no later row of its own reads the original.
template <typename TRow>
void InPlaceRowBands(const std::vector<uint8_t*>& Rows, size_t RowBytes, size_t Left, size_t Right, int32_t y1,
                     int32_t y2, int32_t R, int32_t Workers, std::atomic<int32_t>& Done,
                     const std::function<void()>& Poll, const TRow& Row) {
  const auto H = static_cast<int32_t>(Rows.size());
  const int32_t count = y2 - y1;
  Workers = std::clamp(Workers, 1, std::max(count, 1));
  auto first = [&](int32_t i) { return y1 + static_cast<int32_t>(int64_t{count} * i / Workers); };
  // The neighbour rows a band reads after another band may have written them.
  std::vector<std::vector<std::vector<uint8_t>>> held(static_cast<size_t>(Workers));
  for (int32_t i = 0; i < Workers; ++i) {
    const int32_t b0 = first(i), b1 = first(i + 1);
    auto& h = held[static_cast<size_t>(i)];
    h.resize(static_cast<size_t>(2 * R));
    for (int32_t j = 0; j < R; ++j) {
      const int32_t above = b0 - R + j, below = b1 + j;
      if (above >= y1 && above < b0) h[static_cast<size_t>(j)].assign(Rows[static_cast<size_t>(above)], Rows[static_cast<size_t>(above)] + RowBytes);
      if (below >= b1 && below < y2) h[static_cast<size_t>(R + j)].assign(Rows[static_cast<size_t>(below)], Rows[static_cast<size_t>(below)] + RowBytes);
    }
  }
  PxRunBands(
      Workers, first,
      [&](int32_t band, int32_t b0, int32_t b1) {
        const auto& h = held[static_cast<size_t>(band)];
        auto original = [&](int32_t j) -> const uint8_t* {
          j = std::clamp(j, 0, H - 1);
          if (j < b0 && j >= y1) return h[static_cast<size_t>(j - (b0 - R))].data();
          if (j >= b1 && j < y2) return h[static_cast<size_t>(R + j - b1)].data();
          return Rows[static_cast<size_t>(j)];
        };
        // Results wait R rows before they are written back.
        const auto slots = static_cast<size_t>(R + 1);
        std::vector<uint8_t> results(slots * RowBytes);
        std::vector<const uint8_t*> src(static_cast<size_t>(2 * R + 1));
        auto writeBack = [&](int32_t y) {
          const uint8_t* r = results.data() + static_cast<size_t>(y - b0) % slots * RowBytes;
          std::memcpy(Rows[static_cast<size_t>(y)] + Left, r + Left, Right - Left);
        };
        for (int32_t y = b0; y < b1; ++y) {
          if (y - R - 1 >= b0) writeBack(y - R - 1);
          for (int32_t j = 0; j <= 2 * R; ++j) src[static_cast<size_t>(j)] = original(y - R + j);
          Row(y, src.data(), results.data() + static_cast<size_t>(y - b0) % slots * RowBytes);
          Done.fetch_add(1, std::memory_order_relaxed);
        }
        for (int32_t y = std::max(b0, b1 - R - 1); y < b1; ++y) writeBack(y);
      },
      Poll);
}

// Rounds half to even like nearbyint and clamps to a byte; a value outside -1 .. 256 (or not a
// number) is limited first, which leaves the clamped result as it was. Adding and removing
// 1.5 * 2^52 rounds in the current (nearest) mode without a library call, so it vectorises.
inline uint8_t RoundClampByte(double v) {
  v = !(v > -1.0) ? -1.0 : (v > 256.0 ? 256.0 : v);
  constexpr double kRound = 6755399441055744.0;
  v = (v + kRound) - kRound;
  return static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
}

// The filter's products by table; an overflowing product wraps as the 32-bit product does.
using TFilterTable = std::array<std::array<int32_t, 256>, 9>;
void MakeFilterTable(const TGraphFilter& filter, TFilterTable& tab) {
  for (size_t k = 0; k < 9; ++k)
    for (int32_t v = 0; v < 256; ++v)
      tab[k][static_cast<size_t>(v)] = static_cast<int32_t>(static_cast<uint32_t>(int64_t{filter.Values[k]} * v));
}

// One channel byte of the 3 x 3 filter, any weights: |sum| div divisor, clamped.
template <int32_t Bpp>
inline uint8_t FilterByte(const TFilterTable& tab, const uint8_t* const* rows, const int32_t cols[3], int32_t c,
                          int32_t divisor) {
  int64_t sum = 0;
  for (size_t r = 0; r < 3; ++r)
    for (size_t q = 0; q < 3; ++q)
      sum += tab[r * 3 + q][rows[r][static_cast<size_t>(cols[q]) * Bpp + static_cast<size_t>(c)]];
  const int64_t v = (sum < 0 ? -sum : sum) / divisor;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// The inner bytes of a row when every sum fits 32 bits: products by multiplication and the
// division in double (exact: a quotient's distance from the next integer is at least
// 1 / divisor, far above the rounding of numbers below 2^32), so the loop vectorises.
template <int32_t Bpp>
ZL_TEMPLATE_CLONES void FilterInner(const uint8_t* r0, const uint8_t* r1,
                                                                   const uint8_t* r2, const int32_t* w,
                                                                   int32_t divisor, uint8_t* out, int32_t n) {
  const double d = divisor;
  // A power of two divides a sum that is not negative by a shift.
  const int32_t shift = (divisor & (divisor - 1)) == 0 ? std::countr_zero(static_cast<uint32_t>(divisor)) : -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = w[0] * r0[i - Bpp] + w[1] * r0[i] + w[2] * r0[i + Bpp] + w[3] * r1[i - Bpp] + w[4] * r1[i] +
                      w[5] * r1[i + Bpp] + w[6] * r2[i - Bpp] + w[7] * r2[i] + w[8] * r2[i + Bpp];
    int32_t a = s < 0 ? -s : s;
    a = shift >= 0 ? a >> shift : static_cast<int32_t>(static_cast<double>(a) / d);
    out[i] = static_cast<uint8_t>(a > 255 ? 255 : a);
  }
}

// The 3 x 3 filter on a picture in memory, in bands over the pool.
template <int32_t Bpp>
void Filter3x3Bands(TPxBitmap* bmp, const TGraphFilter& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t workers, std::atomic<int32_t>& done, const std::function<void()>& poll) {
  const int32_t W = bmp->Width();
  const int32_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  TFilterTable tab;
  MakeFilterTable(filter, tab);
  int64_t reach = 0;
  for (int32_t v : filter.Values) reach += std::abs(int64_t{v}) * 255;
  const bool fast = reach <= INT32_MAX && divisor > 0;
  const int32_t ix1 = std::max(x1, 1), ix2 = std::min(x2, W - 1);  // columns with both neighbours
  const std::vector<uint8_t*> rows = PxRowPointers(bmp);
  InPlaceRowBands(rows, static_cast<size_t>(W) * Bpp, static_cast<size_t>(x1) * Bpp, static_cast<size_t>(x2) * Bpp,
                  y1, y2, 1, workers, done, poll, [&](int32_t, const uint8_t* const* src, uint8_t* out) {
                    auto pixel = [&](int32_t x) {
                      const int32_t cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, W - 1)};
                      for (int32_t c = 0; c < Bpp; ++c)
                        out[static_cast<size_t>(x) * Bpp + static_cast<size_t>(c)] = FilterByte<Bpp>(tab, src, cols, c, divisor);
                    };
                    if (!fast || ix2 <= ix1) {
                      for (int32_t x = x1; x < x2; ++x) pixel(x);
                      return;
                    }
                    for (int32_t x = x1; x < ix1; ++x) pixel(x);
                    const size_t o = static_cast<size_t>(ix1) * Bpp;
                    FilterInner<Bpp>(src[0] + o, src[1] + o, src[2] + o, filter.Values.data(), divisor, out + o,
                                     (ix2 - ix1) * Bpp);
                    for (int32_t x = ix2; x < x2; ++x) pixel(x);
                  });
}

// The 3 x 3 filter on one channel group of Bpp bytes per pixel; Report(rows done) as rows finish,
// on the calling thread.
template <int32_t Bpp, typename TReport>
void Filter3x3(TPxBitmap* bmp, const TGraphFilter& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const TReport& Report) {
  const int32_t W = bmp->Width(), H = bmp->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, W);
  y2 = std::min(y2, H);
  if (x2 <= x1 || y2 <= y1) return;
  std::atomic<int32_t> done{0};
  int32_t reported = 0;
  auto poll = [&] {
    for (const int32_t n = done.load(); reported < n; ++reported) Report(reported);
  };
  if (PxRowsAddressable(bmp)) {
    const int32_t workers = PxWorkersFor(int64_t{x2 - x1} * (y2 - y1), 1 << 16);
    Filter3x3Bands<Bpp>(bmp, filter, x1, y1, x2, y2, workers, done, poll);
    return;
  }
  // A picture in a temporary file keeps one row window at a time: filtered in a memory copy, whose
  // rows go back one by one.
  TPxBitmap copy;
  copy.SetLocation(pxMemory);
  copy.SetMinFileSize(INT64_MAX);
  copy.AssignImage(bmp);
  Filter3x3Bands<Bpp>(&copy, filter, x1, y1, x2, y2, 1, done, poll);
  for (int32_t y = y1; y < y2; ++y)
    std::memcpy(static_cast<uint8_t*>(bmp->GetScanLine(y)) + static_cast<size_t>(x1) * Bpp,
                static_cast<const uint8_t*>(copy.GetScanLine(y)) + static_cast<size_t>(x1) * Bpp,
                static_cast<size_t>(x2 - x1) * Bpp);
  bmp->UnMapAllRows();
}


// The same in 32-bit integers, for whole weights whose sums cannot leave 31 bits: every double
// product and partial sum would be that integer exactly, so the sums are the same numbers.
__attribute__((target_clones("avx2", "default"))) void AccumulateInt(int32_t* acc, const uint8_t* s, int32_t w,
                                                                     int32_t n) {
  for (int32_t i = 0; i < n; ++i) acc[i] += w * s[i];
}
}  // namespace

void TPixoProc::ApplyFilter(const TGraphFilter& filter) {
  RunRegionOperation(k24, "ApplyFilter", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    if (bmp->PixelFormat() != px24RGB) return;
    const int32_t rows = std::min(y2, bmp->Height()) - std::max(y1, 0);
    int32_t last = -1;
    Filter3x3<3>(bmp, filter, x1, y1, x2, y2, [&](int32_t i) {
      if (!OnProgress) return;
      // A one-row rectangle would report 200 by the row convention.
      const int32_t v = std::min(PxRowProgress(i, rows), 100);
      if (v != last) OnProgress(this, last = v);
    });
  });
}

void TPixoProc::ApplyFilterGray(TPxBitmap* Bitmap, const TGraphFilter& filter, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px8g) return;
  Filter3x3<1>(Bitmap, filter, x1, y1, x2, y2, [](int32_t) {});
}

void TPixoProc::ApplyFilterPreset(int32_t filter) {
  if (filter < 0 || filter >= PxGraphFilterPresetCount()) return;
  ApplyFilter(PxGraphFilterPreset(filter));
}

void TPixoProc::Convolve(const std::vector<double>& kernel, int32_t width, int32_t height, double factor) {
  // An even side has no centre element: such a kernel is refused rather than applied off-centre.
  if (width <= 0 || height <= 0 || width % 2 == 0 || height % 2 == 0 ||
      kernel.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
    return;
  RunRegionOperation(k24, "Convolve", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    if (bmp->PixelFormat() != px24RGB || factor == 0) return;
    const int32_t W = bmp->Width(), H = bmp->Height();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, W);
    y2 = std::min(y2, H);
    if (x2 <= x1 || y2 <= y1) return;
    const int32_t rx = width / 2, ry = height / 2;
    // A picture in a temporary file is convolved in a memory copy (one thread), whose rows go back.
    const bool inMemory = PxRowsAddressable(bmp);
    TPxBitmap copy;
    TPxBitmap* work = bmp;
    if (!inMemory) {
      copy.SetLocation(pxMemory);
      copy.SetMinFileSize(INT64_MAX);
      copy.AssignImage(bmp);
      work = &copy;
    }
    const int32_t workers = inMemory ? PxGetCoresCount() : 1;
    const int32_t span = x2 - x1;
    std::atomic<int32_t> done{0};
    const int32_t rows = y2 - y1;
    int32_t last = -1;
    auto poll = [&] {
      // Progress is reported here, on the calling thread, from the rows the workers counted.
      if (!OnProgress) return;
      const auto v = static_cast<int32_t>(int64_t{done.load()} * 100 / rows);
      if (v != last) OnProgress(this, last = v);
    };
    const size_t ksize = static_cast<size_t>(width) * static_cast<size_t>(height);
    bool whole = true;
    double reach = 0;
    for (size_t k = 0; k < ksize; ++k) {
      whole = whole && kernel[k] == std::trunc(kernel[k]);
      reach += std::fabs(kernel[k]) * 255.0;
    }
    whole = whole && reach < 2147483647.0;
    // Sums of one row, taps added in the kernel's order for every pixel: Acc is double or int32_t.
    auto convolveRow = [&](auto& acc, const uint8_t* const* src, uint8_t* out) {
      using T = typename std::remove_reference_t<decltype(acc)>::value_type;
      acc.assign(static_cast<size_t>(span) * 3, T{0});
      // Blocks of columns small enough for their sums to stay in the first-level cache while
      // every tap passes over them.
      constexpr int32_t kBlockPixels = 512;
      for (int32_t b0 = x1; b0 < x2; b0 += kBlockPixels) {
        const int32_t b1 = std::min(x2, b0 + kBlockPixels);
        for (int32_t r = 0; r < height; ++r) {
          const uint8_t* row = src[r];
          for (int32_t q = 0; q < width; ++q) {
            const auto w = static_cast<T>(kernel[static_cast<size_t>(r * width + q)]);
            const int32_t dx = q - rx;
            // Columns left of the picture read its first pixel, right of it its last.
            const int32_t in0 = std::clamp(-dx, b0, b1), in1 = std::clamp(W - dx, in0, b1);
            for (int32_t x = b0; x < in0; ++x)
              for (int32_t c = 0; c < 3; ++c) acc[static_cast<size_t>(x - x1) * 3 + c] += w * row[c];
            // A block wholly left or right of what this tap reads has no inner run (and no pointer
            // to one: in0 + dx may be negative there).
            if (in1 > in0) {
              if constexpr (std::is_same_v<T, double>)
                PxAccumulateRow(acc.data() + static_cast<size_t>(in0 - x1) * 3, row + static_cast<size_t>(in0 + dx) * 3,
                                w, (in1 - in0) * 3);
              else
                AccumulateInt(acc.data() + static_cast<size_t>(in0 - x1) * 3, row + static_cast<size_t>(in0 + dx) * 3,
                              w, (in1 - in0) * 3);
            }
            const uint8_t* lastPx = row + static_cast<size_t>(W - 1) * 3;
            for (int32_t x = in1; x < b1; ++x)
              for (int32_t c = 0; c < 3; ++c) acc[static_cast<size_t>(x - x1) * 3 + c] += w * lastPx[c];
          }
        }
      }
      uint8_t* o = out + static_cast<size_t>(x1) * 3;
      for (size_t i = 0; i < acc.size(); ++i) o[i] = RoundClampByte(static_cast<double>(acc[i]) * factor);
    };
    InPlaceRowBands(
        PxRowPointers(work), static_cast<size_t>(W) * 3, static_cast<size_t>(x1) * 3, static_cast<size_t>(x2) * 3,
        y1, y2, ry, workers, done, poll, [&](int32_t, const uint8_t* const* src, uint8_t* out) {
          if (whole) {
            thread_local std::vector<int32_t> acc;
            convolveRow(acc, src, out);
          } else {
            thread_local std::vector<double> acc;
            convolveRow(acc, src, out);
          }
        });
    if (!inMemory) {
      for (int32_t y = y1; y < y2; ++y)
        std::memcpy(static_cast<uint8_t*>(bmp->GetScanLine(y)) + static_cast<size_t>(x1) * 3,
                    static_cast<const uint8_t*>(copy.GetScanLine(y)) + static_cast<size_t>(x1) * 3,
                    static_cast<size_t>(span) * 3);
    }
    bmp->UnMapAllRows();
  });
}

void PxSaveGraphFilter(const std::string& FileName, const TGraphFilter& filter) {
  uint8_t block[43] = {1, 3, 3};
  for (size_t k = 0; k < 9; ++k) {
    const auto v = static_cast<uint32_t>(filter.Values[k]);
    for (size_t b = 0; b < 4; ++b) block[3 + 4 * k + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  const auto d = static_cast<uint32_t>(filter.Divisor);
  for (size_t b = 0; b < 4; ++b) block[39 + b] = static_cast<uint8_t>(d >> (8 * b));
  TFileStream f(FileName, fmCreate);
  f.WriteBuffer(block, sizeof block);
}

void PxLoadGraphFilter(const std::string& FileName, TGraphFilter& filter) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  uint8_t block[43] = {};
  if (f.Read(block, 3) != 3 || block[0] != 1 || block[1] != 3 || block[2] != 3) return;
  // A short file loads nothing rather than half a filter.
  if (f.Read(block + 3, 40) != 40) return;
  TGraphFilter g;
  for (size_t k = 0; k < 9; ++k) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v |= uint32_t{block[3 + 4 * k + b]} << (8 * b);
    g.Values[k] = static_cast<int32_t>(v);
  }
  uint32_t d = 0;
  for (size_t b = 0; b < 4; ++b) d |= uint32_t{block[39 + b]} << (8 * b);
  g.Divisor = static_cast<int32_t>(d);
  filter = g;
}
