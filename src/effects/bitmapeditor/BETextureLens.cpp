// The editor's tiled texture, lens correction (through the processing component's radial
// stretch) and coloured borders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "BEClassesLibrary.h"
#include "imaging/processing/PixoProc.h"

// Changes a bitmap in place: a repeating texture is blended over a rectangle, coloured margins are
// set around a picture, or the picture is bent radially. The lens step first calls the border step
// for room, then hands the widened 24-bit result to the processing component, so the caller gets
// back a larger picture whenever margins were added. A null bitmap makes each step return at once.
void Tbitmapeditor::_Texturize(TBitmap* bitmap, TRect editrect, int32_t amount, int32_t blendtype,
                               const TBitmap* mytexture) {
  if (amount == 0 || !bitmap || bitmap->Empty() || !mytexture || mytexture->Empty()) return;
  // The texture pixels are read as B, G, R: only 24- and 32-bit pictures, the texture made 24-bit.
  const TPixelFormat pf = bitmap->PixelFormat();
  if (pf != pf24bit && pf != pf32bit) return;
  const int32_t bpp = pf == pf32bit ? 4 : 3;
  int32_t x1, y1, x2, y2;
  BE_ClipEditRect(x1, y1, x2, y2, editrect, bitmap->Width(), bitmap->Height());
  if (x2 < x1 || y2 < y1) return;
  TBitmap tex;
  tex.Assign(*mytexture);
  tex.SetPixelFormat(pf24bit);
  const int32_t tw = tex.Width(), th = tex.Height();
  const int32_t mode = std::max(0, blendtype);
  // An amount of 20 gives opacity 51 and 100 gives 255.
  const auto opacity = static_cast<int32_t>(std::nearbyint(amount * 2.55));
  const TBlendingEngine& e = *fAttachedBlendEngine;
  for (int32_t y = y1; y <= y2; ++y) {
    const auto* t = static_cast<const uint8_t*>(std::as_const(tex).ScanLine(y % th));
    auto* p = static_cast<uint8_t*>(bitmap->ScanLine(y)) + ptrdiff_t(x1) * bpp;
    for (int32_t x = x1; x <= x2; ++x, p += bpp) {
      // The tiling starts at the bitmap's corner, not the rectangle's, so adjoining edits continue
      // the same pattern: with tw 64, column 70 reads texture column 6.
      const uint8_t* s = t + 3 * (x % tw);
      e.BlendPixels(mode, opacity, s[2], s[1], s[0], p[2], p[1], p[0], p[2], p[1], p[0], 127);
    }
  }
  bitmap->Changed();
}

void Tbitmapeditor::_addBorders(TBitmap* bitmap, int32_t sin, int32_t sup, int32_t destro, int32_t inf,
                                TColor bordercolor) {
  if (!bitmap) return;
  // Summed in 64 bits so that large margins cannot wrap before the range check.
  const int64_t nw = int64_t(bitmap->Width()) + sin + destro, nh = int64_t(bitmap->Height()) + sup + inf;
  if (nw < 0 || nh < 0 || nw > INT32_MAX || nh > INT32_MAX) return;
  // The pixels are set aside first, because the bitmap is resized and filled whole with the border
  // colour.
  TBitmap copy;
  copy.Assign(*bitmap);
  copy.SetPixelFormat(pf24bit);
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(static_cast<int32_t>(nw), static_cast<int32_t>(nh));
  const TColor c = ColorToRGB(bordercolor);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    auto* p = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < bitmap->Width(); ++x, p += 3) {
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  }
  // A negative margin crops: with sin -3 and a width of 10, xa is 0 and copying starts at source
  // column 3.
  const int32_t xa = std::max(0, sin), xb = static_cast<int32_t>(std::min<int64_t>(nw, int64_t(sin) + copy.Width()));
  const int32_t ya = std::max(0, sup), yb = static_cast<int32_t>(std::min<int64_t>(nh, int64_t(sup) + copy.Height()));
  for (int32_t y = ya; y < yb && xa < xb; ++y)
    std::memcpy(static_cast<uint8_t*>(bitmap->ScanLine(y)) + 3 * xa,
                static_cast<const uint8_t*>(std::as_const(copy).ScanLine(y - sup)) + 3 * (xa - sin), size_t(xb - xa) * 3);
  bitmap->Changed();
}

void Tbitmapeditor::_LensCorrection(TBitmap* bitmap, double A, double B, double C, double D, uint8_t AlphaNot_Value,
                                    uint8_t Border_Color) {
  if (!bitmap || bitmap->Empty()) return;
  // Only negative coefficients shrink the picture and need room around it.
  const double f = -1.25 * std::min(C, 0.0) - 2 * std::min(B, 0.0) - 3 * std::min(A, 0.0);
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  // With B -0.1 and A and C not negative, f is 0.2, so a width of 400 gets 80 columns on each
  // side. The cap keeps the cast within range.
  const auto bw = static_cast<int32_t>(std::nearbyint(std::min(W * f, 1.0e6)));
  const auto bh = static_cast<int32_t>(std::nearbyint(std::min(H * f, 1.0e6)));
  _addBorders(bitmap, bw, bh, bw, bh, RGB(Border_Color, Border_Color, Border_Color));
  TPixoProc proc;
  proc.SetAttachedBitmap(bitmap);
  proc.RadialStretch(A, B, C, D, A, B, C, D, A, B, C, D, RGB(AlphaNot_Value, AlphaNot_Value, AlphaNot_Value));
  proc.SetAttachedBitmap(nullptr);
  bitmap->Changed();
}
