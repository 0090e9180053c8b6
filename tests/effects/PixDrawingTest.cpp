#include <gtest/gtest.h>

#include <vector>

#include "PixFixtures.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

using pixtest::Flat;
using pixtest::Px;
using pixtest::TRgb;

namespace {

const TRgb kWhite{255, 255, 255};

int32_t Changed(const TBitmap& b, TRgb bg, int32_t x) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y) n += Px(b, x, y) != bg;
  return n;
}

}  // namespace

TEST(PixDrawing, AALineSetsHorizontalPixelsAndMixesTwoPerColumn) {
  TBitmap b;
  Flat(b, 16, 10, kWhite);
  b.Canvas()->Pen()->SetColor(clBlack);
  Pix_AALine(*b.Canvas(), 0, 0, 10, 0);
  for (int32_t x = 0; x <= 10; ++x) EXPECT_EQ(Px(b, x, 0), (TRgb{0, 0, 0})) << x;
  EXPECT_EQ(Px(b, 11, 0), kWhite);
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(Changed(b, kWhite, x), x <= 10 ? 1 : 0) << x;

  TBitmap c;
  Flat(c, 16, 10, kWhite);
  c.Canvas()->Pen()->SetColor(clBlack);
  Pix_AALine(*c.Canvas(), 0, 0, 10, 5);
  EXPECT_EQ(Px(c, 0, 0), (TRgb{0, 0, 0}));
  EXPECT_EQ(Px(c, 10, 5), (TRgb{0, 0, 0}));
  // Column 1 sits half-way between rows 0 and 1: both mixed, at 128 and 127 of the old colour.
  EXPECT_EQ(Px(c, 1, 0), (TRgb{128, 128, 128}));
  EXPECT_EQ(Px(c, 1, 1), (TRgb{127, 127, 127}));
  for (int32_t x = 1; x < 10; ++x) {
    EXPECT_LE(Changed(c, kWhite, x), 2) << x;
    EXPECT_GE(Changed(c, kWhite, x), 1) << x;
  }
  // Ends outside the picture are left out, not written past the rows.
  Pix_AALine(*c.Canvas(), -5, -3, 40, 30);
  Pix_AAWideLine(4, *c.Canvas(), -5, 30, 40, -3);
}

TEST(PixDrawing, MyLineDrawsTheWideAntiAliasedLineUnderThePen) {
  Tmypix pix;
  TBitmap b;
  Flat(b, 40, 30, kWhite);
  TCanvas& cv = *b.Canvas();
  cv.Pen()->SetColor(clBlack);
  cv.Pen()->SetWidth(3);
  pix.myLine(b, 5, 15, 35, 15);
  EXPECT_EQ(cv.Pen()->Width(), 3);
  EXPECT_EQ(cv.PenPos(), (TPoint{35, 15}));
  // Width 2 anti-aliased (rows 14..16) plus the pen's own 3-pixel line.
  for (int32_t y = 14; y <= 16; ++y) EXPECT_EQ(Px(b, 20, y), (TRgb{0, 0, 0})) << y;
  EXPECT_EQ(Px(b, 20, 12), kWhite);
  EXPECT_EQ(Px(b, 20, 18), kWhite);
}

TEST(PixDrawing, ArrowRadiusAndRegularPolygonPoints) {
  Tmypix pix;
  TBitmap small, large;
  Flat(small, 100, 100, kWhite);
  large.SetPixelFormat(pf24bit);
  large.SetSize(3000, 3000);
  large.Canvas()->Pen()->SetWidth(4);
  EXPECT_EQ(pix.GetArrowRadius(small), 3);
  EXPECT_EQ(pix.GetArrowRadius(large), 25);

  std::vector<TPoint> pts(3);
  ASSERT_TRUE(pix.GetRegularPolygonPoints(pts, 3, {50, 50}, 10, {0, 0}, {0, 10}));
  EXPECT_EQ(pts, (std::vector<TPoint>{{50, 60}, {59, 45}, {41, 45}}));
  // Vertex 0 points along the direction whichever way it goes.
  ASSERT_TRUE(pix.GetRegularPolygonPoints(pts, 3, {50, 50}, 10, {0, 0}, {-10, 0}));
  EXPECT_EQ(pts[0], (TPoint{40, 50}));

  std::vector<TPoint> keep{{1, 2}, {3, 4}};
  EXPECT_FALSE(pix.GetRegularPolygonPoints(keep, 2, {50, 50}, 10, {0, 0}, {0, 10}));
  EXPECT_EQ(keep, (std::vector<TPoint>{{1, 2}, {3, 4}}));
  EXPECT_FALSE(pix.GetRegularPolygonPoints(pts, 3, {50, 50}, 10, {7, 7}, {7, 7}));
  EXPECT_EQ(pts, (std::vector<TPoint>(3, TPoint{7, 7})));
  EXPECT_FALSE(pix.GetRegularPolygonPoints(pts, 5, {50, 50}, 10, {0, 0}, {0, 10}));  // array too short

  std::vector<TPoint> e(5);
  pix.Ellipsegetpoints(e, 4, 0, 0, 10, 5, 0);
  EXPECT_EQ(e, (std::vector<TPoint>{{10, 0}, {0, 5}, {-10, 0}, {0, -5}, {10, 0}}));
}

