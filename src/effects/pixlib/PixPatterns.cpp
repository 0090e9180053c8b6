// The effects library's patterns, textures and relief: seamless tiles, marble and plasma
// displacements, texturing and bump mapping, pixel shift, the 3-D light and bevel from a mask,
// edge tracing and brush strokes. (The transparency checkerboard is in pixlib.cpp.)
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "PixRows.h"
#include "imaging/core/GaussianBlur.h"

using pixrows::Byte;
using pixrows::ForRows;
using pixrows::Rnd;
using pixrows::Row;

namespace {

// A 24-bit copy of a bitmap of any format.
void Copy24(const TBitmap& src, TBitmap& out) {
  out.Assign(src);
  out.SetPixelFormat(pf24bit);
}

}  // namespace

// Fades the left strip into the right one and the top strip into the bottom one, then cuts the
// left and top strips off. The last column then resembles the one just before the new first
// column, so tiles join up.
void Tmypix::makeseamless(TBitmap& bit, int32_t percent) {
  if (bit.PixelFormat() != pf24bit || bit.Empty()) return;
  const int32_t W = bit.Width(), H = bit.Height();
  // W = 200 and percent = 20 give bw = 20 and a result 180 wide. The limit W - 1 leaves the crop
  // at least one column; a percent of 0 turns the blend off.
  const int32_t bw = std::clamp(Rnd(W * double(percent) / 200), 0, W - 1);
  const int32_t bh = std::clamp(Rnd(H * double(percent) / 200), 0, H - 1);
  const TBlendingEngine& e = *fBlendingEngine;
  if (bw > 0)
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* r = Row(bit, y);
      for (int32_t x = W - bw; x < W; ++x) {
        const uint8_t* s = r + 3 * (x - (W - bw));
        pixrows::LegacyOver(e, 0, Rnd(double(W - x) / bw * 100), s[2], s[1], s[0], r + 3 * x);
      }
    }
  if (bh > 0)
    for (int32_t y = H - bh; y < H; ++y) {
      const uint8_t* s = Row(bit, y - (H - bh));
      uint8_t* r = Row(bit, y);
      const int32_t trans = Rnd(double(H - y) / bh * 100);
      for (int32_t x = 0; x < W; ++x) pixrows::LegacyOver(e, 0, trans, s[3 * x + 2], s[3 * x + 1], s[3 * x], r + 3 * x);
    }
  crop(bit, bw, bh, W, H);
}

// Mirrors the picture into a tile twice as wide and high. Opposite edges are then the same source
// line and meet without blending: a width of 3 gives columns 0 1 2 2 1 0.
void Tmypix::MakeSeamless_Symmetric(TBitmap& bmp, int32_t /*percent*/) {
  if (bmp.Empty()) return;
  bmp.SetPixelFormat(pf24bit);
  const int32_t W = bmp.Width(), H = bmp.Height();
  TBitmap a;
  a.Assign(bmp);
  bmp.SetSize(2 * W, 2 * H);
  for (int32_t y = 0; y < 2 * H; ++y) {
    const uint8_t* s = Row(std::as_const(a), y < H ? y : 2 * H - 1 - y);
    uint8_t* d = Row(bmp, y);
    for (int32_t x = 0; x < 2 * W; ++x) std::memcpy(d + 3 * x, s + 3 * (x < W ? x : 2 * W - 1 - x), 3);
  }
  bmp.Changed();
}

void Tmypix::marble(TBitmap& src, double scale, int32_t turbulence) {
  // Without a turbulence or a scale there is no pattern: the picture stays.
  if (turbulence < 1 || scale == 0 || !std::isfinite(scale)) return;
  if (src.PixelFormat() != pf24bit || src.Empty()) return;
  const int32_t W = src.Width(), H = src.Height();
  TBitmap c;
  // Pixels are thrown forward from src, so a place can get several or none. The copy supplies the
  // old pixel where none lands; where several do, the last one stays.
  c.Assign(src);
  for (int32_t y = 0; y < H; ++y) {
    const double d = std::cos((y % turbulence) / scale);
    const uint8_t* s = Row(std::as_const(src), y);
    for (int32_t x = 0; x < W; ++x) {
      // With scale 10 the pixel at (0, 0) has f = 0 and d = 1 and moves to (10, 10). The fabs
      // below folds negative positions back inside.
      const double f = -scale * std::sin((x % turbulence) / scale);
      const double tx = std::nearbyint(std::fabs(f + x + scale * d)), ty = std::nearbyint(std::fabs(f + scale * d + y));
      // Compared as doubles before the casts, so a huge scale cannot overflow int32_t; a NaN, from
      // a scale small enough to make the quotient infinite, fails the test and skips the pixel.
      if (tx < W && ty < H) std::memcpy(Row(c, int32_t(ty)) + 3 * int32_t(tx), s + 3 * x, 3);
    }
  }
  src.Assign(c);
  src.Changed();
}

