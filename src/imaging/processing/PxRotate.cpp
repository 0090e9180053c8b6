// Rotations by inverse mapping: nearest pixel for any format, bilinear and bicubic for 24-bit
// pictures and 8-bit channels. The three-shear rotation is in PxShearRotate.cpp.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxProcGeometry.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

inline bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void PutBit(uint8_t* row, int64_t x, bool on) {
  const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (on)
    row[x >> 3] |= m;
  else
    row[x >> 3] &= static_cast<uint8_t>(~m);
}

// A new container of the size and format with the source's palette, so that AssignImage back
// keeps the colours of a palette picture.
void PrepareLike(TPxBitmap* src, TPxBitmap& dst, int32_t w, int32_t h) {
  dst.Allocate(w, h, src->PixelFormat());
  src->CopyPaletteTo(&dst);
}

// One copy of each source row, so that file-held pictures are read a row at a time.
std::vector<uint8_t> RowCopy(TPxBitmap* b, int32_t y) {
  std::vector<uint8_t> r(static_cast<size_t>(b->Rowlen()));
  std::memcpy(r.data(), b->GetScanLine(y), r.size());
  return r;
}

// Quarter and half turns of any format, in place.
void QuarterTurn(TPxBitmap* Bitmap, bool Ccw) {
  TPxBitmap tmp;
  tmp.SetLocation(Bitmap->Location() == pxFile ? pxFile : pxMemory);
  PxQuarterTurn(Bitmap, &tmp, !Ccw);
  const bool full = Bitmap->Full();
  PxTakeImage(Bitmap, &tmp);
  Bitmap->SetFull(full);
}

void HalfTurn(TPxBitmap* Bitmap) {
  PxFlipImage(Bitmap, fdVertical);
  PxFlipImage(Bitmap, fdHorizontal);
}

// Whole quarter turns of an angle (in degrees), or -1 when it is not one.
int32_t QuarterTurns(double Angle) {
  const double q = Angle / 90;
  if (q != std::trunc(q)) return -1;
  return static_cast<int32_t>(((static_cast<int64_t>(q) % 4) + 4) % 4);
}

// Size of the turned bounding box.
void TurnedSize(int32_t w, int32_t h, double rad, int32_t& nw, int32_t& nh) {
  const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
  nw = std::max(1, Round(w * c + h * s));
  nh = std::max(1, Round(w * s + h * c));
}

// For destination pixel (x, y) of a box nw x nh, the source position of a turn by rad.
struct TInverse {
  double cs, sn, dcx, dcy, scx, scy;
  TInverse(int32_t w, int32_t h, int32_t nw, int32_t nh, double rad)
      : cs(std::cos(rad)), sn(std::sin(rad)), dcx((nw - 1) / 2.0), dcy((nh - 1) / 2.0), scx((w - 1) / 2.0),
        scy((h - 1) / 2.0) {}
  void Map(int32_t x, int32_t y, double& sx, double& sy) const {
    const double u = x - dcx, v = y - dcy;
    sx = u * cs - v * sn + scx;
    sy = u * sn + v * cs + scy;
  }
};

void Report(const TPxProgressEvent& OnProgress, int32_t& last, int32_t v) {
  if (OnProgress && v != last) {
    last = v;
    OnProgress(nullptr, v);
  }
}