TEST(PixDrawing, StrokepathLaysDabsAtTheStepsAndNoneOnTheLastPoint) {
  Tmypix pix;
  TBitmap brush;  // 2 x 2 black: a dab paints the pixel at its top-left of centre only
  Flat(brush, 2, 2, {0, 0, 0});
  TBitmap t;
  Flat(t, 14, 5, kWhite);
  const std::vector<TPoint> path{{0, 2}, {10, 2}};
  pix.Strokepath(RGB(0, 0, 0), path, 5, 1.0, brush, false, nullptr, t);
  std::vector<int32_t> painted;
  for (int32_t x = 0; x < 14; ++x)
    if (Px(t, x, 1) != kWhite) painted.push_back(x);
  EXPECT_EQ(painted, (std::vector<int32_t>{0, 2, 3, 6, 7}));  // dabs at 0, 3, 7 cover x - 1 .. x
  EXPECT_EQ(Px(t, 9, 1), kWhite);                           // no dab at 10

  // The busy cursor goes through the hook and comes back; thinning draws from the program's
  // generator without reseeding it.
  std::vector<bool> calls;
  Pix_SetCursorHook([&](bool busy) { calls.push_back(busy); });
  const uint32_t seed = RandSeed();
  Flat(t, 14, 5, kWhite);
  pix.Strokepath(RGB(0, 0, 0), path, 1, 0.5, brush, false, nullptr, t);
  Pix_SetCursorHook(nullptr);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_NE(RandSeed(), seed);
}

TEST(PixDrawing, DashDotRectKeepsThePenAndSmoothedShapesDraw) {
  Tmypix pix;
  TBitmap b;
  Flat(b, 30, 30, kWhite);
  TCanvas& cv = *b.Canvas();
  cv.Pen()->SetWidth(2);
  cv.Brush()->SetStyle(bsSolid);
  pix.makeDashdotRect(cv, TRect{2, 2, 28, 28});
  EXPECT_EQ(cv.Pen()->Width(), 2);
  EXPECT_EQ(cv.Pen()->Style(), psSolid);
  EXPECT_EQ(cv.Brush()->Style(), bsSolid);
  EXPECT_NE(Px(b, 2, 2), kWhite);
  EXPECT_NE(Px(b, 4, 4), kWhite);  // the third rectangle
  EXPECT_EQ(Px(b, 15, 15), kWhite);

  Flat(b, 30, 30, kWhite);
  cv.Pen()->SetColor(clBlack);
  cv.Brush()->SetColor(clBlack);
  pix.smoothedArrow(b, 2, 15, 25, 15);
  EXPECT_EQ(Px(b, 26, 15), (TRgb{0, 0, 0}));  // the head's tip beyond the end
  Flat(b, 30, 30, kWhite);
  cv.Brush()->SetStyle(bsSolid);
  pix.smoothedpolygon(b, std::vector<TPoint>{{5, 5}, {25, 5}, {25, 25}, {5, 25}});
  EXPECT_EQ(Px(b, 15, 15), (TRgb{0, 0, 0}));  // filled with the brush
}

TEST(PixDrawing, SmoothedEllipseRingLeavesItsInsideInTheTransparentColour) {
  Tmypix pix;
  TBitmap b;
  Flat(b, 60, 60, kWhite);
  TCanvas& cv = *b.Canvas();
  cv.Pen()->SetWidth(3);
  cv.Brush()->SetStyle(bsClear);
  pix.smoothedellipse(b, 50, 50, 10, 10, bsClear, clBlack, clWhite);  // corners in any order
  EXPECT_EQ(cv.Pen()->Width(), 3);
  EXPECT_EQ(Px(b, 30, 30), kWhite);                 // the inside
  EXPECT_EQ(Px(b, 30, 11), (TRgb{0, 0, 0}));        // the ring
  EXPECT_EQ(Px(b, 2, 2), kWhite);                   // outside
  // A solid brush fills the inside; a thin pen draws one smoothed outline.
  Flat(b, 60, 60, kWhite);
  pix.smoothedellipse(b, 10, 10, 50, 50, bsSolid, clBlack, clWhite);
  EXPECT_EQ(Px(b, 30, 30), (TRgb{0, 0, 0}));
  Flat(b, 60, 60, kWhite);
  cv.Pen()->SetWidth(1);
  pix.smoothedellipse(b, 10, 10, 50, 50, bsClear, clBlack, clWhite);
  EXPECT_EQ(Px(b, 30, 30), kWhite);
  EXPECT_NE(Px(b, 30, 10), kWhite);
}
