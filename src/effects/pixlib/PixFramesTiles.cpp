// The effects library's frames, borders and texture fill, tiles with their pop-art recolouring,
// and the mosaic.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "PixRows.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/ProgramRandom.h"

using pixrows::Byte;
using pixrows::ForRows;
using pixrows::Rnd;
using pixrows::Row;

namespace {

// The rectangle is half-open and clipped here, so callers may pass edges outside the bitmap; an
// inverted one paints nothing. The bitmap must already be 24-bit, stored blue, green, red.
void FillRect24(TBitmap& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor c) {
  c = ColorToRGB(c);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b.Width());
  y2 = std::min(y2, b.Height());
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = Row(b, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  }
}

// Src drawn into Dst (both 24-bit) at (ox, oy), clipped.
void Draw24(TBitmap& Dst, const TBitmap& Src, int32_t ox, int32_t oy) {
  const int32_t x1 = std::max(0, ox), x2 = std::min(Dst.Width(), ox + Src.Width());
  const int32_t y1 = std::max(0, oy), y2 = std::min(Dst.Height(), oy + Src.Height());
  // Only the columns need this test: a negative width would turn into a huge size_t in memcpy,
  // while an empty row range simply never enters the loop.
  if (x1 >= x2) return;
  for (int32_t y = y1; y < y2; ++y)
    std::memcpy(Row(Dst, y) + 3 * x1, Row(Src, y - oy) + 3 * (x1 - ox), size_t(x2 - x1) * 3);
}

}  // namespace

// Paints the frame inside the bitmap's own edges, so its size stays the same and the picture under
// the frame is lost. bordi instead grows the bitmap around the picture.
void Tmypix::cornice(TBitmap& bitmap, TColor mycol, int32_t spessorex, int32_t spessorey,
                     const TBitmap* texturebitmap, double texturetras, uint8_t blendmode, bool b3D,
                     int32_t lightdirection) {
  if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  FillRect24(bitmap, 0, 0, W, spessorey, mycol);
  FillRect24(bitmap, 0, H - spessorey, W, H, mycol);
  FillRect24(bitmap, 0, 0, spessorex, H, mycol);
  FillRect24(bitmap, W - spessorex, 0, W, H, mycol);
  if (texturebitmap && !texturebitmap->Empty()) {
    // The texture is converted to 24-bit in a copy because the caller's bitmap is const.
    TBitmap tex;
    tex.Assign(*texturebitmap);
    tex.SetPixelFormat(pf24bit);
    // Clamping before the multiplication keeps the product within 1e8 either way, which fits 32
    // bits.
    const int32_t trans = Rnd(std::clamp(texturetras, -1.0e6, 1.0e6) * 100);
    const pixrows::TLegacyBlend blend(*fBlendingEngine, blendmode, trans, int64_t(W) * H);
    // Only where the texture reaches: a smaller texture leaves the rest of the frame plain.
    const int32_t w = std::min(W, tex.Width()), h = std::min(H, tex.Height());
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* t = Row(std::as_const(tex), y);
      uint8_t* d = Row(bitmap, y);
      // Rows in the top or bottom band take the texture across their whole width, other rows only
      // in the side columns. A single pass blends each corner pixel once, though the fills above
      // overlapped there.
      const bool band = y < spessorey || y >= H - spessorey;
      for (int32_t x = 0; x < w; ++x)
        if (band || x < spessorex || x >= W - spessorex) blend.Over(t[3 * x + 2], t[3 * x + 1], t[3 * x], d + 3 * x);
    }
  }
  if (b3D) {
    TBitmap inner;
    inner.Assign(bitmap);
    // The interior is cut out before the outer edge is worked on, so it is a copy without that
    // effect; it gets its own edge and merge receives it at the frame's offset.
    crop(inner, spessorex, spessorey, W - spessorex, H - spessorey);
    {
      Tbitmapeditor ed;
      // Both depths grow with the frame, and B is at least 1 for non-negative widths. With both
      // thicknesses 20, A is 5 and B is 40 / 15 + 1 = 3.
      const int32_t A = Rnd((spessorex + spessorey) / 8.0), B = (spessorex + spessorey) / 15 + 1;
      ed._FilterButtonize(&bitmap, Rect(0, 0, W - 1, H - 1), A, lightdirection != 0 ? 2 : 1, static_cast<TColor>(-1));
      if (!inner.Empty())
        ed._FilterButtonize(&inner, Rect(0, 0, inner.Width() - 1, inner.Height() - 1), B, lightdirection != 0 ? 3 : 4,
                            static_cast<TColor>(-1));
    }
    merge(0, inner, bitmap, spessorex, spessorey, 0);
  }
  bitmap.Changed();
}

