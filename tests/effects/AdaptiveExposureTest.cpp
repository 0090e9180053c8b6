// Block statistics of the adaptive exposure.
#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

TEST(AdaptiveExposure, BlockStatistics) {
  Tbitmapeditor e;
  TBitmap grey, black;
  Solid(grey, pf24bit, 10, 10, {127});
  Solid(black, pf24bit, 10, 10, {0});
  TBEAdaptiveExposure_Rcd r;
  e.GetAdaptiveExposureValues_STDDev(&grey, Whole(grey), 60, 10, r);
  EXPECT_EQ(r.avg_Gray, 127);
  EXPECT_EQ(r.Contrast_Amt, 30);
  EXPECT_EQ(r.Brightness_Amt, 0);
  e.GetAdaptiveExposureValues_STDDev(&black, Whole(black), 60, 10, r);
  EXPECT_EQ(r.Contrast_Amt, 0);
  EXPECT_EQ(r.Brightness_Amt, 0);
  // A dark, spread region is lightened.
  TBitmap dark;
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
  EXPECT_GT(r.Brightness_Amt, 0);
  e.GetAdaptiveExposureValues(&grey, Whole(grey), r);
  EXPECT_EQ(r.Brightness_Amt, 0);

  TBitmap wide;
  Pattern(wide, pf24bit, 250, 100);
  TBeAdaptiveExposure_CoeffArray c;
  e.GetAdaptiveExposure_Coefs(c, &wide, 100, 60, 10);
  ASSERT_EQ(c.size(), 3u);
  ASSERT_EQ(c[0].size(), 1u);
  TBEAdaptiveExposure_Rcd last;
  e.GetAdaptiveExposureValues_STDDev(&wide, Rect(200, 0, 249, 99), 60, 10, last);
  EXPECT_EQ(c[2][0].avg_Gray, last.avg_Gray);
  EXPECT_EQ(c[2][0].Contrast_Amt, last.Contrast_Amt);
  // Block size 0: nothing.
  e.GetAdaptiveExposure_Coefs(c, &wide, 0, 60, 10);
  EXPECT_EQ(c.size(), 3u);

  TBitmap map;
  Solid(map, pf24bit, 250, 100, {0});
  BE_AdaptiveCoeffsToBitmap(c, 1, map, 100, 0, false);
  EXPECT_EQ(map.PixelFormat(), pf8bit);
  EXPECT_EQ(Px(map, 210, 5)[0], static_cast<uint8_t>(last.Brightness_Amt + 127));
}
