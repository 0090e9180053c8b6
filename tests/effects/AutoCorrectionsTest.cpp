// The automatic analysis, the stretches and the one-click corrections built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

namespace {

// A smooth, textured picture: gradients with a fine ripple, so sharpening and stretches act
// everywhere.
void Textured(TBitmap& b, TPixelFormat f, int32_t W, int32_t H) {
  b.SetPixelFormat(f);
  b.SetSize(W, H);
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = Px(b, x, y);
      const int32_t ripple = ((x * 7 + y * 3) % 11) * 4 + ((x / 3 + y / 2) % 2) * 25;
      p[0] = static_cast<uint8_t>(40 + (x * 120) / W + ripple);
      p[1] = static_cast<uint8_t>(50 + (y * 110) / H + ripple);
      if (bpp >= 3) p[2] = static_cast<uint8_t>(60 + ((x + y) * 90) / (W + H) + ripple);
      if (bpp == 4) p[3] = 77;
    }
}

// Mean absolute change of one column (or row) between two pictures.
double ColumnChange(TBitmap& a, TBitmap& b, int32_t x) {
  double s = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t c = 0; c < 3; ++c) s += std::abs(Px(a, x, y)[c] - Px(b, x, y)[c]);
  return s / a.Height();
}
double RowChange(TBitmap& a, TBitmap& b, int32_t y) {
  double s = 0;
  for (int32_t x = 0; x < a.Width(); ++x)
    for (int32_t c = 0; c < 3; ++c) s += std::abs(Px(a, x, y)[c] - Px(b, x, y)[c]);
  return s / a.Width();
}

}  // namespace

TEST(AutoCorrections, SettingsFromThePictureSize) {
  struct Case {
    int32_t W, H;
    double amount;
    int32_t threshold, micro, mask;
  };
  for (const Case& c : {Case{100, 100, 3.651, 9, 25, 2}, Case{3000, 2000, 4.886, 10, 27, 3}}) {
    const TBE_AutoSharpenSettings s = BE_AutoSharpenSettings(c.W, c.H);
    EXPECT_NEAR(s.amount, c.amount, 0.001) << c.W;
    EXPECT_EQ(s.threshold, c.threshold) << c.W;
    EXPECT_EQ(s.MicroSharpen_amt, c.micro) << c.W;
    EXPECT_EQ(s.mask_radius, c.mask) << c.W;
    EXPECT_EQ(s.black_boost, -5);
    EXPECT_EQ(s.white_boost, -10);
  }
  Tbitmapeditor ed;
  EXPECT_EQ(ed._SmartContrast_GetMaskRadius(600, 400), 2);
  EXPECT_EQ(ed._SmartContrast_GetMaskRadius(1200, 600), 3);
  EXPECT_EQ(ed._SmartContrast_GetMaskRadius(4000, 3000), 6);
}

// Flat pictures, grey or coloured, stay as they are under the stretches.
TEST(AutoCorrections, FlatPicturesStay) {
  Tbitmapeditor ed;
  for (auto [W, H] : {std::pair{1, 1}, std::pair{64, 48}, std::pair{1200, 800}}) {
    for (const std::vector<uint8_t>& px : {std::vector<uint8_t>{128, 128, 128, 9}, std::vector<uint8_t>{40, 150, 210, 9}}) {
      SCOPED_TRACE(std::to_string(W) + " " + std::to_string(px[0]));
      TBitmap b;
      Solid(b, pf32bit, W, H, px);
      const auto before = Bytes(b);
      TbeBGRAbytearray mn{}, mx{}, av{};
      uint8_t g1 = 0, g2 = 0, g3 = 0;
      ed.Getautohistogramvalues(false, &b, Whole(b), mn, mx, av, g1, g2, g3);
      ed._Colorhistostretch(&b, Whole(b), mn, mx);
      EXPECT_EQ(Bytes(b), before);
      if (px[0] != px[1]) continue;
      ed._AutoColor(&b, Whole(b));
      EXPECT_EQ(Bytes(b), before);
      ed._SmartAutoHistoStretch(&b, Whole(b));
      EXPECT_EQ(Bytes(b), before);
      ed._SetBlackWhitePoints(&b, Whole(b), RGB(128, 128, 128), RGB(128, 128, 128));
      EXPECT_EQ(Bytes(b), before);
      ed._AutoSharpen(&b, Whole(b));
      EXPECT_EQ(Bytes(b), before);
    }
  }
}

