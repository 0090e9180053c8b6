// 3 x 3 filters by lookup tables, general convolution kernels on worker threads, and the small
// file in which the previews dialog keeps a 3 x 3 filter.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFill.h"
#include "imaging/processing/PxParallel.h"
#include "platform/Classes.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// The 3 x 3 filter on one channel group of Bpp bytes per pixel; Report(row index) after each row.
template <int32_t Bpp, typename TReport>
void Filter3x3(TPxBitmap* bmp, const TGraphFilter& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               TPxPixelFormat pf, const TReport& Report) {
  const int32_t W = bmp->Width(), H = bmp->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, W);
  y2 = std::min(y2, H);
  if (x2 <= x1 || y2 <= y1) return;
  const int32_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  // Products by table, so that the inner loop only adds.
  std::array<std::array<int32_t, 256>, 9> tab{};
  for (int32_t k = 0; k < 9; ++k)
    for (int32_t v = 0; v < 256; ++v) tab[static_cast<size_t>(k)][static_cast<size_t>(v)] = filter.Values[static_cast<size_t>(k)] * v;
  TPxBitmap result;
  result.SetLocation(pxMemory);
  result.SetMinFileSize(INT64_MAX);
  result.Allocate(W, H, pf);
  const size_t rowBytes = static_cast<size_t>(W) * Bpp;
  std::vector<uint8_t> rows(rowBytes * 3);
  for (int32_t y = y1; y < y2; ++y) {
    // Copies: a picture in a temporary file keeps one row window at a time.
    for (int32_t r = 0; r < 3; ++r)
      std::memcpy(rows.data() + rowBytes * static_cast<size_t>(r), bmp->GetScanLine(std::clamp(y + r - 1, 0, H - 1)),
                  rowBytes);
    auto* out = static_cast<uint8_t*>(result.GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x) {
      const int32_t cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, W - 1)};
      for (int32_t c = 0; c < Bpp; ++c) {
        int64_t sum = 0;
        for (int32_t r = 0; r < 3; ++r)
          for (int32_t q = 0; q < 3; ++q)
            sum += tab[static_cast<size_t>(r * 3 + q)]
                      [rows[rowBytes * static_cast<size_t>(r) + static_cast<size_t>(cols[q]) * Bpp + static_cast<size_t>(c)]];
        const int64_t v = (sum < 0 ? -sum : sum) / divisor;
        out[static_cast<size_t>(x) * Bpp + static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
      }
    }
    Report(y - y1);
  }
  for (int32_t y = y1; y < y2; ++y) {
    const auto* s = static_cast<const uint8_t*>(result.GetScanLine(y)) + static_cast<size_t>(x1) * Bpp;
    std::memcpy(static_cast<uint8_t*>(bmp->GetScanLine(y)) + static_cast<size_t>(x1) * Bpp, s,
                static_cast<size_t>(x2 - x1) * Bpp);
  }
  bmp->UnMapAllRows();
}
}  // namespace

void TPixoProc::ApplyFilter(const TGraphFilter& filter) {
  RunRegionOperation(k24, "ApplyFilter", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    if (bmp->PixelFormat() != px24RGB) return;
    const int32_t rows = std::min(y2, bmp->Height()) - std::max(y1, 0);
    int32_t last = -1;
    Filter3x3<3>(bmp, filter, x1, y1, x2, y2, px24RGB, [&](int32_t i) {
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
  Filter3x3<1>(Bitmap, filter, x1, y1, x2, y2, px8g, [](int32_t) {});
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
    const int32_t ksize = width * height;
    std::vector<int32_t> coX, coY;
    for (int32_t r = -(height / 2); r <= height / 2; ++r)
      for (int32_t c = -(width / 2); c <= width / 2; ++c) {
        coX.push_back(c);
        coY.push_back(r);
      }
    // Sources in memory (a copy when the picture lives in a file, whose rows are then read by one
    // thread only).
    const int32_t workers = PxRowsAddressable(bmp) ? PxGetCoresCount() : 1;
    TPxSourceRows src(bmp);
    TPxBitmap newbmp;
    newbmp.SetLocation(pxMemory);
    newbmp.SetMinFileSize(INT64_MAX);
    newbmp.Allocate(W, H, px24RGB);
    const std::vector<uint8_t*> dst = PxRowPointers(&newbmp);
    std::atomic<int32_t> done{0};
    const int32_t rows = y2 - y1;
    int32_t last = -1;
    PxParallelRows(
        rows, workers,
        [&](int32_t first, int32_t end) {
          for (int32_t i = first; i < end; ++i) {
            const int32_t y = y1 + i;
            uint8_t* out = dst[static_cast<size_t>(y)];
            for (int32_t x = x1; x < x2; ++x) {
              double s0 = 0, s1 = 0, s2 = 0;
              for (int32_t k = 0; k < ksize; ++k) {
                const uint8_t* p = src.rows[static_cast<size_t>(std::clamp(y + coY[static_cast<size_t>(k)], 0, H - 1))] +
                                   static_cast<size_t>(std::clamp(x + coX[static_cast<size_t>(k)], 0, W - 1)) * 3;
                const double w = kernel[static_cast<size_t>(k)];
                s0 += w * p[0];
                s1 += w * p[1];
                s2 += w * p[2];
              }
              out[3 * x] = static_cast<uint8_t>(std::clamp(std::nearbyint(s0 * factor), 0.0, 255.0));
              out[3 * x + 1] = static_cast<uint8_t>(std::clamp(std::nearbyint(s1 * factor), 0.0, 255.0));
              out[3 * x + 2] = static_cast<uint8_t>(std::clamp(std::nearbyint(s2 * factor), 0.0, 255.0));
            }
            done.fetch_add(1, std::memory_order_relaxed);
          }
        },
        [&] {
          // Progress is reported here, on the calling thread, from the rows the workers counted.
          if (!OnProgress) return;
          const auto v = static_cast<int32_t>(int64_t{done.load()} * 100 / rows);
          if (v != last) OnProgress(this, last = v);
        });
    for (int32_t y = y1; y < y2; ++y)
      std::memcpy(static_cast<uint8_t*>(bmp->GetScanLine(y)) + static_cast<size_t>(x1) * 3,
                  dst[static_cast<size_t>(y)] + static_cast<size_t>(x1) * 3, static_cast<size_t>(x2 - x1) * 3);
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
