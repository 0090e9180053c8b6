// Rotation about a centre, the four-corner box transformation and the per-channel combination of
// two bitmaps: whole pixels of 8, 16, 24 and 32 bits, the fourth byte included.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "BEEditRows.h"
#include "imaging/core/ParallelRows.h"

namespace {

int32_t GeometryBpp(const TBitmap* bmp) {
  if (!bmp || bmp->Width() < 1 || bmp->Height() < 1) return 0;
  uint8_t index = 4;
  BE_PixelFormatToIndex(index, *bmp);
  if (index > 3) return 0;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, true);
  return bpp;
}

// The pixels of a picture as they were before it is resized or overwritten: its own buffer, traded
// out of it, so nothing is copied; the picture gets a new buffer that the caller writes whole.
struct TbeSource {
  TBitmap Pixels;
  std::vector<const uint8_t*> Rows;
  int32_t W = 0, H = 0, bpp = 0;
  void Take(TBitmap& bmp, int32_t Bpp, int32_t NewW, int32_t NewH) {
    W = bmp.Width();
    H = bmp.Height();
    bpp = Bpp;
    Pixels.SwapPixels(bmp);
    try {
      bmp.AllocateForOverwrite(NewW, NewH, Pixels.PixelFormat());
      bmp.Palette() = Pixels.Palette();
    } catch (...) {
      bmp.SwapPixels(Pixels);
      throw;
    }
    Rows.resize(static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) Rows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(Pixels.ScanLine(y));
    // A picture that keeps its size keeps the bytes past its rows' pixels, as it did when it was
    // written in place.
    const auto used = static_cast<size_t>(W) * static_cast<size_t>(bpp), row = static_cast<size_t>(bmp.RowBytes());
    if (NewW == W && NewH == H && row > used)
      for (int32_t y = 0; y < H; ++y)
        std::memcpy(static_cast<uint8_t*>(bmp.ScanLine(y)) + used, Rows[static_cast<size_t>(y)] + used, row - used);
  }
  // Whether the source point (sx, sy) lies inside, off the border: where Sample interpolates.
  bool Inner(float sx, float sy) const {
    if (!(std::isfinite(sx) && std::isfinite(sy) && std::fabs(sx) < 1e9f && std::fabs(sy) < 1e9f)) return false;
    const auto ix = static_cast<int32_t>(std::trunc(sx)), iy = static_cast<int32_t>(std::trunc(sy));
    return ix >= 1 && iy >= 1 && ix < W - 1 && iy < H - 1;
  }
  // One target pixel from the source point (sx, sy): EmptyBGRA outside, the pixel itself on the
  // border, bilinear inside; Single arithmetic.
  void Sample(float sx, float sy, uint8_t* d, const TbeBGRAbytearray& EmptyBGRA) const {
    const bool finite = std::isfinite(sx) && std::isfinite(sy) && std::fabs(sx) < 1e9f && std::fabs(sy) < 1e9f;
    const int32_t ix = finite ? static_cast<int32_t>(std::trunc(sx)) : -1;
    const int32_t iy = finite ? static_cast<int32_t>(std::trunc(sy)) : -1;
    if (ix < 0 || iy < 0 || ix >= W || iy >= H) {
      for (int32_t c = 0; c < bpp; ++c) d[c] = EmptyBGRA[static_cast<size_t>(c)];
      return;
    }
    const uint8_t* p00 = Rows[static_cast<size_t>(iy)] + static_cast<size_t>(ix) * bpp;
    if (ix == 0 || iy == 0 || ix == W - 1 || iy == H - 1) {
      std::memcpy(d, p00, static_cast<size_t>(bpp));
      return;
    }
    Interpolate(sx, sy, ix, iy, d);
  }
  void Interpolate(float sx, float sy, int32_t ix, int32_t iy, uint8_t* d) const {
    switch (bpp) {
      case 1: InterpolateN<1>(sx, sy, ix, iy, d); break;
      case 2: InterpolateN<2>(sx, sy, ix, iy, d); break;
      case 3: InterpolateN<3>(sx, sy, ix, iy, d); break;
      default: InterpolateN<4>(sx, sy, ix, iy, d); break;
    }
  }
  template <int32_t N>
  void InterpolateN(float sx, float sy, int32_t ix, int32_t iy, uint8_t* d) const {
    const uint8_t* p00 = Rows[static_cast<size_t>(iy)] + static_cast<size_t>(ix) * N;
    const uint8_t* p01 = Rows[static_cast<size_t>(iy) + 1] + static_cast<size_t>(ix) * N;
    const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
    const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fx * fy;
    for (int32_t c = 0; c < N; ++c) {
      const float v = static_cast<float>(p00[c]) * w00 + static_cast<float>(p01[c]) * w01 +
                      static_cast<float>(p00[N + c]) * w10 + static_cast<float>(p01[N + c]) * w11;
      d[c] = static_cast<uint8_t>(std::clamp(std::nearbyintf(v), 0.0f, 255.0f));
    }
  }
  // Target pixels x0 .. x1 - 1 of one row from the source points Point(x): those off the inner
  // part one by one from each end, the inner run between them (one span, as the points move along
  // a line) without the checks.
  template <typename TPoint>
  void SampleRow(uint8_t* d, int32_t x0, int32_t x1, const TPoint& Point, const TbeBGRAbytearray& EmptyBGRA) const {
    int32_t a = x0;
    for (; a < x1; ++a) {
      const auto [sx, sy] = Point(a);
      if (Inner(sx, sy)) break;
      Sample(sx, sy, d + static_cast<size_t>(a) * bpp, EmptyBGRA);
    }
    int32_t b = x1;
    for (; b > a; --b) {
      const auto [sx, sy] = Point(b - 1);
      if (Inner(sx, sy)) break;
      Sample(sx, sy, d + static_cast<size_t>(b - 1) * bpp, EmptyBGRA);
    }
    switch (bpp) {
      case 1: InnerRun<1>(d, a, b, Point); break;
      case 2: InnerRun<2>(d, a, b, Point); break;
      case 3: InnerRun<3>(d, a, b, Point); break;
      default: InnerRun<4>(d, a, b, Point); break;
    }
  }
  template <int32_t N, typename TPoint>
  void InnerRun(uint8_t* d, int32_t a, int32_t b, const TPoint& Point) const {
    for (int32_t x = a; x < b; ++x) {
      const auto [sx, sy] = Point(x);
      InterpolateN<N>(sx, sy, static_cast<int32_t>(sx), static_cast<int32_t>(sy), d + static_cast<size_t>(x) * N);
    }
  }
};

