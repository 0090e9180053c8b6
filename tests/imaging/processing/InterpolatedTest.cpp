// Interpolated rotation and area-weighted resampling, against values computed here from the
// definitions (and against `vips shrink` for halving).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// The turned picture computed pixel by pixel: pad by 3, map every destination pixel of the padded
// box back, sample, cut the 3-pixel border. C channels; negative bicubic sums counted in *Negatives.
std::vector<uint8_t> ReferenceRotation(TPxBitmap& src, int C, const uint8_t* bg, int mode, double angle,
                                       int32_t& outW, int32_t& outH, int* Negatives) {
  // The padding puts three background pixels on each side, so the edge of the picture blends into
  // the background. The bicubic branch reads from one pixel before to two pixels after the sample
  // point, and none of those reads needs a bounds check because px answers for every coordinate.
  const int32_t W = src.Width() + 6, H = src.Height() + 6;
  // Takes coordinates of the padded box, so picture pixel (0, 0) is at (3, 3). For example x = 2
  // becomes -1 and gives the background value of that channel.
  auto px = [&](int32_t x, int32_t y, int ch) -> double {
    x -= 3;
    y -= 3;
    if (x < 0 || y < 0 || x >= src.Width() || y >= src.Height()) return bg[ch];
    return static_cast<uint8_t*>(src.GetScanLine(y))[x * C + ch];
  };
  const double a = angle * kPi / 180;
  // The size follows from the distances W - 1 and H - 1 between the outermost pixel centres, not
  // from the pixel counts. A 1x1 picture at 45 degrees has W = H = 7, so 0.7071 * 6 * 2 = 8.49
  // rounds to 8 and leaves 2 pixels after the border is cut.
  const int32_t Wd = static_cast<int32_t>(std::nearbyint(std::fabs(std::sin(a)) * (H - 1) + std::fabs(std::cos(a)) * (W - 1)));
  const int32_t Hd = static_cast<int32_t>(std::nearbyint(std::fabs(std::cos(a)) * (H - 1) + std::fabs(std::sin(a)) * (W - 1)));
  outW = Wd - 6;
  outH = Hd - 6;
  std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * C);
  // Both centres are halves of the last index, so a box 7 wide turns about index 3. Source and
  // destination boxes differ in size, hence the separate pairs.
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, dx0 = (Wd - 1) / 2.0, dy0 = (Hd - 1) / 2.0;
  for (int32_t j = 3; j < Hd - 3; ++j)
    for (int32_t i = 3; i < Wd - 3; ++i) {
      // Maps backwards from destination to source, so every destination pixel gets exactly one
      // value and no holes appear. At 90 degrees this reduces to x = cx - (j - dy0), so the top
      // destination row reads the rightmost source columns: a positive angle turns
      // counter-clockwise as seen.
      const double x = (i - dx0) * std::cos(a) + cx - (j - dy0) * std::sin(a);
      const double y = (i - dx0) * std::sin(a) + cy + (j - dy0) * std::cos(a);
      // The cast rounds towards zero, which differs from floor for negative coordinates. That has
      // no effect on the result: with x0 at 0 or below, even the farthest neighbour x0 + 2 lies in
      // the padding columns 0 to 2, so all samples are background. A padding of less than 3 would
      // break this.
      const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
      for (int ch = 0; ch < C; ++ch) {
        double v;
        if (mode == 1) {
          const double fx = x - std::floor(x), fy = y - std::floor(y);
          const double top = px(x0, y0, ch) + (px(x0 + 1, y0, ch) - px(x0, y0, ch)) * fx;
          const double bot = px(x0, y0 + 1, ch) + (px(x0 + 1, y0 + 1, ch) - px(x0, y0 + 1, ch)) * fx;
          // A bilinear value lies between its four samples, so it needs no limiting, only the
          // fraction cut off.
          v = std::trunc(top + (bot - top) * fy);
        } else {
          // The four weights of the cubic convolution (a = -1) at fraction f.
          auto w = [](double f, int n) {
            // The weights add up to 1 for every f, so flat areas keep their level. At f = 0.5 they
            // are -0.125, 0.625, 0.625 and -0.125; the negative outer ones are what lets a sum
            // fall below 0 or rise above 255.
            return n == -1 ? -f * (1 - f) * (1 - f) : n == 0 ? 1 - 2 * f * f + f * f * f
                                                : n == 1 ? f + f * f - f * f * f : f * f * (f - 1);
          };
          const double fx = x - x0, fy = y - y0;
          double s = 0;
          for (int m = -1; m <= 2; ++m) {
            double r = 0;
            for (int n = -1; n <= 2; ++n) r += w(fx, n) * px(x0 + n, y0 + m, ch);
            s += w(fy, m) * r;
          }
          // Without this nudge a flat area of 255 could add up to 254.9999999999 and be truncated
          // to 254.
          s += s >= 0 ? 1e-7 : -1e-7;  // weight rounding is no level
          v = std::trunc(s);
          // Counted before the sign is dropped, and after truncation, so a sum such as -0.4 does
          // not count. A sum of -31.9 becomes 31, and anything above 255 stops at 255.
          if (v < 0 && Negatives) ++*Negatives;
          v = std::min(std::fabs(v), 255.0);
        }
        out[(static_cast<size_t>(j - 3) * outW + (i - 3)) * C + ch] = static_cast<uint8_t>(v);
      }
    }
  return out;
}

