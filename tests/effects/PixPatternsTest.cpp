// Patterns, textures, frames, tiles and mosaic of the effects library: their known values.
#include <gtest/gtest.h>

#include "PixFixtures.h"
#include "effects/pixlib.h"

using pixtest::Px;
using pixtest::TRgb;

TEST(PixPatterns, SeamlessCheckerboardAndPlasma) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 100, 80);
  pixtest::Copy(pic, b);
  pix.makeseamless(b, 0);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pix.makeseamless(b, 100);
  EXPECT_EQ(b.Width(), 50);
  EXPECT_EQ(b.Height(), 40);
  // Boxes of 5 on 200 x 50, the top-left one white, the next grey; a bound rectangle that misses
  // paints nothing.
  pixtest::Flat(b, 200, 50, {1, 2, 3});
  pix.makebackground(b, Rect(0, 0, 200, 50), Rect(0, 0, 200, 50), -1, 0, 0);
  EXPECT_EQ(Px(b, 4, 4), (TRgb{255, 255, 255}));
  EXPECT_EQ(Px(b, 5, 4), (TRgb{128, 128, 128}));
  EXPECT_EQ(Px(b, 0, 5), (TRgb{128, 128, 128}));
  pixtest::Flat(b, 20, 20, {1, 2, 3});
  pix.makebackground(b, Rect(0, 0, 10, 10), Rect(15, 15, 20, 20), 2, 0, 0);
  EXPECT_EQ(Px(b, 16, 16), (TRgb{1, 2, 3}));
  // Plasma: turbulence 100 counts as 99 (T = 1) and a scale below 1 as 1: the same picture.
  TBitmap c;
  pixtest::Copy(pic, b);
  pixtest::Copy(pic, c);
  pix.Plasma(b, 0, 0, 100, 80, 0.2, 150);
  pix.Plasma(c, 0, 0, 100, 80, 1, 99);
  EXPECT_TRUE(pixtest::Same(b, c));
}

TEST(PixPatterns, TexturesAndRelief) {
  Tmypix pix;
  TBitmap pic, b, tex, mask;
  pixtest::Varied(pic, 12, 10);
  pixtest::Flat(tex, 1, 1, {9, 99, 199});
  pixtest::Copy(pic, b);
  pix.texturize(0, b, tex, 0, 0, 0, 12, 10);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pix.texturize(0, b, tex, 100, 2, 2, 6, 6);
  EXPECT_EQ(Px(b, 3, 3), (TRgb{9, 99, 199}));
  EXPECT_EQ(Px(b, 6, 3), Px(pic, 6, 3));
  // 3-D light: a black mask changes nothing, a white one adds 180 at amount 100.
  pixtest::Flat(mask, 12, 10, {0, 0, 0});
  pixtest::Copy(pic, b);
  pix.create3deffectfrommask(b, mask, 0, 100);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pixtest::Flat(mask, 12, 10, {255, 255, 255});
  pixtest::Flat(b, 12, 10, {10, 50, 100});
  pix.create3deffectfrommask(b, mask, 0, 100);
  EXPECT_EQ(Px(b, 5, 5), (TRgb{190, 230, 255}));
  // pixelshift without bump, no shift and mode 0 changes nothing.
  pixtest::Copy(pic, b);
  pix.pixelshift(false, 0, 0, 0, b, 0, 0, 12, 10, 50);
  EXPECT_TRUE(pixtest::Same(b, pic));
}