void Tmypix::Plasma(TBitmap& dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double scale, double turbulence) {
  if (!pixrows::Clip24(dst, x1, y1, x2, y2)) return;
  const double T = std::clamp(100 - turbulence, 1.0, 100.0);
  const double s = std::max(scale, 1.0);
  int32_t dx[256], dy[256];
  for (int32_t i = 0; i < 256; ++i) {
    // A pixel's own grey level picks where it reads from. Level 0 gives dx = 0 and dy = s rounded,
    // so a black pixel takes the colour that many rows down.
    dx[i] = Rnd(-s * std::sin(i / T));
    dy[i] = Rnd(s * std::cos(i / T));
  }
  TBitmap c;
  c.Assign(dst);
  const int32_t W = dst.Width(), H = dst.Height();
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const uint8_t* cs = Row(std::as_const(c), y);
    uint8_t* d = Row(dst, y);
    for (int32_t x = x1; x < x2; ++x) {
      const uint8_t* p = cs + 3 * x;
      const int32_t g = (p[0] + p[1] + p[2]) / 3;
      const int32_t sx = x + dx[g], sy = y + dy[g];
      // Reading from the copy keeps rows independent of each other. The source may lie outside the
      // rectangle; outside the picture, the pixel keeps its colour.
      if (sx >= 0 && sx < W && sy >= 0 && sy < H) std::memcpy(d + 3 * x, Row(std::as_const(c), sy) + 3 * sx, 3);
    }
  });
  dst.Changed();
}

void Tmypix::texturize(int32_t blendtype, TBitmap& bit, const TBitmap& mytexture, int32_t intens, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2) {
  if (mytexture.Empty() || !pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  TBitmap tex;
  Copy24(mytexture, tex);
  const int32_t tw = tex.Width(), th = tex.Height();
  const pixrows::TLegacyBlend blend(*fBlendingEngine, std::max(blendtype, 0), pixrows::Trans100(intens),
                                    int64_t(x2 - x1) * (y2 - y1));
  ForRows(y1, y2, !blend.Random() && int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    // The tile is anchored at the picture's origin, not at x1 and y1, so adjoining rectangles
    // textured in separate calls continue one pattern.
    const uint8_t* t = Row(std::as_const(tex), y % th);
    uint8_t* d = Row(bit, y);
    for (int32_t x = x1; x < x2; ++x) {
      const uint8_t* s = t + 3 * (x % tw);
      blend.Over(s[2], s[1], s[0], d + 3 * x);
    }
  });
  bit.Changed();
}

// Turns the caller's texture into a grey relief in place, then lays it over bit. texturize is the
// first to check bit and the rectangle, so the texture changes even when nothing is drawn.
void Tmypix::bumpmap(TBitmap& bit, TBitmap& mytexture, int32_t intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t xshift, int32_t yshift) {
  if (mytexture.Empty()) return;
  mytexture.SetPixelFormat(pf24bit);
  const int32_t tw = mytexture.Width(), th = mytexture.Height();
  Embossgray(mytexture, xshift, yshift, 0, 0, tw, th);
  easygrayscale(mytexture, 0, 0, tw, th);
  regola(2, mytexture, 0, 0, tw, th, intens);
  texturize(18, bit, mytexture, intens, x1, y1, x2, y2);
}

void Tmypix::pixelshift(bool bBumpMap, int32_t shifttype, int32_t xshift, int32_t yshift, TBitmap& bit, int32_t x1,
                        int32_t y1, int32_t x2, int32_t y2, double bumpamount) {
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  // bumpamount 0 gives k = 1/3, the mean of the three channel differences: a sum of 30 moves each
  // channel by 10. With bumpamount 2 it is 30.
  const double k = (bumpamount + 1) / 3;
  TBitmap C;
  C.Assign(bit);
  // The rectangle placed at its shifted position, clipped to the picture.
  for (int32_t y = y1; y < y2; ++y) {
    const int64_t ty = int64_t(y) + yshift;
    if (ty < 0 || ty >= bit.Height()) continue;
    // Source columns whose target lies in the picture: width 100 and xshift 5 allow 0 to 94. The
    // 64-bit sums keep a large shift from overflowing.
    const int64_t a = std::max<int64_t>(x1, -int64_t(xshift)), b = std::min<int64_t>(x2, int64_t(bit.Width()) - xshift);
    if (a >= b) continue;
    std::memcpy(Row(C, int32_t(ty)) + 3 * (a + xshift), Row(std::as_const(bit), y) + 3 * a, size_t(b - a) * 3);
  }
  if (bBumpMap) GaussianBlurRect(C, k / 100 * 5 + (std::abs(xshift) + std::abs(yshift)) / 4.0, x1, y1, x2, y2);
  const TBlendingEngine& e = *fBlendingEngine;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = Row(bit, y) + 3 * x1;
    const uint8_t* q = Row(std::as_const(C), y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3, q += 3) {
      if (bBumpMap) {
        const int32_t l = Rnd(((p[0] + p[1] + p[2]) - (q[0] + q[1] + q[2])) * k);
        const int32_t b = Byte(p[0] + l), g = Byte(p[1] + l), r = Byte(p[2] + l);
        if (shifttype != 0) {
          pixrows::LegacyOver(e, shifttype, 0, r, g, b, p);
        } else {
          p[0] = uint8_t(b);
          p[1] = uint8_t(g);
          p[2] = uint8_t(r);
        }
      } else {
        pixrows::LegacyOver(e, shifttype, 0, q[2], q[1], q[0], p);
      }
    }
  }
  bit.Changed();
}

