/*
 * Draws one line of text into a 24-bit bitmap through an off-screen mask. The canvas renders the
 * text into the mask, whose levels tell how far a letter covers each pixel. The loop then works
 * out the effect's colour for each channel, weights it by that cover and by the opacity, and
 * writes it back. Pixels outside the bitmap are skipped one by one, so the text may begin at a
 * negative position or run past an edge.
 */
#include "Zarvo_Editor_WatermarkStandIns.h"

#include <algorithm>
#include <cmath>

void WriteText_StandIn(TBitmap& Bitmap, TPoint TopLeft, const std::string& Text, const TFont& TextFont,
                       TbeTextEffects Effect, int32_t Transparence) {
  if (Bitmap.PixelFormat() != pf24bit || Bitmap.Empty()) return;
  const TColor fc = ColorToRGB(TextFont.Color());
  // The mask: the text in white on black, one space wider than the text, 6 % taller.
  TBitmap mask;
  mask.SetPixelFormat(pf24bit);
  TCanvas& mc = *mask.Canvas();
  mc.Font()->Assign(TextFont);
  mc.Font()->SetColor(clWhite);
  const int32_t tw = mc.TextWidth(Text), th = mc.TextHeight(Text);
  const int32_t w = mc.TextWidth(Text + " "), h = static_cast<int32_t>(std::nearbyint(th * 1.06));
  if (w <= 0 || h <= 0) return;
  mask.SetSize(w, h);
  mc.Brush()->SetColor(clBlack);
  mc.FillRect({0, 0, w, h});
  mc.Brush()->SetStyle(bsClear);
  mc.TextOut((w - tw) / 2, (h - th) / 2, Text);
  // A transparency of 40 gives 255 - 102 = 153; values outside 0 to 100 are clamped first.
  const int32_t amount = 255 - static_cast<int32_t>(std::nearbyint(std::clamp(Transparence, 0, 100) * 2.55));
  const int32_t fr = GetRValue(fc), fg = GetGValue(fc), fb = GetBValue(fc);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t py = TopLeft.Y + y;
    if (py < 0 || py >= Bitmap.Height()) continue;
    const auto* m = static_cast<const uint8_t*>(mask.ScanLine(y));
    auto* row = static_cast<uint8_t*>(Bitmap.ScanLine(py));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t px = TopLeft.X + x;
      if (px < 0 || px >= Bitmap.Width()) continue;
      const int32_t cover = m[x * 3 + 1];  // 0 outside the letters, 255 inside
      if (cover == 0) continue;
      uint8_t* p = row + static_cast<ptrdiff_t>(px) * 3;
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t bg = p[ch];
        // Rows store blue first, then green and red.
        const int32_t font = ch == 0 ? fb : ch == 1 ? fg : fr;
        int32_t e;
        switch (Effect) {
          case teNone: e = font; break;
          case teWater: e = std::min(255, bg + (255 - bg) * 95 / 255); break;
          case teWaterColor: e = (bg * 177 + font * 78) / 255; break;
          case teinverted: e = 255 - bg; break;
          default: e = 255; break;
        }
        // Cover is mixed first, then opacity: background 100, effect 255, cover 128 give letter
        // 177, and amount 153 brings the stored value to 146.
        const int32_t letter = bg + (e - bg) * cover / 255;
        p[ch] = static_cast<uint8_t>(bg + (letter - bg) * amount / 255);
      }
    }
  }
  Bitmap.Changed();
}
