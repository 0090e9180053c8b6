// The effects library's distortions: waves, ripples, fish-eye, sine waves, whirl, skew, rotation
// about a centre, glass and spray. Each reads the untouched picture from a pixel grid of its own
// call, so any number of them can run at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "PixRows.h"
#include "imaging/core/ProgramRandom.h"

using pixrows::ForRows;
using pixrows::Row;

namespace {

// Cuts toward zero, so -0.6 becomes 0. Casting a float beyond int32 is undefined, so large values
// stop at 2.0e9 either way and NaN becomes INT32_MIN, which smoothrotate rejects as a negative
// index.
inline int32_t TruncF(float v) {
  if (!(v == v)) return INT32_MIN;
  return static_cast<int32_t>(std::clamp(v, -2.0e9f, 2.0e9f));
}

// Bilinear value of the grid at (sx, sy) (ix, iy the integer parts), each channel rounded; the
// weights are Singles.
inline void Bilinear(const TPixelGrid& g, int32_t ix, int32_t iy, float fx, float fy, uint8_t* d) {
  const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fx * fy;
  // The neighbours at ix + 1 and iy + 1 must lie in the grid; the spare cells of fillpixelgrid
  // cover a picture one pixel wide or high.
  const int32_t p00 = g.At(ix, iy), p01 = g.At(ix, iy + 1), p10 = g.At(ix + 1, iy), p11 = g.At(ix + 1, iy + 1);
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t s = 8 * c;
    const float v = w00 * ((p00 >> s) & 255) + w01 * ((p01 >> s) & 255) + w10 * ((p10 >> s) & 255) +
                    w11 * ((p11 >> s) & 255);
    // Bytes B, G, R: red is the grid's low byte.
    d[2 - c] = pixrows::Byte(pixrows::Rnd(v));
  }
}

inline void Nearest(const TPixelGrid& g, int32_t ix, int32_t iy, uint8_t* d) {
  const int32_t p = g.At(ix, iy);
  d[2] = static_cast<uint8_t>(p & 255);
  d[1] = static_cast<uint8_t>((p >> 8) & 255);
  d[0] = static_cast<uint8_t>((p >> 16) & 255);
}

// The picture at (sx, sy) with positions outside it moved onto its nearest edge.
inline void SampleExtended(const TPixelGrid& g, int32_t W, int32_t H, float sx, float sy, bool antialias, uint8_t* d) {
  // std::clamp lets NaN through and casting NaN to int is undefined, so it is replaced first.
  if (!(sx == sx)) sx = 0;
  if (!(sy == sy)) sy = 0;
  sx = std::clamp(sx, 0.0f, float(W - 1));
  sy = std::clamp(sy, 0.0f, float(H - 1));
  const auto ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
  if (!antialias) {
    Nearest(g, ix, iy, d);
    return;
  }
  // At the last column or row the neighbour past it weighs 0 (its fraction is 0).
  const int32_t jx = std::min(ix, W - 2 < 0 ? 0 : W - 2), jy = std::min(iy, H - 2 < 0 ? 0 : H - 2);
  // The fractions are measured from jx and jy: at sx = 99 of 100 columns jx is 98 and the fraction
  // 1, so the whole weight falls on column 99.
  Bilinear(g, jx, jy, sx - float(jx), sy - float(jy), d);
}

// The picture at (sx, sy) when that lies on it, last row and column included (a position that
// falls exactly on a pixel gives that pixel, so an identity map copies the picture); false off it.
inline bool SampleInside(const TPixelGrid& g, int32_t W, int32_t H, float sx, float sy, bool antialias, uint8_t* d) {
  // Written as what must hold, so NaN fails it too. On false, d is untouched and the caller
  // decides what shows there.
  if (!(sx >= 0 && sy >= 0 && sx <= float(W - 1) && sy <= float(H - 1))) return false;
  SampleExtended(g, W, H, sx, sy, antialias, d);
  return true;
}

void FillWhite(TBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) std::memset(Row(b, y), 255, size_t(b.Width()) * 3);
}

}  // namespace

