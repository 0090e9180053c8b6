// Block statistics of the adaptive exposure: per block a contrast and a brightness correction.
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "BEToneMaps.h"
#include "imaging/core/ColorSpaces.h"

namespace {

// Gray levels of the clipped rectangle; false when there is nothing to measure.
template <typename TEach>
bool EachGray(const TBitmap* bitmap, TRect r, const TEach& Each) {
  // Starts at 4, outside the accepted 0 to 3, so a format that leaves it unset is refused below.
  uint8_t index = 4;
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return false;
  BE_PixelFormatToIndex(index, *bitmap);
  if (index > 3) return false;
  int32_t bpp = 0, last = 0, x1, y1, x2, y2;
  BE_GetBytesPerPixel(bpp, last, index, false);
  BE_ClipEditRect(x1, y1, x2, y2, r, bitmap->Width(), bitmap->Height());
  // The edges are inclusive. Past this test at least one pixel is visited, which lets the callers
  // divide by their pixel count whenever the result is true.
  if (x2 < x1 || y2 < y1) return false;
  for (int32_t y = y1; y <= y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(bitmap->ScanLine(y)) + static_cast<ptrdiff_t>(x1) * bpp;
    for (int32_t x = x1; x <= x2; ++x, p += bpp) {
      int32_t g = 0;
      // Stops at the third channel, so a fourth byte never enters the gray level. Each weighted
      // channel is rounded by itself before it is added.
      for (int32_t c = 0; c <= std::min(last, 2); ++c)
        g += static_cast<int32_t>(std::nearbyint(p[c] * BE_GrayConsts[static_cast<size_t>(c)]));
      Each(IntToByte(g));
    }
  }
  return true;
}

// Powers of 0 are 0.
double Pow(double x, double e) { return x <= 0 ? 0 : std::pow(x, e); }

}  // namespace

// Measures one block in two stages: the pixel pass collects gray values and their closeness to
// mid-gray, then the average, range and standard deviation are combined into the two corrections.
// R keeps its former content when there is nothing to measure.
void Tbitmapeditor::GetAdaptiveExposureValues_STDDev(const TBitmap* bitmap, TRect editRect, int32_t amount,
                                                     int32_t brightness_amplification,
                                                     TBEAdaptiveExposure_Rcd& R) const {
  std::vector<double> v;
  int64_t sumG = 0;
  double sumM = 0;
  if (!EachGray(bitmap, editRect, [&](uint8_t g) {
        v.push_back(g / 255.0);
        sumG += g;
        // Closeness to mid-gray: 127 counts 1, 191 counts 0.5 and 255 counts 0.
        sumM += 1 - std::abs(g - 127) / 128.0;
      }))
    return;
  const double n = static_cast<double>(v.size());
  // The amplification is given in tenths, so 10 means a factor of 1.
  const double BA = brightness_amplification / 10.0;
  const double M = sumM / n, P = Pow(M, 0.2);
  R.avg_Gray = static_cast<int32_t>(std::min<int64_t>(255, sumG / static_cast<int64_t>(v.size())));
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  R.min_Gray = static_cast<int32_t>(std::lround(255 * *lo));
  R.max_Gray = static_cast<int32_t>(std::lround(255 * *hi));
  // Only very bright or very dark averages count as extreme: 255 gives hiF 1, 25 gives loF 0.5,
  // and 50 to 210 gives 0 for both. The two ranges do not overlap, so X stays within 0 to 1.
  const double hiF = std::max(0.0, (R.avg_Gray - 210) / 45.0), loF = std::max(0.0, (50 - R.avg_Gray) / 50.0);
  // A larger BA lowers the exponent, from 1 at BA 0 to a third at BA 1, which raises Q for an X
  // between 0 and 1.
  const double X = hiF + loF, Q = Pow(X, 1 / (2 * BA + 1)), X5 = Pow(X, 0.5);
  const double J3 = Pow((R.max_Gray - R.min_Gray) / 255.0, 1.0 / 3);
  double sd = 0;
  // The sample deviation divides by n - 1, so a single pixel must not get here; a flat block needs
  // no deviation either, and sd stays 0.
  if (R.min_Gray != R.max_Gray && v.size() > 1) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= n;
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    sd = std::min(1.0, std::sqrt(ss / (n - 1)));
    if (!std::isfinite(sd)) sd = 0;
  }
  const double S3 = Pow(sd, 1.0 / 3), S1 = Pow(sd, 0.1);
  // Distance of the average from mid-gray: 0 at 127 and 1 at 0. At 255 it is 128/127, slightly
  // over 1, so 1 - d * d can turn slightly negative before the clamp.
  const double d = std::abs(127 - R.avg_Gray) / 127.0;
  // The first term grows with the requested amount and the share of midtones, the second lifts
  // blocks with little spread, and X5 fades both at extreme averages. A flat block of gray 100 has
  // sd 0 and X 0, so its contrast is 30.
  const double C = std::clamp(((1 - d * d) * amount * M * S1 + (1 - S3) * 30) * (1 - X5), 0.0, 127.0);
  R.Contrast_Amt = static_cast<int32_t>(C);
  const double q = std::max(0.0, ((1.1 - BA) * J3 + 1) * Q);
  const double Rb = (0.3 * BA + 1) * 3 * d * P * S1 * (1 - q);
  // An average of 127, or a flat block with S1 at 0, yields no brightness change.
  R.Brightness_Amt = std::clamp(static_cast<int32_t>((127 - R.avg_Gray) * Rb), -127, 127);
}

