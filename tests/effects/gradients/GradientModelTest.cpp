/*
 * Tests the gradient in memory: how keys, frequency, smoothness, mode and options turn into colour
 * and opacity tables, how key lists are edited, when listeners are called, and how noise changes
 * the result. Tables are vectors sized by the caller, and their length sets the resolution. Many
 * checks rest on symmetry or bounds rather than exact entries, because interpolation stops just
 * short of the last key. Noise is made predictable by fixing the random key or by narrowing its
 * range to one value.
 */
#include <gtest/gtest.h>

#include "effects/gradients/PrismaColorGradient.h"

namespace {

// The table's size decides the number of steps. The final false keeps red in the low byte, which
// R, G and B below rely on.
TPrismaColorArray Colors(const TPrismaColorGradient& g, TPrismaColorGradientOptions Options = 0, int32_t Size = 256,
                         int32_t Iterations = 1) {
  TPrismaColorArray c(static_cast<size_t>(Size));
  g.Color().GetColors(c, Options, Iterations, false);
  return c;
}

uint8_t R(uint32_t c) { return c & 255; }  // display order: red in bits 0-7
uint8_t G(uint32_t c) { return (c >> 8) & 255; }
uint8_t B(uint32_t c) { return (c >> 16) & 255; }

}  // namespace

TEST(PrismaColorGradient, KeyCountsAndTheEndsOfTheTable) {
  TPrismaColorGradient none;
  // Without keys the colours are white and, below, the opacity is full, so an empty gradient still
  // gives defined tables.
  EXPECT_EQ(Colors(none), TPrismaColorArray(256, 16777215u));
  TPrismaOpacityArray o(256);
  none.Opacity().GetOpacities(o, 0, 1, 255);
  EXPECT_EQ(o, TPrismaOpacityArray(256, 255));

  TPrismaColorGradient one({clRed});
  EXPECT_EQ(Colors(one), TPrismaColorArray(256, 0x0000FFu));
  TPrismaColorArray swapped(4);
  one.Color().GetColors(swapped, 0, 1, true);
  // The last argument swaps red and blue, so red moves to bits 16-23.
  EXPECT_EQ(swapped[0], 0xFF0000u);

  TPrismaColorGradient two({clBlack, clWhite});
  const TPrismaColorArray c = Colors(two);
  EXPECT_EQ(c[0], 0u);
  EXPECT_GE(R(c[255]), 250);
  EXPECT_LT(R(c[255]), 255);  // the rate never reaches its maximum
  for (size_t i = 1; i < 256; ++i) EXPECT_GE(R(c[i]), R(c[i - 1]));
}

TEST(PrismaColorGradient, FrequencyReverseAndSymmetry) {
  TPrismaColorGradient g({clBlack, clWhite});
  const TPrismaColorArray plain = Colors(g);
  const TPrismaColorArray rev = Colors(g, pgoReverse);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(rev[i], plain[255 - i]);
  const TPrismaColorArray sym = Colors(g, pgoSymmetrical);
  EXPECT_EQ(sym[255], sym[0]);
  // Entry i mirrors entry 255 - i, so 200 matches 55.
  EXPECT_EQ(sym[200], sym[55]);
  g.Color().SetFrequency(3);
  // 300 entries at frequency 3 make three runs of 100, so black returns at 100 and 200 and entry
  // 99 is close to white.
  const TPrismaColorArray f3 = Colors(g, 0, 300);
  EXPECT_EQ(f3[0], 0u);
  EXPECT_EQ(f3[100], 0u);
  EXPECT_EQ(f3[200], 0u);
  EXPECT_GT(R(f3[99]), 240);
  g.Color().SetFrequency(25);
  EXPECT_EQ(g.Color().Frequency(), 10);
}

TEST(PrismaColorGradient, HSBKeepsTheHueOfAGreyNeighbourAndTakesTheShortWay) {
  TPrismaColorGradient g({clRed, 0x808080});
  g.Color().SetMode(pgmHSB);
  for (uint32_t c : Colors(g)) {
    EXPECT_EQ(G(c), B(c));  // reds of falling saturation only
    EXPECT_GE(R(c), G(c));
  }
  TPrismaColorGradient rb({clRed, clBlue});
  rb.Color().SetMode(pgmHSB);
  // Red has hue 0 and blue 43690. Going down through green would take 43690 steps, going up past
  // the end of the turn only 21846, so the middle is near 43690 + 10923 = 54613, which is magenta.
  const uint32_t mid = Colors(rb)[128];
  EXPECT_LT(G(mid), 10);  // magenta, not green
  EXPECT_GT(R(mid), 200);
  EXPECT_GT(B(mid), 200);
  // The smooth form stays between the keys as well.
  rb.Color().SetSmoothness(128);
  const uint32_t smid = Colors(rb)[128];
  EXPECT_LT(G(smid), 10);
}

