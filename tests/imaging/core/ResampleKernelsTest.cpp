#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imaging/core/ResampleKernels.h"

namespace {

// A bitmap of one row per list, each byte given.
void Make(TBitmap& b, TPixelFormat pf, int w, const std::vector<std::vector<uint8_t>>& rows) {
  b.SetPixelFormat(pf);
  b.SetSize(w, static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y) std::memcpy(b.ScanLine(y), rows[y].data(), rows[y].size());
}

std::vector<uint8_t> Row(const TBitmap& b, int y, int bpp) {
  const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
  return {p, p + b.Width() * bpp};
}

std::vector<uint8_t> All(const TBitmap& b) { return {b.Bits(), b.Bits() + b.RowBytes() * b.Height()}; }

double ThrowOnFractions(double x) {
  if (x != std::floor(x)) throw std::runtime_error("kernel failed");
  return TriangleFilter(x);
}

}  // namespace

TEST(ResampleKernels, KernelValuesAndTable) {
  struct Case {
    TFilterProc f;
    double x, v;
  };
  const Case cases[] = {
      {BoxFilter, 0.5, 1},        {BoxFilter, -0.5, 0},       {BoxFilter, 0.2, 1},
      {TriangleFilter, -0.25, 0.75}, {TriangleFilter, 1, 0},
      {HermiteFilter, 0.5, 0.5},  {HermiteFilter, 1, 0},
      {BellFilter, 0.25, 0.6875}, {BellFilter, 1, 0.125},     {BellFilter, 1.5, 0},
      {SplineFilter, 0, 2.0 / 3}, {SplineFilter, 1, 1.0 / 6}, {SplineFilter, -1.5, 0.125 / 6},
      {Lanczos3Filter, 0, 1},     {Lanczos3Filter, 1, 0},     {Lanczos3Filter, 3, 0},
      {Lanczos3Filter, 0.5, 0.6079271}, {Lanczos3Filter, 1.5, -0.1350949},
      {MitchellFilter, 0, 8.0 / 9}, {MitchellFilter, 1, 1.0 / 18}, {MitchellFilter, -1.5, -0.0347222}, {MitchellFilter, 2, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.f(c.x), c.v, 1e-6) << c.x;
  EXPECT_EQ(Sinc(0), 1.0);

  const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
  const double supports[] = {0.5, 1, 1, 1.5, 2, 3, 2};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(ResampleFilters[i].Name, names[i]);
    EXPECT_EQ(ResampleFilters[i].Support, supports[i]);
    EXPECT_EQ(ResampleFilters[i].Filter(supports[i] + 1e-9), 0.0) << names[i];
  }
  EXPECT_EQ(ClampToByte(-3), 0);
  EXPECT_EQ(ClampToByte(300), 255);
  EXPECT_EQ(ClampToByte(77), 77);
}

TEST(ResampleKernels, BoxRepeatsPixelsWhenEnlarging) {
  TBitmap b;
  Make(b, pf24bit, 2, {{10, 20, 30, 40, 50, 60}});
  Stretch24bit(b, 4, 1, ResampleFilters[0].Support, ResampleFilters[0].Filter);
  ASSERT_EQ(b.Width(), 4);
  EXPECT_EQ(Row(b, 0, 3), (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60}));
}

TEST(ResampleKernels, EdgesReflectAndHalvesRoundToEven) {
  // Bell at scale 1: weights 0.125, 0.75, 0.125. Index -1 reads pixel 1, index 3 reads pixel 2;
  // the single row reflects to row 1, which is kept inside the bitmap.
  TBitmap b;
  Make(b, pf24bit, 3, {{10, 10, 10, 100, 100, 100, 250, 250, 250}});
  Stretch24bit(b, 3, 1, 1.5, BellFilter);
  // 32.5 -> 32, 107.5 -> 108, 231.25 -> 231
  EXPECT_EQ(Row(b, 0, 3), (std::vector<uint8_t>{32, 32, 32, 108, 108, 108, 231, 231, 231}));
}

