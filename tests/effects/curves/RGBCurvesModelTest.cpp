/*
 * Checks how TRGBCurves_Model changes pixels and how its points are edited with the mouse.
 * Expected pixel values are computed from the tables that ExportLUT returns for the same points,
 * so the tests fix how tables are combined for colour space, mask and bit depth without fixing the
 * exact shape of the spline. Pixel sends a single pixel through the model, while ScrX and ScrY
 * turn levels into the positions that the mouse methods take. Points, channel and settings stay in
 * the model, so later steps of a test build on earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "effects/curves/QelComps_RGBCurves.h"

namespace {

// The generator has a fixed seed, so each run sees the same bytes and a failure can be repeated.
std::unique_ptr<TBitmap> Noise(TPixelFormat f, int w = 16, int h = 9, unsigned seed = 7) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(f);
  b->SetSize(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->ScanLine(y));
    for (int i = 0; i < b->RowBytes(); ++i) p[i] = static_cast<uint8_t>(rng());
  }
  return b;
}

// Copies row by row through ScanLine, because the rows of a bitmap need not follow each other in
// memory from top to bottom.
std::vector<uint8_t> Bytes(TBitmap& b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    v.insert(v.end(), p, p + b.RowBytes());
  }
  return v;
}

// One 24-bit pixel through the control.
std::array<uint8_t, 3> Pixel(TRGBCurves_Model& m, uint8_t b, uint8_t g, uint8_t r) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(1, 1);
  auto* p = static_cast<uint8_t*>(bmp.ScanLine(0));
  // A 24-bit pixel is stored as blue, green, red. The returned array keeps that order, so index 2
  // is red in the tests below.
  p[0] = b;
  p[1] = g;
  p[2] = r;
  m.ApplyCurvestoBitmap(&bmp);
  return {p[0], p[1], p[2]};
}

// Screen position of a level in the default 150 x 150 control.
int32_t ScrX(const TRGBCurves_Model& m, double lx) { return m.XGap() + static_cast<int32_t>(std::lround(lx * m.XRatio())); }
// Rows count downward while levels count upward, so the scaled level is taken away from the bottom
// edge less the gap.
int32_t ScrY(const TRGBCurves_Model& m, double ly) {
  return m.Height() - m.YGap() - static_cast<int32_t>(std::lround(ly * m.YRatio()));
}

// Integer luminance, with the division cutting off the fraction: (200, 90, 40) gives (6000 + 5400
// + 400) / 100 = 118. The weights add up to 100, so a grey pixel has its own level as luminance.
int32_t Lum(int r, int g, int b) { return (30 * r + 60 * g + 10 * b) / 100; }

}  // namespace

TEST(RGBCurvesModel, NewControlIsVersionFourAndMapsEveryLevelToItself) {
  TRGBCurves_Model m;
  EXPECT_STREQ(TRGBCurves_Model::Version(), "4.0.0");
  EXPECT_EQ(m.RGBCurves_InterpolationAlgorithm(), "ALG_3200_1");
  EXPECT_EQ(m.InterpLinear_Min(), 15);
  EXPECT_EQ(m.InterpLinear_Max(), 100);
  EXPECT_EQ(m.RGBSpace(), csMixed);
  for (TPixelFormat f : {pf8bit, pf24bit, pf32bit}) {
    auto b = Noise(f);
    const auto before = Bytes(*b);
    m.ApplyCurvestoBitmap(b.get());
    // All bytes are compared, so the fourth byte of the 32-bit pixels has to survive as well.
    EXPECT_EQ(Bytes(*b), before) << f;
  }
  // Seven pixels of three bytes make the 21 columns below, and the largest value, 20 * 12 + 4 =
  // 244, still fits in a byte.
  TPxBitmap px(7, 5, px24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) px.ScanLine(y)[x] = static_cast<uint8_t>(x * 12 + y);
  m.ApplyCurvestoPxBitmap(&px);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) EXPECT_EQ(px.ScanLine(y)[x], x * 12 + y);
}

TEST(RGBCurvesModel, MasterCurveByColourSpace) {
  TRGBCurves_Model m;
  m.AddPoint(TRGBCurves_doublePoint{128, 180}, false);
  TRGBCurves_LUT M;
  m.ExportLUT(cmAll, M);
  // Makes sure the added point really bends the curve; with an identity table the comparisons
  // below would hold whatever the colour space.
  ASSERT_GT(M[128], 170);

  m.SetRGBSpace(csRGB);
  const auto rgb = Pixel(m, 40, 90, 200);
  EXPECT_EQ(rgb, (std::array<uint8_t, 3>{M[40], M[90], M[200]}));

  // csLum: a grey pixel and a colour pixel of the same luminance are scaled by the same ratio.
  m.SetRGBSpace(csLum);
  const int L = Lum(200, 90, 40);
  ASSERT_EQ(L, Lum(L, L, L));
  const auto grey = Pixel(m, L, L, L);
  const auto colour = Pixel(m, 40, 90, 200);
  const double k = static_cast<double>(M[L]) / L;
  EXPECT_EQ(grey[0], M[L]);
  // Every channel is multiplied by the same ratio and cut off at 255. Red at 200 reaches that
  // limit as soon as the ratio passes 1.275.
  EXPECT_EQ(colour[0], std::min(255, static_cast<int>(std::nearbyint(40 * k))));
  EXPECT_EQ(colour[1], std::min(255, static_cast<int>(std::nearbyint(90 * k))));
  EXPECT_EQ(colour[2], std::min(255, static_cast<int>(std::nearbyint(200 * k))));

  // csMixed with no mix amount and a darkening master: the weight goes below 0 and is clamped,
  // so the result is the RGB-space one.
  m.ResetPoints();
  m.AddPoint(TRGBCurves_doublePoint{128, 60}, false);
  m.ExportLUT(cmAll, M);
  m.SetRGBSpace(csMixed);
  m.SetColorSpaceMixAmount(0);
  EXPECT_EQ(Pixel(m, 40, 90, 200), (std::array<uint8_t, 3>{M[40], M[90], M[200]}));
  // With mix 100 the weight is 100 minus the shift: between the two spaces.
  m.SetColorSpaceMixAmount(100);
  const int L2 = Lum(200, 90, 40), N2 = M[L2];
  // L2 is 118. If the master took it down to 55, the shift would be 137 * -63 / 255, rounded to
  // -34, and the weight 66. The result would then be 34 parts RGB space and 66 parts luminance
  // space.
  const int e = std::clamp(static_cast<int>(std::nearbyint((255.0 - L2) * (N2 - L2) / 255.0)) + 100, 0, 100);
  const int cs = static_cast<int>(std::nearbyint(90.0 * N2 / L2));
  EXPECT_EQ(Pixel(m, 40, 90, 200)[1], (M[90] * (100 - e) + cs * e) / 100);
}

TEST(RGBCurvesModel, ChannelCurvesNoCurvesAndComplementaryTables) {
  TRGBCurves_Model m;
  m.SetRGBSpace(csRGB);
  // Points are added to the channel that is current, so the mode has to be set before AddPoint for
  // the point to land on the red curve.
  m.SetRGBMode(cmRed);
  m.AddPoint(TRGBCurves_doublePoint{100, 30}, false);
  TRGBCurves_LUT red;
  m.ExportLUT(cmRed, red);
  // Only the red byte, the last of the three, changes. The master curve is still the identity and
  // adds nothing of its own.
  EXPECT_EQ(Pixel(m, 100, 100, 100), (std::array<uint8_t, 3>{100, 100, red[100]}));

  // No curves: colour unchanged, 8-bit through the master spline table.
  m.SetRGBMode(cmAll);
  m.AddPoint(TRGBCurves_doublePoint{64, 128}, false);
  TRGBCurves_LUT master;
  m.ExportLUT(cmAll, master);
  m.SetCurveMode(cmNoCurves);
  EXPECT_EQ(Pixel(m, 10, 64, 200), (std::array<uint8_t, 3>{10, 64, 200}));
  TBitmap g;
  g.SetPixelFormat(pf8bit);
  g.SetSize(1, 1);
  static_cast<uint8_t*>(g.ScanLine(0))[0] = 64;
  m.ApplyCurvestoBitmap(&g);
  EXPECT_EQ(static_cast<uint8_t*>(g.ScanLine(0))[0], master[64]);

  // Complementary: the points are mirrored; colour pictures use the mirrored tables, while 8-bit
  // pictures and ExportLUT keep the table of the points as stored.
  m.SetCurveMode(cmBuildCurves);
  m.SetComplementaryCurves(true);
  // Mirroring takes (64, 128) to (255 - 64, 255 - 128) = (191, 127). The order of the points is
  // reversed, but the middle one of three keeps index 1.
  EXPECT_EQ(m.AllPoints()->GetData(1).x, 191);  // (64, 128) mirrored
  EXPECT_EQ(m.AllPoints()->GetData(1).y, 127);
  TRGBCurves_LUT stored;
  m.ExportLUT(cmAll, stored);
  m.ExportLUT(cmRed, red);
  // The mirrored table gives 255 - table[255 - v]. Blue and green have identity curves, so level 0
  // goes straight to the master and becomes 255 - stored[255]. Red at 50 first becomes 255 -
  // red[205], and that result goes through the mirrored master in the same way.
  EXPECT_EQ(Pixel(m, 0, 0, 50), (std::array<uint8_t, 3>{uint8_t(255 - stored[255]), uint8_t(255 - stored[255]),
                                                        uint8_t(255 - stored[255 - (255 - red[205])])}));
  static_cast<uint8_t*>(g.ScanLine(0))[0] = 90;
  m.ApplyCurvestoBitmap(&g);
  EXPECT_EQ(static_cast<uint8_t*>(g.ScanLine(0))[0], stored[90]);
}

TEST(RGBCurvesModel, MaskedRectangleBlendsPartlySelectedPixels) {
  TRGBCurves_Model m;
  m.SetRGBSpace(csRGB);
  m.AddPoint(TRGBCurves_doublePoint{100, 200}, false);
  TRGBCurves_LUT M;
  m.ExportLUT(cmAll, M);
  TPxBitmap px(4, 1, px8g);
  for (int x = 0; x < 4; ++x) px.ScanLine(0)[x] = 100;
  TPxMask mask;
  mask.AllocateBits(4, 1, 8);
  // Column 0 is left unset and so counts as not selected; column 2 is about half selected.
  mask.SetPixel(1, 0, 255);
  mask.SetPixel(2, 0, 128);
  mask.SetPixel(3, 0, 255);
  // The right and bottom edges of the rectangle belong to it: 0 to 2 covers three columns, and a
  // bottom of 0 still takes in row 0. Column 3 stays as it was although the mask selects it fully.
  m.ApplyCurvestoPxBitmap(&px, &mask, TRect{0, 0, 2, 0}, true);
  EXPECT_EQ(px.ScanLine(0)[0], 100);  // not selected
  EXPECT_EQ(px.ScanLine(0)[1], M[100]);
  // The mask value is the weight of the curve result out of 255, so 128 parts are new and 127
  // parts old.
  EXPECT_EQ(px.ScanLine(0)[2], (M[100] * 128 + 100 * 127) / 255);
  EXPECT_EQ(px.ScanLine(0)[3], 100);  // outside the rectangle
}

TEST(RGBCurvesModel, MouseAddsGrabsDragsAndRemovesInLevelCoordinates) {
  TRGBCurves_Model m;
  m.Loaded();
  // A click away from every point adds one.
  m.MouseDown(pmbLeft, ScrX(m, 100), ScrY(m, 160));
  EXPECT_EQ(m.EditMode(), emAddPoint);
  m.MouseUp(pmbLeft, ScrX(m, 100), ScrY(m, 160));
  ASSERT_EQ(m.Points()->Count(), 3);
  // One pixel spans about 2.55 levels, so rounding to a pixel can shift the point by nearly 1.3
  // levels in either direction.
  EXPECT_NEAR(m.Points()->GetData(1).x, 100, 1.5);
  EXPECT_NEAR(m.Points()->GetData(1).y, 160, 1.5);

  // Within 7 levels horizontally the click grabs the point, whatever its height...
  m.MouseDown(pmbLeft, ScrX(m, 104), ScrY(m, 20));
  EXPECT_EQ(m.EditMode(), emMovePoint);
  EXPECT_EQ(m.GetCurrentPoint_IDX(), 1);
  // Releasing the button ends the edit without moving the point, so the position passed here does
  // not matter.
  m.MouseUp(pmbLeft, 0, 0);
  EXPECT_EQ(m.Points()->Count(), 3);
  // ...unless the vertical distance counts too.
  m.SetOptions(m.Options() | RGBCurves_Opt(Opt_Allow_Grip_OnYCoord));
  m.MouseDown(pmbLeft, ScrX(m, 104), ScrY(m, 20));
  EXPECT_EQ(m.EditMode(), emAddPoint);
  m.MouseUp(pmbLeft, 0, 0);
  EXPECT_EQ(m.Points()->Count(), 4);
  m.MouseDown(pmbRight, ScrX(m, 104), ScrY(m, 20));  // removes it again
  m.MouseUp(pmbRight, 0, 0);
  ASSERT_EQ(m.Points()->Count(), 3);

  // Dragging cannot pass the neighbours: x stays within one level of them; y stays in 0..255.
  m.MouseDown(pmbLeft, ScrX(m, 100), ScrY(m, 160));
  ASSERT_EQ(m.EditMode(), emMovePoint);
  m.MouseMove(ScrX(m, 400), ScrY(m, 300));
  // The right neighbour stands at 255, so x stops at 254 however far the mouse goes. In the other
  // direction the neighbour at 0 stops it at 1.
  EXPECT_EQ(m.Points()->GetData(1).x, 254);
  EXPECT_EQ(m.Points()->GetData(1).y, 255);
  m.MouseMove(m.XGap() - 50, ScrY(m, -20));
  EXPECT_EQ(m.Points()->GetData(1).x, 1);
  EXPECT_EQ(m.Points()->GetData(1).y, 0);
  m.MouseUp(pmbLeft, 0, 0);
  EXPECT_EQ(m.EditMode(), emNil);

  // A move handler can hold the point still.
  m.OnMovePoint = [](TObject*, const TRGBCurves_doublePoint&, int32_t, TRGBCurves_CanMoveType& c) { c = cm_CannotMove; };
  m.MouseDown(pmbLeft, ScrX(m, 1), ScrY(m, 0));
  m.MouseMove(ScrX(m, 50), ScrY(m, 50));
  EXPECT_EQ(m.Points()->GetData(1).x, 1);
}

TEST(RGBCurvesModel, WeightsStayOrderedAndInRange) {
  TRGBCurves_Model m;
  struct Case { int min, max, expectMin, expectMax; };
  for (const Case& c : std::vector<Case>{{150, 100, 100, 100}, {-5, 100, 0, 100}, {60, 200, 60, 100}}) {
    // The maximum is set first because the minimum is limited by it: 150 against a maximum of 100
    // comes back as 100. Apart from that, both are held within 0 to 100.
    m.SetInterpLinear_Max(c.max);
    m.SetInterpLinear_Min(c.min);
    EXPECT_EQ(m.InterpLinear_Min(), c.expectMin);
    EXPECT_EQ(m.InterpLinear_Max(), c.expectMax);
  }
  m.SetInterpLinear_Min(50);
  m.SetInterpLinear_Max(20);
  // The limit also works the other way: a maximum of 20 below the minimum of 50 is raised to 50,
  // and the minimum stays.
  EXPECT_EQ(m.InterpLinear_Max(), 50);
}

TEST(RGBCurvesModel, ExportLUTsAndHistogram) {
  TRGBCurves_Model m;
  m.SetRGBMode(cmBlue);
  m.AddPoint(TRGBCurves_doublePoint{128, 0}, false);
  TRGBCurves_Lutarray all;
  // The value 7 marks entries that the export does not write. The blue table comes first and green
  // starts at 256; index 768, beyond three tables of 256, must still hold the marker.
  all.fill(7);
  TRGBCurves_LUT grey, blue;
  m.ExportLUTs(all, grey);
  m.ExportLUT(cmBlue, blue);
  EXPECT_TRUE(std::equal(blue.begin(), blue.end(), all.begin()));
  EXPECT_EQ(all[256 + 100], 100);  // green identity
  EXPECT_EQ(all[768], 7);          // untouched
  EXPECT_EQ(grey[33], 33);

  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 1);
  auto* p = static_cast<uint8_t*>(b.ScanLine(0));
  // Two pixels in blue, green, red order. They share blue 10, so that level is counted twice and
  // becomes the blue peak. The first has a grey level of 9 + 12 + 1 = 22.
  const uint8_t px[] = {10, 20, 30, 10, 200, 250};
  std::copy(px, px + 6, p);
  m.GetHistogramfromBMP(&b);
  const TRGBCurves_Histogram& h = *m.Histogram();
  EXPECT_TRUE(h.active);
  EXPECT_EQ(h.Blues[10], 2u);
  EXPECT_EQ(h.Reds[250], 1u);
  EXPECT_EQ(h.Grays[static_cast<size_t>(std::nearbyint(0.3 * 30 + 0.6 * 20 + 0.1 * 10))], 1u);
  EXPECT_EQ(h.peakblue, 2u);
  EXPECT_EQ(h.avgblue, 0u);
}

TEST(RGBCurvesModel, ToneMappedMasterCurve) {
  TRGBCurves_Model m;
  auto b = Noise(pf24bit, 8, 4);
  const auto before = Bytes(*b);
  TBitmap tone;
  tone.SetPixelFormat(pf8bit);
  tone.SetSize(8, 4);
  for (int y = 0; y < 4; ++y) std::fill_n(static_cast<uint8_t*>(tone.ScanLine(y)), 8, 90);
  m.ApplyGrayCurvetoBitmap_ToneMapped(b.get(), &tone, 0);  // identity master: unchanged
  EXPECT_EQ(Bytes(*b), before);
  TBitmap small;
  small.SetPixelFormat(pf8bit);
  small.SetSize(3, 3);
  // The master is no longer the identity here, so unchanged bytes can only come from the
  // difference in size.
  m.AddPoint(TRGBCurves_doublePoint{90, 180}, false);
  m.ApplyGrayCurvetoBitmap_ToneMapped(b.get(), &small, 0);  // sizes differ: nothing happens
  EXPECT_EQ(Bytes(*b), before);

  // A grey pixel whose tone is its own level follows the master curve there.
  TRGBCurves_LUT M;
  m.ExportLUT(cmAll, M);
  TBitmap g;
  g.SetPixelFormat(pf24bit);
  g.SetSize(1, 1);
  std::fill_n(static_cast<uint8_t*>(g.ScanLine(0)), 3, 90);
  TBitmap t1;
  t1.SetPixelFormat(pf8bit);
  t1.SetSize(1, 1);
  static_cast<uint8_t*>(t1.ScanLine(0))[0] = 90;
  m.ApplyGrayCurvetoBitmap_ToneMapped(&g, &t1, 0);
  EXPECT_EQ(static_cast<uint8_t*>(g.ScanLine(0))[1], M[90]);
}