uint8_t* RowOf(TBitmap& bmp, int32_t y) { return static_cast<uint8_t*>(bmp.ScanLine(y)); }

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Quarter turns land on whole pixels: the single-precision cosine of pi / 2 is not quite 0.
void CosSin(float a, float& ca, float& sa) {
  ca = std::cos(a);
  sa = std::sin(a);
  if (std::fabs(ca) < 1e-6f) ca = 0, sa = sa < 0 ? -1.0f : 1.0f;
  if (std::fabs(sa) < 1e-6f) sa = 0, ca = ca < 0 ? -1.0f : 1.0f;
}

}  // namespace

void BE_RotatedSize(int64_t W, int64_t H, float alpha_angle, int64_t& W2, int64_t& H2) {
  float ca = 0, sa = 0;
  CosSin(alpha_angle, ca, sa);
  const float c = std::fabs(ca), s = std::fabs(sa);
  W2 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(c * static_cast<float>(W) + s * static_cast<float>(H))));
  H2 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(s * static_cast<float>(W) + c * static_cast<float>(H))));
}

void Tbitmapeditor::_Rotate(TBitmap* bitmap, double angle, bool bFitInWindow, TPoint Center,
                            const TbeBGRAbytearray& EmptyBGRA) {
  _Rotate_float(bitmap, static_cast<float>(angle / 180.0 * std::numbers::pi), bFitInWindow, Center, EmptyBGRA);
}