// Works out the corrections in a single pass without storing the gray values or taking an amount.
// It sums midtone closeness, shadow excess and highlight excess, and leaves R alone when nothing
// can be measured.
void Tbitmapeditor::GetAdaptiveExposureValues(const TBitmap* bitmap, TRect editRect,
                                              TBEAdaptiveExposure_Rcd& R) const {
  int64_t sumG = 0, n = 0;
  double sumM = 0, sumS = 0, sumH = 0;
  if (!EachGray(bitmap, editRect, [&](uint8_t g) {
        const double m = 1 - std::abs(g - 127) / 128.0;
        sumG += g;
        ++n;
        sumM += m;
        // Counts only grays below 90, increasingly towards black: gray 0 adds about 0.99. The next
        // line mirrors this above 191, where 255 adds 1.
        sumS += std::max(0.0, (1 - m) * (90 - g) / 90.0);
        sumH += std::max(0.0, (1 - m) * (g - 191) / 64.0);
      }))
    return;
  const double N = static_cast<double>(n);
  R.avg_Gray = static_cast<int32_t>(std::min<int64_t>(255, sumG / n));
  const double d = std::abs(127 - R.avg_Gray) / 127.0;
  const double base = (1 - std::sqrt(d)) * 127 * sumM / N;
  // In a bright block the highlight excess gets the weight d and the shadow excess 1 - d; in a
  // dark one the weights swap. The extreme on the block's own side thus reduces contrast more as
  // the average moves away from 127.
  const double C = R.avg_Gray > 127 ? base - (d * sumH / N + (1 - d) * sumS / N) * 40
                                    : base - (d * sumS / N + (1 - d) * sumH / N) * 40;
  R.Contrast_Amt = std::clamp(static_cast<int32_t>(C), 0, 127);
  // The mean shadow excess against the mean highlight excess: dark regions lighten.
  R.Brightness_Amt = std::clamp(static_cast<int32_t>((sumS / N - sumH / N) * 127), -127, 127);
}

// Cuts the whole bitmap into square blocks and measures each one. The result is indexed by column
// first, then row, and the readers of the grid rely on that order.
void Tbitmapeditor::GetAdaptiveExposure_Coefs(TBeAdaptiveExposure_CoeffArray& coeffarray, const TBitmap* thebmp,
                                              int32_t blocksize, int32_t amount,
                                              int32_t brightness_amplification) const {
  if (!thebmp || blocksize < 1 || thebmp->Width() < 1 || thebmp->Height() < 1) return;
  const int32_t W = thebmp->Width(), H = thebmp->Height();
  // Rounded up so that a partial block covers the remainder: a width of 1000 with blocks of 300
  // gives 4 columns, the last spanning 900 to 999.
  const int32_t cols = (W + blocksize - 1) / blocksize, rows = (H + blocksize - 1) / blocksize;
  TBeAdaptiveExposure_CoeffArray out(static_cast<size_t>(cols), std::vector<TBEAdaptiveExposure_Rcd>(static_cast<size_t>(rows)));
  // The work is split by column, and each column has its own vector, so no two workers write the
  // same record.
  ParallelRows(cols, 1, [&](int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i)
      for (int32_t j = 0; j < rows; ++j)
        GetAdaptiveExposureValues_STDDev(
            thebmp,
            Rect(i * blocksize, j * blocksize, std::min(W - 1, (i + 1) * blocksize - 1),
                 std::min(H - 1, (j + 1) * blocksize - 1)),
            amount, brightness_amplification, out[static_cast<size_t>(i)][static_cast<size_t>(j)]);
  });
  // Swapped in only when complete; an exception before this point leaves the caller's array as it
  // was.
  coeffarray.swap(out);
}

