/*
 * Tests Shen-Castan edge detection and the search for the tilt of a page. Most pictures are drawn
 * so that the answer is known beforehand: a flat field, a vertical step, a one-pixel spiral, lines
 * at given angles. For detailed pictures a plain computation on one thread supplies the expected
 * edges, and the detector must match it pixel by pixel on 1 and on 8 cores. That reference calls
 * ShenCastanFollowChain for its last stage, so the chain following is checked by itself on the
 * spiral.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxShenCastan.h"
#include "imaging/processing/PxSkew.h"

namespace {
// Expects a px1g picture, in which a false pixel is black.
int32_t BlackCount(TPxBitmap& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) n += b.GetPixels_px1g(x, y) ? 0 : 1;
  return n;
}

// A page of black lines (2 pixels thick, every 20 rows) descending Angle degrees to the right.
std::unique_ptr<TPxBitmap> Page(double Angle, TPxPixelFormat pf) {
  auto b = std::make_unique<TPxBitmap>(400, 300, pf);
  b->Fill(pf == px1g ? 1 : RGB(255, 255, 255));
  const double t = std::tan(Angle * M_PI / 180);
  for (int32_t y0 = 30; y0 < 270; y0 += 20)
    for (int32_t x = 40; x < 360; ++x)
      for (int32_t k = 0; k < 2; ++k) {
        const auto y = static_cast<int32_t>(std::lround(y0 + x * t - 200 * t)) + k;
        if (pf == px1g)
          b->SetPixels_px1g(x, y, false);
        else
          b->SetPixels(x, y, TRGB{0, 0, 0});
      }
  return b;
}
}  // namespace

TEST(ShenCastan, UniformStepEdgesAndBorders) {
  TPxBitmap flat(40, 30, px24RGB);
  flat.Fill(RGB(120, 130, 140));
  auto p = TPixoProc::CreateFromBitmap(&flat);
  std::vector<int32_t> progress;
  p->OnProgress = [&](TObject*, int32_t v) { progress.push_back(v); };
  // The method takes ratio and smoothing first, while ShenCastanEdges takes them last and in the
  // opposite order. The picture itself is turned into the px1g result.
  p->EdgeDetect_ShenCastan(0.89, 0.9, 7, 0, true);
  ASSERT_EQ(flat.PixelFormat(), px1g);
  EXPECT_EQ(BlackCount(flat), 0);
  // Six steps report 100 * i / 6 truncated, and the end reports 100 once more.
  EXPECT_EQ(progress, (std::vector<int32_t>{16, 33, 50, 66, 83, 100, 100}));

  // A vertical step: one black line at the step, the first column and the last row white.
  TPxBitmap step(60, 40, px24RGB);
  step.Fill(RGB(0, 0, 0));
  step.FillRect(30, 0, 59, 39, RGB(255, 255, 255));
  TPxBitmap edges;
  ShenCastanEdges(&step, &edges, 7, {}, nullptr, true, 0, 0.9, 0.89);
  ASSERT_EQ(edges.PixelFormat(), px1g);
  std::vector<int32_t> columns;
  for (int32_t x = 0; x < 60; ++x) {
    // One black pixel is enough to list a column, so a stray mark anywhere fails the size check
    // below. Near the step the line must also cover at least 30 of the 40 rows.
    int32_t n = 0;
    for (int32_t y = 0; y < 40; ++y) n += edges.GetPixels_px1g(x, y) ? 0 : 1;
    if (n > 0) columns.push_back(x);
    if (x >= 28 && x <= 31 && n > 0) {
      EXPECT_GE(n, 30) << x;
    }
  }
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_NEAR(columns[0], 30, 1);
  for (int32_t y = 0; y < 40; ++y) EXPECT_TRUE(edges.GetPixels_px1g(0, y));
  for (int32_t x = 0; x < 60; ++x) EXPECT_TRUE(edges.GetPixels_px1g(x, 39));
  // Pictures narrower than the border are still extended periodically.
  TPxBitmap tiny(5, 3, px24RGB);
  tiny.Fill(RGB(10, 10, 10));
  // Source and target are the same bitmap here, so the source has to be read before the result
  // replaces it.
  ShenCastanEdges(&tiny, &tiny, 7, {}, nullptr, false, 0, 0.9, 0.89);
  EXPECT_EQ(tiny.Width(), 5);
  EXPECT_EQ(BlackCount(tiny), 0);
}

TEST(ShenCastan, LongSpiralChainWithoutRecursionAndThinning) {
  // A square spiral with one free row or column between its turns: every pixel of the path has
  // only its two path neighbours, so the chain from its outer end runs the whole length.
  const int32_t n = 640;
  std::vector<uint8_t> vis(size_t(n) * n, 0);
  std::vector<std::pair<int32_t, int32_t>> path{{0, 0}};
  vis[0] = 1;
  const int32_t dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  int32_t x = 0, y = 0, d = 0;
  const auto in = [&](int32_t a, int32_t b) { return a >= 0 && b >= 0 && a < n && b < n; };
  const auto free = [&](int32_t a, int32_t b) { return in(a, b) && !vis[size_t(b) * n + a]; };
  // Two turns in a row without a step mean that neither straight on nor to the right is free,
  // which ends the spiral.
  for (int32_t turns = 0; turns < 2;) {
    const int32_t nx = x + dx[d], ny = y + dy[d];
    // The cell after the next must be free or outside too. This keeps an empty track between the
    // turns; without it they would touch and the chain could take a short cut.
    if (free(nx, ny) && (!in(nx + dx[d], ny + dy[d]) || free(nx + dx[d], ny + dy[d]))) {
      x = nx, y = ny;
      vis[size_t(y) * n + x] = 1;
      path.emplace_back(x, y);
      turns = 0;
    } else {
      d = (d + 1) % 4;
      ++turns;
    }
  }
  // With every second track used, 640 * 640 / 2 = 204800 is the rough length to expect. One nested
  // call per pixel at that depth could exhaust the stack.
  ASSERT_GT(path.size(), 190000u);
  std::vector<float> grad(size_t(n) * n, 0);
  // 10 on the path and 0 beside it, against a threshold of 5, keep the chain on the path.
  for (auto [px, py] : path) grad[size_t(py) * n + px] = 10;
  for (int32_t thin : {0, 2}) {
    std::vector<uint8_t> labels(grad.size(), 0);
    ShenCastanFollowChain(grad.data(), labels.data(), n, n, 0, 0, 5, thin);
    for (size_t i = 0; i < path.size(); ++i) {
      // Label 1 is a kept edge pixel and 255 one thinned out. The index i equals the depth in the
      // chain because following starts at path[0], the corner (0, 0).
      const uint8_t l = labels[size_t(path[i].second) * n + path[i].first];
      // With ThinFactor 2 the pixels at odd depth are taken off (the end of the chain stays).
      const uint8_t expect = thin == 2 && (i % 2) == 1 && i + 1 < path.size() ? 255 : 1;
      ASSERT_EQ(l, expect) << "thin " << thin << " at " << i;
    }
  }
}

TEST(Skew, LinesAtKnownAngles) {
  for (double angle : {0.0, 2.0, -3.0}) {
    auto page = Page(angle, px1g);
    auto p = TPixoProc::CreateFromBitmap(page.get());
    int32_t finished = 0;
    p->OnFinishWork = [&](TObject*) { ++finished; };
    // A positive angle means lines descending to the right, as in Page. The tolerance is one
    // search step, with 1e-9 added for rounding.
    EXPECT_NEAR(p->SkewDetection(0, 15, 0.1, false), angle, 0.1 + 1e-9) << angle;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(page->PixelFormat(), px1g);  // analysis only
  }
  // A colour page reduced to its edges first, resampled to 300 wide, as Auto Rotate asks.
  auto colour = Page(2.0, px24RGB);
  auto p = TPixoProc::CreateFromBitmap(colour.get());
  EXPECT_NEAR(p->SkewDetection(300, 15, 0.1, true), 2.0, 0.2);
  // Resampling to 300 columns must not touch the caller's picture.
  EXPECT_EQ(colour->Width(), 400);
}

TEST(Skew, PrecisionRangeAndBlankPages) {
  auto page = Page(2.0, px1g);
  EXPECT_NEAR(HoughSkew(page.get(), {}, nullptr, 15, 0.15), 2.0, 0.1 + 1e-9);  // truncated to 0.1
  // Cut to one decimal, a precision of 0.05 becomes 0. This call and the next, with range 181,
  // return 0 although the page is tilted by 2 degrees, so the 0 is not a measured angle.
  EXPECT_EQ(HoughSkew(page.get(), {}, nullptr, 15, 0.05), 0);
  EXPECT_EQ(HoughSkew(page.get(), {}, nullptr, 181, 0.1), 0);
  EXPECT_NEAR(HoughSkew(page.get(), {}, nullptr, 15, 1.0), 2.0, 1.0);
  // Nothing to find (no black point, or no row searched): no tilt, never -90.
  EXPECT_EQ(HoughSkew(page.get(), {}, nullptr, 0, 0.1), 0);
  TPxBitmap blank(100, 80, px1g);
  blank.Fill(1);
  auto p = TPixoProc::CreateFromBitmap(&blank);
  EXPECT_EQ(p->SkewDetection(0, 15, 0.1, false), 0);
  TPxBitmap white(100, 80, px24RGB);
  white.Fill(RGB(255, 255, 255));
  auto pw = TPixoProc::CreateFromBitmap(&white);
  EXPECT_EQ(pw->SkewDetection(300, 15, 0.1, true), 0);
  TPxBitmap grey(10, 10, px8g);
  EXPECT_EQ(HoughSkew(&grey, {}, nullptr, 15, 0.1), 0);
}

namespace {
// The edge detector computed the plain way, one column and one row at a time on one thread.
std::vector<uint8_t> PlainShenCastan(TPxBitmap& Source, int32_t WindowSize, bool DoHysteresis, int32_t ThinFactor,
                                     double Smooth, double Ratio) {
  // The picture gets 27 extra pixels on each side, and the passes after smoothing skip the outer
  // 25. Two rings round the picture are thus analysed as well, and reads one pixel to any side
  // stay within the arrays.
  constexpr int32_t kBorder = 27, kOutline = 25;
  const int32_t W = Source.Width(), H = Source.Height();
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  const int32_t nr = H + 2 * kBorder, nc = W + 2 * kBorder;
  auto at = [&](int32_t r, int32_t c) { return static_cast<size_t>(r) * nc + c; };
  std::vector<uint8_t> grey(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(Source.GetScanLine(y));
    // Bytes lie in the order blue, green, red, and the coefficients are hundredths, hence the
    // division by 100.
    for (int32_t x = 0; x < W; ++x, p += 3)
      grey[static_cast<size_t>(y) * W + x] =
          static_cast<uint8_t>(std::clamp((p[2] * cr + p[1] * cg + p[0] * cb) / 100, 0, 255));
  }
  std::vector<float> input(static_cast<size_t>(nr) * nc), tmp(input.size()), sm(input.size());
  // The picture repeats in all directions. Adding H * kBorder, a multiple of H, keeps the dividend
  // from going negative: for H = 97, r = 0 gives (2619 - 27) % 97 = 70, which is 27 rows before
  // the end.
  for (int32_t r = 0; r < nr; ++r)
    for (int32_t c = 0; c < nc; ++c)
      input[at(r, c)] = grey[static_cast<size_t>((r + H * kBorder - kBorder) % H) * W + (c + W * kBorder - kBorder) % W];
  // The weights of both directions add up to 1, so flat areas keep their brightness: b = 0.9 gives
  // A = 0.0526 and B = 0.0474, and (A + B) / (1 - b) = 1. They are computed in double and rounded
  // to float once; rounding elsewhere could change the last bits that the comparison depends on.
  const double b = Smooth;
  const auto A = static_cast<float>((1 - b) / (1 + b)), B = static_cast<float>(b * (1 - b) / (1 + b));
  const auto bf = static_cast<float>(b);
  std::vector<float> rr(static_cast<size_t>(std::max(nr, nc))), aa(rr.size());
  // rr runs down the column and includes the pixel itself, aa runs up. Adding aa from i + 1 counts
  // pixel i only once, and the last row, with nothing below it, takes rr alone.
  for (int32_t col = 0; col < nc; ++col) {
    rr[0] = A * input[at(0, col)];
    aa[static_cast<size_t>(nr - 1)] = B * input[at(nr - 1, col)];
    for (int32_t i = 1; i < nr; ++i) rr[static_cast<size_t>(i)] = A * input[at(i, col)] + bf * rr[static_cast<size_t>(i - 1)];
    for (int32_t i = nr - 2; i >= 0; --i) aa[static_cast<size_t>(i)] = B * input[at(i, col)] + bf * aa[static_cast<size_t>(i + 1)];
    tmp[at(nr - 1, col)] = rr[static_cast<size_t>(nr - 1)];
    for (int32_t i = 0; i < nr - 1; ++i) tmp[at(i, col)] = rr[static_cast<size_t>(i)] + aa[static_cast<size_t>(i + 1)];
  }
  // The same two runs along the rows, now over the column result instead of the input.
  for (int32_t row = 0; row < nr; ++row) {
    rr[0] = A * tmp[at(row, 0)];
    aa[static_cast<size_t>(nc - 1)] = B * tmp[at(row, nc - 1)];
    for (int32_t i = 1; i < nc; ++i) rr[static_cast<size_t>(i)] = A * tmp[at(row, i)] + bf * rr[static_cast<size_t>(i - 1)];
    for (int32_t i = nc - 2; i >= 0; --i) aa[static_cast<size_t>(i)] = B * tmp[at(row, i)] + bf * aa[static_cast<size_t>(i + 1)];
    sm[at(row, nc - 1)] = rr[static_cast<size_t>(nc - 1)];
    for (int32_t i = 0; i < nc - 1; ++i) sm[at(row, i)] = rr[static_cast<size_t>(i)] + aa[static_cast<size_t>(i + 1)];
  }
  std::vector<uint8_t> bli(input.size(), 0);
  // 1 marks a pixel darker than its smoothed surroundings, the dark side of an edge; the skipped
  // rim stays 0.
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c) bli[at(r, c)] = sm[at(r, c)] - input[at(r, c)] > 0 ? 1 : 0;
  std::vector<float> grad(input.size(), 0.0f);
  const int32_t half = WindowSize / 2;
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c) {
      if (bli[at(r, c)] != 1) continue;
      const float dv = sm[at(r + 1, c)] - sm[at(r - 1, c)], dh = sm[at(r, c + 1)] - sm[at(r, c - 1)];
      // A marked pixel is an edge candidate only if a neighbour is unmarked and the smoothed
      // brightness rises towards it.
      const bool crossing = (bli[at(r + 1, c)] == 0 && dv > 0) || (bli[at(r, c + 1)] == 0 && dh > 0) ||
                            (bli[at(r - 1, c)] == 0 && dv < 0) || (bli[at(r, c - 1)] == 0 && dh < 0);
      if (!crossing) continue;
      // The strength is the mean of the unmarked pixels minus that of the marked ones, over a
      // square cut off at the array's ends; window 7 gives half = 3 and 7 x 7 pixels. Testing the
      // sum for zero also avoids a division by zero when there are no unmarked pixels.
      double sum0 = 0, sum1 = 0;
      int32_t n0 = 0, n1 = 0;
      for (int32_t i = std::max(r - half, 0); i <= std::min(r + half, nr - 1); ++i)
        for (int32_t j = std::max(c - half, 0); j <= std::min(c + half, nc - 1); ++j) {
          if (bli[at(i, j)]) sum1 += sm[at(i, j)], ++n1;
          else sum0 += sm[at(i, j)], ++n0;
        }
      grad[at(r, c)] = static_cast<float>((sum0 != 0 ? sum0 / n0 : 0) - (sum1 != 0 ? sum1 / n1 : 0));
    }
  // (20, 20) lies in the skipped rim, where grad is 0, so mn ends at 0 or below and mx at 0 or
  // above.
  double mn = std::fabs(grad[at(std::min(20, nr - 1), std::min(20, nc - 1))]), mx = mn;
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c) {
      mn = std::min<double>(mn, grad[at(r, c)]);
      mx = std::max<double>(mx, grad[at(r, c)]);
    }
  // The + 1 prevents a division by zero when all gradients are equal and keeps the top value below
  // 256: a range of 63 gives scale 4 and bin 252.
  const double scale = 256.0 / (mx - mn + 1);
  std::vector<int64_t> hist(256, 0);
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c)
      ++hist[static_cast<size_t>(std::clamp(static_cast<int32_t>(std::trunc(scale * (grad[at(r, c)] - mn))), 0, 255))];
  // Bins are added from the strongest down until the target is reached. The target counts the
  // whole padded area, the bins only its inner part: 150 x 97 pixels at 0.89 give 27415 against
  // 15554 counted pixels, so the loop runs out with k = -1 and high lies just below mn.
  const auto target = static_cast<int64_t>(std::trunc(nr * Ratio * nc));
  int32_t k = 255;
  int64_t count = 0;
  for (; k >= 0; --k) {
    count += hist[static_cast<size_t>(k)];
    if (count >= target) break;
  }
  // With hysteresis a chain starts above high but may continue down to half of it; without, one
  // limit serves both.
  const double high = k / scale + mn, low = DoHysteresis ? high / 2 : high;
  std::vector<uint8_t> edge(input.size(), 0);
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c)
      if (grad[at(r, c)] > high) ShenCastanFollowChain(grad.data(), edge.data(), nr, nc, r, c, low, ThinFactor);
  // 1 where the output pixel is black.
  std::vector<uint8_t> out(static_cast<size_t>(W) * H, 0);
  // The first column and last row stay white, as the step test also demands, and pixels labelled
  // 255 by thinning are not black.
  for (int32_t y = 0; y + 1 < H; ++y)
    for (int32_t x = 1; x < W; ++x) out[static_cast<size_t>(y) * W + x] = edge[at(y + kBorder, x + kBorder)] == 1;
  return out;
}
}  // namespace

// The detector over the cores gives the plain computation's edges, bit for bit, on one core and
// on many, for a picture with soft and hard detail and the settings the editor's edge masks use.
TEST(ShenCastan, EqualsThePlainComputationOnAnyCoreCount) {
  // The second picture is black over a width the smoothing cannot cross: there its values shrink
  // towards the smallest floats, and the window sums are added one by one.
  for (const bool blackSide : {false, true}) {
    const int32_t W = blackSide ? 420 : 150, H = 97;
    TPxBitmap pic(W, H, px24RGB);
    for (int32_t y = 0; y < H; ++y) {
      auto* p = static_cast<uint8_t*>(pic.GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const double v = 128 + 90 * std::sin(x * 0.13) * std::cos(y * 0.07) + ((x * 7 + y * 13) % 17) * 3;
        auto g = static_cast<uint8_t>(std::clamp(v + ((x / 25 + y / 20) % 2) * 40 - 20, 0.0, 255.0));
        if (blackSide && x >= 120) g = 0;
        // The three channels differ, so a mix-up of the grey weights can show in the edges.
        p[3 * x] = g, p[3 * x + 1] = static_cast<uint8_t>(blackSide && x >= 120 ? 0 : 255 - g / 2),
        p[3 * x + 2] = static_cast<uint8_t>(blackSide && x >= 120 ? 0 : g / 3 + 40);
      }
    }
    struct Case {
      int32_t window;
      bool hysteresis;
      int32_t thin;
      double smooth, ratio;
    };
    for (const Case c : {Case{7, true, 0, 0.9, 0.89}, Case{5, false, 2, 0.7, 0.95}}) {
      const std::vector<uint8_t> want = PlainShenCastan(pic, c.window, c.hysteresis, c.thin, c.smooth, c.ratio);
      int32_t blacks = 0;
      for (uint8_t v : want) blacks += v;
      // Keeps the comparison from passing on two nearly empty edge maps.
      EXPECT_GT(blacks, 200);
      for (const int32_t cores : {1, 8}) {
        TCoresGuard guard(cores);
        TPxBitmap edges;
        ShenCastanEdges(&pic, &edges, c.window, {}, nullptr, c.hysteresis, c.thin, c.smooth, c.ratio);
        ASSERT_EQ(edges.PixelFormat(), px1g);
        // GetPixels_px1g is true for white while want holds 1 for black, so the pixel is inverted
        // before the two are compared.
        int32_t differ = 0;
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x)
            differ += (edges.GetPixels_px1g(x, y) ? 0 : 1) != want[static_cast<size_t>(y) * W + x];
        EXPECT_EQ(differ, 0) << "window " << c.window << " cores " << cores << " black side " << blackSide;
      }
    }
  }
}
