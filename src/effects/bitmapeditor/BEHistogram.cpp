/*
 * Counts how often each level occurs per channel in a clipped rectangle, then reduces those counts
 * to tonal shares, averages, cut-off limits and channel balance. CountPixels fills the shared
 * table and the pixel total; the density, limit and variance steps read only these two, so
 * counting has to come first. GetHistogramAndDatafromBMP runs the whole chain, while after
 * GetHistogramfromBMP the caller must start AdjournHistogramData itself to refresh the derived
 * values. Counting is spread over threads, the rest runs on the calling one.
 */
#include "BEHistogram.h"

#include <cmath>
#include <mutex>

#include "BEEditRows.h"

void TbeHistogram::SetGrayConsts(uint8_t BlueConst, uint8_t GreenConst, uint8_t RedConst) {
  fGRAYConsts = {BlueConst, GreenConst, RedConst, 0};
}

// False means the bitmap was refused before anything was cleared, so the previous counts survive.
// True with a total of 0 means the rectangle had nothing left after clipping.
bool TbeHistogram::CountPixels(const TBitmap* Bitmap, TRect editrect) {
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1) return false;
  uint8_t index = 4;
  BE_PixelFormatToIndex(index, *Bitmap);
  if (index > 3) return false;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  BE_ClipEditRect(x1, y1, x2, y2, editrect, Bitmap->Width(), Bitmap->Height());
  fBGRAGraydata.fill(0);
  fNumberOfValues = 0;
  if (x2 < x1 || y2 < y1) return true;
  const int32_t channels = index == 0 ? 1 : index == 1 ? 2 : 3;
  const int32_t wB = fGRAYConsts[0], wG = fGRAYConsts[1], wR = fGRAYConsts[2];
  std::mutex merge;
  // Each chunk of rows counts on its own and adds its counts once.
  ParallelRows(y2 - y1 + 1, 64, [&](int32_t first, int32_t last) {
    TbeBGRAGrayHistoEntries local{};
    for (int32_t y = y1 + first; y < y1 + last; ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(Bitmap->ScanLine(y)) + static_cast<ptrdiff_t>(x1) * bpp;
      for (int32_t x = x1; x <= x2; ++x, p += bpp) {
        // Channel 3 is never counted here, even for 32-bit pixels, so its entries stay 0 in
        // everything derived later.
        for (int32_t c = 0; c < channels; ++c) ++local[static_cast<size_t>(p[c] * 5 + c)];
        int32_t g;
        if (index == 0) {
          g = p[0];
        } else {
          // With the default weights 9, 58 and 33, B=10, G=20, R=30 gives (990 + 1160 + 90) / 100
          // = 22, counted in entry 22 * 5 + 4 = 114.
          const int32_t r = channels > 2 ? p[2] : 0;
          // Weights that add up to more than 100 would point past the table.
          g = std::min(255, (r * wR + p[1] * wG + p[0] * wB) / 100);
        }
        ++local[static_cast<size_t>(g * 5 + 4)];
      }
    }
    // The lock is taken once per chunk, not per pixel, and since integer sums do not depend on
    // order the result is the same however the threads finish.
    std::lock_guard<std::mutex> lock(merge);
    for (size_t i = 0; i < local.size(); ++i) fBGRAGraydata[i] += local[i];
  });
  fNumberOfValues = (x2 - x1 + 1) * (y2 - y1 + 1);
  return true;
}

void TbeHistogram::GetHistogramfromBMP(const TBitmap* Bitmap, TRect editrect) { CountPixels(Bitmap, editrect); }

void TbeHistogram::GetHistogramAndDatafromBMP(const TBitmap* Bitmap, TRect editrect, bool grayOnly, bool bScale) {
  if (!CountPixels(Bitmap, editrect)) return;
  // The scale comes from the whole bitmap, not the rectangle: 3000 x 2000 gives 2500 / 1000 = 2.5,
  // which raises the cut-offs in AdjournHistogramLimits by that factor.
  const float scale =
      bScale ? static_cast<float>((Bitmap->Width() + Bitmap->Height()) / 2) / 1000.0f : 1.0f;
  AdjournHistogramData(grayOnly, scale);
}

void TbeHistogram::AdjournHistogramData(bool grayOnly, float PicScale) {
  AdjournHistogramDensity(grayOnly);
  AdjournHistogramLimits(grayOnly, PicScale);
}

// Shares 1, 1, 2 become 0.25, then 1 / 3.25 = 0.308, then 2 / 2.558 = 0.782, so the order of the
// three lines matters and the results need not add up to 1. A sum of 0 is left alone to avoid
// dividing by it.
void TbeHistogram::NormaliseShares(float& S, float& M, float& H) {
  if (S + M + H <= 0) return;
  S = S / (S + M + H);
  M = M / (S + M + H);
  H = H / (S + M + H);
}

