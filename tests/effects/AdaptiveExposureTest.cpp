// Block statistics of the adaptive exposure.
#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"

using namespace befix;

// Measures single rectangles first, then a grid of blocks, and ties the two together by measuring
// the grid's last block directly as well.
TEST(AdaptiveExposure, BlockStatistics) {
  Tbitmapeditor e;
  TBitmap grey, black;
  Solid(grey, pf24bit, 10, 10, {127});
  Solid(black, pf24bit, 10, 10, {0});
  TBEAdaptiveExposure_Rcd r;
  e.GetAdaptiveExposureValues_STDDev(&grey, Whole(grey), 60, 10, r);
  // Both pictures are flat, so only their level differs: 127 gets contrast 30, black gets 0, and
  // neither gets brightness.
  EXPECT_EQ(r.avg_Gray, 127);
  EXPECT_EQ(r.Contrast_Amt, 30);
  EXPECT_EQ(r.Brightness_Amt, 0);
  e.GetAdaptiveExposureValues_STDDev(&black, Whole(black), 60, 10, r);
  EXPECT_EQ(r.Contrast_Amt, 0);
  EXPECT_EQ(r.Brightness_Amt, 0);
  // A dark, spread region is lightened.
  TBitmap dark;
  // Used here for format and size only: the loop overwrites all three channels with grays from 50
  // to 50 + 9 x 3 = 77.
  Pattern(dark, pf24bit, 10, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) Px(dark, x, y)[0] = Px(dark, x, y)[1] = Px(dark, x, y)[2] = static_cast<uint8_t>(50 + x * 3);
  e.GetAdaptiveExposureValues_STDDev(&dark, Whole(dark), 60, 10, r);
  EXPECT_GT(r.Brightness_Amt, 0);
  EXPECT_EQ(r.min_Gray, 50);
  EXPECT_EQ(r.max_Gray, 76);  // 77 by the rounded weights: 5 + 49 + 22

  // The single-rectangle values: brightness from the means of the excesses.
  TBitmap deep;
  Solid(deep, pf24bit, 4, 4, {10});
  e.GetAdaptiveExposureValues(&deep, Whole(deep), r);
  // Unlike the dark region above, this picture is flat: this method lightens without any spread.
  EXPECT_GT(r.Brightness_Amt, 0);
  e.GetAdaptiveExposureValues(&grey, Whole(grey), r);
  EXPECT_EQ(r.Brightness_Amt, 0);

  TBitmap wide;
  Pattern(wide, pf24bit, 250, 100);
  TBeAdaptiveExposure_CoeffArray c;
  e.GetAdaptiveExposure_Coefs(c, &wide, 100, 60, 10);
  // The array is indexed by column, then row. 250 pixels in blocks of 100 give three columns, the
  // last only 50 wide, and a height of 100 gives one row.
  ASSERT_EQ(c.size(), 3u);
  ASSERT_EQ(c[0].size(), 1u);
  TBEAdaptiveExposure_Rcd last;
  // Rectangles include their right and bottom edges, so 200 to 249 is exactly the third block.
  e.GetAdaptiveExposureValues_STDDev(&wide, Rect(200, 0, 249, 99), 60, 10, last);
  EXPECT_EQ(c[2][0].avg_Gray, last.avg_Gray);
  EXPECT_EQ(c[2][0].Contrast_Amt, last.Contrast_Amt);
  // Block size 0: nothing.
  e.GetAdaptiveExposure_Coefs(c, &wide, 0, 60, 10);
  // The array keeps its earlier contents, which the map below still uses.
  EXPECT_EQ(c.size(), 3u);

  TBitmap map;
  Solid(map, pf24bit, 250, 100, {0});
  BE_AdaptiveCoeffsToBitmap(c, 1, map, 100, 0, false);
  EXPECT_EQ(map.PixelFormat(), pf8bit);
  // Column 210 falls into block 210 / 100 = 2. Brightness is stored with 127 added, so 0 appears
  // as 127 and negative values fit into a byte.
  EXPECT_EQ(Px(map, 210, 5)[0], static_cast<uint8_t>(last.Brightness_Amt + 127));
}

