// Resizing, rectangle copies and pixel-format conversions of the effects library.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "PixRows.h"

using pixrows::Row;

// Bilinear resize in fixed point with 15 fraction bits. A zero size or an empty picture changes
// nothing; a negative size throws.
void Tmypix::fastsmoothresize(TBitmap& dst, int32_t nuwidth, int32_t nuheight) const {
  if (nuwidth == 0 || nuheight == 0) return;
  if (nuwidth < 0 || nuheight < 0) throw EInvalidGraphic("fastsmoothresize: negative size");
  // The result is built beside the picture, so a failure leaves the picture as it was. A 24-bit
  // picture is read where it is; others through a 24-bit copy.
  TBitmap converted;
  if (dst.PixelFormat() != pf24bit) {
    converted.Assign(dst);
    converted.SetPixelFormat(pf24bit);
  }
  // S may be dst itself, so dst must stay untouched until out is complete.
  const TBitmap& S = dst.PixelFormat() == pf24bit ? dst : converted;
  if (S.Empty()) return;
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(nuwidth, nuheight);
  // Source step per destination pixel, times 32768: 5 to 8 columns gives 16384, so the last one, j
  // = 7, falls at 3.5. In 32 bits the shift would overflow from 65537 pixels on.
  const int64_t xstep = (int64_t(S.Width() - 1) << 15) / nuwidth;
  const int64_t ystep = (int64_t(S.Height() - 1) << 15) / nuheight;
  const int32_t lastRow = S.Height() - 1, lastCol = S.Width() - 1;
  // Source column and weight per destination column, gathered once.
  std::vector<int32_t> col(static_cast<size_t>(nuwidth)), fxs(static_cast<size_t>(nuwidth));
  for (int32_t j = 0; j < nuwidth; ++j) {
    const int64_t sx = j * xstep;
    col[static_cast<size_t>(j)] = static_cast<int32_t>(sx >> 15);
    fxs[static_cast<size_t>(j)] = static_cast<int32_t>(sx & 32767);
  }
  pixrows::ForRows(0, nuheight, int64_t(nuwidth) * nuheight >= 16384, [&](int32_t i) {
    const int64_t sy = i * ystep;
    const auto r0 = static_cast<int32_t>(sy >> 15);
    const int32_t r1 = r0 == lastRow ? r0 : r0 + 1;
    const auto fy = static_cast<int32_t>(sy & 32767);
    const uint8_t* s0 = Row(std::as_const(S), r0);
    const uint8_t* s1 = Row(std::as_const(S), r1);
    uint8_t* d = Row(out, i);
    for (int32_t j = 0; j < nuwidth; ++j, d += 3) {
      const int32_t c = col[static_cast<size_t>(j)], fx = fxs[static_cast<size_t>(j)];
      // Forming weights by subtraction makes the four add up to exactly 32768, so a flat colour of
      // 200 stays 200. With fx = fy = 16384 each is 8192.
      const int32_t w10 = (fx * (32768 - fy)) >> 15;
      const int32_t w00 = 32768 - fy - w10;
      const int32_t w11 = (fy * fx) >> 15;
      const int32_t w01 = fy - w11;
      const uint8_t* a = s0 + 3 * c;
      const uint8_t* b = s1 + 3 * c;
      // Only a picture one column wide gets here with c at the last column, as the step is rounded
      // down; n = 0 keeps its second sample inside the row.
      const int32_t n = c == lastCol ? 0 : 3;
      for (int32_t k = 0; k < 3; ++k)
        d[k] = static_cast<uint8_t>((w00 * a[k] + w10 * a[k + n] + w01 * b[k] + w11 * b[k + n]) >> 15);
    }
  });
  dst.Assign(out);
  dst.Changed();
}

