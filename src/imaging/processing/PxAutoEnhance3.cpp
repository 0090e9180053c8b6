// Local tone mapping's recursive Gaussian (2002 coefficients, boundary matrix of the 2006 method)
// and the automatic sharpening, strong in flat areas and weak across edges.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxUtils.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"
#include "imaging/processing/PxShenCastan.h"

// Provides a recursive Gaussian with matched line ends and two workers for px24RGB bitmaps. Tone
// mapping takes the luminance of an enlarged copy, compresses it twice against its own blur,
// scales the channels by the change and finishes with gamma and saturation. Its stages share one
// progress counter, so they must run in order and each must close its stage. Sharpening is
// separate: it builds a blurred edge map and adds local contrast where that map is dark.
TPxRecursive2002 PxMakeRecursive2002(double sigma) {
  TPxRecursive2002 r;
  const double s = sigma;
  // The two branches meet at 3.556, where both give about 2.509, so the blur width does not jump
  // there.
  const double q = s < 3.556 ? 0.5784 * s - 0.2568 + 0.0561 * s * s : 2.5091 + 0.9804 * (s - 3.556);
  const double c = (q + 1.1668) * (q * q + 2.21566 * q + 3.2037296485);
  r.b1 = q * (3 * q * q + 6.76492 * q + 5.7889617365) / c;
  r.b2 = -q * q * (3 * q + 3.38246) / c;
  r.b3 = q * q * q / c;
  // This equals 1 - (b1 + b2 + b3), which the line filter relies on for its steady states at both
  // ends.
  r.B = 3.7381117538698 / c;
  const double b1 = r.b1, b2 = r.b2, b3 = r.b3;
  // M turns the last three causal values, taken as deviations from their steady state, into
  // starting values for the backward pass.
  const double k = 1 / ((1 + b1 - b2 + b3) * (1 - b1 - b2 - b3) * (1 + b2 + (b1 - b3) * b3));
  r.M[0][0] = k * (1 - b2 - b1 * b3 - b3 * b3);
  r.M[0][1] = k * ((b1 + b3) * (b2 + b1 * b3));
  r.M[0][2] = k * (b3 * (b1 + b2 * b3));
  r.M[1][0] = k * (b1 + b2 * b3);
  r.M[1][1] = k * ((1 - b2) * (b2 + b1 * b3));
  r.M[1][2] = k * (-b3 * (b1 * b3 + b3 * b3 + b2 - 1));
  r.M[2][0] = k * (b1 * b3 + b2 + b1 * b1 - b2 * b2);
  r.M[2][1] = k * (b1 * b2 + b2 * b2 * b3 - b1 * b3 * b3 - b3 * b3 * b3 - b2 * b3 + b3);
  r.M[2][2] = k * (b3 * (b1 + b2 * b3));
  return r;
}

void PxRecursive2002Line(const TPxRecursive2002& F, const double* x, double* y, int32_t N, double Add) {
  if (N <= 0) return;
  std::vector<double> w(static_cast<size_t>(N));
  // The line is treated as if its first sample extended forever to the left: a constant input x
  // settles at x / B in the forward pass.
  const double w0 = x[0] / F.B;
  double wm1 = w0, wm2 = w0, wm3 = w0;
  for (int32_t n = 0; n < N; ++n) {
    const double v = x[n] + F.b1 * wm1 + F.b2 * wm2 + F.b3 * wm3;
    w[static_cast<size_t>(n)] = v;
    wm3 = wm2, wm2 = wm1, wm1 = v;
  }
  // The last sample is extended to the right the same way; u is the steady forward value and v the
  // steady backward value before the B2 factor.
  const double u = x[N - 1] / F.B, v = u / F.B;
  // Lines shorter than three samples fill the missing forward values with w0.
  const double d[3] = {w[static_cast<size_t>(N - 1)] - u, (N >= 2 ? w[static_cast<size_t>(N - 2)] : w0) - u,
                       (N >= 3 ? w[static_cast<size_t>(N - 3)] : w0) - u};
  double e[3];
  const double B2 = F.B * F.B;
  // On a constant line each d is 0, so e is B2 * v, the sample itself, and the end shows no dip.
  for (int i = 0; i < 3; ++i) e[i] = B2 * (v + F.M[i][0] * d[0] + F.M[i][1] * d[1] + F.M[i][2] * d[2]);
  double y1 = e[0], y2 = e[1], y3 = e[2];  // y[N-1], y[N], y[N+1]
  y[N - 1] = y1;
  for (int32_t n = N - 2; n >= 0; --n) {
    // y1, y2 and y3 hold the three outputs to the right, so the shift below must follow the
    // calculation.
    const double t = B2 * w[static_cast<size_t>(n)] + F.b1 * y1 + F.b2 * y2 + F.b3 * y3;
    y[n] = t;
    y3 = y2, y2 = y1, y1 = t;
  }
  if (Add != 0)
    for (int32_t n = 0; n < N; ++n) y[n] += Add;
}

