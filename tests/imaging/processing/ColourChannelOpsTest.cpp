// Colour casts by flood fill, histogram matching, brightness/contrast/saturation, tint,
// temperature, intensity, histogram shaping, channel operations and the small filters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/ProgramRandom.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxChannels.h"
#include "imaging/processing/PxColorAdjust.h"

namespace {
std::unique_ptr<TPxBitmap> Copy(TPxBitmap& b) {
  auto c = std::make_unique<TPxBitmap>();
  c->AssignImage(&b);
  return c;
}
TRGB Px(TPxBitmap& b, int32_t x, int32_t y) { return b.GetPixels_px24RGB(x, y); }
std::unique_ptr<TPxBitmap> Flat(int32_t w, int32_t h, TRGB c) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, c);
  return b;
}
}  // namespace

TEST(ColourCasts, CastColorAlphaAndMatch) {
  // Two areas of one colour split by a wall: tolerance 0 recolours only the connected run.
  auto b = Flat(6, 3, TRGB{10, 10, 10});
  for (int32_t y = 0; y < 3; ++y) b->SetPixels_px24RGB(3, y, TRGB{200, 200, 200});
  auto p = TPixoProc::CreateFromBitmap(b.get());
  p->CastColor(0, 0, TRGB{1, 2, 3}, 0);
  EXPECT_EQ(Px(*b, 2, 2), (TRGB{1, 2, 3}));
  EXPECT_EQ(Px(*b, 3, 1), (TRGB{200, 200, 200}));
  EXPECT_EQ(Px(*b, 5, 0), (TRGB{10, 10, 10}));
  auto before = Copy(*b);
  p->CastColor(-1, 0, TRGB{9, 9, 9}, 255);  // outside: nothing
  EXPECT_TRUE(SamePixels(*b, *before));
  p->CastAlpha(5, 0, 0x180, 0);  // the low byte of the alpha
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(1))[4], 0x80);
  EXPECT_EQ(static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(1))[0], 255);
  EXPECT_FALSE(b->AlphaChannel()->Full());

  // Matching a picture to itself keeps it close; a dark picture matched to a bright reference
  // takes the reference's levels; a 48-bit target works by its high bytes.
  auto ref = RandomPicture(32, 16, px24RGB, 7);
  auto same = Copy(*ref);
  MatchChannelHistograms(ref.get(), same.get());
  for (int32_t x = 0; x < 32; ++x) {
    const TRGB a = Px(*ref, x, 5), c = Px(*same, x, 5);
    EXPECT_LE(std::abs(a.r - c.r), 3);
    EXPECT_LE(std::abs(a.b - c.b), 3);
  }
  auto bright = Flat(8, 8, TRGB{200, 200, 200});
  auto dark = Flat(8, 8, TRGB{20, 40, 60});
  MatchChannelHistograms(bright.get(), dark.get());
  EXPECT_EQ(Px(*dark, 3, 3), (TRGB{200, 200, 200}));
  TPxBitmap wide(4, 4, px48RGB);
  wide.Fill(0.0);
  MatchChannelHistograms(bright.get(), &wide);
  EXPECT_EQ(static_cast<uint16_t*>(wide.GetScanLine(2))[0], 200 * 257);
}

