// Multi-scale retinex with colour restoration, on third-order recursive Gaussians (1995
// coefficients, mirrored ends), so the cost does not grow with the scale.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxUtils.h"
#include "imaging/processing/PixoProc.h"

namespace {
// Compares each pixel's logarithm with that of its blurred surroundings at several scales, weights
// the averaged difference and stretches it to 0..255. The coefficients drive a line filter that
// runs over rows, then columns. The worker keeps nine float planes in one block: 0-2 input, 3-5
// blur, 6-8 result. The input planes must stay unchanged, because each scale and the later
// weighting read them again. With Luminance, one plane of each group is used and the pixel's
// chroma is kept.
struct TRecursiveCoefs {
  float B, b1, b2, b3;
};

TRecursiveCoefs YoungVanVlietCoefs(float sigma) {
  // q sets the filter's width. Sigma 1 takes the middle branch and gives about 0.427; below 0.5 q
  // is fixed, so smaller sigmas all blur alike.
  float q;
  if (sigma >= 2.5f)
    q = 0.98711f * sigma - 0.96330f;
  else if (sigma >= 0.5f)
    q = 3.97156f - 4.14554f * std::sqrt(1 - 0.26891f * sigma);
  else
    q = 0.1147705f;
  const float q2 = q * q, q3 = q2 * q;
  const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
  TRecursiveCoefs c;
  c.b1 = (2.44413f * q + 2.85619f * q2 + 1.26661f * q3) / b0;
  c.b2 = -(1.4281f * q2 + 1.26661f * q3) / b0;
  c.b3 = 0.422205f * q3 / b0;
  // Makes the four weights sum to 1, so a constant line passes through at its own level.
  c.B = 1 - (c.b1 + c.b2 + c.b3);
  return c;
}

// One line of n samples at Stride, into Out at the same stride, through the mirrored sequence of 3n
// samples; Work holds 3n floats.
void RecursiveLine(const TRecursiveCoefs& c, const float* In, float* Out, int32_t n, ptrdiff_t Stride, float* Work) {
  // The input is copied to Work before Out is written, so In and Out may be the same line. Samples
  // a b c become c b a, a b c, c b a.
  float* u = Work;
  for (int32_t j = 0; j < n; ++j) {
    const float v = In[j * Stride];
    u[n - 1 - j] = v;
    u[n + j] = v;
    u[3 * n - 1 - j] = v;
  }
  const int32_t m = 3 * n;
  // Causal pass in place.
  for (int32_t k = 0; k < m; ++k) {
    float w = c.B * u[k];
    if (k >= 1) w += c.b1 * u[k - 1];
    if (k >= 2) w += c.b2 * u[k - 2];
    if (k >= 3) w += c.b3 * u[k - 3];
    u[k] = w;
  }
  // Anti-causal pass over the last two thirds.
  for (int32_t k = m - 1; k >= n; --k) {
    float y = c.B * u[k];
    if (k + 1 < m) y += c.b1 * u[k + 1];
    if (k + 2 < m) y += c.b2 * u[k + 2];
    if (k + 3 < m) y += c.b3 * u[k + 3];
    u[k] = y;
  }
  for (int32_t j = 0; j < n; ++j) Out[j * Stride] = u[n + j];
}

// Zero and negative values take the logarithm of the smallest positive double, about -744, so the
// result stays finite.
double SafeLn(double v) { return std::log(v > 0 ? v : 4.9406564584124654e-324); }
}  // namespace

void PxRecursiveGaussBlur1995(const float* Src, float* Dst, int32_t W, int32_t H, float sigma) {
  const TRecursiveCoefs c = YoungVanVlietCoefs(sigma);
  std::vector<float> work(3 * static_cast<size_t>(std::max(W, H)));
  for (int32_t y = 0; y < H; ++y)
    RecursiveLine(c, Src + static_cast<size_t>(y) * W, Dst + static_cast<size_t>(y) * W, W, 1, work.data());
  // The column pass works in place on the row results, stepping W floats from one sample to the
  // next.
  for (int32_t x = 0; x < W; ++x) RecursiveLine(c, Dst + x, Dst + x, H, W, work.data());
}

