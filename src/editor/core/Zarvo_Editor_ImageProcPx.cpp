// The routines of the editor's toolbox that go through the image container (kept apart from the
// kernel resampling, whose filter record shares its name with the container's filter numbering).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_Startup.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/processing/PxParallel.h"

namespace {

constexpr const char* UnitName = "Zarvo_Editor_ImageProcessing";

#define ZL_REQUIRE(cond) \
  do {                   \
    if (!(cond)) throw Zarvo_AssertionError(UnitName, __LINE__); \
  } while (0)

uint8_t* Row(TBitmap& B, int32_t y) { return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes()); }
const uint8_t* Row(const TBitmap& B, int32_t y) {
  return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes());
}

void MakeBitmap(TBitmap& B, TPixelFormat F, int32_t W, int32_t H) {
  B.SetSize(0, 0);
  B.SetPixelFormat(F);
  B.SetSize(W, H);
}

int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

void Bitmap_ResampleToFit(TBitmap& Bitmap, int32_t BoxWidth, int32_t BoxHeight) {
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  if (w == 0 || h == 0 || BoxWidth < 1 || BoxHeight < 1) return;
  int32_t nw, nh;
  if (static_cast<double>(w) / BoxWidth > static_cast<double>(h) / BoxHeight) {
    nh = RoundHalfEven(static_cast<double>(BoxWidth) * h / w);
    nw = BoxWidth;
  } else {
    nw = RoundHalfEven(static_cast<double>(BoxHeight) * w / h);
    nh = BoxHeight;
  }
  nw = std::max(nw, 1);
  nh = std::max(nh, 1);
  if (nw == w && nh == h) return;
  TPxBitmap px;
  px.CopyFromTBitmap(&Bitmap);
  px.Resample(nw, nh, rfBilinear, false);
  px.CopyToTBitmap(&Bitmap);
}


namespace {
// A quarter or half turn of a 24- or 32-bit bitmap. Degrees is 90 (counter-clockwise on screen),
// -90 or +-180. A half turn swaps pixels in place; a quarter turn writes the turned rows into a
// new bitmap. Rows in bands over the thread pool.
void TurnBitmap(TBitmap& Bitmap, int32_t Degrees) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const int32_t bpp = Bitmap.PixelFormat() == pf32bit ? 4 : 3;
  if (Degrees == 180 || Degrees == -180) {
    // Row y trades with row H - 1 - y, each reversed; the middle row of an odd height with itself.
    const int32_t pairs = (H + 1) / 2;
    PxParallelRows(pairs, PxWorkersFor(int64_t{W} * H, 1 << 20), [&](int32_t first, int32_t last) {
      uint8_t t[4];
      for (int32_t y = first; y < last; ++y) {
        uint8_t* a = Row(Bitmap, y);
        uint8_t* b = Row(Bitmap, H - 1 - y) + static_cast<ptrdiff_t>(W - 1) * bpp;
        const int32_t n = a == Row(Bitmap, H - 1 - y) ? W / 2 : W;  // the middle row: half of it
        for (int32_t x = 0; x < n; ++x, a += bpp, b -= bpp) {
          std::memcpy(t, a, static_cast<size_t>(bpp));
          std::memcpy(a, b, static_cast<size_t>(bpp));
          std::memcpy(b, t, static_cast<size_t>(bpp));
        }
      }
    });
    Bitmap.Changed();
    return;
  }
  // The turned picture goes to a buffer of its own, written whole by the turn (so never filled
  // first), read straight from this one; then the two trade buffers.
  const size_t srow = static_cast<size_t>(Bitmap.RowBytes());
  TBitmap turned;
  turned.AllocateForOverwrite(H, W, Bitmap.PixelFormat());
  const int32_t W2 = H, H2 = W;
  // Destination row y starts at source pixel (x0 + rx * y, y0) and steps one source row per pixel.
  const bool ccw = Degrees == 90;
  const int32_t x0 = ccw ? W - 1 : 0, rx = ccw ? -1 : 1, y0 = ccw ? 0 : H - 1;
  const ptrdiff_t step = ccw ? static_cast<ptrdiff_t>(srow) : -static_cast<ptrdiff_t>(srow);
  const uint8_t* src = Bitmap.Bits();
  constexpr int32_t kBlock = 16;  // rows at a time, so the source is read in short runs
  PxParallelRows(H2, PxWorkersFor(int64_t{W2} * H2, 1 << 20), [&](int32_t first, int32_t last) {
    for (int32_t b = first; b < last; b += kBlock) {
      const int32_t e = std::min(b + kBlock, last);
      for (int32_t xb = 0; xb < W2; xb += 64) {
        const int32_t xe = std::min(xb + 64, W2);
        for (int32_t y = b; y < e; ++y) {
          const uint8_t* s = src + static_cast<ptrdiff_t>(y0) * static_cast<ptrdiff_t>(srow) +
                             static_cast<ptrdiff_t>(x0 + rx * y) * bpp + step * xb;
          uint8_t* d = Row(turned, y) + static_cast<size_t>(xb) * bpp;
          if (bpp == 3)
            for (int32_t x = xb; x < xe; ++x, s += step, d += 3) std::memcpy(d, s, 3);
          else
            for (int32_t x = xb; x < xe; ++x, s += step, d += 4) std::memcpy(d, s, 4);
        }
      }
    }
  });
  Bitmap.SwapPixels(turned);
  Bitmap.Changed();
}
}  // namespace

