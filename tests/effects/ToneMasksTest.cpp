// The masks made from local tone statistics and the tone maps, on small pictures whose regions
// have known tone.
#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEMask.h"
#include "effects/bitmapeditor/BEToneMaps.h"

using namespace befix;

namespace {

// Left half at level `left`, right half at `right` (gray, 24 bits).
void Halves(TBitmap& b, int32_t W, int32_t H, uint8_t left, uint8_t right) {
  Solid(b, pf24bit, W, H, {left});
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = W / 2; x < W; ++x) {
      uint8_t* p = Px(b, x, y);
      p[0] = p[1] = p[2] = right;
    }
}

// Left half flat at 120, right half a fine pattern of 40 and 200 (it survives halving).
void FlatAndBusy(TBitmap& b, int32_t W, int32_t H) {
  Solid(b, pf24bit, W, H, {120});
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = W / 2; x < W; ++x) {
      uint8_t* p = Px(b, x, y);
      p[0] = p[1] = p[2] = (x + 2 * y) % 5 < 2 ? 200 : 40;
    }
}

// Mean of the mask over columns x0..x1.
double ColumnsMean(const TBEMask& m, int32_t x0, int32_t x1) {
  double s = 0;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = x0; x <= x1; ++x) s += m.GetValue(x, y);
  return s / (m.Height() * (x1 - x0 + 1));
}

}  // namespace

TEST(ToneMasks, ShadowsOfWhiteAndBlack) {
  TBitmap white, black;
  Solid(white, pf24bit, 40, 30, {255});
  Solid(black, pf32bit, 40, 30, {0, 0, 0, 0});
  TBEMask m;
  m.Define(2, 2, 5, 6, 9);
  m.GetFromBMPShadows(&white, 3, false, eqm_None, false);
  ASSERT_EQ(m.Width(), 40);
  EXPECT_EQ(m.X1(), 0);
  EXPECT_EQ(m.Y2(), 29);
  EXPECT_DOUBLE_EQ(ColumnsMean(m, 0, 39), 0);
  m.GetFromBMPShadows(&white, 3, true, eqm_None, false);
  EXPECT_DOUBLE_EQ(ColumnsMean(m, 0, 39), 255);
  m.GetFromBMPShadows(&black, 3, false, eqm_None, false);
  EXPECT_DOUBLE_EQ(ColumnsMean(m, 0, 39), 255);
}

TEST(ToneMasks, BadBitmapsLeaveTheMask) {
  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(8, 8);
  TBitmap empty;
  empty.SetPixelFormat(pf24bit);
  for (const TBitmap* b : {static_cast<const TBitmap*>(nullptr), static_cast<const TBitmap*>(&mono),
                           static_cast<const TBitmap*>(&empty)}) {
    TBEMask m;
    m.Define(2, 2, 5, 6, 9);
    m.GetFromBMPLumVar(b, 2, false, eqm_None, true);
    m.GetFromBMPLocalThreshold(b, 2, false, eqm_None, false);
    m.GetFromBMPToneRange(b, true, 0, 255, 2, false, eqm_None, false);
    m.GetFromBMPShadows(b, 2, false, eqm_None, false);
    m.GetFromBMPToneMapped(b, 2, 50, false, eqm_None, false);
    EXPECT_EQ(m.Width(), 2);
    EXPECT_EQ(m.X1(), 5);
    EXPECT_EQ(m.GetValue(1, 1), 9);
  }
}

