// The effects library's 3 x 3 filters, blurs and noise removers; the rank filters against vips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <span>

#include "PixFixtures.h"
#include "PixVips.h"
#include "effects/pixlib.h"

using pixtest::Px;
using pixtest::TRgb;

TEST(PixNeighbourhood, MorphologyEqualsVipsRank) {
  if (!pixvips::VipsAvailable()) GTEST_SKIP() << "vips (libvips-tools) not installed";
  TBitmap pic;
  pixtest::Make(pic, 23, 17, [](int32_t x, int32_t y) {
    return TRgb{(x * 97 + y * 31) % 256, (x * x * 7 + y * 13) % 256, (x * 11 + y * y * 5 + 60) % 256};
  });
  Tmypix pix;
  pixvips::TVipsDir d;
  const struct { int32_t type, index; } cases[] = {{0, 4}, {1, 0}, {2, 8}};
  for (const auto c : cases) {
    TBitmap ours, theirs;
    pixtest::Copy(pic, ours);
    pix.morphological_filter(c.type, 100, ours, 0, 0, 23, 17);
    ASSERT_TRUE(d.Run(pic, "rank", "3 3 " + std::to_string(c.index), theirs));
    for (int32_t y = 1; y < 16; ++y)
      for (int32_t x = 1; x < 22; ++x) ASSERT_EQ(Px(ours, x, y), Px(theirs, x, y)) << c.type << " " << x << "," << y;
    // The rim of the rectangle keeps its pixels.
    EXPECT_EQ(Px(ours, 0, 5), Px(pic, 0, 5));
  }
}

