/*
 * Builds byte lookup tables that turn a tone, gamma, contrast or threshold adjustment into one
 * array read per value. Free functions compute one level in floating point, and the builders
 * sample such formulas at 0 to 255, mostly passing the result through RoundByte, so the formulas
 * may leave the byte range. The two-input tables hold 65,536 entries addressed as first value
 * times 256 plus second. The unsharp threshold table differs: it is measured from a bitmap's
 * pixels.
 */
#include <cmath>

#include "BEClassesLibrary.h"

namespace {
// The range test is written so that NaN fails it, and it must come before the cast, because
// converting a double outside int32_t's range is undefined. Under the default rounding mode halves
// go to the even neighbour: 127.5 gives 128, but 126.5 gives 126.
uint8_t RoundByte(double v) {
  if (!(v > -1e9 && v < 1e9)) return v > 0 ? 255 : 0;  // NaN and overflow stay in range
  return IntToByte(static_cast<int32_t>(std::nearbyint(v)));
}
}  // namespace

// ------------------------------------------------------------------ tone functions

float BE_BrightnessValue(Tbebrightmode mode, float level, float amount) {
  if (std::fabs(amount) < 0.01f) return level;
  // Shadows move level 0 by the full amount and leave 255 alone; highlights do the reverse.
  // Midlights leave both ends alone and peak at half the amount: amount 50 adds 25 at level 127.5.
  switch (mode) {
    case bmShadows: return level + amount * (255 - level) / 255;
    case bmMidlights: return (255 * level + (255 - level) * 2 * amount * level / 255) / 255;
    case bmHilights: return level + level * amount / 255;
    case bmAll: return level + amount;
  }
  return level;
}

// Stretches the levels so that midvalue maps to itself. With midvalue 51 and amount 50, lo is 20
// and hi is 175, so level 51 gives (51 - 20) * 255 / 155 = 51. The gap hi - lo is 255 - 2 *
// amount, which reaches zero at 127.5; the 0.1 keeps the division finite there.
float BE_ContrastValue(float midvalue, float level, float amount) {
  if (std::fabs(amount) < 0.01f) return level;
  const double e = midvalue / 255.0;
  const double lo = 2 * amount * e;
  double hi = 255 - 2 * amount * (1 - e);
  if (hi == lo) hi = lo + 0.1;
  return static_cast<float>((level - lo) * 255 / (hi - lo));
}

float BE_UnlinearContrastValue(float level, float amount) {
  if (amount == 0) return level;
  // The square root makes small amounts count for more: 32 already gives an even mix of curve and
  // input, and 128 gives the curve alone.
  if (amount > 0) {
    const float d = std::sqrt(amount / 128);
    return d * BE_UnlinearContrastUp_Curve(level) + (1 - d) * level;
  }
  const float d = std::sqrt(-amount / 128);
  return d * BE_UnlinearContrastDown_Curve(level) + (1 - d) * level;
}

float BE_DarkenShadowsValue(float amount, float level) {
  return (BE_DarkenShadows_Curve(level) * amount + level * (255 - amount)) / 255;
}

float BE_LightenHilightsValue(float amount, float level) {
  return (BE_LightenHilights_Curve(level) * amount + level * (255 - amount)) / 255;
}

float BE_GammaCurveValue(float x, float amount) {
  const double den = amount / 255.0 + 1.05;
  if (den == 0) return 0;
  // Amount 0 makes the exponent 1 and leaves the level alone; 255 makes it about 0.51 and lifts 64
  // to about 126. A negative base would give NaN and a zero base with a negative exponent
  // infinity, hence the clamp here and the finite test after it.
  const double r = 255 * std::pow(std::max(0.0f, x) / 255.0, 1.05 / den);
  return std::isfinite(r) ? static_cast<float>(r) : 0.0f;
}

float BE_GammaShiftValue(float amount, float x) {
  return std::fabs(amount) < 0.01f ? x : BE_GammaCurveValue(x, amount);
}

float BE_LabSaturationValue(float amount, float x) {
  // Zero is the fixed point, so neutral colour stays neutral: with amount 50 the factor is 2, and
  // 30 becomes 2 * (30 + 50) - 100 = 60.
  const float v = 200 / (200 - 2 * amount) * (x - (amount - 100)) - 100;
  return std::clamp(v, -100.0f, 100.0f);
}

// ------------------------------------------------------------------ builders

void Tbitmapeditor::GenerateNoChangeLUT(TbeLUT& theLUT) const {
  for (size_t i = 0; i < 256; ++i) theLUT[i] = static_cast<uint8_t>(i);
}

