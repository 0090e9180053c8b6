// The effects library's distortions and small filters: their known values and the cases that
// used to turn pictures white or divide by zero.
#include <gtest/gtest.h>

#include <numbers>

#include "PixFixtures.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

using pixtest::Px;
using pixtest::TRgb;

namespace {

const TRgb kWhite{255, 255, 255};

}  // namespace

TEST(PixDistort, WaveStyle3AndAmountsThatCannotWork) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 10, 12);
  pixtest::Copy(pic, b);
  pix.Wave(b, 3, 2, 0, 3);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(Px(b, x, y), y < 3 || y > 8 ? kWhite : Px(pic, x, y)) << x << "," << y;
  // Amount 0, and a picture lower than 2 amount + 1, stay as they are.
  for (const int32_t amount : {0, 6}) {
    pixtest::Copy(pic, b);
    pix.Wave(b, amount, 2, 0, 0);
    EXPECT_TRUE(pixtest::Same(b, pic)) << amount;
  }
}

TEST(PixDistort, WhirpoolAndRotateByZeroTouchNothing) {
  Tmypix pix;
  TBitmap b, pic;
  // A whirl of 0 keeps the picture as it is, size and every pixel, the edges too.
  pixtest::Varied(pic, 200, 100);
  for (const bool antialias : {true, false}) {
    pixtest::Copy(pic, b);
    pix.whirpool(b, 0, antialias);
    ASSERT_EQ(b.Width(), 200);
    ASSERT_EQ(b.Height(), 100);
    EXPECT_TRUE(pixtest::Same(b, pic)) << antialias;
  }
  // A real whirl keeps the size, turns the middle and leaves the picture's middle pixel in place;
  // the corners take the canvas brush where the turn reaches past the picture.
  pixtest::Flat(b, 200, 100, {10, 20, 30});
  pix.whirpool(b, 1.0, true);
  ASSERT_EQ(b.Width(), 200);
  ASSERT_EQ(b.Height(), 100);
  EXPECT_EQ(Px(b, 100, 50), (TRgb{10, 20, 30}));
  EXPECT_EQ(Px(b, 199, 0), kWhite);

  TBitmap l;
  l.SetPixelFormat(pf32bit);
  l.SetSize(5, 4);
  pix.smoothrotate(l, 0, true, 2, 2, 0);
  EXPECT_EQ(l.PixelFormat(), pf32bit);
  EXPECT_EQ(l.Width(), 5);
  // A quarter turn about the centre with the window fitted: 40 x 20 becomes 20 x 40.
  pixtest::Varied(b, 40, 20);
  pix.smoothrotate(b, std::numbers::pi / 2, true, 20, 10, 0);
  EXPECT_EQ(b.Width(), 20);
  EXPECT_EQ(b.Height(), 40);
}

TEST(PixDistort, SineWavesKeepTheOutsideOfTheRectangle) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 30, 20);
  // Amplitude 0 over the whole picture: nothing moves, not even the rim.
  pixtest::Copy(pic, b);
  pix.ondahr(b, 0, 0, 30, 20, 0, 5, 0, true);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pixtest::Copy(pic, b);
  pix.ondavt(b, 0, 0, 30, 20, 0, 5, 0, false);
  EXPECT_TRUE(pixtest::Same(b, pic));
  // A real wave on a part: the outside stays, the inside moves, nothing turns white.
  pixtest::Copy(pic, b);
  pix.onda1(b, 5, 4, 25, 16, 3, 2, 3, true);
  int32_t moved = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const bool inside = x >= 5 && x < 25 && y >= 4 && y < 16;
      if (!inside) {
        ASSERT_EQ(Px(b, x, y), Px(pic, x, y)) << x << "," << y;
      }
      moved += inside && Px(b, x, y) != Px(pic, x, y);
      ASSERT_NE(Px(b, x, y), kWhite);
    }
  EXPECT_GT(moved, 0);
  // Sources past the picture's edge take the edge.
  pixtest::Copy(pic, b);
  pix.ondahr(b, 0, 0, 30, 20, 50, 3, 0, false);
  for (int32_t x = 0; x < 30; ++x) ASSERT_NE(Px(b, x, 0), kWhite);
}

