#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxShenCastan.h"
#include "imaging/processing/PxSkew.h"

namespace {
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
  p->EdgeDetect_ShenCastan(0.89, 0.9, 7, 0, true);
  ASSERT_EQ(flat.PixelFormat(), px1g);
  EXPECT_EQ(BlackCount(flat), 0);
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
  for (int32_t turns = 0; turns < 2;) {
    const int32_t nx = x + dx[d], ny = y + dy[d];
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
  ASSERT_GT(path.size(), 190000u);
  std::vector<float> grad(size_t(n) * n, 0);
  for (auto [px, py] : path) grad[size_t(py) * n + px] = 10;
  for (int32_t thin : {0, 2}) {
    std::vector<uint8_t> labels(grad.size(), 0);
    ShenCastanFollowChain(grad.data(), labels.data(), n, n, 0, 0, 5, thin);
    for (size_t i = 0; i < path.size(); ++i) {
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
    EXPECT_NEAR(p->SkewDetection(0, 15, 0.1, false), angle, 0.1 + 1e-9) << angle;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(page->PixelFormat(), px1g);  // analysis only
  }
  // A colour page reduced to its edges first, resampled to 300 wide, as Auto Rotate asks.
  auto colour = Page(2.0, px24RGB);
  auto p = TPixoProc::CreateFromBitmap(colour.get());
  EXPECT_NEAR(p->SkewDetection(300, 15, 0.1, true), 2.0, 0.2);
  EXPECT_EQ(colour->Width(), 400);
}

TEST(Skew, PrecisionRangeAndBlankPages) {
  auto page = Page(2.0, px1g);
  EXPECT_NEAR(HoughSkew(page.get(), {}, nullptr, 15, 0.15), 2.0, 0.1 + 1e-9);  // truncated to 0.1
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