void Bitmap_RotateRad(TBitmap& Bitmap, bool bFitInWindow, TPoint Center, float Angle,
                      const std::array<uint8_t, 4>& EmptyBGRA) {
  if (Angle == 0.0f) return;
  const bool centred = Center.X == Bitmap.Width() / 2 && Center.Y == Bitmap.Height() / 2;
  const float a = std::fabs(Angle);
  if (centred && (std::fabs(a - 3.1415927f) < 1e-5f || std::fabs(a - 1.5707964f) < 1e-5f)) {
    // Exact half and quarter turns, background black: 24- and 32-bit bitmaps in one pass, other
    // formats through the processing routines.
    const double degrees = std::nearbyint(static_cast<double>(Angle) / std::numbers::pi * 180.0);
    if ((Bitmap.PixelFormat() == pf24bit || Bitmap.PixelFormat() == pf32bit) && !Bitmap.Empty()) {
      TurnBitmap(Bitmap, static_cast<int32_t>(degrees));
      return;
    }
    TPxBitmap px;
    px.CopyFromTBitmap(&Bitmap);
    px.Rotate(degrees, false, pxrFast, clBlack);
    px.CopyToTBitmap(&Bitmap);
    return;
  }
  if (BitmapEditor) {
    BitmapEditor->_Rotate_float(&Bitmap, Angle, bFitInWindow, Center, EmptyBGRA);
  } else {
    Tbitmapeditor editor;
    editor._Rotate_float(&Bitmap, Angle, bFitInWindow, Center, EmptyBGRA);
  }
}

void Bitmap_RotateDeg(TBitmap& Bitmap, int32_t Angle, bool bFitInWindow, TPoint Center,
                      const std::array<uint8_t, 4>& EmptyBGRA) {
  Bitmap_RotateRad(Bitmap, bFitInWindow, Center, static_cast<float>(Angle / 180.0 * std::numbers::pi), EmptyBGRA);
}


void PxBitmapToBitmap32(TPxBitmap& PxBitmap, TBitmap& Bitmap) {
  if (PxBitmap.PixelFormat() != px24RGB || !PxBitmap.HasAlphaChannel()) return;
  const int32_t w = PxBitmap.Width(), h = PxBitmap.Height();
  TPxBitmap* alpha = PxBitmap.AlphaChannelOpt();
  MakeBitmap(Bitmap, pf32bit, w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = PxBitmap.ScanLine(y);
    uint8_t* d = Row(Bitmap, y);
    for (int32_t x = 0; x < w; ++x) {
      d[4 * x] = s[3 * x];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x + 2];
    }
    const uint8_t* a = alpha->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) d[4 * x + 3] = Alpha_SwapConvention(a[x]);
  }
  Bitmap.Changed();
}

void Bitmap32ToPxBitmap(const TBitmap& Bitmap, TPxBitmap& PxBitmap) {
  ZL_REQUIRE(Bitmap.PixelFormat() == pf32bit);
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  if (!PxBitmap.Allocate(w, h, px24RGB)) return;
  TPxBitmap* alpha = PxBitmap.AlphaChannel();
  if (alpha->Width() != w || alpha->Height() != h) alpha->Allocate(w, h, px8g);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Bitmap, y);
    uint8_t* d = PxBitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      d[3 * x] = s[4 * x];
      d[3 * x + 1] = s[4 * x + 1];
      d[3 * x + 2] = s[4 * x + 2];
    }
    uint8_t* a = alpha->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) a[x] = Alpha_SwapConvention(s[4 * x + 3]);
  }
}


void Bitmap_ReduceToPalette(TBitmap& Bitmap, int32_t Bits) {
  TBitmap copy;
  copy.Assign(Bitmap);
  copy.SetPixelFormat(pf24bit);
  const int32_t w = copy.Width(), h = copy.Height();
  TPixelFormat pf;
  switch (Bits) {
    case 1: pf = pf1bit; break;
    case 4: pf = pf4bit; break;
    case 8: pf = pf8bit; break;
    default: return;  // no palette format of that depth: the picture stays as it is
  }
  Bitmap.SetSize(0, 0);
  Bitmap.SetPixelFormat(pf);
  Bitmap.SetSize(w, h);
  const int32_t n = 1 << Bits;
  std::vector<TRGB> pal(256);
  {
    TPxBitmap px;
    px.CopyFromTBitmap(&copy);
    TPxQuantizer q(&px, pal.data(), n);
  }
  auto& bp = Bitmap.Palette();
  bp.assign(static_cast<size_t>(n), TRGBQuad{});
  for (int32_t i = 0; i < n; ++i)
    bp[static_cast<size_t>(i)] = TRGBQuad{pal[static_cast<size_t>(i)].b, pal[static_cast<size_t>(i)].g,
                                          pal[static_cast<size_t>(i)].r, 0};
  // Each colour is mapped to its nearest palette entry, as drawing onto a palette bitmap does.
  std::unordered_map<uint32_t, uint8_t> nearest;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(copy, y);
    for (int32_t x = 0; x < w; ++x, s += 3) {
      const TColor c = RGB(s[2], s[1], s[0]);
      auto it = nearest.find(c);
      if (it == nearest.end()) it = nearest.emplace(c, Bitmap.NearestPaletteIndex(c)).first;
      Bitmap.SetPixelColor(x, y, RGB(bp[it->second].rgbRed, bp[it->second].rgbGreen, bp[it->second].rgbBlue));
    }
  }
  Bitmap.Changed();
}