// Paints one record field as an 8-bit map with the size of the bitmap passed in, then optionally
// blurs it. The tile size must match the block size the grid was built with, and the columns must
// all be of equal length, since only the first is checked.
void BE_AdaptiveCoeffsToBitmap(const TBeAdaptiveExposure_CoeffArray& coeffs, uint8_t type, TBitmap& bitmap,
                               int32_t tilesize, float radius, bool bBlur) {
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  const int32_t ts = std::clamp(tilesize, 1, std::max(1, std::max(W, H)));
  // The tests run in this order so that coeffs[0] is read only once at least one column is known
  // to exist.
  if (W < 1 || H < 1 || coeffs.size() < static_cast<size_t>((W + ts - 1) / ts) ||
      coeffs[0].size() < static_cast<size_t>((H + ts - 1) / ts))
    throw EBitmapEditorError("The block grid does not cover the bitmap");
  TBitmap out;
  out.SetPixelFormat(pf8bit);
  BE_SetGrayPalette(out);
  out.SetSize(W, H);
  if (type <= 5)
    ParallelRows(H, 64, [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; ++y) {
        auto* d = static_cast<uint8_t*>(out.ScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
          const TBEAdaptiveExposure_Rcd& r = coeffs[static_cast<size_t>(x / ts)][static_cast<size_t>(y / ts)];
          // Brightness runs from -127 to 127 and is stored with 127 added, as 0 to 254; readers
          // subtract it again. The order of this array defines the type numbers.
          const int32_t f[6] = {r.Contrast_Amt, r.Brightness_Amt + 127, r.avg_Gray, r.avg_Sh, r.avg_Hi, r.avg_Mid};
          d[x] = static_cast<uint8_t>(f[type] & 0xFF);
        }
      }
    });
  if (bBlur) BE_BlurTiledMap(out, ts, radius);
  bitmap.Assign(out);
}

namespace {

// The 8-bit map of one field of the blocks' records at the picture's size, blurred by radius.
void BlockMap(TBitmap& map, const TBeAdaptiveExposure_CoeffArray& coeffs, uint8_t type, const TBitmap& picture,
              int32_t blocksize, double radius) {
  // Format and size come first because the painting routine takes its dimensions from the bitmap
  // it is given.
  map.SetPixelFormat(pf8bit);
  map.SetSize(picture.Width(), picture.Height());
  BE_AdaptiveCoeffsToBitmap(coeffs, type, map, blocksize, static_cast<float>(radius), true);
}

}  // namespace

void Tbitmapeditor::_AdaptiveExposure(TBitmap* bitmap, TRect editRect, bool bSmartDecontrast, int32_t amount,
                                      int32_t brightness_amplification, int32_t blocksize,
                                      bool bHardlight_Original) {
  TbeEditArea a;
  if (blocksize < 1 || !BE_BeginEdit(bitmap, editRect, befColourOnly, a)) return;
  TBeAdaptiveExposure_CoeffArray coeffs;
  // The grid covers the whole picture, not just the edit rectangle, so the maps can be indexed
  // with picture coordinates. It must be computed before the rows are changed.
  GetAdaptiveExposure_Coefs(coeffs, bitmap, blocksize, amount, brightness_amplification);
  TBitmap CM, BM;
  // The blur reaches over three blocks for contrast and two for brightness, so that corrections
  // blend across block borders.
  BlockMap(CM, coeffs, 0, *bitmap, blocksize, std::max(1.0, 3.0 * blocksize));
  if (bSmartDecontrast) BlockMap(BM, coeffs, 1, *bitmap, blocksize, std::max(1.0, 2.0 * blocksize));
  BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
    const auto* cm = static_cast<const uint8_t*>(CM.ScanLine(y));
    const auto* bm = bSmartDecontrast ? static_cast<const uint8_t*>(BM.ScanLine(y)) : nullptr;
    for (int32_t x = a.x1; x <= a.x2; ++x) {
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * a.bpp;
      const float t = cm[x];
      const uint8_t l = RGBToMixedLum(p[2], p[1], p[0]);
      // A slight flattening first, then the block's own contrast.
      float v = BE_ContrastValue(127, l, -10);
      if (bSmartDecontrast) {
        const float b = static_cast<float>(bm[x]) - 127;
        // Contrast is first reduced, most where the block's own contrast is low: amount 50, t 64
        // and b 0 give a strength of -13.75.
        v = BE_UnlinearContrastValue(v, -(amount * 0.55f * (1 - t / 128) * (b / 130 + 1)));
        // Higher contrast strengthens the brightness shift: with t 64, b is multiplied by 1.2.
        v = BE_BrightnessValue(bmMidlights, v, (0.4f * t / 128 + 1) * b);
      }
      v = BE_ContrastValue(127, v, t);
      const uint8_t n = IntToByte(static_cast<int32_t>(std::nearbyint(v)));
      // Changes are made on copies because the Hard Light step still needs the original pixel in
      // p.
      uint8_t R = p[2], G = p[1], B = p[0];
      ScaleRGBByRatio(R, G, B, n, l);
      if (bHardlight_Original) {
        // The uncorrected pixel laid over the result in Hard Light at opacity 45.
        const TbeBGRAbytearray r = BlendPixel_Legacy({B, G, R, 0}, {p[0], p[1], p[2], 0}, 210, blmhardlight, a.bpp, 127);
        B = r[0];
        G = r[1];
        R = r[2];
      }
      p[0] = B;
      p[1] = G;
      p[2] = R;
    }
  });
}

