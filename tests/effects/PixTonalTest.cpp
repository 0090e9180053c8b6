// The effects library's table builders, tonal operations, colour effects and adjustments.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "PixFixtures.h"
#include "effects/pixlib.h"

using namespace pixtest;

// Checks the lookup tables and the in-place colour operations against small pictures whose results
// can be worked out by hand. The table test reads entries straight from the builders; the others
// run an operation on a flat or varied picture and compare one pixel or the whole picture. Larger
// groups are lists of named lambdas run by one loop, which refills the picture before each case so
// that no result leaks into the next. Neutral settings must give back the identical picture, known
// settings an exact colour, and extreme ones must run without overflow or a change of size.
TEST(PixTables, BuildersKnownEntries) {
  Tmypix pix;
  Ttable1x1 t{};
  // Equal limits would make the span zero. The expected entries fit a span of 1: (0 - 10) * 255 =
  // -2550 and (11 - 10) * 255 = 255.
  pix.calculatehistostretchtable(10, 10, t);
  EXPECT_EQ(t[0], -2550);  // unclamped
  EXPECT_EQ(t[11], 255);
  pix.calculatehistostretchtable(0, 255, t);
  for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(t[size_t(i)], i);

  struct TBright {
    int32_t mode, amount, in, out;
  };
  // Mode 3 is a flat shift with a limit: 250 + 10 = 260 becomes 255, and 255 - 300 becomes 0. Mode
  // 2 fits a lift in proportion to the level: 200 + 51 * 200 / 255 = 240.
  for (const TBright& c : std::vector<TBright>{{0, 255, 0, 255}, {0, 255, 200, 255}, {3, -300, 255, 0},
                                               {1, 100, 128, 177}, {2, 51, 200, 240}, {3, 10, 250, 255}}) {
    pix.calculatebrightnesstable(t, c.mode, c.amount);
    EXPECT_EQ(t[size_t(c.in)], c.out) << c.mode << " " << c.amount;
  }
  // Starting from 400 makes the clamp visible; entries already within 0 to 255 would look the same
  // with or without it.
  t.fill(400);
  pix.calculatebrightnesstable(t, 9, 50);  // another mode: the entries already there, clamped
  EXPECT_EQ(t[7], 255);
  pix.calculatecontrasttable(t, 0, 0, 255);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[127], 127);
  EXPECT_EQ(t[200], 255);

  auto t2 = std::make_unique<Ttable2x2>();
  // The table is indexed as level * 256 + second value. Mode 0 ignores the second value and adds
  // the shift: 5 + 30 = 35, and 240 + 30 stops at 255. Mode 1 scales the shift by how far the
  // second value lies from the grey of 100.
  pix.calccolorpilottable(*t2, 100, 30, 0);
  EXPECT_EQ((*t2)[5 * 256 + 77], 35);
  EXPECT_EQ((*t2)[240 * 256 + 0], 255);
  pix.calccolorpilottable(*t2, 100, 30, 1);
  for (int32_t i = 0; i < 256; ++i) EXPECT_EQ((*t2)[size_t(i * 256 + 100)], i);  // j = gray: unchanged
  EXPECT_EQ((*t2)[10 * 256 + 255], 10 + 18);  // Round(30 * 155 / 255) = 18
  // With 8 as the last argument the entries hold the amount itself, whatever the index; 300 is
  // level 1, second value 44. With 3 the amount is added to the level: 100 + 20 = 120, and 250 +
  // 20 is limited to 255.
  pix.calcrgbcorrectiontable(*t2, 77, 8);
  for (int32_t i : {0, 300, 65535}) EXPECT_EQ((*t2)[size_t(i)], 77);
  pix.calcrgbcorrectiontable(*t2, 20, 3);
  EXPECT_EQ((*t2)[250 * 256 + 3], 255);
  EXPECT_EQ((*t2)[100 * 256 + 3], 120);
  pix.calcunsharpmasktable(*t2, 100);
  EXPECT_EQ((*t2)[50 * 256 + 50], 50);  // no difference from the blur: no change
  // A pixel brighter than its blur (60 against 50) is pushed further from it, so the result must
  // exceed 60.
  EXPECT_GT((*t2)[60 * 256 + 50], 60);

  // Local contrast: the 3 x 3 mean against the pixel; the rim stays 0.
  TBitmap b;
  // One bright pixel gives every 3 x 3 window around it a mean of 90 / 9 = 10, hence 10 at its
  // black neighbour (2, 1). The window of (0, 1) would reach it too, so the 0 there shows that the
  // rim is skipped. The table is indexed by column first: 4 columns of 3 rows.
  Make(b, 4, 3, [](int32_t x, int32_t y) { return x == 1 && y == 1 ? TRgb{90, 90, 90} : TRgb{0, 0, 0}; });
  TTreshtable tt;
  pix.calculatetresholdtable(1, tt, b);
  ASSERT_EQ(tt.size(), 4u);
  ASSERT_EQ(tt[0].size(), 3u);
  EXPECT_EQ(tt[1][1], 80);  // |90 / 9 - 90|
  EXPECT_EQ(tt[2][1], 10);
  EXPECT_EQ(tt[0][1], 0);
}

