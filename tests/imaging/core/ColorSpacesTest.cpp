#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ColorSpaces.h"

namespace {

struct HsvCase {
  uint8_t R, G, B;
  float H, S, V;
};

struct HslCase {
  uint8_t R, G, B;
  float H, L, S;
};

}  // namespace

TEST(ColorSpaces, RGBToHSVReferenceColours) {
  const HsvCase cases[] = {
      {255, 0, 0, 0.0f, 1.0f, 1.0f},
      {0, 0, 255, 240.0f, 1.0f, 1.0f},
      {0, 255, 0, 120.0f, 1.0f, 1.0f},
      {255, 0, 255, 300.0f, 1.0f, 1.0f},  // red tested first: -60 + 360
      {100, 50, 25, 20.0f, 0.75f, 100.0f / 255},
      {0, 0, 0, 0.0f, 0.0f, 0.0f},
      {90, 90, 90, 0.0f, 0.0f, 90.0f / 255},
  };
  for (const auto& c : cases) {
    float H = -1, S = -1, V = -1;
    RGBToHSV(c.R, c.G, c.B, H, S, V);
    EXPECT_NEAR(H, c.H, 1e-4) << int(c.R) << "," << int(c.G) << "," << int(c.B);
    EXPECT_NEAR(S, c.S, 1e-6);
    EXPECT_NEAR(V, c.V, 1e-6);
  }
  float H, S, V;
  PackedRGBToHSV(0x643219, H, S, V);  // red in bits 16..23
  EXPECT_NEAR(H, 20.0f, 1e-4);
  EXPECT_NEAR(S, 0.75f, 1e-6);
}

TEST(ColorSpaces, HSVToRGBEdges) {
  uint8_t R = 1, G = 2, B = 3;
  HSVToRGB(R, G, B, -10.0f, 0.5f, 0.5f);  // hue out of range: nothing written
  EXPECT_EQ(R, 1);
  EXPECT_EQ(G, 2);
  EXPECT_EQ(B, 3);
  HSVToRGB(R, G, B, 400.0f, 0.5f, 0.5f);
  EXPECT_EQ(R, 1);
  HSVToRGB(R, G, B, 360.0f, 1.0f, 1.0f);  // 360 reads as 0
  EXPECT_EQ(R, 255);
  EXPECT_EQ(G, 0);
  EXPECT_EQ(B, 0);
  HSVToRGB(R, G, B, 10.0f, 0.0f, 0.5f);  // grey: 127.5 rounds half to even
  EXPECT_EQ(R, 128);
  EXPECT_EQ(G, 128);
  EXPECT_EQ(B, 128);
  TRGBTriple t{};
  HSVToTriple(t, 20.0f, 0.75f, 100.0f / 255);
  EXPECT_EQ(t.rgbtRed, 100);
  EXPECT_EQ(t.rgbtGreen, 50);
  EXPECT_EQ(t.rgbtBlue, 25);
}

TEST(ColorSpaces, RGBToHSLReferenceColours) {
  const HslCase cases[] = {
      {128, 128, 128, 0.0f, 128.0f / 255, 0.0f},
      {255, 0, 0, 0.0f, 0.5f, 1.0f},
      {100, 50, 25, 20.0f, 125.0f / 510, 0.6f},        // L < 0.5
      {25, 50, 100, 220.0f, 125.0f / 510, 0.6f},       // blue is the maximum
      {200, 220, 100, 70.0f, 160.0f / 255, 120.0f / 190},  // L >= 0.5, green maximum
  };
  for (const auto& c : cases) {
    float H = -1, L = -1, S = -1;
    RGBToHSL(c.R, c.G, c.B, H, L, S);
    EXPECT_NEAR(H, c.H, 1e-4) << int(c.R) << "," << int(c.G) << "," << int(c.B);
    EXPECT_NEAR(L, c.L, 1e-6);
    EXPECT_NEAR(S, c.S, 1e-6);
    uint8_t R, G, B;
    HSLToRGB(R, G, B, c.H, c.L, c.S);
    EXPECT_EQ(R, c.R);
    EXPECT_EQ(G, c.G);
    EXPECT_EQ(B, c.B);
  }
  float r, g, b;
  HSLToRGBf(r, g, b, 123.0f, 0.3f, 0.0f);  // no saturation: every channel is L
  EXPECT_EQ(r, 0.3f);
  EXPECT_EQ(g, 0.3f);
  EXPECT_EQ(b, 0.3f);
  EXPECT_FLOAT_EQ(HueToChannel(-300.0f, 1.0f, 0.0f), 1.0f);  // -300 + 360 = 60
  EXPECT_FLOAT_EQ(HueToChannel(390.0f, 1.0f, 0.0f), 0.5f);   // 30
  EXPECT_FLOAT_EQ(HueToChannel(210.0f, 1.0f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(HueToChannel(300.0f, 1.0f, 0.25f), 0.25f);
}

TEST(ColorSpaces, HSVAndHSLRoundTripsAreExact) {
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 13) {
        float H, S, V, L;
        uint8_t R, G, B;
        RGBToHSV(r, g, b, H, S, V);
        HSVToRGB(R, G, B, H, S, V);
        ASSERT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{r, g, b})) << "HSV";
        RGBToHSL(r, g, b, H, L, S);
        HSLToRGB(R, G, B, H, L, S);
        ASSERT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{r, g, b})) << "HSL";
      }
}