void Tbitmapeditor::_AdaptiveContrast(TBitmap* bitmap, TRect editRect, int32_t amount, int32_t blocksize,
                                      bool /*bLum*/) {
  TbeEditArea a;
  if (blocksize < 1 || !BE_BeginEdit(bitmap, editRect, befColourOnly, a)) return;
  TBeAdaptiveExposure_CoeffArray coeffs;
  // An amplification of 0 suffices, as it enters only the brightness formula and just the contrast
  // map is used here. The blur of half a block keeps the correction more local than in
  // _AdaptiveExposure.
  GetAdaptiveExposure_Coefs(coeffs, bitmap, blocksize, amount, 0);
  TBitmap CM;
  BlockMap(CM, coeffs, 0, *bitmap, blocksize, std::max(1.0, blocksize / 2.0));
  BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
    const auto* cm = static_cast<const uint8_t*>(CM.ScanLine(y));
    for (int32_t x = a.x1; x <= a.x2; ++x) {
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * a.bpp;
      const uint8_t l = RGBToMixedLum(p[2], p[1], p[0]);
      const uint8_t n = IntToByte(static_cast<int32_t>(std::nearbyint(BE_ContrastValue(127, l, cm[x]))));
      ScaleRGBByRatio(p[2], p[1], p[0], n, l);
    }
  });
}

// Builds one shadow mask from the untouched picture, blends a curve-corrected copy in through it,
// then inverts the mask and does the same for the highlights. An amount of 0 or less skips its
// half.
void Tbitmapeditor::_SmartShadowsHilights(TBitmap* bitmap, TRect EditRect, int32_t amountSh, int32_t amountHi,
                                          int32_t radius, TBESmartShadowsMode mode, bool bLum_Sh, bool bLum_Hi,
                                          bool /*bPreserveClipping*/, bool bDownSample) {
  TbeEditArea a;
  if ((amountSh == 0 && amountHi == 0) || !BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  try {
    DoProgress(25);
    TBitmap C;
    BE_CopyBitmapRect(C, *bitmap, EditRect);
    C.SetPixelFormat(pf24bit);
    TBEMask mask;
    mask.GetFromBMPShadows_Midtones(&C, std::max(1, radius), false, eqm_None, bDownSample);
    // The mask was made from the cut-out rectangle, so it has to be moved to that rectangle's
    // place in the picture.
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    DoProgress(65);
    if (amountSh > 0) {
      // Indexed directly by mode, so the order and number of entries must agree with
      // TBESmartShadowsMode.
      static constexpr TbeLUTFunction kShadowCurves[] = {BE_FlashStrong_Curve, BE_FlashMix25_Curve,
                                                         BE_FlashMix55_Curve, BE_FlashMix72_Curve};
      TBitmap P;
      P.Assign(*bitmap);
      _ApplyCurvesbyFunction(&P, EditRect, nullptr, nullptr, nullptr, kShadowCurves[mode], bLum_Sh);
      mask.CopyBitmap(bitmap, &P, amountSh, blmnormal, false, false);
    }
    if (amountHi > 0) {
      // The rest of the mask: the highlights.
      mask.Invert();
      mask.SetX1(a.x1);
      mask.SetY1(a.y1);
      DoProgress(100);
      TBitmap P;
      // Copied after the shadow step, so the highlight curve works on the result of that step.
      P.Assign(*bitmap);
      _ApplyCurvesbyFunction(&P, EditRect, nullptr, nullptr, nullptr, BE_ReduceHilights_Curve, bLum_Hi);
      // Highlights are blended at half the given amount: 100 becomes 50.
      mask.CopyBitmap(bitmap, &P, static_cast<int32_t>(std::nearbyint(amountHi * 0.5)), blmnormal, false, false);
    }
  } catch (...) {
    // The progress display is reset on failure as well, before the exception goes on.
    DoProgress(0);
    throw;
  }
  DoProgress(0);
}