void PxAutoSharpWorker(TPxBitmap* Bm, int32_t Intensity, double rate, TObject* Sender,
                       const TPxProgressEvent& OnProgress) {
  const int32_t W = Bm->Width(), H = Bm->Height();
  if (W <= 0 || H <= 0 || Bm->PixelFormat() != px24RGB) return;
  TPxBitmap edges;
  edges.SetLocation(pxMemory);
  ShenCastanEdges(Bm, &edges, 7, {}, nullptr, true, 0, 0.9, rate);
  TPxBitmap grey;
  grey.SetLocation(pxMemory);
  grey.Allocate(W, H, px8g);
  grey.CopyAndConvertFormat(&edges);
  // The detector draws its edges black on white; the amount below wants them light (255 on an
  // edge), so that flat areas get the full amount and strong edges none.
  for (int32_t y = 0; y < H; ++y) {
    auto* g = static_cast<uint8_t*>(grey.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) g[x] = static_cast<uint8_t>(255 - g[x]);
  }
  // Blurring the inverted map spreads each edge, so the amount fades gradually instead of
  // switching at the edge pixel.
  PxBlurWorker(&grey, nullptr, {}, 4);
  // Neighbours are read from this copy because Bm is overwritten row by row, and sharpened values
  // would otherwise enter later means.
  std::vector<uint8_t> src(static_cast<size_t>(W) * H * 3);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bm->GetScanLine(y));
    std::copy(p, p + 3 * static_cast<size_t>(W), &src[static_cast<size_t>(y) * W * 3]);
  }
  const auto S = [&](int32_t x, int32_t y, int c) { return src[(static_cast<size_t>(y) * W + x) * 3 + c]; };
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(Bm->GetScanLine(y));
    const auto* e = static_cast<const uint8_t*>(grey.GetScanLine(y));
    const int32_t ya = std::max(0, y - 2), yb = std::min(H - 1, y + 2);
    for (int32_t x = 0; x < W; ++x) {
      // With Intensity 5, a flat spot (0) gets 5, a half edge (128) gets 2 and a full edge (255)
      // gets 0.
      const auto amount = static_cast<int32_t>(std::nearbyint((255 - e[x]) / 255.0 * Intensity));
      const int32_t xa = std::max(0, x - 2), xb = std::min(W - 1, x + 2);
      // The pixel's own row and column are left out below, so a full 5x5 window counts 4 * 4 = 16
      // samples and an image corner 2 * 2 = 4.
      const int32_t count = (xb - xa) * (yb - ya);
      for (int c = 0; c < 3; ++c) {
        int32_t sum = 0;
        for (int32_t j = ya; j <= yb; ++j) {
          if (j == y) continue;
          for (int32_t i = xa; i <= xb; ++i)
            if (i != x) sum += S(i, j, c);
        }
        // A picture one pixel wide or high has no such neighbours; the test avoids dividing by
        // zero.
        const int32_t mean = count != 0 ? sum / count : sum;
        const int32_t v = S(x, y, c);
        // amount works in tenths: v=120, mean=100 and amount=5 give 20 * 5 / 10 + 120 = 130.
        p[3 * x + c] = ClampByte(static_cast<int32_t>(std::trunc((v - mean) * amount / 10.0 + v)));
      }
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100)));
  }
  Bm->UnMapAllRows();
}