void Tbitmapeditor::_Rotate_float(TBitmap* bitmap, float alpha_angle, bool bFitInWindow, TPoint Center,
                                  const TbeBGRAbytearray& EmptyBGRA) {
  const int32_t bpp = GeometryBpp(bitmap);
  if (bpp == 0) return;
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  float ca = 0, sa = 0;
  CosSin(alpha_angle, ca, sa);
  int32_t W2 = W, H2 = H;
  if (bFitInWindow) {
    int64_t w2 = 0, h2 = 0;
    BE_RotatedSize(W, H, alpha_angle, w2, h2);
    if (w2 > INT32_MAX || h2 > INT32_MAX) return;
    W2 = static_cast<int32_t>(w2);
    H2 = static_cast<int32_t>(h2);
  }
  if (W2 < 1 || H2 < 1) return;
  // The pivot in source pixel coordinates and where it lands in the target. The middle pixel
  // stands for the centre line between the middle pixels, which of an even size lies half a
  // pixel before it; the target keeps the pivot as far from its centre as the source did.
  const bool middle = Center.X == W / 2 && Center.Y == H / 2;
  const float cx = middle ? (W - 1) / 2.0f : static_cast<float>(Center.X);
  const float cy = middle ? (H - 1) / 2.0f : static_cast<float>(Center.Y);
  const float ox = middle ? (W2 - 1) / 2.0f : static_cast<float>((W2 - W) / 2 + Center.X);
  const float oy = middle ? (H2 - 1) / 2.0f : static_cast<float>((H2 - H) / 2 + Center.Y);
  TbeSource src;
  src.Take(*bitmap, bpp, W2, H2);
  // Rows are independent and computed the same way on any thread.
  ParallelRows(H2, std::max(1, (1 << 16) / std::max(W2, 1)), [&](int32_t firstRow, int32_t lastRow) {
    for (int32_t y = firstRow; y < lastRow; ++y) {
      const float dy = static_cast<float>(y) - oy;
      src.SampleRow(RowOf(*bitmap, y), 0, W2, [&](int32_t x) {
        const float dx = static_cast<float>(x) - ox;
        return std::pair<float, float>(dx * ca - dy * sa + cx, dy * ca + dx * sa + cy);
      }, EmptyBGRA);
    }
  });
  bitmap->Changed();
}

void Tbitmapeditor::_Transformation_Box(TBitmap* bitmap, const TRect& Box, const TbeBGRAbytearray& EmptyBGRA) {
  const int32_t bpp = GeometryBpp(bitmap);
  if (bpp == 0) return;
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  TbeSource snap;
  snap.Take(*bitmap, bpp, W, H);
  const double c1x = -Box.Left, c1y = -Box.Top;
  const double c2x = W - Box.Right, c2y = -Box.Top;
  const double c3x = W - Box.Right, c3y = H - Box.Bottom;
  const double c4x = -Box.Left, c4y = H - Box.Bottom;
  ParallelRows(H, std::max(1, (1 << 16) / std::max(W, 1)), [&](int32_t firstRow, int32_t lastRow) {
    for (int32_t y = firstRow; y < lastRow; ++y) {
      uint8_t* d = RowOf(*bitmap, y);
      const double x1 = ((H - y) * c1x + y * c4x) / H, y1 = ((H - y) * c1y + y * c4y) / H;
      const double x2 = ((H - y) * c2x + y * c3x) / H, y2 = ((H - y) * c2y + y * c3y) / H;
      for (int32_t x = 0; x < W; ++x, d += bpp) {
        const double x3 = ((W - x) * c1x + x * c2x) / W, y3 = ((W - x) * c1y + x * c2y) / W;
        const double x4 = ((W - x) * c4x + x * c3x) / W, y4 = ((W - x) * c4y + x * c3y) / W;
        double D = (x2 - x1) * (y4 - y3) - (x4 - x3) * (y2 - y1);
        if (D == 0) D = 1;
        const double d12 = x1 * y2 - x2 * y1, d34 = x3 * y4 - x4 * y3;
        const double sx = (d34 * (x2 - x1) - d12 * (x4 - x3)) / D;
        const double sy = (d34 * (y2 - y1) - d12 * (y4 - y3)) / D;
        snap.Sample(static_cast<float>(sx), static_cast<float>(sy), d, EmptyBGRA);
      }
    }
  });
  bitmap->Changed();
}