// Stores the picture column after column, cell (x, y) at x * Rows + y. Cells the bitmap does not
// reach stay 0, and a bitmap that is not 24-bit leaves the whole grid 0, so its format must be
// settled beforehand.
void Tmypix::fillpixelgrid(const TBitmap& bitmap, int32_t width, int32_t height, TPixelGrid& grid) const {
  width = std::max(width, 0);
  height = std::max(height, 0);
  grid.Cols = width + 5;
  grid.Rows = height + 5;
  grid.Cells.assign(size_t(grid.Cols) * grid.Rows, 0);
  if (bitmap.PixelFormat() != pf24bit) return;
  const int32_t w = std::min(width, bitmap.Width()), h = std::min(height, bitmap.Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = Row(bitmap, y);
    for (int32_t x = 0; x < w; ++x, p += 3) grid.Cells[size_t(x) * grid.Rows + y] = p[2] + p[1] * 256 + p[0] * 65536;
  }
}

// Shifts each column up or down as a whole: the offset depends on x alone, so two rows never land
// on one pixel. The outer amount rows at top and bottom are not copied, and places nothing reaches
// stay white.
void Tmypix::Wave(TBitmap& clip, int32_t amount, int32_t inference, int32_t phase, int32_t style) {
  // Waves need an amount and room for them: otherwise the picture stays as it is.
  if (amount < 1 || clip.PixelFormat() != pf24bit || clip.Height() < 2 * amount + 1) return;
  const int32_t W = clip.Width(), H = clip.Height();
  TBitmap tmp;
  tmp.SetPixelFormat(pf24bit);
  tmp.SetSize(W, H);
  FillWhite(tmp);
  // With phase 0 the sine peaks after amount columns, so amount = 10 gives waves 40 columns long.
  // phase adds to the angle per column and so changes the wavelength.
  const double k = (std::numbers::pi / 2) / amount + phase / 180.0;
  for (int32_t y = H - amount - 1; y >= amount; --y) {
    int32_t o = 0;
    const uint8_t* s = Row(std::as_const(clip), y);
    for (int32_t x = 0; x < W; ++x) {
      // o is still the offset worked out at the column before, 0 for the first. It never exceeds
      // amount, and y keeps that distance from both edges, so y + o stays on the bitmap.
      std::memcpy(Row(tmp, y + o) + 3 * x, s + 3 * x, 3);
      const double xk = x * k;
      switch (style) {
        case 0: o = pixrows::Rnd(amount * std::sin(xk)); break;
        // sin times cos is half the sine of the doubled angle, so these waves are half as high and
        // half as long as in style 0.
        case 1: o = pixrows::Rnd(amount * std::sin(xk) * std::cos(xk)); break;
        case 2: o = pixrows::Rnd(amount * std::sin(xk) * std::sin(inference * k * x)); break;
        default: o = 0; break;
      }
    }
  }
  clip.Assign(tmp);
  clip.Changed();
}

// Works in place. A pixel moves down or stays in its row, and rows are taken from the bottom up,
// so each row is still unchanged when it is read.
void Tmypix::RippleRandom(TBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  if (src.Empty()) return;
  src.SetPixelFormat(pf24bit);
  if (!pixrows::Clip24(src, x1, y1, x2, y2)) return;
  const int32_t c = std::min(src.Height() / 2, amount);
  for (int32_t row = y2 - c - 1; row >= y1; --row) {
    int32_t d = 0;
    for (int32_t x = x1; x < x2; ++x) {
      if (row + d < src.Height()) std::memmove(Row(src, row + d) + 3 * x, Row(src, row) + 3 * x, 3);
      d = Random(c) & 255;
    }
  }
  src.Changed();
}

