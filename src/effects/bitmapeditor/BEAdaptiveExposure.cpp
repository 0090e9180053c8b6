// Block statistics of the adaptive exposure: per block a contrast and a brightness correction.
#include <cmath>

#include "BEEditRows.h"

namespace {

// Gray levels of the clipped rectangle; false when there is nothing to measure.
template <typename TEach>
bool EachGray(const TBitmap* bitmap, TRect r, const TEach& Each) {
  uint8_t index = 4;
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return false;
  BE_PixelFormatToIndex(index, *bitmap);
  if (index > 3) return false;
  int32_t bpp = 0, last = 0, x1, y1, x2, y2;
  BE_GetBytesPerPixel(bpp, last, index, false);
  BE_ClipEditRect(x1, y1, x2, y2, r, bitmap->Width(), bitmap->Height());
  if (x2 < x1 || y2 < y1) return false;
  for (int32_t y = y1; y <= y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(bitmap->ScanLine(y)) + static_cast<ptrdiff_t>(x1) * bpp;
    for (int32_t x = x1; x <= x2; ++x, p += bpp) {
      int32_t g = 0;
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

void Tbitmapeditor::GetAdaptiveExposureValues_STDDev(const TBitmap* bitmap, TRect editRect, int32_t amount,
                                                     int32_t brightness_amplification,
                                                     TBEAdaptiveExposure_Rcd& R) const {
  std::vector<double> v;
  int64_t sumG = 0;
  double sumM = 0;
  if (!EachGray(bitmap, editRect, [&](uint8_t g) {
        v.push_back(g / 255.0);
        sumG += g;
        sumM += 1 - std::abs(g - 127) / 128.0;
      }))
    return;
  const double n = static_cast<double>(v.size());
  const double BA = brightness_amplification / 10.0;
  const double M = sumM / n, P = Pow(M, 0.2);
  R.avg_Gray = static_cast<int32_t>(std::min<int64_t>(255, sumG / static_cast<int64_t>(v.size())));
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  R.min_Gray = static_cast<int32_t>(std::lround(255 * *lo));
  R.max_Gray = static_cast<int32_t>(std::lround(255 * *hi));
  const double hiF = std::max(0.0, (R.avg_Gray - 210) / 45.0), loF = std::max(0.0, (50 - R.avg_Gray) / 50.0);
  const double X = hiF + loF, Q = Pow(X, 1 / (2 * BA + 1)), X5 = Pow(X, 0.5);
  const double J3 = Pow((R.max_Gray - R.min_Gray) / 255.0, 1.0 / 3);
  double sd = 0;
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
  const double d = std::abs(127 - R.avg_Gray) / 127.0;
  const double C = std::clamp(((1 - d * d) * amount * M * S1 + (1 - S3) * 30) * (1 - X5), 0.0, 127.0);
  R.Contrast_Amt = static_cast<int32_t>(C);
  const double q = std::max(0.0, ((1.1 - BA) * J3 + 1) * Q);
  const double Rb = (0.3 * BA + 1) * 3 * d * P * S1 * (1 - q);
  R.Brightness_Amt = std::clamp(static_cast<int32_t>((127 - R.avg_Gray) * Rb), -127, 127);
}

void Tbitmapeditor::GetAdaptiveExposureValues(const TBitmap* bitmap, TRect editRect,
                                              TBEAdaptiveExposure_Rcd& R) const {
  int64_t sumG = 0, n = 0;
  double sumM = 0, sumS = 0, sumH = 0;
  if (!EachGray(bitmap, editRect, [&](uint8_t g) {
        const double m = 1 - std::abs(g - 127) / 128.0;
        sumG += g;
        ++n;
        sumM += m;
        sumS += std::max(0.0, (1 - m) * (90 - g) / 90.0);
        sumH += std::max(0.0, (1 - m) * (g - 191) / 64.0);
      }))
    return;
  const double N = static_cast<double>(n);
  R.avg_Gray = static_cast<int32_t>(std::min<int64_t>(255, sumG / n));
  const double d = std::abs(127 - R.avg_Gray) / 127.0;
  const double base = (1 - std::sqrt(d)) * 127 * sumM / N;
  const double C = R.avg_Gray > 127 ? base - (d * sumH / N + (1 - d) * sumS / N) * 40
                                    : base - (d * sumS / N + (1 - d) * sumH / N) * 40;
  R.Contrast_Amt = std::clamp(static_cast<int32_t>(C), 0, 127);
  // The mean shadow excess against the mean highlight excess: dark regions lighten.
  R.Brightness_Amt = std::clamp(static_cast<int32_t>((sumS / N - sumH / N) * 127), -127, 127);
}

void Tbitmapeditor::GetAdaptiveExposure_Coefs(TBeAdaptiveExposure_CoeffArray& coeffarray, const TBitmap* thebmp,
                                              int32_t blocksize, int32_t amount,
                                              int32_t brightness_amplification) const {
  if (!thebmp || blocksize < 1 || thebmp->Width() < 1 || thebmp->Height() < 1) return;
  const int32_t W = thebmp->Width(), H = thebmp->Height();
  const int32_t cols = (W + blocksize - 1) / blocksize, rows = (H + blocksize - 1) / blocksize;
  TBeAdaptiveExposure_CoeffArray out(static_cast<size_t>(cols), std::vector<TBEAdaptiveExposure_Rcd>(static_cast<size_t>(rows)));
  ParallelRows(cols, 1, [&](int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i)
      for (int32_t j = 0; j < rows; ++j)
        GetAdaptiveExposureValues_STDDev(
            thebmp,
            Rect(i * blocksize, j * blocksize, std::min(W - 1, (i + 1) * blocksize - 1),
                 std::min(H - 1, (j + 1) * blocksize - 1)),
            amount, brightness_amplification, out[static_cast<size_t>(i)][static_cast<size_t>(j)]);
  });
  coeffarray.swap(out);
}

void BE_AdaptiveCoeffsToBitmap(const TBeAdaptiveExposure_CoeffArray& coeffs, uint8_t type, TBitmap& bitmap,
                               int32_t tilesize, float radius, bool bBlur) {
  const int32_t ts = std::max(1, tilesize);
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  if (W < 1 || H < 1 || coeffs.size() < static_cast<size_t>((W + ts - 1) / ts) ||
      coeffs[0].size() < static_cast<size_t>((H + ts - 1) / ts))
    throw EBitmapEditorError("The block grid does not cover the bitmap");
  TBitmap out;
  out.SetPixelFormat(pf8bit);
  BE_SetGrayPalette(out);
  out.SetSize(W, H);
  if (type <= 5)
    for (int32_t y = 0; y < H; ++y) {
      auto* d = static_cast<uint8_t*>(out.ScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const TBEAdaptiveExposure_Rcd& r = coeffs[static_cast<size_t>(x / ts)][static_cast<size_t>(y / ts)];
        const int32_t f[6] = {r.Contrast_Amt, r.Brightness_Amt + 127, r.avg_Gray, r.avg_Sh, r.avg_Hi, r.avg_Mid};
        d[x] = static_cast<uint8_t>(f[type] & 0xFF);
      }
    }
  if (bBlur) BE_BlurBitmap(&out, radius);
  bitmap.Assign(out);
}
