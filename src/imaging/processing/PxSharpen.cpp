// Sharpen, unsharp mask and the histogram-driven median filter.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"
#include "imaging/processing/PxParallel.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Row-major copy of a 24-bit picture's pixels.
std::vector<uint8_t> Pixels24(TPxBitmap* B) {
  const int32_t W = B->Width(), H = B->Height();
  std::vector<uint8_t> v(static_cast<size_t>(W) * H * 3);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
    std::copy(p, p + 3 * static_cast<size_t>(W), &v[static_cast<size_t>(y) * W * 3]);
  }
  B->UnMapAllRows();
  return v;
}

void StorePixels24(TPxBitmap* B, const std::vector<uint8_t>& v) {
  const int32_t W = B->Width(), H = B->Height();
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(B->GetScanLine(y));
    std::copy(&v[static_cast<size_t>(y) * W * 3], &v[static_cast<size_t>(y) * W * 3] + 3 * static_cast<size_t>(W), p);
  }
  B->UnMapAllRows();
}

int32_t RowProgress(int32_t y, int32_t y1, int32_t y2) {
  return static_cast<int32_t>(std::trunc((y - y1 + 1) * 100.0 / (y2 - y1 - 1 + 0.5)));
}
}  // namespace

void PxSharpenWorker(TPxBitmap* B, int32_t Intensity, int32_t Neighbourhood, TObject* Sender,
                     const TPxProgressEvent& OnProgress) {
  const int32_t W = B->Width(), H = B->Height();
  if (W <= 0 || H <= 0 || B->PixelFormat() != px24RGB) return;
  const int32_t half = Neighbourhood / 2;
  const double k = Intensity / 10.0;
  const std::vector<uint8_t> src = Pixels24(B);
  // Summed areas per channel, one extra row and column of zeros.
  const size_t SW = static_cast<size_t>(W) + 1;
  std::vector<int64_t> sat(SW * (H + 1) * 3, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        sat[((y + 1) * SW + x + 1) * 3 + c] = src[(static_cast<size_t>(y) * W + x) * 3 + c] +
                                             sat[(y * SW + x + 1) * 3 + c] + sat[((y + 1) * SW + x) * 3 + c] -
                                             sat[(y * SW + x) * 3 + c];
  const auto area = [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb, int c) {  // inclusive
    return sat[((yb + 1) * SW + xb + 1) * 3 + c] - sat[(ya * SW + xb + 1) * 3 + c] -
           sat[((yb + 1) * SW + xa) * 3 + c] + sat[(ya * SW + xa) * 3 + c];
  };
  std::vector<uint8_t> out(src.size());
  for (int32_t y = 0; y < H; ++y) {
    const int32_t ya = std::max(0, y - half), yb = std::min(H - 1, y + half);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t xa = std::max(0, x - half), xb = std::min(W - 1, x + half);
      const int64_t count = int64_t{xb - xa} * (yb - ya);  // (columns - 1) x (rows - 1)
      for (int c = 0; c < 3; ++c) {
        const int32_t v = src[(static_cast<size_t>(y) * W + x) * 3 + c];
        int64_t mean = 0;
        if (count != 0) {
          // Everything outside the centre row and the centre column.
          const int64_t s = area(xa, ya, xb, yb, c) - area(xa, y, xb, y, c) - area(x, ya, x, yb, c) + v;
          mean = s / count;
        }
        out[(static_cast<size_t>(y) * W + x) * 3 + c] =
            ClampByte(static_cast<int32_t>(std::trunc((v - mean) * k + v)));
      }
    }
    if (OnProgress) OnProgress(Sender, RowProgress(y, 0, H));
  }
  StorePixels24(B, out);
}

void TPixoProc::Sharpen(int32_t Intensity, int32_t Neighbourhood) {
  RunRegionOperation(k24, PxFormatCaption("Sharpen %d, %d", Intensity, Neighbourhood),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxSharpenWorker(B, Intensity, Neighbourhood, this, OnProgress);
                     });
}

void TPixoProc::UnsharpMask(double Radius, double Amount, double Threshold) {
  RunRegionOperation(k24, PxFormatCaption("UnsharpMask %f, %f, %f", Radius, Amount, Threshold),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       TPxBitmap blurred;
                       blurred.SetLocation(pxMemory);
                       blurred.AssignImage(B);
                       PxBlurWorker(&blurred, this, OnProgress, Radius);
                       const int32_t W = B->Width(), H = B->Height();
                       for (int32_t y = 0; y < H; ++y) {
                         auto* p = static_cast<uint8_t*>(B->GetScanLine(y));
                         const auto* q = static_cast<const uint8_t*>(blurred.GetScanLine(y));
                         for (int32_t i = 0; i < 3 * W; ++i) {
                           const int32_t d = p[i] - q[i];
                           if (std::abs(2 * d) >= Threshold * 255)
                             p[i] = ClampByte(static_cast<int32_t>(std::nearbyint(d * Amount + p[i])));
                         }
                       }
                       B->UnMapAllRows();
                     });
}