TEST(PixTonal, GammaAndGreyConversions) {
  Tmypix pix;
  TBitmap b, v;
  Flat(b, 3, 3, {64, 64, 64});
  // The last four numbers are an overall gamma, then red, green and blue. For level 64 the red is
  // 255 * (64 / 255) ^ 0.5 = 127.7, so 128; green stays 64; blue is 64 * 64 / 255 = 16.06, so 16.
  pix.gammacorrection(b, 0, 0, 3, 3, 1, 0.5, 1, 2);
  EXPECT_EQ(Px(b, 1, 1), (TRgb{128, 64, 16}));
  Varied(v);
  Copy(v, b);
  pix.gammacorrection(b, 0, 0, 9, 7, 1, 1, 1, 1);
  EXPECT_TRUE(Same(b, v));

  Flat(b, 2, 2, {200, 100, 0});
  pix.weightedgrayscale(0, b, 0, 0, 2, 2, 0.3, 0.6);
  EXPECT_EQ(Px(b, 0, 0), (TRgb{200, 100, 0}));
  // 0.3 * 200 + 0.6 * 100 = 120. Blue is 0 here, so its weight cannot affect the result.
  pix.weightedgrayscale(100, b, 0, 0, 2, 2, 0.3, 0.6);
  EXPECT_EQ(Px(b, 1, 1), (TRgb{120, 120, 120}));

  Flat(b, 2, 1, {200, 100, 0});
  pix.grayscale(b, 0, 0, 1, 1, 1, 1, 1);  // 300 is limited to 255; the second pixel is outside
  EXPECT_EQ(Px(b, 0, 0), (TRgb{255, 255, 255}));
  EXPECT_EQ(Px(b, 1, 0), (TRgb{200, 100, 0}));
  // The rectangle's right and bottom edges are exclusive, so this call reaches only the pixel the
  // previous one left alone. Its expected 100 is the mean (200 + 100 + 0) / 3, but equally the
  // green level.
  pix.easygrayscale(b, 1, 0, 2, 1);
  EXPECT_EQ(Px(b, 1, 0), (TRgb{100, 100, 100}));
}