// Copies only the C bytes of each pixel, row by row, so row padding never takes part in a
// comparison.
std::vector<uint8_t> Pixels(TPxBitmap& b, int C) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.GetScanLine(y));
    v.insert(v.end(), p, p + static_cast<size_t>(b.Width()) * C);
  }
  return v;
}

}  // namespace

TEST(InterpolatedRotation, MatchesTheDefinitionOnAnyCoreCount) {
  // (width, height, angle, mode, channels)
  struct Case { int32_t w, h; double angle; int mode, C; };
  // Modes 1 and 2 choose the bilinear and bicubic branches of the reference and are cast to the
  // enum for the tested call. The angles include negative ones and ones beyond 90 degrees, where
  // the sine or cosine changes sign and the size depends on the absolute values.
  const Case cases[] = {{100, 100, 0.5, 1, 3}, {23, 17, 30, 1, 3}, {23, 17, -7, 2, 3},
                        {9, 31, 137, 2, 1},    {1, 1, 45, 2, 3},    {40, 3, 12.5, 1, 1},
                        {64, 48, 7, 2, 3},     {64, 48, -97, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.angle));
    auto src = RandomPicture(c.w, c.h, c.C == 3 ? px24RGB : px8g, 7);
    const uint8_t bg3[3] = {0x10, 0x20, 0x30};  // TColor 0x102030 in memory order blue, green, red
    const uint8_t bg1[1] = {77};
    int32_t rw = 0, rh = 0;
    int negatives = 0;
    // Computed once per case, outside the loop over core counts, so both runs are held to the same
    // bytes and therefore also to each other.
    const std::vector<uint8_t> want = ReferenceRotation(*src, c.C, c.C == 3 ? bg3 : bg1, c.mode, c.angle, rw, rh, &negatives);
    for (int cores : {1, 4}) {
      TCoresGuard guard(cores);
      // The rotation replaces the bitmap it is given, so each run starts from its own copy of the
      // source.
      TPxBitmap b(src.get());
      if (c.C == 3)
        RotateInterpolated24(&b, 0x102030, static_cast<TPxAntialiasMode>(c.mode), {}, c.angle);
      else
        RotateInterpolated8(&b, 77, static_cast<TPxAntialiasMode>(c.mode), c.angle);
      // Round(|sin a| (H + 5) + |cos a| (W + 5)) - 6 wide.
      const double a = c.angle * kPi / 180;
      // W - 1 of the padded box is the picture width plus 5. For 23x17 at 30 degrees: 0.5 * 22 +
      // 0.866 * 28 = 35.25, rounded to 35, less 6 gives 29.
      EXPECT_EQ(b.Width(), std::nearbyint(std::fabs(std::sin(a)) * (c.h + 5) + std::fabs(std::cos(a)) * (c.w + 5)) - 6);
      // The reference size can reach 0, as for a 1x1 picture at 0 degrees (6 - 6), while the
      // bitmap is expected to keep at least one pixel. The contents are compared only when the
      // reference has pixels.
      ASSERT_EQ(b.Width(), std::max(rw, 1));
      ASSERT_EQ(b.Height(), std::max(rh, 1));
      if (rw > 0 && rh > 0) {
        EXPECT_EQ(Pixels(b, c.C), want);
      }
    }
    // 0.0087 * 105 + 0.99996 * 105 = 105.91 rounds to 106, so after the cut a slight turn leaves
    // the size at 100x100.
    if (c.w == 100) {
      EXPECT_EQ(rw, 100);
      EXPECT_EQ(rh, 100);
    }
  }
}

