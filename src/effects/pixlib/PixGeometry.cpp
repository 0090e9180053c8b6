// Flips, half-mirrors, crop, canvas size and the content box of the effects library.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "PixRows.h"

namespace {

using pixrows::Row;

// Bytes of one pixel for the formats whose pixels are whole bytes; 0 for pf1bit and pf4bit.
int32_t PixelBytes(const TBitmap& b) {
  const int32_t bits = b.BitsPerPixel();
  return bits >= 8 ? bits / 8 : 0;
}

// Paints the whole bitmap with Colour as the canvas brush paints it (the fourth byte of a 32-bit
// pixel 0, a palette format the nearest entry).
void FillWith(TBitmap& b, TColor Colour) {
  if (b.Empty()) return;
  const int32_t bpp = PixelBytes(b);
  if (bpp == 0) {
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) b.SetPixelColor(x, y, Colour);
    return;
  }
  b.SetPixelColor(0, 0, Colour);
  if (bpp == 4) Row(b, 0)[3] = 0;
  uint8_t px[4];
  std::memcpy(px, Row(b, 0), static_cast<size_t>(bpp));
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* p = Row(b, y);
    for (int32_t x = 0; x < b.Width(); ++x, p += bpp) std::memcpy(p, px, static_cast<size_t>(bpp));
  }
}

// Copies Src (same pixel format) into Dest with Src's top-left corner at (ox, oy), clipped to
// both; the pixels Src does not cover keep what Dest holds.
void DrawAt(TBitmap& Dest, const TBitmap& Src, int32_t ox, int32_t oy) {
  const int32_t x1 = std::max(0, ox), x2 = std::min(Dest.Width(), ox + Src.Width());
  const int32_t y1 = std::max(0, oy), y2 = std::min(Dest.Height(), oy + Src.Height());
  if (x1 >= x2 || y1 >= y2) return;
  const int32_t bpp = PixelBytes(Dest);
  for (int32_t y = y1; y < y2; ++y) {
    if (bpp > 0) {
      std::memcpy(Row(Dest, y) + static_cast<size_t>(x1) * bpp,
                  Row(Src, y - oy) + static_cast<size_t>(x1 - ox) * bpp, static_cast<size_t>(x2 - x1) * bpp);
    } else {
      for (int32_t x = x1; x < x2; ++x) Dest.SetPixelColor(x, y, Src.PixelColor(x - ox, y - oy));
    }
  }
}

// The bitmap's canvas brush colour: what new canvas area shows.
TColor BrushColour(TBitmap& b) { return ColorToRGB(b.Canvas()->Brush()->Color()); }

}  // namespace

void Tmypix::vertflip(TBitmap& src) {
  src.SetPixelFormat(pf24bit);
  const int32_t h = src.Height();
  const size_t n = static_cast<size_t>(src.Width()) * 3;
  if (n == 0) return;
  std::vector<uint8_t> tmp(n);
  for (int32_t r = 0; r < h / 2; ++r) {
    uint8_t* a = Row(src, r);
    uint8_t* b = Row(src, h - 1 - r);
    std::memcpy(tmp.data(), a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, tmp.data(), n);
  }
  src.Changed();
}

void Tmypix::horzflip(TBitmap& src) {
  src.SetPixelFormat(pf24bit);
  const int32_t w = src.Width();
  pixrows::ForRows(0, src.Height(), int64_t(w) * src.Height() >= 65536, [&](int32_t y) {
    uint8_t* p = Row(src, y);
    for (int32_t i = 0; i < w / 2; ++i) {
      uint8_t* a = p + 3 * i;
      uint8_t* b = p + 3 * (w - 1 - i);
      std::swap(a[0], b[0]);
      std::swap(a[1], b[1]);
      std::swap(a[2], b[2]);
    }
  });
  src.Changed();
}

