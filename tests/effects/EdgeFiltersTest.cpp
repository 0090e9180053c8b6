// The editor's edge finders, threshold tables, high pass and morphology.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

namespace {

// Each weighted channel is rounded by itself before the sum, so the result can differ from
// rounding once at the end: for 7, 7, 7 the parts 0.49, 4.48 and 2.03 become 0, 4 and 2, giving 6
// and not 7. White gives 18 + 163 + 74 = 255, so the sum still fits a byte.
uint8_t Gray(const uint8_t* p) {
  return static_cast<uint8_t>(std::nearbyint(p[0] * 0.07f) + std::nearbyint(p[1] * 0.64f) + std::nearbyint(p[2] * 0.29f));
}

}  // namespace

TEST(EdgeFilters, ThresholdTables) {
  Tbitmapeditor ed;
  TBitmap src;
  Pattern(src, pf32bit, 16, 16);
  struct Case {
    const char* Label;
    std::function<void(TBitmap&)> Run;
    // Maps the gray of a source pixel to the value wanted in all three colour bytes of the result.
    std::function<uint8_t(uint8_t gray)> Expect;
  };
  // The limits themselves are cut: threshold 255 blackens even gray 255, and with 60..180 gray 60
  // becomes 0 and 180 becomes 255, while 61 to 179 stay. With 128..128 nothing lies between, so
  // the picture has two levels: 128 goes to 0 and 129 to 255.
  const Case cases[] = {
      {"cut below 255", [&](TBitmap& b) { ed._CutBelowThreshold(&b, Whole(b), 255, false); }, [](uint8_t) { return uint8_t{0}; }},
      {"cut below 0", [&](TBitmap& b) { ed._CutBelowThreshold(&b, Whole(b), 0, true); },
       [](uint8_t g) { return g; }},
      {"cut 128..128", [&](TBitmap& b) { ed._CutBelowMin_AboveMax_Threshold(&b, Whole(b), 128, 128, false); },
       [](uint8_t g) { return uint8_t(g <= 128 ? 0 : 255); }},
      {"cut 60..180", [&](TBitmap& b) { ed._CutBelowMin_AboveMax_Threshold(&b, Whole(b), 60, 180, false); },
       [](uint8_t g) { return uint8_t(g <= 60 ? 0 : g >= 180 ? 255 : g); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TBitmap b;
    // The filters write in place, so every case starts from a fresh copy and src stays intact for
    // working out the wanted gray.
    b.Assign(src);
    c.Run(b);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint8_t want = c.Expect(Gray(Px(src, x, y)));
        for (int32_t ch = 0; ch < 3; ++ch) ASSERT_EQ(Px(b, x, y)[ch], want) << x << "," << y;
        ASSERT_EQ(Px(b, x, y)[3], Px(src, x, y)[3]);
      }
  }
  // The identity table: colours stay through ToRGB and turn gray through ToGray.
  TbeLUT id;
  ed.GenerateNoChangeLUT(id);
  TBitmap b;
  b.Assign(src);
  // ToRGB has to run first: it leaves b equal to src, so the gray expected from ToGray below can
  // still be computed from src.
  ed._ApplyThresholdLut_ToRGB(&b, Whole(b), id, false);
  EXPECT_EQ(Bytes(b), Bytes(src));
  ed._ApplyThresholdLut_ToGray(&b, Whole(b), id, false);
  EXPECT_EQ(Px(b, 3, 4)[0], Gray(Px(src, 3, 4)));
  EXPECT_EQ(Px(b, 3, 4)[2], Gray(Px(src, 3, 4)));
  // On 8 bits the pixel is its own gray.
  TBitmap g;
  Solid(g, pf8bit, 4, 4, {100});
  // 99 is just under the pixel's 100, so the pixel survives and the next filter still finds 100,
  // which is the lower limit of its 100..200 range and is cut to 0.
  ed._CutBelowThreshold(&g, Whole(g), 99, false);
  EXPECT_EQ(Px(g, 1, 1)[0], 100);
  ed._CutThresholdFilter(&g, Whole(g), 100, 200);
  EXPECT_EQ(Px(g, 1, 1)[0], 0);
}

TEST(EdgeFilters, FlatAreasGoBlackMiddleGrayOrStay) {
  Tbitmapeditor ed;
  TBitmap flat;
  Solid(flat, pf24bit, 20, 12, {90, 140, 200});
  TBitmap b;
  b.Assign(flat);
  // With a single colour there is no difference between neighbours, so the edge picture is black
  // inside the rectangle.
  ed._FindEdgesFilter_gblurdiff(&b, Rect(2, 2, 15, 9), 2.0, false);
  EXPECT_EQ(Px(b, 5, 5)[1], 0);
  EXPECT_EQ(Px(b, 0, 0)[1], 140);  // outside the rectangle
  b.Assign(flat);
  // The last argument turns the result round, so the same flat area comes out 255 instead of 0.
  ed._FindEdgesFilter_gblurdiff(&b, Whole(b), 2.0, true);
  EXPECT_EQ(Px(b, 5, 5)[2], 255);
  b.Assign(flat);
  ed._HighPass_Filter(&b, Whole(b), 3.0);
  // One level of tolerance leaves room for rounding around the middle gray.
  for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(Px(b, 7, 7)[c], 127, 1);
  // A flat picture has no edges for Canny: white after the negative.
  b.Assign(flat);
  ed.FindEdges_CannyEdges(&b, Whole(b), 1, 1.0, 0.1, 0.3);
  // A row of 20 pixels takes 60 bytes, a multiple of four, so there is no row padding and every
  // byte compared belongs to a pixel.
  for (uint8_t v : Bytes(b)) ASSERT_EQ(v, 255);
}

TEST(EdgeFilters, CannyGivesADarkLineOnWhite) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf32bit, 24, 12, {30, 30, 30, 0});
  // Only three bytes are filled, so the fourth stays 0. The step lies between columns 11 and 12.
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 12; x < 24; ++x) std::fill_n(Px(b, x, y), 3, uint8_t{220});
  ed.FindEdges_CannyEdges(&b, Whole(b), 0, 1.0, 0.2, 0.5);
  for (int32_t y = 0; y < 12; ++y) {
    int32_t dark = 0;
    for (int32_t x = 0; x < 24; ++x) {
      dark += Px(b, x, y)[0] == 0;
      EXPECT_EQ(Px(b, x, y)[3], 0);  // the editor's fourth byte stays
    }
    // Exactly one black pixel per row, first and last rows included: the edge must be thinned to a
    // single column. Which column it falls in is left open.
    EXPECT_EQ(dark, 1) << "row " << y;
  }
  TBitmap w;
  Pattern(w, pf16bit, 8, 8);
  // Taken before the call, to show that an unsupported format is refused before a pixel is
  // written.
  const auto before = Bytes(w);
  EXPECT_THROW(ed.FindEdges_CannyEdges(&w, Whole(w), 0, 1.0, 0.2, 0.5), EAssertionFailed);
  EXPECT_EQ(Bytes(w), before);
}