TEST(ColourAdjust, IdentitiesAndKnownValues) {
  auto src = RandomPicture(24, 12, px24RGB, 3);
  struct Case {
    const char* name;
    std::function<void(TPixoProc&)> op;
  };
  // Each of these leaves a picture exactly as it was.
  const Case identities[] = {
      {"BCS 0 0 0", [](TPixoProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, 0); }},
      {"Intensity span 1", [](TPixoProc& p) { p.Intensity(10, 11, 50, false, true, true, true); }},
      {"Contrast3 0", [](TPixoProc& p) { p.Contrast3(0, 0, true, true, true); }},
      {"ShiftChannel 0 0", [](TPixoProc& p) { p.ShiftChannel(0, 0, 1, 7); }},
      {"DisposeChannels bgr", [](TPixoProc& p) { p.DisposeChannels("bgr"); }},
      {"DisposeChannels short", [](TPixoProc& p) { p.DisposeChannels("RG"); }},
      {"MotionBlur sigma 0", [](TPixoProc& p) { p.MotionBlur(30, 4, 0); }},
      {"MapGrayToColor short map", [](TPixoProc& p) { EXPECT_FALSE(p.MapGrayToColor(std::vector<TRGB>(255))); }},
  };
  for (const Case& c : identities) {
    SCOPED_TRACE(c.name);
    auto b = Copy(*src);
    auto p = TPixoProc::CreateFromBitmap(b.get());
    c.op(*p);
    EXPECT_TRUE(SamePixels(*b, *src));
  }

  // Saturation -100 gives the grey Y of each pixel.
  auto g = Copy(*src);
  TPixoProc::CreateFromBitmap(g.get())->AdjustSaturation(-100);
  for (int32_t x = 0; x < 24; ++x) {
    const TRGB s = Px(*src, x, 4), o = Px(*g, x, 4);
    const auto Y = static_cast<uint8_t>(std::nearbyint(0.3 * s.r + 0.59 * s.g + 0.11 * s.b));
    EXPECT_EQ(o, (TRGB{Y, Y, Y})) << x;
  }
  // Tint 0 moves pixels by rounding only; a protected range and colour keep theirs exactly.
  auto t = Copy(*src);
  TPixoProc::CreateFromBitmap(t.get())->AdjustTint(0);
  for (int32_t x = 0; x < 24; ++x) {
    const TRGB s = Px(*src, x, 6), o = Px(*t, x, 6);
    EXPECT_LE(std::abs(s.r - o.r) + std::abs(s.g - o.g) + std::abs(s.b - o.b), 6) << x;
  }
  auto tp = Copy(*src);
  const TRGB fixed = Px(*src, 5, 5);
  auto pp = TPixoProc::CreateFromBitmap(tp.get());
  pp->AdjustTint(90, TPoint{5, 5});
  EXPECT_EQ(Px(*tp, 5, 5), fixed);
  pp->AdjustTint(90, TRGB{0, 0, 0}, TRGB{255, 255, 255});
  EXPECT_EQ(Px(*tp, 5, 5), fixed);

  // Temperature 6600 K: red x 254/255, green x 249/255, blue kept; the limits clamp.
  auto k = Flat(4, 1, TRGB{200, 200, 200});
  auto kp = TPixoProc::CreateFromBitmap(k.get());
  kp->AdjustTemperature(6600);
  EXPECT_EQ(Px(*k, 0, 0), (TRGB{200, 200 * 249 / 255, 200 * 254 / 255}));
  for (int32_t temp : {1, 1000}) {
    auto a = Flat(2, 1, TRGB{100, 100, 100});
    TPixoProc::CreateFromBitmap(a.get())->AdjustTemperature(temp);
    EXPECT_EQ(Px(*a, 0, 0), (TRGB{0, 100 * 56 / 255, 100})) << temp;
  }
  // Contrast -255 flattens towards the pivot by 1/11.2.
  auto c = Flat(2, 1, TRGB{0, 100, 255});
  TPixoProc::CreateFromBitmap(c.get())->Contrast3(-255, 0, true, true, true);
  EXPECT_EQ(Px(*c, 0, 0), (TRGB{static_cast<uint8_t>(std::trunc(-100 / 11.2 + 100)), 100,
                                static_cast<uint8_t>(std::trunc(155 / 11.2 + 100))}));
  // Intensity peaks at the middle of the range.
  auto in = Flat(1, 1, TRGB{100, 100, 100});
  TPixoProc::CreateFromBitmap(in.get())->Intensity(50, 150, 20, false, true, false, false);
  EXPECT_EQ(Px(*in, 0, 0), (TRGB{100, 100, 120}));
}

