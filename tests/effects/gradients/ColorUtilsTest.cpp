#include <gtest/gtest.h>

#include "effects/gradients/PrismaColorUtils.h"

TEST(PrismaColorUtils, HueToColorAtTheSixthsOfTheTurn) {
  struct Case {
    int32_t Hue;
    uint32_t Color;  // red in bits 16-23
  } cases[] = {{0, 0xFF0000}, {10922, 0xFFFF00}, {21845, 0x00FF00}, {43690, 0x0000FF}, {65535 + 1, 0xFF0000}};
  for (const Case& c : cases) EXPECT_EQ(HueToColor(c.Hue), c.Color) << c.Hue;
  const TPrismaColor64 g = HueToColor64(21845);
  EXPECT_EQ(g, (TPrismaColor64{0, 65280, 0, 0}));
}

TEST(PrismaColorUtils, HSBRoundsGreysAndKeepsHueOfSaturatedColours) {
  int32_t h, s, b;
  ColorToHSB(0x808080, h, s, b);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(b, 0x80 << 8);
  ColorToHSB(0, h, s, b);
  EXPECT_EQ(b, 0);
  // Saturation 0 gives a grey of brightness x 4080 shr 20.
  EXPECT_EQ(HSBToColor(12345, 0, 40000), 0x9B9B9Bu);
  // Pure primaries survive the way there and back (greys lose a step: 65280 x 4080 shr 20 is 254).
  for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
    ColorToHSB(c, h, s, b);
    EXPECT_EQ(HSBToColor(h, s, b), c) << std::hex << c;
  }
  // Magenta sits between red (0) and blue (43690), the short way round.
  ColorToHSB(0xFF00FF, h, s, b);
  EXPECT_NEAR(h, 54613, 2);
}

TEST(PrismaColorUtils, MixSwapIntensityContrast) {
  EXPECT_EQ(MixColors(0x10203040, 0xF0E0D0C0, 0), 0x10203040u);
  EXPECT_EQ(MixColors(0x10203040, 0xF0E0D0C0, 256), 0xF0E0D0C0u);
  EXPECT_EQ(MixColors(0x00000000, 0xFF000000, 128), 0x7F000000u);  // alpha mixes like the colours
  EXPECT_EQ(SwapRedBlue(0xAA112233), 0xAA332211u);
  EXPECT_EQ(ColorIntensity(0xFFFFFF), 255);
  // Intensity exactly 128 (77 x 255 + 151 x 90 + 28 x 225 = 32768 + ...).
  uint32_t c128 = 0;
  for (uint32_t g = 0; g < 256 && !c128; ++g)
    if (ColorIntensity(MakeRGBColor(255, static_cast<int32_t>(g), 0)) == 128) c128 = MakeRGBColor(255, static_cast<int32_t>(g), 0);
  ASSERT_NE(c128, 0u);
  EXPECT_EQ(ContrastColor(c128), 0u);
  EXPECT_EQ(ContrastColor(0x101010), 16777215u);
}