TEST(EdgeFilters, ExpandEdgesClampsItsThreshold) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf24bit, 20, 14);
  // 400 would wrap to 144 as a byte and leave light pixels; clamped to 255 everything is black.
  ed._ExpandEdges(&b, 1, 400, false);
  for (uint8_t v : Bytes(b)) ASSERT_EQ(v, 0);
  // The call above blackened the picture, so the pattern has to be drawn again.
  Pattern(b, pf24bit, 20, 14);
  ed._ExpandEdges(&b, 1, -20, false);
  int32_t white = 0;
  for (uint8_t v : Bytes(b)) white += v == 255;
  // As a byte, -20 would wrap to 236. One white byte is enough here, because the exact number
  // depends on the pattern.
  EXPECT_GT(white, 0);
}

TEST(EdgeFilters, MorphologyOnTheRectangle) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf24bit, 15, 15, {0});
  std::fill_n(Px(b, 7, 7), 3, uint8_t{255});
  TBitmap grown;
  // The maximum works on a copy, since the opening below needs the original single dot.
  grown.Assign(b);
  ed._MorphFilter(&grown, Whole(grown), mf_Max, 3);
  EXPECT_EQ(Px(grown, 6, 6)[0], 255);
  EXPECT_EQ(Px(grown, 0, 0)[0], 0);
  // Opening takes the minimum and then the maximum. The minimum wipes out a dot smaller than its
  // window, so the maximum has nothing left to grow back.
  ed._MorphFilter(&b, Whole(b), mf_Open, 3);  // a lone dot goes
  EXPECT_EQ(Px(b, 7, 7)[0], 0);
}

// Sobel edges of a vertical step: the two columns beside it light up, flat areas stay dark, and
// bInvert turns that round; only the rectangle changes.
TEST(EdgeFilters, SobelFindsAStep) {
  Tbitmapeditor ed;
  for (bool invert : {false, true}) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(16, 8);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) std::fill_n(Px(b, x, y), 3, static_cast<uint8_t>(x < 8 ? 20 : 220));
    // The right and bottom limits are inclusive: 15 and 6 cover all 16 columns but leave out row
    // 7, which is checked below.
    ed._FindEdgesFilter_Sobel(&b, Rect(0, 0, 15, 6), 1, invert);
    const uint8_t edge = Px(b, 7, 3)[0], flat = Px(b, 3, 3)[0];
    if (invert)
      EXPECT_LT(edge, flat);
    else
      EXPECT_GT(edge, flat);
    // The step is symmetric and the picture gray, so the column on its other side must match, even
    // when read from another channel.
    EXPECT_EQ(Px(b, 8, 3)[1], edge);
    EXPECT_EQ(Px(b, 3, 7)[0], 20);  // the row below the rectangle is untouched
  }
}

TEST(EdgeFilters, EqualisationSpreadsANarrowRange) {
  Tbitmapeditor ed;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(32, 8);
  // The levels run from 100 to 131, one per column, each with 1/32 of the pixels. Mapping by
  // cumulative share puts the ends near 255 / 32 = 8 and 255; the bounds below are looser.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 32; ++x) std::fill_n(Px(b, x, y), 3, static_cast<uint8_t>(100 + x));
  ed._Equalize_Auto(&b);
  EXPECT_LT(Px(b, 0, 4)[0], 30);
  EXPECT_GT(Px(b, 31, 4)[0], 220);
}