TEST(PixDistort, FishEyeGlassRipplesAndSkew) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 10, 10);
  // R = 5: pixel (0, 5) lies on the ring and keeps itself; amount 0 changes nothing.
  pixtest::Copy(pic, b);
  pix.FishEye(b, 0.5);
  EXPECT_EQ(Px(b, 0, 5), Px(pic, 0, 5));
  pixtest::Copy(pic, b);
  pix.FishEye(b, 0);
  EXPECT_TRUE(pixtest::Same(b, pic));
  // Turbulence 0 cannot make glass.
  pix.glass(b, 0, 0, 10, 10, 2.0, 0, 1.0);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pix.RippleTooth(b, 0, 0, 0, 10, 10, 0);
  EXPECT_TRUE(pixtest::Same(b, pic));
  // The random ripple draws from the program's generator without reseeding it: the same seed
  // gives the same picture.
  TBitmap c;
  pixtest::Copy(pic, c);
  SetRandSeed(1234);
  pix.RippleRandom(b, 0, 0, 10, 10, 3);
  SetRandSeed(1234);
  pix.RippleRandom(c, 0, 0, 10, 10, 3);
  EXPECT_TRUE(pixtest::Same(b, c));
  EXPECT_FALSE(pixtest::Same(b, pic));
  // skew by 0 keeps the picture, size and every pixel, the edges too.
  for (const bool antialias : {false, true}) {
    pixtest::Copy(pic, b);
    pix.skew(b, 0, antialias);
    ASSERT_EQ(b.Width(), 10);
    ASSERT_EQ(b.Height(), 10);
    EXPECT_TRUE(pixtest::Same(b, pic)) << antialias;
  }
  // A skew widens the picture by |sin| x height; the corner it leaves is white, the first row
  // stays where it was (positive angles shift lower rows right).
  pixtest::Copy(pic, b);
  pix.skew(b, std::numbers::pi / 6, false);
  ASSERT_EQ(b.Width(), 15);
  EXPECT_EQ(Px(b, 0, 0), Px(pic, 0, 0));
  EXPECT_EQ(Px(b, 9, 0), Px(pic, 9, 0));
  EXPECT_EQ(Px(b, 14, 0), kWhite);
}

TEST(PixSmallFilters, KnownValues) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Make(pic, 8, 6, [](int32_t x, int32_t y) { return TRgb{x * 36, y * 50, 255 - x * 20}; });
  pixtest::Copy(pic, b);
  pix.filterred(b, 0, 255, 0, 0, 8, 6);
  EXPECT_EQ(Px(b, 0, 2), (TRgb{0, 0, 0}));
  EXPECT_EQ(Px(b, 3, 2), (TRgb{255, 0, 0}));
  pixtest::Copy(pic, b);
  pix.Embossgray(b, 0, 0, 0, 0, 8, 6);
  EXPECT_EQ(Px(b, 5, 5), (TRgb{127, 127, 127}));
  // Changes nothing: mono noise of amount 1, sharpen_blur 3 and 6, soft and antialias at 0, the
  // user filter that keeps the lightness.
  pixtest::Copy(pic, b);
  pix.AddMonoNoise(b, 0, 0, 8, 6, 1);
  pix.sharpen_blur(3, b, 0, 0, 8, 6, 50);
  pix.sharpen_blur(6, b, 0, 0, 8, 6, 50);
  pix.soft(b, 0, 0, 8, 6, 0);
  pix.doantialias(b, 0, 0, 8, 6, 0);
  pix.filtroutente(b, 0, 0, 8, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 100);
  EXPECT_TRUE(pixtest::Same(b, pic));
  pix.inverti(b, 0, 0, 8, 6);
  EXPECT_EQ(Px(b, 2, 3), (TRgb{255 - 72, 255 - 150, 40}));
  // soft at 100: the mean of the 3 x 3 neighbourhood.
  pixtest::Make(b, 3, 3, [](int32_t x, int32_t y) { return TRgb{x == 1 && y == 1 ? 90 : 0, 0, 0}; });
  pix.soft(b, 0, 0, 3, 3, 100);
  EXPECT_EQ(Px(b, 1, 1)[0], 10);
}