TEST(ResampleKernels, Stretch32bitFiltersAlphaLikeColour) {
  // Transparent black beside opaque white, Triangle, twice as wide: the half-way pixel is 127.5
  // in every channel, 128 after rounding; no premultiplication.
  TBitmap b;
  Make(b, pf32bit, 2, {{0, 0, 0, 0, 255, 255, 255, 255}});
  Stretch32bit(b, 4, 1, 1.0, TriangleFilter);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_EQ(Row(b, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0, 128, 128, 128, 128, 255, 255, 255, 255, 255, 255, 255, 255}));

  // Below 3 pixels the Triangle kernel is used whatever was asked for.
  TBitmap src, viaLanczos, viaTriangle;
  Make(src, pf32bit, 5, {{1, 2, 3, 4, 90, 80, 70, 60, 200, 0, 100, 255, 7, 7, 7, 7, 30, 60, 90, 120}});
  viaLanczos.Assign(src);
  viaTriangle.Assign(src);
  Stretch32bit(viaLanczos, 2, 1, 3.0, Lanczos3Filter);
  Stretch32bit(viaTriangle, 2, 1, 1.0, TriangleFilter);
  EXPECT_EQ(All(viaLanczos), All(viaTriangle));
  TBitmap box;
  box.Assign(src);
  Stretch32bit(box, 4, 3, 0.5, BoxFilter);  // 3 or more: the kernel asked for
  EXPECT_EQ(Row(box, 0, 4)[0], 1);

  // The pixel format comes back after the work in 32 bits.
  TBitmap rgb;
  Make(rgb, pf24bit, 2, {{10, 20, 30, 40, 50, 60}, {10, 20, 30, 40, 50, 60}});
  Stretch32bit(rgb, 4, 4, 1.0, TriangleFilter);
  EXPECT_EQ(rgb.PixelFormat(), pf24bit);
  EXPECT_EQ(rgb.Width(), 4);
  EXPECT_EQ(Row(rgb, 3, 3)[9], 40);
}

TEST(ResampleKernels, EveryKernelOnOneAndTwoPixelSources) {
  for (const auto& k : ResampleFilters) {
    // One pixel: every destination pixel is that pixel, even where the kernel reaches far past it.
    TBitmap one;
    Make(one, pf32bit, 1, {{12, 34, 56, 78}});
    Stretch32bit(one, 5, 4, k.Support, k.Filter);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(one.PixelColor(x, y), RGB(56, 34, 12)) << k.Name;
    EXPECT_EQ(Row(one, 3, 4)[19], 78);

    // Two equal pixels stay uniform when shrunk or enlarged: the weights are normalised.
    TBitmap two;
    Make(two, pf24bit, 2, {{200, 100, 50, 200, 100, 50}});
    Stretch24bit(two, 7, 3, k.Support, k.Filter);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(two.PixelColor(x, y), RGB(50, 100, 200)) << k.Name;

    // Two different pixels: the ends keep their order.
    TBitmap ramp;
    Make(ramp, pf8bit, 2, {{0, 255}});
    Stretch8bit(ramp, 6, 1, k.Support, k.Filter);
    const auto r = Row(ramp, 0, 1);
    EXPECT_LT(r.front(), 128) << k.Name;
    EXPECT_GT(r.back(), 128) << k.Name;
  }
}

TEST(ResampleKernels, ShrinkingWithLanczosStaysInRange) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(50, 40);
  for (int y = 0; y < 40; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < 150; ++x) p[x] = (x / 3 + y) % 2 ? 255 : 0;  // harsh checkerboard
  }
  Stretch24bit(b, 17, 13, 3.0, Lanczos3Filter);
  EXPECT_EQ(b.Width(), 17);
  EXPECT_EQ(b.Height(), 13);
  TBitmap flat;
  flat.SetPixelFormat(pf24bit);
  flat.SetSize(50, 40);
  for (int y = 0; y < 40; ++y) std::memset(flat.ScanLine(y), 200, 150);
  Stretch24bit(flat, 17, 13, 3.0, Lanczos3Filter);
  for (int y = 0; y < 13; ++y)
    for (uint8_t v : Row(flat, y, 3)) ASSERT_EQ(v, 200);
}

