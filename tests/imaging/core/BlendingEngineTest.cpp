#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ColorSpaces.h"
#include "imaging/core/LabTable.h"
#include "imaging/core/ProgramRandom.h"

namespace {

using RGB = std::array<int, 3>;

RGB Blend(const TBlendingEngine& e, int mode, int opacity, RGB fg, RGB bg, int mix = 127) {
  uint8_t r, g, b;
  e.BlendPixels(mode, opacity, fg[0], fg[1], fg[2], bg[0], bg[1], bg[2], r, g, b, mix);
  return {r, g, b};
}

struct ModeCase {
  int mode;
  RGB expected;
};

// Background (200, 100, 60), foreground (60, 180, 240), full opacity; each value worked out by
// hand from the mode's formula.
const ModeCase kModeCases[] = {
    {0, {60, 180, 240}},   {1, {130, 140, 150}},  {2, {140, 80, 180}},   {3, {47, 70, 56}},
    {4, {213, 210, 244}},  {5, {130, 140, 151}},  {6, {177, 125, 100}},  {7, {60, 153, 200}},
    {8, {23, 166, 237}},   {9, {86, 168, 232}},   {10, {247, 170, 116}}, {11, {255, 255, 255}},
    {12, {22, 36, 48}},    {13, {158, 55, 49}},   {14, {61, 240, 255}},  {15, {65, 209, 255}},
    {16, {205, 122, 97}},  {17, {65, 199, 252}},  {18, {65, 205, 255}},  {19, {255, 255, 255}},
    {20, {60, 100, 60}},   {21, {200, 180, 240}}, {22, {95, 155, 185}},  {23, {40, 120, 160}},
    {25, {66, 122, 151}},  {26, {72, 184, 240}},  {27, {66, 182, 240}},  {29, {192, 89, 52}},
    {31, {94, 162, 195}},  {32, {190, 85, 49}},
};

}  // namespace

TEST(BlendingEngine, ChannelFormulas) {
  const auto none = std::make_unique<TBlendingEngine>(255, -1);  // no table: the formula serves
  const auto all = std::make_unique<TBlendingEngine>(255, -2);
  for (const TBlendingEngine* e : {none.get(), all.get()}) {
    EXPECT_EQ(e->BlendChannel(3, 255, 255, 128), 128);
    EXPECT_EQ(e->BlendChannel(19, 255, 200, 100), 255);
    EXPECT_EQ(e->BlendChannel(2, 255, 10, 250), 240);
    EXPECT_EQ(e->BlendChannel(0, 0, 77, 200), 77);
    EXPECT_EQ(e->BlendChannel(0, 128, 0, 255), 128);
    EXPECT_EQ(e->BlendChannel(11, 255, 3, 255), 255);   // Dodge, foreground 255
    EXPECT_EQ(e->BlendChannel(12, 255, 250, 0), 0);     // Burn, foreground 0
    EXPECT_EQ(e->BlendChannel(15, 255, 255, 0), 255);   // Glow, background 255
    EXPECT_EQ(e->BlendChannel(17, 255, 0, 255), 0);     // Freeze, background 0
    EXPECT_EQ(e->BlendChannel(6, 255, 200, 60), 177);   // no table, formula of Overlay
    EXPECT_EQ(e->BlendChannel(5, 255, 200, 60), 177);
    EXPECT_EQ(e->BlendChannel(28, 255, 200, 60), 200);  // whole-pixel mode: the background
    EXPECT_EQ(e->BlendChannel(40, 255, 200, 60), 200);  // unknown mode too
    EXPECT_EQ(e->BlendChannel(3, 128, 200, 60), 123);   // (128 * 47 + 127 * 200) / 255
  }
  EXPECT_FALSE(none->LUTInitialiazed(3));
  EXPECT_TRUE(all->LUTInitialiazed(3));
  EXPECT_FALSE(all->LUTInitialiazed(6));
  EXPECT_FALSE(all->LUTInitialiazed(25));
  EXPECT_TRUE(all->LUTInitialiazed(24));  // background-only table
  EXPECT_EQ(all->GetLUT(3)[255 * 256 + 128], 128);
  EXPECT_EQ(all->GetLUT(7)[200 * 256 + 10], 200);
  EXPECT_EQ(all->GetLUT(33), nullptr);

  const auto one = std::make_unique<TBlendingEngine>(255, 12);
  EXPECT_TRUE(one->LUTInitialiazed(12));
  EXPECT_FALSE(one->LUTInitialiazed(11));
}