// Shifts columns by a sawtooth, down for type 0 and up for type 1. Reading src while writing copy
// keeps moved pixels from moving twice; places nothing reaches keep the original picture.
void Tmypix::RippleTooth(TBitmap& src, int32_t amount, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t rippletype) {
  if (src.Empty()) return;
  src.SetPixelFormat(pf24bit);
  if (rippletype != 0 && rippletype != 1) return;
  if (!pixrows::Clip24(src, x1, y1, x2, y2)) return;
  const int32_t H = src.Height();
  const int32_t c = std::min(H / 2, amount);
  TBitmap copy;
  copy.Assign(src);
  for (int32_t row = y2 - c - 1; row >= y1; --row) {
    uint8_t d = 0;
    const uint8_t* s = Row(std::as_const(src), row);
    for (int32_t x = x1; x < x2; ++x) {
      const int32_t to = rippletype == 0 ? row + d : row - d;
      if (to >= 0 && to < H) std::memcpy(Row(copy, to) + 3 * x, s + 3 * x, 3);
      // With c = 3 the shifts run 0, 1, 2, 3, 0. d is a byte, so after 255 it returns to 0 even if
      // c is larger.
      d = d + 1 > c ? 0 : static_cast<uint8_t>(d + 1);
    }
  }
  src.Assign(copy);
  src.Changed();
}

// Works backwards: each pixel looks for its source on the line through the centre, at a distance
// set by R, and blends the four pixels there. Close to the centre the picture appears about twice
// as large; sources off the picture wrap round.
void Tmypix::FishEye(TBitmap& Bmp, double Amount) {
  if (Bmp.PixelFormat() != pf24bit || Bmp.Empty()) return;
  const int32_t W = Bmp.Width(), H = Bmp.Height();
  const float R = static_cast<float>(Amount * W);
  if (!(R != 0) || !std::isfinite(R)) return;
  TBitmap src;
  src.Assign(Bmp);
  const float mx = W / 2.0f, my = H / 2.0f;
  // A column or row index brought back into the picture as the effect wraps it.
  const auto wrap = [](int64_t i, int32_t n) -> int32_t {
    // With n = 100, -2 becomes 97, one below the plain remainder, because the cast to int64 cut
    // toward zero. The weights for negative positions count on this.
    if (i < 0) return static_cast<int32_t>(n - ((-i) % n) - 1);
    if (i > n - 1) return static_cast<int32_t>(i % n);
    return static_cast<int32_t>(i);
  };
  ForRows(0, H, int64_t(W) * H >= 65536, [&](int32_t y) {
    uint8_t* d = Row(Bmp, y);
    for (int32_t x = 0; x < W; ++x, d += 3) {
      const float dx = float(x) - mx, dy = float(y) - my;
      const float r = std::sqrt(dx * dx + dy * dy);
      float sx = mx, sy = my;
      if (r != 0) {
        const float den = 1 - r / R;
        if (den == 0) {
          // On the ring the lens has no defined source: the pixel keeps itself.
          std::memcpy(d, Row(src, y) + 3 * x, 3);
          continue;
        }
        // With R = 200, a pixel at r = 50 has den = 0.75 and q = 33.3; at r = 100 q is also 100.
        // Beyond R den is negative and the source lies on the opposite side of the centre.
        const float q = (1 / den - 1) * (R / 2);
        sx = dx * q / r + mx;
        sy = dy * q / r + my;
      }
      // Close to the ring q grows without bound; the limit keeps the casts to int64 in range.
      if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 1e15f || std::fabs(sy) > 1e15f) {
        std::memcpy(d, Row(src, y) + 3 * x, 3);
        continue;
      }
      const auto tx = static_cast<int64_t>(sx), ty = static_cast<int64_t>(sy);
      float wx[2], wy[2];
      if (sx >= 0) {
        const float f = sx - float(tx);
        wx[0] = 1 - f;
        wx[1] = f;
      } else {
        // For sx = -2.3 and W = 100, tx is -2 and f is 0.3: wrap gives column 97 the weight 0.3
        // and column 98 gets 0.7, which together stand for position 97.7.
        const float f = float(tx) - sx;
        wx[0] = f;
        wx[1] = 1 - f;
      }
      if (sy >= 0) {
        const float f = sy - float(ty);
        wy[0] = 1 - f;
        wy[1] = f;
      } else {
        const float f = float(ty) - sy;
        wy[0] = f;
        wy[1] = 1 - f;
      }
      const int32_t ix = wrap(tx, W), iy = wrap(ty, H);
      float acc[3] = {0, 0, 0};
      for (int32_t j = 0; j < 2; ++j) {
        int32_t row = iy + j;
        // iy is at most H - 1, so just the second row can run over, and H - iy - 1 is then 0: the
        // last row blends into the first.
        if (row >= H) row = H - iy - j;
        const uint8_t* s = Row(src, std::clamp(row, 0, H - 1));
        for (int32_t i = 0; i < 2; ++i) {
          int32_t col = ix + i;
          if (col >= W) col = W - ix - i;
          const uint8_t* p = s + 3 * std::clamp(col, 0, W - 1);
          const float w = wx[i] * wy[j];
          for (int32_t c = 0; c < 3; ++c) acc[c] += w * p[c];
        }
      }
      for (int32_t c = 0; c < 3; ++c) d[c] = pixrows::Byte(pixrows::Rnd(acc[c]));
    }
  });
  Bmp.Changed();
}