TEST(ColourAdjust, BlackBodyTable) {
  const int32_t kelvin[] = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500,
                            6600, 7000, 8000, 9000, 10000, 12000, 15000, 20000, 25000, 30000, 40000};
  const uint8_t rgb[][3] = {{255, 56, 0},    {255, 109, 0},   {255, 137, 18},  {255, 161, 72},  {255, 180, 107},
                            {255, 196, 137}, {255, 209, 163}, {255, 219, 186}, {255, 228, 206}, {255, 236, 224},
                            {255, 243, 239}, {255, 249, 253}, {254, 249, 255}, {245, 243, 255}, {227, 233, 255},
                            {214, 225, 255}, {204, 219, 255}, {191, 211, 255}, {179, 204, 255}, {168, 197, 255},
                            {163, 193, 255}, {159, 191, 255}, {155, 188, 255}};
  for (size_t i = 0; i < std::size(kelvin); ++i) {
    const auto& row = PxBlackBodyColor(kelvin[i] / 100 - 10);
    EXPECT_EQ(row[0], rgb[i][0]) << kelvin[i];
    EXPECT_EQ(row[1], rgb[i][1]) << kelvin[i];
    EXPECT_EQ(row[2], rgb[i][2]) << kelvin[i];
  }
  // Each channel moves one way below 6600 K and the other way above it (the step from 6500 K to
  // 6600 K is the turn).
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 1; i <= 390; ++i) {
      if (i == 56) continue;
      const int32_t d = PxBlackBodyColor(i)[static_cast<size_t>(c)] - PxBlackBodyColor(i - 1)[static_cast<size_t>(c)];
      if (i < 56) {
        EXPECT_GE(d, 0) << c << " " << i;
      } else {
        EXPECT_LE(d, 0) << c << " " << i;
      }
    }
}

