// Mirroring and rotation of containers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxProcBasics.h"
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

void FlipOne(TPxBitmap* Bitmap, TFlipDir Dir) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const int32_t bits = Bitmap->BitCount();
  TPxBitmap tmp;
  PrepareLike(Bitmap, tmp, w, h);
  if (tmp.IsEmpty()) return;
  const size_t rl = static_cast<size_t>(std::min(tmp.Rowlen(), Bitmap->Rowlen()));
  for (int32_t y = 0; y < h; ++y) {
    const std::vector<uint8_t> s = RowCopy(Bitmap, y);
    if (Dir == fdVertical) {
      std::memcpy(tmp.GetScanLine(h - 1 - y), s.data(), rl);
      continue;
    }
    auto* d = static_cast<uint8_t*>(tmp.GetScanLine(y));
    if (bits == 1) {
      std::memset(d, 0, rl);
      for (int32_t x = 0; x < w; ++x)
        if (Bit(s.data(), w - 1 - x)) PutBit(d, x, true);
    } else {
      // Whole pixels of any size move, so every format is mirrored.
      const size_t bpp = static_cast<size_t>(bits / 8);
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + bpp * x, s.data() + bpp * (w - 1 - x), bpp);
    }
  }
  const bool full = Bitmap->Full();
  Bitmap->AssignImage(&tmp);
  Bitmap->SetFull(full);
}

// Quarter turns of any format: counter-clockwise puts source (x, y) at column y of row W - 1 - x;
// clockwise at column H - 1 - y of row x.
void QuarterTurn(TPxBitmap* Bitmap, bool Ccw) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height(), bits = Bitmap->BitCount();
  TPxBitmap tmp;
  PrepareLike(Bitmap, tmp, h, w);
  if (tmp.IsEmpty()) return;
  // The whole source is read once into memory rows; file-held pictures hand out one row at a time.
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) src[static_cast<size_t>(y)] = RowCopy(Bitmap, y);
  const size_t bpp = static_cast<size_t>(std::max(bits / 8, 1));
  for (int32_t r = 0; r < w; ++r) {
    auto* d = static_cast<uint8_t*>(tmp.GetScanLine(r));
    const int32_t x = Ccw ? w - 1 - r : r;
    for (int32_t c = 0; c < h; ++c) {
      const int32_t y = Ccw ? c : h - 1 - c;
      const uint8_t* s = src[static_cast<size_t>(y)].data();
      if (bits == 1)
        PutBit(d, c, Bit(s, x));
      else
        std::memcpy(d + bpp * c, s + bpp * x, bpp);
    }
  }
  const bool full = Bitmap->Full();
  Bitmap->AssignImage(&tmp);
  Bitmap->SetFull(full);
}

