// The corrections dialog's kinds without a window: the list table, the kept values per channel or
// range, the strip, the zone size, the tone-map cache and the steps on small fixtures.
#include <gtest/gtest.h>

#include <set>

#include "editor/filtering/CorrectionKinds.h"
#include "effects/curves/QelComps_RGBCurves.h"

namespace {

void Fill(TBitmap& b, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t bl) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) p[0] = bl, p[1] = g, p[2] = r;
  }
}

// A grey ramp left to right with a little colour that varies by row.
void Ramp(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      const int v = x * 255 / (w - 1);
      p[0] = uint8_t(v);
      p[1] = uint8_t(std::min(255, v + y));
      p[2] = uint8_t(std::max(0, v - y));
    }
  }
}

const uint8_t* Px(const TBitmap& b, int32_t x, int32_t y) { return static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x; }

bool Same(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
  return true;
}

TRect Whole(const TBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }

}  // namespace

TEST(CorrectionKinds, ListMapsIndexesAndKinds) {
  ASSERT_EQ(Corrections_List().size(), 30u);
  EXPECT_EQ(Corrections_ListItem(6), "Decontrast|21");
  EXPECT_EQ(Corrections_ListItem(1), "Brightness / Contrast |4");
  EXPECT_EQ(Corrections_KindAt(0), ck_none);
  EXPECT_EQ(Corrections_KindAt(15), ck_none);
  EXPECT_EQ(Corrections_KindAt(29), ck_Palette);
  EXPECT_EQ(Corrections_ListIndexOf(ck_none), 0);
  EXPECT_EQ(Corrections_ListIndexOf(ck_HistoLevels), 2);
  EXPECT_EQ(Corrections_ListIndexOf(ck_Temperature_exact), 30);
  // Every offered kind appears once; the exact temperature has no set-up.
  std::set<int> kinds;
  for (const auto& e : Corrections_List())
    if (e.Kind != ck_none) {
      EXPECT_TRUE(kinds.insert(e.Kind).second) << e.Text;
    }
  EXPECT_EQ(kinds.size(), 27u);
  EXPECT_EQ(Corrections_KindSpec(ck_Temperature_exact), nullptr);
  EXPECT_STREQ(Corrections_KindSpec(ck_HistoLevels)->Sliders[2].Caption, "- Max. value +");
  EXPECT_EQ(Corrections_KindSpec(ck_HistoLevels)->Sliders[2].Default, 255);
  EXPECT_EQ(Corrections_KindSpec(ck_Palette)->Sliders[0].Min, 4);
  // Every slider a kind shows opens at a position it can take.
  for (int k = 0; k <= ck_Palette; ++k)
    if (const auto* s = Corrections_KindSpec(TZarvoCorrectionKind(k)))
      for (const TCorrectionSlider& sl : s->Sliders)
        if (sl.Caption) EXPECT_TRUE(sl.Min <= sl.Default && sl.Default <= sl.Max) << k << " " << sl.Caption;
  for (int k = 0; k <= ck_Palette; ++k) {
    if (const auto* s = Corrections_KindSpec(TZarvoCorrectionKind(k))) {
      EXPECT_EQ(s->Needs, nullptr) << k;
    }
  }
}

TEST(CorrectionKinds, HistoLevelsMasterIdentityAndStretch) {
  TBitmap src, b;
  Ramp(src, 64, 4);
  TCorrectionEngine e;
  e.SetKind(ck_HistoLevels);
  e.Controls.S = {0, 0, 255, 0};
  // "Master", as the list opens, at gamma 0, minimum 0 and maximum 255: unchanged.
  EXPECT_EQ(e.Controls.HistoChannel, 0);
  b.Assign(src);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_TRUE(Same(b, src));
  // Minimum 20: grey 20 goes to 0, 255 stays, the middle stretches.
  TBitmap g;
  Fill(g, 3, 1, 20, 20, 20);
  uint8_t* p = static_cast<uint8_t*>(g.ScanLine(0));
  p[3] = p[4] = p[5] = 255;
  p[6] = p[7] = p[8] = 137;  // 20 + 117 -> 117 * 255 / 235 = 127
  e.Controls.S = {0, 20, 255, 0};
  e.Process(g, Whole(g), 1, false, false);
  EXPECT_EQ(Px(g, 0, 0)[0], 0);
  EXPECT_EQ(Px(g, 1, 0)[2], 255);
  EXPECT_NEAR(Px(g, 2, 0)[1], 127, 1);
  EXPECT_EQ(e.HistoLevels().minGray, 20);
}