// Bilinear resize in floating point. It samples at pixel centres and rounds, where
// fastsmoothresize starts at the edge and truncates, and it ignores a negative size instead of
// throwing.
void Tmypix::smoothresize(TBitmap& abmp, int32_t nuwidth, int32_t nuheight) {
  // Under two pixels there is nothing to interpolate between.
  if (abmp.Width() < 2 || abmp.Height() < 2 || nuwidth <= 0 || nuheight <= 0) return;
  TBitmap S;
  S.Assign(abmp);
  S.SetPixelFormat(pf24bit);
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(nuwidth, nuheight);
  // Destination pixels per gap between source pixels: 3 to 4 columns gives sx = 2, so x reads at
  // 0.25, 0.75, 1.25 and 1.75.
  const double sx = double(nuwidth) / (S.Width() - 1), sy = double(nuheight) / (S.Height() - 1);
  const int32_t lastCol = S.Width() - 1, lastRow = S.Height() - 1;
  for (int32_t y = 0; y < nuheight; ++y) {
    const auto fy = static_cast<float>((y + 0.5) / sy);
    const auto iy = static_cast<int32_t>(fy);
    const float dy = fy - static_cast<float>(iy);
    // The neighbour past the last row or column is the last one itself.
    const uint8_t* r0 = Row(std::as_const(S), std::min(iy, lastRow));
    const uint8_t* r1 = Row(std::as_const(S), std::min(iy + 1, lastRow));
    uint8_t* d = Row(out, y);
    for (int32_t x = 0; x < nuwidth; ++x, d += 3) {
      const auto fx = static_cast<float>((x + 0.5) / sx);
      const auto ix = static_cast<int32_t>(fx);
      const float dx = fx - static_cast<float>(ix);
      const int32_t c0 = 3 * std::min(ix, lastCol), c1 = 3 * std::min(ix + 1, lastCol);
      for (int32_t k = 0; k < 3; ++k) {
        const float v = r0[c0 + k] * (1 - dx) * (1 - dy) + r0[c1 + k] * dx * (1 - dy) + r1[c0 + k] * (1 - dx) * dy +
                        r1[c1 + k] * dx * dy;
        d[k] = pixrows::Byte(pixrows::Rnd(v));
      }
    }
  }
  abmp.Assign(out);
  abmp.Changed();
}

// Nearest-neighbour resize. A size of zero or less empties the picture, where the smooth versions
// leave it alone or throw.
void Tmypix::fastresize(TBitmap& bit, int32_t newwidth, int32_t newheight) const {
  bit.SetPixelFormat(pf24bit);
  const int32_t W = bit.Width(), H = bit.Height();
  const double rx = double(W) / (newwidth <= 0 ? 1 : newwidth);
  const double ry = double(H) / (newheight <= 0 ? 1 : newheight);
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(std::max(newwidth, 0), std::max(newheight, 0));
  if (!out.Empty() && W > 0 && H > 0) {
    // Every source position is kept inside the picture (an enlargement could round one past it).
    std::vector<int32_t> col(static_cast<size_t>(out.Width()));
    // Byte offsets, ready for memcpy. From 100 to 50 columns it reads 1, 3 and so on to 99; from 2
    // to 4 it reads 0, 1, 1 and 1, the last held back from 2.
    for (int32_t x = 0; x < out.Width(); ++x)
      col[static_cast<size_t>(x)] = 3 * std::clamp(pixrows::Rnd((x + 0.499) * rx), 0, W - 1);
    const int32_t nh = out.Height();
    pixrows::ForRows(0, nh, int64_t(out.Width()) * nh >= 65536, [&](int32_t y) {
      // The last row comes out at H or beyond and is clamped, so the bottom source row is kept at
      // any ratio.
      const int32_t sy = y == nh - 1 ? pixrows::Rnd((nh + 0.499) * ry) : pixrows::Rnd((y + 0.499) * ry);
      const uint8_t* s = Row(std::as_const(bit), std::clamp(sy, 0, H - 1));
      uint8_t* d = Row(out, y);
      for (int32_t x = 0; x < out.Width(); ++x, d += 3) std::memcpy(d, s + col[static_cast<size_t>(x)], 3);
    });
  }
  bit.SetSize(0, 0);  // emptied first, as the canvas change does
  bit.Assign(out);
  bit.Changed();
}