TEST(ResampleKernels, Stretch8bitGoesThroughTheBitmapsPalette) {
  TBitmap b;
  Make(b, pf8bit, 2, {{0, 255}});
  auto& pal = b.Palette();
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(255 - i);
    pal[i] = TRGBQuad{v, v, v, 0};
  }
  Stretch8bit(b, 4, 1, 0.5, BoxFilter);
  // Indices are filtered as greys (0, 0, 255, 255); grey 0 is entry 255 of this palette.
  EXPECT_EQ(Row(b, 0, 1), (std::vector<uint8_t>{255, 255, 0, 0}));
  EXPECT_EQ(b.Palette()[0].rgbRed, 255);

  TBitmap g;
  g.SetPixelFormat(pf8bit);
  g.SetSize(1, 1);
  g.Palette()[7] = TRGBQuad{1, 2, 3, 0};
  Bitmap_SetGrayPalette(g);
  ASSERT_EQ(g.Palette().size(), 256u);
  EXPECT_EQ(g.Palette()[7], (TRGBQuad{7, 7, 7, 0}));

  TBitmap rgb;
  Make(rgb, pf24bit, 1, {{1, 2, 3}});
  EXPECT_THROW(Stretch8bit(rgb, 2, 2, 1.0, TriangleFilter), EInvalidGraphicOperation);
}

TEST(ResampleKernels, FailuresLeaveTheBitmapAsItWas) {
  TBitmap b;
  Make(b, pf24bit, 4, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6}});
  const auto before = All(b);
  // Same width, half the height: the kernel fails only while the rows' weights are worked out.
  EXPECT_THROW(Stretch24bit(b, 4, 1, 1.0, ThrowOnFractions), std::runtime_error);
  EXPECT_THROW(Stretch32bit(b, 4, 3, 1.0, ThrowOnFractions), std::runtime_error);
  EXPECT_THROW(Stretch24bit(b, -1, 3, 1.0, TriangleFilter), EInvalidGraphic);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(All(b), before);

  TBitmap empty;
  empty.SetPixelFormat(pf32bit);
  EXPECT_THROW(Stretch32bit(empty, 3, 3, 1.0, TriangleFilter), EInvalidGraphicOperation);
  Stretch24bit(b, 0, 5, 1.0, TriangleFilter);  // nothing to fill
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 5);
}

