// The effects library's automatic levels: black and white points, the stretches, averages and the
// colour-cast measurement.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "PixFixtures.h"
#include "effects/pixlib.h"

using namespace pixtest;

namespace {

struct TPoints {
  std::array<int32_t, 8> lohi;  // L, R, G, B pairs
  std::array<int32_t, 4> avg;
};

TPoints Measure(const Tmypix& pix, const TBitmap& b) {
  TPoints p{};
  auto& l = p.lohi;
  auto& a = p.avg;
  pix.getautohistogramvalues(b, 0, 0, b.Width(), b.Height(), l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], a[0], a[1],
                             a[2], a[3]);
  return p;
}

}  // namespace

TEST(PixAutoLevels, PointsAndThresholds) {
  Tmypix pix;
  TBitmap b;
  // 1,000 pixels: ten red 0, the rest red 128. The red low threshold is Round(2.2) = 2 pixels,
  // passed at level 0; the high one Round(0.5) = 0, so the white point stays 255.
  Make(b, 100, 10, [](int32_t x, int32_t y) { return TRgb{y == 0 && x < 10 ? 0 : 128, 60, 200}; });
  TPoints p = Measure(pix, b);
  EXPECT_EQ(p.lohi[2], 1);
  EXPECT_EQ(p.lohi[3], 255);
  EXPECT_EQ(p.avg[1], 127);  // Round(128 * 990 / 1000)
  // A flat channel: the black point climbs to the average; the white point's threshold is 0.
  EXPECT_EQ(p.lohi[4], 60);
  EXPECT_EQ(p.lohi[5], 255);

  // Fewer than 334 pixels: low thresholds are 0 and the black points stay at 0.
  Flat(b, 10, 10, {100, 100, 100});
  p = Measure(pix, b);
  EXPECT_EQ((std::array<int32_t, 2>{p.lohi[0], p.lohi[1]}), (std::array<int32_t, 2>{0, 255}));

  // Black points never pass the average, white points never fall below it.
  for (uint32_t seed : {1u, 2u, 3u}) {
    Make(b, 40, 30, [seed](int32_t x, int32_t y) {
      const int32_t v = int32_t((uint32_t(x * 131 + y * 71) * 2654435761u * seed) >> 24);
      return TRgb{v, 255 - v, v / 2};
    });
    p = Measure(pix, b);
    for (int c = 0; c < 4; ++c) {
      EXPECT_LE(p.lohi[size_t(2 * c)], p.avg[size_t(c)]);
      EXPECT_GE(p.lohi[size_t(2 * c + 1)], p.avg[size_t(c)]);
    }
  }

  int32_t lo = 40, hi = 200;
  pix.averagehistovalues(lo, hi, 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
  lo = 40, hi = 200;
  pix.averagehistovalues(lo, hi, 50);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(hi, 228);  // Round(227.5)
  lo = 40, hi = 200;
  pix.averagehistovalues(lo, hi, 100);
  EXPECT_EQ(lo, 40);
  EXPECT_EQ(hi, 200);
}

TEST(PixAutoLevels, StretchesLeaveFlatAndEmptyAlone) {
  Tmypix pix;
  TBitmap b, v;
  // A flat picture of 1,600 pixels: every point is 100; stretching it would blacken it.
  Flat(b, 40, 40, {100, 100, 100});
  pix.autohistostretch(b, 0, 0, 40, 40, 100, false, nullptr);
  EXPECT_EQ(Px(b, 20, 20), (TRgb{100, 100, 100}));
  pix.autohistostretchgray(b, 0, 0, 40, 40, 100, false, nullptr);
  EXPECT_EQ(Px(b, 20, 20), (TRgb{100, 100, 100}));
  // Only the flat channel is kept; the others stretch.
  Make(b, 40, 40, [](int32_t x, int32_t) { return TRgb{50 + x, 100, 200 - x}; });
  pix.autohistostretch(b, 0, 0, 40, 40, 100, false, nullptr);
  EXPECT_EQ(Px(b, 0, 0)[1], 100);
  EXPECT_EQ(Px(b, 0, 0)[0], 0);
  EXPECT_EQ(Px(b, 39, 0)[0], 255);

  Varied(v, 40, 30);
  for (int32_t amount : {0, 100}) {
    Copy(v, b);
    pix.autohistostretch(b, 5, 5, 5, 20, amount, false, nullptr);  // empty rectangle
    pix.autohistostretchgray(b, 30, 30, 10, 10, amount, true, nullptr);
    EXPECT_TRUE(Same(b, v));
  }
  Copy(v, b);
  pix.autohistostretch(b, 0, 0, 40, 30, 0, false, nullptr);  // amount 0: range 0..255
  EXPECT_TRUE(Same(b, v));

  // Measured on a sample: its range decides the stretch of the picture.
  TBitmap sample;
  Make(sample, 30, 40, [](int32_t x, int32_t) { return TRgb{100 + x, 100 + x, 100 + x}; });
  Flat(b, 3, 3, {115, 115, 115});
  pix.autohistostretchgray(b, 0, 0, 3, 3, 100, true, &sample);
  EXPECT_GT(Px(b, 1, 1)[0], 115);
  EXPECT_LT(Px(b, 1, 1)[0], 140);
}

TEST(PixAutoLevels, HistostretchChannels) {
  Tmypix pix;
  TBitmap b;
  struct TCase {
    int32_t channel;
    TRgb in, out;
  };
  // Table 0..200 -> 0..255: level 100 becomes Round(127.5) = 128.
  for (const TCase& c : std::vector<TCase>{{0, {100, 100, 100}, {128, 128, 128}},
                                           {1, {100, 100, 100}, {128, 100, 100}},
                                           {-3, {100, 50, 0}, {128, 64, 0}},
                                           {4, {100, 255, 255}, {57, 255, 255}},   // cyan 155 -> 198
                                           {5, {255, 255, 100}, {255, 255, 57}},   // yellow
                                           {6, {255, 100, 255}, {255, 57, 255}},   // magenta
                                           {7, {12, 34, 56}, {12, 34, 56}}}) {
    Flat(b, 2, 2, c.in);
    pix.histostretch(b, 0, 0, 2, 2, 0, 200, c.channel, false);
    EXPECT_EQ(Px(b, 1, 1), c.out) << c.channel;
  }
  Flat(b, 1, 1, {10, 11, 12});
  pix.colorshistostretch(b, 0, 0, 1, 1, 10, 10, 0, 255, 12, 13);  // equal pair: maximum raised by one
  EXPECT_EQ(Px(b, 0, 0), (TRgb{0, 11, 0}));
}

TEST(PixAutoLevels, AveragesAndBalance) {
  Tmypix pix;
  TBitmap b;
  Make(b, 2, 1, [](int32_t x, int32_t) { return x == 0 ? TRgb{10, 20, 31} : TRgb{20, 40, 60}; });
  int32_t a, r, g, bl;
  pix.getaveragevalues(b, 0, 0, 2, 1, a, r, g, bl);
  EXPECT_EQ((std::array<int32_t, 4>{a, r, g, bl}), (std::array<int32_t, 4>{30, 15, 30, 46}));  // 45.5 -> 46
  EXPECT_EQ(pix.calculatemidvalue(b, 0, 0, 2, 1), 30);  // (0.32 * 30 + 0.4 * 60 + 0.28 * 91) / 2 = 29.5 -> 30
  pix.getaveragevalues(b, 1, 0, 1, 1, a, r, g, bl);  // empty: zeros, no division
  EXPECT_EQ(a + r + g + bl, 0);

  int32_t R = 5, G = 5, B = 5;
  Make(b, 6, 6, [](int32_t x, int32_t) { return x % 2 ? TRgb{255, 0, 0} : TRgb{0, 0, 255}; });
  pix.GetAutoBalanceValues(R, G, B, &b, Rect(0, 0, 6, 6));
  EXPECT_EQ((std::array<int32_t, 3>{R, G, B}), (std::array<int32_t, 3>{0, 0, 0}));
  // A bluish dark grey: the blue deviation is negative, red and green positive.
  Make(b, 6, 6, [](int32_t x, int32_t) { return x < 3 ? TRgb{30, 30, 40} : TRgb{200, 200, 200}; });
  pix.GetAutoBalanceValues(R, G, B, &b, Rect(0, 0, 6, 6));
  EXPECT_LT(B, 0);
  EXPECT_GT(R, 0);
  EXPECT_EQ(R, G);
  R = G = B = 9;
  pix.GetAutoBalanceValues(R, G, B, nullptr, Rect(0, 0, 6, 6));
  EXPECT_EQ(R, 9);
}