TEST(ColorSpaces, YCbCr) {
  float Y, Cr, Cb;
  RGBToYCbCr(255, 0, 0, Y, Cr, Cb);
  EXPECT_NEAR(Y, 65.535f, 1e-4);  // no offsets
  EXPECT_NEAR(Cr, 111.945f, 1e-4);
  EXPECT_NEAR(Cb, -37.74f, 1e-4);
  RGBToYCbCr(255, 255, 255, Y, Cr, Cb);
  EXPECT_NEAR(Y, 219.045f, 1e-4);
  EXPECT_NEAR(Cr, 0.0f, 1e-4);
  EXPECT_NEAR(Cb, 0.0f, 1e-4);

  uint8_t R, G, B;
  YCbCrToRGB(R, G, B, 0.0f, -50.0f, 0.0f);  // negative results clamp to 0
  EXPECT_EQ(R, 0);
  EXPECT_EQ(G, 41);  // 40.65
  EXPECT_EQ(B, 0);
  YCbCrToRGB(R, G, B, 240.0f, 0.0f, 60.0f);  // and large ones to 255
  EXPECT_EQ(B, 255);

  // The coefficients are rounded to three places, so a round trip is close but not exact.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 13) {
        RGBToYCbCr(r, g, b, Y, Cr, Cb);
        YCbCrToRGB(R, G, B, Y, Cr, Cb);
        ASSERT_LE(std::abs(R - r), 2);
        ASSERT_LE(std::abs(G - g), 2);
        ASSERT_LE(std::abs(B - b), 2);
      }
}

TEST(ColorSpaces, LuminanceAndScaling) {
  TRGBTriple t{};
  MakeRGBTriple(1, 2, 3, t);
  EXPECT_EQ(t.rgbtRed, 1);
  EXPECT_EQ(t.rgbtBlue, 3);
  EXPECT_EQ(RGBLightnessByte(10, 200, 51), 105);
  EXPECT_EQ(RGBToMixedLum(100, 150, 200), 140);  // (85 * 139 + 15 * 150) div 100
  EXPECT_EQ(RGBToMixedLum(255, 255, 255), 255);
  EXPECT_FLOAT_EQ(MixedLumCoefs.Red, 0.29f);
  EXPECT_FLOAT_EQ(ColorizeLumCoefs.Red, 0.11f);
  EXPECT_FLOAT_EQ(ColorizeLumCoefs.Blue, 0.33f);

  EXPECT_EQ(AdjustGrayBySaturation(100, 255, 0, 0), 100);    // L = 0.5
  EXPECT_EQ(AdjustGrayBySaturation(100, 200, 220, 100), 96);  // 95.975
  EXPECT_EQ(AdjustGrayBySaturation(255, 100, 50, 25), 255);   // 274.5 capped

  uint8_t R = 100, G = 100, B = 100;
  ScaleRGBByRatio(R, G, B, 3, 2);
  EXPECT_EQ(R, 150);
  EXPECT_EQ(B, 150);
  R = 50, G = 60, B = 70;
  ScaleRGBByRatio(R, G, B, 3, 0);  // e <= 0 counts as 1
  EXPECT_EQ(R, 150);
  EXPECT_EQ(G, 180);
  EXPECT_EQ(B, 210);
  R = 5, G = 7, B = 200;
  ScaleRGBByRatio(R, G, B, 1, 2);  // 2.5 and 3.5 round half to even
  EXPECT_EQ(R, 2);
  EXPECT_EQ(G, 4);
  EXPECT_EQ(B, 100);
  R = 200;
  ScaleRGBByRatio(R, G, B, 3, 2);
  EXPECT_EQ(R, 255);
}

TEST(ColorSpaces, HueRangeWeight) {
  // The colour itself weighs 1; the window's sine, the saturation and lightness distances scale
  // it down from there (the raw sum over its 0.7 at an exact match, at most 1).
  // Tolerance 1: a window of +-1 degree; grey (H 0) sits in the middle of a window around 0.
  EXPECT_EQ(HueRangeWeight(128, 128, 128, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f), 1.0f);
  EXPECT_EQ(HueRangeWeight(128, 128, 128, 180.0f, 0.0f, 0.5f, 1.0f, 1.0f), 0.0f);
  EXPECT_EQ(HueRangeWeight(128, 128, 128, 3.0f, 0.0f, 0.5f, 1.0f, 1.0f), 0.0f);
  // ...but far from a saturated reference it weighs next to nothing.
  EXPECT_NEAR(HueRangeWeight(128, 128, 128, 0.0f, 1.0f, 0.5f, 1.0f, 1.0f), 0.3 * (128.0 / 255 - 0.5) / 0.7, 1e-5);
  // Tolerance 0.5: half-width 71 degrees; a window around 0 wraps past 360.
  EXPECT_EQ(HueRangeWeight(255, 0, 0, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f), 1.0f);
  EXPECT_NEAR(HueRangeWeight(100, 50, 25, 0.0f, 0.6f, 125.0f / 510, 0.5f, 1.0f),
              std::sin(91.0 * 3.141592653589793 / 142.0), 1e-5);
  EXPECT_EQ(HueRangeWeight(0, 255, 0, 120.0f, 1.0f, 0.5f, 0.5f, 1.0f), 1.0f);
  // Saturation and lightness distances weigh in.
  EXPECT_NEAR(HueRangeWeight(0, 255, 0, 120.0f, 0.5f, 0.0f, 0.5f, 2.0f), 0.3 * 0.5 / 0.7, 1e-5);
}