TEST(PixColourEffects, NoChangeCases) {
  Tmypix pix;
  TBitmap v, b, light;
  Varied(v);
  Flat(light, 9, 7, {0, 0, 0});
  // In the colour matrix 255 stands for a factor of 1, so this one maps each channel to itself.
  const int32_t identity[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // The picture stays the same for different reasons: a mode number the operation does not act on,
  // an amount of 0, a neutral matrix or map, or an inversion that undoes itself when run twice.
  // The amount 0 light case uses a white map, so only the amount can hold the light back.
  const std::vector<std::pair<const char*, std::function<void(TBitmap&)>>> cases = {
      {"sepiastudio 5", [&](TBitmap& x) { pix.sepiastudio(5, 80, 0, 0, x, 0, 0, 9, 7); }},
      {"sepiastudio -1", [&](TBitmap& x) { pix.sepiastudio(-1, 80, 0, 0, x, 0, 0, 9, 7); }},
      {"Recolor 8", [&](TBitmap& x) { pix.Recolor(8, 80, x, 0, 0, 9, 7, clRed); }},
      {"Recolor 5 at 0", [&](TBitmap& x) { pix.Recolor(5, 0, x, 0, 0, 9, 7, clRed); }},
      {"BoostColors at 0", [&](TBitmap& x) { pix.BoostColors(0, 0.5, x, 0, 0, 9, 7, 0); }},
      {"colortwist identity", [&](TBitmap& x) { pix.colortwist(x, 0, 0, 9, 7, identity); }},
      {"invertchannels 0 twice", [&](TBitmap& x) { pix.invertchannels(0, x, 0, 0, 9, 7); pix.invertchannels(0, x, 0, 0, 9, 7); }},
      {"invertchannels 7", [&](TBitmap& x) { pix.invertchannels(7, x, 0, 0, 9, 7); }},
      {"RenderLighteffect black map", [&](TBitmap& x) { pix.RenderLighteffect(x, light, 0, 0, 0, 0, 9, 7, 100, TRGBTriple{255, 255, 255}); }},
      {"RenderLighteffect amount 0", [&](TBitmap& x) { TBitmap m; Flat(m, 4, 4, {255, 255, 255}); pix.RenderLighteffect(x, m, 1, 1, 0, 0, 9, 7, 0, TRGBTriple{255, 255, 255}); }},
      {"imageenhance 7", [&](TBitmap& x) { pix.imageenhance(7, 100, x, 0, 0, 9, 7); }},
  };
  for (const auto& [name, run] : cases) {
    Copy(v, b);
    run(b);
    EXPECT_TRUE(Same(b, v)) << name;
  }
}

TEST(PixColourEffects, KnownResults) {
  Tmypix pix;
  TBitmap b;
  // The ratio mixes P and S: 0 gives P, 1 gives S, and 0.5 their mean, where green is (0 + 255) /
  // 2 = 127.5, rounded to 128.
  struct TBoost {
    double ratio;
    TRgb in, out;
  };
  // (200, 100, 50): red dominates (P = pure red), yellow among C, M, Y (S = yellow); greys stay.
  for (const TBoost& c : std::vector<TBoost>{{0, {200, 100, 50}, {255, 0, 0}},
                                             {1, {200, 100, 50}, {255, 255, 0}},
                                             {0.5, {200, 100, 50}, {255, 128, 0}},
                                             {0.5, {77, 77, 77}, {77, 77, 77}}}) {
    Flat(b, 2, 2, c.in);
    pix.BoostColors(0, c.ratio, b, 0, 0, 2, 2, 100);
    EXPECT_EQ(Px(b, 1, 1), c.out) << c.ratio;
  }

  TBitmap v;
  Varied(v);
  Copy(v, b);
  // Factors of -1 make every weighted sum zero or negative, so the limit at 0 has to turn any
  // picture black.
  const int32_t black[9] = {-255, -255, -255, -255, -255, -255, -255, -255, -255};
  pix.colortwist(b, 0, 0, 9, 7, black);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(Px(b, x, y), (TRgb{0, 0, 0}));

  Copy(v, b);
  pix.invertchannels(5, b, 0, 0, 9, 7);  // red and blue
  const TRgb a = Px(v, 3, 2), i = Px(b, 3, 2);
  EXPECT_EQ(i, (TRgb{255 - a[0], a[1], 255 - a[2]}));

  Flat(b, 1, 1, {200, 100, 50});
  pix.Xormania(0, 0, 0, 0, 0, 0, 0, b, 0, 0, 1, 1);
  // 116 is the mean 350 / 3 cut to a whole number. Green takes it directly, while red and blue are
  // combined with it bit by bit: 200 & 116 = 64 and 50 & 116 = 48.
  EXPECT_EQ(Px(b, 0, 0), (TRgb{200 & 116, 116, 50 & 116}));

  // A light map placed at (1, 1), limited to the map and the picture; light from the map's blue.
  TBitmap map;
  Flat(b, 4, 4, {100, 100, 100});
  Make(map, 5, 5, [](int32_t, int32_t) { return TRgb{0, 0, 255}; });
  // TRGBTriple lists blue first, so this light is red 200, green 100, blue 0. At amount 100 each
  // channel gains half of that: 100 + 100, 100 + 50 and 100 + 0. The 5 x 5 map placed at (1, 1)
  // runs past the 4 x 4 picture and must be cut there.
  pix.RenderLighteffect(b, map, 1, 1, 0, 0, 4, 4, 100, TRGBTriple{0, 100, 200});
  EXPECT_EQ(Px(b, 0, 0), (TRgb{100, 100, 100}));
  EXPECT_EQ(Px(b, 3, 3), (TRgb{200, 150, 100}));

  TBitmap src, dst;
  Flat(src, 3, 3, {1, 2, 3});
  Flat(dst, 2, 2, {9, 9, 9});
  // The 5 x 5 area exceeds both pictures and has to be limited to them. The flags select red and
  // blue, so green keeps its 9.
  pix.copychannels(dst, src, 0, 0, 5, 5, true, false, true);
  EXPECT_EQ(Px(dst, 1, 1), (TRgb{1, 9, 3}));

  Flat(b, 1, 1, {128, 64, 32});
  pix.sepiaclassic(b, 0, 0, 1, 1);
  const TRgb s = Px(b, 0, 0);
  EXPECT_GT(s[0], s[1]);
  EXPECT_GT(s[1], s[2]);  // warm: red over green over blue
}

TEST(PixAdjustments, NoChangeCases) {
  Tmypix pix;
  TBitmap v, b;
  Varied(v);
  // Neutral settings here include zero amounts, unhandled modes, full transparency, a hue turn of
  // a whole circle and a colour pilot whose source and target are equal.
  const std::vector<std::pair<const char*, std::function<void(TBitmap&)>>> cases = {
      {"regola 0", [&](TBitmap& x) { pix.regola(0, x, 0, 0, 9, 7, 100); }},
      {"regola 20", [&](TBitmap& x) { pix.regola(20, x, 0, 0, 9, 7, 100); }},
      {"contrast mode 3", [&](TBitmap& x) { pix.contrast(3, 128, x, 0, 0, 9, 7, 100, false, 0, 0, 0); }},
      {"brightness mode 3", [&](TBitmap& x) { pix.brightness(3, 0, x, 0, 0, 9, 7, 100, false, 0, 0, 0); }},
      {"shadowshilights 0 selective", [&](TBitmap& x) { pix.shadowshilights(1, x, 0, 0, 9, 7, 0, 0, 0, true, 30, 0.5, 0.5); }},
      {"shadowshilights 0 mode 0", [&](TBitmap& x) { pix.shadowshilights(0, x, 0, 0, 9, 7, 0, 0, 0, false, 0, 0, 0); }},
      {"hlschange 0", [&](TBitmap& x) { pix.hlschange(x, 0, 0, 9, 7, 0, 0, 0, false, 0, 0, 0); }},
      {"hlschange 360", [&](TBitmap& x) { pix.hlschange(x, 0, 0, 9, 7, 360, 0, 0, false, 0, 0, 0); }},
      {"colorpilot same colours", [&](TBitmap& x) { pix.colorpilot(x, 0, 0, 9, 7, RGB(200, 30, 40), RGB(200, 30, 40), 1, false, 0, nullptr); }},
      {"splitlight trasp 1", [&](TBitmap& x) { pix.splitlight(x, 0, 0, 9, 7, 5, 1); }},
      {"splitlight amount 0", [&](TBitmap& x) { pix.splitlight(x, 0, 0, 9, 7, 0, 0); }},
      {"saturation 0", [&](TBitmap& x) { pix.saturation(x, 0, 0, 9, 7, 0, 0, 0, true, 0, 1, 0.2); }},
  };
  for (const auto& [name, run] : cases) {
    Varied(v);
    Copy(v, b);
    run(b);
    EXPECT_TRUE(Same(b, v)) << name;
  }
}

TEST(PixAdjustments, KnownResults) {
  Tmypix pix;
  TBitmap b;
  struct TCase {
    const char* name;
    std::function<void(TBitmap&)> run;
    TRgb in, out;
  };
  // Contrast 255 acts as a threshold in which 128 itself falls to the dark side, and -255 flattens
  // everything to 128. Highlights at 51 add a fifth: 200 * 1.2 = 240. Saturation works around the
  // grey 100: blue at -100 lands on it, red at 100 passes 255 and is limited. Colore keeps the
  // mean of the highest and lowest channel, (200 + 0) / 2 = 100. One splitlight pass fits 255 *
  // sin(pi / 2 * 128 / 255) = 180.8, so 181. Darkness 128 leaves 127 / 255 of each level: 100
  // becomes 49.8, so 50.
  const std::vector<TCase> cases = {
      {"regola 7 at 100: white", [&](TBitmap& x) { pix.regola(7, x, 0, 0, 2, 2, 100); }, {10, 128, 250}, {255, 255, 255}},
      {"regola 14 at 100: red full", [&](TBitmap& x) { pix.regola(14, x, 0, 0, 2, 2, 100); }, {10, 128, 250}, {255, 128, 250}},
      {"regola 17: hue + 120", [&](TBitmap& x) { pix.regola(17, x, 0, 0, 2, 2, 120); }, {255, 0, 0}, {0, 255, 0}},
      {"contrast 255 about 128: 128 down", [&](TBitmap& x) { pix.contrast(0, 128, x, 0, 0, 2, 2, 255, false, 0, 0, 0); }, {128, 0, 100}, {0, 0, 0}},
      {"contrast 255 about 128: 129 up", [&](TBitmap& x) { pix.contrast(0, 128, x, 0, 0, 2, 2, 255, false, 0, 0, 0); }, {129, 255, 200}, {255, 255, 255}},
      {"contrast -255 about 128", [&](TBitmap& x) { pix.contrast(0, 128, x, 0, 0, 2, 2, -255, false, 0, 0, 0); }, {0, 255, 128}, {128, 128, 128}},
      {"brightness midtones", [&](TBitmap& x) { pix.brightness(0, 1, x, 0, 0, 2, 2, 100, false, 0, 0, 0); }, {128, 0, 255}, {177, 0, 255}},
      {"shadows mode 1", [&](TBitmap& x) { pix.shadowshilights(1, x, 0, 0, 2, 2, 100, 0, 0, false, 0, 0, 0); }, {0, 0, 0}, {100, 100, 100}},
      {"highlights mode 0", [&](TBitmap& x) { pix.shadowshilights(0, x, 0, 0, 2, 2, 0, 0, 51, false, 0, 0, 0); }, {200, 100, 10}, {240, 120, 12}},
      {"saturation per channel", [&](TBitmap& x) { pix.saturation(x, 0, 0, 2, 2, 100, 0, -100, false, 0, 0, 0); }, {200, 100, 0}, {255, 100, 100}},
      {"hlschange lightness", [&](TBitmap& x) { pix.hlschange(x, 0, 0, 2, 2, 0, 100, 0, false, 0, 0, 0); }, {100, 100, 100}, {255, 255, 255}},
      {"colore full", [&](TBitmap& x) { pix.colore(x, 0, 0, 2, 2, RGB(255, 0, 0), 100); }, {100, 100, 100}, {200, 0, 0}},
      {"splitlight one pass", [&](TBitmap& x) { pix.splitlight(x, 0, 0, 2, 2, 1, 0); }, {128, 0, 255}, {181, 0, 255}},
      {"selective: far hue", [&](TBitmap& x) { pix.brightness(0, 3, x, 0, 0, 2, 2, 100, true, 300, 0, 1); }, {0, 255, 0}, {0, 255, 0}},
      {"selective: the sample hue", [&](TBitmap& x) { pix.brightness(0, 3, x, 0, 0, 2, 2, 100, true, 120, 0, 1); }, {0, 255, 0}, {100, 255, 100}},
      {"Darkness", [&](TBitmap& x) { pix.Darkness(x, 128); }, {255, 100, 0}, {127, 50, 0}},
  };
  for (const TCase& c : cases) {
    Flat(b, 2, 2, c.in);
    c.run(b);
    EXPECT_EQ(Px(b, 1, 1), c.out) << c.name;
  }

  // The colour pilot moves the source colour towards the target's hue and saturation.
  Flat(b, 2, 2, {200, 30, 40});
  pix.colorpilot(b, 0, 0, 2, 2, RGB(200, 30, 40), RGB(30, 40, 200), 0, false, 0, nullptr);
  const TRgb p = Px(b, 0, 0);
  // Only the direction is checked: blue must overtake red, though it started at 40 against 200.
  EXPECT_GT(p[2], p[0]);
}

// Dialog values far outside their ranges: no overflow (the sanitizers stop the test on one), every
// level stays a level, and nothing outside the picture is touched.
TEST(PixAdjustments, ExtremeAmountsAreSafe) {
  Tmypix pix;
  TBitmap b;
  // Used as rectangle edges, these make right minus left 2^32 - 1, more than an int32_t holds, so
  // an operation has to limit the edges to the picture before subtracting them.
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  // Each entry takes the extreme value a as its amount and, in some, as a position, level or
  // factor too. INT32_MIN is the hard one, since neither its negation nor its absolute value fits
  // an int32_t. Dividing it by -2 does fit, which is why the histostretch entry can derive its
  // second limit that way.
  const std::vector<std::function<void(TBitmap&, int32_t)>> ops = {
      [&](TBitmap& x, int32_t a) { pix.contrast(0, a, x, lo, lo, hi, hi, a, true, a, 1, 0.5); },
      [&](TBitmap& x, int32_t a) { pix.contrast(1, a, x, 0, 0, 9, 7, a, false, 0, 0, 0); },
      [&](TBitmap& x, int32_t a) { pix.brightness(0, 1, x, 0, 0, 9, 7, a, false, 0, 0, 0); },
      [&](TBitmap& x, int32_t a) { pix.shadowshilights(0, x, 0, 0, 9, 7, a, a, a, false, 0, 0, 0); },
      [&](TBitmap& x, int32_t a) { pix.saturation(x, 0, 0, 9, 7, a, a, a, false, 0, 0, 0); },
      [&](TBitmap& x, int32_t a) { pix.hlschange(x, 0, 0, 9, 7, a, a, a, false, 0, 0, 0); },
      [&](TBitmap& x, int32_t a) { pix.splitlight(x, 0, 0, 9, 7, a, -0.7); },
      [&](TBitmap& x, int32_t a) { pix.regola(17, x, 0, 0, 9, 7, a); },
      [&](TBitmap& x, int32_t a) { pix.Darkness(x, a); },
      [&](TBitmap& x, int32_t a) { pix.blendedcolor(x, 0, 0, 9, 7, clRed, a, 3, true, 4); },
      [&](TBitmap& x, int32_t a) { pix.BoostColors(0, a, x, 0, 0, 9, 7, a); },
      [&](TBitmap& x, int32_t a) { const int32_t m[9] = {a, a, a, a, a, a, a, a, a}; pix.colortwist(x, 0, 0, 9, 7, m); },
      [&](TBitmap& x, int32_t a) { TBitmap m; Flat(m, 3, 3, {9, 9, 255}); pix.RenderLighteffect(x, m, a, 0, lo, lo, hi, hi, a, TRGBTriple{255, 255, 255}); },
      [&](TBitmap& x, int32_t a) { pix.imageenhance(3, a, x, lo, lo, hi, hi); },
      [&](TBitmap& x, int32_t a) { pix.gammacorrection(x, 0, 0, 9, 7, 0, a, 0, -1); },
      [&](TBitmap& x, int32_t a) { pix.weightedgrayscale(a, x, 0, 0, 9, 7, a, a); },
      [&](TBitmap& x, int32_t a) { pix.histostretch(x, 0, 0, 9, 7, a, a / -2, 5, false); },
      [&](TBitmap& x, int32_t a) { TBitmap s; Varied(s); pix.mergerect(s, x, a, -1, lo, lo, hi, hi); },
      [&](TBitmap& x, int32_t a) { TBitmap s; Varied(s); pix.dissolve(s, x, 0, 0, lo, lo, hi, hi, a, a, 0); },
      [&](TBitmap& x, int32_t a) { TBitmap s; Varied(s); pix.merge(0, s, x, a, a, a); },
      [&](TBitmap& x, int32_t a) { Tgradientarray g{}; for (auto& e : g) e.Opacity = a; pix.gradientreplace(x, 0, a, 0, 0, 9, 7, g); },
      [&](TBitmap& x, int32_t a) {
        Tmultigradient m{{TRGBTriple{0, 0, 0}, TRGBTriple{255, 255, 255}}, {a}, {a, a}};
        // 1e300 cannot be converted to an integer, so any use of it as one needs a limit applied
        // first, while it is still a floating-point value.
        pix.multicolorgradient(x, lo, lo, hi, hi, 0, 0, 9, 7, m, a, a, 1e300, 0, 1, gtcircular);
      },
  };
  // The values of 1000 either way are too small to overflow simple sums but still lie outside the
  // range of a level, so they exercise the clamping instead.
  for (int32_t a : {lo, hi, -1000, 1000}) {
    for (size_t i = 0; i < ops.size(); ++i) {
      Varied(b);
      ops[i](b, a);
      // Only the size is compared, because the resulting colours have no fixed expectation.
      // Arithmetic overflow is noticed only in a build with the sanitizers on. The index i tells
      // which entry of the list failed.
      EXPECT_EQ(b.Width(), 9) << i;
      EXPECT_EQ(b.Height(), 7) << i;
    }
  }
}

TEST(PixAdjustments, SplitlightPassesCompose) {
  Tmypix pix;
  TBitmap many, once;
  // Red runs through all 256 levels upwards and green downwards, so the comparison covers every
  // input level and not just a few samples.
  Make(many, 256, 1, [](int32_t x, int32_t) { return TRgb{x, 255 - x, x / 2}; });
  Copy(many, once);
  // Five passes in one call must equal five calls of one pass. Each separate call stores whole
  // levels, so the combined form has to round between passes as well; carrying fractions through
  // could leave some levels off by one.
  pix.splitlight(many, 0, 0, 256, 1, 5, 0.3);
  for (int32_t n = 0; n < 5; ++n) pix.splitlight(once, 0, 0, 256, 1, 1, 0.3);
  EXPECT_TRUE(Same(many, once));
}