TEST(CorrectionKinds, ColourBalanceAllAndRangeValuesKept) {
  TCorrectionEngine e;
  e.SetKind(ck_RGB);
  e.Controls.ToneRange = 3;  // "All"
  e.Controls.S = {100, 0, 0, 0};
  TBitmap b;
  Fill(b, 4, 4, 100, 100, 100);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_EQ(Px(b, 1, 1)[2], 150);  // red shifted by half of 100
  // "Shadows" starts empty; back on "All" the 100 is there again.
  e.Controls.ToneRange = 0;
  ASSERT_TRUE(e.StoredSliders());
  EXPECT_EQ((*e.StoredSliders())[0], 0);
  e.Controls.ToneRange = 3;
  EXPECT_EQ((*e.StoredSliders())[0], 100);
  // CMY negates: cyan 100 on "All" takes 50 from red.
  e.SetKind(ck_CMY);
  e.Controls.ToneRange = 3;
  Fill(b, 4, 4, 100, 100, 100);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_EQ(Px(b, 0, 0)[2], 50);
}

TEST(CorrectionKinds, GammaLevelsActsOnTheChannelTheListShows) {
  TBitmap src, b;
  Ramp(src, 32, 3);
  TCorrectionEngine e;
  e.SetKind(ck_GammaLevels);
  e.Controls.S = {80, 40, 30, 0};
  // "Master", as the list opens: every channel.
  b.Assign(src);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_FALSE(Same(b, src));
  EXPECT_EQ(e.GammaAmounts()[3], 80);
  EXPECT_EQ(e.GammaAmounts()[2], 0);
  TCorrectionEngine red;
  red.SetKind(ck_GammaLevels);
  red.Controls.S = {80, 40, 30, 0};
  red.Controls.GammaChannel = 1;  // "Red"
  b.Assign(src);
  red.Process(b, Whole(b), 1, false, false);
  EXPECT_FALSE(Same(b, src));
  for (int32_t x = 0; x < 32; ++x) {
    // Blue and green untouched but for the engine's table rounding.
    EXPECT_NEAR(Px(b, x, 1)[0], Px(src, x, 1)[0], 1) << x;
    EXPECT_NEAR(Px(b, x, 1)[1], Px(src, x, 1)[1], 1) << x;
  }
  EXPECT_EQ(red.GammaAmounts()[2], 80);
}

TEST(CorrectionKinds, TemperatureStripEnds) {
  EXPECT_EQ(Corrections_TemperatureStrip(0), RGB(121, 159, 255));
  EXPECT_EQ(Corrections_TemperatureStrip(96), RGB(195, 192, 194));
  EXPECT_EQ(Corrections_TemperatureStrip(508), RGB(255, 71, 0));
  EXPECT_EQ(Corrections_TemperatureStrip(16), RGB(130, 165, 249));  // between two keys, halves to even
  EXPECT_EQ(Corrections_TemperatureTarget(100, 0), RGB(255, 71, 0));
  EXPECT_EQ(Corrections_TemperatureTarget(-100, 0), RGB(121, 159, 255));
  EXPECT_EQ(Corrections_TemperatureTarget(0, 0), RGB(195, 192, 194));
  // The neutral setting's coefficients are 1: the strip's neutral colour over itself.
  const TbeBGRADoublearray one = Corrections_TemperatureCoefs(0, 0), warm = Corrections_TemperatureCoefs(100, 0);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(one[k], 1.0) << k;
  EXPECT_DOUBLE_EQ(warm[2], 255.0 / 195);
  EXPECT_DOUBLE_EQ(warm[1], 71.0 / 192);
  EXPECT_DOUBLE_EQ(warm[0], 0.0);
  // Warmer: a grey gains red and loses blue.
  TCorrectionEngine e;
  e.SetKind(ck_Temperature);
  e.Controls.S = {100, 0, 0, 0};
  TBitmap b;
  Fill(b, 2, 2, 120, 120, 120);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_GT(Px(b, 0, 0)[2], Px(b, 0, 0)[0]);
}

TEST(CorrectionKinds, PaletteCalibrateReplaceInvert) {
  TBitmap src, b;
  Ramp(src, 40, 12);
  TCorrectionEngine e;
  e.SetKind(ck_Palette);
  e.Controls.S = {4, 0, 0, 0};
  b.Assign(src);
  e.Process(b, Whole(b), 1, false, false);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* p = Px(b, x, y);
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  EXPECT_LE(colours.size(), 4u);
  for (TZarvoCorrectionKind k : {ck_Calibrate, ck_ReplaceColor}) {
    e.SetKind(k);
    e.Controls.S = {50, 0, 0, 0};
    e.Controls.SourceColor = e.Controls.DestColor = RGB(10, 200, 30);
    b.Assign(src);
    e.Process(b, Whole(b), 1, false, false);
    EXPECT_TRUE(Same(b, src)) << k;
  }
  e.SetKind(ck_Calibrate);
  e.Controls.SourceColor = RGB(100, 100, 100);
  e.Controls.DestColor = RGB(140, 100, 100);
  b.Assign(src);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_FALSE(Same(b, src));
  e.SetKind(ck_Invert);
  b.Assign(src);
  e.Process(b, TRect{0, 0, 10, 12}, 1, false, false);
  EXPECT_EQ(Px(b, 3, 2)[1], 255 - Px(src, 3, 2)[1]);
  EXPECT_EQ(Px(b, 30, 2)[1], Px(src, 30, 2)[1]);  // outside the area
}