void TbeHistogram::AdjournHistogramDensity(bool grayOnly) {
  const float n = static_cast<float>(std::max(1, fNumberOfValues));
  auto sum = [&](int32_t c, int32_t from, int32_t to) {
    int32_t s = 0;
    for (int32_t i = from; i <= to; ++i) s += Count(i, c);
    return s;
  };
  int32_t deep = 0, shadows = 0, top = 0, hilights = 0;
  float maxS = 0, maxM = 0, maxH = 0;
  // With grayOnly the entries of the other channels keep their earlier values, and the maxima
  // equal the gray shares.
  for (int32_t c = grayOnly ? 4 : 0; c <= 4; ++c) {
    const size_t k = static_cast<size_t>(c);
    fNumberOfValuesinShadows[k] = sum(c, 0, 90);
    fNumberOfValuesinMidTones[k] = sum(c, 91, 190);
    fNumberOfValuesinHilights[k] = sum(c, 191, 255);
    fBGRAGrayDensityS[k] = static_cast<float>(fNumberOfValuesinShadows[k]) / n;
    fBGRAGrayDensityM[k] = static_cast<float>(fNumberOfValuesinMidTones[k]) / n;
    fBGRAGrayDensityH[k] = static_cast<float>(fNumberOfValuesinHilights[k]) / n;
    maxS = std::max(maxS, fBGRAGrayDensityS[k]);
    maxM = std::max(maxM, fBGRAGrayDensityM[k]);
    maxH = std::max(maxH, fBGRAGrayDensityH[k]);
    if (c == 4) {
      deep = sum(c, 30, 45);
      shadows = fNumberOfValuesinShadows[k];
      top = sum(c, 235, 255);
      hilights = fNumberOfValuesinHilights[k];
    }
  }
  fsignificant_shadows_ratio = static_cast<float>(deep) / static_cast<float>(std::max(1, shadows));
  fHighest_hilights_ratio = static_cast<float>(top) / static_cast<float>(std::max(1, hilights));
  // The mean of the gray share and the largest share of any channel visited, so one strongly
  // coloured channel shifts the balance even when gray does not show it.
  fAverageGrayDensityS = (fBGRAGrayDensityS[4] + maxS) / 2;
  fAverageGrayDensityM = (fBGRAGrayDensityM[4] + maxM) / 2;
  fAverageGrayDensityH = (fBGRAGrayDensityH[4] + maxH) / 2;
  NormaliseShares(fAverageGrayDensityS, fAverageGrayDensityM, fAverageGrayDensityH);
}

void TbeHistogram::AdjournHistogramLimits(bool grayOnly, float PicScale) {
  const int64_t n = fNumberOfValues;
  for (int32_t c = grayOnly ? 4 : 0; c <= 4; ++c) {
    const size_t k = static_cast<size_t>(c);
    int64_t total = 0;
    // Summed in 64 bits, because 255 times the pixel count passes the 32-bit range above about 8.4
    // million pixels.
    for (int32_t i = 0; i < 256; ++i) total += static_cast<int64_t>(i) * Count(i, c);
    fBGRAGrayAverage[k] = n > 0 ? static_cast<int32_t>(total / n) : 0;
    fBGRAGrayMinEntry[k] = 0;
    fBGRAGrayMaxEntry[k] = 0;
    if (c == 3) continue;  // the alpha limits stay 0
    const double nd = static_cast<double>(n) * PicScale;
    // For 100000 pixels at scale 1 the gray cuts are 200 dark and 80 bright pixels. If levels 0, 1
    // and 2 hold 90 each, the run reaches 270 after level 2 and lo stops at 3, provided the
    // average is at least 3. The average bounds both walks, so lo never passes hi; with no pixels
    // the limits are 0 and 255.
    const int64_t blackCut = std::llround(nd * (c == 4 ? 0.002 : 0.0015));
    const int64_t whiteCut = std::llround(nd * (c == 4 ? 0.0008 : 0.0004));
    const int32_t avg = fBGRAGrayAverage[k];
    int32_t lo = 0;
    int64_t run = 0;
    while (lo < avg && run < blackCut) run += Count(lo++, c);
    int32_t hi = 255;
    run = 0;
    while (hi > avg && run < whiteCut) run += Count(hi--, c);
    fBGRAGrayMinEntry[k] = static_cast<uint8_t>(lo);
    fBGRAGrayMaxEntry[k] = static_cast<uint8_t>(hi);
  }
}

// The variances are each colour's level sum relative to the mean of the three: sums 300, 200, 100
// have the mean 200 and give 1.5, 1 and 0.5. Entry 3 is not written, and the integrals split the
// same sums at levels 90 and 190.
void TbeHistogram::GetHistogramvariances(TbeBGRAGraysinglearray& variances, TbeBGRAGrayint64array& integralsS,
                                         TbeBGRAGrayint64array& integralsM,
                                         TbeBGRAGrayint64array& integralsH) const {
  integralsS.fill(0);
  integralsM.fill(0);
  integralsH.fill(0);
  TbeBGRAGrayint64array total{};
  for (size_t c = 0; c < 5; ++c)
    for (int32_t i = 0; i < 256; ++i) {
      const int64_t e = static_cast<int64_t>(i) * Count(i, static_cast<int32_t>(c));
      total[c] += e;
      (i <= 90 ? integralsS : i <= 190 ? integralsM : integralsH)[c] += e;
    }
  int64_t g = (total[0] + total[1] + total[2]) / 3;
  // Keeps the division below defined for an all-black or empty count.
  if (g <= 0) g = 1;
  for (size_t c = 0; c < 3; ++c) variances[c] = static_cast<float>(static_cast<double>(total[c]) / static_cast<double>(g));
  variances[4] = 1;
}