void Tbitmapeditor::GetGammaLUT(TbeLUT& theLUT, float oldgamma, float newgamma) const {
  const double p = static_cast<double>(newgamma) / oldgamma;
  for (size_t i = 0; i < 256; ++i) theLUT[i] = RoundByte(255 * std::pow(i / 255.0, p));
}

void Tbitmapeditor::GetBrightnessLUT(TbeLUT& theLUT, int32_t amount, Tbebrightmode brightnessmode) const {
  for (size_t i = 0; i < 256; ++i)
    theLUT[i] = RoundByte(BE_BrightnessValue(brightnessmode, static_cast<float>(i), static_cast<float>(amount)));
}

void Tbitmapeditor::GetSaturationLUT(TbeLUT2x2& theLUT, int32_t amount) const {
  // Pushes i away from j, or towards it for a negative amount. The division truncates towards
  // zero: i 100, j 60 and amount 128 add 20, giving 120.
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t j = 0; j < 256; ++j) theLUT[static_cast<size_t>(i * 256 + j)] = IntToByte(i + amount * (i - j) / 255);
}

void Tbitmapeditor::GetContrastLUT(TbeLUT& theLUT, int32_t amount, int32_t midvalue) const {
  for (size_t i = 0; i < 256; ++i)
    theLUT[i] = RoundByte(BE_ContrastValue(static_cast<float>(midvalue), static_cast<float>(i), static_cast<float>(amount)));
}

void Tbitmapeditor::GetUnlinearContrastLUT(TbeLUT& theLUT, int32_t amount) const {
  for (size_t i = 0; i < 256; ++i)
    theLUT[i] = RoundByte(BE_UnlinearContrastValue(static_cast<float>(i), static_cast<float>(amount)));
}

void Tbitmapeditor::GetDarkenShadows_OnlyLUT(TbeLUT& theLUT, int32_t amount) const {
  for (size_t i = 0; i < 256; ++i)
    theLUT[i] = RoundByte(BE_DarkenShadowsValue(static_cast<float>(amount), static_cast<float>(i)));
}

void Tbitmapeditor::GetLightenHilights_OnlyLUT(TbeLUT& theLUT, int32_t amount) const {
  for (size_t i = 0; i < 256; ++i)
    theLUT[i] = RoundByte(BE_LightenHilightsValue(static_cast<float>(amount), static_cast<float>(i)));
}

void Tbitmapeditor::GetGammaLevels_LUT(TbeLUT& theLUT, float oldgamma, float newgamma, int32_t amount_sh,
                                       int32_t amount_hi) const {
  const double p = static_cast<double>(newgamma) / oldgamma;
  for (size_t i = 0; i < 256; ++i) {
    // Rounding to a byte between stages gives the same result as applying three byte tables in
    // turn; joining the formulas would shift some levels.
    uint8_t v = RoundByte(255 * std::pow(i / 255.0, p));
    v = RoundByte(BE_LightenHilightsValue(static_cast<float>(amount_hi), v));
    theLUT[i] = RoundByte(BE_DarkenShadowsValue(static_cast<float>(amount_sh), v));
  }
}

void Tbitmapeditor::GethistostretchLUT(TbeLUT& theLUT, int32_t minvalue, int32_t maxvalue) const {
  // A flat range would divide by zero. With 50 and 150, level 100 gives 127.5 and rounds to 128.
  const int32_t d = maxvalue == minvalue ? 1 : maxvalue - minvalue;
  for (int32_t i = 0; i < 256; ++i)
    theLUT[static_cast<size_t>(i)] = RoundByte(static_cast<double>((i - minvalue) * 255) / d);
}

void Tbitmapeditor::GetThresholdLUT_shadows(TbeLUT& LUT, int32_t thresh) const {
  for (int32_t i = 0; i < 256; ++i) LUT[static_cast<size_t>(i)] = i < thresh ? 255 : 0;
}

void Tbitmapeditor::GetThresholdLUT_hilights(TbeLUT& LUT, int32_t thresh) const {
  for (int32_t i = 0; i < 256; ++i) LUT[static_cast<size_t>(i)] = i < thresh ? 0 : 255;
}

void Tbitmapeditor::GetLutfromCoef(TbeLUT& LUT, double coef) const {
  for (size_t i = 0; i < 256; ++i) LUT[i] = RoundByte(static_cast<double>(i) * coef);
}

void Tbitmapeditor::GetLUTfromFunction(TbeLUT& LUT, const TbeLUTObjFunction& LutFunction) const {
  for (size_t i = 0; i < 256; ++i) LUT[i] = RoundByte(LutFunction(static_cast<float>(i)));
}

