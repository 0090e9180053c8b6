// Rotations by inverse mapping: nearest pixel for any format, bilinear and bicubic (cubic
// convolution with a = -1) for 24-bit pictures and 8-bit channels. The three-shear rotation is in
// PxShearRotate.cpp.
//
// Destination rows are independent, so bands of them run on the library's pool; every pixel is
// computed the same way on any thread, so the result does not depend on the core count.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxParallel.h"
#include "imaging/processing/PxProcGeometry.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Interpolated rotations sample a picture padded with this much background on every side, and
// cut it off the result again.
constexpr int32_t kPad = 3;
// Far below one level, far above the error of summing sixteen weighted bytes.
constexpr double kWeightNoise = 1e-7;

int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

inline bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void SetBit(uint8_t* row, int64_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }

// ---- interpolated rotation ----

// The source as the workers see it: the picture with kPad pixels of background on every side.
struct TPadded {
  const std::vector<uint8_t*>& rows;
  int32_t W, H;  // unpadded size
  int32_t C;
  const uint8_t* bg;
  // Whether padded columns xa..xb and rows ya..yb all lie on the picture itself.
  bool Inside(int32_t xa, int32_t xb, int32_t ya, int32_t yb) const {
    return xa >= kPad && ya >= kPad && xb < W + kPad && yb < H + kPad;
  }
  // Pixel (x, y) of the padded picture.
  const uint8_t* At(int32_t x, int32_t y) const {
    x -= kPad;
    y -= kPad;
    if (x < 0 || y < 0 || x >= W || y >= H) return bg;
    return rows[static_cast<size_t>(y)] + static_cast<size_t>(x) * C;
  }
};

inline void CubicWeights(double f, double w[4]) {
  const double f2 = f * f, f3 = f2 * f;
  w[0] = -f * (1 - f) * (1 - f);
  w[1] = 1 - 2 * f2 + f3;
  w[2] = f + f2 - f3;
  w[3] = f2 * (f - 1);
}

template <int C>
inline void Bilinear(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, double x, double y,
                     uint8_t* out) {
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  for (int k = 0; k < C; ++k) {
    const double top = p00[k] + (p10[k] - p00[k]) * fx;
    const double bottom = p01[k] + (p11[k] - p01[k]) * fx;
    out[k] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(top + (bottom - top) * fy), 0, 255));
  }
}

// Inner pixels: all four neighbours on the picture, read through the row pointers directly.
template <int C>
inline void SampleBilinearInside(const TPadded& s, double x, double y, uint8_t* out) {
  const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);  // toward zero
  const uint8_t* p00 = s.rows[static_cast<size_t>(y0 - kPad)] + static_cast<size_t>(x0 - kPad) * C;
  const uint8_t* p01 = s.rows[static_cast<size_t>(y0 + 1 - kPad)] + static_cast<size_t>(x0 - kPad) * C;
  Bilinear<C>(p00, p00 + C, p01, p01 + C, x, y, out);
}

template <int C>
void SampleBilinear(const TPadded& s, double x, double y, uint8_t* out) {
  const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);  // toward zero
  if (s.Inside(x0, x0 + 1, y0, y0 + 1)) return SampleBilinearInside<C>(s, x, y, out);
  Bilinear<C>(s.At(x0, y0), s.At(x0 + 1, y0), s.At(x0, y0 + 1), s.At(x0 + 1, y0 + 1), x, y, out);
}

template <int C>
void SampleBicubic(const TPadded& s, double x, double y, uint8_t* out) {
  const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
  double wx[4], wy[4];
  CubicWeights(x - x0, wx);
  CubicWeights(y - y0, wy);
  double acc[C] = {};
  const bool inside = s.Inside(x0 - 1, x0 + 2, y0 - 1, y0 + 2);
  for (int32_t j = 0; j < 4; ++j) {
    double row[C] = {};
    if (inside) {
      const uint8_t* p = s.rows[static_cast<size_t>(y0 - 1 + j - kPad)] + static_cast<size_t>(x0 - 1 - kPad) * C;
      for (int32_t i = 0; i < 4; ++i, p += C)
        for (int k = 0; k < C; ++k) row[k] += wx[i] * p[k];
    } else {
      for (int32_t i = 0; i < 4; ++i) {
        const uint8_t* p = s.At(x0 - 1 + i, y0 - 1 + j);
        for (int k = 0; k < C; ++k) row[k] += wx[i] * p[k];
      }
    }
    for (int k = 0; k < C; ++k) acc[k] += wy[j] * row[k];
  }
  for (int k = 0; k < C; ++k) {
    // Truncated, with rounding noise of the weights (which sum to 1) not taken for a lower level:
    // a uniform area keeps its value. An overshoot below zero keeps its size: its absolute value.
    const double s = acc[k] + (acc[k] >= 0 ? kWeightNoise : -kWeightNoise);
    const int32_t v = std::abs(static_cast<int32_t>(s));
    out[k] = static_cast<uint8_t>(std::min(v, 255));
  }
}