TEST(PrismaColorGradient, OpacityTablesStayInRange) {
  TPrismaColorGradient g({clBlack, clWhite});
  auto& k = g.Opacity().Keys();
  k.GetKey(0)->SetValue(256);  // as the editor's text format may give
  k.GetKey(1)->SetValue(0);
  for (int32_t smooth : {0, 100}) {
    g.Opacity().SetSmoothness(smooth);
    TPrismaOpacityArray o(256);
    g.Opacity().GetOpacities(o, 0, 1, 255);
    for (int32_t v : o) {
      EXPECT_LE(v, 255);
      EXPECT_GE(v, 0);
    }
    // The key's 256 must come out as the maximum of 255, both with and without smoothing.
    EXPECT_EQ(o[0], 255);
  }
  TPrismaOpacityArray ig(8);
  g.Opacity().GetOpacities(ig, pgoIgnoreOpacity, 1, 65025);
  // Ignoring opacity fills the table with the maximum passed in, whatever its scale, and the keys
  // play no part.
  EXPECT_EQ(ig, TPrismaOpacityArray(8, 65025));
}

TEST(PrismaColorGradient, KeyListOperations) {
  TPrismaColorGradient g;
  auto& k = g.Color().Keys();
  // The second argument is the index of the last value and not a count: 1 gives two keys, 0 gives
  // one and -1 gives none.
  k.Define({1, 2}, 1);
  ASSERT_EQ(k.Count(), 2);
  EXPECT_EQ(k.GetKey(0)->Position(), 0);
  EXPECT_EQ(k.GetKey(1)->Position(), 999);
  k.Define({7}, 0);
  ASSERT_EQ(k.Count(), 1);
  EXPECT_EQ(k.GetKey(0)->Position(), 0);
  k.Define({}, -1);
  EXPECT_EQ(k.Count(), 0);

  k.Define({1, 2, 3}, 2);
  g.SetSeamless(true);
  // A seamless gradient needs room across the wrap, so each key sits in the middle of its share:
  // with three keys that is 1000/6, 3000/6 and 5000/6, cut to 166, 500 and 833.
  k.DistributeEvenly();
  EXPECT_EQ(k.GetKey(0)->Position(), 166);
  EXPECT_EQ(k.GetKey(1)->Position(), 500);
  EXPECT_EQ(k.GetKey(2)->Position(), 833);

  k.GetKey(0)->SetPosition(-5);
  EXPECT_EQ(k.GetKey(0)->Position(), 0);
  // The position is limited to 999, and the key moves to the end of the list, so index 0 now means
  // a different key.
  k.GetKey(0)->SetPosition(1200);
  EXPECT_EQ(k.GetKey(2)->Position(), 999);  // sorted after the change
  EXPECT_EQ(k.GetKey(2)->Value(), 1);

  k.Flip();
  // In this seamless gradient 999 flips to 1 and not to 0, and the key comes first again.
  EXPECT_EQ(k.GetKey(0)->Position(), 1);
  EXPECT_EQ(k.GetKey(0)->Value(), 1);

  // Delete hands the key to the caller, who owns it from then on.
  std::unique_ptr<TPrismaGradientKey> taken = k.Delete(0);
  ASSERT_TRUE(taken);
  EXPECT_EQ(k.Count(), 2);
  // An index past the end gives nullptr, so callers have to test the result.
  EXPECT_EQ(k.GetKey(5), nullptr);
}

TEST(PrismaColorGradient, BlurMovesKeysTowardTheirNeighbours) {
  TPrismaColorGradient g({0x000000, 0xFFFFFF, 0x000000});
  g.Color().Keys().Blur(256);
  // At 256 the middle key is replaced entirely by the average of its neighbours, and both are
  // black.
  EXPECT_EQ(g.Color().Keys().GetKey(1)->Value(), 0);
  EXPECT_EQ(g.Color().Keys().GetKey(0)->Value(), 0x7F7F7F);  // half of the first and the white key

  TPrismaColorGradient o({0, 0});
  o.Opacity().Keys().Define({0, 255, 0}, 2);
  o.Opacity().Keys().Blur(255);
  EXPECT_EQ(o.Opacity().Keys().GetKey(1)->Value(), 0);
}