// Bends the rectangle both ways: x is shifted by a sine of y, and y by a sine of x. ratioval is
// the largest shift in pixels; a divisor of 10 gives waves about 63 pixels long, as the angle is
// in radians.
void Tmypix::onda1(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ratioval, int32_t xdiv,
                   int32_t ydiv, bool antialias) {
  if (xdiv == 0 || ydiv == 0) return;
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  const int32_t W = bit.Width(), H = bit.Height();
  TPixelGrid g;
  // The grid holds the whole bitmap before the first write, so samples never see finished rows and
  // may come from outside the rectangle.
  fillpixelgrid(bit, W, H, g);
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const auto wy = static_cast<float>(std::sin(double(y) / ydiv) * ratioval);
    uint8_t* d = Row(bit, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, d += 3) {
      const auto t = static_cast<float>(ratioval * std::sin(double(x) / xdiv));
      SampleExtended(g, W, H, wy + float(x), t + float(y), antialias, d);
    }
  });
  bit.Changed();
}

// Slides columns up and down, the shift depending on x alone. A full wave takes about 6.28 times
// period columns, and a phase of 180 moves it by one radian.
void Tmypix::ondahr(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amplitude, int32_t period,
                    int32_t phase, bool antialias) {
  if (period == 0) return;
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  const int32_t W = bit.Width(), H = bit.Height();
  TPixelGrid g;
  fillpixelgrid(bit, W, H, g);
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* d = Row(bit, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, d += 3) {
      const float t = std::sin(float(phase) / 180 + float(x) / float(period)) * float(amplitude);
      SampleExtended(g, W, H, float(x), t + float(y), antialias, d);
    }
  });
  bit.Changed();
}

// Like ondahr with the axes exchanged: a row slides sideways as a whole, so one shift serves all
// its pixels.
void Tmypix::ondavt(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amplitude, int32_t period,
                    int32_t phase, bool antialias) {
  if (period == 0) return;
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  const int32_t W = bit.Width(), H = bit.Height();
  TPixelGrid g;
  fillpixelgrid(bit, W, H, g);
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const float t = std::sin(float(phase) / 180 + float(y) / float(period)) * float(amplitude);
    uint8_t* d = Row(bit, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, d += 3) SampleExtended(g, W, H, t + float(x), float(y), antialias, d);
  });
  bit.Changed();
}

