/*
 * Checks the curve flattening by itself, then the drawing engine, whose call order is init, one
 * AddPoint per pointer position, then CreateDrawing or DoPreview. One engine object serves a
 * rectangle, a polygon preview and a rounded rectangle in turn, so each init has to start with an
 * empty point list. Results are read back as single pixels and as the rectangle spanned by the
 * points.
 */
#include <gtest/gtest.h>

#include "Zarvo_Editor_DrawingEngine.h"

namespace {

TEST(BezierTest, FlatteningKeepsEndsAndSpacing) {
  TMyBezierPointArray pts;
  // A curve of no length still gives its start, one middle point and its end.
  Bezier_GetPoints(pts, {4, 5}, {4, 5}, {4, 5}, {4, 5}, 7);
  EXPECT_EQ(pts, (TMyBezierPointArray{{4, 5}, {4, 5}, {4, 5}}));

  TMyBezierPointArray t0, t1;
  // A spacing of 0 must act like 1.
  Bezier_GetPoints(t0, {0, 0}, {10, 40}, {60, -30}, {90, 10}, 0);
  Bezier_GetPoints(t1, {0, 0}, {10, 40}, {60, -30}, {90, 10}, 1);
  EXPECT_EQ(t0, t1);

  Bezier_GetPoints(pts, {0, 0}, {33, 0}, {66, 0}, {100, 0}, 7);
  ASSERT_GE(pts.size(), 3u);
  EXPECT_EQ(pts.front(), (TPoint{0, 0}));
  EXPECT_EQ(pts.back(), (TPoint{100, 0}));
  for (size_t i = 1; i < pts.size(); ++i) {
    EXPECT_EQ(pts[i].Y, 0);
    EXPECT_LE(pts[i].X - pts[i - 1].X, 7);  // below 7 on the curve, rounding may reach it
    if (i + 1 < pts.size()) {
      EXPECT_GT(pts[i].X, pts[i - 1].X);
    }
  }

  // Control points far apart still end (the halving has a floor).
  Bezier_GetPoints(pts, {-2000000000, 0}, {2000000000, 2000000000}, {0, -2000000000}, {2000000000, 0}, 1);
  EXPECT_EQ(pts.back(), (TPoint{2000000000, 0}));
  EXPECT_LE(pts.size(), (1u << 22) + 2);
}

TEST(DrawingEngineTest, ShapesRenderIntoTheInitialisedBitmaps) {
  TZarvoDrawingEngine e;
  TBitmap out;
  EXPECT_THROW(e.DoPreview(out), EAssertionFailed);
  EXPECT_THROW(e.CreateDrawing(TRect{0, 0, 10, 10}), EAssertionFailed);
  // The corner measures a third of each side: 30 / 3 = 10 and 9 / 3 = 3.
  EXPECT_EQ(DrawingEngine_RoundRectCorner({0, 0}, {30, 9}), (TPoint{10, 3}));

  e.InitDrawing(50, 40, dm_Rect, 1, bsClear, false, false, false, 5);
  e.AddPoint({5, 5});
  e.AddPoint({20, 15});
  e.CreateDrawing(TRect{0, 0, 50, 40});
  const TBitmap& d = *e.DrawBMP();
  EXPECT_EQ(d.PixelColor(5, 5), clBlack);
  // Right and bottom are exclusive when painting, so the second point (20, 15) makes (19, 14) the
  // last black pixel, while GDIRect still reports 20 and 15.
  EXPECT_EQ(d.PixelColor(19, 14), clBlack);
  EXPECT_EQ(d.PixelColor(12, 10), clWhite);  // clear brush
  EXPECT_EQ(e.GDIRect(), (TRect{5, 5, 20, 15}));

  // The preview inverts what lies under the pen, so drawing it twice gives white back.
  e.InitPreview(50, 40, dm_RegularPolygon, 1, bsClear, false, 6);
  e.AddPoint({25, 20});
  e.AddPoint({35, 20});
  e.DoPreview(out);
  EXPECT_EQ(e.CalcPoints().size(), 6u);
  // The first point is the centre and the second the first corner, here 10 pixels to the right.
  // GDIRect spans just these two points, not the hexagon.
  EXPECT_EQ(e.CalcPoints()[0], (TPoint{35, 20}));
  EXPECT_EQ(out.PixelColor(35, 20), clBlack);
  EXPECT_EQ(e.GDIRect(), (TRect{25, 20, 35, 20}));

  e.InitDrawing(50, 40, dm_RoundRect, 1, bsClear, false, false, false, 0);
  e.AddPoint({0, 0});
  e.AddPoint({30, 9});
  e.CreateDrawing(TRect{0, 0, 50, 40});
  EXPECT_EQ(e.DrawBMP()->PixelColor(15, 0), clBlack);   // straight top edge
  EXPECT_EQ(e.DrawBMP()->PixelColor(0, 0), clWhite);    // the corner is rounded off
  e.FinalizeDrawing();
  EXPECT_FALSE(e.Drawing_Initialized());
}

}  // namespace
