// Black and white from 24-bit pictures (serpentine error diffusion, and thresholds taken from each
// pixel's neighbourhood), and a similarity of the histograms of two pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxStatistics.h"

namespace {
// Only ever sets bits, so the row buffer must be zeroed before each row. Pixel 10 gives byte 1 and
// mask 0x20, the leftmost pixel being the highest bit.
void SetWhite(uint8_t* row, int32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
}  // namespace

void TPixoProc::ConvertToBW_FloydSteinberg() {
  RunWholePictureOperation(PxFormatSet({px24RGB}), [] { return std::string("ConvertToBW_FloydSteinberg"); }, [&] {
    TPxBitmap* B = fPxBitmap;
    const int32_t W = B->Width(), H = B->Height();
    if (W < 1 || H < 1) return;
    TPxBitmap one(W, H, px1g);
    if (one.IsEmpty()) throw EOutOfMemory("Not enough memory for the black and white picture");
    one.SetLocation(pxMemory);
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    // Errors carried into the current row and the row below, indexed by picture column and not by
    // scan order, so they stay valid when the direction turns.
    std::vector<double> cur(static_cast<size_t>(W), 0), next(static_cast<size_t>(W), 0);
    std::vector<uint8_t> bits(static_cast<size_t>(one.Rowlen()));
    int32_t step = 1;
    for (int32_t y = 0; y < H; ++y) {
      // After the swap this buffer still holds the errors already spent on the row just finished.
      std::fill(next.begin(), next.end(), 0);
      std::fill(bits.begin(), bits.end(), 0);
      const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
      for (int32_t i = 0; i < W; ++i) {
        const int32_t x = step > 0 ? i : W - 1 - i;
        // Pixels are stored blue, green, red, hence the reversed indices. The carried error can
        // push v below 0 or above 255.
        const double v = wt.Grey(p[3 * x + 2], p[3 * x + 1], p[3 * x]) + cur[static_cast<size_t>(x)];
        const int32_t out = std::floor(v + 0.5) >= 128 ? 255 : 0;
        if (out) SetWhite(bits.data(), x);
        // The error is split 7, 3, 5 and 1 sixteenths. A v of 100 turns black with e = 100: 43.75
        // goes to the next pixel, and 18.75, 31.25 and 6.25 go behind, straight and ahead in the
        // row below.
        const double e = v - out;
        next[static_cast<size_t>(x)] += e * 5 / 16;
        // Ahead and behind follow step, so the pattern mirrors on right-to-left rows. Shares that
        // would fall outside the row are dropped.
        if (x + step >= 0 && x + step < W) {
          cur[static_cast<size_t>(x + step)] += e * 7 / 16;
          next[static_cast<size_t>(x + step)] += e * 1 / 16;
        }
        if (x - step >= 0 && x - step < W) next[static_cast<size_t>(x - step)] += e * 3 / 16;
      }
      std::memcpy(one.GetScanLine(y), bits.data(), bits.size());
      std::swap(cur, next);
      step = -step;
      if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(y * (100.0 / H))));
    }
    B->UnMapAllRows();
    B->AssignImage(&one);
  });
}

