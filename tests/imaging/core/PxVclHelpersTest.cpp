/*
 * Pins the format mapping, where 4-bit widens to px8p and 32-bit narrows to px24RGB, and checks
 * that copied palette entries keep their channels, TRGBQuad listing blue first.
 */
#include <gtest/gtest.h>

#include "imaging/core/PxVclHelpers.h"

TEST(PxVclHelpers, PixelFormatMapAndPaletteCopy) {
  EXPECT_EQ(PxVclPixelFormatToPx(pf1bit), px1g);
  EXPECT_EQ(PxVclPixelFormatToPx(pf4bit), px8p);
  EXPECT_EQ(PxVclPixelFormatToPx(pf8bit), px8p);
  EXPECT_EQ(PxVclPixelFormatToPx(pf32bit), px24RGB);

  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 2);
  b.Palette()[5] = TRGBQuad{10, 20, 30, 0};
  TPxBitmap c(2, 2, px8p);
  PxCopyPaletteFromTBitmap(b, c);
  EXPECT_EQ(c.GetPalette(5).r, 30);
  EXPECT_EQ(c.GetPalette(5).g, 20);
  EXPECT_EQ(c.GetPalette(5).b, 10);
}