template <int C>
void RotateInterpolatedC(TPxBitmap* Bitmap, const uint8_t* bg, TPxAntialiasMode Mode,
                         const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap->IsEmpty()) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t Wp = W + 2 * kPad, Hp = H + 2 * kPad;
  const double a = static_cast<long double>(Angle) * kPi / 180;
  const double sn = std::sin(a), cs = std::cos(a);
  // The turned box of the padded picture; its border of kPad pixels is cut off again.
  const int32_t Wd = Round(std::fabs(sn) * (Hp - 1) + std::fabs(cs) * (Wp - 1));
  const int32_t Hd = Round(std::fabs(cs) * (Hp - 1) + std::fabs(sn) * (Wp - 1));
  const int32_t W2 = std::max(1, Wd - 2 * kPad), H2 = std::max(1, Hd - 2 * kPad);
  const TPxSourceRows src(Bitmap);
  const TPadded padded{src.rows, W, H, C, bg};
  TPxBitmap tmp;
  if (!tmp.Allocate(W2, H2, Bitmap->PixelFormat())) throw EOutOfMemory("Not enough memory to rotate the picture");
  Bitmap->CopyPaletteTo(&tmp);
  const double cx = (Wp - 1) / 2.0, cy = (Hp - 1) / 2.0, dx0 = (Wd - 1) / 2.0, dy0 = (Hd - 1) / 2.0;
  // Column terms of the destination columns kept.
  std::vector<double> A(static_cast<size_t>(W2)), B(static_cast<size_t>(W2));
  for (int32_t i = 0; i < W2; ++i) {
    A[static_cast<size_t>(i)] = (i + kPad - dx0) * cs + cx;
    B[static_cast<size_t>(i)] = (i + kPad - dx0) * sn + cy;
  }
  // Source coordinates are monotone along a destination row, so the pixels whose taps all lie on
  // the picture form one span: found once per row, sampled there without per-pixel checks.
  const int32_t reach = Mode == pxrBicubic ? 1 : 0;  // taps left of and above the base pixel
  PxForEachDestRow(&tmp, Hd, kPad, OnProgress, nullptr, [&](int32_t y, uint8_t* d) {
    const double v = y + kPad - dy0;
    const double vs = v * sn, vc = v * cs;
    if (Mode != pxrBilinear && Mode != pxrBicubic) {
      for (int32_t i = 0; i < W2; ++i) std::memcpy(d + static_cast<size_t>(i) * C, bg, C);  // background, not stale memory
      return;
    }
    auto inside = [&](int32_t i) {
      const auto x0 = static_cast<int32_t>(A[static_cast<size_t>(i)] - vs);
      const auto y0 = static_cast<int32_t>(B[static_cast<size_t>(i)] + vc);
      return padded.Inside(x0 - reach, x0 + 1 + reach, y0 - reach, y0 + 1 + reach);
    };
    int32_t i0 = 0, i1 = W2;
    while (i0 < W2 && !inside(i0)) ++i0;
    while (i1 > i0 && !inside(i1 - 1)) --i1;
    auto edge = [&](int32_t from, int32_t to) {
      for (int32_t i = from; i < to; ++i) {
        const double x = A[static_cast<size_t>(i)] - vs, yy = B[static_cast<size_t>(i)] + vc;
        if (Mode == pxrBilinear)
          SampleBilinear<C>(padded, x, yy, d + static_cast<size_t>(i) * C);
        else
          SampleBicubic<C>(padded, x, yy, d + static_cast<size_t>(i) * C);
      }
    };
    edge(0, i0);
    const double* a = A.data();
    const double* b = B.data();
    if (Mode == pxrBilinear) {
      for (int32_t i = i0; i < i1; ++i) SampleBilinearInside<C>(padded, a[i] - vs, b[i] + vc, d + static_cast<size_t>(i) * C);
    } else {
      for (int32_t i = i0; i < i1; ++i) SampleBicubic<C>(padded, a[i] - vs, b[i] + vc, d + static_cast<size_t>(i) * C);
    }
    edge(i1, W2);
  });
  PxTakeImage(Bitmap, &tmp);  // the new pixels move in without a copy where they can
  Bitmap->SetFull(false);      // corners of background: an alpha channel is no longer opaque
}
}  // namespace

// ------------------------------------------------------------------------------------------------

double CubicInterpolate4(double pm1, double p0, double p1, double p2, double t, double Min, double Max) {
  auto outer = [](double d) { return 5 * d * d - d * d * d - 8 * d + 4; };
  auto inner = [](double d) { return d * d * d - 2 * d * d + 1; };
  const double v = pm1 * outer(std::fabs(t + 1)) + p0 * inner(std::fabs(t)) + p1 * inner(std::fabs(t - 1)) +
                   p2 * outer(std::fabs(t - 2));
  return std::clamp(v, Min, Max);
}