void HalfTurn(TPxBitmap* Bitmap) {
  FlipOne(Bitmap, fdVertical);
  FlipOne(Bitmap, fdHorizontal);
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

// ---- three-shear rotation of C-byte pixels (C = 3 for px24RGB, 1 for 8-bit pictures)

struct TShearImage {
  int32_t w = 0, h = 0, c = 3;
  std::vector<uint8_t> px;
  uint8_t* At(int32_t x, int32_t y) { return &px[(static_cast<size_t>(y) * w + x) * c]; }
};

// Blends P (weight d) and C (weight e) of 4096 with rounding, clamped to a byte.
inline uint8_t Blend(int32_t P, int32_t C, int32_t d, int32_t e) {
  const double v = std::nearbyint((static_cast<double>(P) * d + static_cast<double>(C) * e + 2048) / 4096);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes a line of n pixels (read through get) shifted by c into a line of len pixels (put),
// blended with the previous pixel by d when anti-aliasing; bg is the background pixel.
template <class Get, class Put>
void ShearLine(int32_t n, int32_t len, int32_t c, int32_t d, bool aa, int32_t C, const uint8_t* bg, Get get, Put put) {
  const int32_t e = 4096 - d;
  const uint8_t* prev = bg;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = c + i;
    if (at < 0 || at >= len) continue;
    const uint8_t* cur = get(i);
    uint8_t* out = put(at);
    if (aa) {
      for (int32_t k = 0; k < C; ++k) out[k] = Blend(prev[k], cur[k], d, e);
    } else {
      std::memcpy(out, cur, static_cast<size_t>(C));
    }
    prev = cur;
  }
  if (aa && d > 0 && c + n < len && c + n >= 0) {
    uint8_t* out = put(c + n);
    for (int32_t k = 0; k < C; ++k) out[k] = Blend(prev[k], bg[k], d, e);
  }
}

void ShearRotate(TShearImage& T, double a, bool aa, const uint8_t* bg, const TPxProgressEvent& OnProgress,
                 TShearImage& out) {
  const int32_t C = T.c, W = T.w, H = T.h;
  const double th = a * kPi / 180;
  const double t = std::fabs(std::sin(th / 2) / std::cos(th / 2)), s = std::fabs(std::sin(th));
  const int32_t W1 = Round(H * t + W + 1);
  const int32_t g = Round((W1 - W) * s);
  int32_t H2 = Round(W1 * s + H + 1);
  const int32_t o = Round((H2 - H - g) * t);
  H2 -= 2 * g;
  const int32_t W3 = std::max(1, Round(H2 * t + W1 + 1 - 2 * o));
  H2 = std::max(1, H2);
  const double p = 100.0 / (H + W1 + H2);
  int32_t last = -1;
  auto fillBg = [&](TShearImage& im) {
    for (size_t i = 0; i < im.px.size(); i += static_cast<size_t>(C)) std::memcpy(&im.px[i], bg, static_cast<size_t>(C));
  };

  TShearImage B1{W1, H, C, std::vector<uint8_t>(static_cast<size_t>(W1) * H * C)};
  fillBg(B1);
  for (int32_t y = 0; y < H; ++y) {
    const double f = th > 0 ? y * t : (H - y) * t;
    const int32_t n = Round(f);
    const int32_t d = static_cast<int32_t>(std::trunc((f - n) * 4096));
    ShearLine(W, W1, n, d, aa, C, bg, [&](int32_t i) { return T.At(i, y); }, [&](int32_t i) { return B1.At(i, y); });
    Report(OnProgress, last, static_cast<int32_t>(y * p));
  }
  TShearImage B2{W1, H2, C, std::vector<uint8_t>(static_cast<size_t>(W1) * H2 * C)};
  fillBg(B2);
  for (int32_t x = 0; x < W1; ++x) {
    const double f = th > 0 ? (W1 - x) * s : x * s;
    const int32_t n = Round(f);
    const int32_t d = Round((f - n) * 4096);
    ShearLine(H, H2, n - g, d, aa, C, bg, [&](int32_t i) { return B1.At(x, i); }, [&](int32_t i) { return B2.At(x, i); });
    Report(OnProgress, last, static_cast<int32_t>((H + x) * p));
  }
  out = TShearImage{W3, H2, C, std::vector<uint8_t>(static_cast<size_t>(W3) * H2 * C)};
  fillBg(out);
  for (int32_t y = 0; y < H2; ++y) {
    const double f = th > 0 ? y * t : (H2 - y) * t;
    const int32_t n = Round(f);
    const int32_t d = Round((f - n) * 4096);
    ShearLine(W1, W3, n - o, d, aa, C, bg, [&](int32_t i) { return B2.At(i, y); }, [&](int32_t i) { return out.At(i, y); });
    Report(OnProgress, last, static_cast<int32_t>((H + W1 + y) * p));
  }
}

TShearImage Load(TPxBitmap* b, int32_t C) {
  TShearImage im{b->Width(), b->Height(), C, {}};
  im.px.resize(static_cast<size_t>(im.w) * im.h * C);
  for (int32_t y = 0; y < im.h; ++y) std::memcpy(im.At(0, y), b->GetScanLine(y), static_cast<size_t>(im.w) * C);
  return im;
}

void Store(TShearImage& im, TPxBitmap* b) {
  TPxBitmap tmp;
  PrepareLike(b, tmp, im.w, im.h);
  if (tmp.IsEmpty()) return;
  for (int32_t y = 0; y < im.h; ++y) std::memcpy(tmp.GetScanLine(y), im.At(0, y), static_cast<size_t>(im.w) * im.c);
  b->AssignImage(&tmp);
}

void RotateShearsC(TPxBitmap* Bitmap, bool AntiAlias, const uint8_t* bg, int32_t C, const TPxProgressEvent& OnProgress,
                   double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  // Reduced to a thousandth of a degree inside (-360, 360), the sign kept.
  double a = static_cast<double>(static_cast<int64_t>(std::trunc(Angle * 1000)) % 360000) / 1000;
  while (a > 45) {
    a -= 90;
    QuarterTurn(Bitmap, true);
  }
  while (a < -45) {
    a += 90;
    QuarterTurn(Bitmap, false);
  }
  if (a == 0) return;
  TShearImage T = Load(Bitmap, C), out;
  ShearRotate(T, a, AntiAlias, bg, OnProgress, out);
  Store(out, Bitmap);
}

// Nearest-pixel rotation of 1-bit and 8-bit pictures into a box of truncated size.
void RotateNearest(TPxBitmap* Bitmap, bool oneBit, uint8_t bgByte, bool whiteBg, double Angle) {
  if (Bitmap->IsEmpty()) return;
  if (Angle == 90) return QuarterTurn(Bitmap, true);
  if (Angle == -90 || Angle == 270) return QuarterTurn(Bitmap, false);
  if (Angle == 180 || Angle == -180) return HalfTurn(Bitmap);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const double al = -Angle * kPi / 180;
  const double C = std::trunc(std::cos(al) * 10000) / 10000, S = std::trunc(std::sin(al) * 10000) / 10000;
  const int32_t NW = std::max(1, static_cast<int32_t>(std::trunc(std::fabs(W * C) + std::fabs(H * S))));
  const int32_t NH = std::max(1, static_cast<int32_t>(std::trunc(std::fabs(-W * S) + std::fabs(C * H))));
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) src[static_cast<size_t>(y)] = RowCopy(Bitmap, y);
  TPxBitmap tmp;
  PrepareLike(Bitmap, tmp, NW, NH);
  if (tmp.IsEmpty()) return;
  std::vector<int32_t> px(static_cast<size_t>(NW)), py(static_cast<size_t>(NW));
  for (int32_t j = 0; j < NW; ++j) {
    const double m = j - (NW / 2.0 - 0.5);
    px[static_cast<size_t>(j)] = static_cast<int32_t>(std::trunc(C * m));
    py[static_cast<size_t>(j)] = static_cast<int32_t>(std::trunc(S * -m));
  }
  for (int32_t i = 0; i < NH; ++i) {
    const double r = i - (NH / 2.0 - 0.5);
    const int32_t u = static_cast<int32_t>(std::trunc(S * r + (W / 2.0 - 0.5)));
    const int32_t v = static_cast<int32_t>(std::trunc(C * r + (H / 2.0 - 0.5)));
    auto* d = static_cast<uint8_t*>(tmp.GetScanLine(i));
    if (oneBit) std::memset(d, 0, static_cast<size_t>(tmp.Rowlen()));
    for (int32_t j = 0; j < NW; ++j) {
      const int32_t sx = u + px[static_cast<size_t>(j)], sy = v + py[static_cast<size_t>(j)];
      const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
      if (oneBit)
        PutBit(d, j, inside ? Bit(src[static_cast<size_t>(sy)].data(), sx) : whiteBg);
      else
        d[j] = inside ? src[static_cast<size_t>(sy)][static_cast<size_t>(sx)] : bgByte;
    }
  }
  Bitmap->AssignImage(&tmp);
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

void FlipPxBitmap(TPxBitmap* Bitmap, TFlipDir Dir) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  FlipOne(Bitmap, Dir);
  if (TPxBitmap* a = Bitmap->AlphaChannelOpt()) FlipOne(a, Dir);
}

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