TEST(PixFrames, CorniceBordiAndTexture) {
  Tmypix pix;
  TBitmap pic, b, tex;
  pixtest::Varied(pic, 20, 16);
  pixtest::Varied(tex, 20, 16);
  // Thickness 0: no pixel is blended.
  pixtest::Copy(pic, b);
  pix.cornice(b, RGB(10, 20, 30), 0, 0, &tex, 0.0, 0, false, 0);
  EXPECT_TRUE(pixtest::Same(b, pic));
  // Texture at full transparency: a plain frame.
  pix.cornice(b, RGB(10, 20, 30), 3, 2, &tex, 1.0, 0, false, 0);
  EXPECT_EQ(Px(b, 2, 8), (TRgb{10, 20, 30}));
  EXPECT_EQ(Px(b, 17, 8), (TRgb{10, 20, 30}));
  EXPECT_EQ(Px(b, 8, 15), (TRgb{10, 20, 30}));
  EXPECT_EQ(Px(b, 3, 2), Px(pic, 3, 2));
  // With the bevel: the size stays and the call completes.
  pix.cornice(b, RGB(10, 20, 30), 3, 2, nullptr, 1.0, 0, true, 1);
  EXPECT_EQ(b.Width(), 20);
  // bordi (10, 0, 0, 0): ten columns of the colour on the left.
  pixtest::Copy(pic, b);
  pix.bordi(b, 10, 0, 0, 0, RGB(1, 2, 3));
  ASSERT_EQ(b.Width(), 30);
  EXPECT_EQ(Px(b, 9, 5), (TRgb{1, 2, 3}));
  EXPECT_EQ(Px(b, 10, 5), Px(pic, 0, 5));
  // texture over (5, 5, 15, 15) with an 8 x 8 texture starts at the texture's (5, 5).
  TBitmap t8;
  pixtest::Varied(t8, 8, 8);
  pixtest::Copy(pic, b);
  pix.texture(b, 5, 5, 15, 15, t8);
  EXPECT_EQ(Px(b, 5, 5), Px(t8, 5, 5));
  EXPECT_EQ(Px(b, 8, 9), Px(t8, 0, 1));
  EXPECT_EQ(Px(b, 15, 5), Px(pic, 15, 5));
}

TEST(PixTiles, TileAmountsMosaicAndEmptySource) {
  Tmypix pix;
  TBitmap pic, b, ref;
  pixtest::Varied(pic, 20, 12);
  const Tmultigradient none;
  // Amount 7, spacing 0: one tile of the source's own size, resampled.
  pixtest::Copy(pic, b);
  pix.tile(b, pic, 0, 0, 20, 12, 7, 0, false, none);
  ref.SetPixelFormat(pf24bit);
  ref.SetSize(20, 12);
  pix.SmoothResize_bis(pic, ref);
  EXPECT_TRUE(pixtest::Same(b, ref));
  // Amount 14: half-size tiles, four per source area, all alike.
  pixtest::Copy(pic, b);
  pix.tile(b, pic, 0, 0, 20, 12, 14, 0, false, none);
  EXPECT_EQ(Px(b, 0, 0), Px(b, 10, 6));
  EXPECT_EQ(Px(b, 3, 2), Px(b, 13, 2));
  // An empty source, or a mosaic block under one pixel, leaves the picture.
  TBitmap empty;
  pixtest::Copy(pic, b);
  pix.tile(b, empty, 0, 0, 20, 12, 7, 0, false, none);
  pix.Mosaic(b, 0, 0, 0, 20, 12);
  pix.Mosaic(b, 1, 0, 0, 20, 12);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pix.Mosaic(b, 4, 0, 0, 20, 12);
  EXPECT_EQ(Px(b, 7, 3), Px(pic, 4, 0));
  // Anchored at the whole area's corner, a part pixelates as the whole does there (blocks cut by
  // the part's edge take the colour of their top-left pixel outside it); outside it nothing moves.
  TBitmap part;
  pixtest::Copy(pic, part);
  pix.Mosaic(part, 4, 6, 5, 17, 11, 0, 0);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 6 && x < 17 && y >= 5 && y < 11;
      ASSERT_EQ(Px(part, x, y), inside ? Px(b, x, y) : Px(pic, x, y)) << x << "," << y;
    }
  // The pop-art tiles recolour through a gradient of three colours.
  const Tmultigradient g = pix.GenerateWarholGradient();
  ASSERT_EQ(g.gColors.size(), 3u);
  pixtest::Copy(pic, b);
  pix.tile(b, pic, 0, 0, 20, 12, 14, 0, true, g);
  EXPECT_FALSE(pixtest::Same(b, pic));
}
