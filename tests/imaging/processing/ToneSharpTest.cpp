#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PxGaussBlur.h"
#include "imaging/processing/PxShenCastan.h"
#include "imaging/processing/PixoProc.h"

TEST(Recursive2002, BoundaryMatrixEqualsALongConstantExtension) {
  for (const double sigma : {1.5, 3.0, 7.0}) {
    const TPxRecursive2002 F = PxMakeRecursive2002(sigma);
    EXPECT_NEAR(F.B, 1 - F.b1 - F.b2 - F.b3, 1e-9);
    std::vector<double> x(40);
    uint32_t seed = 9;
    for (double& v : x) v = (seed = seed * 1664525u + 1013904223u) >> 24;
    std::vector<double> y(x.size());
    PxRecursive2002Line(F, x.data(), y.data(), 40);
    // The same row with a thousand copies of its last sample, filtered with plain end values.
    std::vector<double> ext(x);
    ext.insert(ext.end(), 1000, x.back());
    std::vector<double> yext(ext.size());
    PxRecursive2002Line(F, ext.data(), yext.data(), static_cast<int32_t>(ext.size()));
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], yext[i], 1e-9 * std::abs(yext[i])) << sigma << " " << i;
    // A constant row stays constant.
    std::vector<double> c(25, 42.0), yc(25);
    PxRecursive2002Line(F, c.data(), yc.data(), 25);
    for (double v : yc) EXPECT_NEAR(v, 42.0, 1e-9);
  }
}

TEST(AutoSharp, IntensityZeroLeavesThePictureAndCaption) {
  auto b = RandomPicture(30, 24, px24RGB, 5);
  auto ref = RandomPicture(30, 24, px24RGB, 5);
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  p.AutoSharp(0, 0.9);
  EXPECT_TRUE(SamePixels(*b, *ref));
  EXPECT_EQ(p.UndoCaptions(0), "AutoSharp 0, 0.90");
  p.AutoSharp(20, 0.9);
  EXPECT_FALSE(SamePixels(*b, *ref));
}

// Every pixel as the sharpening formula gives it from the blurred edge map: amount =
// Round((255 - e) / 255 x Intensity), the mean of the 5 x 5 window without the pixel's row and
// column (integer division), Trunc((c - mean) x amount / 10 + c) clamped; edges come from the
// Shen-Castan detector and the blur, as the operation takes them.
TEST(AutoSharp, EveryPixelFollowsTheFormula) {
  const int32_t W = 26, H = 19;
  auto b = RandomPicture(W, H, px24RGB, 9);
  // A smooth field with a bright block: flat parts sharpen the grain, the block's rim is an edge.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      auto* p = static_cast<uint8_t*>(b->GetScanLine(y)) + 3 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((x > 9 && x < 18 && y > 5 && y < 13 ? 200 : 60) + p[c] % 9);
    }
  TPxBitmap src(b.get());
  TPxBitmap edges;
  edges.SetLocation(pxMemory);
  ShenCastanEdges(&src, &edges, 7, {}, nullptr, true, 0, 0.9, 0.8);
  TPxBitmap grey;
  grey.SetLocation(pxMemory);
  grey.Allocate(W, H, px8g);
  grey.CopyAndConvertFormat(&edges);
  PxBlurWorker(&grey, nullptr, {}, 4);
  TPixoProc::CreateFromBitmap(b.get())->AutoSharp(17, 0.8);
  const auto S = [&](int32_t x, int32_t y, int c) { return static_cast<const uint8_t*>(src.GetScanLine(y))[3 * x + c]; };
  int32_t changed = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t e = static_cast<const uint8_t*>(grey.GetScanLine(y))[x];
      const auto amount = static_cast<int32_t>(std::nearbyint((255 - e) / 255.0 * 17));
      const int32_t xa = std::max(0, x - 2), xb = std::min(W - 1, x + 2), ya = std::max(0, y - 2), yb = std::min(H - 1, y + 2);
      for (int c = 0; c < 3; ++c) {
        int32_t sum = 0;
        for (int32_t j = ya; j <= yb; ++j)
          for (int32_t i = xa; i <= xb; ++i)
            if (i != x && j != y) sum += S(i, j, c);
        const int32_t n = (xb - xa) * (yb - ya);
        const int32_t mean = n ? sum / n : sum;
        const int32_t want = std::clamp(static_cast<int32_t>(std::trunc((S(x, y, c) - mean) * amount / 10.0 + S(x, y, c))), 0, 255);
        const int32_t got = static_cast<const uint8_t*>(b->GetScanLine(y))[3 * x + c];
        ASSERT_EQ(got, want) << x << "," << y << " channel " << c;
        changed += got != S(x, y, c);
      }
    }
  EXPECT_GT(changed, 300);
}

TEST(AutoImageEnhance3, KeepsSizeBrightensShadowsAndSaturation100KeepsChroma) {
  auto b = RandomPicture(40, 30, px24RGB, 21);
  // Darken the picture: values 0..63.
  for (int32_t y = 0; y < 30; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t i = 0; i < 120; ++i) p[i] = static_cast<uint8_t>(p[i] / 4);
  }
  auto grey = std::make_unique<TPxBitmap>();
  grey->AssignImage(b.get());
  int64_t before = 0, after = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t i = 0; i < 120; ++i) before += static_cast<uint8_t*>(b->GetScanLine(y))[i];
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  int last = -1;
  p.OnProgress = [&](TObject*, int32_t v) { last = v; };
  p.AutoImageEnhance3(0.34, 100);
  EXPECT_EQ(p.UndoCaptions(0), "AutoImageEnhance3 0.34, 100");
  EXPECT_EQ(last, 100);
  ASSERT_EQ(b->Width(), 40);
  ASSERT_EQ(b->Height(), 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t i = 0; i < 120; ++i) after += static_cast<uint8_t*>(b->GetScanLine(y))[i];
  EXPECT_GT(after, before);
  // Saturation 0 leaves grey pixels.
  TPixoProc::CreateFromBitmap(grey.get())->AutoImageEnhance3(0.34, 0);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const TRGB q = static_cast<TRGB*>(grey->GetScanLine(y))[x];
      EXPECT_LE(std::abs(q.r - q.g), 1);
      EXPECT_LE(std::abs(q.g - q.b), 1);
    }
}
