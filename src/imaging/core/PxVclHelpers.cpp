/*
 * Maps platform pixel formats to container formats and copies an 8-bit colour table from one side
 * to the other.
 */
#include "imaging/core/PxVclHelpers.h"

#include <algorithm>

TPxPixelFormat PxVclPixelFormatToPx(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return px1g;
    case pf4bit:
    case pf8bit: return px8p;
    default: return px24RGB;
  }
}

void PxCopyPaletteFromTBitmap(TBitmap& Bitmap, TPxBitmap& Container) {
  if (Bitmap.PixelFormat() != pf8bit || Container.PixelFormat() != px8p) return;
  const auto& pal = Bitmap.Palette();
  // The shorter table sets the count: 16 source colours against 256 entries set only entries 0 to
  // 15.
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(pal.size()), Container.PaletteLength());
  for (int32_t i = 0; i < n; ++i) {
    TRGB c;
    c.r = pal[static_cast<size_t>(i)].rgbRed;
    c.g = pal[static_cast<size_t>(i)].rgbGreen;
    c.b = pal[static_cast<size_t>(i)].rgbBlue;
    Container.SetPalette(i, c);
  }
}