TEST(InterpolatedRotation, CornersOvershootAndModes) {
  // A white picture turned by 30 degrees: the corners are background.
  auto white = std::make_unique<TPxBitmap>(40, 30, px24RGB);
  white->Fill(0xFFFFFF);
  RotateInterpolated24(white.get(), 0x000000, pxrBicubic, {}, 30);
  const int32_t W = white->Width(), H = white->Height();
  for (auto [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}})
    EXPECT_EQ(white->GetPixels_px24RGB(x, y).g, 0) << x << "," << y;
  EXPECT_EQ(white->GetPixels_px24RGB(W / 2, H / 2).g, 255);

  // Black with a white column: two pixels left of it the bicubic sum is negative, and the pixel
  // takes its small absolute value instead of 0.
  TPxBitmap g(12, 12, px8g);
  g.Fill(0);
  // For a sample point between columns 6 and 7 the white column is the neighbour n = 2. At f = 0.5
  // its weight is -0.125, giving -31.875 and so a stored level of 31.
  for (int32_t y = 0; y < 12; ++y) g.SetPixels_px8(8, y, 255);
  const uint8_t bg[1] = {0};
  int32_t rw, rh;
  int negatives = 0;
  const std::vector<uint8_t> want = ReferenceRotation(g, 1, bg, 2, 3, rw, rh, &negatives);
  // Makes sure the picture and angle really produce negative sums; otherwise the comparison below
  // would pass without testing them.
  EXPECT_GT(negatives, 0);
  RotateInterpolated8(&g, 0, pxrBicubic, 3);
  EXPECT_EQ(Pixels(g, 1), want);

  // No sampling mode: the background, never what the allocation held.
  TPxBitmap f(10, 10, px24RGB);
  f.Fill(0xFFFFFF);
  RotateInterpolated24(&f, 0x0000FF, pxrFast, {}, 20);
  for (int32_t y = 0; y < f.Height(); ++y)
    for (int32_t x = 0; x < f.Width(); ++x) ASSERT_EQ(f.GetPixels_px24RGB(x, y).r, 255);
  // White also has red 255, so the loop above cannot tell background from source. Green 0 in the
  // middle shows that no source pixel was taken.
  EXPECT_EQ(f.GetPixels_px24RGB(5, 5).g, 0);
}

TEST(InterpolatedRotation, NearestQuarterTurnsLoseNoPixel) {
  for (TPxPixelFormat pf : {px24RGB, px8g, px1g, px48RGB}) {
    auto src = RandomPicture(7, 5, pf, 3);
    for (double angle : {90.0, -270.0, 270.0, -90.0, 180.0, -180.0, 0.0, 360.0}) {
      SCOPED_TRACE(std::to_string(pf) + " " + std::to_string(angle));
      TPxBitmap d;
      RotateNearestInto(src.get(), &d, 0, {}, angle);
      // Quarter turns swap width and height, half and full turns keep them. The angles are whole
      // numbers, so the exact comparison with 90 holds.
      const bool quarter = std::fmod(std::fabs(angle), 180) == 90;
      ASSERT_EQ(d.Width(), quarter ? 5 : 7);
      ASSERT_EQ(d.Height(), quarter ? 7 : 5);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
          int32_t dx = x, dy = y;
          // Brings the angle into 0 to 359, since % keeps the sign in C++: -90 becomes 270 and 360
          // becomes 0.
          const int q = ((static_cast<int>(angle) % 360) + 360) % 360;
          // Source (0, 0) lands at (0, 6), the bottom left corner of the 5x7 result.
          if (q == 90) dx = y, dy = 6 - x;        // counter-clockwise as seen
          if (q == 270) dx = 4 - y, dy = x;       // clockwise
          if (q == 180) dx = 6 - x, dy = 4 - y;
          // Runs over the source pixels rather than the destination ones. As the sizes match and
          // no two sources share a target, this covers every destination pixel too.
          ASSERT_EQ(d.GetPixels(dx, dy), src->GetPixels(x, y)) << x << "," << y;
        }
    }
  }
  // Any other angle: the turned box, background where nothing lands.
  auto src = RandomPicture(20, 10, px24RGB, 5);
  TPxBitmap d;
  RotateNearestInto(src.get(), &d, 0x00FF00, {}, 45);
  // The nearest-pixel box uses the full sizes without padding: (20 + 10) * 0.7071 = 21.2, so 21.
  EXPECT_EQ(d.Width(), static_cast<int32_t>(std::nearbyint(30 * std::sqrt(0.5))));
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0).g, 255);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0).r, 0);
}

