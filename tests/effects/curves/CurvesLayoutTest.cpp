/*
 * Pins down the arithmetic and notification rules of the curves layout, then the defaults of two
 * plain records. Each layout test passes a counting callback, so it can tell which setters notify
 * their owner as well as what they store. State carries over from one step to the next, so the
 * order of calls matters.
 */
#include <gtest/gtest.h>

#include "effects/curves/QelComps_RGBCurves_Types.h"

TEST(RGBCurvesLayout, GeometryAndBorderPercent) {
  int events = 0;
  TRGBCurves_Layout l([&](TObject*) { ++events; }, 300, 200, 30, true);
  EXPECT_EQ(l.GraphWidth(), 270);
  EXPECT_EQ(l.GraphHeight(), 170);
  EXPECT_EQ(l.BorderPercent(), 10.0f);
  EXPECT_EQ(events, 0);

  // Percentages above 100 are cut to 100, making the border the full width of 300.
  l.SetBorderPercent(150);
  EXPECT_EQ(l.BorderFixed(), 300u);
  EXPECT_EQ(l.BorderPercent(), 100.0f);
  EXPECT_EQ(events, 1);
  l.SetBorderPercent(12.5f);  // 300 - Round(262.5), ties to even
  EXPECT_EQ(l.BorderFixed(), 38u);
  // Reading back gives a rounded share of the stored pixels: 38 * 100 / 300 = 12.67, hence 13, not
  // the 12.5 set.
  EXPECT_EQ(l.BorderPercent(), 13.0f);

  // The border keeps its 38 pixels; the substitute width serves only the percentage, so the graph
  // width is 0 - 38.
  l.Recalc(0, 0);  // a width of 0 counts as 1
  EXPECT_EQ(l.BorderPercent(), 3800.0f);
  EXPECT_EQ(l.GraphWidth(), -38);
}

TEST(RGBCurvesLayout, SizeLimitsAndWhichSettersSkipUnchangedValues) {
  int events = 0;
  TRGBCurves_Layout l([&](TObject*) { ++events; }, 150, 150, 50, false);
  struct Case { const char* what; std::function<void()> set; std::function<int32_t()> get; int32_t expect; };
  const std::vector<Case> cases{
      {"grid 0", [&] { l.SetGridLineSize(0); }, [&] { return l.GridLineSize(); }, 1},
      {"grid 25", [&] { l.SetGridLineSize(25); }, [&] { return l.GridLineSize(); }, 10},
      {"median 0", [&] { l.SetGridMedianLineSize(-4); }, [&] { return l.GridMedianLineSize(); }, 1},
      {"point -3", [&] { l.SetPointSize(-3); }, [&] { return l.PointSize(); }, 1},
      {"point 50", [&] { l.SetPointSize(50); }, [&] { return l.PointSize(); }, 50},
      {"line 40", [&] { l.SetLineSize(40); }, [&] { return l.LineSize(); }, 10},
  };
  for (const auto& c : cases) {
    c.set();
    EXPECT_EQ(c.get(), c.expect) << c.what;
  }
  // Restart the count, leaving only calls that store the value already held.
  events = 0;
  l.SetLineSize(l.LineSize());
  l.SetPointSize(l.PointSize());
  l.SetPointFillStyle(l.PointFillStyle());
  EXPECT_EQ(events, 0);
  l.SetGridColor(l.GridColor());
  EXPECT_EQ(events, 1);
  EXPECT_EQ(l.GridColor(), 0x7F7F7Fu);
  EXPECT_EQ(l.CurveColor_Green(), 0x008000u);
  EXPECT_EQ(l.PointColor_Magenta(), 0x800080u);
}

TEST(RGBCurvesLayout, NewHistogramIsEmptyAndFileOptionsHaveTheirDefaults) {
  TRGBCurves_Histogram h;
  EXPECT_FALSE(h.active);
  EXPECT_EQ(h.peakgray + h.avgred + h.Reds[0] + h.Grays[255], 0u);
  TRGBCurves_IO_Options io;
  EXPECT_EQ(io.File_DefaultExtension, ".zlk");
  EXPECT_EQ(io.File_DefaultFilterStr, "Curve files (*.zlk)|*.zlk");
}