TEST(ToneMasks, LumVarIsHighWhereThePictureVaries) {
  TBitmap b;
  FlatAndBusy(b, 240, 40);
  for (bool down : {false, true}) {
    TBEMask m;
    m.GetFromBMPLumVar(&b, 2, false, eqm_None, down);
    ASSERT_EQ(m.Width(), 240);
    ASSERT_EQ(m.Height(), 40);
    EXPECT_LT(ColumnsMean(m, 0, 40), 40) << down;
    EXPECT_GT(ColumnsMean(m, 200, 239), 215) << down;
    // Inverted in the grid: high where the picture is flat.
    m.GetFromBMPLumVar(&b, 2, true, eqm_None, down);
    EXPECT_GT(ColumnsMean(m, 0, 40), 215) << down;
    EXPECT_LT(ColumnsMean(m, 200, 239), 40) << down;
  }
  // A larger picture is worked on at half size and sampled back to full size.
  TBitmap big;
  FlatAndBusy(big, 800, 60);
  TBEMask m;
  m.GetFromBMPLumVar(&big, 4, false, eqm_None, true);
  EXPECT_EQ(m.Width(), 800);
  EXPECT_EQ(m.Height(), 60);
  EXPECT_LT(ColumnsMean(m, 0, 200), 40);
  EXPECT_GT(ColumnsMean(m, 600, 799), 200);
}

TEST(ToneMasks, LocalThresholdMarksWhatStandsOut) {
  TBitmap b;
  // The map is of weighted gray, the pixel's own level the mean of its channels: both 100 here.
  Solid(b, pf24bit, 30, 30, {100});
  TBEMask m;
  m.GetFromBMPLocalThreshold(&b, 3, false, eqm_None, true);
  ASSERT_EQ(m.Width(), 30);  // never downsampled
  EXPECT_DOUBLE_EQ(ColumnsMean(m, 0, 29), 0);
  m.GetFromBMPLocalThreshold(&b, 3, true, eqm_None, false);
  EXPECT_DOUBLE_EQ(ColumnsMean(m, 0, 29), 255);
  // A bright dot on the flat field: |v - w| / (w + v + 1) is largest there.
  uint8_t* p = Px(b, 15, 15);
  p[0] = p[1] = p[2] = 250;
  m.GetFromBMPLocalThreshold(&b, 3, false, eqm_None, false);
  EXPECT_GT(m.GetValue(15, 15), 100);
  EXPECT_LT(m.GetValue(2, 2), 5);
  // An 8-bit picture is its own gray.
  TBitmap g;
  Solid(g, pf8bit, 12, 12, {77});
  m.GetFromBMPLocalThreshold(&g, 2, false, eqm_None, false);
  EXPECT_EQ(m.Width(), 12);
  EXPECT_DOUBLE_EQ(ColumnsMean(m, 0, 11), 0);
}

TEST(ToneMasks, ToneRangeSelectsTheLevelsInRange) {
  TBitmap b;
  Halves(b, 200, 40, 30, 200);
  for (bool progressive : {false, true}) {
    TBEMask m;
    m.GetFromBMPToneRange(&b, progressive, 100, 255, 2, false, eqm_None, true);
    ASSERT_EQ(m.Width(), 200);
    EXPECT_LT(ColumnsMean(m, 0, 40), 5) << progressive;
    // The hard step selects the right half fully; the ramp at (200 - 100) / 155.
    EXPECT_GT(ColumnsMean(m, 160, 199), progressive ? 150 : 245) << progressive;
    m.GetFromBMPToneRange(&b, progressive, 100, 255, 2, true, eqm_None, true);
    EXPECT_GT(ColumnsMean(m, 0, 40), 250) << progressive;
  }
}

