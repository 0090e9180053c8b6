/*
 * Tests the conversion of colour pictures to one bit per pixel, by error diffusion and by a local
 * threshold, and the comparison of two histograms. The expected bits come from plain
 * reimplementations: one error array for the diffusion and a sorted window around each pixel for
 * the threshold. The conversion replaces the pixel format of the bitmap it works on, so grey
 * values are read off before it runs and the result is read bit by bit afterwards. The histogram
 * cases use pictures small enough to work the expected scores out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/processing/PixoProc.h"

namespace {
// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with the mask 0x80 >> 2 =
// 0x20. A set bit counts as white.
bool Bit(TPxBitmap& b, int32_t x, int32_t y) {
  return (static_cast<const uint8_t*>(b.GetScanLine(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
}
std::unique_ptr<TPxBitmap> Uniform(int32_t w, int32_t h, uint8_t v) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y) std::memset(b->GetScanLine(y), v, size_t(w) * 3);
  return b;
}
// Needs a 24-bit picture, so it has to run before the conversion. The list is in row order, with
// pixel (x, y) at y * width + x.
std::vector<int32_t> Greys(TPxBitmap& b) {
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  std::vector<int32_t> g;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = static_cast<TRGB*>(b.GetScanLine(y))[x];
      g.push_back(wt.Grey(c.r, c.g, c.b));
    }
  return g;
}
int32_t Whites(TPxBitmap& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) n += Bit(b, x, y);
  return n;
}
}  // namespace

TEST(Binarize, FloydSteinbergOnFlatGreys) {
  struct Case {
    uint8_t level;
    double lo, hi;  // share of white pixels
  };
  // Diffusion preserves the average, so level 64 should give about 64 / 255 = 0.25 white. Levels 0
  // and 255 leave no error to pass on and must come out exact.
  for (const Case c : {Case{128, 0.45, 0.55}, Case{0, 0, 0}, Case{255, 1, 1}, Case{64, 0.2, 0.3}}) {
    auto b = Uniform(40, 30, c.level);
    TObject owner;
    TPixoProc p(&owner);
    p.AttachToPxBitmap(b.get());
    p.ConvertToBW_FloydSteinberg();
    ASSERT_EQ(b->PixelFormat(), px1g);
    EXPECT_EQ(p.UndoCaptions(0), "ConvertToBW_FloydSteinberg");
    const double share = Whites(*b) / 1200.0;
    EXPECT_GE(share, c.lo) << int(c.level);
    EXPECT_LE(share, c.hi) << int(c.level);
  }
}

TEST(Binarize, FloydSteinbergMatchesASerpentineDiffusion) {
  auto b = RandomPicture(23, 17, px24RGB, 12);
  const std::vector<int32_t> g = Greys(*b);
  // Reference: the whole error field in one array, rows walked alternately.
  std::vector<double> err(size_t(23 * 18), 0);
  std::vector<bool> white(size_t(23 * 17));
  for (int32_t y = 0; y < 17; ++y) {
    const bool ltr = y % 2 == 0;
    for (int32_t i = 0; i < 23; ++i) {
      // Odd rows run from right to left, and f points to the next pixel in the walking direction,
      // so the weights below are mirrored along with it.
      const int32_t x = ltr ? i : 22 - i, f = ltr ? 1 : -1;
      const double v = g[size_t(y * 23 + x)] + err[size_t(y * 23 + x)];
      // The value is rounded before the comparison, so the switch to white lies at 127.5.
      const int32_t o = std::floor(v + 0.5) >= 128 ? 255 : 0;
      white[size_t(y * 23 + x)] = o != 0;
      const double e = v - o;
      // The shares 5, 7, 1 and 3 add up to 16; those that would fall outside the left or right
      // edge are dropped. The error array has 18 rows for 17 picture rows, which makes this write
      // valid on the last row.
      err[size_t((y + 1) * 23 + x)] += e * 5 / 16;
      if (x + f >= 0 && x + f < 23) {
        err[size_t(y * 23 + x + f)] += e * 7 / 16;
        err[size_t((y + 1) * 23 + x + f)] += e / 16;
      }
      if (x - f >= 0 && x - f < 23) err[size_t((y + 1) * 23 + x - f)] += e * 3 / 16;
    }
  }
  TPixoProc::CreateFromBitmap(b.get())->ConvertToBW_FloydSteinberg();
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(Bit(*b, x, y), white[size_t(y * 23 + x)]) << x << "," << y;
}

TEST(Binarize, LocalThresholdAgainstSortedWindows) {
  struct Case {
    int32_t win;
    TPxThreshMode mode;
    int32_t offset;
  };
  for (const Case c : {Case{4, pxtMean, 0}, Case{5, pxtMedian, 0}, Case{2, pxtMeanMinMax, 0}, Case{6, pxtMean, 7},
                       Case{3, pxtMedian, -5}, Case{7, pxtMeanMinMax, 10}}) {
    auto b = RandomPicture(19, 13, px24RGB, uint32_t(c.win + c.offset));
    TPxBitmap grey(19, 13, px8g);
    // The threshold works on grey levels, so the reference takes its own grey copy while the
    // picture still has colour.
    grey.CopyAndConvertFormat(b.get());
    TObject owner;
    TPixoProc p(&owner);
    p.AttachToPxBitmap(b.get());
    p.ConvertToBWLocalThreshold(c.win, c.mode, c.offset);
    ASSERT_EQ(b->PixelFormat(), px1g);
    EXPECT_EQ(p.UndoCaptions(0), "ConvertToBWLocalThreshold");
    // The window runs from x - h + 1 to x + h and is 2h wide, clipped at the borders. Size 5 gives
    // h = 2 and the same four columns, x - 1 to x + 2, as size 4.
    const int32_t h = c.win / 2;
    for (int32_t y = 0; y < 13; ++y)
      for (int32_t x = 0; x < 19; ++x) {
        std::vector<int32_t> win;
        for (int32_t v = std::max(y - h + 1, 0); v <= std::min(y + h, 12); ++v)
          for (int32_t u = std::max(x - h + 1, 0); u <= std::min(x + h, 18); ++u)
            win.push_back(static_cast<uint8_t*>(grey.GetScanLine(v))[u]);
        std::sort(win.begin(), win.end());
        int32_t sum = 0;
        for (int32_t v : win) sum += v;
        const int32_t n = int32_t(win.size());
        // The mean is cut to an integer, and the median of an even count is the upper of the two
        // middle values. A positive offset lowers the threshold and gives more white.
        const int32_t t = (c.mode == pxtMean     ? sum / n
                           : c.mode == pxtMedian ? win[size_t(n / 2)]
                                                 : (win.front() + win.back()) >> 1) -
                          c.offset;
        ASSERT_EQ(Bit(*b, x, y), static_cast<uint8_t*>(grey.GetScanLine(y))[x] >= t)
            << c.win << " " << int(c.mode) << " at " << x << "," << y;
      }
  }
}

TEST(Binarize, LocalThresholdUniformAndTooSmallWindows) {
  auto b = Uniform(15, 9, 77);
  TPixoProc::CreateFromBitmap(b.get())->ConvertToBWLocalThreshold(6, pxtMean, 0);
  // A pixel equal to its threshold becomes white, so with offset 0 a flat picture turns white
  // throughout.
  EXPECT_EQ(Whites(*b), 15 * 9);
  // These sizes halve to zero or less and leave no window. The picture must keep its format and
  // pixels, and no undo step may be recorded.
  for (int32_t win : {1, 0, -4}) {
    auto r = RandomPicture(10, 6, px24RGB, 3);
    TPxBitmap before(r.get());
    TObject owner;
    TPixoProc p(&owner);
    p.AttachToPxBitmap(r.get());
    p.ConvertToBWLocalThreshold(win, pxtMean, 0);
    EXPECT_TRUE(SamePixels(*r, before)) << win;
    EXPECT_EQ(p.UndoCount(), 0);
  }
}

TEST(Binarize, CompareHistogramWith) {
  auto r = RandomPicture(30, 20, px24RGB, 9);
  TPxBitmap same(r.get());
  for (TPxCmpMode m : {pxcmpRMSE, pxcmpHamming})
    for (bool grey : {false, true}) EXPECT_EQ(TPixoProc::CreateFromBitmap(r.get())->CompareHistogramWith(&same, m, grey), 1);

  // Every level once per row in every channel: all 512 counts equal.
  TPxBitmap ramp(256, 2, px24RGB);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 256; ++x) static_cast<TRGB*>(ramp.GetScanLine(y))[x] = TRGB{uint8_t(x), uint8_t(255 - x), uint8_t(x)};
  TPxBitmap ramp2(&ramp);
  EXPECT_EQ(TPixoProc::CreateFromBitmap(&ramp)->CompareHistogramWith(&ramp2, pxcmpRMSE, false), 1);

  // Black against white, 2 x 2: the counts sit at levels 0 and 255.
  auto black = Uniform(2, 2, 0), white = Uniform(2, 2, 255);
  struct Case {
    TPxCmpMode mode;
    TPxBitmap* second;
    double want;
  };
  // The black histogram is 4 at level 0 and mean 4 / 256, so its squared deviations sum to 16 x
  // 255 / 256 = 15.94. Over 256 levels that is 0.062, and even equal pictures score about 0.938 in
  // this mode.
  const double cov = 1 - (16.0 * 65280 / 65536) / 256;
  // Black and white differ by 4 at two levels. For RMSE, sqrt(32 / 256) / 4 equals sqrt(2) / 16,
  // giving about 0.912; for Hamming, 2 of 256 levels differ, giving about 0.992.
  for (const Case c : {Case{pxcmpRMSE, white.get(), 1 - std::sqrt(2.0) / 16}, Case{pxcmpHamming, white.get(), 1 - 2.0 / 256},
                       Case{pxcmpCovariance, black.get(), cov}}) {
    auto p = TPixoProc::CreateFromBitmap(black.get());
    int32_t notices = 0;
    p->OnFinishWork = [&](TObject*) { ++notices; };
    EXPECT_NEAR(p->CompareHistogramWith(c.second, c.mode, true), c.want, 1e-12) << int(c.mode);
    EXPECT_NEAR(TPixoProc::CreateFromBitmap(black.get())->CompareHistogramWith(c.second, c.mode, false), c.want, 1e-12);
    // The comparison through the second object has no handler attached, so just the first one can
    // add to the count.
    EXPECT_EQ(notices, 1);
  }
}