namespace {

// Within each row, pixel To(i) takes pixel From(i) for i = 0 .. width div 2.
template <bool LeftToRight>
void MirrorColumns(TBitmap& src) {
  src.SetPixelFormat(pf24bit);
  const int32_t w = src.Width();
  if (w == 0) return;
  for (int32_t y = 0; y < src.Height(); ++y) {
    uint8_t* p = Row(src, y);
    for (int32_t i = 0; i <= w / 2; ++i) {
      const int32_t from = LeftToRight ? i : w - 1 - i, to = LeftToRight ? w - 1 - i : i;
      std::memmove(p + 3 * to, p + 3 * from, 3);
    }
  }
  src.Changed();
}

template <bool TopToBottom>
void MirrorRows(TBitmap& src) {
  src.SetPixelFormat(pf24bit);
  const int32_t h = src.Height();
  const size_t n = static_cast<size_t>(src.Width()) * 3;
  if (n == 0) return;
  for (int32_t i = 0; i <= h / 2 && i < h; ++i) {
    const int32_t from = TopToBottom ? i : h - 1 - i, to = TopToBottom ? h - 1 - i : i;
    if (from != to) std::memcpy(Row(src, to), Row(src, from), n);
  }
  src.Changed();
}

}  // namespace

void Tmypix::MirrorRight(TBitmap& src) { MirrorColumns<true>(src); }
void Tmypix::Mirrorleft(TBitmap& src) { MirrorColumns<false>(src); }
void Tmypix::MirrorDown(TBitmap& src) { MirrorRows<true>(src); }
void Tmypix::Mirrorup(TBitmap& src) { MirrorRows<false>(src); }

void Tmypix::crop(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { crop(bit, x1, y1, x2, y2, clWhite); }

void Tmypix::crop(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor /*backColor*/) {
  if (x1 >= x2 || y1 >= y2) return;
  const int64_t nw64 = int64_t(x2) - x1, nh64 = int64_t(y2) - y1;
  if (nw64 > INT32_MAX || nh64 > INT32_MAX) return;
  const auto nw = static_cast<int32_t>(nw64), nh = static_cast<int32_t>(nh64);
  if (bit.Width() == nw && bit.Height() == nh) return;
  TBitmap copy;
  copy.Assign(bit);
  if (bit.Width() >= nw && bit.Height() >= nh) {
    // Drawn onto itself: what the shifted picture does not cover keeps the old pixels.
    DrawAt(bit, copy, -x1, -y1);
    bit.SetSize(nw, nh);
  } else {
    bit.SetSize(nw, nh);
    FillWith(bit, BrushColour(bit));
    DrawAt(bit, copy, -x1, -y1);
  }
  bit.Changed();
}

void Tmypix::cropresize(TBitmap& bit, int32_t newwidth, int32_t newheight, int32_t mode) {
  // An unknown mode, or a size that cannot be, leaves the picture as it is.
  if (mode < 0 || mode > 8 || newwidth < 0 || newheight < 0) return;
  const int32_t W = bit.Width(), H = bit.Height();
  const int32_t dw = newwidth - W, dh = newheight - H;
  int32_t nw = newwidth, nh = newheight, ox = 0, oy = 0;
  switch (mode) {
    case 0: ox = dw; oy = dh; break;
    case 1: oy = dh; break;
    case 2: ox = dw / 2; oy = dh / 2; break;
    case 3: ox = dw; break;
    case 4: break;
    case 5: nw = W; oy = dh; break;
    case 6: nw = W; break;
    case 7: nh = H; break;
    case 8: nh = H; ox = dw; break;
    default: return;
  }
  TBitmap copy;
  copy.Assign(bit);
  bit.SetSize(0, 0);  // emptied first, as the canvas change does
  bit.SetSize(nw, nh);
  FillWith(bit, BrushColour(bit));
  DrawAt(bit, copy, ox, oy);
  bit.Changed();
}

void Tmypix::calcolalimiti(TBitmap& bit, TColor trascolor, int32_t& minx, int32_t& miny, int32_t& maxx,
                           int32_t& maxy) {
  bit.SetPixelFormat(pf24bit);
  minx = bit.Width();
  miny = bit.Height();
  maxx = 0;
  maxy = 0;
  const TColor c = ColorToRGB(trascolor);
  const uint8_t tr = GetRValue(c), tg = GetGValue(c), tb = GetBValue(c);
  for (int32_t y = 0; y < bit.Height(); ++y) {
    const uint8_t* p = Row(std::as_const(bit), y);
    for (int32_t x = 0; x < bit.Width(); ++x, p += 3) {
      if (p[2] == tr || p[1] == tg || p[0] == tb) continue;
      minx = std::min(minx, x);
      maxx = std::max(maxx, x);
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
    }
  }
}
