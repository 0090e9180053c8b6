// The unsharp mask and the pixel shift, and the filters that widen or find edges with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

namespace {

// A soft vertical step: dark left half, light right half, with a texture on top.
void Step(TBitmap& b, TPixelFormat f, int32_t W, int32_t H) {
  Pattern(b, f, W, H);
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < std::min(bpp, 3); ++c) Px(b, x, y)[c] = static_cast<uint8_t>(x < W / 2 ? 60 : 190);
}

int32_t MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int32_t m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace

// Amount 0 and flat pictures keep their pixels (the ratio scaling may round by one); the fourth
// byte of 32-bit pixels never changes.
TEST(UnsharpMask, AmountZeroAndFlatPicturesStay) {
  Tbitmapeditor ed;
  for (TPixelFormat f : {pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b;
    Pattern(b, f, 33, 21);
    const auto before = Bytes(b);
    ed._UnsharpMask(&b, Whole(b), 2.0, 0.0f, blmnormal, 0, 0, 0, 0);
    EXPECT_LE(MaxDiff(Bytes(b), before), 1);
    if (f == pf32bit) {
      for (int32_t y = 0; y < 21; ++y) ASSERT_EQ(Px(b, 32, y)[3], before[static_cast<size_t>(y * b.RowBytes() + 32 * 4 + 3)]);
    }
    TBitmap flat;
    Solid(flat, f, 40, 30, {90, 140, 200, 7});
    const auto fb = Bytes(flat);
    ed._UnsharpMask(&flat, Whole(flat), 3.0, 5.0f, blmnormal, 10, -5, -10, 27);
    EXPECT_EQ(Bytes(flat), fb);
  }
}

// A step gets steeper on both sides, in every row including the last, and only inside the
// rectangle; with Difference at amount 0 only black is left.
TEST(UnsharpMask, SharpensStepsUpToTheLastRowAndColumn) {
  Tbitmapeditor ed;
  TBitmap b;
  Step(b, pf24bit, 40, 20);
  ed._UnsharpMask(&b, Rect(0, 0, 39, 19), 2.0, 3.0f, blmnormal, 0, 0, 0, 0);
  for (int32_t y : {0, 10, 19}) {
    EXPECT_LT(Px(b, 19, y)[1], 60) << y;
    EXPECT_GT(Px(b, 20, y)[1], 190) << y;
  }
  // A rectangle ending at the step: the column right of it stays.
  TBitmap c;
  Step(c, pf24bit, 40, 20);
  ed._UnsharpMask(&c, Rect(0, 0, 20, 19), 2.0, 3.0f, blmnormal, 0, 0, 0, 0);
  EXPECT_GT(Px(c, 20, 5)[1], 190);
  EXPECT_EQ(Px(c, 21, 5)[1], 190);

  TBitmap d;
  Pattern(d, pf24bit, 30, 20);
  ed._UnsharpMask(&d, Whole(d), 2.0, 0.0f, blmdifference, 0, 0, 0, 0);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_LE(Px(d, x, y)[0] + Px(d, x, y)[1] + Px(d, x, y)[2], 3);
}

TEST(UnsharpMask, ProgressAndGuards) {
  Tbitmapeditor ed;
  std::vector<int32_t> seen;
  ed.SetOnprogress([&](TObject*, int32_t p) { seen.push_back(p); });
  TBitmap b;
  Pattern(b, pf24bit, 20, 120);
  ed._UnsharpMask(&b, Whole(b), 1.0, 1.0f, blmnormal, 0, 0, 0, 0);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ((std::vector<int32_t>(seen.begin(), seen.begin() + 4)), (std::vector<int32_t>{25, 60, 100, 0}));
  EXPECT_EQ(seen.back(), 0);
  ed._UnsharpMask(nullptr, Rect(0, 0, 5, 5), 1.0, 1.0f, blmnormal, 0, 0, 0, 0);
  TBitmap empty;
  ed._UnsharpMask(&empty, Rect(0, 0, 5, 5), 1.0, 1.0f, blmnormal, 0, 0, 0, 0);
  TBitmap one;
  Solid(one, pf24bit, 1, 1, {10, 20, 30});
  ed._UnsharpMask(&one, Whole(one), 2.0, 4.0f, blmnormal, 0, 0, 0, 0);
  EXPECT_EQ(Px(one, 0, 0)[2], 30);
}

// Shift (0, 0) with Difference gives black; a shift to the right in the Normal mode moves the
// rectangle by one column, its last row (left out of the drawn region) keeping its pixels.
TEST(PixelShift, DifferenceAndPlainShift) {
  Tbitmapeditor ed;
  for (TPixelFormat f : {pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b;
    Pattern(b, f, 17, 11);
    ed._PixelShift(&b, Whole(b), 0, 0, blmdifference);
    const int32_t bpp = b.BitsPerPixel() / 8;
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 17; ++x)
        for (int32_t c = 0; c < std::min(bpp, 3); ++c) ASSERT_EQ(Px(b, x, y)[c], 0);
  }
  TBitmap b, o;
  Pattern(b, pf24bit, 17, 11);
  o.Assign(b);
  ed._PixelShift(&b, Rect(2, 1, 12, 8), 1, 0, blmnormal);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(Px(b, 5, 4)[c], Px(o, 4, 4)[c]);
    EXPECT_EQ(Px(b, 2, 4)[c], Px(o, 2, 4)[c]);    // nothing shifted into the first column
    EXPECT_EQ(Px(b, 5, 8)[c], Px(o, 5, 8)[c]);    // last row not drawn
    EXPECT_EQ(Px(b, 13, 4)[c], Px(o, 13, 4)[c]);  // outside the rectangle
  }
}

