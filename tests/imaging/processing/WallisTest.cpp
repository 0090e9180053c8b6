/*
 * Checks WallisFilter on pictures whose result can be predicted. Uniform pictures are compared
 * with a lightness worked out in HSL, and random ones go through the thresholding mode, which must
 * leave pure black and white. The window percentages become pixel sizes, and wide windows leave a
 * margin uncomputed: without thresholding it keeps its pixels, with thresholding it turns white.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"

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

TEST(Wallis, UniformPictureMovesLightnessTowardTheTargetMean) {
  const TRGB c{40, 90, 160};
  double h0, s0, l0;
  RGBToHSLValues(PackRGB(c), h0, s0, l0);
  struct Case {
    int32_t win, mean, edge;
  };
  for (const Case k : {Case{1, 50, 0}, Case{1, 80, 50}, Case{50, 20, 100}}) {
    auto b = Uniform(60, 45, c);
    TPixoProc::CreateFromBitmap(b.get())->WallisFilter(k.win, k.win, k.mean, 50, 1, k.edge, 100, false);
    // The edge percentage blends the target mean with the picture's own lightness. For mean 80 and
    // edge 50, with l0 = (160 + 40) / 510 = 0.392, this gives 0.4 + 0.196 = 0.596; edge 0 leaves
    // the lightness as it was.
    const double want = k.edge / 100.0 * k.mean / 100.0 + (1 - k.edge / 100.0) * l0;
    TRGB ref;
    HSLValuesToRGB(ref, h0, s0, want);
    // Windows with half-sizes over 15 never reach the outer half - 15 rows and columns.
    const int32_t ww = std::max(static_cast<int32_t>(std::trunc(k.win / 100.0 * (45 + 29))), 21);
    // At 50 % the window is trunc(0.5 x 74) = 37, its half size 19 and the margin 4; at 1 % the
    // minimum of 21 gives 11 - 15, raised to 0.
    const int32_t skip = std::max((ww + 1) / 2 - 15, 0);
    int32_t worst = 0;
    for (int32_t y = skip; y < 45 - skip; ++y)
      for (int32_t x = skip; x < 60 - skip; ++x) {
        const TRGB p = static_cast<TRGB*>(b->GetScanLine(y))[x];
        worst = std::max({worst, std::abs(p.r - ref.r), std::abs(p.g - ref.g), std::abs(p.b - ref.b)});
      }
    // ...and keep their pixels.
    for (int32_t y = 0; y < skip; ++y) EXPECT_EQ(static_cast<TRGB*>(b->GetScanLine(y))[30], c);
    EXPECT_LE(worst, 1) << k.win << " " << k.mean << " " << k.edge;
  }
}

TEST(Wallis, ThresholdingGivesBlackAndWhiteOnly) {
  auto b = RandomPicture(50, 40, px24RGB, 17);
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  // Starts at a value that can't pass for progress, so the check for 100 proves the event fired.
  int last = -1;
  p.OnProgress = [&](TObject*, int32_t v) { last = v; };
  p.WallisFilter(10, 10, 50, 50, 2, 50, 100, true);
  EXPECT_EQ(p.UndoCaptions(0), "WallisFilter");
  EXPECT_EQ(last, 100);
  int blacks = 0, whites = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x) {
      const TRGB q = static_cast<TRGB*>(b->GetScanLine(y))[x];
      const bool bw = (q.r == 0 && q.g == 0 && q.b == 0) || (q.r == 255 && q.g == 255 && q.b == 255);
      ASSERT_TRUE(bw) << x << "," << y;
      (q.r == 0 ? blacks : whites)++;
    }
  EXPECT_GT(blacks, 0);
  EXPECT_GT(whites, 0);
}

TEST(Wallis, ThresholdingWithAWideWindowLeavesWhiteMarginsAllRound) {
  // 60 x 45 with windows of 80 %: S = 74, a 59 x 59 window, half sizes 30, so the window computes
  // picture columns 15..44 and rows 15..29 only; everything else is margin.
  auto b = RandomPicture(60, 45, px24RGB, 5);
  TPixoProc::CreateFromBitmap(b.get())->WallisFilter(80, 80, 50, 50, 2, 50, 100, true);
  int blacks = 0, whites = 0;
  for (int32_t y = 0; y < 45; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const TRGB q = static_cast<TRGB*>(b->GetScanLine(y))[x];
      const bool white = q == TRGB{255, 255, 255}, black = q == TRGB{0, 0, 0};
      ASSERT_TRUE(white || black) << x << "," << y;
      const bool computed = x >= 15 && x < 45 && y >= 15 && y < 30;
      // Margin pixels must be white, so black ones can only come from the 30 x 15 computed block
      // of 450 pixels, counted separately below.
      if (!computed) EXPECT_TRUE(white) << x << "," << y;
      if (computed) (black ? blacks : whites)++;
    }
  EXPECT_GT(blacks, 50);
  EXPECT_GT(whites, 50);
}