void Tmypix::bordi(TBitmap& bitmap, int32_t sin, int32_t sup, int32_t destro, int32_t inf, TColor bordercolor) {
  // Summed in 64 bits so that large borders are rejected instead of overflowing. Negative borders
  // are allowed and trim: sin = -10 drops the ten leftmost columns when Draw24 clips the copy.
  const int64_t nw = int64_t(bitmap.Width()) + sin + destro, nh = int64_t(bitmap.Height()) + sup + inf;
  if (nw < 0 || nh < 0 || nw > INT32_MAX || nh > INT32_MAX) return;
  bitmap.SetPixelFormat(pf24bit);
  TBitmap copy;
  copy.Assign(bitmap);
  bitmap.SetSize(int32_t(nw), int32_t(nh));
  // The colour also stays in the canvas brush, from which crop and cropresize take the fill for
  // area they add later.
  bitmap.Canvas()->Brush()->SetColor(bordercolor);
  FillRect24(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), bordercolor);
  Draw24(bitmap, copy, sin, sup);
  bitmap.Changed();
}

// Converts both bitmaps in place, so the caller's texture is also 24-bit afterwards.
void Tmypix::texture(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TBitmap& mytexture) {
  bitmap.SetPixelFormat(pf24bit);
  mytexture.SetPixelFormat(pf24bit);
  // The empty test must come before the modulo by tw and th, which would otherwise divide by zero.
  if (mytexture.Empty() || !pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  const int32_t tw = mytexture.Width(), th = mytexture.Height();
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    // The pattern is counted from the bitmap's corner, not the rectangle's, so adjoining
    // rectangles filled separately join without a seam. With a texture 50 wide, column 120 takes
    // texture column 20.
    const uint8_t* t = Row(std::as_const(mytexture), y % th);
    uint8_t* d = Row(bitmap, y);
    for (int32_t x = x1; x < x2; ++x) std::memcpy(d + 3 * x, t + 3 * (x % tw), 3);
  });
  bitmap.Changed();
}

Tmultigradient Tmypix::GenerateWarholGradient() const {
  Tmultigradient g;
  g.gcolPerc = {33, 33, 34};
  g.gcolAmount = {100, 100, 100};
  for (int32_t i = 0; i < 3; ++i) {
    // The three draws keep this order because each advances the generator; swapping them would
    // change the gradient a given random state yields.
    const int32_t a = Random(3);
    const double b = RandomReal();
    const int32_t k = Random(18);
    double r, gg, bb;
    // Lightness rises with i so the keys run from dark to light: 0.15 for the first, about 0.50 to
    // 0.56 for the second and 0.85 to 0.96 for the third. Hue moves in steps of 20 degrees.
    Pix_HLSToRGB(20.0 * k, (b / 18 + 0.35) * i + 0.15, a / 10.0 + 0.6, r, gg, bb);
    g.gColors.push_back(Pix_RGBToTriple(pixrows::Byte(Rnd(r * 255)), pixrows::Byte(Rnd(gg * 255)),
                                        pixrows::Byte(Rnd(bb * 255))));
  }
  return g;
}