TEST(InterpolatedRotation, RotateExTakesTheInterpolatedPathWithItsAlpha) {
  auto b = RandomPicture(30, 20, px24RGB, 9);
  b->AlphaChannel()->Fill(200);
  // Has to be taken before RotateEx, which turns b in place.
  TPxBitmap ref(b.get());
  std::vector<int32_t> progress;
  b->RotateEx(25, true, pxrBilinear, 0, [&](TObject*, int32_t v) { progress.push_back(v); }, nullptr);
  RotateInterpolated24(&ref, 0, pxrBilinear, {}, 25);
  EXPECT_TRUE(SamePixels(*b, ref));
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->AlphaChannelOpt()->Width(), b->Width());
  // The middle lies well inside the turned picture, where all neighbours are 200, so interpolation
  // keeps that value. The corner lies outside it and must come out fully transparent.
  EXPECT_EQ(b->AlphaChannelOpt()->GetPixels_px8(b->Width() / 2, b->Height() / 2), 200);
  EXPECT_EQ(b->AlphaChannelOpt()->GetPixels_px8(0, 0), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_LT(progress.back(), 100);
}

TEST(AreaResample, HalvingAveragesBlocksAndAgreesWithVips) {
  for (TPxPixelFormat pf : {px24RGB, px8g, px48RGB, px16g}) {
    SCOPED_TRACE(pf);
    auto src = RandomPicture(10, 6, pf, 11);
    TPxBitmap d(5, 3, pf);
    ResampleFiltered(src.get(), &d, nullptr, rfBilinear);
    const int C = pf == px24RGB || pf == px48RGB ? 3 : 1;
    const bool wide = pf == px48RGB || pf == px16g;
    auto sample = [&](TPxBitmap& b, int32_t x, int32_t y, int ch) -> int32_t {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      // The 16-bit formats are read as whole samples, so the index counts samples and not bytes.
      return wide ? reinterpret_cast<uint16_t*>(row)[x * C + ch] : row[x * C + ch];
    };
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        for (int ch = 0; ch < C; ++ch) {
          const double sum = sample(*src, 2 * x, 2 * y, ch) + sample(*src, 2 * x + 1, 2 * y, ch) +
                             sample(*src, 2 * x, 2 * y + 1, ch) + sample(*src, 2 * x + 1, 2 * y + 1, ch);
          // nearbyint sends ties to the even number in the default rounding mode: a sum of 10
          // gives 2.5 and expects 2, a sum of 14 gives 3.5 and expects 4.
          ASSERT_EQ(sample(d, x, y, ch), std::nearbyint(sum / 4)) << x << "," << y;
        }
  }
  // Placed after the block averages, so those are checked even where the tool is absent.
  if (!ToolAvailable("vips")) GTEST_SKIP() << "vips not installed";
  auto src = RandomPicture(64, 48, px24RGB, 12);
  TPxBitmap d(32, 24, px24RGB);
  ResampleFiltered(src.get(), &d, nullptr, rfBilinear);
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("zl_area_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WritePPM(*src, (dir / "in.ppm").string());
  int rc = 0;
  const std::string out = RunTool("vips shrink " + (dir / "in.ppm").string() + " " + (dir / "out.ppm").string() + " 2 2", rc);
  ASSERT_EQ(rc, 0) << out;
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> theirs = ReadPPM((dir / "out.ppm").string(), w, h);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 24);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const TRGB p = d.GetPixels_px24RGB(x, y);
      const uint8_t* t = &theirs[(static_cast<size_t>(y) * 32 + x) * 3];
      // PPM stores red, green, blue, while TRGB lists blue first, so the channels are matched by
      // name. One level of difference is allowed for rounding.
      ASSERT_LE(std::abs(p.r - t[0]), 1);
      ASSERT_LE(std::abs(p.g - t[1]), 1);
      ASSERT_LE(std::abs(p.b - t[2]), 1);
    }
}