// ------------------------------------------------------------------------------------------------
// median filter

void PxMedianFilterWorker(TPxBitmap* B, int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                          int32_t Multiplier, int32_t Threshold, TPxMedFilType MedianOp, TObject* Sender,
                          const TPxProgressEvent& OnProgress) {
  const int32_t W = B->Width(), H = B->Height();
  const int32_t N = WindowX * WindowY;
  // A window of one pixel has no other pixels to average: nothing to do.
  if (W <= 0 || H <= 0 || B->PixelFormat() != px24RGB || WindowX < 1 || WindowY < 1 || N <= 1) return;
  const int32_t hx = WindowX / 2, hy = WindowY / 2;
  const int32_t mr = N / 2;
  int32_t q1 = N / 4, q3 = (N / 4) * 3;
  const double Offset = (Brightness - 50) * 5.1;
  const auto thr = static_cast<int32_t>(std::trunc(Threshold * 2.56));
  double I = 0, J = 0;
  if (MedianOp == mfMedianFilter) {
    const double s = (Threshold - 50) * 0.02;
    q1 = (N / 4) - static_cast<int32_t>(std::trunc(s * (N / 4)));
    q3 = static_cast<int32_t>(std::trunc(s * q1)) + (N / 4) * 3;
  } else if (MedianOp == mfSharpen) {
    I = (5.36 - 0.04 * Multiplier) * (N - 1) + 1;
    if (std::abs(I - N) < 1e-9) return;  // J = 1 / (I - N) would be infinite
    J = 1 / (I - N);
  } else {
    I = N;
    J = Contrast * 0.5 / (N - 1);
  }
  // The rows are rewritten in place, all windows reading from the planes below; a picture whose
  // rows cannot be held together is worked on in a copy in memory.
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* P = B;
  if (!PxRowsAddressable(B)) {
    copy = std::make_unique<TPxBitmap>();
    copy->SetLocation(pxMemory);
    copy->SetMinFileSize(INT64_MAX);
    copy->AssignImage(B);
    P = copy.get();
  }
  const std::vector<uint8_t*> rows = PxRowPointers(P);
  const size_t pixels = static_cast<size_t>(W) * H;
  // The picture as three planes (B, G, R) and the grey levels, so that the window loops below run
  // over consecutive columns.
  // The grey levels are needed only where the tracked levels decide the pixel. Both are written
  // whole below, in bands over the cores, so they start unfilled.
  const bool edge = MedianOp == mfEdgeExtract;
  const bool levels = edge || (MedianOp == mfMedianFilter && thr != 0);
  const auto planes = std::make_unique_for_overwrite<uint8_t[]>(pixels * 3);
  const auto grey = std::make_unique_for_overwrite<uint8_t[]>(levels ? pixels : 0);
  PxParallelRows(H, PxWorkersFor(static_cast<int64_t>(pixels), 1 << 18), [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const uint8_t* p = rows[static_cast<size_t>(y)];
      const size_t row = static_cast<size_t>(y) * W;
      uint8_t* pb = &planes[row];
      uint8_t* pg = &planes[pixels + row];
      uint8_t* pr = &planes[2 * pixels + row];
      for (int32_t x = 0; x < W; ++x) {
        pb[x] = p[3 * x];
        pg[x] = p[3 * x + 1];
        pr[x] = p[3 * x + 2];
      }
      if (levels) {
        uint8_t* g = &grey[row];
        for (int32_t x = 0; x < W; ++x)
          g[x] = static_cast<uint8_t>((54 * p[3 * x + 2] + 182 * p[3 * x + 1] + 20 * p[3 * x]) >> 8);
      }
    }
  });
  const auto setWhite = [&](int32_t x, int32_t y) {
    uint8_t* o = rows[static_cast<size_t>(y)] + static_cast<size_t>(x) * 3;
    o[0] = o[1] = o[2] = 255;
  };
  const auto report = [&](int32_t y) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100)) + 1);
  };
  // Margins.
  for (int32_t y = 0; y < H; ++y) {
    const bool marginRow = y < hy || y >= H - hy;
    if (marginRow) {
      if (edge)
        for (int32_t x = 0; x < W; ++x) setWhite(x, y);
    } else if (edge) {
      for (int32_t x = 0; x < std::min(hx, W); ++x) setWhite(x, y);
      for (int32_t x = std::max(W - hx - 1, 0); x < W; ++x) setWhite(x, y);
    }
  }
  for (int32_t y = 0; y < std::min(hy, H); ++y) report(y);
  // Interior columns hx .. W - hx - 2.
  const int32_t x0 = hx, n = W - 2 * hx - 1;
  const bool nearest = MedianOp != mfEdgeExtract;
  const int32_t ranks[3] = {q1, mr, q3};
  // The window's offsets in scan order (rows top to bottom, each left to right), the centre left out.
  std::vector<std::pair<int32_t, int32_t>> offsets;
  for (int32_t j = -hy; j <= hy; ++j)
    for (int32_t i = -hx; i <= hx; ++i)
      if (i != 0 || j != 0) offsets.emplace_back(i, j);
  const int32_t divisor = N - 1;
  const double inverse = 1.0 / divisor;

  // One interior row: the mean of the window around each pixel (centre excluded) from column sums,
  // the distance of every window pixel to it, the first nearest in scan order (a strict "less"
  // keeps the first of equals, and a distance of 0 can never be beaten), then the output.
  struct TRowWork {
    std::vector<int32_t> colSum[3];
    std::vector<uint8_t> mean[3];
    std::vector<uint16_t> best;
    std::vector<uint32_t> which;
  };
  const auto rowPass = [&](TRowWork& w, int32_t y) {
    uint8_t* orow = rows[static_cast<size_t>(y)];
    if (nearest) {
      for (int c = 0; c < 3; ++c) {
        const int32_t* cs = w.colSum[c].data();
        const uint8_t* centre = &planes[c * pixels + static_cast<size_t>(y) * W];
        uint8_t* m = w.mean[c].data();
        int32_t run = 0;
        for (int32_t i = 0; i < 2 * hx; ++i) run += cs[i];
        for (int32_t k = 0; k < n; ++k) {
          const int32_t x = x0 + k;
          run += cs[x + hx];
          const int32_t sum = run - centre[x];
          run -= cs[x - hx];
          // Exact integer quotient from the floating one (off by at most one before the fix).
          auto q = static_cast<int32_t>(sum * inverse);
          if (q * divisor > sum) --q;
          else if ((q + 1) * divisor <= sum) ++q;
          m[k] = ClampByte(q);
        }
      }
      uint16_t* best = w.best.data();
      uint32_t* which = w.which.data();
      std::fill(best, best + n, uint16_t{0xFFFF});
      const uint8_t* mb = w.mean[0].data();
      const uint8_t* mg = w.mean[1].data();
      const uint8_t* mr2 = w.mean[2].data();
      for (size_t o = 0; o < offsets.size(); ++o) {
        const auto [di, dj] = offsets[o];
        const size_t base = static_cast<size_t>(y + dj) * W + x0 + di;
        const uint8_t* pb = &planes[base];
        const uint8_t* pg = &planes[pixels + base];
        const uint8_t* pr = &planes[2 * pixels + base];
        const auto idx = static_cast<uint32_t>(o);
        for (int32_t k = 0; k < n; ++k) {
          const auto d = static_cast<uint16_t>(std::abs(pb[k] - mb[k]) + std::abs(pg[k] - mg[k]) + std::abs(pr[k] - mr2[k]));
          const bool less = d < best[k];
          best[k] = less ? d : best[k];
          which[k] = less ? idx : which[k];
        }
      }
    }
    // The tracked levels: the window's histogram built at the first column and slid along.
    std::array<int32_t, 256> hist{};
    int32_t level[3] = {0, 0, 0}, below[3] = {0, 0, 0};
    if (levels) {
      for (int32_t j = y - hy; j <= y + hy; ++j)
        for (int32_t i = 0; i <= 2 * hx; ++i) ++hist[grey[static_cast<size_t>(j) * W + i]];
      for (int r = 0; r < 3; ++r) {
        int32_t cum = 0, l = 0;
        for (; l < 255; ++l) {
          if (cum + hist[static_cast<size_t>(l)] > ranks[r]) break;
          cum += hist[static_cast<size_t>(l)];
        }
        level[r] = l;
        below[r] = cum;
      }
    }
    for (int32_t k = 0; k < n; ++k) {
      const int32_t x = x0 + k;
      if (levels && x > hx) {
        for (int32_t j = y - hy; j <= y + hy; ++j) {
          const uint8_t gOut = grey[static_cast<size_t>(j) * W + x - hx - 1];
          const uint8_t gIn = grey[static_cast<size_t>(j) * W + x + hx];
          --hist[gOut];
          ++hist[gIn];
          for (int r = 0; r < 3; ++r) {
            if (gOut < level[r]) --below[r];
            if (gIn < level[r]) ++below[r];
          }
        }
        for (int r = 0; r < 3; ++r) {
          // The same level as a fresh count finds (the lowest whose cumulative count exceeds the
          // rank): down while more than the rank lie below, up while no more than it lie at or
          // below. So the median of a 3 x 3 window is its fifth value in every column.
          while (level[r] > 0 && below[r] > ranks[r]) below[r] -= hist[static_cast<size_t>(--level[r])];
          while (level[r] < 255 && below[r] + hist[static_cast<size_t>(level[r])] <= ranks[r])
            below[r] += hist[static_cast<size_t>(level[r]++)];
        }
      }
      const int32_t l1 = level[0], med = level[1], l3 = level[2];
      const size_t at = static_cast<size_t>(y) * W + x;
      const uint8_t v[3] = {planes[at], planes[pixels + at], planes[2 * pixels + at]};
      uint8_t* o = orow + static_cast<size_t>(x) * 3;
      uint8_t np[3] = {255, 255, 255};  // white when the window holds no other pixel
      if (nearest && !offsets.empty()) {
        const auto [di, dj] = offsets[w.which[static_cast<size_t>(k)]];
        const size_t from = static_cast<size_t>(y + dj) * W + x + di;
        np[0] = planes[from];
        np[1] = planes[pixels + from];
        np[2] = planes[2 * pixels + from];
      }
      if (MedianOp == mfMedianFilter) {
        const int32_t spread = l3 - l1;
        if (thr != 0 && std::abs(v[2] - med) < spread && std::abs(v[1] - med) < spread && std::abs(v[0] - med) < spread)
          continue;
        std::copy(np, np + 3, o);
      } else if (MedianOp == mfSharpen) {
        for (int c = 0; c < 3; ++c)
          o[c] = ClampByte(static_cast<int32_t>(std::trunc((v[c] * I - np[c] * N) * J + Offset)));
      } else {
        const uint8_t e = ClampByte(static_cast<int32_t>(std::trunc((v[1] * N - med * N) * J + Offset)));
        const uint8_t bw = 255 - e < thr ? 0 : 255;
        o[0] = o[1] = o[2] = bw;
      }
    }
  };
  const int32_t interior = H - 2 * hy;
  if (interior > 0 && n > 0) {
    std::atomic<int32_t> done{0};
    int32_t last = -1;
    const auto poll = [&] {
      const int32_t v = static_cast<int32_t>(std::trunc(static_cast<double>(hy + done.load()) / H * 100)) + 1;
      if (v != last && OnProgress) OnProgress(Sender, v);
      last = v;
    };
    const int64_t work = int64_t{n} * interior * static_cast<int64_t>(offsets.size() + 1);
    PxParallelRows(
        interior, PxWorkersFor(work, 1 << 20),
        [&](int32_t first, int32_t end) {
          TRowWork w;
          if (nearest) {
            for (int c = 0; c < 3; ++c) {
              w.colSum[c].assign(static_cast<size_t>(W), 0);
              w.mean[c].resize(static_cast<size_t>(n));
            }
            w.best.resize(static_cast<size_t>(n));
            w.which.resize(static_cast<size_t>(n));
          }
          for (int32_t y = hy + first; y < hy + end; ++y) {
            if (nearest) {
              // Column sums over the window's rows: built once, then one row in and one out.
              for (int c = 0; c < 3; ++c) {
                int32_t* cs = w.colSum[c].data();
                const uint8_t* plane = &planes[c * pixels];
                if (y == hy + first) {
                  std::fill(cs, cs + W, 0);
                  for (int32_t j = y - hy; j <= y + hy; ++j) {
                    const uint8_t* r = plane + static_cast<size_t>(j) * W;
                    for (int32_t x = 0; x < W; ++x) cs[x] += r[x];
                  }
                } else {
                  const uint8_t* in = plane + static_cast<size_t>(y + hy) * W;
                  const uint8_t* outRow = plane + static_cast<size_t>(y - hy - 1) * W;
                  for (int32_t x = 0; x < W; ++x) cs[x] += in[x] - outRow[x];
                }
              }
            }
            rowPass(w, y);
            done.fetch_add(1, std::memory_order_relaxed);
          }
        },
        poll);
  }
  for (int32_t y = std::max(hy, H - hy); y < H; ++y) report(y);
  if (copy)
    for (int32_t y = 0; y < H; ++y)
      std::memcpy(B->GetScanLine(y), rows[static_cast<size_t>(y)], static_cast<size_t>(W) * 3);
  B->UnMapAllRows();
}

void TPixoProc::MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                             int32_t Multiplier, int32_t Threshold, TPxMedFilType MedianOp) {
  RunRegionOperation(k24, "MedianFilter", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    PxMedianFilterWorker(B, WindowX, WindowY, Brightness, Contrast, Multiplier, Threshold, MedianOp, this,
                         OnProgress);
  });
}