void RotateByShears(TPxBitmap* Bitmap, bool AntiAlias, const TPxProgressEvent& OnProgress, TRGB Background,
                    double Angle) {
  if (Bitmap == nullptr || Angle == 0) return;
  if (Bitmap->PixelFormat() != px24RGB) {
    if (Bitmap->PixelFormat() == px1g)
      Rotate1BitNearest(Bitmap, Background.r != 0 && Background.g != 0 && Background.b != 0, Angle);
    return;
  }
  const uint8_t bg[3] = {Background.b, Background.g, Background.r};
  RotateShearsC(Bitmap, AntiAlias, bg, 3, OnProgress, Angle);
}

void RotateGrayByShears(TPxBitmap* Bitmap, bool AntiAlias, uint8_t Background, const TPxProgressEvent& OnProgress,
                        double Angle) {
  if (Bitmap == nullptr || (Bitmap->PixelFormat() != px8g && Bitmap->PixelFormat() != px8p)) return;
  RotateShearsC(Bitmap, AntiAlias, &Background, 1, OnProgress, Angle);
}

void RotateByteImageNearest(TPxBitmap* Bitmap, uint8_t Background, double Angle) {
  if (Bitmap == nullptr || (Bitmap->PixelFormat() != px8g && Bitmap->PixelFormat() != px8p)) return;
  RotateNearest(Bitmap, false, Background, false, Angle);
}

void Rotate1BitNearest(TPxBitmap* Bitmap, bool WhiteBackground, double Angle) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px1g) return;
  RotateNearest(Bitmap, true, 0, WhiteBackground, Angle);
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
