#include <gtest/gtest.h>

#include "effects/curves/QelComps_RGBCurves.h"
#include "effects/curves/QelComps_RGBCurves_Math.h"

namespace {

int32_t Clamped(const TRGBCurves_DoublePointsarray& pts, double x, std::string_view alg = RGBCurves_DefaultAlgorithm) {
  TRGBCurves_DSplinevector s;
  RGBCurves_SplineFromPoints(s, pts);
  return RGBCurves_CurveValueClampedFromPoints(s, pts, x, 0.15f, 0.65f, alg);
}

}  // namespace

TEST(RGBCurves, ThreePointCurveGivesTheKnownValuesByEachAlgorithm) {
  const TRGBCurves_DoublePointsarray pts{{0, 0}, {128, 200}, {255, 255}};
  TRGBCurves_DSplinevector s;
  RGBCurves_SplineFromPoints(s, pts);
  EXPECT_NEAR(RGBCurves_SplineValue(s, 64), 113.606, 0.001);
  const std::vector<std::pair<double, int32_t>> known{{0, 0}, {32, 57}, {64, 111}, {128, 200}, {255, 255}};
  for (auto [x, y] : known) {
    EXPECT_EQ(Clamped(pts, x, RGBCurves_Alg3200), y) << x;
    EXPECT_EQ(Clamped(pts, x, RGBCurves_Alg2000), y) << x;
  }
  EXPECT_EQ(Clamped(pts, 192, RGBCurves_Alg3200), 238);
  EXPECT_EQ(Clamped(pts, 192, RGBCurves_Alg2000), 236);
  // An identifier this code does not know blends as the default instead of giving 0.
  for (double x : {32.0, 64.0, 128.0, 192.0}) EXPECT_EQ(Clamped(pts, x, "ALG_9999_9"), Clamped(pts, x)) << x;
}

TEST(RGBCurves, TwoPointCurvesAreStraightAndConstantOutside) {
  for (int32_t x = 0; x <= 255; ++x) EXPECT_EQ(Clamped({{0, 0}, {255, 255}}, x), x);
  const TRGBCurves_DoublePointsarray p{{64, 32}, {192, 224}};
  EXPECT_EQ(Clamped(p, 0), 32);
  EXPECT_EQ(Clamped(p, 64), 32);
  EXPECT_EQ(Clamped(p, 128), 128);
  EXPECT_EQ(Clamped(p, 192), 224);
  EXPECT_EQ(Clamped(p, 255), 224);
  TRGBCurves_DSplinevector none;
  RGBCurves_SplineFromPoints(none, {});
  EXPECT_EQ(RGBCurves_SplineValue(none, 10), 0);
}

TEST(RGBCurves, PointListKeepsItsOrderAndLimits) {
  TRGBCurves_PointList l;
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.CurrentIdx(), -1);
  EXPECT_EQ(l.GetData(1).x, 255);

  int32_t added = 0, changed = 0;
  l.OnAddPoint = [&](TRGBCurves_PointItem*) { ++added; };
  l.OnPointsChanged = [&](TObject*) { ++changed; };
  // x 300 clamps to 255, where a point already is: that point stays as it was.
  EXPECT_EQ(l.AddPoint({300, -5}, false), 1);
  EXPECT_EQ(l.GetData(1).y, 255);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.AddPoint({128, 200}, false), 1);
  EXPECT_EQ(l.CurrentIdx(), 1);
  EXPECT_EQ(l.CurrentPoint().y, 200);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(changed, 0);

  l.SetPoint(1, {300, 300}, true);
  EXPECT_DOUBLE_EQ(l.GetData(1).x, 254.9);
  EXPECT_EQ(l.GetData(1).y, 300);
  EXPECT_EQ(changed, 1);
  l.SetPoint(1, {-10, 10}, false);
  EXPECT_DOUBLE_EQ(l.GetData(1).x, 0.1);

  TRGBCurves_PointItem* deleted = nullptr;
  l.OnDeletePoint = [&](TRGBCurves_PointItem* p) { deleted = p; };
  l.RemovePoint(0, false);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.CurrentIdx(), 0);
  EXPECT_NE(deleted, nullptr);
  l.RemovePoint(0, false);  // two points stay
  EXPECT_EQ(l.Count(), 2);
  // Out-of-range indexes are ignored.
  l.SetData(7, {1, 1});
  EXPECT_EQ(l.GetPointItem(7), nullptr);
  EXPECT_EQ(l.GetData(-1).x, 0);
  EXPECT_THROW(l.GetUniqueID(5), std::out_of_range);
}

TEST(RGBCurves, PointItemCopiesIdentityAndSignalsLayoutChanges) {
  int32_t fired = 0;
  TRGBCurves_PointItem a([&](TObject*) { ++fired; }), b;
  EXPECT_NE(a.UniqueID(), b.UniqueID());
  a.SetX(3);
  EXPECT_EQ(fired, 0);
  a.SetCustom(1, 2, 10, 3);
  a.SetCustomFillColor(2);  // fires even without a change
  EXPECT_EQ(fired, 2);
  b.Assign(&a);
  EXPECT_EQ(b.UniqueID(), a.UniqueID());
  EXPECT_EQ(b.X(), 3);
  EXPECT_TRUE(b.UseCustomLayout());
  EXPECT_EQ(b.CustomPointSize(), 10u);
}

// The axis labels of a graph too small for all of them: the ends and what fits between are drawn,
// none over another ("255", "192" and "128" on one another on a short histogram).
TEST(RGBCurves, AxisLabelsThatWouldOverlapAreLeftOut) {
  // Four labels 16 pixels high, 15 apart (a 76-pixel histogram): 64, 128, 192, 255 from the bottom.
  std::vector<TRect> tight;
  for (int32_t i = 0; i < 4; ++i) tight.push_back(TRect{0, 60 - 15 * i, 20, 76 - 15 * i});
  EXPECT_EQ(RGBCurves_LabelsApart(tight, {3, 1, 0, 2}), (std::vector<bool>{false, true, false, true}));
  // 40 apart on a taller graph: every label.
  std::vector<TRect> roomy;
  for (int32_t i = 0; i < 4; ++i) roomy.push_back(TRect{0, 160 - 40 * i, 20, 176 - 40 * i});
  EXPECT_EQ(RGBCurves_LabelsApart(roomy, {3, 1, 0, 2}), (std::vector<bool>(4, true)));
  // Side by side along the bottom, 18 pixels apart and 20 wide: the ends, then the middle.
  std::vector<TRect> row;
  for (int32_t i = 0; i < 5; ++i) row.push_back(TRect{18 * i, 0, 18 * i + 20, 16});
  EXPECT_EQ(RGBCurves_LabelsApart(row, {0, 4, 2, 1, 3}), (std::vector<bool>{true, false, true, false, true}));
}