// The edge finders that widen their edges, the chromatic aberration tools and the skin cleanup
// (its Sobel edge mask widens its edges) run through the unsharp mask and the pixel shift and
// change only their rectangle.
TEST(UnsharpMask, CallersRunAndKeepToTheirRectangle) {
  Tbitmapeditor ed;
  const TRect r = Rect(3, 2, 30, 20);
  const std::pair<const char*, std::function<void(TBitmap&)>> runs[] = {
      {"edges 1", [&](TBitmap& b) { ed._FindEdgesFilter1(&b, r, 1, 40, false); }},
      {"edges 1 wide", [&](TBitmap& b) { ed._FindEdgesFilter1(&b, r, 1.5, 0, false); }},
      {"edges 2 wide", [&](TBitmap& b) { ed._FindEdgesFilter2(&b, r, 2, 0, false); }},
      {"sobel wide", [&](TBitmap& b) { ed._FindEdgesFilter_Sobel(&b, r, 2, false); }},
      {"aberration 1", [&](TBitmap& b) { ed._RemoveChromaticAberration1(&b, r, 2); }},
      {"aberration 2", [&](TBitmap& b) { ed._RemoveChromaticAberration2(&b, r, 2, 50); }},
      {"skin cleanup", [&](TBitmap& b) { ed._Skin_Cleanup(&b, r, RGB(220, 170, 140), 3, -1, 50); }},
  };
  for (const auto& [label, run] : runs) {
    SCOPED_TRACE(label);
    TBitmap b, o;
    Step(b, pf24bit, 40, 26);
    o.Assign(b);
    ASSERT_NO_THROW(run(b));
    for (int32_t y = 0; y < 26; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) {
          for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Px(b, x, y)[c], Px(o, x, y)[c]) << x << "," << y;
        }
  }
  // Expanding with bSmooth keeps a black-and-white-ish map the size of the picture.
  TBitmap e;
  Step(e, pf24bit, 40, 26);
  ASSERT_NO_THROW(ed._ExpandEdges(&e, 2, 100, true));
  EXPECT_EQ(e.Width(), 40);
  // A flat gray picture has no fringes to correct.
  TBitmap g;
  Solid(g, pf24bit, 30, 20, {128, 128, 128});
  const auto gb = Bytes(g);
  ed._RemoveChromaticAberration2(&g, Whole(g), 2, 50);
  EXPECT_EQ(Bytes(g), gb);
}
