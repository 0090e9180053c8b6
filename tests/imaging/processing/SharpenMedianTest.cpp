/*
 * Checks sharpening, unsharp masking and the median filter family by recomputing the expected
 * pixels from an untouched twin of the input. The twin comes from a second RandomPicture call with
 * the same size and seed, or from a source picture that is copied before each filter run, because
 * the filters work in place. Small cases check the formulas at their limits; the last test
 * compares whole pictures with a slow reference implementation. Bytes within a pixel run blue,
 * green, red, so channel 1 is green throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
  // Intensity acts in tenths: 5 adds half of the difference from the mean, 20 adds twice that
  // difference.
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
            // The product is truncated, not rounded: at intensity 5 a value of 101 gives 151.5 and
            // so 151, while 200 gives 300 and is clamped to 255.
            EXPECT_EQ(At(*a, x, y, ch), std::min(255, static_cast<int32_t>(std::trunc(v * (1 + c.intensity / 10.0)))));
          }
      continue;
    }
    // Neighbourhood 3 at (5, 5): the four corner pixels form the mean.
    for (int ch = 0; ch < 3; ++ch) {
      // The mean is an integer division, done before the difference is taken. With mean 80, a
      // value of 100 becomes 20 x 2 + 100 = 140, and a value of 20 becomes -100, clamped to 0.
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
  // The expected values need the same blur radius as the UnsharpMask call below; change both
  // together.
  PxBlurWorker(blurred.get(), nullptr, {}, 2);
  // Declared before the processor so that it is destroyed after it.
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
        // At threshold 1 a channel changes only from a difference of 128 upwards, as 2 x 127 = 254
        // is still below 255. Such a difference times 1.5 always drives the result past the range,
        // so changed channels end at 0 or 255.
        if (std::abs(2 * d) >= 255) {
          ++changed;
          EXPECT_EQ(At(*a, x, y, c), std::clamp(static_cast<int32_t>(std::nearbyint(d * 1.5 + v)), 0, 255));
        } else {
          EXPECT_EQ(At(*a, x, y, c), v);
        }
      }
  // Without this, a picture with no large difference would pass without testing the changed
  // branch.
  EXPECT_GT(changed, 0);
}

TEST(MedianFilter, EdgeCasesTable) {
  // Edge extraction of a uniform picture is white everywhere, margins included.
  auto u = Uniform(20, 15, 10, 90, 200);
  // Threshold 0 makes the black limit 0, and 255 - e cannot fall below it, so the interior is
  // white too.
  TPixoProc::CreateFromBitmap(u.get())->MedianFilter(5, 5, 50, 50, 50, 0, mfEdgeExtract);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(At(*u, x, y, 1), 255) << x << "," << y;

  // Windows of one pixel and the sharpening multiplier that makes I = N do nothing.
  struct NoOp {
    int32_t wx, wy, multiplier;
    TPxMedFilType op;
  };
  // A 1 x 1 window has no neighbours, so a mean over N - 1 pixels does not exist. For 3 x 3,
  // multiplier 109 gives I = (5.36 - 4.36) x 8 + 1 = 9 = N, where the scale 1 / (I - N) has no
  // finite value.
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
      // The right margin is one column wider than the left: columns 1 to 11 are filtered, while 0,
      // 12 and 13 are kept.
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
          // The strict comparison lets the first neighbour in row order win a tie; the filter has
          // to scan in the same order.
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
    // The grey weights 54, 182 and 20 add up to 256, so equal channels give a grey level equal to
    // the channel itself, and the green value can be set directly against the median.
    for (int32_t x = 0; x < W; ++x) p[3 * x + 2] = p[3 * x] = p[3 * x + 1];
  }
  int blacks = 0, whites = 0;
  // Moving the threshold moves the cut, so a wrong median is caught at many distances. At 80 the
  // limit is 204 and black needs G - med of at least 47 (e = 52); at 99 the limit is 253 and a
  // difference of 3 is enough.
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

namespace {
// The median filter computed the plain way, pixel by pixel: the window's grey levels sorted for
// the ranks, the mean-nearest neighbour by a scan of the window.
std::vector<uint8_t> PlainMedianFilter(TPxBitmap& b, int32_t WX, int32_t WY, int32_t Brightness, int32_t Contrast,
                                       int32_t Multiplier, int32_t Threshold, TPxMedFilType op) {
  // For an even side N stays WX x WY although the loops below span 2 x (side / 2) + 1 pixels: a 4
  // x 6 window reads 5 x 7 = 35 pixels with N = 24.
  const int32_t W = b.Width(), H = b.Height(), N = WX * WY, hx = WX / 2, hy = WY / 2;
  std::vector<uint8_t> src(static_cast<size_t>(W) * H * 3);
  for (int32_t y = 0; y < H; ++y)
    std::memcpy(&src[static_cast<size_t>(y) * W * 3], b.GetScanLine(y), static_cast<size_t>(W) * 3);
  auto px = [&](int32_t x, int32_t y) { return &src[(static_cast<size_t>(y) * W + x) * 3]; };
  auto greyAt = [&](int32_t x, int32_t y) { return (54 * px(x, y)[2] + 182 * px(x, y)[1] + 20 * px(x, y)[0]) >> 8; };
  int32_t q1 = N / 4, q3 = (N / 4) * 3;
  const double Offset = (Brightness - 50) * 5.1;
  const auto thr = static_cast<int32_t>(std::trunc(Threshold * 2.56));
  double I = 0, J = 0;
  if (op == mfMedianFilter) {
    const double s = (Threshold - 50) * 0.02;
    q1 = (N / 4) - static_cast<int32_t>(std::trunc(s * (N / 4)));
    // This uses the q1 already shifted on the line before, so the order matters. With N = 24 and
    // threshold 75, s is 0.5, q1 becomes 6 - 3 = 3 and q3 becomes 1 + 18 = 19.
    q3 = static_cast<int32_t>(std::trunc(s * q1)) + (N / 4) * 3;
  } else if (op == mfSharpen) {
    I = (5.36 - 0.04 * Multiplier) * (N - 1) + 1;
    J = 1 / (I - N);
  } else {
    I = N;
    J = Contrast * 0.5 / (N - 1);
  }
  // The lowest level whose cumulative count exceeds the rank.
  auto rankLevel = [](const std::vector<int32_t>& sorted, int32_t rank) {
    int32_t l = 0;
    while (l < 255 && static_cast<int32_t>(std::upper_bound(sorted.begin(), sorted.end(), l) - sorted.begin()) <= rank)
      ++l;
    return l;
  };
  // Results go to a copy while reads stay on src, so no pixel sees a filtered neighbour, and
  // pixels skipped below keep their source value.
  std::vector<uint8_t> out(src);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* o = &out[(static_cast<size_t>(y) * W + x) * 3];
      const bool interior = y >= hy && y < H - hy && x >= hx && x <= W - hx - 2;
      if (!interior) {
        if (op == mfEdgeExtract) o[0] = o[1] = o[2] = 255;
        continue;
      }
      std::vector<int32_t> g;
      int64_t s[3] = {0, 0, 0};
      for (int32_t j = y - hy; j <= y + hy; ++j)
        for (int32_t i = x - hx; i <= x + hx; ++i) {
          g.push_back(greyAt(i, j));
          if (i != x || j != y)
            for (int c = 0; c < 3; ++c) s[c] += px(i, j)[c];
        }
      std::sort(g.begin(), g.end());
      const int32_t l1 = rankLevel(g, q1), med = rankLevel(g, N / 2), l3 = rankLevel(g, q3);
      int32_t m[3];
      // The clamp matters for even windows: with 4 x 6, 34 neighbours are summed but divided by
      // 23, so a flat 200 would give 295.
      for (int c = 0; c < 3; ++c) m[c] = std::clamp(static_cast<int32_t>(s[c] / (N - 1)), 0, 255);
      int32_t best = INT32_MAX;
      const uint8_t* near = nullptr;
      for (int32_t j = y - hy; j <= y + hy; ++j)
        for (int32_t i = x - hx; i <= x + hx; ++i) {
          if (i == x && j == y) continue;
          const uint8_t* p = px(i, j);
          const int32_t d = std::abs(p[0] - m[0]) + std::abs(p[1] - m[1]) + std::abs(p[2] - m[2]);
          if (d < best) best = d, near = p;
        }
      const uint8_t* v = px(x, y);
      if (op == mfMedianFilter) {
        const int32_t spread = l3 - l1;
        // With a non-zero threshold, a pixel whose three channels all lie closer to the median
        // than the spread between the two ranks is left alone.
        if (thr != 0 && std::abs(v[2] - med) < spread && std::abs(v[1] - med) < spread && std::abs(v[0] - med) < spread)
          continue;
        std::copy(near, near + 3, o);
      } else if (op == mfSharpen) {
        for (int c = 0; c < 3; ++c)
          o[c] = static_cast<uint8_t>(
              std::clamp(static_cast<int32_t>(std::trunc((v[c] * I - near[c] * N) * J + Offset)), 0, 255));
      } else {
        const int32_t e = std::clamp(static_cast<int32_t>(std::trunc((v[1] * N - med * N) * J + Offset)), 0, 255);
        o[0] = o[1] = o[2] = 255 - e < thr ? 0 : 255;
      }
    }
  return out;
}
}  // namespace

// The row-parallel filter equals the plain computation for every variant, odd and even windows,
// on one core and on many; a picture of few colours makes ties between neighbours common.
TEST(MedianFilter, EqualsThePlainComputationOnAnyCoreCount) {
  struct Case {
    int32_t wx, wy, brightness, contrast, multiplier, threshold;
    TPxMedFilType op;
  };
  const Case cases[] = {{5, 5, 0, 0, 1, 0, mfMedianFilter},   {3, 3, 50, 50, 50, 60, mfMedianFilter},
                        {4, 6, 50, 50, 50, 75, mfMedianFilter}, {7, 1, 50, 50, 50, 30, mfMedianFilter},
                        {1, 3, 50, 50, 50, 0, mfMedianFilter},  {5, 3, 60, 50, 40, 0, mfSharpen},
                        {3, 3, 50, 80, 50, 40, mfEdgeExtract},  {6, 4, 40, 30, 50, 20, mfEdgeExtract}};
  for (const bool fewColours : {false, true}) {
    auto pic = RandomPicture(67, 45, px24RGB, fewColours ? 5 : 9);
    if (fewColours)
      for (int32_t y = 0; y < 45; ++y) {
        auto* p = static_cast<uint8_t*>(pic->GetScanLine(y));
        // Leaves four levels per channel: 32, 96, 160 and 224.
        for (int32_t i = 0; i < 67 * 3; ++i) p[i] = static_cast<uint8_t>((p[i] & 0xC0) | 0x20);
      }
    for (const Case& c : cases) {
      // Computed once from the unfiltered picture, so both core counts are held to the same bytes.
      const std::vector<uint8_t> want =
          PlainMedianFilter(*pic, c.wx, c.wy, c.brightness, c.contrast, c.multiplier, c.threshold, c.op);
      for (const int32_t cores : {1, 8}) {
        TCoresGuard guard(cores);
        TPxBitmap a;
        a.AssignImage(pic.get());
        TPixoProc::CreateFromBitmap(&a)->MedianFilter(c.wx, c.wy, c.brightness, c.contrast, c.multiplier, c.threshold,
                                                     c.op);
        for (int32_t y = 0; y < 45; ++y)
          ASSERT_EQ(0, std::memcmp(a.GetScanLine(y), &want[static_cast<size_t>(y) * 67 * 3], 67 * 3))
              << c.wx << "x" << c.wy << " op " << int(c.op) << " cores " << cores << " row " << y << " few "
              << fewColours;
      }
    }
  }
}