void Tmypix::whirpool(TBitmap& bitmap, double alfa, bool antialias) {
  if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
  // The whirl turns about the middle of the square that holds the picture, as far as half its
  // side; the picture keeps its own size (the square's bands would only add canvas), and places
  // the turn brings in from outside the picture take the canvas brush.
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  const int32_t s = std::max(W, H);
  const int32_t ox = (s - W) / 2, oy = (s - H) / 2;
  const TColor brush = ColorToRGB(bitmap.Canvas()->Brush()->Color());
  const uint8_t fill[3] = {GetBValue(brush), GetGValue(brush), GetRValue(brush)};
  TPixelGrid g;
  fillpixelgrid(bitmap, W, H, g);
  const int32_t c = s / 2;
  const double R2 = std::max(0.1, std::pow((s + s) / 4.0, 2));
  ForRows(0, H, int64_t(W) * H >= 65536, [&](int32_t y) {
    uint8_t* d = Row(bitmap, y);
    const int32_t Y = y + oy;
    for (int32_t x = 0; x < W; ++x, d += 3) {
      const int32_t X = x + ox;
      // The turn is alfa at the centre and shrinks with the squared distance: for s = 200 it is
      // 0.75 * alfa at 50 pixels and 0 at 100. Farther out, towards the corners, it runs the other
      // way.
      const double dd = (1 - (double(X - c) * (X - c) + double(Y - c) * (Y - c)) / R2) * alfa;
      const auto cs = static_cast<float>(std::cos(dd)), sn = static_cast<float>(std::sin(dd));
      // Subtracting ox and oy leads from the square back to the picture: 300 by 200 has c = 150
      // and oy = 50, so the centre row is 100.
      const float sx = cs * float(X - c) - sn * float(Y - c) + float(c - ox);
      const float sy = cs * float(Y - c) + sn * float(X - c) + float(c - oy);
      if (!SampleInside(g, W, H, sx, sy, antialias, d)) std::memcpy(d, fill, 3);
    }
  });
  bitmap.Changed();
}

// Slants the picture by alfa radians and lowers it by the cosine, on a white bitmap widened to
// hold the slant: 200 by 100 at 30 degrees becomes 250 by 87.
void Tmypix::skew(TBitmap& bitmap, double alfa, bool antialias) {
  if (bitmap.Empty()) return;
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  const double sa = std::sin(alfa), ca = std::cos(alfa);
  const int32_t nw = pixrows::Rnd(std::fabs(sa) * H) + W, nh = pixrows::Rnd(ca * H);
  // An angle that leaves no height cannot be skewed.
  if (nh < 1 || ca == 0) return;
  bitmap.SetPixelFormat(pf24bit);
  TPixelGrid g;
  // The grid must be filled before SetSize and FillWhite, which give up the picture's pixels.
  fillpixelgrid(bitmap, W, H, g);
  bitmap.SetSize(nw, nh);
  FillWhite(bitmap);
  // A negative angle leans the other way, so the top row starts s0 columns in and the lower rows
  // still fit.
  const int32_t s0 = alfa >= 0 ? 0 : pixrows::Rnd(std::fabs(sa) * H);
  const auto ratio = static_cast<float>(std::fabs(sa / ca));
  const auto fsa = static_cast<float>(sa), fca = static_cast<float>(ca);
  ForRows(0, nh, int64_t(nw) * nh >= 65536, [&](int32_t y) {
    uint8_t* d = Row(bitmap, y);
    // t equals y / cos(alfa), the length along the slanted side; sy then also comes to y /
    // cos(alfa), which spreads the lowered rows over the full source height.
    const float t = std::sqrt((ratio * float(y)) * (ratio * float(y)) + float(y) * float(y));
    for (int32_t x = 0; x < nw; ++x, d += 3) {
      const float sx = float(x) - t * fsa - float(s0), sy = float(y) + t * (1 - fca);
      // Every column and row of the picture is used, so no angle loses its edges.
      SampleInside(g, W, H, sx, sy, antialias, d);
    }
  });
  bitmap.Changed();
}