TEST(HistogramShaping, ContrastColorizeMapAndChannels) {
  // Equalising V keeps hue and saturation: a grey ramp of few levels spreads to full range.
  TPxBitmap ramp(4, 1, px24RGB);
  for (int32_t x = 0; x < 4; ++x) ramp.SetPixels_px24RGB(x, 0, TRGB{uint8_t(100 + x), uint8_t(100 + x), uint8_t(100 + x)});
  TPixoProc::CreateFromBitmap(&ramp)->Contrast2(1);
  EXPECT_EQ(Px(ramp, 0, 0), (TRGB{63, 63, 63}));
  EXPECT_EQ(Px(ramp, 3, 0), (TRGB{255, 255, 255}));
  // A negative exponent meeting empty levels leaves the picture.
  auto src = RandomPicture(8, 8, px24RGB, 9);
  auto n = Copy(*src);
  TPixoProc::CreateFromBitmap(n.get())->AdjustLumSatHistogram(-1, -1);
  EXPECT_TRUE(SamePixels(*n, *src));

  // Saturation 0 gives grey Round(v / 99 x 255).
  auto col = Flat(2, 2, TRGB{255, 255, 255});
  TPixoProc::CreateFromBitmap(col.get())->Colorize(30, 0, 1.0);
  const auto v = static_cast<uint8_t>(std::nearbyint(99 / 99.0 * 255));
  EXPECT_EQ(Px(*col, 1, 1), (TRGB{v, v, v}));
  // A hue of many turns wraps.
  auto hue = Flat(1, 1, TRGB{255, 255, 255});
  TPixoProc::CreateFromBitmap(hue.get())->Colorize(720, 99, 1.0);
  EXPECT_EQ(Px(*hue, 0, 0).r, 255);

  std::vector<TRGB> map(256);
  for (int32_t i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = TRGB{0, 0, uint8_t(i)};
  auto m = Flat(1, 1, TRGB{50, 50, 50});
  EXPECT_TRUE(TPixoProc::CreateFromBitmap(m.get())->MapGrayToColor(map));
  EXPECT_EQ(Px(*m, 0, 0), (TRGB{0, 0, 50}));

  // Shift green right by 2: the first two columns take the fill value or the edge.
  auto s = RandomPicture(6, 2, px24RGB, 4);
  for (int32_t fill : {9, -1}) {
    auto b = Copy(*s);
    TPixoProc::CreateFromBitmap(b.get())->ShiftChannel(2, 0, 1, fill);
    EXPECT_EQ(Px(*b, 0, 1).g, fill < 0 ? Px(*s, 0, 1).g : 9);
    EXPECT_EQ(Px(*b, 4, 1).g, Px(*s, 2, 1).g);
    EXPECT_EQ(Px(*b, 4, 1).r, Px(*s, 4, 1).r);
  }
  auto d = Copy(*s);
  TPixoProc::CreateFromBitmap(d.get())->DisposeChannels("0GR");
  EXPECT_EQ(Px(*d, 1, 1), (TRGB{0, Px(*s, 1, 1).g, Px(*s, 1, 1).r}));
}

TEST(SmallFilters, DeinterlaceSobelMotionNoise) {
  // Two rows: the discard starts below row 2, nothing changes.
  auto two = RandomPicture(5, 2, px24RGB, 1);
  auto twoRef = Copy(*two);
  TPixoProc::CreateFromBitmap(two.get())->Deinterlace(pxdDiscard);
  EXPECT_TRUE(SamePixels(*two, *twoRef));
  // Smooth picture: intelli-merge beeps, changes nothing, still announces the end.
  auto smooth = Flat(6, 6, TRGB{90, 90, 90});
  auto sp = TPixoProc::CreateFromBitmap(smooth.get());
  int beeps = 0, finished = 0;
  PxMessageBeep = [&] { ++beeps; };
  sp->OnFinishWork = [&](TObject*) { ++finished; };
  sp->Deinterlace(pxdIntelliMerge);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(finished, 1);
  // Alternating black and white rows look interlaced: odd rows are doubled.
  auto lines = Flat(4, 6, TRGB{0, 0, 0});
  for (int32_t y = 1; y < 6; y += 2)
    for (int32_t x = 0; x < 4; ++x) lines->SetPixels_px24RGB(x, y, TRGB{255, 255, 255});
  TPixoProc::CreateFromBitmap(lines.get())->Deinterlace(pxdIntelliMerge);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Px(*lines, 0, 4), (TRGB{255, 255, 255}));
  EXPECT_EQ(Px(*lines, 0, 0), (TRGB{0, 0, 0}));
  PxMessageBeep = nullptr;

  // Sobel: uniform gives black; a vertical step gives 255 on the two columns beside it, of a
  // colour picture and of a grey one alike.
  for (TPxPixelFormat f : {px24RGB, px8g}) {
    SCOPED_TRACE(f == px8g ? "grey" : "colour");
    auto step = Flat(8, 5, TRGB{0, 0, 0});
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 4; x < 8; ++x) step->SetPixels_px24RGB(x, y, TRGB{255, 255, 255});
    step->SetPixelFormat(f);
    TPixoProc::CreateFromBitmap(step.get())->EdgeDetect_Sobel();
    ASSERT_EQ(step->PixelFormat(), px8g);
    const auto* row = static_cast<uint8_t*>(step->GetScanLine(2));
    EXPECT_EQ(row[3], 255);
    EXPECT_EQ(row[4], 255);
    EXPECT_EQ(row[1], 0);
    EXPECT_EQ(row[6], 0);
    EXPECT_EQ(static_cast<uint8_t*>(step->GetScanLine(0))[3], 0);  // border stays 0
  }

  // Motion blur at 0 degrees trails right only; at 90 degrees down only.
  for (double angle : {0.0, 90.0}) {
    auto dot = Flat(9, 9, TRGB{0, 0, 0});
    dot->SetPixels_px24RGB(4, 4, TRGB{255, 255, 255});
    TPixoProc::CreateFromBitmap(dot.get())->MotionBlur(angle, 3, 2);
    const bool right = angle == 0;
    EXPECT_GT(Px(*dot, right ? 3 : 4, right ? 4 : 3).r, 0) << angle;  // picks up the dot ahead of it
    EXPECT_EQ(Px(*dot, right ? 5 : 4, right ? 4 : 5).r, 0) << angle;  // nothing behind
    EXPECT_EQ(Px(*dot, right ? 4 : 3, right ? 3 : 4).r, 0) << angle;  // nothing across
  }
  // Noise with no deviation: every value is Round(0.5 x 255) = 128.
  SetRandSeed(5);
  auto noise = RandomPicture(5, 3, px24RGB, 2);
  TPixoProc::CreateFromBitmap(noise.get())->Random(0.5, 0);
  EXPECT_EQ(Px(*noise, 4, 2), (TRGB{128, 128, 128}));
}