TEST(AutoCorrections, NeutralPointsKeepThePicture) {
  Tbitmapeditor ed;
  TBitmap b;
  Textured(b, pf24bit, 50, 40);
  const auto before = Bytes(b);
  ed._SetBlackWhitePoints(&b, Whole(b), RGB(0, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(Bytes(b), before);
  for (bool levels : {false, true}) {
    TBitmap c;
    c.Assign(b);
    ed._SetBlackGrayWhitePoints(&c, Whole(c), RGB(20, 20, 20), RGB(100, 120, 140), RGB(240, 240, 240), 0, 0, 0,
                                levels, true);
    const auto after = Bytes(c);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_LE(std::abs(after[i] - before[i]), 1) << i;
  }
  // A picked white below the picture's own white stretches the picture up.
  ed._SetBlackWhitePoints(&b, Whole(b), RGB(0, 0, 0), RGB(200, 200, 200));
  EXPECT_EQ(Px(b, 0, 0)[0], std::min(255, static_cast<int32_t>(std::nearbyint(before[0] * 255.0 / 200))));
}

TEST(AutoCorrections, Measurements) {
  Tbitmapeditor ed;
  TBitmap mid;
  Solid(mid, pf24bit, 20, 10, {128, 128, 128});
  int32_t sat = -99, global = -99;
  ed.GetAutoSaturationValues(sat, global, &mid, Whole(mid));
  EXPECT_EQ(global, 0);
  EXPECT_EQ(sat, 7);
  TbeBGRGrayintarray bal{5, 5, 5, 42};
  ed.GetAutoBalanceValues(bal, &mid, Rect(3, 0, 3, 9));  // one pixel wide, all midtones
  EXPECT_EQ(bal, (TbeBGRGrayintarray{0, 0, 0, 42}));
  TbeBGRAbytearray sh{1, 1, 1, 7}, md{1, 1, 1, 7}, hi{1, 1, 1, 7};
  ed.GetAutoColorCasts_SMH(100, sh, md, hi, &mid, Whole(mid));
  EXPECT_EQ(md, (TbeBGRAbytearray{128, 128, 128, 7}));
  TColor cast = 0x123456;
  ed.GetAutoColorCast(cast, &mid, Rect(2, 0, 2, 9));  // no support, no division by zero
  EXPECT_EQ(GetRValue(cast), GetGValue(cast));

  // Bluish highlights: the balance pulls blue down and the others slightly up.
  TBitmap blue;
  Solid(blue, pf24bit, 10, 10, {230, 200, 200});
  ed.GetAutoBalanceValues(bal, &blue, Whole(blue));
  EXPECT_EQ(bal[0], -20);
  EXPECT_EQ(bal[1], 1);
  EXPECT_EQ(bal[2], 1);

  // Nothing readable: the results keep what the caller put there.
  TColor skin = 0xABCDEF;
  ed.GetAutoSkinColor(skin, nullptr, Rect(0, 0, 5, 5));
  EXPECT_EQ(skin, 0xABCDEFu);
  ed.GetAutoSkinColor(skin, &mid, Whole(mid));
  EXPECT_NE(skin, 0xABCDEFu);
}

// Each correction over the whole picture reaches the last column and row about as much as the
// ones next to them.
TEST(AutoCorrections, NoSeamAtTheRightOrBottom) {
  Tbitmapeditor ed;
  const std::pair<const char*, std::function<void(TBitmap&)>> runs[] = {
      {"unsharp mask", [&](TBitmap& b) { ed._UnsharpMask(&b, Whole(b), 2.0, 3.0f, blmnormal, 0, 0, 0, 30); }},
      {"auto sharpen", [&](TBitmap& b) { ed._AutoSharpen(&b, Whole(b)); }},
      {"smart stretch", [&](TBitmap& b) { ed._SmartAutoHistoStretch(&b, Whole(b)); }},
      {"smart flash", [&](TBitmap& b) { ed._SmartFlash(&b, Whole(b), 120, 120, 3, true, false, true); }},
      {"reduce highlights", [&](TBitmap& b) { ed._SmartReduceHilights(&b, Whole(b), 200, 3, true, false, true); }},
      {"smart contrast", [&](TBitmap& b) { ed._SmartContrast(&b, Whole(b), 255); }},
      {"compress midtones", [&](TBitmap& b) { ed._CompressMidtones_Auto(&b, Whole(b)); }},
      {"exposure", [&](TBitmap& b) { ed._SmartExposureCompensation(&b, Whole(b), 255, 0); }},
  };
  for (const auto& [label, run] : runs) {
    SCOPED_TRACE(label);
    TBitmap b, o;
    Textured(b, pf24bit, 90, 70);
    o.Assign(b);
    run(b);
    const double lastC = ColumnChange(b, o, 89), prevC = ColumnChange(b, o, 88);
    const double lastR = RowChange(b, o, 69), prevR = RowChange(b, o, 68);
    EXPECT_GT(prevC + prevR, 0.0);
    EXPECT_GE(lastC, 0.3 * prevC);
    EXPECT_GE(lastR, 0.3 * prevR);
    EXPECT_TRUE(lastC > 0 || prevC == 0);
    EXPECT_TRUE(lastR > 0 || prevR == 0);
  }
}

TEST(AutoCorrections, SmartToolsAtZeroChangeNothing) {
  Tbitmapeditor ed;
  TBitmap b;
  Textured(b, pf24bit, 60, 40);
  const auto before = Bytes(b);
  ed._CompressMidtones(&b, Whole(b), 0, -1, true);
  ed._SmartFlash(&b, Whole(b), 0, 0, 3, true, false, true);
  ed._SmartReduceHilights(&b, Whole(b), 0, 3, true, false, true);
  ed._SmartAutoHistoStretch(&b, Whole(b), nullptr);
  EXPECT_EQ(Bytes(b), before);
  // A recovery of 0 without exposure leaves the picture as it is (its level step goes with the
  // recovery's amount) ...
  ed._AutoDR(&b, Whole(b), 0, 0, 0, 0, false, false, nullptr, -1);
  EXPECT_EQ(Bytes(b), before);
  // ... while without fill flash or highlight reduction the exposure step still acts.
  ed._AutoDR(&b, Whole(b), 0, 100, 100, 60, true, false, nullptr, -1);
  EXPECT_NE(Bytes(b), before);
  // A rectangle: only it changes.
  TBitmap c, o;
  Textured(c, pf24bit, 60, 40);
  o.Assign(c);
  ed._SmartFlash(&c, Rect(10, 10, 39, 29), 200, 200, 2, true, false, false);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x)
      if (x < 10 || x > 39 || y < 10 || y > 29) {
        for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(Px(c, x, y)[k], Px(o, x, y)[k]);
      }
}