// Turns the picture about (xc, yc) by looking up a source position for each result pixel. With
// fitinwindow the bitmap takes the turned size and the centre moves by half the growth: 200 by 100
// at a quarter turn becomes 100 by 200, with cu = xc - 50 and cv = yc + 50.
void Tmypix::smoothrotate(TBitmap& bitmap, double alfa, bool fitinwindow, int32_t xc, int32_t yc, int32_t /*aalias*/) {
  if (alfa == 0 || bitmap.Empty()) return;
  bitmap.SetPixelFormat(pf24bit);
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  const auto a = static_cast<float>(std::fabs(alfa));
  int32_t nw = W, nh = H, cu = xc, cv = yc;
  if (fitinwindow) {
    nw = pixrows::Rnd(std::fabs(std::cos(a) * W) + std::fabs(std::sin(a) * H));
    nh = pixrows::Rnd(std::fabs(std::cos(a) * H) + std::fabs(std::sin(a) * W));
    cu = xc + pixrows::Rnd((nw - W) * 0.5);
    cv = yc + pixrows::Rnd((nh - H) * 0.5);
  }
  TPixelGrid g;
  fillpixelgrid(bitmap, W, H, g);
  bitmap.SetSize(nw, nh);
  const auto ca = static_cast<float>(std::cos(alfa)), sa = static_cast<float>(std::sin(alfa));
  ForRows(0, nh, int64_t(nw) * nh >= 16384, [&](int32_t v) {
    uint8_t* d = Row(bitmap, v);
    const float dv = float(v - cv);
    for (int32_t u = 0; u < nw; ++u, d += 3) {
      const float du = float(u - cu);
      const float sx = du * ca + float(xc) - dv * sa;
      const float sy = dv * ca + float(yc) + du * sa;
      const int32_t ix = TruncF(sx), iy = TruncF(sy);
      // The last column and row count as outside, so the neighbours Bilinear reads are on the
      // picture.
      if (ix < 0 || ix >= W - 1 || iy < 0 || iy >= H - 1) {
        d[0] = d[1] = d[2] = 255;
      } else if (ix != 0 && iy != 0) {
        Bilinear(g, ix, iy, sx - float(ix), sy - float(iy), d);
      } else {
        Nearest(g, ix, iy, d);
      }
    }
  });
  bitmap.Changed();
}

// Throws each pixel of the rectangle along the diagonal, by the same d in x and y, then blurs the
// rectangle. Places nothing lands on keep their pixel; where several land, the last one stays.
// With scale 5, the pixel at (0, 0) goes to (5, 5).
void Tmypix::glass(TBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double scale, int32_t turbulence,
                   double sfocatura) {
  // Without turbulence or scale there is no pattern to follow: the picture stays as it is.
  if (turbulence < 1 || scale == 0 || !std::isfinite(scale)) return;
  if (!pixrows::Clip24(src, x1, y1, x2, y2)) return;
  const int32_t W = src.Width(), H = src.Height();
  TBitmap copy;
  copy.Assign(src);
  for (int32_t y = y1; y < y2; ++y) {
    const double cy = scale * std::cos((y % turbulence) / scale);
    const uint8_t* s = Row(std::as_const(src), y);
    for (int32_t x = x1; x < x2; ++x) {
      const double d = cy - scale * std::sin((x % turbulence) / scale);
      // fabs folds targets past the left or top edge back in, -3 to 3. The upper bounds are tested
      // as doubles, before the casts.
      const double tx = std::nearbyint(std::fabs(x + d)), ty = std::nearbyint(std::fabs(y + d));
      if (tx < W && ty < H) std::memcpy(Row(copy, int32_t(ty)) + 3 * int32_t(tx), s + 3 * x, 3);
    }
  }
  src.Assign(copy);
  GaussianBlurRect(src, sfocatura, x1, y1, x2, y2);
  src.Changed();
}

// Gives each pixel the colour of a randomly chosen place, at a distance governed by Amount. The
// grid keeps colours from being passed on twice, and a source off the picture leaves the pixel as
// it was.
void Tmypix::Spray(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount) {
  if (!pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  TPixelGrid g;
  fillpixelgrid(bitmap, W, H, g);
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* d = Row(bitmap, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, d += 3) {
      const int32_t e = Random(Amount);
      const int64_t sx = int64_t(x) + e - Random(2 * e);
      const int64_t sy = int64_t(y) + e - Random(2 * e);
      if (sx >= 0 && sx < W && sy >= 0 && sy < H) Nearest(g, int32_t(sx), int32_t(sy), d);
    }
  }
  bitmap.Changed();
}

void Tmypix::Lens(TBitmap& /*bitmap*/, int32_t /*LensEllipse_MajorRadius*/, int32_t /*LensEllipse_MinorRadius*/,
                  bool /*antialias*/) {}
