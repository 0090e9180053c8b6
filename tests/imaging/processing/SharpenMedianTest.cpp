#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"

namespace {
std::unique_ptr<TPxBitmap> Uniform(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  auto p = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* q = static_cast<uint8_t*>(p->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) q[3 * x] = b, q[3 * x + 1] = g, q[3 * x + 2] = r;
  }
  return p;
}
uint8_t At(TPxBitmap& b, int32_t x, int32_t y, int c) { return static_cast<uint8_t*>(b.GetScanLine(y))[3 * x + c]; }
}  // namespace

TEST(Sharpen, EdgeCasesTable) {
  struct Case {
    int32_t intensity, neighbourhood;
  };
  for (const Case c : {Case{0, 5}, Case{10, 1}, Case{5, 0}, Case{20, 3}}) {
    auto a = RandomPicture(17, 13, px24RGB, 6);
    auto ref = RandomPicture(17, 13, px24RGB, 6);
    TPixoProc::CreateFromBitmap(a.get())->Sharpen(c.intensity, c.neighbourhood);
    SCOPED_TRACE(c.intensity);
    if (c.intensity == 0) {
      EXPECT_TRUE(SamePixels(*a, *ref));
      continue;
    }
    if (c.neighbourhood < 2) {
      // Empty neighbourhood: mean 0, so v x (1 + Intensity / 10), clamped.
      for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 17; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int32_t v = At(*ref, x, y, ch);
            EXPECT_EQ(At(*a, x, y, ch), std::min(255, static_cast<int32_t>(std::trunc(v * (1 + c.intensity / 10.0)))));
          }
      continue;
    }
    // Neighbourhood 3 at (5, 5): the four corner pixels form the mean.
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t mean = (At(*ref, 4, 4, ch) + At(*ref, 6, 4, ch) + At(*ref, 4, 6, ch) + At(*ref, 6, 6, ch)) / 4;
      const int32_t v = At(*ref, 5, 5, ch);
      EXPECT_EQ(At(*a, 5, 5, ch), std::clamp(static_cast<int32_t>(std::trunc((v - mean) * 2.0 + v)), 0, 255));
    }
  }
}

TEST(UnsharpMask, ThresholdOneOnlyChangesLargeDifferences) {
  auto a = RandomPicture(30, 20, px24RGB, 12);
  auto blurred = RandomPicture(30, 20, px24RGB, 12);
  auto ref = RandomPicture(30, 20, px24RGB, 12);
  PxBlurWorker(blurred.get(), nullptr, {}, 2);
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(a.get());
  p.UnsharpMask(2, 1.5, 1);
  EXPECT_EQ(p.UndoCaptions(0), "UnsharpMask 2.00, 1.50, 1.00");
  int changed = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x)
      for (int c = 0; c < 3; ++c) {
        const int32_t v = At(*ref, x, y, c), d = v - At(*blurred, x, y, c);
        if (std::abs(2 * d) >= 255) {
          ++changed;
          EXPECT_EQ(At(*a, x, y, c), std::clamp(static_cast<int32_t>(std::nearbyint(d * 1.5 + v)), 0, 255));
        } else {
          EXPECT_EQ(At(*a, x, y, c), v);
        }
      }
  EXPECT_GT(changed, 0);
}