TEST(CorrectionKinds, ZoneSizeAndToneMapCache) {
  EXPECT_EQ(Corrections_ZoneSize(ck_Dynamizer, 5, 1.0, 1000, 1000), 3);
  EXPECT_EQ(Corrections_ZoneSize(ck_Dynamizer, 5, 0.4, 1000, 1000), 1);
  EXPECT_EQ(Corrections_ZoneSize(ck_Dynamizer, 0, 1.0, 1000, 1000), 1);
  EXPECT_EQ(Corrections_ZoneSize(ck_GammaLevels, 7, 0.4, 1000, 1000), 7);

  TCorrectionEngine e;
  TRGBCurves_Model curves;
  e.Curves = &curves;
  e.SetKind(ck_Dynamizer);
  e.LayerW = 300;
  e.LayerH = 300;
  TBitmap src, b;
  Ramp(src, 48, 32);
  e.Controls.S = {0, 0, 0, 5};  // Z = 1
  b.Assign(src);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_EQ(e.ToneMapsComputed(), 1);
  b.Assign(src);
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_EQ(e.ToneMapsComputed(), 1);  // kept
  e.Process(b, Whole(b), 1, true, false);
  EXPECT_EQ(e.ToneMapsComputed(), 2);  // the sample always gets a fresh one
  e.Controls.S = {0, 0, 0, 50};        // Z = 10
  e.Process(b, Whole(b), 1, false, false);
  EXPECT_EQ(e.ToneMapsComputed(), 3);
  e.Process(b, Whole(b), 1, false, true);  // Apply drops the caches first
  EXPECT_EQ(e.ToneMapsComputed(), 4);
}

// Every kind on a small area: at the sliders' starts, and with the first slider moved a third of
// its range away; the move changes the area, and nothing outside the area ever changes.
TEST(CorrectionKinds, EveryKindRunsOnASmallArea) {
  TBitmap src, b, moved;
  Ramp(src, 24, 16);
  const TRect area{2, 2, 20, 14};
  TRGBCurves_Model curves;
  std::set<int> dead;
  for (int k = 0; k <= ck_Palette; ++k) {
    SCOPED_TRACE(k);
    const TCorrectionKindSpec* s = Corrections_KindSpec(TZarvoCorrectionKind(k));
    const auto run = [&](TBitmap& out, bool move) {
      TCorrectionEngine e;
      e.Curves = &curves;
      e.Sample = &src;
      e.SetKind(TZarvoCorrectionKind(k));
      if (s)
        for (size_t i = 0; i < 4; ++i)
          if (s->Sliders[i].Caption) e.Controls.S[i] = s->Sliders[i].Default;
      // The inputs some kinds wait for: a channel; a colour to replace (the ramp's pixel
      // (11, 5)) and another to put there; black and grey points picked off black and grey.
      e.Controls.GammaChannel = 0;
      e.Controls.HistoChannel = 0;
      e.Controls.SourceColor = RGB(116, 126, 121);
      e.Controls.DestColor = RGB(200, 40, 40);
      e.Controls.Black = RGB(40, 30, 20);
      e.Controls.Gray = RGB(150, 120, 90);
      if (move && s && s->Sliders[0].Caption) {
        const TCorrectionSlider& sl = s->Sliders[0];
        const int32_t step = std::max(1, (sl.Max - sl.Min) / 3);
        e.Controls.S[0] = sl.Default + step <= sl.Max ? sl.Default + step : sl.Default - step;
      }
      out.Assign(src);
      EXPECT_NO_THROW(e.Process(out, area, 1, false, true));
    };
    run(b, false);
    run(moved, true);
    for (const TBitmap* t : {&b, &moved}) {
      ASSERT_EQ(t->Width(), 24);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
          if (x < area.Left || x >= area.Right || y < area.Top || y >= area.Bottom)
            ASSERT_EQ(std::memcmp(Px(*t, x, y), Px(src, x, y), 3), 0) << x << "," << y;
    }
    if (s && s->Sliders[0].Caption && Same(b, moved)) dead.insert(k);
  }
  // The light zones' count changes nothing while the zone curve is the identity.
  EXPECT_EQ(dead, (std::set<int>{ck_Dynamizer_Discrete})) << "kinds whose first slider changes nothing";
}
