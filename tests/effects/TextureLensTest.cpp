// The editor's tiled texture, borders and lens correction.
#include <gtest/gtest.h>

#include "PixFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using pixtest::Px;
using pixtest::TRgb;

TEST(TextureLens, TexturizeCoversTheWholeInclusiveRectangle) {
  Tbitmapeditor ed;
  TBitmap pic, b, tex;
  pixtest::Varied(pic, 12, 10);
  pixtest::Varied(tex, 4, 3);
  pixtest::Copy(pic, b);
  ed._Texturize(&b, Rect(2, 1, 8, 6), 100, 0, &tex);
  // Every pixel of the inclusive rectangle, its last row and column too, is the tiled texture.
  for (int32_t y = 1; y <= 6; ++y)
    for (int32_t x = 2; x <= 8; ++x) ASSERT_EQ(Px(b, x, y), Px(tex, x % 4, y % 3)) << x << "," << y;
  EXPECT_EQ(Px(b, 9, 6), Px(pic, 9, 6));
  EXPECT_EQ(Px(b, 8, 7), Px(pic, 8, 7));
  // A 32-bit picture keeps its fourth byte; an 8-bit one is left alone.
  TBitmap l;
  l.SetPixelFormat(pf32bit);
  l.SetSize(6, 6);
  static_cast<uint8_t*>(l.ScanLine(3))[4 * 3 + 3] = 9;
  ed._Texturize(&l, Rect(0, 0, 5, 5), 100, 0, &tex);
  EXPECT_EQ(static_cast<const uint8_t*>(l.ScanLine(3))[4 * 3 + 3], 9);
  EXPECT_EQ(static_cast<const uint8_t*>(l.ScanLine(3))[4 * 3 + 2], Px(tex, 3, 0)[0]);
  TBitmap g;
  g.SetPixelFormat(pf8bit);
  g.SetSize(6, 6);
  ed._Texturize(&g, Rect(0, 0, 5, 5), 100, 0, &tex);
  EXPECT_EQ(static_cast<const uint8_t*>(g.ScanLine(5))[5], 255);
}

TEST(TextureLens, BordersAndLensCorrection) {
  Tbitmapeditor ed;
  TBitmap pic, b;
  pixtest::Varied(pic, 20, 10);
  pixtest::Copy(pic, b);
  ed._addBorders(&b, 0, 0, 0, 0, clRed);
  EXPECT_TRUE(pixtest::Same(b, pic));
  ed._addBorders(&b, 2, 1, 3, 4, RGB(7, 8, 9));
  ASSERT_EQ(b.Width(), 25);
  ASSERT_EQ(b.Height(), 15);
  EXPECT_EQ(Px(b, 1, 5), (TRgb{7, 8, 9}));
  EXPECT_EQ(Px(b, 2, 1), Px(pic, 0, 0));
  EXPECT_EQ(Px(b, 21, 10), Px(pic, 19, 9));
  EXPECT_EQ(Px(b, 22, 10), (TRgb{7, 8, 9}));
  // No negative coefficient: no border, and D = 1 alone keeps every pixel.
  pixtest::Copy(pic, b);
  ed._LensCorrection(&b, 0, 0, 0, 1, 0, 128);
  EXPECT_TRUE(pixtest::Same(b, pic));
  // A negative A makes room: 3 x 0.1 of each side on each side.
  pixtest::Copy(pic, b);
  ed._LensCorrection(&b, -0.1, 0, 0, 1, 50, 128);
  EXPECT_EQ(b.Width(), 20 + 2 * 6);
  EXPECT_EQ(b.Height(), 10 + 2 * 3);
}