TEST(BlendingEngine, EveryModeOnAReferencePair) {
  const auto all = std::make_unique<TBlendingEngine>(255, -2);
  for (const auto& c : kModeCases)
    EXPECT_EQ(Blend(*all, c.mode, 255, {60, 180, 240}, {200, 100, 60}), c.expected) << "mode " << c.mode;
  // Chroma: worked out from the HSL and YCbCr formulas step by step.
  EXPECT_EQ(Blend(*all, 28, 255, {180, 110, 70}, {200, 100, 60}), (RGB{182, 108, 68}));
  EXPECT_EQ(Blend(*all, 28, 255, {140, 120, 110}, {120, 130, 140}), (RGB{141, 124, 116}));
  // Hue with a grey foreground takes hue 0 and keeps the background's saturation and lightness.
  const RGB hue = Blend(*all, 7, 255, {90, 90, 90}, {200, 100, 60});
  float H, L, S, Hb, Lb, Sb;
  RGBToHSL(hue[0], hue[1], hue[2], H, L, S);
  RGBToHSL(200, 100, 60, Hb, Lb, Sb);
  EXPECT_NEAR(H, 0.0f, 0.5f);
  EXPECT_NEAR(S, Sb, 0.01f);
  EXPECT_NEAR(L, Lb, 0.01f);
}

TEST(BlendingEngine, Colorize3KeepsTheBackgroundLightness) {
  const auto e = std::make_unique<TBlendingEngine>(255, -2);
  // A grey foreground (a = b = 0) gives the grey of the background's lightness.
  const RGB grey = Blend(*e, 24, 255, {128, 128, 128}, {200, 100, 60});
  EXPECT_NEAR(grey[0], grey[1], 1);
  EXPECT_NEAR(grey[1], grey[2], 1);
  TSingleTriple labIn, labOut;
  RGBToLab({200 / 255.0f, 100 / 255.0f, 60 / 255.0f}, labIn);
  RGBToLab({grey[0] / 255.0f, grey[1] / 255.0f, grey[2] / 255.0f}, labOut);
  EXPECT_NEAR(labOut[0], labIn[0], 0.5);
  // The same colour over itself stays itself.
  const RGB same = Blend(*e, 24, 255, {200, 100, 60}, {200, 100, 60});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(same[i], (RGB{200, 100, 60})[i], 1);
}

TEST(BlendingEngine, OpacityIsAppliedOnceWithOrWithoutTables) {
  const auto none = std::make_unique<TBlendingEngine>(255, -1);
  const auto all = std::make_unique<TBlendingEngine>(255, -2);
  const RGB fg{60, 180, 240}, bg{200, 100, 60};
  // Table mode at half opacity: bg + 128 * (r - bg) / 255, truncating toward zero.
  EXPECT_EQ(Blend(*all, 3, 128, fg, bg), (RGB{124, 85, 58}));
  EXPECT_EQ(Blend(*none, 3, 128, fg, bg), (RGB{124, 85, 58}));
  // Modes computed per pixel take the opacity once too.
  EXPECT_EQ(Blend(*all, 6, 128, fg, bg), (RGB{189, 112, 80}));
  for (int mode = 0; mode < BlendModeCount; ++mode) {
    if (mode == 30) continue;  // Dissolve draws from the generator
    EXPECT_EQ(Blend(*all, mode, 0, fg, bg), bg) << "mode " << mode;
    for (int o : {1, 77, 128, 254, 255})
      for (const RGB& f : {fg, RGB{0, 255, 17}, RGB{255, 255, 255}})
        for (const RGB& b : {bg, RGB{0, 0, 0}, RGB{255, 3, 128}})
          ASSERT_EQ(Blend(*all, mode, o, f, b), Blend(*none, mode, o, f, b)) << "mode " << mode << " opacity " << o;
  }
  // A table built later gives what the formula gave.
  for (int b = 0; b < 256; b += 5)
    for (int f = 0; f < 256; f += 3)
      for (int mode = 0; mode < 22; ++mode)
        ASSERT_EQ(all->BlendChannel(mode, 200, b, f), none->BlendChannel(mode, 200, b, f));
}

