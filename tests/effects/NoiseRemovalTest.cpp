// The editor's noise removal.
#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"

using namespace befix;

TEST(NoiseRemoval, RGBNoiseMixesWithTheBlurOnlyWhereItIsClose) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf24bit, 20, 20, {100});
  const auto flat = Bytes(b);
  ed._RemoveRGBNoise(&b, Whole(b), 1.0f);
  EXPECT_EQ(Bytes(b), flat);  // a pixel equal to its blur stays
  Px(b, 6, 6)[2] = 110;   // faint noise: pulled towards the blur
  Px(b, 13, 13)[2] = 200;  // a real feature: kept
  ed._RemoveRGBNoise(&b, Whole(b), 1.0f);
  EXPECT_LT(Px(b, 6, 6)[2], 110);
  EXPECT_GE(Px(b, 6, 6)[2], 100);
  EXPECT_EQ(Px(b, 13, 13)[2], 200);
  // Fewer than 4 rows or columns: nothing.
  for (auto [w, h] : {std::pair{3, 10}, std::pair{10, 3}}) {
    TBitmap s;
    Pattern(s, pf24bit, w, h);
    const auto before = Bytes(s);
    ed._RemoveRGBNoise(&s, Whole(s), 2.0f);
    EXPECT_EQ(Bytes(s), before);
  }
}

TEST(NoiseRemoval, AutomaticSettings) {
  struct Case {
    tbe_RemoveNoise_Amount_Type Amount;
    float Preblur;
    double Sigma;
    uint32_t Size;
    int32_t Simplify;
    TBE_EdgeType Edge;
  };
  const Case cases[] = {
      {rna_Strong, 2.5625f, 35, 20, 70, et_gblurdiff},
      {rna_Normal, 5000 / 3000.0f + 1, 25, 15, 50, et_2},
      {rna_Subtle, 5000 / 2800.0f + 1, 20, 12, 30, et_2},
      {rna_verysubtle, 2.4706f, 15, 10, 10, et_2},
  };
  for (const Case& c : cases) {
    const TBE_RemoveNoiseSettings s = BE_RemoveNoiseAutoSettings(3000, 2000, c.Amount);
    EXPECT_NEAR(s.preblur_radius, c.Preblur, 1e-4);
    EXPECT_EQ(s.BilFilter_Sigma, c.Sigma);
    EXPECT_EQ(s.BilFilter_Size, c.Size);
    EXPECT_EQ(s.SimplifyFilter_amt, c.Simplify);
    EXPECT_EQ(s.EdgeType, c.Edge);
  }
  EXPECT_EQ(BE_RemoveNoiseAutoSettings(300, 200, rna_Strong).BilFilter_Size, 3u);
}

namespace {

// A flat grey of 120 with fixed noise: luminance noise moves all three channels together, colour
// noise moves them apart.
void NoisyFlat(TBitmap& b, int32_t W, int32_t H, bool colourNoise) {
  Solid(b, pf24bit, W, H, {120});
  uint32_t s = 12345;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = Px(b, x, y);
      for (int32_t c = 0; c < 3; ++c) {
        if (c == 0 || colourNoise) s = s * 1103515245u + 12345u;
        p[c] = static_cast<uint8_t>(120 + static_cast<int32_t>((s >> 16) % 25) - 12);
      }
    }
}

// Differences between horizontal neighbours, of one channel or of a channel against another.
int64_t Roughness(TBitmap& b, const TRect& r, int32_t c) {
  int64_t sum = 0;
  for (int32_t y = r.Top + 4; y <= r.Bottom - 4; ++y)
    for (int32_t x = r.Left + 4; x < r.Right - 4; ++x) sum += std::abs(Px(b, x, y)[c] - Px(b, x + 1, y)[c]);
  return sum;
}
int64_t ChannelSpread(TBitmap& b, const TRect& r) {
  int64_t sum = 0;
  for (int32_t y = r.Top + 4; y <= r.Bottom - 4; ++y)
    for (int32_t x = r.Left + 4; x <= r.Right - 4; ++x) sum += std::abs(Px(b, x, y)[0] - Px(b, x, y)[2]);
  return sum;
}

}  // namespace

