#include <gtest/gtest.h>

#include "PixFixtures.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

using pixtest::Flat;
using pixtest::Px;
using pixtest::Same;
using pixtest::TRgb;
using pixtest::Varied;

namespace {

struct TLight {
  int32_t Type = 0;
  int32_t Fading = 20;
  int32_t Global = 0;
  TBlendLightMode Mode = blLight_Normal;
  TLightStudio_Info_EllipticSpot Spot{20, 10, 30};
  TLightStudio_Info_DoubleBeam Beam{3, 10, 0};
  TLightStudio_Info_SNova Nova{10, 40, 60};
  void Run(Tmypix& pix, TBitmap& b, int32_t xc, int32_t yc) const {
    pix.lightstudio(Type, b, 0, 0, b.Width(), b.Height(), xc, yc, RGB(255, 200, 100), 80, 60, Fading, Mode, Global,
                    Spot, Beam, Nova);
  }
};

}  // namespace

TEST(PixLightStudio, FadingHundredLeavesThePictureAndTheSpotCentreIsFullyLit) {
  Tmypix pix;
  // (The other blend modes mix the picture with itself, so only the normal mode keeps it.)
  for (int32_t type = 0; type <= 3; ++type) {
    TBitmap b, orig;
    Varied(b, 21, 15);
    Varied(orig, 21, 15);
    TLight l;
    l.Type = type;
    l.Fading = 100;
    l.Run(pix, b, 10, 7);
    EXPECT_TRUE(Same(b, orig)) << type;
  }
  // Spot centre: C = 1, so the light colour and luminance go fully in; far away nothing changes.
  TBitmap b;
  Flat(b, 41, 41, {50, 50, 50});
  TLight l;
  l.Run(pix, b, 20, 20);
  const TRgb c = Px(b, 20, 20);
  EXPECT_GT(c[0], 200);
  EXPECT_EQ(Px(b, 0, 0), (TRgb{50, 50, 50}));
  // A negative global light darkens the unlit corner by its full amount.
  Flat(b, 41, 41, {50, 50, 50});
  l.Global = -30;
  l.Run(pix, b, 20, 20);
  EXPECT_EQ(Px(b, 0, 0), (TRgb{20, 20, 20}));
}

TEST(PixLightStudio, DoubleBeamAtNinetyDegreesLightsAVerticalBand) {
  Tmypix pix;
  for (int32_t angle : {90, -90}) {
    TBitmap b;
    Flat(b, 41, 41, {40, 40, 40});
    TLight l;
    l.Type = 1;
    l.Beam.angle_degr = angle;
    l.Run(pix, b, 20, 20);
    EXPECT_NE(Px(b, 20, 2), (TRgb{40, 40, 40})) << angle;   // along the band
    EXPECT_EQ(Px(b, 2, 20), (TRgb{40, 40, 40})) << angle;   // across it
  }
}

TEST(PixLightStudio, SupernovaRaysComeFromTheProgramGenerator) {
  Tmypix pix;
  TLight l;
  l.Type = 2;
  TBitmap a, b;
  Flat(a, 61, 61, {30, 30, 30});
  Flat(b, 61, 61, {30, 30, 30});
  SetRandSeed(1234);
  l.Run(pix, a, 30, 30);
  const uint32_t after = RandSeed();
  EXPECT_NE(after, 1234u);  // drawn, never reseeded
  l.Run(pix, b, 30, 30);
  EXPECT_FALSE(Same(a, b));  // two calls, different rays
  TBitmap c;
  Flat(c, 61, 61, {30, 30, 30});
  SetRandSeed(1234);
  l.Run(pix, c, 30, 30);
  EXPECT_TRUE(Same(a, c));  // the same seed, the same rays

  // Ray counts that would divide by zero or wrap around nothing give no light.
  for (TLightStudio_Info_SNova bad : {TLightStudio_Info_SNova{10, 40, 0}, TLightStudio_Info_SNova{10, 0, 60},
                                      TLightStudio_Info_SNova{10, 40, -5}}) {
    for (int32_t type : {2, 3}) {
      TBitmap d, o;
      Varied(d, 21, 15);
      Varied(o, 21, 15);
      TLight n;
      n.Type = type;
      n.Nova = bad;
      n.Run(pix, d, 10, 7);
      EXPECT_TRUE(Same(d, o)) << type;
    }
  }
}

TEST(PixText, GetTextsizeSwapsTheSidesAtNinetyDegrees) {
  Tmypix pix;
  int32_t w0 = 0, h0 = 0, w90 = 0, h90 = 0;
  pix.GetTextsize(w0, h0, "Wide text", 0, 0, -20, "DejaVu Sans");
  pix.GetTextsize(w90, h90, "Wide text", 90, 0, -20, "DejaVu Sans");
  EXPECT_GT(w0, h0);
  EXPECT_NEAR(w90, h0, 1);
  EXPECT_NEAR(h90, w0, 1);
}