TEST(BlendingEngine, OpacityBase) {
  // Opacity 50 of base 100 mixes halfway, then the base scales the result: 130 * 100 / 255.
  const auto e = std::make_unique<TBlendingEngine>(100, 0);
  EXPECT_EQ(Blend(*e, 0, 50, {60, 60, 60}, {200, 200, 200}), (RGB{50, 50, 50}));
  EXPECT_EQ(Blend(*e, 0, 100, {60, 60, 60}, {200, 200, 200}), (RGB{23, 23, 23}));  // 60 * 100 / 255
}

TEST(BlendingEngine, MixedHardlightUsesTheMixAmount) {
  const auto e = std::make_unique<TBlendingEngine>(255, -2);
  // Mix 0 is Normal, mix 255 is HardLight.
  EXPECT_EQ(Blend(*e, 31, 255, {60, 180, 240}, {200, 100, 60}, 0), (RGB{60, 180, 240}));
  EXPECT_EQ(Blend(*e, 31, 255, {60, 180, 240}, {200, 100, 60}, 255), (RGB{86, 168, 232}));
  // Mix 127 at half opacity: the mode's result, mixed with the background once.
  EXPECT_EQ(Blend(*e, 31, 128, {60, 180, 240}, {200, 100, 60}), (RGB{147, 131, 127}));
}

TEST(BlendingEngine, DissolveDrawsFromTheProgramGenerator) {
  const auto e = std::make_unique<TBlendingEngine>(255, -2);
  // Seed 12345 -> 1655067934; n = high 32 bits of seed * 255 = 98; q = 1, so e = 98.
  SetRandSeed(12345);
  EXPECT_EQ(Blend(*e, 30, 255, {60, 180, 240}, {200, 100, 60}), (RGB{146, 130, 129}));
  EXPECT_EQ(RandSeed(), 1655067934u);
  // Opacity 0 draws n = 0 (the seed still moves on): e = (1 - q) * 255 with q = 3 / 101.
  EXPECT_EQ(Blend(*e, 30, 0, {110, 100, 100}, {100, 100, 100}), (RGB{109, 100, 100}));
  EXPECT_EQ(RandSeed(), 1655067934u * 134775813u + 1u);
  // Equal colours: q = 0, so the foreground is mixed by 255 - n.
  EXPECT_EQ(Blend(*e, 30, 0, {100, 100, 100}, {100, 100, 100}), (RGB{100, 100, 100}));
}

TEST(BlendingEngine, ModeNames) {
  const auto e = std::make_unique<TBlendingEngine>(255, -1);
  TStringList names;
  names.Add("old");
  e->FillBlendModeNames(names, 32);
  ASSERT_EQ(names.Count(), 32);
  EXPECT_EQ(names.Strings(0), "Normal");
  EXPECT_EQ(names.Strings(8), "Hue Sat.");
  EXPECT_EQ(names.Strings(25), "Red Eye");
  EXPECT_EQ(names.Strings(27), "Keep Half Saturation");
  EXPECT_EQ(names.Strings(31), "MixedHardlight");
  e->FillBlendModeNames(names, 34);
  ASSERT_EQ(names.Count(), 34);
  EXPECT_EQ(names.Strings(32), "");
  EXPECT_EQ(names.Strings(33), "");
}