void Tmypix::create3deffectfrommask(TBitmap& bit, const TBitmap& maskbit, int32_t lighttype, int32_t amount) {
  if (bit.PixelFormat() != pf24bit || bit.Empty() || maskbit.Empty()) return;
  TBitmap mask;
  Copy24(maskbit, mask);
  int32_t a = Rnd(amount * 1.8);
  if (lighttype == 1) a = -a;
  const int32_t w = std::min(bit.Width(), mask.Width()), h = std::min(bit.Height(), mask.Height());
  ForRows(0, h, int64_t(w) * h >= 65536, [&](int32_t y) {
    const uint8_t* m = Row(std::as_const(mask), y);
    uint8_t* d = Row(bit, y);
    for (int32_t x = 0; x < w; ++x) {
      // Amount 50 gives a = 90, so a mask value of 128 adds 45, or takes it away for lighttype 1.
      // The mask is aligned at the top left, not scaled to bit.
      const int32_t c = Rnd(a * (static_cast<float>(m[3 * x + 2]) / 255.0f));
      for (int32_t k = 0; k < 3; ++k) d[3 * x + k] = Byte(d[3 * x + k] + c);
    }
  });
  bit.Changed();
}

// Takes the darker of the inverted and the shifted mask, leaving light where the shifted shape
// sticks out: white in columns 10 to 19 with xshift 3 leaves 20 to 22 light. Places no shifted
// pixel reaches keep the inverted value.
void Tmypix::createbordersfrommask(TBitmap& borderbit, const TBitmap& maskbit, int32_t xshift, int32_t yshift,
                                   int32_t bumping) {
  if (maskbit.Empty()) return;
  TBitmap mask, T;
  Copy24(maskbit, mask);
  Copy24(maskbit, T);
  inverti(T, 0, 0, T.Width(), T.Height());
  const int32_t W = mask.Width(), H = mask.Height();
  for (int32_t y = 0; y < H; ++y) {
    const int64_t ty = int64_t(y) + yshift;
    if (ty < 0 || ty >= H) continue;
    const uint8_t* m = Row(std::as_const(mask), y);
    uint8_t* t = Row(T, int32_t(ty));
    for (int32_t x = 0; x < W; ++x) {
      const int64_t tx = int64_t(x) + xshift;
      if (tx < 0 || tx >= W) continue;
      if (m[3 * x + 2] < t[3 * tx + 2]) std::memcpy(t + 3 * tx, m + 3 * x, 3);
    }
  }
  borderbit.Assign(T);
  GaussianBlurBitmap(borderbit, Rnd(bumping / 100.0 * (std::abs(xshift) + std::abs(yshift)) + 1));
  borderbit.Changed();
}

void Tmypix::Trace(TBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intensity, int32_t soglia,
                   int32_t cleanfactor) {
  if (src.Empty()) return;
  TBitmap G;
  Copy24(src, G);
  easygrayscale(G, x1, y1, x2, y2);
  for (int32_t i = 0; i < cleanfactor; ++i) morphological_filter(0, 100, G, x1, y1, x2, y2);
  src.SetPixelFormat(pf24bit);
  if (!pixrows::Clip24(src, x1, y1, x2, y2)) return;
  // Edges are sought in G while src is darkened, so a changed pixel cannot make an edge for the
  // next. The margins keep the right and lower neighbours inside the rectangle.
  for (int32_t y = y1 + 1; y < y2 - 1; ++y) {
    const uint8_t* g = Row(std::as_const(G), y);
    const uint8_t* gb = Row(std::as_const(G), y + 1);
    uint8_t* d = Row(src, y);
    for (int32_t x = x1 + 1; x < x2 - 2; ++x) {
      const int32_t v = g[3 * x];
      if (std::abs(v - g[3 * x + 3]) > soglia || std::abs(v - gb[3 * x]) > soglia)
        for (int32_t c = 0; c < 3; ++c) d[3 * x + c] = Byte(d[3 * x + c] - intensity);
    }
  }
  src.Changed();
}

void Tmypix::brushstrokes(TBitmap& bit, TBitmap& brush, int32_t /*x1*/, int32_t /*y1*/, int32_t /*x2*/,
                          int32_t /*y2*/) {
  // The strokes are composed into a work picture that nothing uses: what shows is the two
  // conversions and the grey brush.
  bit.SetPixelFormat(pf24bit);
  brush.SetPixelFormat(pf24bit);
  easygrayscale(brush, 0, 0, brush.Width(), brush.Height());
}