namespace {

// Copies Src's rectangle R (clipped to Src) into Dest (same format) with R's top-left at (dx, dy),
// clipped to Dest.
void CopyBytes(const TBitmap& Src, const TRect& R, TBitmap& Dest, int32_t dx, int32_t dy) {
  const int32_t bits = Src.BitsPerPixel();
  int32_t L = std::max(R.Left, 0), T = std::max(R.Top, 0);
  int32_t Rt = std::min(R.Right, Src.Width()), B = std::min(R.Bottom, Src.Height());
  // Also clipped to Dest.
  const int32_t ox = dx - R.Left, oy = dy - R.Top;
  // The bounds stay in source coordinates; adding ox or oy gives the destination. With R.Left = 10
  // and dx = -4, ox is -14 and copying starts at source column 14, landing on 0.
  L = std::max(L, -ox);
  T = std::max(T, -oy);
  Rt = std::min(Rt, Dest.Width() - ox);
  B = std::min(B, Dest.Height() - oy);
  if (L >= Rt || T >= B) return;
  for (int32_t y = T; y < B; ++y) {
    if (bits >= 8) {
      const int32_t bpp = bits / 8;
      std::memcpy(static_cast<uint8_t*>(Dest.ScanLine(y + oy)) + static_cast<size_t>(L + ox) * bpp,
                  static_cast<const uint8_t*>(Src.ScanLine(y)) + static_cast<size_t>(L) * bpp,
                  static_cast<size_t>(Rt - L) * bpp);
    } else {
      // Below 8 bits a byte holds several pixels and the two sides may start at different bits, so
      // they go one by one.
      for (int32_t x = L; x < Rt; ++x) Dest.SetPixelColor(x + ox, y + oy, Src.PixelColor(x, y));
    }
  }
}

}  // namespace

// Cuts srcrect out into work, resizes it to destrect's size and pastes it clipped to dest. dest is
// first written once work is complete, so src and dest may be the same bitmap.
void Tmypix::_CopyRect(bool smoothed, const TBitmap& src, TBitmap& dest, const TRect& srcrect,
                       const TRect& destrect) const {
  const int32_t dw = destrect.Right - destrect.Left, dh = destrect.Bottom - destrect.Top;
  const int32_t sw = srcrect.Right - srcrect.Left, sh = srcrect.Bottom - srcrect.Top;
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  TBitmap work;
  work.SetPixelFormat(src.PixelFormat());
  work.Palette() = src.Palette();
  work.SetSize(sw, sh);
  CopyBytes(src, srcrect, work, 0, 0);
  // The resizes keep no state of the object, so this is safe off the user-interface thread.
  if (smoothed) {
    fastsmoothresize(work, dw, dh);
  } else {
    fastresize(work, dw, dh);
  }
  if (dest.PixelFormat() != work.PixelFormat()) {
    // A plain draw onto another format: the pixels take the destination's format.
    work.SetPixelFormat(dest.PixelFormat());
    if (dest.PixelFormat() == pf32bit)
      for (int32_t y = 0; y < work.Height(); ++y) {
        uint8_t* p = Row(work, y);
        for (int32_t x = 0; x < work.Width(); ++x) p[4 * x + 3] = 0;
      }
  }
  CopyBytes(work, Rect(0, 0, dw, dh), dest, destrect.Left, destrect.Top);
  dest.Changed();
}

// The 8-bit index is taken as the grey level without looking at the palette: index 5 becomes 5, 5,
// 5.
void Tmypix::convert8to24bit(TBitmap& bit) {
  if (bit.PixelFormat() != pf8bit) {
    bit.SetPixelFormat(pf24bit);
    return;
  }
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(bit.Width(), bit.Height());
  for (int32_t y = 0; y < bit.Height(); ++y) {
    const uint8_t* s = Row(std::as_const(bit), y);
    uint8_t* d = Row(out, y);
    for (int32_t x = 0; x < bit.Width(); ++x, d += 3) d[0] = d[1] = d[2] = s[x];
  }
  bit.Assign(out);
  bit.Changed();
}

void Tmypix::convert24to8bit(TBitmap& bit) {
  bit.SetPixelFormat(pf24bit);
  TBitmap out;
  out.SetPixelFormat(pf8bit);
  assigngrayscalepalette(out);
  out.SetSize(bit.Width(), bit.Height());
  for (int32_t y = 0; y < bit.Height(); ++y) {
    const uint8_t* s = Row(std::as_const(bit), y);
    uint8_t* d = Row(out, y);
    // The mean is rounded down: 10, 20 and 31 give 20. Under the grey palette set above that index
    // shows as the same grey, and convert8to24bit returns it unchanged.
    for (int32_t x = 0; x < bit.Width(); ++x, s += 3) d[x] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
  }
  bit.Assign(out);
  bit.Changed();
}

