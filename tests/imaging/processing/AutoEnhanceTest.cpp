#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"

namespace {
std::unique_ptr<TPxBitmap> Uniform(int32_t w, int32_t h, TRGB c) {
  auto p = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* q = static_cast<TRGB*>(p->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) q[x] = c;
  }
  return p;
}
}  // namespace

TEST(AutoImageEnhance1, EdgeCasesTable) {
  // Uniform pictures keep their colour (every channel flat), whatever the reduction.
  struct Case {
    int32_t w, h, subsampled;
  };
  for (const Case c : {Case{30, 20, 10}, Case{30, 20, 100}, Case{30, 20, 0}, Case{30, 20, -5}, Case{200, 3, 1}}) {
    const TRGB col{10, 120, 230};
    auto b = Uniform(c.w, c.h, col);
    TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance1(c.subsampled, 15, 25, 2);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) ASSERT_EQ(static_cast<TRGB*>(b->GetScanLine(y))[x], col) << c.subsampled;
  }
}

TEST(AutoImageEnhance1, StretchesContrastWithProgressInTwoHalves) {
  // A dull picture (values 100..139) is spread over (nearly) the whole range.
  auto b = RandomPicture(24, 18, px24RGB, 3);
  for (int32_t y = 0; y < 18; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t i = 0; i < 72; ++i) p[i] = static_cast<uint8_t>(100 + p[i] % 40);
  }
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  std::vector<int32_t> progress;
  p.OnProgress = [&](TObject*, int32_t v) { progress.push_back(v); };
  p.AutoImageEnhance1(24, 15, 25, 2);  // k = 1
  EXPECT_EQ(p.UndoCaptions(0), "AutoImageEnhance1 24, 15, 25, 2");
  int lo = 255, hi = 0;
  for (int32_t y = 0; y < 18; ++y)
    for (int32_t i = 0; i < 72; ++i) {
      lo = std::min<int>(lo, static_cast<uint8_t*>(b->GetScanLine(y))[i]);
      hi = std::max<int>(hi, static_cast<uint8_t*>(b->GetScanLine(y))[i]);
    }
  EXPECT_LE(lo, 5);
  EXPECT_GE(hi, 250);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
  EXPECT_EQ(progress[progress.size() - 2], 97);  // Trunc(17 / 18 x 50 + 50)
  EXPECT_TRUE(std::find(progress.begin(), progress.end(), 50) != progress.end());
  EXPECT_EQ(progress.back(), 100);
}

TEST(AutoImageEnhance2, UnchangedCasesTable) {
  // No scales, with either mode.
  struct Case {
    int32_t scales;
    bool uniform, luminance;
  };
  for (const Case c : {Case{0, false, true}, Case{0, false, false}, Case{0, true, true}}) {
    auto b = c.uniform ? Uniform(20, 14, TRGB{30, 60, 90}) : RandomPicture(20, 14, px24RGB, 4);
    auto ref = std::make_unique<TPxBitmap>();
    ref->AssignImage(b.get());
    TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance2(c.scales, 2, 3, 240, c.luminance);
    EXPECT_TRUE(SamePixels(*b, *ref)) << c.scales << " " << c.uniform << " " << c.luminance;
  }
}

TEST(AutoImageEnhance2, OneAndTwoScalesAndOddCurvesWork) {
  // ScaleCount 1 and 2 ignore the curve; a curve outside 0..2 spaces the scales linearly.
  struct Case {
    int32_t scales, curve, high;
  };
  for (const Case c : {Case{1, 0, 240}, Case{2, 1, 40}, Case{4, 7, 60}, Case{4, 0, 2}}) {
    auto b = RandomPicture(24, 16, px24RGB, 8);
    auto same = RandomPicture(24, 16, px24RGB, 8);
    TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance2(c.scales, c.curve, 3, c.high, false);
    if (c.curve == 7) TPixoProc::CreateFromBitmap(same.get())->AutoImageEnhance2(c.scales, 2, 3, c.high, false);
    if (c.high == 2) TPixoProc::CreateFromBitmap(same.get())->AutoImageEnhance2(c.scales, 2, 3, c.high, false);
    if (c.curve == 7 || c.high == 2) {
      EXPECT_TRUE(SamePixels(*b, *same)) << c.scales;
    }
    if (c.scales == 2) {
      auto other = RandomPicture(24, 16, px24RGB, 8);
      TPixoProc::CreateFromBitmap(other.get())->AutoImageEnhance2(2, 0, 3, c.high, false);
      EXPECT_TRUE(SamePixels(*b, *other));
    }
    auto ref = RandomPicture(24, 16, px24RGB, 8);
    EXPECT_FALSE(SamePixels(*b, *ref)) << c.scales;
  }
}

TEST(AutoImageEnhance2, LuminanceKeepsTheHue) {
  auto b = RandomPicture(30, 20, px24RGB, 13);
  auto ref = std::make_unique<TPxBitmap>();
  ref->AssignImage(b.get());
  TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance2(3, 2, 3, 20, true);
  int compared = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const TRGB p = static_cast<TRGB*>(b->GetScanLine(y))[x], q = static_cast<TRGB*>(ref->GetScanLine(y))[x];
      // Chroma (Cb, Cr) stays within the conversions' rounding wherever no channel clipped.
      const auto inside = [](TRGB t) { return std::max({t.r, t.g, t.b}) < 250 && std::min({t.r, t.g, t.b}) > 5; };
      if (!inside(p)) continue;
      ++compared;
      const double cb = -0.16874 * p.r - 0.33126 * p.g + 0.5 * p.b, cb0 = -0.16874 * q.r - 0.33126 * q.g + 0.5 * q.b;
      const double cr = 0.5 * p.r - 0.41869 * p.g - 0.08131 * p.b, cr0 = 0.5 * q.r - 0.41869 * q.g - 0.08131 * q.b;
      EXPECT_NEAR(cb, cb0, 2.5);
      EXPECT_NEAR(cr, cr0, 2.5);
    }
  EXPECT_GT(compared, 50);
}

TEST(RecursiveGauss1995, ConstantPlaneStaysConstant) {
  std::vector<float> in(30 * 20, 77.0f), out(in.size());
  // The causal pass starts from rest, so only scales well inside the mirrored line come out flat.
  for (const float sigma : {0.3f, 1.0f}) {
    PxRecursiveGaussBlur1995(in.data(), out.data(), 30, 20, sigma);
    for (float v : out) ASSERT_NEAR(v, 77.0f, 0.5f) << sigma;
  }
}