void RotateNearestInto(TPxBitmap* Source, TPxBitmap* Dest, double Background, const TPxProgressEvent& OnProgress,
                       double Angle) {
  if (Source == nullptr || Dest == nullptr || Source == Dest || Source->IsEmpty()) return;
  const int32_t W = Source->Width(), H = Source->Height(), bits = Source->BitCount();
  const TPxPixelFormat pf = Source->PixelFormat();
  if (std::fabs(Angle) < 1e9 && Angle == std::trunc(Angle) && static_cast<int64_t>(Angle) % 90 == 0) {
    switch (static_cast<int32_t>(static_cast<int64_t>(Angle) % 360)) {
      case 90:
      case -270: PxQuarterTurn(Source, Dest, false); return;
      case 270:
      case -90: PxQuarterTurn(Source, Dest, true); return;
      case 180:
      case -180: {
        if (!Dest->Allocate(W, H, pf)) throw EOutOfMemory("Not enough memory to rotate the picture");
        Source->CopyPaletteTo(Dest);
        Source->CopyRectTo(Dest, 0, 0, 0, 0, W, H);
        PxFlipImage(Dest, fdVertical);
        PxFlipImage(Dest, fdHorizontal);
        return;
      }
      default:
        if (!Dest->Allocate(W, H, pf)) throw EOutOfMemory("Not enough memory to rotate the picture");
        Source->CopyPaletteTo(Dest);
        Source->CopyRectTo(Dest, 0, 0, 0, 0, W, H);
        return;
    }
  }
  const double a = static_cast<long double>(Angle) * kPi / 180;
  const double sn = std::sin(a), cs = std::cos(a);
  const int32_t Wd = std::max(1, Round(std::fabs(cs) * W + std::fabs(sn) * H));
  const int32_t Hd = std::max(1, Round(std::fabs(sn) * W + std::fabs(cs) * H));
  if (!Dest->Allocate(Wd, Hd, pf)) throw EOutOfMemory("Not enough memory to rotate the picture");
  Source->CopyPaletteTo(Dest);
  Dest->Fill(bits == 1 ? 0 : Background);
  const TPxSourceRows src(Source);
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, dx0 = (Wd - 1) / 2.0, dy0 = (Hd - 1) / 2.0;
  std::vector<int32_t> Xc(static_cast<size_t>(Wd)), Yc(static_cast<size_t>(Wd));
  for (int32_t i = 0; i < Wd; ++i) {
    Xc[static_cast<size_t>(i)] = Round((i - dx0) * cs + cx);
    Yc[static_cast<size_t>(i)] = Round((i - dx0) * sn + cy);
  }
  const size_t bpp = static_cast<size_t>(bits / 8);
  PxForEachDestRow(Dest, Hd, 0, OnProgress, nullptr, [&](int32_t j, uint8_t* d) {
    const int32_t ox = Round((j - dy0) * sn), oy = Round((j - dy0) * cs);
    for (int32_t i = 0; i < Wd; ++i) {
      const int32_t sx = Xc[static_cast<size_t>(i)] - ox, sy = Yc[static_cast<size_t>(i)] + oy;
      if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
      const uint8_t* s = src.rows[static_cast<size_t>(sy)];
      if (bits == 1) {
        if (Bit(s, sx)) SetBit(d, i);
      } else if (bpp == 3) {
        std::memcpy(d + 3 * static_cast<size_t>(i), s + 3 * static_cast<size_t>(sx), 3);
      } else {
        std::memcpy(d + bpp * static_cast<size_t>(i), s + bpp * static_cast<size_t>(sx), bpp);
      }
    }
  });
}

void RotateAnyFormat(TPxBitmap* Bitmap, double Background, const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || Angle == 0) return;
  TPxBitmap tmp;
  RotateNearestInto(Bitmap, &tmp, Background, OnProgress, Angle);
  if (tmp.IsEmpty()) return;
  // Only an exact quarter or half turn keeps every pixel (an opaque alpha channel stays opaque).
  const bool full = Bitmap->Full() && Angle == std::trunc(Angle) && std::fmod(Angle, 90) == 0;
  PxTakeImage(Bitmap, &tmp);
  Bitmap->SetFull(full);
}

void RotateInterpolated24(TPxBitmap* Bitmap, TColor Background, TPxAntialiasMode Mode,
                          const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB) return;
  TRGB c;
  ColorToRGBTriple(Background, c);
  const uint8_t bg[3] = {c.b, c.g, c.r};
  RotateInterpolatedC<3>(Bitmap, bg, Mode, OnProgress, Angle);
}

void RotateInterpolated8(TPxBitmap* Bitmap, uint8_t Background, TPxAntialiasMode Mode, double Angle) {
  if (Bitmap == nullptr || (Bitmap->PixelFormat() != px8g && Bitmap->PixelFormat() != px8p)) return;
  RotateInterpolatedC<1>(Bitmap, &Background, Mode, nullptr, Angle);
}
