#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <cmath>

#include "ui/dialogs/PxPictureView.h"
#include "ui/dialogs/QelComps_RGBCurves.h"

namespace {

QPoint At(const TRGBCurves& c, double lx, double ly) {
  return QPoint(c.XGap() + static_cast<int>(std::lround(lx * c.XRatio())),
                c.Height() - c.YGap() - static_cast<int>(std::lround(ly * c.YRatio())));
}

std::unique_ptr<TPxBitmap> Flat(int w, int h, uint8_t v) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y) std::fill_n(b->ScanLine(y), w * 3, v);
  return b;
}

}  // namespace

TEST(RGBCurvesWidget, ClickDragAndRightClickEditTheCurve) {
  TRGBCurves c;
  c.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
  ASSERT_EQ(c.Width(), 150);
  // The widget shows the engine's graph: the frame's left column.
  const QImage shown = c.grab().toImage();
  EXPECT_EQ(shown.pixelColor(25, 110), QColor(Qt::black));

  QTest::mouseClick(&c, Qt::LeftButton, {}, At(c, 100, 160));
  ASSERT_EQ(c.Points()->Count(), 3);
  EXPECT_NEAR(c.Points()->GetData(1).x, 100, 1.5);
  EXPECT_NEAR(c.Points()->GetData(1).y, 160, 1.5);

  QTest::mousePress(&c, Qt::LeftButton, {}, At(c, 101, 150));
  QTest::mouseMove(&c, At(c, 140, 90));
  QTest::mouseRelease(&c, Qt::LeftButton, {}, At(c, 140, 90));
  ASSERT_EQ(c.Points()->Count(), 3);
  EXPECT_NEAR(c.Points()->GetData(1).x, 140, 1.5);
  EXPECT_NEAR(c.Points()->GetData(1).y, 90, 1.5);
  TRGBCurves_LUT t;
  c.ExportLUT(cmAll, t);
  EXPECT_NEAR(t[140], 90, 1);

  QTest::mouseClick(&c, Qt::RightButton, {}, At(c, 140, 90));
  EXPECT_EQ(c.Points()->Count(), 2);
  c.ExportLUT(cmAll, t);
  EXPECT_EQ(t[140], 140);

  c.resize(300, 200);
  EXPECT_EQ(c.GraphBitmap()->Width(), 300);
  EXPECT_EQ(c.Layout()->GraphWidth(), 250);
}

TEST(RGBCurvesWidget, ImportReportsAFileWithoutCurves) {
  TRGBCurves c;
  std::string error;
  c.OnImportError = [&](const std::string& m) { error = m; };
  EXPECT_FALSE(c.ImportCurvesFrom("/nonexistent/x.zlk"));
  EXPECT_NE(error.find("could not be read"), std::string::npos);
}

TEST(RGBCurvesWidget, LivePreviewInThePictureView) {
  TPxPictureView v;
  v.resize(80, 60);
  v.AddLayer(Flat(40, 30, 100));
  TPxBitmap* top = v.AddLayer(Flat(40, 30, 100));
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  TRGBCurves c;
  c.PxView_Preview_Register(&v);
  EXPECT_EQ(c.PreviewHandler()->Preview()->PreviewKind(), pk_FullUpdate);
  c.AllPoints()->Define({{0, 0}, {100, 200}, {255, 255}}, true);
  // The screen shows the adjusted picture; the layer keeps its pixels.
  EXPECT_EQ(qRed(v.ScreenImage().pixel(5, 5)), 200);
  EXPECT_EQ(top->ScanLine(3)[3], 100);
  // A repaint of the view itself draws the preview again.
  v.Invalidate();
  v.repaint();
  EXPECT_EQ(qRed(v.ScreenImage().pixel(5, 5)), 200);
  c.PxView_Preview_ApplyChanges();
  EXPECT_EQ(top->ScanLine(3)[3], 200);
  c.PxView_Preview_UnRegister();
  EXPECT_FALSE(v.OnDrawCanvas);
  EXPECT_EQ(qRed(v.ScreenImage().pixel(5, 5)), 200);
}

// A press off the points adds one, and the same press's drag carries it: the point ends where the
// button is let go, and the curve passes there.
TEST(RGBCurvesWidget, ANewPointFollowsTheDragThatMadeIt) {
  TRGBCurves c;
  c.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
  // Through the window, as the window system delivers a press, moves and a release.
  QWindow* w = c.windowHandle();
  ASSERT_NE(w, nullptr);
  QTest::mousePress(w, Qt::LeftButton, {}, At(c, 100, 100));
  ASSERT_EQ(c.Points()->Count(), 3);
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(w, At(c, 100 + 10 * step, 100 + 20 * step));
  QTest::mouseRelease(w, Qt::LeftButton, {}, At(c, 140, 180));
  ASSERT_EQ(c.Points()->Count(), 3);
  EXPECT_NEAR(c.Points()->GetData(1).x, 140, 1.5);
  EXPECT_NEAR(c.Points()->GetData(1).y, 180, 1.5);
  TRGBCurves_LUT t;
  c.ExportLUT(cmAll, t);
  EXPECT_NEAR(t[140], 180, 1);
}