void Tbitmapeditor::GetLUTFromFunction(TbeLUT& LUT, TbeLUTFunction LutFunction) const {
  GetLUTfromFunction(LUT, BE_LUTFunctionAdapter(LutFunction));
}

void Tbitmapeditor::GetLUTfromCurvePoints(TbeLUT& LUT, const TRGBCurves_DoublePointsarray& points,
                                          std::string_view Algorithm) const {
  TRGBCurves_DSplinevector spline;
  RGBCurves_SplineFromPoints(spline, points);
  for (size_t i = 0; i < 256; ++i)
    LUT[i] = static_cast<uint8_t>(
        RGBCurves_CurveValueClampedFromPoints(spline, points, static_cast<double>(i), 0.15f, 0.65f, Algorithm));
}

void Tbitmapeditor::GetUnsharpMaskLUT(TbeLUT2x2& theLUT, float amount, int32_t MicroSharpen_amt, int32_t white_boost,
                                      int32_t black_boost, int32_t threshold) const {
  const float a = 1.7f - MicroSharpen_amt / 100.0f;
  const float k = std::pow(amount, a);
  const double kWhite = std::max(0.0, k * (white_boost / 50.0 + 1));
  const double kBlack = std::max(0.0, k * (black_boost / 50.0 + 1));
  const double f = 4.0 * threshold + 255;
  // The shaped difference depends on |o - b| only: 256 powers, not 65,536.
  std::array<int32_t, 256> shaped{};
  for (size_t d = 0; d < 256; ++d) {
    // With exponent 1 and threshold 0 a difference of 20 stays 20; threshold 10 raises f to 295
    // and shrinks it to 17. Zero raised to a negative exponent is infinite and is stored as 0.
    const double v = 255 * std::pow(d / f, static_cast<double>(a));
    shaped[d] = std::isfinite(v) ? static_cast<int32_t>(std::nearbyint(std::min(v, 1e9))) : 0;
  }
  for (int32_t o = 0; o < 256; ++o)
    for (int32_t b = 0; b < 256; ++b) {
      const int32_t g = b < o ? shaped[static_cast<size_t>(o - b)] : b > o ? -shaped[static_cast<size_t>(b - o)] : 0;
      const double kk = g > 0 ? kWhite : kBlack;
      const double v = std::clamp(std::nearbyint(g * kk), -1e6, 1e6);
      theLUT[static_cast<size_t>(o * 256 + b)] = IntToByte(o + static_cast<int32_t>(v));
    }
}

void Tbitmapeditor::GetUSMThresholdTable(int32_t radius, TbeTreshtable& treshtable, const TBitmap& bit) const {
  const int32_t W = bit.Width(), H = bit.Height();
  treshtable.assign(static_cast<size_t>(std::max(0, W)), std::vector<uint8_t>(static_cast<size_t>(std::max(0, H)), 0));
  if (radius < 0 || 2 * radius + 1 > H || 2 * radius + 1 > W || bit.BitsPerPixel() < 24) return;
  std::vector<std::vector<int32_t>> g(static_cast<size_t>(H), std::vector<int32_t>(static_cast<size_t>(W)));
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(bit.ScanLine(y));
    for (int32_t x = 0; x < W; ++x, p += 3) g[static_cast<size_t>(y)][static_cast<size_t>(x)] = (p[0] + p[1] + p[2]) / 3;
  }
  const int32_t n = (2 * radius + 1) * (2 * radius + 1);
  // A border as wide as the radius keeps its 0, since the window would leave the picture there.
  // The result is indexed column first, unlike g.
  for (int32_t y = radius; y < H - radius; ++y)
    for (int32_t x = radius; x < W - radius; ++x) {
      int32_t sum = 0;
      for (int32_t dy = -radius; dy <= radius; ++dy)
        for (int32_t dx = -radius; dx <= radius; ++dx) sum += g[static_cast<size_t>(y + dy)][static_cast<size_t>(x + dx)];
      treshtable[static_cast<size_t>(x)][static_cast<size_t>(y)] =
          IntToByte(std::abs(sum / n - g[static_cast<size_t>(y)][static_cast<size_t>(x)]));
    }
}

TbeLUTObjFunction Tbitmapeditor::GetInterpObjFunctionfromPoints(const TRGBCurves_DoublePointsarray& points) const {
  // The returned function holds the spline by shared pointer, so the spline outlives this call and
  // copies of the function share it.
  auto spline = std::make_shared<TRGBCurves_DSplinevector>();
  RGBCurves_SplineFromPoints(*spline, points);
  return [spline](float x) { return static_cast<float>(RGBCurves_SplineValue(*spline, x)); };
}