TEST(ToneMasks, MapsShowNoTileEdges) {
  TBitmap b;
  Halves(b, 300, 200, 40, 180);
  auto smooth = [](const TBEMask& m, const char* what) {
    int32_t worst = 0;
    for (int32_t y = 0; y + 1 < m.Height(); ++y)
      for (int32_t x = 0; x + 1 < m.Width(); ++x) {
        if (std::abs(x - 150) < 3) continue;  // the halves' own edge
        worst = std::max({worst, std::abs(m.GetValue(x + 1, y) - m.GetValue(x, y)),
                          std::abs(m.GetValue(x, y + 1) - m.GetValue(x, y))});
      }
    EXPECT_LE(worst, 3) << what;
  };
  TBEMask m;
  m.GetFromBMPShadows(&b, 8, false, eqm_None, false);
  EXPECT_GT(ColumnsMean(m, 0, 50), ColumnsMean(m, 250, 299));
  smooth(m, "shadows");
  m.GetFromBMPMidtones(&b, 8, false, eqm_None, false);
  smooth(m, "midtones");
  m.GetFromBMPShadows_Midtones(&b, 8, false, eqm_None, false);
  smooth(m, "shadows and midtones");
  m.GetFromBMPHilights(&b, 8, false, eqm_None, false);
  EXPECT_LT(ColumnsMean(m, 0, 50), ColumnsMean(m, 250, 299));
  smooth(m, "highlights");
}

TEST(ToneMasks, ToneMapsAndZones) {
  TBitmap flat;
  Solid(flat, pf24bit, 40, 30, {100});
  TBitmap map;
  BE_GetToneMap(&flat, map, 3, 50, false, false);
  ASSERT_EQ(map.PixelFormat(), pf8bit);
  ASSERT_EQ(map.Width(), 40);
  // The weighted gray of (100, 100, 100): 7 + 64 + 29.
  EXPECT_EQ(Px(map, 20, 15)[0], 100);
  BE_GetToneMap(&flat, map, 3, 50, true, false);
  EXPECT_EQ(Px(map, 20, 15)[0], 155);

  // Amount 100 blurs by 3 tiles, amount 0 by 8: the sharper map keeps more of the two halves.
  TBitmap b;
  Halves(b, 200, 40, 20, 230);
  TBitmap soft, sharp;
  BE_GetToneMap(&b, soft, 2, 0, false, false);
  BE_GetToneMap(&b, sharp, 2, 100, false, false);
  EXPECT_GT(Px(sharp, 190, 20)[0] - Px(sharp, 10, 20)[0], Px(soft, 190, 20)[0] - Px(soft, 10, 20)[0]);

  // Four zones of 63 levels: 100 lies in 63..126, whose value is 94.
  BE_GetToneMap_DiscreteZones(&flat, map, 4, false);
  EXPECT_EQ(Px(map, 20, 15)[0], 94);
  TBEMask m;
  m.Define(1, 1, 7, 8, 0);
  m.GetFromBMPToneMapped_DiscreteZones(&flat, 4, false, eqm_None);
  EXPECT_EQ(m.X1(), 7);  // placement kept
  EXPECT_EQ(m.X2(), 46);
  EXPECT_EQ(m.GetValue(3, 3), 94);
  m.GetFromBMPToneMapped(&flat, 3, 50, false, eqm_None, false);
  EXPECT_EQ(m.Y1(), 8);
  EXPECT_EQ(m.GetValue(3, 3), 100);
  // A failing map (no zones) reaches the caller and leaves the mask as it was.
  const TbeMaskarray kept = m.Values();
  EXPECT_THROW(m.GetFromBMPToneMapped_DiscreteZones(&flat, 0, false, eqm_None), EBitmapEditorError);
  EXPECT_EQ(m.Values(), kept);
  EXPECT_EQ(m.X2(), 46);
}

TEST(ToneMasks, VariationAndContrastMasksAreStretched) {
  TBitmap b;
  Halves(b, 200, 40, 30, 220);
  TBEMask m;
  // The local mean stretched to 0..255: the dark half low, the bright half high.
  m.GetFromBMPContrast(&b, 2, false, eqm_None, false);
  EXPECT_LT(ColumnsMean(m, 0, 30), 20);
  EXPECT_GT(ColumnsMean(m, 170, 199), 235);
  TBitmap busy;
  FlatAndBusy(busy, 200, 40);
  m.GetFromBMPHueVar(&busy, 2, false, eqm_None, false);
  EXPECT_LT(ColumnsMean(m, 0, 30), 40);
  EXPECT_GT(ColumnsMean(m, 170, 199), 215);
}
