// Sharpen, unsharp mask and the histogram-driven median filter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
  const std::vector<uint8_t> src = Pixels24(B);
  std::vector<uint8_t> grey(static_cast<size_t>(W) * H);
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<uint8_t>((54 * src[3 * i + 2] + 182 * src[3 * i + 1] + 20 * src[3 * i]) >> 8);
  std::vector<uint8_t> out(src);
  const bool edge = MedianOp == mfEdgeExtract;
  const auto px = [&](int32_t x, int32_t y) { return &src[(static_cast<size_t>(y) * W + x) * 3]; };
  const auto setWhite = [&](int32_t x, int32_t y) {
    uint8_t* o = &out[(static_cast<size_t>(y) * W + x) * 3];
    o[0] = o[1] = o[2] = 255;
  };
  const auto report = [&](int32_t y) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100)) + 1);
  };
  // Margins.
  for (int32_t y = 0; y < H; ++y) {
    const bool marginRow = y < hy || y >= H - hy;
    if (marginRow) {
      report(y);
      if (edge)
        for (int32_t x = 0; x < W; ++x) setWhite(x, y);
    } else if (edge) {
      for (int32_t x = 0; x < std::min(hx, W); ++x) setWhite(x, y);
      for (int32_t x = std::max(W - hx - 1, 0); x < W; ++x) setWhite(x, y);
    }
  }
  const int32_t ranks[3] = {q1, mr, q3};
  const auto meanNearest = [&](int32_t x, int32_t y, uint8_t* o) {
    int64_t s[3] = {0, 0, 0};
    bool any = false;
    for (int32_t j = y - hy; j <= y + hy; ++j)
      for (int32_t i = x - hx; i <= x + hx; ++i) {
        if (i == x && j == y) continue;
        any = true;
        const uint8_t* p = px(i, j);
        for (int c = 0; c < 3; ++c) s[c] += p[c];
      }
    if (!any) {
      o[0] = o[1] = o[2] = 255;
      return;
    }
    int32_t m[3];
    for (int c = 0; c < 3; ++c) m[c] = ClampByte(static_cast<int32_t>(s[c] / (N - 1)));
    int32_t best = INT32_MAX;
    const uint8_t* bp = nullptr;
    for (int32_t j = y - hy; j <= y + hy && best != 0; ++j)
      for (int32_t i = x - hx; i <= x + hx; ++i) {
        if (i == x && j == y) continue;
        const uint8_t* p = px(i, j);
        const int32_t d = std::abs(p[0] - m[0]) + std::abs(p[1] - m[1]) + std::abs(p[2] - m[2]);
        if (d < best) {
          best = d;
          bp = p;
          if (d == 0) break;
        }
      }
    std::copy(bp, bp + 3, o);
  };
  for (int32_t y = hy; y < H - hy; ++y) {
    if (y % 10 == 0) report(y);
    if (W - hx - 1 <= hx) continue;
    std::array<int32_t, 256> hist{};
    for (int32_t j = y - hy; j <= y + hy; ++j)
      for (int32_t i = 0; i <= 2 * hx; ++i) ++hist[grey[static_cast<size_t>(j) * W + i]];
    int32_t level[3], below[3];
    for (int r = 0; r < 3; ++r) {
      int32_t cum = 0, l = 0;
      for (; l < 255; ++l) {
        if (cum + hist[static_cast<size_t>(l)] > ranks[r]) break;
        cum += hist[static_cast<size_t>(l)];
      }
      level[r] = l;
      below[r] = cum;
    }
    for (int32_t x = hx; x <= W - hx - 2; ++x) {
      if (x > hx) {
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
      const uint8_t* v = px(x, y);
      uint8_t* o = &out[(static_cast<size_t>(y) * W + x) * 3];
      if (MedianOp == mfMedianFilter) {
        const int32_t spread = l3 - l1;
        if (thr != 0 && std::abs(v[2] - med) < spread && std::abs(v[1] - med) < spread && std::abs(v[0] - med) < spread)
          continue;
        meanNearest(x, y, o);
      } else if (MedianOp == mfSharpen) {
        uint8_t n[3];
        meanNearest(x, y, n);
        for (int c = 0; c < 3; ++c)
          o[c] = ClampByte(static_cast<int32_t>(std::trunc((v[c] * I - n[c] * N) * J + Offset)));
      } else {
        const uint8_t e = ClampByte(static_cast<int32_t>(std::trunc((v[1] * N - med * N) * J + Offset)));
        const uint8_t bw = 255 - e < thr ? 0 : 255;
        o[0] = o[1] = o[2] = bw;
      }
    }
  }
  StorePixels24(B, out);
}

void TPixoProc::MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                             int32_t Multiplier, int32_t Threshold, TPxMedFilType MedianOp) {
  RunRegionOperation(k24, "MedianFilter", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    PxMedianFilterWorker(B, WindowX, WindowY, Brightness, Contrast, Multiplier, Threshold, MedianOp, this,
                         OnProgress);
  });
}