namespace {

// The resize as first written, one row and one sample at a time: contributors with their edges
// reflected, double sums in contributor order, the quotient by the weights' total rounded half to
// even, rows first through a byte-rounded work picture.
std::vector<uint8_t> ReferenceResize(const std::vector<uint8_t>& px, int W, int H, int bpp, int NW, int NH,
                                     const TResampleFilter& f) {
  struct C { int p; double w; };
  auto lists = [&](int n, int nn) {
    std::vector<std::pair<std::vector<C>, double>> out(static_cast<size_t>(nn));
    const double scale = static_cast<double>(nn) / n, reach = scale >= 1 ? f.Support : f.Support / scale;
    for (int i = 0; i < nn; ++i) {
      const double centre = i / scale;
      for (int64_t j = static_cast<int64_t>(std::floor(centre - reach)); j <= static_cast<int64_t>(std::ceil(centre + reach)); ++j) {
        const double d = centre - static_cast<double>(j);
        const double w = scale >= 1 ? f.Filter(d) : f.Filter(d * scale) * scale;
        if (w == 0) continue;
        int64_t m = j < 0 ? -j : (j >= n ? 2 * int64_t{n} - 1 - j : j);
        m = std::clamp<int64_t>(m, 0, n - 1);
        out[static_cast<size_t>(i)].first.push_back({static_cast<int>(m), w});
        out[static_cast<size_t>(i)].second += w;
      }
    }
    return out;
  };
  auto norm = [](double s, double t) {
    const double v = std::nearbyint(t != 0 ? s / t : s);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  const auto cols = lists(W, NW), rows = lists(H, NH);
  std::vector<uint8_t> work(static_cast<size_t>(NW * H * bpp)), out(static_cast<size_t>(NW * NH * bpp));
  for (int y = 0; y < H; ++y)
    for (int i = 0; i < NW; ++i)
      for (int c = 0; c < bpp; ++c) {
        double s = 0;
        for (const C& k : cols[static_cast<size_t>(i)].first) s += k.w * px[static_cast<size_t>((y * W + k.p) * bpp + c)];
        work[static_cast<size_t>((y * NW + i) * bpp + c)] = norm(s, cols[static_cast<size_t>(i)].second);
      }
  for (int y = 0; y < NH; ++y)
    for (int i = 0; i < NW * bpp; ++i) {
      double s = 0;
      for (const C& k : rows[static_cast<size_t>(y)].first) s += k.w * work[static_cast<size_t>(k.p * NW * bpp + i)];
      out[static_cast<size_t>(y * NW * bpp + i)] = norm(s, rows[static_cast<size_t>(y)].second);
    }
  return out;
}

}  // namespace

// Rows filtered in groups give the bytes of the row-at-a-time resize for every kernel, shrinking
// and enlarging, with heights that leave a partial group.
TEST(ResampleKernels, GroupedRowsEqualTheRowAtATimeResize) {
  struct Case { int w, h, nw, nh; bool blocks; };
  for (const Case& c : {Case{61, 43, 19, 14, false}, Case{50, 7, 123, 9, false}, Case{9, 30, 4, 61, false},
                        Case{300, 205, 96, 66, false}, Case{40, 30, 80, 60, true}, Case{42, 36, 21, 18, true},
                        Case{45, 33, 15, 11, true}, Case{37, 19, 111, 57, true}})
    for (size_t k = 0; k < ResampleFilters.size(); ++k)
      for (int bpp : {1, 3, 4}) {
        TBitmap b;
        b.SetPixelFormat(bpp == 1 ? pf8bit : (bpp == 3 ? pf24bit : pf32bit));
        b.SetSize(c.w, c.h);
        Bitmap_SetGrayPalette(b);
        std::vector<uint8_t> px;
        uint32_t seed = static_cast<uint32_t>(c.w * 17 + k * 5 + bpp);
        // Noise, or blocks of a few levels whose halves and thirds fall exactly between two bytes.
        static const uint8_t levels[] = {0, 1, 2, 127, 128, 254, 255, 100, 101};
        for (int y = 0; y < c.h; ++y) {
          auto* p = static_cast<uint8_t*>(b.ScanLine(y));
          for (int i = 0; i < c.w * bpp; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint8_t v = c.blocks ? levels[((i / bpp / 3) * 7 + (y / 2) * 3 + i % bpp) % 9] : static_cast<uint8_t>(seed >> 24);
            px.push_back(p[i] = v);
          }
        }
        const auto want = ReferenceResize(px, c.w, c.h, bpp, c.nw, c.nh, ResampleFilters[k]);
        if (bpp == 1) Stretch8bit(b, c.nw, c.nh, ResampleFilters[k].Support, ResampleFilters[k].Filter);
        else if (bpp == 3) Stretch24bit(b, c.nw, c.nh, ResampleFilters[k].Support, ResampleFilters[k].Filter);
        else Stretch32bit(b, c.nw, c.nh, ResampleFilters[k].Support, ResampleFilters[k].Filter);
        std::vector<uint8_t> got;
        for (int y = 0; y < c.nh; ++y) {
          const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
          got.insert(got.end(), p, p + c.nw * bpp);
        }
        EXPECT_EQ(got, want) << ResampleFilters[k].Name << " " << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh
                             << ", " << bpp << " bytes";
      }
}
