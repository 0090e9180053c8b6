/*
 * Lets TRGBCurves_Model draw into its GraphBitmap and judges the picture by counting or sampling
 * pixels. The positions follow from the default size of 150 by 150 with a border of 25 pixels:
 * level v lies at column 25 + v * 100 / 255 and as many pixels above row 124. Most tests choose
 * their settings first and then call Loaded, after which the bitmap can be examined; later changes
 * to histogram or points show up in it directly.
 */
#include <gtest/gtest.h>

#include "effects/curves/QelComps_RGBCurves.h"

namespace {

int CountColumn(TBitmap& b, int x, int y0, int y1, TColor c) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) n += b.PixelColor(x, y) == c;
  return n;
}
int CountRow(TBitmap& b, int y, int x0, int x1, TColor c) {
  int n = 0;
  for (int x = x0; x <= x1; ++x) n += b.PixelColor(x, y) == c;
  return n;
}
// Counts by the lowest byte, which is red in a TColor. A threshold, unlike an exact colour, also
// catches the softened edges of label text.
int CountDark(TBitmap& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += (b.PixelColor(x, y) & 0xFF) < 128;
  return n;
}

}  // namespace

TEST(RGBCurvesGraph, DefaultControlDrawsAHundredPixelGraphWithGridAndLabels) {
  TRGBCurves_Model m;
  std::vector<double> horz, vert;
  m.OnCustomDraw_Labels_HorzAxis = [&](TCanvas*, double v, std::string&, TFont*, int32_t&, int32_t&) { horz.push_back(v); };
  m.OnCustomDraw_Labels_VertAxis = [&](TCanvas*, double v, std::string&, TFont*, int32_t&, int32_t&) { vert.push_back(v); };
  // Without the median line and the curves, only frame, grid and labels are left to be counted.
  m.Layout()->SetShowMedianLine(false);
  m.SetCurveMode(cmNoCurves);
  // Labels collected by any drawing before Loaded are thrown away, so the lists hold one pass.
  horz.clear();
  vert.clear();
  m.Loaded();
  TBitmap& b = *m.GraphBitmap();
  ASSERT_EQ(b.Width(), 150);
  ASSERT_EQ(b.Height(), 150);
  EXPECT_EQ(m.XGap(), 25);
  EXPECT_EQ(m.YGap(), 25);
  // Frame: columns 25 and 125, rows 124 (level 0, 25 pixels above the bottom edge) and 24; the
  // grid lines cross it at three places each.
  EXPECT_GE(CountColumn(b, 25, 24, 124, clBlack), 98);
  // Rows 24 to 124 are 101 pixels; less the three crossings, 98 must be black.
  EXPECT_GE(CountColumn(b, 125, 24, 124, clBlack), 98);
  EXPECT_GE(CountRow(b, 124, 25, 125, clBlack), 98);
  EXPECT_GE(CountRow(b, 24, 25, 125, clBlack), 98);
  EXPECT_EQ(CountColumn(b, 24, 0, 149, clBlack) + CountColumn(b, 126, 20, 124, clBlack), 0);
  // Three inner grid lines each way, 25 pixels apart, dotted grey; nothing in between.
  const TColor grid = 0x7F7F7F;
  for (int x : {50, 75, 100}) EXPECT_GT(CountColumn(b, x, 30, 118, grid), 20) << x;
  for (int x : {40, 60, 90, 110}) EXPECT_LE(CountColumn(b, x, 30, 118, grid), 3) << x;  // the crossings
  // Levels rise by 25 pixels per grid line from row 124, which gives rows 99, 74 and 49.
  for (int y : {99, 74, 49}) EXPECT_GT(CountRow(b, y, 30, 120, grid), 20) << y;
  EXPECT_LE(CountRow(b, 110, 30, 120, grid), 3);
  std::vector<int32_t> ticks;
  for (const auto& p : m.XAxis()) ticks.push_back(p.X);
  EXPECT_EQ(ticks, (std::vector<int32_t>{25, 50, 75, 100, 125}));
  // Labels under the graph at the five ticks, and left of it at four.
  EXPECT_EQ(horz, (std::vector<double>{0, 64, 128, 192, 255}));
  EXPECT_EQ(vert, (std::vector<double>{64, 128, 192, 255}));
  for (int x : {25, 50, 75, 100, 125}) EXPECT_GT(CountDark(b, x - 6, 126, x + 6, 149), 3) << x;
  EXPECT_GT(CountDark(b, 0, 90, 23, 108), 3);  // "64" beside row 99
}

