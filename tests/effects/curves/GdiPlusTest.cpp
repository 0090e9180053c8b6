/*
 * Draws through TGdiPlusCanvas onto small white bitmaps and reads single pixels back. The wrapper
 * starts with the pen and brush of the canvas it is given, so the tests set colours on the canvas
 * before creating it and change style or alpha on the wrapper's own pen and brush afterwards. Its
 * second constructor argument switches smoothing on.
 */
#include <gtest/gtest.h>

#include "effects/curves/QelComps_GdiPlus.h"

namespace {

std::unique_ptr<TBitmap> White(int w, int h, TPixelFormat f = pf24bit) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(f);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect(TRect{0, 0, w, h});
  return b;
}

}  // namespace

TEST(GdiPlus, EllipseCoversItsBoxWithOutlineOverFill) {
  auto b = White(12, 12);
  b->Canvas()->Pen()->SetColor(clRed);
  b->Canvas()->Brush()->SetColor(clBlue);
  {
    TGdiPlusCanvas c(b->Canvas(), false);
    ASSERT_TRUE(c.Available());
    c.Ellipse(0, 0, 9, 9);
  }
  // Centre filled, left middle on the outline, nothing beyond the 8 x 8 box.
  EXPECT_EQ(b->PixelColor(4, 4), clBlue);
  EXPECT_EQ(b->PixelColor(0, 4), clRed);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(b->PixelColor(9, i), clWhite) << i;
    EXPECT_EQ(b->PixelColor(i, 9), clWhite) << i;
  }
}

TEST(GdiPlus, ClearPenDrawsNothingButKeepsItsSettings) {
  auto b = White(10, 10);
  b->Canvas()->Pen()->SetColor(clBlack);
  b->Canvas()->Pen()->SetWidth(3);
  TGdiPlusCanvas c(b->Canvas(), true);
  c.Pen()->SetStyle(psClear);
  c.DrawLine(0, 5, 10, 5);
  EXPECT_EQ(b->PixelColor(5, 5), clWhite);
  // The width of 3 came from the canvas pen and outlives psClear, so going back to psSolid is
  // enough to draw again.
  EXPECT_EQ(c.Pen()->Width(), 3.0f);
  c.Pen()->SetStyle(psSolid);
  c.DrawLine(0, 5, 10, 5);
  EXPECT_EQ(b->PixelColor(5, 5), clBlack);
}

TEST(GdiPlus, SmoothingDecidesAntialiasedEdgesAndAlphaBlends) {
  auto sharp = White(20, 20), smooth = White(20, 20);
  for (auto* b : {sharp.get(), smooth.get()}) {
    b->Canvas()->Pen()->SetColor(clBlack);
    TGdiPlusCanvas c(b->Canvas(), b == smooth.get());
    // The line is slanted on purpose: its edges cut through pixels, which smoothing turns into
    // shades between black and white.
    c.DrawLine(0, 0, 19, 7);
  }
  auto greys = [](TBitmap& b) {
    int n = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const TColor c = b.PixelColor(x, y);
        if (c != clWhite && c != clBlack) ++n;
      }
    return n;
  };
  EXPECT_EQ(greys(*sharp), 0);
  EXPECT_GT(greys(*smooth), 0);

  auto b = White(4, 4);
  b->Canvas()->Brush()->SetColor(clBlack);
  TGdiPlusCanvas c(b->Canvas(), false);
  c.Brush()->SetAlpha(128);
  c.FillRect(TRect{0, 0, 5, 5});
  // Black at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127; the tolerance of 2 allows
  // for rounding.
  EXPECT_NEAR(GetRValue(b->PixelColor(1, 1)), 127, 2);
  // A TColor keeps red in its lowest byte, so 0x00332211 has red 0x11 and blue 0x33. The ARGB
  // value has red above green above blue, which reverses the three bytes below the alpha.
  EXPECT_EQ(GdiPlus_ARGB(0x00332211, 0x80), 0x80112233u);
}

TEST(GdiPlus, HatchBrushPaintsBackgroundAndPattern) {
  auto b = White(16, 16);
  b->Canvas()->Brush()->SetColor(clBlack);
  TGdiPlusCanvas c(b->Canvas(), false);
  c.Brush()->SetStyle(bsCross);
  c.Brush()->SetBackColor(clRed);
  c.Brush()->SetBackAlpha(255);
  c.FillRect(TRect{0, 0, 17, 17});
  int black = 0, red = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) (b->PixelColor(x, y) == clBlack ? black : red) += 1;
  EXPECT_GT(black, 0);
  // The pattern lines are thinner than the gaps between them, so the background colour must win
  // the count.
  EXPECT_GT(red, black);
}

TEST(GdiPlus, ThirtyTwoBitKeepsTheFourthByteAndOtherFormatsDrawNothing) {
  auto b = White(6, 6, pf32bit);
  // Marks the fourth byte of the first pixel in each row. The line drawn along row 3 passes over
  // that pixel and may change its colour bytes only.
  for (int y = 0; y < 6; ++y) static_cast<uint8_t*>(b->ScanLine(y))[3] = 7;
  {
    b->Canvas()->Pen()->SetColor(clBlack);
    TGdiPlusCanvas c(b->Canvas(), false);
    c.DrawLine(0, 0, 6, 0);
    c.DrawLine(0, 3, 6, 3);
  }
  EXPECT_EQ(static_cast<uint8_t*>(b->ScanLine(3))[3], 7);
  EXPECT_EQ(b->PixelColor(2, 3) & 0xFFFFFF, clBlack);
  auto g = White(6, 6, pf8bit);
  TGdiPlusCanvas c(g->Canvas(), false);
  EXPECT_FALSE(c.Available());
  c.DrawLine(0, 0, 5, 5);
  c.Pen()->SetWidth(4);
  // Pen settings can still be changed and read back when the bitmap format gives the wrapper
  // nothing to draw on.
  EXPECT_EQ(c.Pen()->Width(), 4.0f);
}