TEST(AreaResample, DoublingInterpolatesAtTheFarEdgesOnAnyCoreCount) {
  auto src = RandomPicture(6, 4, px24RGB, 13);
  TPxBitmap one(12, 8, px24RGB);
  {
    TCoresGuard guard(1);
    ResampleFiltered(src.get(), &one, nullptr, rfBilinear);
  }
  auto p = [&](int32_t x, int32_t y, int ch) -> double {
    // Neighbours past the right or bottom edge repeat the last pixel. For k = 5 and m = 3 all four
    // samples are pixel (5, 3), so the last corner keeps its colour.
    x = std::min(x, 5);
    y = std::min(y, 3);
    return static_cast<uint8_t*>(src->GetScanLine(y))[x * 3 + ch];
  };
  for (int32_t m = 0; m < 4; ++m)
    for (int32_t k = 0; k < 6; ++k)
      for (int ch = 0; ch < 3; ++ch) {
        const auto* r0 = static_cast<uint8_t*>(one.GetScanLine(2 * m));
        const auto* r1 = static_cast<uint8_t*>(one.GetScanLine(2 * m + 1));
        // The first half of a source pixel ends in its middle, the second at its far corner.
        const double mid = (p(k, m, ch) + p(k + 1, m, ch) + p(k, m + 1, ch) + p(k + 1, m + 1, ch)) / 4;
        ASSERT_EQ(r0[(2 * k) * 3 + ch], std::nearbyint(mid)) << k << "," << m;
        ASSERT_EQ(r1[(2 * k + 1) * 3 + ch], p(k + 1, m + 1, ch)) << k << "," << m;
      }
  for (TResampleFilter f : {rfBilinear, rfBicubic}) {
    auto big = RandomPicture(300, 200, px24RGB, 14);
    // Neither 517 / 300 nor 331 / 200 is a whole ratio, so source and destination pixel borders
    // rarely coincide, and the result still has to be the same for one core and four.
    TPxBitmap a(517, 331, px24RGB), b(517, 331, px24RGB);
    {
      TCoresGuard guard(1);
      ResampleFiltered(big.get(), &a, nullptr, f);
    }
    {
      TCoresGuard guard(4);
      ResampleFiltered(big.get(), &b, nullptr, f);
    }
    EXPECT_TRUE(SamePixels(a, b)) << f;
  }
}

TEST(AreaResample, AlphaNarrowSourcesAndEmptyDestinations) {
  // Enlarging with mixed opacities takes one neighbour's colour: the transparent red pixel's
  // colour never shows.
  TPxBitmap src(2, 2, px24RGB);
  // TRGB lists blue, green, red. Only pixel (1, 0) has any red, and its alpha is set to 0 below,
  // so any red in the result must come from the transparent pixel.
  src.SetPixels_px24RGB(0, 0, TRGB{200, 10, 0});
  src.SetPixels_px24RGB(1, 0, TRGB{0, 0, 255});
  src.SetPixels_px24RGB(0, 1, TRGB{10, 200, 0});
  src.SetPixels_px24RGB(1, 1, TRGB{90, 90, 0});
  src.AlphaChannel()->Fill(255);
  src.AlphaChannel()->SetPixels_px8(1, 0, 0);
  TPxBitmap d(8, 8, px24RGB);
  ResampleBitmapTo(&src, &d, rfBilinear);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(d.GetPixels_px24RGB(x, y).r, 0) << x << "," << y;
  // The same without alpha mixes the red in.
  TPxBitmap plain(8, 8, px24RGB);
  ResampleFiltered(&src, &plain, nullptr, rfBilinear);
  // Shows that the red pixel is within reach of this destination pixel, so the zeros above are due
  // to the alpha handling.
  EXPECT_GT(plain.GetPixels_px24RGB(1, 1).r, 0);

  // One pixel wide: every destination row is uniform (nothing read beside the column).
  for (TResampleFilter f : {rfBilinear, rfBicubic}) {
    auto narrow = RandomPicture(1, 9, px24RGB, 15);
    TPxBitmap wide(5, 20, px24RGB);
    ResampleFiltered(narrow.get(), &wide, nullptr, f);
    // A value read from beside the column would enter with a weight that changes with x, and the
    // columns would then differ.
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 1; x < 5; ++x) ASSERT_EQ(wide.GetPixels_px24RGB(x, y), wide.GetPixels_px24RGB(0, y));
  }

  // An empty destination is left alone.
  auto s = RandomPicture(4, 4, px24RGB, 16);
  TPxBitmap empty;
  ResampleAreaInterpolated(s.get(), &empty, nullptr, {}, nullptr, 0);
  EXPECT_TRUE(empty.IsEmpty());
}