void TPixoProc::AutoSharp(int32_t Intensity, double rate) {
  RunRegionOperation(PxFormatSet({px24RGB}), PxFormatCaption("AutoSharp %d, %f", Intensity, rate),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxAutoSharpWorker(B, Intensity, rate, this, OnProgress);
                     });
}

// ------------------------------------------------------------------------------------------------
// local tone mapping

namespace {
// Maps the progress of one stage to the overall percentage: Row reports within the current stage
// and End moves Offset on by 9. It is passed by reference, since a copy would lose the moved
// Offset.
struct TStageProgress {
  const TPxProgressEvent* Event;
  TObject* Sender;
  int32_t Offset = 0;
  double Weight = 0.09;
  void Row(double Fraction) const {
    if (*Event) (*Event)(Sender, Offset + static_cast<int32_t>(std::trunc(Weight * Fraction * 100)));
  }
  void End() { Offset += static_cast<int32_t>(std::trunc(Weight * 100)); }
};

// Half the average brightness, used as the constant part of the adaptation level; a side of one
// pixel would make the divisor zero and returns 0.
double HalfMean(const std::vector<float>& P, int32_t W, int32_t H) {
  double s = 0;
  for (float v : P) s += v;
  const double d = static_cast<double>(W - 1) * (H - 1);
  return d > 0 ? 0.5 * s / d : 0;
}

// Rows, then columns (which add m), one stage each.
std::vector<float> Blur2002(const std::vector<float>& P, int32_t W, int32_t H, double sigma, double m,
                            TStageProgress& Pr) {
  // Both passes share one set of coefficients, as the blur is equally wide in both directions.
  const TPxRecursive2002 F = PxMakeRecursive2002(sigma);
  std::vector<float> out(P.size());
  std::vector<double> x(static_cast<size_t>(std::max(W, H))), y(x.size());
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t i = 0; i < W; ++i) x[static_cast<size_t>(i)] = P[static_cast<size_t>(r) * W + i];
    PxRecursive2002Line(F, x.data(), y.data(), W);
    for (int32_t i = 0; i < W; ++i) out[static_cast<size_t>(r) * W + i] = static_cast<float>(y[static_cast<size_t>(i)]);
    Pr.Row(static_cast<double>(r + 1) / H);
  }
  Pr.End();
  for (int32_t c = 0; c < W; ++c) {
    for (int32_t j = 0; j < H; ++j) x[static_cast<size_t>(j)] = out[static_cast<size_t>(j) * W + c];
    // m is added in this pass alone; adding it to the rows as well would count it twice.
    PxRecursive2002Line(F, x.data(), y.data(), H, m);
    for (int32_t j = 0; j < H; ++j) out[static_cast<size_t>(j) * W + c] = static_cast<float>(y[static_cast<size_t>(j)]);
    Pr.Row(static_cast<double>(c + 1) / W);
  }
  Pr.End();
  return out;
}

// Lifts P according to its surroundings B. P=0.2 becomes 0.52 with B=0.3 but only 0.36 with B=0.8,
// while P=1 stays 1. A sum of 0 or less gives 0 instead of a division by zero.
std::vector<float> Combine(const std::vector<float>& P, const std::vector<float>& B, int32_t H, TStageProgress& Pr) {
  std::vector<float> C(P.size());
  for (size_t i = 0; i < P.size(); ++i) {
    const double s = static_cast<double>(P[i]) + B[i];
    C[i] = s <= 0 ? 0.0f : static_cast<float>(P[i] * (static_cast<double>(B[i]) + 1) / s);
  }
  Pr.Row(1);
  (void)H;
  Pr.End();
  return C;
}
}  // namespace