// Bilinear resampling in 15-bit fixed point. Dst's own size sets the scale, so the caller must
// give it a size and 24-bit format first; otherwise nothing is drawn.
void Tmypix::SmoothResize_bis(const TBitmap& Src, TBitmap& Dst) const {
  if (Src.PixelFormat() != pf24bit || Dst.PixelFormat() != pf24bit || Src.Empty() || Dst.Empty()) return;
  const int32_t sw = Src.Width(), sh = Src.Height();
  // The step spans sw - 1 over the whole target width, so x0 stays inside the source. From 101 to
  // 50 pixels the step is 65536, two source pixels, and target column 49 reads column 98.
  const int64_t xs = (int64_t(sw - 1) * 32768) / Dst.Width(), ys = (int64_t(sh - 1) * 32768) / Dst.Height();
  ForRows(0, Dst.Height(), int64_t(Dst.Width()) * Dst.Height() >= 16384, [&](int32_t j) {
    const int64_t Y = j * ys;
    const auto y0 = static_cast<int32_t>(Y / 32768);
    const auto fy = static_cast<int32_t>(Y % 32768);
    const uint8_t* up = Row(Src, y0);
    const uint8_t* lo = Row(Src, std::min(y0 + 1, sh - 1));
    uint8_t* d = Row(Dst, j);
    for (int32_t i = 0; i < Dst.Width(); ++i, d += 3) {
      const int64_t X = i * xs;
      const auto x0 = static_cast<int32_t>(X / 32768);
      const auto fx = static_cast<int32_t>(X % 32768);
      // A source one pixel wide has no right neighbour: the pixel itself stands in.
      const int32_t x1 = std::min(x0 + 1, sw - 1);
      // The four weights always add up to 32768, since the last two are made by subtraction, so a
      // flat colour comes through unchanged. With fx and fy both 16384 each weight is 8192.
      const int32_t a = fx * (32768 - fy) / 32768, ul = (32768 - fy) - a;
      const int32_t dd = fy * fx / 32768, ll = fy - dd;
      for (int32_t c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>((ul * up[3 * x0 + c] + a * up[3 * x1 + c] + ll * lo[3 * x0 + c] + dd * lo[3 * x1 + c]) /
                                    32768);
    }
  });
  Dst.Changed();
}

namespace {

// The per-tile variation of the pop-art tiles: hue shift, lightness factor, saturation change for
// counters 1..18 (n and 36 - n share a line); counter 36 shifts only the hue.
struct TWarholStep {
  int32_t m;
  double w, c;
  bool has;
};
// tile indexes this by its counter, so entry 0 is a filler that is not reached. Counter 20 reads
// entry 16.
constexpr TWarholStep kWarhol[19] = {
    {0, 1, 0, false},     {0, 1, 0, false},       {80, 1.2, -0.08, true},  {150, 0.88, -0.12, true},
    {230, 1.05, -0.18, true}, {50, 0.92, 0.15, true},  {120, 1.06, 0.1, true},   {250, 0.91, -0.09, true},
    {140, 0.9, -0.1, true},   {180, 1.1, 0.06, true},  {280, 0.98, -0.02, true}, {90, 0.96, -0.04, true},
    {360, 0.95, -0.05, true}, {320, 1.15, 0.2, true},  {60, 0.87, -0.13, true},  {170, 0.82, 0.05, true},
    {190, 1.18, 0.07, true},  {110, 1.16, 0.16, true}, {190, 1.07, 0.18, true}};

}  // namespace

// Builds a whole white sheet of tiles the size of dest, then copies only the requested rectangle
// from it, gaps included.
void Tmypix::tile(TBitmap& dest, const TBitmap& srcToTile, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t amount, int32_t spacing, bool warholeffect, const Tmultigradient& warholGradient) {
  // Nothing to tile, or no count of tiles: the picture stays.
  if (amount <= 0 || srcToTile.Empty() || dest.Empty()) return;
  TBitmap src;
  src.Assign(srcToTile);
  src.SetPixelFormat(pf24bit);
  dest.SetPixelFormat(pf24bit);
  const int32_t sw = src.Width(), sh = src.Height();
  const int32_t sx = spacing, sy = Rnd(double(sh) / sw * spacing);
  // The size is kept at 1 or more so the resize has a target. A 400 by 200 source with amount 28
  // and spacing 10 has sy 5 and gives tiles of 80 by 40, repeating every 90 and 45 pixels.
  const int32_t tw = std::max(1, static_cast<int32_t>(int64_t(sw) * 7 / amount) - 2 * sx);
  const int32_t th = std::max(1, static_cast<int32_t>(int64_t(sh) * 7 / amount) - 2 * sy);
  TBitmap T, plain;
  T.SetPixelFormat(pf24bit);
  T.SetSize(tw, th);
  SmoothResize_bis(src, T);
  // Recolouring overwrites T, so this untouched copy restores it before each tile; otherwise the
  // variations would pile up.
  plain.Assign(T);
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  work.SetSize(dest.Width(), dest.Height());
  FillRect24(work, 0, 0, work.Width(), work.Height(), clWhite);
  // The loop below reads three keys, so a shorter gradient falls back to plain tiles.
  const bool warhol = warholeffect && warholGradient.gColors.size() >= 3;
  int32_t n = 0;
  for (int64_t r = sy; r <= work.Height(); r += int64_t(sy) + th) {
    for (int64_t q = sx; q <= work.Width(); q += int64_t(sx) + tw) {
      // Counted before the skip test, so a tile's variation depends on its place in the grid and
      // not on which rectangle is being painted.
      n = n % 36 + 1;
      if (!(y2 >= r && r + th >= y1 && x2 >= q && q + tw >= x1)) continue;
      if (warhol) {
        T.Assign(plain);
        std::vector<TColor> cols;
        for (int32_t i = 0; i < 3; ++i) {
          const TRGBTriple& k = warholGradient.gColors[size_t(i)];
          double H, L, S;
          Pix_RGBToHLS(k.rgbtRed / 255.0, k.rgbtGreen / 255.0, k.rgbtBlue / 255.0, H, L, S);
          const TWarholStep& st = kWarhol[n <= 18 ? n : (n == 36 ? 18 : 36 - n)];
          // The shift is an integer division that weakens for later keys: counter 4 adds 230, 115
          // and 76 degrees.
          if (n != 1 && n != 35) H += (n == 36 ? 190 : st.m) / (i + 1);
          if (st.has && n != 36) {
            L *= st.w;
            S *= 1 + st.c / (i + 1);
          }
          // The floors are 0.15, 0.40 and 0.65, so the later keys cannot turn dark whatever the
          // factor did.
          L = std::max(std::min(L, 1.0), 0.25 * i + 0.15);
          S = std::max(std::min(S, 1.0), 0.6);
          // One subtraction is enough, as the largest shift in the table is 360.
          if (H > 360) H -= 360;
          double r0, g0, b0;
          Pix_HLSToRGB(H, L, S, r0, g0, b0);
          cols.push_back(RGB(Byte(Rnd(r0 * 255)), Byte(Rnd(g0 * 255)), Byte(Rnd(b0 * 255))));
        }
        TZarvoGradient gr(cols);
        gr.BeginUpdate();
        const int32_t pos[3] = {0, 300, 600};
        for (int32_t i = 0; i < 3 && i < gr.Color().Keys().Count(); ++i) gr.Color().Keys().GetKey(i)->SetPosition(pos[i]);
        gr.EndUpdate();
        gradientreplace(T, 0, 0, 0, 0, tw, th, gr.Gradient_Array());
      }
      Draw24(work, T, int32_t(q), int32_t(r));
    }
  }
  // Clip24 narrows its arguments, so it works on copies here.
  int32_t a1 = x1, b1 = y1, a2 = x2, b2 = y2;
  if (!pixrows::Clip24(dest, a1, b1, a2, b2)) return;
  for (int32_t y = b1; y < b2; ++y) std::memcpy(Row(dest, y) + 3 * a1, Row(std::as_const(work), y) + 3 * a1, size_t(a2 - a1) * 3);
  dest.Changed();
}

// The grid starts at the rectangle's corner as given, before clipping, so a rectangle that begins
// off the picture keeps its block positions.
void Tmypix::Mosaic(TBitmap& Bm, int32_t size, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Mosaic(Bm, size, x1, y1, x2, y2, x1, y1);
}

void Tmypix::Mosaic(TBitmap& Bm, int32_t size, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ax, int32_t ay) {
  // A block under one pixel never ends: the picture stays.
  if (size < 1 || !pixrows::Clip24(Bm, x1, y1, x2, y2)) return;
  // The first block at or before the rectangle's corner on the anchor's grid.
  const auto gridStart = [size](int32_t v, int32_t a) {
    // Rounds the quotient down for negative distances too. For v = 3, a = 10 and size 4 it gives
    // -2 and a start of 2; plain division would give -1 and a start of 6, past v.
    const int64_t k = (int64_t(v) - a) >= 0 ? (int64_t(v) - a) / size : -((a - int64_t(v) + size - 1) / size);
    return a + k * size;
  };
  const int32_t W = Bm.Width(), H = Bm.Height();
  for (int64_t yb = gridStart(y1, ay); yb < y2; yb += size) {
    const int32_t ys = static_cast<int32_t>(std::max<int64_t>(yb, y1));
    const int32_t ye = static_cast<int32_t>(std::min<int64_t>(yb + size, y2));
    // The band's colours are read before any of its rows is written: a block's top-left pixel
    // lies in the band's first row or above the rectangle, where nothing is written.
    const int32_t sy = static_cast<int32_t>(std::clamp<int64_t>(yb, 0, H - 1));
    for (int64_t xb = gridStart(x1, ax); xb < x2; xb += size) {
      const int32_t xs = static_cast<int32_t>(std::max<int64_t>(xb, x1));
      const int32_t xe = static_cast<int32_t>(std::min<int64_t>(xb + size, x2));
      // A block that begins left of the picture takes its colour from column 0, as sy does for
      // rows above it.
      const int32_t sx = static_cast<int32_t>(std::clamp<int64_t>(xb, 0, W - 1));
      uint8_t c[3];
      std::memcpy(c, Row(std::as_const(Bm), sy) + 3 * sx, 3);
      for (int32_t y = ys; y < ye; ++y) {
        uint8_t* p = Row(Bm, y) + 3 * xs;
        for (int32_t x = xs; x < xe; ++x, p += 3) std::memcpy(p, c, 3);
      }
    }
  }
  Bm.Changed();
}