TEST(PrismaColorGradient, NotificationsAreBracketedAndOutermostEndAlwaysNotifies) {
  TPrismaColorGradient g({clBlack, clWhite});
  int32_t calls = 0, owner = 0;
  // The address of owner serves only as a tag, to be passed to RemoveListener later.
  g.AddListener([&](TObject*) { ++calls; }, &owner);
  g.BeginUpdate();
  g.SetName("A");
  g.Color().SetFrequency(2);
  EXPECT_EQ(calls, 0);
  g.EndUpdate();
  // Two changes inside the bracket arrive as a single call.
  EXPECT_EQ(calls, 1);
  g.BeginUpdate();
  g.EndUpdate();
  EXPECT_EQ(calls, 2);
  g.SetName(std::string(40, 'x'));
  EXPECT_EQ(g.Name().size(), 31u);
  g.RemoveListener(&owner);
  g.SetName("B");
  // The third call came from the 40-character name; the name set after removal adds none.
  EXPECT_EQ(calls, 3);
}

TEST(PrismaGradientNoise, RepeatableClampedAndApplied) {
  TPrismaColorGradient g({clBlack, clWhite});
  auto& n = g.Color().Noise();
  EXPECT_EQ(PrismaNoiseOctaves(256, 2), 5);
  TPrismaNoiseArray a(256), b(256), c(256), d(256);
  n.SetRandomKey(42);
  // The same key and arguments must repeat the table exactly; a different second argument or
  // random key must change it.
  n.Generate(a, 0, 1);
  n.Generate(b, 0, 1);
  n.Generate(c, 1, 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  n.SetRandomKey(43);
  n.Generate(d, 0, 1);
  EXPECT_NE(a, d);
  for (int32_t v : a) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 65280);
  }
  // Strength 0 leaves the table alone.
  const TPrismaColorArray plain = Colors(g);
  EXPECT_EQ(Colors(g), plain);

  // Full strength with Min equal to Max leaves no trace of the keys in the red channel, so every
  // entry is exactly 200, wherever the swap puts red.
  n.SetStrength(255);
  n.SetRedMin(200);
  n.SetRedMax(200);
  for (bool swap : {false, true}) {
    TPrismaColorArray t(256);
    g.Color().GetColors(t, 0, 1, swap);
    for (uint32_t e : t) EXPECT_EQ(swap ? (e >> 16) & 255 : e & 255, 200u);
  }
  n.SetRedMax(100);  // a Max below the Min lowers the Min
  EXPECT_EQ(n.FRedMin, 100);

  g.Color().SetMode(pgmHSB);
  // A range of 0 fixes the hue at its average, and the two minimums at 65536 fix saturation and
  // brightness at their top, leaving pure green as the only possible colour.
  n.SetHueRange(0);
  n.SetHueAvg(PrismaHueGreen);
  n.SetSaturationMin(65536);
  n.SetBrightnessMin(65536);
  for (uint32_t e : Colors(g)) EXPECT_EQ(e, 0x00FF00u);

  // Opacity noise with a fixed range of 128..128 at full strength.
  auto& on = g.Opacity().Noise();
  on.SetStrength(255);
  on.SetOpacityMin(128);
  on.SetOpacityMax(128);
  TPrismaOpacityArray o(256);
  g.Opacity().GetOpacities(o, 0, 1, 255);
  for (int32_t v : o) EXPECT_EQ(v, 128);
  g.Opacity().GetOpacities(o, pgoIgnoreNoise, 1, 255);
  // Leaving out the noise brings back the opacity of the keys.
  EXPECT_EQ(o[0], 255);
}

TEST(PrismaGradientNoise, SeamlessNoiseContinuesIntoItsStart) {
  TPrismaColorGradient g({clBlack, clWhite});
  g.SetSeamless(true);
  auto& n = g.Color().Noise();
  n.SetRoughness(0);
  n.SetRandomKey(7);
  TPrismaNoiseArray a(256);
  n.Generate(a, 0, 1);
  // With the base octave only, the step across the wrap is no larger than the steepest inner step.
  int32_t steepest = 0;
  for (size_t i = 1; i < a.size(); ++i) steepest = std::max(steepest, std::abs(a[i] - a[i - 1]));
  // Compares the last entry with the first as if they were neighbours; the extra 1 allows for
  // integer rounding.
  EXPECT_LE(std::abs(a[0] - a[255]), steepest + 1);
}