TEST(RGBCurvesGraph, ZeroSizeDrawsNothing) {
  TRGBCurves_Model m;
  int copies = 0;
  m.OnScreenCopy = [&] { ++copies; };
  m.SetBounds(0, 150);
  m.UpdateView();
  EXPECT_TRUE(m.GraphBitmap()->Empty());
  EXPECT_EQ(copies, 0);
  m.SetBounds(150, 150);
  m.UpdateView();
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(m.GraphBitmap()->Width(), 150);
  // Smaller than the border: drawn without a graph, and clicks add nothing.
  for (int s : {50, 30}) {
    // Two borders of 25 pixels leave a graph of zero width at size 50 and of less than zero at 30.
    m.SetBounds(s, s);
    m.MouseDown(pmbLeft, 10, 10);
    m.MouseUp(pmbLeft, 10, 10);
    EXPECT_EQ(m.Points()->Count(), 2) << s;
  }
}

TEST(RGBCurvesGraph, HistogramScaleFollowsTheSpreadOfThePicture) {
  TRGBCurves_Model m;
  m.SetCurveMode(cmNoCurves);
  m.SetShowHistogram(true);
  m.SetHistogramRGBMode(HmGray);
  m.SetHistogramDisplayMode(HDmFilled);
  m.Loaded();
  // One level dominates (1000 pixels at 100, 10 at 200): logarithmic, so level 200 stands a third high.
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(101, 10);
  for (int y = 0; y < 10; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), 101, 100);
  // Turns the first of 101 columns to 200, which leaves 100 * 10 = 1000 pixels at level 100 and 10
  // at level 200.
  for (int y = 0; y < 10; ++y) static_cast<uint8_t*>(b.ScanLine(y))[0] = 200;
  m.GetHistogramfromBMP(&b);
  EXPECT_TRUE(m.HistogramScaleIsLog());
  // Works out to 25 + 78 = column 103.
  const int col200 = 25 + static_cast<int>(std::nearbyint(200 * 100.0 / 255));
  // On the logarithmic scale the bar reaches log 10 / log 1000, a third of 100 pixels, so a probe
  // 20 pixels up is inside it. On the linear scale 10 / 1000 gives about one pixel, and the same
  // probe finds no bar.
  EXPECT_EQ(m.GraphBitmap()->PixelColor(col200, 124 - 20), clBlack);
  m.SetHistogramscalemode(HSmLinear);
  EXPECT_NE(m.GraphBitmap()->PixelColor(col200, 124 - 20), clBlack);
  // An even spread: linear.
  m.SetHistogramscalemode(HSmauto);
  // The values run from 0 to 1009 before the remainder is taken, so each level occurs three or
  // four times and none stands out.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 101; ++x) static_cast<uint8_t*>(b.ScanLine(y))[x] = static_cast<uint8_t>((x * 10 + y) % 256);
  m.GetHistogramfromBMP(&b);
  EXPECT_FALSE(m.HistogramScaleIsLog());
  // Not shown while inactive.
  TRGBCurves_Model fresh;
  fresh.SetShowHistogram(true);
  fresh.SetCurveMode(cmNoCurves);
  fresh.Layout()->SetShowMedianLine(false);
  fresh.Loaded();
  // Row 123 is just above the bottom frame line, where the bars of a drawn histogram would begin.
  // No picture has been handed over, so it has to be free of black.
  EXPECT_EQ(CountRow(*fresh.GraphBitmap(), 123, 27, 123, clBlack), 0);
}

TEST(RGBCurvesGraph, PointsUnderOrOverTheCurve) {
  for (bool over : {false, true}) {
    TRGBCurves_Model m;
    m.SetUseGDIPlus(false);
    m.Layout()->SetShowMedianLine(false);
    m.Layout()->SetLineSize(3);
    m.Layout()->SetDrawPointOverCurves(over);
    m.AddPoint(TRGBCurves_doublePoint{128, 128}, false);
    m.Points()->GetPointItem(1)->SetCustom(clRed, clRed, 12, 1);
    m.Loaded();
    // Level 128 rounds to 50 pixels, so the probe is at column 75, row 74. The point lies on the
    // curve there, and the pixel shows whichever was painted last.
    const int cx = 25 + static_cast<int>(std::nearbyint(128 * 100.0 / 255));
    const int cy = 149 - (25 + static_cast<int>(std::nearbyint(128 * 100.0 / 255)));
    EXPECT_EQ(m.GraphBitmap()->PixelColor(cx, cy), over ? clRed : clBlack) << over;
  }
}

TEST(RGBCurvesGraph, StraightCurveIsAShortPathAndFittingLevelsFollowTheCurve) {
  TRGBCurves_Model m;
  m.Loaded();
  EXPECT_LE(m.LastPathVertices(), 4);
  EXPECT_EQ(m.MaxFittingX(), 255);
  EXPECT_EQ(m.MinFittingX(), 0);
  // The curve stays at 0 up to level 40 and is at 255 from level 200 on, so those two become the
  // fitting limits in place of 0 and 255.
  m.Points()->Define({{0, 0}, {40, 0}, {200, 255}, {255, 255}}, true);
  EXPECT_GT(m.LastPathVertices(), 6);
  EXPECT_EQ(m.MinFittingX(), 40);
  EXPECT_EQ(m.MaxFittingX(), 200);
}