void PxAutoEnhance3Worker(TPxBitmap* Bm, double Gamma, int32_t Saturation, TObject* Sender,
                          const TPxProgressEvent& OnProgress) {
  const int32_t W0 = Bm->Width(), H0 = Bm->Height();
  if (W0 <= 0 || H0 <= 0 || Bm->PixelFormat() != px24RGB || Gamma <= 0) return;
  TStageProgress pr{&OnProgress, Sender};
  TPxBitmap work;
  work.SetLocation(pxMemory);
  work.AssignImage(Bm);
  // The final Resize passes the same anchors as this one; the two must agree for the picture to
  // return to its place.
  work.Resize(W0 + 8, H0 + 8, 0.5, 255, pxhRight, pxvTop);
  const int32_t W = work.Width(), H = work.Height();
  std::vector<float> L(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const TRGB*>(work.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      uint8_t Y, Cb, Cr;
      PxRGB2YCbCr(Y, Cb, Cr, p[x]);
      L[static_cast<size_t>(y) * W + x] = Y / 255.0f;
    }
    pr.Row(static_cast<double>(y + 1) / H);
  }
  pr.End();
  double m = HalfMean(L, W, H);
  const std::vector<float> B1 = Blur2002(L, W, H, 3, m, pr);
  const std::vector<float> C1 = Combine(L, B1, H, pr);
  // The second round works on the first round's result, so its mean is taken anew, and it blurs
  // with half the sigma.
  m = HalfMean(C1, W, H);
  const std::vector<float> B2 = Blur2002(C1, W, H, 1.5, m, pr);
  const std::vector<float> C2 = Combine(C1, B2, H, pr);
  std::array<uint8_t, 256> G22{}, GG{};
  for (int32_t i = 0; i < 256; ++i) {
    G22[static_cast<size_t>(i)] = ClampByte(static_cast<int32_t>(std::nearbyint(std::pow(i / 255.0, 1 / 2.2) * 255)));
    GG[static_cast<size_t>(i)] = ClampByte(static_cast<int32_t>(std::nearbyint(std::pow(i / 255.0, 1 / Gamma) * 255)));
  }
  // This entry can become the divisor l for black pixels, so it must not be 0.
  G22[0] = 1;
  TPxBitmap mapped;
  mapped.SetLocation(pxMemory);
  mapped.Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const TRGB*>(work.GetScanLine(y));
    auto* d = static_cast<TRGB*>(mapped.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      const int32_t l = G22[static_cast<size_t>(std::clamp(static_cast<int32_t>(std::trunc(L[i] * 255)), 0, 255))];
      // The new luminance over the old gamma-encoded one. One ratio serves all three channels:
      // grey 64 has l=136, C2=0.6 gives 1.125, and each channel becomes 153 before the Gamma
      // table.
      const double ratio = C2[i] * 255.0 / l;
      const auto ch = [&](uint8_t c) {
        return GG[ClampByte(static_cast<int32_t>(std::trunc(G22[c] * ratio)))];
      };
      d[x] = TRGB{ch(s[x].b), ch(s[x].g), ch(s[x].r)};
    }
    pr.Row(static_cast<double>(y + 1) / H);
  }
  pr.End();
  // Saturation is the percentage of the chroma to keep: 100 keeps it.
  PxSaturationWorker(&mapped, Saturation, OnProgress, Sender, pr.Offset, pr.Weight);
  mapped.Resize(W0, H0, 0.5, 255, pxhRight, pxvTop);
  // Bm is only read up to this point; the finished picture reaches it here, after the margin is
  // removed.
  PxTakeImage(Bm, &mapped);
}

void TPixoProc::AutoImageEnhance3(double Gamma, int32_t Saturation) {
  RunRegionOperation(PxFormatSet({px24RGB}), PxFormatCaption("AutoImageEnhance3 %f, %d", Gamma, Saturation),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxAutoEnhance3Worker(B, Gamma, Saturation, this, OnProgress);
                     });
}
