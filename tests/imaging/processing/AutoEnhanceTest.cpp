/*
 * Checks two automatic picture enhancements, a colour equalisation and a multi-scale retinex,
 * together with a recursive Gaussian filter. Simple properties are tested first: flat colours, no
 * scales, contrast range, progress values and hue. Both enhancements are then compared channel by
 * channel with slow references that spell out the steps on plain vectors. The enhancement writes
 * into the bitmap it was given, so a test copies the source or computes its reference before the
 * call, or builds the picture again from the same seed. Pixel bytes are addressed as three
 * interleaved channels, which ties the tests to px24RGB.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"

namespace {
// Rows are reached one at a time through GetScanLine and just w pixels are written in each, so the
// helper relies on neither the row order in memory nor padding at the end of a row.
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
  // The reduced size is tried below the width, above it, at zero and negative. In the 200 x 3 case
  // a reduction to 1 would scale the height to 0.015 pixels, so it covers a side that vanishes
  // under the common factor.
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
    // The remainder lies in 0..39, so a random byte of 250 becomes 100 + 10 = 110. The loop bound
    // 72 is 24 pixels x 3 channels.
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
  // The input spans at most 39 levels, so reaching both 5 and 250 can come only from a real
  // stretch and not from the random values themselves.
  EXPECT_LE(lo, 5);
  EXPECT_GE(hi, 250);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  // The closing 100 is left out of the ordering check because it is tested by itself below; the
  // values before it may repeat but must not fall.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
  EXPECT_EQ(progress[progress.size() - 2], 97);  // Trunc(17 / 18 x 50 + 50)
  // Row 0 of the second half gives 0 / 18 x 50 + 50 = 50, so finding 50 shows that the second half
  // starts where the first one ends.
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
    // The copy must be made before the call, which works in place on b.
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
  // Curve 7 stands for any curve number outside the known ones. In the last row ScaleHigh - 2 is
  // 0, which has no finite logarithm, so curve 0 is expected to give the same picture as the
  // linear curve 2.
  for (const Case c : {Case{1, 0, 240}, Case{2, 1, 40}, Case{4, 7, 60}, Case{4, 0, 2}}) {
    auto b = RandomPicture(24, 16, px24RGB, 8);
    auto same = RandomPicture(24, 16, px24RGB, 8);
    TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance2(c.scales, c.curve, 3, c.high, false);
    if (c.curve == 7) TPixoProc::CreateFromBitmap(same.get())->AutoImageEnhance2(c.scales, 2, 3, c.high, false);
    if (c.high == 2) TPixoProc::CreateFromBitmap(same.get())->AutoImageEnhance2(c.scales, 2, 3, c.high, false);
    if (c.curve == 7 || c.high == 2) {
      EXPECT_TRUE(SamePixels(*b, *same)) << c.scales;
    }
    // With two scales, curve 1 and curve 0 must agree to the pixel, which shows that the curve
    // plays no part there.
    if (c.scales == 2) {
      auto other = RandomPicture(24, 16, px24RGB, 8);
      TPixoProc::CreateFromBitmap(other.get())->AutoImageEnhance2(2, 0, 3, c.high, false);
      EXPECT_TRUE(SamePixels(*b, *other));
    }
    // The comparisons above would also pass if the enhancement did nothing, so the result must
    // differ from the untouched picture too.
    auto ref = RandomPicture(24, 16, px24RGB, 8);
    EXPECT_FALSE(SamePixels(*b, *ref)) << c.scales;
  }
}

TEST(AutoImageEnhance2, LuminanceKeepsTheHue) {
  auto b = RandomPicture(30, 20, px24RGB, 13);
  auto ref = std::make_unique<TPxBitmap>();
  ref->AssignImage(b.get());
  TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance2(3, 2, 3, 20, true);
  // Counts the pixels that pass the clipping filter; without the final check on it the test could
  // succeed with nothing compared.
  int compared = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const TRGB p = static_cast<TRGB*>(b->GetScanLine(y))[x], q = static_cast<TRGB*>(ref->GetScanLine(y))[x];
      // Chroma (Cb, Cr) stays within the conversions' rounding wherever no channel clipped.
      const auto inside = [](TRGB t) { return std::max({t.r, t.g, t.b}) < 250 && std::min({t.r, t.g, t.b}) > 5; };
      if (!inside(p)) continue;
      ++compared;
      // The weights of each chroma sum to zero (-0.16874 - 0.33126 + 0.5 = 0), so adding one
      // amount to r, g and b leaves Cb and Cr as they were. Clipping a single channel breaks this,
      // hence the filter above.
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

namespace {
// Multi-scale retinex with colour restoration written out from its steps (per channel, single
// precision planes): the scales of the curve, the recursive Gaussian of each scale over the
// mirrored line, the mean log ratio, the colour restoration, the stretch by mean and deviation.
std::vector<uint8_t> RetinexReference(TPxBitmap& b, int32_t ScaleCount, int32_t ScaleCurve, double Variance,
                                      int32_t ScaleHigh) {
  const int32_t W = b.Width(), H = b.Height();
  const size_t N = static_cast<size_t>(W) * H;
  // The planes hold the channel value plus 1, that is 1..256, so every logarithm taken of them is
  // finite even for black.
  std::vector<float> in[3], out[3];
  for (int c = 0; c < 3; ++c) in[c].resize(N), out[c].assign(N, 0.0f);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        in[c][static_cast<size_t>(y) * W + x] = static_cast<const uint8_t*>(b.GetScanLine(y))[3 * x + c] + 1.0f;
  // At least two entries are needed because the next lines write both, even when ScaleCount is 1
  // and the loop further down reads just the first.
  std::vector<double> scale(static_cast<size_t>(std::max(ScaleCount, 2)));
  scale[0] = ScaleHigh / 2.0;
  scale[1] = ScaleHigh;
  // With 3 scales and ScaleHigh 40, curve 0 gives 38^(i/3) + 2, about 3, 5.4 and 13.3; curve 1
  // gives 39, 36.6 and 28.7; the linear one gives 2, 15.3 and 28.7. Curves 0 and 1 need ScaleHigh
  // above 2 for the logarithm. One or two scales keep the half and full values set above.
  if (ScaleCount > 2)
    for (int32_t i = 0; i < ScaleCount; ++i)
      scale[static_cast<size_t>(i)] =
          ScaleCurve == 0   ? std::pow(10.0, std::log(ScaleHigh - 2.0) / ScaleCount * i / std::log(10.0)) + 2
          : ScaleCurve == 1 ? ScaleHigh - std::pow(10.0, std::log(ScaleHigh - 2.0) / ScaleCount * i / std::log(10.0))
                            : static_cast<double>(ScaleHigh) / ScaleCount * i + 2;
  // Blurs one line in place with a third-order recursive filter, run forwards and then backwards
  // so that the delay of the first pass is undone by the second. Both passes start from zero, and
  // the mirrored copies on either side give them room to settle before the real samples.
  const auto blur1 = [](std::vector<float>& line, float B, float b1, float b2, float b3) {
    const size_t n = line.size();
    std::vector<float> u(3 * n), w(3 * n), yv(3 * n);
    // The line is laid out reversed, straight, reversed: a b c becomes c b a a b c c b a. The edge
    // sample is therefore repeated at each joint.
    for (size_t k = 0; k < n; ++k) u[k] = line[n - 1 - k], u[n + k] = line[k], u[2 * n + k] = line[n - 1 - k];
    for (size_t k = 0; k < 3 * n; ++k) {
      float v = B * u[k];
      if (k >= 1) v += b1 * w[k - 1];
      if (k >= 2) v += b2 * w[k - 2];
      if (k >= 3) v += b3 * w[k - 3];
      w[k] = v;
    }
    // The test comes before the decrement, so k runs from 3n - 1 down to n. The leading copy is
    // skipped since nothing reads the backward result there.
    for (size_t k = 3 * n; k-- > n;) {
      float v = B * w[k];
      if (k + 1 < 3 * n) v += b1 * yv[k + 1];
      if (k + 2 < 3 * n) v += b2 * yv[k + 2];
      if (k + 3 < 3 * n) v += b3 * yv[k + 3];
      yv[k] = v;
    }
    for (size_t j = 0; j < n; ++j) line[j] = yv[n + j];
  };
  for (int32_t i = 0; i < ScaleCount; ++i) {
    const float s = static_cast<float>(scale[static_cast<size_t>(i)]);
    // q is the filter's form of the scale s, with one formula for each range. Scale 2 falls in the
    // middle range and gives about 1.15; the square root stays real there because s is below 2.5.
    const float q = s >= 2.5f ? 0.98711f * s - 0.96330f
                    : s >= 0.5f ? 3.97156f - 4.14554f * std::sqrt(1 - 0.26891f * s)
                                : 0.1147705f;
    const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q * q + 0.422205f * q * q * q;
    const float b1 = (2.44413f * q + 2.85619f * q * q + 1.26661f * q * q * q) / b0;
    const float b2 = -(1.4281f * q * q + 1.26661f * q * q * q) / b0;
    const float b3 = 0.422205f * q * q * q / b0;
    // Choosing B this way makes the gain for a constant exactly one: a settled output v satisfies
    // v = B u + (b1 + b2 + b3) v, so v = u.
    const float B = 1 - (b1 + b2 + b3);
    for (int c = 0; c < 3; ++c) {
      std::vector<float> blurred = in[c], line;
      // Rows are blurred first, and the columns then work on the row results, with the same
      // coefficients in both directions.
      for (int32_t y = 0; y < H; ++y) {
        line.assign(blurred.begin() + static_cast<ptrdiff_t>(y) * W, blurred.begin() + static_cast<ptrdiff_t>(y + 1) * W);
        blur1(line, B, b1, b2, b3);
        std::copy(line.begin(), line.end(), blurred.begin() + static_cast<ptrdiff_t>(y) * W);
      }
      for (int32_t x = 0; x < W; ++x) {
        line.resize(static_cast<size_t>(H));
        for (int32_t y = 0; y < H; ++y) line[static_cast<size_t>(y)] = blurred[static_cast<size_t>(y) * W + x];
        blur1(line, B, b1, b2, b3);
        for (int32_t y = 0; y < H; ++y) blurred[static_cast<size_t>(y) * W + x] = line[static_cast<size_t>(y)];
      }
      for (size_t k = 0; k < N; ++k) {
        // A blurred value that is not positive has no logarithm, so that of about the smallest
        // positive double is used, roughly -744.
        const double lb = blurred[k] > 0 ? std::log(static_cast<double>(blurred[k])) : std::log(4.9e-324);
        // Each scale adds its share of the mean and is rounded to float at once. Summing in double
        // would move the result slightly away from single-precision planes.
        out[c][k] += static_cast<float>((std::log(static_cast<double>(in[c][k])) - lb) / ScaleCount);
      }
    }
  }
  float sum = 0, sq = 0;
  for (size_t k = 0; k < N; ++k) {
    const double total = static_cast<double>(in[0][k]) + in[1][k] + in[2][k];
    for (int c = 0; c < 3; ++c) {
      // For a grey pixel the three planes are equal and the factor is log(128 / 3), about 3.75, at
      // any brightness. A channel that dominates its pixel gets a larger factor, a weak one a
      // smaller.
      out[c][k] = static_cast<float>(out[c][k] * (std::log(128.0 * in[c][k]) - std::log(total)));
      sum += out[c][k];
      sq += out[c][k] * out[c][k];
    }
  }
  // One mean and one deviation serve all three channels together, so the stretch does not shift
  // the channels against each other.
  const float m = sum / (3.0f * N), s = std::sqrt(sq / (3.0f * N) - m * m);
  const double low = m - Variance * s;
  double range = (m + Variance * s) - low;
  // A result without any deviation would divide by zero. Otherwise the mean itself lands at 127.5
  // and is cut to 127.
  if (range == 0) range = 1;
  std::vector<uint8_t> res(N * 3);
  for (size_t k = 0; k < N; ++k)
    for (int c = 0; c < 3; ++c)
      res[k * 3 + c] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::trunc((out[c][k] - low) * 255 / range)), 0, 255));
  return res;
}
}  // namespace

// The retinex of a small picture against its steps written out: every channel of every pixel
// within one level (the single-precision sums may round apart), most exactly.
TEST(AutoImageEnhance2, ChannelsFollowTheWrittenOutSteps) {
  for (const int32_t curve : {0, 1, 2}) {
    SCOPED_TRACE(curve);
    auto b = RandomPicture(21, 15, px24RGB, 31);
    const std::vector<uint8_t> want = RetinexReference(*b, 3, curve, 2.0, 40);
    TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance2(3, curve, 2.0, 40, false);
    int32_t off = 0, exact = 0;
    for (int32_t y = 0; y < 15; ++y)
      for (int32_t x = 0; x < 21; ++x)
        for (int c = 0; c < 3; ++c) {
          const int32_t got = static_cast<const uint8_t*>(b->GetScanLine(y))[3 * x + c];
          const int32_t w = want[(static_cast<size_t>(y) * 21 + x) * 3 + c];
          ASSERT_LE(std::abs(got - w), 1) << x << "," << y << " " << c;
          off += got != w;
          exact += got == w;
        }
    // Of the 945 channel values at most 44 may differ, since 901 > 44 x 20 holds but 900 > 45 x 20
    // does not.
    EXPECT_GT(exact, off * 20);
  }
}

namespace {
// Automatic colour equalisation written out from its steps for a picture that needs no reduction
// (SubsampledSize = width): slope-limited differences weighted by inverse distance, stretched to
// 0..255 per channel, then carried back through the nearest values above and below in the window.
std::vector<uint8_t> AceReference(TPxBitmap& b, int32_t Slope, int32_t Cut, int32_t Neightbour) {
  const int32_t W = b.Width(), H = b.Height();
  // The limit is Cut percent of the full range after the slope is applied. With slope 15 and cut
  // 25, s is about 0.268 and the limit about 17.1, so differences beyond 63.75 levels count no
  // more than that.
  const double s = std::tan(Slope * M_PI / 180), limit = Cut / 100.0 * s * 255;
  const auto V = [&](int32_t x, int32_t y, int c) { return static_cast<const uint8_t*>(b.GetScanLine(y))[3 * x + c]; };
  std::vector<float> D(static_cast<size_t>(W) * H);
  // The table is indexed by the absolute offset between two pixels. A pixel's distance to itself
  // is set very large, which avoids a division by zero and leaves its weight next to nothing.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      D[static_cast<size_t>(y) * W + x] = (x == 0 && y == 0) ? 1000000.0f : std::sqrt(static_cast<float>(x * x + y * y));
  std::vector<float> R(static_cast<size_t>(W) * H * 3);
  float mn[3] = {100000, 100000, 100000}, mx[3] = {-100000, -100000, -100000};
  for (int32_t y0 = 0; y0 < H; ++y0)
    for (int32_t x0 = 0; x0 < W; ++x0)
      for (int c = 0; c < 3; ++c) {
        std::vector<double> r(static_cast<size_t>(W) * H);
        double a = 0;
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            const double v = std::clamp((V(x0, y0, c) - V(x, y, c)) * s, -limit, limit);
            r[static_cast<size_t>(y) * W + x] = v;
            a = std::max(a, std::fabs(v));
          }
        // The sum is divided by what it would be if every pixel differed by the largest amount a,
        // so the result lies in -1..1. In a flat channel a is 0, both sums are 0 and the plain sum
        // is returned.
        double sum = 0, total = 0;
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            const double d = D[static_cast<size_t>(std::abs(y0 - y)) * W + std::abs(x0 - x)];
            sum += r[static_cast<size_t>(y) * W + x] / d;
            total += a / d;
          }
        const auto res = static_cast<float>(total != 0 ? sum / total : sum);
        R[(static_cast<size_t>(y0) * W + x0) * 3 + c] = res;
        mn[c] = std::min(mn[c], res);
        mx[c] = std::max(mx[c], res);
      }
  std::vector<uint8_t> e(R.size());
  for (size_t k = 0; k < R.size(); ++k) {
    const int c = static_cast<int>(k % 3);
    // A channel with equal results gets an arbitrary non-zero scale; R - mn is 0 there, so it maps
    // to 0 either way.
    const double scale = mx[c] == mn[c] ? 255.0 : 255.0 / (mx[c] - mn[c]);
    e[k] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::nearbyint(scale * (R[k] - mn[c]))), 0, 255));
  }
  std::vector<uint8_t> out(R.size());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        const int32_t v = V(x, y, c);
        // The starting differences exceed any possible one, so the first candidate on each side
        // replaces them. The window reaches Neightbour columns to each side but always just one
        // row up and down, clipped at the borders.
        int32_t eu = 255, cu = 255, el = 0, cl = 0, bestU = 1 << 30, bestL = 1 << 30;
        for (int32_t j = std::max(0, y - 1); j <= std::min(H - 1, y + 1); ++j)
          for (int32_t i = std::max(0, x - Neightbour); i <= std::min(W - 1, x + Neightbour); ++i) {
            const int32_t cv = V(i, j, c), ev = e[(static_cast<size_t>(j) * W + i) * 3 + c];
            if (cv >= v && cv - v < bestU) bestU = cv - v, eu = ev, cu = cv;
            if (cv <= v && v - cv < bestL) bestL = v - cv, el = ev, cl = cv;
          }
        // The window contains the pixel itself, so both best differences end at 0 and cu equals
        // cl; the maximum keeps the divisor at 1 and el is the result. On equal levels the strict
        // comparisons keep the first pixel in scan order.
        const double nv = (eu - el) * static_cast<double>(v - cl) / std::max(1, cu - cl) + el;
        out[(static_cast<size_t>(y) * W + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::nearbyint(nv)), 0, 255));
      }
  return out;
}
}  // namespace

// Every channel of every pixel of a small picture against the steps written out: within one level
// (single-precision results may round apart), most exactly.
TEST(AutoImageEnhance1, ChannelsFollowTheWrittenOutSteps) {
  for (const auto& [slope, cut, nb] : {std::tuple{15, 25, 2}, std::tuple{40, 80, 1}}) {
    SCOPED_TRACE(slope);
    auto b = RandomPicture(16, 11, px24RGB, 44);
    // The source is kept apart because b is overwritten by the call, and the count of moved
    // channels below needs the old values.
    TPxBitmap src(b.get());
    const std::vector<uint8_t> want = AceReference(src, slope, cut, nb);
    TPixoProc::CreateFromBitmap(b.get())->AutoImageEnhance1(16, slope, cut, nb);
    int32_t off = 0, exact = 0, moved = 0;
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 16; ++x)
        for (int c = 0; c < 3; ++c) {
          const int32_t got = static_cast<const uint8_t*>(b->GetScanLine(y))[3 * x + c];
          const int32_t w = want[(static_cast<size_t>(y) * 16 + x) * 3 + c];
          ASSERT_LE(std::abs(got - w), 1) << x << "," << y << " " << c;
          off += got != w;
          exact += got == w;
          moved += got != static_cast<const uint8_t*>(src.GetScanLine(y))[3 * x + c];
        }
    EXPECT_GT(exact, off * 20);
    // A reference and an enhancement that both returned the source would agree perfectly, so over
    // 100 of the 528 channel values must have changed.
    EXPECT_GT(moved, 100);
  }
}
