/*
 * Runs single pixels through PxCombinePixel and compares the outcome with hand-worked colours.
 * Each case goes through ExpectCombined, which converts from red, green, blue order, combines into
 * a local destination and reports the operation number on a mismatch. A table covers the
 * per-channel operations, and a second test covers limits and the row-dependent ones.
 */
#include <gtest/gtest.h>

#include "imaging/core/PxCombine.h"
#include "imaging/core/PxSettings.h"

namespace {
// Lists red first and uses int, so the tables read naturally; Px reorders the channels for TRGB,
// whose first field is blue.
struct TRGBv {
  int r, g, b;
};

TRGB Px(TRGBv v) { return TRGB{static_cast<uint8_t>(v.b), static_cast<uint8_t>(v.g), static_cast<uint8_t>(v.r)}; }

void ExpectCombined(TPxRenderOperation op, TRGBv s, TRGBv d, TRGBv want, int32_t row = 0) {
  const TRGB src = Px(s);
  TRGB dst = Px(d);
  // The result replaces the destination pixel, and row matters only to the interlacing stereo
  // operations.
  PxCombinePixel(&src, &dst, op, row);
  EXPECT_EQ(dst, Px(want)) << "operation " << int(op) << " -> " << int(dst.r) << "," << int(dst.g) << ","
                           << int(dst.b);
}
}  // namespace

// Two source/destination pairs through every per-channel operation, values worked out from the
// formulas: pair A is source (200, 60, 255) over (100, 180, 0), pair B (0, 128, 255) over
// (255, 64, 128); channels are red, green, blue.
TEST(PxRenderOperations, PerChannelOperationsOnTwoPairs) {
  struct Case {
    TPxRenderOperation op;
    TRGBv a, b;
  };
  // Some rows worked through: pxlSub is an absolute difference, so 60 and 180 give 120. pxlMul
  // divides by 256 and drops the fraction, so 255 * 128 gives 127, not 128. pxlOverlay picks its
  // formula by the destination: red 100 is low, giving 200 * 100 / 128 = 156. pxlHardLight picks
  // by the source: red 200 is high, giving 255 - 55 * 155 / 128 = 189.
  const Case cases[] = {
      {pxlNormal, {200, 60, 255}, {0, 128, 255}},
      {pxlAdd, {255, 240, 255}, {255, 192, 255}},
      {pxlSub, {100, 120, 255}, {255, 64, 127}},
      {pxlDiv, {0, 3, 0}, {255, 0, 0}},  // a source of 0 divides by 1
      {pxlMul, {78, 42, 0}, {0, 32, 127}},
      {pxlOR, {236, 188, 255}, {255, 192, 255}},
      {pxlAND, {64, 52, 0}, {0, 0, 128}},
      {pxlXOR, {172, 136, 255}, {255, 192, 127}},
      {pxlMAX, {200, 180, 255}, {255, 128, 255}},
      {pxlMIN, {100, 60, 0}, {0, 64, 128}},
      {pxlAverage, {150, 120, 127}, {127, 96, 191}},
      {pxlScreen, {221, 197, 255}, {255, 159, 255}},
      {pxlNegation, {210, 240, 255}, {255, 192, 127}},
      {pxlExclusion, {144, 156, 255}, {255, 128, 128}},
      {pxlOverlay, {156, 141, 0}, {255, 64, 255}},
      {pxlHardLight, {189, 84, 255}, {0, 66, 255}},
      {pxlSoftLight, {133, 151, 0}, {255, 64, 180}},
      {pxlXFader, {134, 151, 0}, {254, 64, 191}},
      {pxlColorEdge, {255, 236, 255}, {255, 129, 255}},  // source 255 gives 255
      {pxlColorBurn, {57, 0, 0}, {0, 0, 128}},            // source 0 gives 0
      {pxlInverseColorDodge, {255, 204, 255}, {255, 171, 255}},
      {pxlInverseColorBurn, {115, 0, 0}, {0, 0, 255}},
      {pxlSoftDodge, {185, 118, 255}, {128, 64, 255}},
      {pxlSoftBurn, {156, 102, 128}, {255, 85, 192}},
      {pxlReflect, {181, 166, 255}, {255, 32, 255}},
      {pxlGlow, {255, 48, 255}, {255, 85, 255}},
      {pxlFreeze, {135, 162, 0}, {0, 0, 192}},
      {pxlEat, {225, 44, 0}, {0, 3, 255}},
      {pxlSubtractive, {44, 0, 0}, {0, 0, 127}},
      {pxlInterpolation, {157, 120, 128}, {128, 83, 192}},
      {pxlStamp, {244, 44, 254}, {0, 64, 255}},
      {pxlRed, {200, 180, 0}, {0, 64, 128}},
      {pxlGreen, {100, 60, 0}, {255, 128, 128}},
      {pxlBlue, {100, 180, 255}, {255, 64, 255}},
      {pxlHue, {129, 0, 180}, {64, 160, 255}},
      {pxlSaturation, {100, 180, 0}, {255, 64, 128}},
      {pxlColor, {129, 0, 180}, {64, 160, 255}},
      {pxlLuminosity, {168, 255, 60}, {255, 0, 85}},
      {pxlStereoBW, {148, 105, 105}, {109, 111, 111}},  // grey weights 21, 71, 8
      {pxlStereoColor, {100, 60, 255}, {255, 128, 255}},
      {pxlStereoColorDubois, {121, 104, 255}, {159, 75, 255}},
      {pxlLuminosity2, {87, 169, 0}, {230, 40, 102}},
  };
  // Pair A has a destination channel of 0 and pair B a source channel of 0, so both zero cases are
  // met in every operation.
  for (const Case& c : cases) {
    ExpectCombined(c.op, {200, 60, 255}, {100, 180, 0}, c.a);
    ExpectCombined(c.op, {0, 128, 255}, {255, 64, 128}, c.b);
  }
}

TEST(PxRenderOperations, EdgeCases) {
  // Soft light of pure red over mid grey.
  ExpectCombined(pxlSoftLight, {255, 0, 0}, {128, 128, 128}, {180, 64, 64});
  // Each side contributes 128, and the sum of 256 has to be limited to 255 or it would wrap to 0.
  ExpectCombined(pxlInterpolation, {255, 255, 255}, {255, 255, 255}, {255, 255, 255});
  ExpectCombined(pxlInterpolation, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(PxInterpolationTable()[255], 128);
  // The interlacing stereo operations look at the destination row only.
  ExpectCombined(pxlStereoEven, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, 0);
  // Row 1 is odd, so the destination stays as it was; pxlStereoOdd mirrors this below.
  ExpectCombined(pxlStereoEven, {1, 2, 3}, {9, 9, 9}, {9, 9, 9}, 1);
  ExpectCombined(pxlStereoOdd, {1, 2, 3}, {9, 9, 9}, {9, 9, 9}, 2);
  ExpectCombined(pxlStereoOdd, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, 3);
  // Exclusion and the cross fader stay inside a byte at the extremes.
  ExpectCombined(pxlExclusion, {255, 0, 255}, {255, 255, 0}, {2, 255, 255});
  // A destination of 255 ends at 254 whether the source is 255 or 0.
  ExpectCombined(pxlXFader, {255, 0, 255}, {255, 255, 0}, {254, 254, 0});
}