// Bicubic weight (Catmull-Rom).
double Cubic(double x) {
  x = std::fabs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Samples C-byte pixels at (sx, sy); positions outside the picture read the background.
void Sample(const std::vector<std::vector<uint8_t>>& src, int32_t W, int32_t H, int32_t C, const uint8_t* bg,
            TPxAntialiasMode mode, double sx, double sy, uint8_t* out) {
  auto at = [&](int32_t x, int32_t y) -> const uint8_t* {
    if (x < 0 || y < 0 || x >= W || y >= H) return bg;
    return src[static_cast<size_t>(y)].data() + static_cast<size_t>(x) * C;
  };
  const int32_t x0 = static_cast<int32_t>(std::floor(sx)), y0 = static_cast<int32_t>(std::floor(sy));
  const double fx = sx - x0, fy = sy - y0;
  double acc[4] = {0, 0, 0, 0};
  if (mode == pxrBicubic) {
    for (int32_t j = -1; j <= 2; ++j) {
      const double wy = Cubic(j - fy);
      for (int32_t i = -1; i <= 2; ++i) {
        const double wgt = wy * Cubic(i - fx);
        const uint8_t* p = at(x0 + i, y0 + j);
        for (int32_t k = 0; k < C; ++k) acc[k] += wgt * p[k];
      }
    }
  } else {
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    const uint8_t *a = at(x0, y0), *b = at(x0 + 1, y0), *c = at(x0, y0 + 1), *d = at(x0 + 1, y0 + 1);
    for (int32_t k = 0; k < C; ++k) acc[k] = a[k] * w00 + b[k] * w10 + c[k] * w01 + d[k] * w11;
  }
  for (int32_t k = 0; k < C; ++k) out[k] = ClampByte(static_cast<int32_t>(std::nearbyint(acc[k])));
}

void RotateInterpolatedC(TPxBitmap* Bitmap, const uint8_t* bg, int32_t C, TPxAntialiasMode Mode,
                         const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap->IsEmpty() || Angle == 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const double rad = Angle * kPi / 180;
  int32_t NW, NH;
  TurnedSize(W, H, rad, NW, NH);
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) src[static_cast<size_t>(y)] = RowCopy(Bitmap, y);
  TPxBitmap tmp;
  PrepareLike(Bitmap, tmp, NW, NH);
  if (tmp.IsEmpty()) return;
  const TInverse inv(W, H, NW, NH, rad);
  int32_t last = -1;
  for (int32_t y = 0; y < NH; ++y) {
    auto* d = static_cast<uint8_t*>(tmp.GetScanLine(y));
    for (int32_t x = 0; x < NW; ++x) {
      double sx, sy;
      inv.Map(x, y, sx, sy);
      Sample(src, W, H, C, bg, Mode, sx, sy, d + static_cast<size_t>(x) * C);
    }
    Report(OnProgress, last, static_cast<int32_t>(y * 100.0 / NH));
  }
  Bitmap->AssignImage(&tmp);
}
}  // namespace

void RotateAnyFormat(TPxBitmap* Bitmap, double Background, const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const int32_t q = QuarterTurns(Angle);
  if (q == 0) return;
  if (q == 1) return QuarterTurn(Bitmap, true);
  if (q == 3) return QuarterTurn(Bitmap, false);
  if (q == 2) return HalfTurn(Bitmap);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height(), bits = Bitmap->BitCount();
  const double rad = Angle * kPi / 180;
  int32_t NW, NH;
  TurnedSize(W, H, rad, NW, NH);
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) src[static_cast<size_t>(y)] = RowCopy(Bitmap, y);
  TPxBitmap tmp;
  PrepareLike(Bitmap, tmp, NW, NH);
  if (tmp.IsEmpty()) return;
  tmp.Fill(Background);
  const TInverse inv(W, H, NW, NH, rad);
  const size_t bpp = static_cast<size_t>(std::max(bits / 8, 1));
  int32_t last = -1;
  for (int32_t y = 0; y < NH; ++y) {
    auto* d = static_cast<uint8_t*>(tmp.GetScanLine(y));
    for (int32_t x = 0; x < NW; ++x) {
      double fx, fy;
      inv.Map(x, y, fx, fy);
      const int32_t sx = static_cast<int32_t>(std::floor(fx + 0.5)), sy = static_cast<int32_t>(std::floor(fy + 0.5));
      if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
      const uint8_t* s = src[static_cast<size_t>(sy)].data();
      if (bits == 1)
        PutBit(d, x, Bit(s, sx));
      else
        std::memcpy(d + bpp * x, s + bpp * sx, bpp);
    }
    Report(OnProgress, last, static_cast<int32_t>(y * 100.0 / NH));
  }
  Bitmap->AssignImage(&tmp);
}

void RotateInterpolated24(TPxBitmap* Bitmap, TColor Background, TPxAntialiasMode Mode,
                          const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB) return;
  TRGB c;
  ColorToRGBTriple(Background, c);
  const uint8_t bg[3] = {c.b, c.g, c.r};
  RotateInterpolatedC(Bitmap, bg, 3, Mode, OnProgress, Angle);
}

void RotateInterpolated8(TPxBitmap* Bitmap, uint8_t Background, TPxAntialiasMode Mode, double Angle) {
  if (Bitmap == nullptr || (Bitmap->PixelFormat() != px8g && Bitmap->PixelFormat() != px8p)) return;
  RotateInterpolatedC(Bitmap, &Background, 1, Mode, nullptr, Angle);
}