TEST(MedianFilter, EdgeCasesTable) {
  // Edge extraction of a uniform picture is white everywhere, margins included.
  auto u = Uniform(20, 15, 10, 90, 200);
  TPixoProc::CreateFromBitmap(u.get())->MedianFilter(5, 5, 50, 50, 50, 0, mfEdgeExtract);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(At(*u, x, y, 1), 255) << x << "," << y;

  // Windows of one pixel and the sharpening multiplier that makes I = N do nothing.
  struct NoOp {
    int32_t wx, wy, multiplier;
    TPxMedFilType op;
  };
  for (const NoOp c : {NoOp{1, 1, 50, mfMedianFilter}, NoOp{1, 1, 50, mfEdgeExtract}, NoOp{3, 3, 109, mfSharpen}}) {
    auto a = RandomPicture(12, 12, px24RGB, 3);
    auto ref = RandomPicture(12, 12, px24RGB, 3);
    TPixoProc::CreateFromBitmap(a.get())->MedianFilter(c.wx, c.wy, 50, 50, c.multiplier, 0, c.op);
    EXPECT_TRUE(SamePixels(*a, *ref)) << c.wx << " " << c.multiplier;
  }

  // Threshold 0: every interior pixel becomes its mean-nearest neighbour; margins are kept.
  auto a = RandomPicture(14, 11, px24RGB, 21);
  auto ref = RandomPicture(14, 11, px24RGB, 21);
  TPixoProc::CreateFromBitmap(a.get())->MedianFilter(3, 3, 50, 50, 50, 0, mfMedianFilter);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 14; ++x) {
      const bool interior = y >= 1 && y < 10 && x >= 1 && x <= 14 - 1 - 2;
      if (!interior) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(At(*a, x, y, c), At(*ref, x, y, c));
        continue;
      }
      int32_t s[3] = {0, 0, 0};
      for (int32_t j = -1; j <= 1; ++j)
        for (int32_t i = -1; i <= 1; ++i)
          if (i || j)
            for (int c = 0; c < 3; ++c) s[c] += At(*ref, x + i, y + j, c);
      int32_t best = 1 << 30, bx = 0, by = 0;
      for (int32_t j = -1; j <= 1; ++j)
        for (int32_t i = -1; i <= 1; ++i) {
          if (!i && !j) continue;
          int32_t d = 0;
          for (int c = 0; c < 3; ++c) d += std::abs(At(*ref, x + i, y + j, c) - s[c] / 8);
          if (d < best) best = d, bx = x + i, by = y + j;
        }
      for (int c = 0; c < 3; ++c) EXPECT_EQ(At(*a, x, y, c), At(*ref, bx, by, c)) << x << "," << y;
    }
}

TEST(MedianFilter, TrackedMedianMatchesAFreshCount) {
  // Edge extraction shows the median: with Brightness 50 and contrast 2 (N = 9),
  // e = Trunc((G - med) x 9 x 2 x 0.5 / 8), black when 255 - e < Trunc(Threshold x 2.56).
  const int32_t W = 40, H = 9;
  auto grey = RandomPicture(W, H, px24RGB, 31);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(grey->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) p[3 * x + 2] = p[3 * x] = p[3 * x + 1];
  }
  int blacks = 0, whites = 0;
  for (int32_t threshold = 80; threshold <= 99; ++threshold) {
    auto a = std::make_unique<TPxBitmap>();
    a->AssignImage(grey.get());
    TPixoProc::CreateFromBitmap(a.get())->MedianFilter(3, 3, 50, 2, 50, threshold, mfEdgeExtract);
    const auto thr = static_cast<int32_t>(std::trunc(threshold * 2.56));
    for (int32_t y = 1; y < H - 1; ++y)
      for (int32_t x = 1; x <= W - 3; ++x) {
        std::vector<int32_t> win;
        for (int32_t j = -1; j <= 1; ++j)
          for (int32_t i = -1; i <= 1; ++i) {
            const int32_t r = At(*grey, x + i, y + j, 2), g = At(*grey, x + i, y + j, 1), b = At(*grey, x + i, y + j, 0);
            win.push_back((54 * r + 182 * g + 20 * b) >> 8);
          }
        std::sort(win.begin(), win.end());
        const int32_t med = win[4], G = At(*grey, x, y, 1);
        const int32_t e = std::clamp(static_cast<int32_t>(std::trunc((G * 9 - med * 9) * (2 * 0.5 / 8))), 0, 255);
        const uint8_t want = 255 - e < thr ? 0 : 255;
        (want == 0 ? blacks : whites)++;
        ASSERT_EQ(At(*a, x, y, 1), want) << x << "," << y << " threshold " << threshold;
      }
  }
  EXPECT_GT(blacks, 100);
  EXPECT_GT(whites, 100);
}