// The mask's red channel becomes the alpha, aligned at the top left without scaling. Pixels it
// does not cover keep the alpha the format change gave them, and maskbit stays converted for the
// caller.
void Tmypix::convert24to32bit(TBitmap& bit, TBitmap& maskbit) {
  maskbit.SetPixelFormat(pf24bit);
  TBitmap out;
  out.Assign(bit);
  out.SetPixelFormat(pf32bit);
  // A mask narrower than the picture, or a row it lacks, ends the filling.
  if (maskbit.Width() >= out.Width())
    for (int32_t y = 0; y < std::min(out.Height(), maskbit.Height()); ++y) {
      const uint8_t* m = Row(std::as_const(maskbit), y);
      uint8_t* d = Row(out, y);
      for (int32_t x = 0; x < out.Width(); ++x) d[4 * x + 3] = m[3 * x + 2];
    }
  bit.Assign(out);
  bit.Changed();
}

void Tmypix::assigngrayscalepalette(TBitmap& bmp) {
  auto& pal = bmp.Palette();
  pal.assign(256, TRGBQuad{});
  for (int32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    pal[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
  bmp.Changed();
}

void Tmypix::Set_nil(TBitmap& bit) {
  bit.SetSize(0, 0);
  bit.SetPixelFormat(pf24bit);
}

void Tmypix::Fill_AlphaChannel(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t value,
                               bool bPreserve, uint8_t Alpha_Const) {
  if (bit.PixelFormat() != pf32bit) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bit.Width());
  y2 = std::min(y2, bit.Height());
  if (x1 >= x2 || y1 >= y2) return;
  // The new alpha for each old alpha A.
  uint8_t table[256];
  const double v = value;
  for (int32_t A = 0; A < 256; ++A) {
    double r = v;
    // With value 100 and Alpha_Const 255, old alpha 0 becomes 61 and 255 becomes 161; with another
    // Alpha_Const they become 100 and 255. Without bPreserve each entry is value.
    if (bPreserve) r = Alpha_Const == 255 ? v / 255 * A + (255 - v) / 255 * v : (255 - v) / 255 * A + v;
    table[A] = pixrows::Byte(pixrows::Rnd(r));
  }
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = Row(bit, y) + 4 * x1 + 3;
    for (int32_t x = x1; x < x2; ++x, p += 4) *p = table[*p];
  }
  bit.Changed();
}

// Copies source over target everywhere outside restrictbox. In a 100 by 100 picture the box 20,
// 30, 60, 70 gives rows 0 to 29 and 70 to 99, then columns 0 to 19 and 60 to 99; the corners are
// just copied twice.
void Tmypix::excluderect(TBitmap& target, const TBitmap& source, const TRect& restrictbox) {
  const int32_t W = source.Width(), H = source.Height();
  if (target.PixelFormat() != source.PixelFormat()) return;
  for (const TRect band : {Rect(0, 0, W, restrictbox.Top), Rect(0, restrictbox.Bottom, W, H),
                           Rect(0, 0, restrictbox.Left, H), Rect(restrictbox.Right, 0, W, H)}) {
    if (band.Right > band.Left && band.Bottom > band.Top) CopyBytes(source, band, target, band.Left, band.Top);
  }
  target.Changed();
}

// Scales the longer side to samplesize: 400 by 200 with 100 gives 100 by 50. A picture smaller
// than samplesize yields an empty sample, and a null or empty source leaves sample as it was.
void Tmypix::CreateSample(TBitmap& sample, const TBitmap* srcbmp, int32_t samplesize) const {
  if (!srcbmp || srcbmp->Empty()) return;
  if (std::max(srcbmp->Width(), srcbmp->Height()) < samplesize) {
    sample.SetSize(0, 0);
    return;
  }
  sample.Assign(*srcbmp);
  const float r = static_cast<float>(srcbmp->Width()) / static_cast<float>(srcbmp->Height());
  if (r > 1) {
    fastsmoothresize(sample, samplesize, pixrows::Rnd(samplesize / r));
  } else {
    fastsmoothresize(sample, pixrows::Rnd(r * samplesize), samplesize);
  }
}