TEST(PixNeighbourhood, MorphologyEdges) {
  Tmypix pix;
  TBitmap b, before;
  pixtest::Make(b, 7, 7, [](int32_t x, int32_t y) { return x == 3 && y == 3 ? TRgb{255, 255, 255} : TRgb{0, 0, 0}; });
  pixtest::Copy(b, before);
  pix.morphological_filter(2, 0, b, 0, 0, 7, 7);
  EXPECT_TRUE(pixtest::Same(b, before));
  pix.morphological_filter(2, 100, b, 0, 0, 7, 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_EQ(Px(b, x, y)[0], std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1 ? 255 : 0) << x << "," << y;
  // A 2 x 2 rectangle has no inner pixels.
  pixtest::Varied(b);
  pixtest::Copy(b, before);
  pix.morphological_filter(0, 100, b, 2, 2, 4, 4);
  pix.RemovePixelNoise(b, 2, 2, 4, 4, 2, true);
  pix.autodustremoval(b, 2, 2, 4, 4, 0);
  pix.RemoveRGBNoise(b, 2, 2, 4, 4);
  EXPECT_TRUE(pixtest::Same(b, before));
  // Whole pixels: the darkest grey occurs twice, the first in raster order is copied.
  pixtest::Flat(b, 3, 3, {200, 200, 200});
  static_cast<uint8_t*>(b.ScanLine(0))[3 * 2 + 2] = 0;  // (2, 0): grey (0 + 200 + 200) / 3 = 133
  uint8_t* q = static_cast<uint8_t*>(b.ScanLine(2));
  q[0] = 0;  // (0, 2): also grey 133, later in raster order
  pix.custommorphological_filter(1, b, 0, 0, 3, 3);
  EXPECT_EQ(Px(b, 1, 1), (TRgb{0, 200, 200}));
}

TEST(PixNeighbourhood, Convolution3x3) {
  Tmypix pix;
  TBitmap b, before;
  pixtest::Varied(b, 12, 9);
  pixtest::Copy(b, before);
  static constexpr int32_t kId[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  pix.convolution3x3(b, 0, 0, 12, 9, kId, 1, 0);
  for (int32_t y = 1; y < 8; ++y)
    for (int32_t x = 1; x < 11; ++x) ASSERT_EQ(Px(b, x, y), Px(before, x, y));
  // The rim repeats the nearest processed pixel.
  EXPECT_EQ(Px(b, 0, 4), Px(before, 1, 4));
  EXPECT_EQ(Px(b, 11, 8), Px(before, 10, 7));
  // A divisor of 0 counts as 1.
  pixtest::Copy(before, b);
  pix.convolution3x3(b, 0, 0, 12, 9, kId, 0, 0);
  EXPECT_EQ(Px(b, 5, 5), Px(before, 5, 5));
  EXPECT_EQ(pix.convolution(kId, 0, 0, 0, 0, 77, 0, 0, 0, 0, 0), 77);
  // Mean of the eight neighbours, halves to even: (8 * 10 + 4) / 8 = 10.5 -> 10.
  static constexpr int32_t kMean[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
  EXPECT_EQ(pix.convolution(kMean, 10, 10, 10, 10, 99, 10, 10, 10, 14, 8), 10);
}

TEST(PixNeighbourhood, LocalConvolutionSpot) {
  Tmypix pix;
  TBitmap src, t;
  pixtest::Varied(src, 12, 9);
  static constexpr int32_t kMean[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
  // Radius 0 changes one pixel.
  pixtest::Flat(t, 12, 9, {1, 2, 3});
  pix.LocalConvolution(t, src, Rect(0, 0, 12, 9), kMean, 8, 5, 4, 0);
  int32_t changed = 0;
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) changed += Px(t, x, y) != TRgb{1, 2, 3};
  EXPECT_EQ(changed, 1);
  TBitmap ref;
  pixtest::Copy(src, ref);
  pix.convolution3x3(ref, 0, 0, 12, 9, kMean, 8, 0);
  // The spot rounds halves to even, the rectangle filter cuts: compare within one level.
  for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(Px(t, 5, 4)[c], Px(ref, 5, 4)[c], 1);
  // A spot on the left border copies the border column; the limit rectangle holds.
  pixtest::Flat(t, 12, 9, {1, 2, 3});
  pix.LocalConvolution(t, src, Rect(0, 0, 12, 4), kMean, 8, 0, 3, 2);
  EXPECT_EQ(Px(t, 0, 3), Px(src, 0, 3));
  EXPECT_NE(Px(t, 1, 3), (TRgb{1, 2, 3}));
  EXPECT_EQ(Px(t, 1, 4), (TRgb{1, 2, 3}));
  // 32-bit pictures: only the colour bytes change.
  TBitmap s4, t4;
  s4.SetPixelFormat(pf32bit);
  s4.SetSize(6, 6);
  t4.SetPixelFormat(pf32bit);
  t4.SetSize(6, 6);
  static_cast<uint8_t*>(t4.ScanLine(2))[4 * 2 + 3] = 7;
  pix.LocalConvolution(t4, s4, Rect(0, 0, 6, 6), kMean, 0, 2, 2, 1);
  EXPECT_EQ(static_cast<const uint8_t*>(t4.ScanLine(2))[4 * 2 + 3], 7);
}

TEST(PixNeighbourhood, BlursKeepTheOutside) {
  Tmypix pix;
  TBitmap b, before;
  pixtest::Varied(b, 20, 14);
  pixtest::Copy(b, before);
  pix.GaussianBlurRect(b, 2.0, 4, 3, 15, 10);
  EXPECT_EQ(Px(b, 3, 5), Px(before, 3, 5));
  EXPECT_EQ(Px(b, 15, 5), Px(before, 15, 5));
  EXPECT_NE(Px(b, 8, 6), Px(before, 8, 6));
  // normalblur at 100: each inner pixel is the mean of its eight neighbours; outside untouched.
  pixtest::Copy(before, b);
  pix.normalblur(b, 100, 2, 2, 12, 10);
  int32_t s = 0;
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (dx || dy) s += Px(before, 6 + dx, 5 + dy)[1];
  EXPECT_EQ(Px(b, 6, 5)[1], s / 8);
  EXPECT_EQ(Px(b, 12, 5), Px(before, 12, 5));
  // RemoveRGBNoise keeps a pixel whose sum differs from the blur by 43 or more.
  pixtest::Flat(b, 9, 9, {100, 100, 100});
  uint8_t* p = static_cast<uint8_t*>(b.ScanLine(4)) + 12;
  p[0] = p[1] = p[2] = 200;
  pix.RemoveRGBNoise(b, 0, 0, 9, 9);
  EXPECT_EQ(Px(b, 4, 4), (TRgb{200, 200, 200}));
  // advancedsharpen leaves a flat picture flat.
  pixtest::Flat(b, 9, 9, {100, 120, 140});
  pix.advancedsharpen(b, 0, 0, 9, 9, 50, 60);
  EXPECT_EQ(Px(b, 4, 4), (TRgb{100, 120, 140}));
  // Dust removal takes an isolated speck out of a flat area only partly (the speck keeps its own
  // level) and keeps flat pixels.
  pixtest::Flat(b, 9, 9, {100, 100, 100});
  pix.autodustremoval(b, 0, 0, 9, 9, 1);
  EXPECT_EQ(Px(b, 4, 4), (TRgb{100, 100, 100}));
}

TEST(PixNeighbourhood, MaskedNoiseRemovers) {
  Tmypix pix;
  TBitmap pic, b;
  // A flat grey with light noise, and a hard edge down the middle.
  pixtest::Make(pic, 60, 40, [](int32_t x, int32_t y) {
    const int32_t base = x < 30 ? 80 : 180;
    const int32_t n = ((x * 7 + y * 13) % 5) - 2;
    return TRgb{base + n, base - n, base + ((x + y) % 3) - 1};
  });
  const auto roughness = [](const TBitmap& t) {
    int64_t s = 0;
    for (int32_t y = 11; y < 29; ++y)
      for (int32_t x = 6; x < 24; ++x) s += std::abs(Px(t, x, y)[0] - Px(t, x + 1, y)[0]);
    return s;
  };
  pixtest::Copy(pic, b);
  pix.RemoveChromaNoise(b, 5, 10, 55, 30);
  EXPECT_LT(roughness(b), roughness(pic));
  EXPECT_EQ(Px(b, 2, 2), Px(pic, 2, 2));
  EXPECT_EQ(Px(b, 58, 38), Px(pic, 58, 38));
  // The luminance remover runs now that its edge mask has the unsharp mask, and leaves the outside.
  pixtest::Copy(pic, b);
  EXPECT_NO_THROW(pix.RemoveLuminanceNoise(b, 5, 10, 55, 30));
  EXPECT_EQ(Px(b, 2, 2), Px(pic, 2, 2));
  EXPECT_EQ(Px(b, 58, 38), Px(pic, 58, 38));
  // Grain of a few levels is below what it smooths (its integer mixes keep it); a grain of up to
  // 12 levels on a flat patch is smoothed, and the outside stays.
  TBitmap grainy;
  uint32_t seed = 99;
  pixtest::Make(grainy, 60, 40, [&](int32_t x, int32_t) {
    seed = seed * 1103515245u + 12345u;
    const int32_t n = static_cast<int32_t>((seed >> 16) % 25) - 12;
    const int32_t base = x < 30 ? 80 : 180;
    return TRgb{base + n, base + n, base + n};
  });
  pixtest::Copy(grainy, b);
  pix.RemoveLuminanceNoise(b, 5, 10, 55, 30);
  // "Very Subtle Noise": the edge mask lets about half of the cleaned crop through.
  EXPECT_LT(roughness(b) * 20, roughness(grainy) * 19);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x)
      if (x < 5 || x >= 55 || y < 10 || y >= 30) {
        ASSERT_EQ(Px(b, x, y), Px(grainy, x, y)) << x << "," << y;
      }
}

// In place in bands, the 3 x 3 convolution gives the bytes of a filter reading an untouched copy
// (the former routine, here as reference), for both modes, divisors 1 and above, negative sums,
// rectangles inside the picture and pictures split over several bands.
TEST(PixNeighbourhood, Convolution3x3InBandsEqualsTheCopyRoute) {
  auto reference = [](TBitmap& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const int32_t* k, int32_t d,
                      int32_t mode) {
    TBitmap copy;
    pixtest::Copy(b, copy);
    auto clampByte = [](int32_t v) { return static_cast<uint8_t>(v > 254 ? 255 : (v <= 0 ? 0 : v)); };
    for (int32_t y = y1 + 1; y < y2 - 1; ++y) {
      const auto* a = static_cast<const uint8_t*>(copy.ScanLine(y - 1));
      const auto* m = static_cast<const uint8_t*>(copy.ScanLine(y));
      const auto* c = static_cast<const uint8_t*>(copy.ScanLine(y + 1));
      auto* t = static_cast<uint8_t*>(b.ScanLine(y));
      for (int32_t i = 3 * (x1 + 1); i < 3 * (x2 - 1); ++i) {
        const int32_t P[9] = {a[i - 3], a[i], a[i + 3], m[i - 3], m[i], m[i + 3], c[i - 3], c[i], c[i + 3]};
        int32_t v = 0;
        if (mode == 0) {
          for (int32_t j = 0; j < 9; ++j) v += P[j] * k[j];
          v /= d;
        } else {
          v = INT32_MAX;
          for (int32_t j = 0; j < 9; ++j)
            if (j != 4) v = std::min(v, std::abs(k[j] * P[j] - k[4] * P[4]));
          v /= d;
        }
        t[i] = clampByte(v);
      }
    }
    for (int32_t y = y1 + 1; y < y2 - 1; ++y) {
      auto* t = static_cast<uint8_t*>(b.ScanLine(y));
      std::memcpy(t + 3 * x1, t + 3 * (x1 + 1), 3);
      std::memcpy(t + 3 * (x2 - 1), t + 3 * (x2 - 2), 3);
    }
    std::memcpy(static_cast<uint8_t*>(b.ScanLine(y1)) + 3 * x1, static_cast<uint8_t*>(b.ScanLine(y1 + 1)) + 3 * x1,
                static_cast<size_t>(x2 - x1) * 3);
    std::memcpy(static_cast<uint8_t*>(b.ScanLine(y2 - 1)) + 3 * x1,
                static_cast<uint8_t*>(b.ScanLine(y2 - 2)) + 3 * x1, static_cast<size_t>(x2 - x1) * 3);
  };
  const int32_t kSharp[9] = {-1, -1, -1, -1, 16, -1, -1, -1, -1};
  const int32_t kOdd[9] = {3, -2, 5, 1, 7, -4, 2, 0, 6};
  struct Case { const int32_t* k; uint16_t d; int32_t mode; int32_t x1, y1, x2, y2; };
  const Case cases[] = {{kSharp, 8, 0, 0, 0, 301, 230}, {kSharp, 1, 0, 0, 0, 301, 230}, {kOdd, 7, 0, 13, 9, 290, 221},
                        {kOdd, 3, 1, 0, 0, 301, 230},   {kSharp, 0, 0, 5, 100, 40, 104}};
  Tmypix pix;
  for (const Case& c : cases) {
    TBitmap ours, ref;
    pixtest::Make(ours, 301, 230, [](int32_t x, int32_t y) {
      return TRgb{(x * 97 + y * 31 + x * y) % 256, (x * x * 7 + y * 13) % 256, (x * 11 + y * y * 5 + 60) % 256};
    });
    pixtest::Copy(ours, ref);
    reference(ref, c.x1, c.y1, c.x2, c.y2, c.k, c.d == 0 ? 1 : c.d, c.mode);
    pix.convolution3x3(ours, c.x1, c.y1, c.x2, c.y2, std::span<const int32_t>(c.k, 9), c.d, c.mode);
    for (int32_t y = 0; y < 230; ++y)
      ASSERT_EQ(std::memcmp(ours.ScanLine(y), ref.ScanLine(y), 301 * 3), 0) << "mode " << c.mode << " d " << c.d << " row " << y;
  }
}

// Noise removal measured: the standard deviation of a flat patch of grey noise (about 10 levels)
// before and after, for the luminance remover (whose edge mask, equalised, lets about half of its
// cleaned copy through, and whose dust filter leaves pixels far from their neighbours) and the
// pixel-noise remover; the mean level stays, and a hard edge stays hard.
TEST(PixNeighbourhood, NoiseRemoversLowerTheDeviationOfAFlatPatch) {
  Tmypix pix;
  TBitmap noisy;
  uint32_t seed = 12345;
  const auto noise = [&] {
    int32_t s = 0;
    for (int i = 0; i < 4; ++i) {
      seed = seed * 1664525u + 1013904223u;
      s += static_cast<int32_t>(seed >> 24) % 18;
    }
    return s - 34;  // about -34..34, deviation about 10
  };
  pixtest::Make(noisy, 120, 90, [&](int32_t x, int32_t) {
    const int32_t v = std::clamp((x < 90 ? 110 : 230) + noise(), 0, 255);
    return TRgb{v, v, v};
  });
  // The patch: well inside the flat part, away from the rim and the edge at x = 90.
  const auto stats = [](const TBitmap& t, double& mean, double& sd) {
    double s = 0, q = 0;
    int32_t n = 0;
    for (int32_t y = 10; y < 80; ++y)
      for (int32_t x = 10; x < 75; ++x) {
        const double v = Px(t, x, y)[1];
        s += v, q += v * v, ++n;
      }
    mean = s / n;
    sd = std::sqrt(q / n - mean * mean);
  };
  double m0, sd0;
  stats(noisy, m0, sd0);
  ASSERT_NEAR(sd0, 10.0, 1.5);
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> run;
    double maxRatio;
  };
  const Case cases[] = {
      // Measured: 10.4 -> 9.6 (the remover follows its design: a weak dust filter through an
      // equalised edge mask, so about 8 %), where the pixel-noise remover reaches 4.4.
      {"luminance", [&](TBitmap& b) { pix.RemoveLuminanceNoise(b, 0, 0, 120, 90); }, 0.95},
      {"pixel", [&](TBitmap& b) { pix.RemovePixelNoise(b, 0, 0, 120, 90, 1, false); }, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    pixtest::Copy(noisy, b);
    c.run(b);
    double m1, sd1;
    stats(b, m1, sd1);
    EXPECT_GT(sd1, sd0 * (c.maxRatio - 0.15));  // and not much more: a change here is worth a look
    EXPECT_LT(sd1, sd0 * c.maxRatio);
    EXPECT_NEAR(m1, m0, 1.5);
    // The edge: the columns either side keep their sides.
    for (int32_t y = 10; y < 80; y += 7) {
      EXPECT_LT(Px(b, 88, y)[1], 160) << y;
      EXPECT_GT(Px(b, 91, y)[1], 180) << y;
    }
  }
}