void PxAutoEnhance2Worker(TPxBitmap* Bm, int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh,
                          bool Luminance, TObject* Sender, const TPxProgressEvent& OnProgress) {
  const int32_t W = Bm->Width(), H = Bm->Height();
  // No scales: nothing to add, so nothing changes.
  if (W <= 0 || H <= 0 || Bm->PixelFormat() != px24RGB || ScaleCount <= 0) return;
  const auto report = [&](int32_t v) {
    if (OnProgress) OnProgress(Sender, v);
  };
  report(0);
  const size_t n = static_cast<size_t>(W) * H;
  const int32_t planes = Luminance ? 1 : 3;
  // Planes 6-8 accumulate over the scales, so they have to start at zero.
  std::vector<float> block(n * 9, 0.0f);
  const auto plane = [&](int32_t i) { return &block[n * static_cast<size_t>(i)]; };
  std::vector<TRGB> px(n);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const TRGB*>(Bm->GetScanLine(y));
    std::copy(p, p + W, &px[static_cast<size_t>(y) * W]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (Luminance) {
      uint8_t Y, Cb, Cr;
      PxRGB2YCbCr(Y, Cb, Cr, px[i]);
      // The added 1 keeps the logarithms finite for black: inputs run from 1 to 256.
      plane(0)[i] = Y + 1.0f;
    } else {
      plane(0)[i] = px[i].b + 1.0f;
      plane(1)[i] = px[i].g + 1.0f;
      plane(2)[i] = px[i].r + 1.0f;
    }
  }
  report(10);
  std::vector<float> scale(static_cast<size_t>(ScaleCount), 0.0f);
  // These two values hold for one or two scales only; with more, the loop below overwrites them.
  scale[0] = ScaleHigh / 2.0f;
  if (ScaleCount > 1) scale[1] = static_cast<float>(ScaleHigh);
  if (ScaleCount > 2) {
    // Unknown curves, and the exponential ones without room above 2, space the scales linearly.
    int32_t curve = ScaleCurve;
    if (curve < 0 || curve > 2 || (curve != 2 && ScaleHigh <= 2)) curve = 2;
    for (int32_t i = 0; i < ScaleCount; ++i) {
      // e is (ScaleHigh - 2) to the power i / ScaleCount. ScaleHigh=102 with four scales gives 1,
      // 3.16, 10 and 31.6, so curve 0 starts 3, 5.16, 12 and curve 1 starts 101, 98.8, 92. At
      // ScaleHigh 2 or less e is not usable, but curve is then 2 and ignores it.
      const double e = std::pow(10.0, std::log(ScaleHigh - 2.0) / ScaleCount * i / std::log(10.0));
      if (curve == 0)
        scale[static_cast<size_t>(i)] = static_cast<float>(e + 2);
      else if (curve == 1)
        scale[static_cast<size_t>(i)] = static_cast<float>(ScaleHigh - e);
      else
        scale[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(ScaleHigh) / ScaleCount * i + 2);
    }
  }
  for (int32_t s = 0; s < ScaleCount; ++s) {
    report(static_cast<int32_t>(std::trunc(static_cast<double>(s) / ScaleCount * 50 + 20)));
    for (int32_t c = 0; c < planes; ++c) {
      PxRecursiveGaussBlur1995(plane(c), plane(3 + c), W, H, scale[static_cast<size_t>(s)]);
      float* in = plane(c);
      float* bl = plane(3 + c);
      float* out = plane(6 + c);
      // Dividing by ScaleCount here makes the finished sum an average over the scales.
      for (size_t i = 0; i < n; ++i) out[i] += static_cast<float>((SafeLn(in[i]) - SafeLn(bl[i])) / ScaleCount);
    }
  }
  report(80);
  for (size_t i = 0; i < n; ++i) {
    if (Luminance) {
      // This is ln(128) for each pixel; a common factor moves mean and deviation alike, so the
      // stretch below cancels it out.
      plane(6)[i] *= static_cast<float>(std::log(128.0 * plane(0)[i]) - std::log(static_cast<double>(plane(0)[i])));
    } else {
      const double sum = static_cast<double>(plane(0)[i]) + plane(1)[i] + plane(2)[i];
      // Weights by ln(128 * channel / sum): about 3.75 for grey, and negative once a channel falls
      // below 1/128 of the sum.
      for (int32_t c = 0; c < 3; ++c)
        plane(6 + c)[i] *= static_cast<float>(std::log(128.0 * plane(c)[i]) - std::log(sum));
    }
  }
  // One mean and deviation cover all planes together, so the channels share a single stretch and
  // keep their relation to each other.
  float sum = 0, sq = 0;
  for (int32_t c = 0; c < planes; ++c)
    for (size_t i = 0; i < n; ++i) {
      const float o = plane(6 + c)[i];
      sum += o;
      sq += o * o;
    }
  const float count = static_cast<float>(n * static_cast<size_t>(planes));
  const float m = sum / count;
  // Rounding can push the variance slightly below zero, which would turn the square root into NaN.
  const float sd = std::sqrt(std::max(0.0f, sq / count - m * m));
  // Equal outputs carry nothing to stretch: the picture stays as it is.
  if (sd == 0) {
    report(100);
    return;
  }
  const double low = m - Variance * sd;
  double range = (m + Variance * sd) - low;
  // Variance 0 leaves no range, and the 1 avoids a division by zero in level.
  if (range == 0) range = 1;
  report(90);
  // With m=0.5, sd=0.25 and Variance=2, low is 0 and range 1, so 0.75 becomes 191; results outside
  // the range are clamped.
  const auto level = [&](float o) { return ClampByte(static_cast<int32_t>(std::trunc((o - low) * 255 / range))); };
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<TRGB*>(Bm->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      if (Luminance) {
        uint8_t Y, Cb, Cr;
        // Bm still holds its original pixels here, so Cb and Cr come from the source and only Y is
        // replaced.
        PxRGB2YCbCr(Y, Cb, Cr, p[x]);
        PxYCbCr2RGB(p[x], level(plane(6)[i]), Cb, Cr);
      } else {
        p[x].b = level(plane(6)[i]);
        p[x].g = level(plane(7)[i]);
        p[x].r = level(plane(8)[i]);
      }
    }
  }
  Bm->UnMapAllRows();
  report(100);
}

void TPixoProc::AutoImageEnhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh,
                                  bool Luminance) {
  RunRegionOperation(PxFormatSet({px24RGB}), "AutoImageEnhance2",
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxAutoEnhance2Worker(B, ScaleCount, ScaleCurve, Variance, ScaleHigh, Luminance, this,
                                            OnProgress);
                     });
}