void TPixoProc::ConvertToBWLocalThreshold(int32_t WinSize, TPxThreshMode Mode, int32_t Offset) {
  // A window below two pixels holds no cell.
  if (WinSize < 2) return;
  RunWholePictureOperation(PxFormatSet({px24RGB}), [] { return std::string("ConvertToBWLocalThreshold"); }, [&] {
    TPxBitmap* B = fPxBitmap;
    const int32_t W = B->Width(), H = B->Height();
    if (W < 1 || H < 1) return;
    TPxBitmap grey(W, H, px8g);
    grey.SetLocation(pxMemory);
    grey.CopyAndConvertFormat(B);
    // A contiguous copy of the grey values, because the window reads a whole column across many
    // rows at each step.
    std::vector<uint8_t> g(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y)
      std::memcpy(&g[static_cast<size_t>(y) * W], grey.GetScanLine(y), static_cast<size_t>(W));
    TPxBitmap one(W, H, px1g);
    if (one.IsEmpty()) throw EOutOfMemory("Not enough memory for the black and white picture");
    one.SetLocation(pxMemory);
    // The window is 2h cells on a side and reaches one cell further right and down than left and
    // up: WinSize 5 gives h = 2 and rows y - 1 to y + 2.
    const int32_t h = WinSize / 2;
    std::vector<uint8_t> bits(static_cast<size_t>(one.Rowlen()));
    int32_t lastProgress = -1;
    for (int32_t y = 0; y < H; ++y) {
      std::fill(bits.begin(), bits.end(), 0);
      const int32_t r0 = std::max(y - h + 1, 0), r1 = std::min(y + h, H - 1);
      // The window's values as a histogram, moved one column at a time.
      uint32_t hist[256] = {};
      int64_t sum = 0, cells = 0;
      // Adds (sign 1) or removes (sign -1) one column, keeping histogram, sum and cell count in
      // step. Each column must be removed with the same r0 and r1 it was added with, which is why
      // all three restart for every row.
      const auto column = [&](int32_t c, int32_t sign) {
        for (int32_t r = r0; r <= r1; ++r) {
          const uint8_t v = g[static_cast<size_t>(r) * W + c];
          hist[v] = static_cast<uint32_t>(hist[v] + sign);
          sum += sign * v;
          cells += sign;
        }
      };
      // Loads columns 0 to h - 1 only; the first pass of the loop below adds column h and so
      // completes the window of pixel 0.
      for (int32_t c = 0; c <= std::min(h - 1, W - 1); ++c) column(c, 1);
      for (int32_t x = 0; x < W; ++x) {
        // Window columns x - h + 1 .. x + h.
        if (x + h < W) column(x + h, 1);
        // Column x itself always stays in the window, so cells is at least 1 and the division and
        // the searches below are well defined.
        if (x - h >= 0) column(x - h, -1);
        int32_t t;
        if (Mode == pxtMean) {
          // A positive Offset lowers the threshold and gives more white: sum 1000 over 16 cells is
          // 62, and with Offset 5 the threshold is 57.
          t = static_cast<int32_t>(sum / cells) - Offset;
        } else if (Mode == pxtMedian) {
          // Finds the first value whose running count exceeds k, the upper median for an even
          // count: 10, 20, 30, 40 give k = 2 and the value 30.
          const int64_t k = cells / 2;
          int64_t seen = 0;
          int32_t v = 0;
          while (seen + hist[v] <= k) seen += hist[v++];
          t = v - Offset;
        } else {
          // Midpoint of the darkest and brightest value in the window.
          int32_t lo = 0, hi = 255;
          while (hist[lo] == 0) ++lo;
          while (hist[hi] == 0) --hi;
          t = ((lo + hi) >> 1) - Offset;
        }
        // Equality counts as white, so a flat area comes out white when Offset is 0.
        if (g[static_cast<size_t>(y) * W + x] >= t) SetWhite(bits.data(), x);
      }
      std::memcpy(one.GetScanLine(y), bits.data(), bits.size());
      const auto pr = static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100));
      if (OnProgress && pr != lastProgress) OnProgress(this, pr);
      lastProgress = pr;
    }
    B->AssignImage(&one);
  });
}

double TPixoProc::CompareHistogramWith(TPxBitmap* SecondImage, TPxCmpMode Mode, bool GrayScale) {
  if (SecondImage == nullptr || !PrepareBitmap(PxFormatSet({px24RGB}))) return 0;
  THistogram a{}, b{};
  const int32_t w = fPxBitmap->Width(), h = SecondImage->Height();
  CalcRGBGrayHistogram(fPxBitmap, 0, 0, w, h, nullptr, a);
  CalcRGBGrayHistogram(SecondImage, 0, 0, w, h, nullptr, b);
  // Computes the distance for one channel, chosen by member pointer, over the 256 histogram
  // entries.
  const auto measure = [&](uint32_t THistogramItem::*ch) {
    double ma = 0, mb = 0;
    uint32_t mx = 0, mn = UINT32_MAX;
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t x = a[i].*ch, z = b[i].*ch;
      ma += x, mb += z;
      // The range spans both histograms, so the RMSE is scaled by one common spread.
      mx = std::max({mx, x, z});
      mn = std::min({mn, x, z});
    }
    ma /= 256, mb /= 256;
    double s = 0;
    for (size_t i = 0; i < 256; ++i) {
      const double x = a[i].*ch, z = b[i].*ch;
      switch (Mode) {
        case pxcmpRMSE: s += (x - z) * (x - z); break;
        // Counts entries that differ at all, however slightly: 64 differing entries give 64 / 256
        // = 0.25 and a result of 0.75.
        case pxcmpHamming: s += x != z; break;
        default: s += (x - ma) * (z - mb); break;
      }
    }
    switch (Mode) {
      // Equal counts everywhere leave no range to divide by: the histograms are the same.
      case pxcmpRMSE: return mx == mn ? 0.0 : std::sqrt(s / 256) / (double(mx) - mn);
      default: return s / 256;
    }
  };
  // Identical histograms give 1 in the RMSE and Hamming modes. In colour the three channels weigh
  // equally.
  const double result = GrayScale ? 1 - measure(&THistogramItem::gray)
                                  : 1 - (measure(&THistogramItem::r) + measure(&THistogramItem::g) +
                                         measure(&THistogramItem::b)) / 3;
  DoFinishWork();
  return result;
}
