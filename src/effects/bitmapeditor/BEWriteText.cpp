// Text written through a white-on-black picture of its letters: the letters take an effect
// picture (the font colour, or the background brightened, tinted or inverted), then the region is
// blended back into the picture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "BEEditRows.h"
#include "BEMask.h"

namespace {

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The picture's region from (x, y), w x h, into G (same format); parts outside the picture stay 0.
void CopyRegion(const TBitmap& picture, TBitmap& G, int32_t x, int32_t y, int32_t bpp) {
  const int32_t w = G.Width(), h = G.Height();
  const int32_t sx1 = std::max(0, x), sx2 = std::min(picture.Width(), x + w);
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* d = static_cast<uint8_t*>(G.ScanLine(r));
    std::memset(d, 0, static_cast<size_t>(w) * bpp);
    const int32_t py = y + r;
    if (py < 0 || py >= picture.Height() || sx2 <= sx1) continue;
    const uint8_t* s = static_cast<const uint8_t*>(picture.ScanLine(py));
    std::memcpy(d + static_cast<size_t>(sx1 - x) * bpp, s + static_cast<size_t>(sx1) * bpp,
                static_cast<size_t>(sx2 - sx1) * bpp);
  }
}

}  // namespace

TbeBGRGrayintarray Tbitmapeditor::WriteText_WaterColorIntensities(TColor fontcolor) {
  const TColor c = ColorToRGB(fontcolor);
  const int32_t ch[3] = {GetBValue(c), GetGValue(c), GetRValue(c)};
  const int32_t d = (ch[0] + ch[1] + ch[2]) / 3;
  TbeBGRGrayintarray out{0, 0, 0, 0};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t e = ch[i] - d;
    out[static_cast<size_t>(i)] = e < 0 ? RoundI(0.55 * e) + 90 : std::min(255, e + 90);
  }
  return out;
}

void Tbitmapeditor::_WriteText(TBitmap* bitmap, TPoint topleftpoint, const std::string& thetext,
                               const TFont& textfont, TbeTextEffects texteffects, int32_t transparence) {
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return;
  const TPixelFormat pf = bitmap->PixelFormat();
  if (pf != pf24bit && pf != pf32bit) return;
  const int32_t bpp = pf == pf32bit ? 4 : 3;
  const int32_t x = topleftpoint.X, y = topleftpoint.Y;
  const TColor fontcolor = ColorToRGB(textfont.Color());
  const TbeBGRGrayintarray intensities = WriteText_WaterColorIntensities(fontcolor);

  // The letters white on black, one space wider than the text and 6 % taller.
  TBitmap T;
  T.SetPixelFormat(pf);
  TCanvas& tc = *T.Canvas();
  tc.Font()->Assign(textfont);
  tc.Font()->SetColor(clWhite);
  const int32_t tw = tc.TextWidth(thetext), th = tc.TextHeight(thetext);
  const int32_t w = tc.TextWidth(thetext + " "), h = RoundI(th * 1.06);
  if (w < 1 || h < 1) return;
  T.SetSize(w, h);
  for (int32_t r = 0; r < h; ++r) std::memset(T.ScanLine(r), 0, static_cast<size_t>(w) * bpp);
  tc.Brush()->SetStyle(bsClear);
  tc.TextOut((w - tw) / 2, (h - th) / 2, thetext);

  TBitmap G;
  G.SetPixelFormat(pf);
  G.SetSize(w, h);
  CopyRegion(*bitmap, G, x, y, bpp);

  TBEMask mask;
  mask.LoadfromBMP(&T, false, eqm_None);

  const TRect R{0, 0, w, h};
  switch (texteffects) {
    case teNone:
      _ApplyColor(&T, R, fontcolor, 255, blmnormal);
      break;
    case teWater:
      CopyRegion(*bitmap, T, x, y, bpp);
      _ChangeBrightness(&T, R, 95, bmAll);
      break;
    case teWaterColor:
      CopyRegion(*bitmap, T, x, y, bpp);
      _ChangeChannelsIntensities(&T, R, intensities, bmShadows);
      _ApplyColor(&T, R, fontcolor, 78, blmnormal);
      _ColorizeOver(&T, R, fontcolor, 255);
      break;
    case teinverted:
      CopyRegion(*bitmap, T, x, y, bpp);
      _Negative(&T, R);
      break;
    case teaverageinverted:
      // No effect picture: the letters stay white.
      break;
  }
  mask.CopyBitmap(&G, &T, 255, blmnormal, false, false);
  const int32_t amount = 255 - RoundI(std::clamp(transparence, 0, 100) * 2.55);
  _Blend(&G, bitmap, TPoint{x, y}, TRect{0, 0, bitmap->Width(), bitmap->Height()}, amount, blmnormal, 127);
}