TEST(NoiseRemoval, RemoveNoiseSmoothsTheFlatNoiseInsideTheRectangleOnly) {
  Tbitmapeditor ed;
  const TRect r = Rect(10, 8, 69, 51);
  auto outsideKept = [&](TBitmap& b, TBitmap& before) {
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x) {
        if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) continue;
        for (int32_t ch = 0; ch < 3; ++ch) ASSERT_EQ(Px(b, x, y)[ch], Px(before, x, y)[ch]) << x << "," << y;
      }
  };
  // Settings strong enough for this small picture (the automatic ones scale with the picture and
  // barely filter 80 x 60). The masks mix the smoothed copy in by how flat and edge-free each
  // pixel looks, so pure noise loses about a quarter of its grain.
  struct Case {
    tbe_RemoveNoiseType Type;
    bool ColourNoise;
  };
  for (const Case c : {Case{rn_Lum, false}, Case{rn_LumChroma, true}, Case{rn_Chroma, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    TBitmap b, before;
    NoisyFlat(b, 80, 60, c.ColourNoise);
    before.Assign(b);
    ed._RemoveNoise(&b, r, 2.0f, 35, 9, 255, et_2, c.Type);
    outsideKept(b, before);
    if (c.Type != rn_Chroma) {
      EXPECT_LT(Roughness(b, r, 1) * 5, Roughness(before, r, 1) * 4) << "grain down by a fifth";
    }
    if (c.Type == rn_Lum) {
      EXPECT_EQ(ChannelSpread(b, r), 0) << "grey noise stays grey: the luminance step invents no colour";
    } else {
      EXPECT_LT(ChannelSpread(b, r) * 5, ChannelSpread(before, r) * 4) << "colour noise down by a fifth";
    }
  }
  // The automatic strengths run the same steps.
  TBitmap b, before;
  NoisyFlat(b, 80, 60, true);
  before.Assign(b);
  ed._RemoveNoise_AUTO(&b, r, rn_LumChroma, rna_Strong);
  outsideKept(b, before);
  EXPECT_LT(Roughness(b, r, 1), Roughness(before, r, 1));
  EXPECT_LT(ChannelSpread(b, r), ChannelSpread(before, r));
}

TEST(NoiseRemoval, SelectiveBilateralMixesTheFilteredCopyInsideTheRectangle) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf32bit, 40, 30);
  for (int32_t y = 0; y < 30; ++y) Px(b, 3, y)[3] = 9;
  TBitmap before, filtered;
  before.Assign(b);
  const TRect r = Rect(2, 3, 30, 20);
  BE_CopyBitmapRect(filtered, b, r);
  ed._ImgSrc_BilateralFilter(&filtered, Whole(filtered), 9, 0, 20);
  ed._Selective_BilateralFilter(&b, r, 9, 0, 20, 50);
  bool changed = false;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t* p = Px(b, x, y);
      const uint8_t* o = Px(before, x, y);
      ASSERT_EQ(p[3], o[3]);
      const bool inside = x >= 2 && x <= 30 && y >= 3 && y <= 20;
      for (int32_t c = 0; c < 3; ++c) {
        if (!inside) {
          ASSERT_EQ(p[c], o[c]) << x << "," << y;
          continue;
        }
        // Between the picture and its filtered copy, as the mask mixes them.
        const uint8_t f = Px(filtered, x - 2, y - 3)[c];
        ASSERT_GE(p[c] + 1, std::min(o[c], f)) << x << "," << y;
        ASSERT_LE(p[c], std::max(o[c], f) + 1) << x << "," << y;
        changed = changed || p[c] != o[c];
      }
    }
  EXPECT_TRUE(changed);
}

TEST(NoiseRemoval, JpegArtefactsKeepFlatAreasAndTheFourthByte) {
  Tbitmapeditor ed;
  for (auto mode : {JaBig, JaSmall}) {
    TBitmap b;
    Solid(b, pf32bit, 18, 14, {60, 120, 180, 0});
    const auto flat = Bytes(b);
    ed._RemoveJpegArtefacts(&b, Rect(2, 2, 15, 11), mode);
    EXPECT_EQ(Bytes(b), flat);
    // Detail in a dark area is smoothed, and only inside the inclusive rectangle.
    Pattern(b, pf32bit, 18, 14);
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < 18; ++x) {
        for (int32_t c = 0; c < 3; ++c) Px(b, x, y)[c] = static_cast<uint8_t>(Px(b, x, y)[c] / 6);
        Px(b, x, y)[3] = 0;
      }
    TBitmap before;
    before.Assign(b);
    ed._RemoveJpegArtefacts(&b, Rect(2, 2, 15, 11), mode);
    EXPECT_NE(Bytes(b), Bytes(before));
    EXPECT_NE(Px(b, 15, 11)[0], Px(before, 15, 11)[0]);  // the right column and bottom row are in
    EXPECT_EQ(Px(b, 16, 12)[0], Px(before, 16, 12)[0]);
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < 18; ++x) ASSERT_EQ(Px(b, x, y)[3], 0);
  }
}

TEST(NoiseRemoval, ChromaticCorrectionPullsFringesToGray) {
  Tbitmapeditor ed;
  // A uniform colour is its own surroundings: weight 1, k = 0, so it keeps its colour.
  TBitmap b;
  Solid(b, pf24bit, 12, 12, {40, 90, 200});
  ed._ApplyChromaticAberration_Correction(&b, 1);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      ASSERT_EQ(Px(b, x, y)[0], 40);
      ASSERT_EQ(Px(b, x, y)[1], 90);
      ASSERT_EQ(Px(b, x, y)[2], 200);
    }
  // A red fringe on a blue field falls outside the surroundings' hue: it goes (nearly) gray.
  Solid(b, pf24bit, 12, 12, {200, 60, 40});
  std::fill_n(Px(b, 6, 6), 3, uint8_t{0});
  Px(b, 6, 6)[2] = 220;
  ed._ApplyChromaticAberration_Correction(&b, 1);
  EXPECT_LE(std::abs(Px(b, 6, 6)[2] - Px(b, 6, 6)[1]), 10);
  TBitmap g;
  Solid(g, pf8bit, 6, 6, {77});
  ed._ApplyChromaticAberration_Correction(&g, 1);
  EXPECT_EQ(Px(g, 2, 2)[0], 77);
}