TEST(AdaptiveExposure, CorrectionsKeepWhatTheyMustNotTouch) {
  Tbitmapeditor e;
  TBitmap p;
  Pattern(p, pf32bit, 60, 40);
  TBitmap before;
  before.Assign(p);
  e._AdaptiveExposure(&p, Whole(p), true, 60, 4, 0, true);  // block size 0
  e._AdaptiveContrast(&p, Whole(p), 60, 0, false);
  EXPECT_EQ(Bytes(p), Bytes(before));
  TBitmap g8;
  Pattern(g8, pf8bit, 30, 20);
  const auto g8before = Bytes(g8);
  // The block size is valid here; it is the 8-bit format that leaves the picture untouched.
  e._AdaptiveExposure(&g8, Whole(g8), true, 60, 4, 10, false);
  EXPECT_EQ(Bytes(g8), g8before);

  // Middle gray is the fixed point of every contrast step, and its blocks ask for no brightness.
  TBitmap grey;
  Solid(grey, pf24bit, 50, 30, {127});
  const auto greyBefore = Bytes(grey);
  e._AdaptiveExposure(&grey, Whole(grey), true, 80, 4, 10, false);
  e._AdaptiveContrast(&grey, Whole(grey), 80, 10, false);
  EXPECT_EQ(Bytes(grey), greyBefore);

  // Only the rectangle changes; the fourth byte stays.
  const TRect r = Rect(5, 5, 40, 25);
  // The calls with block size 0 left p equal to before, so before still serves as the reference.
  e._AdaptiveExposure(&p, r, true, 80, 4, 10, true);
  bool changed = false;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const bool inside = x >= 5 && x <= 40 && y >= 5 && y <= 25;
      for (int32_t c = 0; c < 4; ++c) {
        // The ASSERT macro brings its own else, so the else on the next line belongs to this if.
        if (!inside || c == 3) ASSERT_EQ(Px(p, x, y)[c], Px(before, x, y)[c]) << x << "," << y;
        else changed = changed || Px(p, x, y)[c] != Px(before, x, y)[c];
      }
    }
  EXPECT_TRUE(changed);
}

// Rebuilds the expected picture from the single steps, mask, curve and masked copy, and demands
// the same bytes from the one call.
TEST(AdaptiveExposure, SmartHighlightsAloneBlendTheCurveAtHalfTheAmount) {
  Tbitmapeditor e;
  TBitmap p;
  Pattern(p, pf24bit, 48, 36);
  // Gives the left half strong green, so there are bright parts for the highlight step to act on.
  for (int32_t y = 0; y < 36; ++y)
    for (int32_t x = 0; x < 24; ++x) Px(p, x, y)[1] = 240;
  TBitmap before;
  before.Assign(p);
  e._SmartShadowsHilights(&p, Whole(p), 0, 0, 5, ssFlat, true, true, false, false);
  EXPECT_EQ(Bytes(p), Bytes(before));

  const TRect r = Rect(4, 2, 40, 30);
  TBitmap expected;
  expected.Assign(before);
  TBitmap C;
  BE_CopyBitmapRect(C, expected, r);
  TBEMask mask;
  mask.GetFromBMPShadows_Midtones(&C, 5, false, eqm_None, false);
  // The mask is made for the shadows; inverted, it selects the highlights.
  mask.Invert();
  // The mask was built from a copy of the rectangle and starts at (0, 0), so it has to be moved to
  // the rectangle's corner (4, 2) or the blend would land in the wrong place.
  mask.SetX1(4);
  mask.SetY1(2);
  TBitmap P;
  P.Assign(expected);
  e._ApplyCurvesbyFunction(&P, r, nullptr, nullptr, nullptr, BE_ReduceHilights_Curve, false);
  // The curve acted fully on P; the 50 here is half of the amount 100 passed below.
  mask.CopyBitmap(&expected, &P, 50, blmnormal, false, false);

  e._SmartShadowsHilights(&p, r, 0, 100, 5, ssFlat, true, false, false, false);
  EXPECT_EQ(Bytes(p), Bytes(expected));
  // Without this, two unchanged pictures would pass as equal.
  EXPECT_NE(Bytes(p), Bytes(before));
  // Shadows too: the dark parts lighten.
  TBitmap q;
  Solid(q, pf24bit, 40, 30, {40});
  e._SmartShadowsHilights(&q, Whole(q), 100, 0, 4, ssveryflat, false, false, false, true);
  EXPECT_GT(Px(q, 20, 15)[1], 40);
}
