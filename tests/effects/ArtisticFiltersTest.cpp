// The editor's artistic filters.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

TEST(ArtisticFilters, ButtonizeBevels) {
  Tbitmapeditor ed;
  TBitmap src;
  Solid(src, pf24bit, 100, 100, {100, 110, 120});
  const TColor light = RGB(240, 240, 240);
  struct Case {
    int32_t Amount, Mode;
    int32_t X, Y;
    std::vector<uint8_t> Want;  // B, G, R; empty: unchanged
    int32_t Tol = 0;
  };
  const Case cases[] = {
      {0, 1, 0, 50, {}},
      {10, 1, 0, 50, {240, 240, 240}},    // left side lit, taken fully at the border
      {10, 1, 10, 50, {}},                // depth c: untouched
      // The last column lies 0.9 deep in the band: 230 of 255 of the right side's dark gray,
      // min(240 div 2, 255 - 240) = 15.
      {10, 1, 99, 50, {24, 25, 26}, 1},
      {10, 0, 0, 50, {0, 0, 0}},          // mode 0: black whatever the light
      {10, 0, 50, 99, {10, 11, 12}, 1},
      {10, 4, 50, 0, {15, 15, 15}},       // sunken: the top is dark
      {10, 4, 50, 99, {226, 227, 228}, 1},
      {10, 7, 0, 50, {}},                 // no such mode: unchanged
      {10, -1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Amount) + " mode " + std::to_string(c.Mode) + " at " + std::to_string(c.X) + "," +
                 std::to_string(c.Y));
    TBitmap b;
    b.Assign(src);
    ed._FilterButtonize(&b, Whole(b), c.Amount, c.Mode, light);
    const std::vector<uint8_t> want = c.Want.empty() ? std::vector<uint8_t>{100, 110, 120} : c.Want;
    for (int32_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(Px(b, c.X, c.Y)[ch], want[static_cast<size_t>(ch)], c.Tol);
    if (c.Mode < 0 || c.Mode > 5 || c.Amount == 0) {
      EXPECT_EQ(Bytes(b), Bytes(src));
    }
  }
  // Only inside the rectangle.
  TBitmap b;
  b.Assign(src);
  ed._FilterButtonize(&b, Rect(50, 0, 99, 99), 10, 0, light);
  EXPECT_EQ(Px(b, 0, 50)[0], 100);
  EXPECT_LT(Px(b, 99, 50)[0], 15);
}

TEST(ArtisticFilters, SplitLightTables) {
  TbeLUT light, dark;
  BE_SplitLightTables(0, 0, light, dark);
  for (int32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(light[static_cast<size_t>(i)], i);
    ASSERT_EQ(dark[static_cast<size_t>(i)], i);
  }
  BE_SplitLightTables(100, 0, light, dark);
  EXPECT_EQ(light[128], static_cast<uint8_t>(std::nearbyint(std::sin(128 / 255.0 * M_PI / 2) * 255)));
  EXPECT_GT(light[64], 64);
  EXPECT_LT(dark[192], 192);
  BE_SplitLightTables(50, 100, light, dark);
  EXPECT_EQ(light[100], 150);  // hard: (0.5 + 1) * 100
  EXPECT_EQ(dark[100], 22);    // Round(100 - 0.5 * 155) = Round(22.5), ties to even
}

TEST(ArtisticFilters, NeutralSettingsLeaveThePicture) {
  Tbitmapeditor ed;
  TBitmap flat;
  Solid(flat, pf24bit, 16, 12, {60, 120, 200});
  TBitmap b;
  b.Assign(flat);
  ed._Artistic_Trace(&b, Whole(b), 0, 0, 1.0, 0.1, 0.3);
  EXPECT_EQ(Bytes(b), Bytes(flat));
  ed._Filter_Radiance_Glow(&b, Whole(b), 100, 2.0, 0, 0, gt_darkedge);
  for (size_t i = 0; i < Bytes(b).size(); ++i) ASSERT_NEAR(Bytes(b)[i], Bytes(flat)[i], 1);
  // Identity tables, or no pass through them: only redrawn.
  ed._Filter_SplitLight(&b, Whole(b), 0, 3, 0, 50, 5, 100, 255);
  EXPECT_EQ(Bytes(b), Bytes(flat));
  ed._Filter_SplitLight(&b, Whole(b), 80, 0, 40, 50, 5, 100, 255);
  EXPECT_EQ(Bytes(b), Bytes(flat));
}

TEST(ArtisticFilters, SplitLightPushesTonesApartInsideTheRectangle) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf32bit, 80, 40, {60, 60, 60, 7});
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 40; x < 80; ++x) Px(b, x, y)[0] = Px(b, x, y)[1] = Px(b, x, y)[2] = 200;
  TBitmap before;
  before.Assign(b);
  const TRect r = Rect(0, 0, 79, 29);
  ed._Filter_SplitLight(&b, r, 100, 2, 0, 100, 5, 128, 255);
  EXPECT_GT(Px(b, 70, 10)[1], 200);  // light tones up
  EXPECT_LT(Px(b, 5, 10)[1], 60);    // dark tones down (Range_Min above 0)
  EXPECT_EQ(Px(b, 70, 10)[3], 7);    // the fourth byte stays
  for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(std::memcmp(Px(b, x, 35), Px(before, x, 35), 4), 0) << x;
  // Range_Min 0: no dark pass.
  TBitmap c;
  c.Assign(before);
  ed._Filter_SplitLight(&c, r, 100, 2, 0, 100, 5, 0, 255);
  EXPECT_GE(Px(c, 5, 10)[1], 60);
}

TEST(ArtisticFilters, NegativeVariationStaysInTheRectangle) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf32bit, 20, 16);
  TBitmap before;
  before.Assign(b);
  ed._FilterNegativeVariation1(&b, Rect(4, 4, 11, 9), RGB(200, 100, 50), 128, blmmultiply);
  EXPECT_NE(Bytes(b), Bytes(before));
  EXPECT_EQ(Px(b, 2, 2)[0], Px(before, 2, 2)[0]);
  EXPECT_EQ(Px(b, 12, 10)[1], Px(before, 12, 10)[1]);
  for (int32_t y = 4; y <= 9; ++y)
    for (int32_t x = 4; x <= 11; ++x) ASSERT_EQ(Px(b, x, y)[3], Px(before, x, y)[3]);
}