void Tbitmapeditor::_Combine(TBECombineMode mode, uint8_t Alpha_Const, TBitmap* bmp_tgt, TBitmap* bmp_src,
                             int32_t src_X, int32_t src_Y, int32_t tgt_X, int32_t tgt_Y, TRect editrect,
                             TRect& resultRect) {
  if (!bmp_tgt || !bmp_src || bmp_tgt->PixelFormat() != bmp_src->PixelFormat()) return;
  const int32_t bpp = GeometryBpp(bmp_tgt);
  if (bpp == 0) return;
  const int32_t Wt = bmp_tgt->Width(), Ht = bmp_tgt->Height();
  const int32_t Ws = bmp_src->Width(), Hs = bmp_src->Height();
  TRect r;
  r.Left = std::max(0, editrect.Left - tgt_X);
  r.Top = std::max(0, editrect.Top - tgt_Y);
  r.Right = std::min(Wt - 1, editrect.Right - tgt_X);
  r.Bottom = std::min(Ht - 1, editrect.Bottom - tgt_Y);
  resultRect = TRect{r.Left + tgt_X, r.Top + tgt_Y, r.Right + tgt_X, r.Bottom + tgt_Y};
  TbeEditArea a;
  if (!BE_BeginEdit(bmp_tgt, r, befAnyFormat, a)) return;
  // The range of the design, bounded as well by where the source actually is (x - src_X must
  // lie in the source): with target offsets the design's bound alone reads past the source.
  const int32_t x1 = std::max({a.x1, src_X - tgt_X, src_X});
  const int32_t x2 = std::min({a.x2, Ws + src_X - tgt_X - 1, Ws + src_X - 1});
  const int32_t y1 = std::max({a.y1, src_Y - tgt_Y, src_Y});
  const int32_t y2 = std::min({a.y2, Hs + src_Y - tgt_Y - 1, Hs + src_Y - 1});
  if (x2 < x1 || y2 < y1 || Ws < 1 || Hs < 1) return;
  const int32_t channels = bpp == 4 ? 3 : bpp;
  const bool full = Alpha_Const == 255;
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* t = RowOf(*bmp_tgt, y) + static_cast<size_t>(x1) * bpp;
    const uint8_t* s = static_cast<const uint8_t*>(bmp_src->ScanLine(y - src_Y)) + static_cast<size_t>(x1 - src_X) * bpp;
    for (int32_t x = x1; x <= x2; ++x, t += bpp, s += bpp) {
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t tv = t[c], sv = s[c];
        int32_t v = tv;
        switch (mode) {
          case cbAdd: v = full ? std::max(tv, sv) : std::min(tv, sv); break;
          case cbSub:
            v = full ? RoundI((255 - tv) * (255 - sv) / 255.0) + sv : RoundI(tv * sv / 255.0) + 255 - sv;
            break;
          case cbLogAnd:
            if (full)
              v = (sv == 0 || tv == 0) ? 0 : RoundI(sv / 255.0 * tv + (255 - sv) / 255.0 * sv);
            else
              v = (sv == 255 || tv == 255) ? 255 : RoundI(sv / 255.0 * sv + (255 - sv) / 255.0 * tv);
            break;
        }
        t[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  DoProgress(0);
  bmp_tgt->Changed();
}
