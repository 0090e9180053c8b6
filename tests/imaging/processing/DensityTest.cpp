#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

namespace {
// A page of text lines: dark words on white (Ink false: white words on black), lines running
// horizontally, or vertically when Turned.
std::unique_ptr<TPxBitmap> TextPage(int32_t w, int32_t h, bool Turned, uint8_t paper = 255, uint8_t ink = 0) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  uint32_t s = 7;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) p[x] = TRGB{paper, paper, paper};
  }
  const int32_t along = Turned ? h : w, across = Turned ? w : h;
  for (int32_t line = 8; line + 6 < across - 4; line += 14) {
    int32_t pos = 6;
    while (pos < along - 6) {
      s = s * 1664525u + 1013904223u;
      const int32_t len = 4 + int32_t(s >> 28);
      for (int32_t a = pos; a < std::min(pos + len, along - 6); ++a)
        for (int32_t c = line; c < line + 6; ++c) {
          const int32_t x = Turned ? c : a, y = Turned ? a : c;
          static_cast<TRGB*>(b->GetScanLine(y))[x] = TRGB{ink, ink, ink};
        }
      pos += len + 3;
    }
  }
  return b;
}
}  // namespace

TEST(Density, ProfilesAreScaledToTheirNorms) {
  // 1-bit: row y holds 2 y white pixels, columns x < 6 count the rows reaching them.
  TPxBitmap b(10, 4, px1g);
  for (int32_t y = 0; y < 4; ++y) {
    auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
    r[0] = static_cast<uint8_t>(0xFF00 >> (2 * y));
    r[1] = 0;
  }
  auto p = TPixoProc::CreateFromBitmap(&b);
  std::vector<int32_t> rows(4, -7), cols(10, -7);
  int32_t notices = 0;
  p->OnFinishWork = [&](TObject*) { ++notices; };
  p->CalcDensityHistogram(rows.data(), cols.data(), 100, 30);
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 33, 66, 100}));
  EXPECT_EQ(cols, (std::vector<int32_t>{30, 30, 20, 20, 10, 10, 0, 0, 0, 0}));
  EXPECT_EQ(notices, 1);
  // 24-bit: grey sums; an all-black picture leaves both profiles at 0.
  TPxBitmap black(6, 3, px24RGB);
  black.Fill(0.0);
  auto q = TPixoProc::CreateFromBitmap(&black);
  std::vector<int32_t> r2(3, 5), c2(6, 5);
  q->CalcDensityHistogram(r2.data(), c2.data(), 1000, 1000);
  EXPECT_EQ(r2, std::vector<int32_t>(3, 0));
  EXPECT_EQ(c2, std::vector<int32_t>(6, 0));
}

// A grey page whose levels vary by row and column: each profile entry is its row's (column's) sum
// of grey over the largest such sum, times the norm, truncated.
TEST(Density, ProfilesOfAGreyPageFollowTheirSums) {
  const int32_t W = 23, H = 17;
  TPxBitmap b(W, H, px24RGB);
  const auto level = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 7 + y * 11 + (x * y) % 13) % 256); };
  std::vector<double> rowSum(H, 0), colSum(W, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t v = level(x, y);
      static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{v, v, v};
      rowSum[static_cast<size_t>(y)] += v;
      colSum[static_cast<size_t>(x)] += v;
    }
  auto p = TPixoProc::CreateFromBitmap(&b);
  std::vector<int32_t> rows(H, -1), cols(W, -1);
  p->CalcDensityHistogram(rows.data(), cols.data(), 1000, 500);
  const double rmax = *std::max_element(rowSum.begin(), rowSum.end());
  const double cmax = *std::max_element(colSum.begin(), colSum.end());
  for (int32_t y = 0; y < H; ++y)
    EXPECT_EQ(rows[static_cast<size_t>(y)], static_cast<int32_t>(std::trunc(rowSum[static_cast<size_t>(y)] / rmax * 1000))) << y;
  for (int32_t x = 0; x < W; ++x)
    EXPECT_EQ(cols[static_cast<size_t>(x)], static_cast<int32_t>(std::trunc(colSum[static_cast<size_t>(x)] / cmax * 500))) << x;
}

TEST(Density, ProfilesOfTheSelectionBox) {
  auto b = TextPage(60, 40, false);
  TPxMask m;
  m.AllocateBits(60, 40, 8);
  m.SetRectangle(10, 5, 29, 24, 255);
  TSelectingProc p;
  p.AttachToPxBitmap(b.get());
  p.Selection = &m;
  std::vector<int32_t> rows(20, 0), cols(20, 0);
  p.CalcDensityHistogram(rows.data(), cols.data(), 1000, 1000);
  // The box's rows: white paper rows (y 5..7) at the maximum, the text line below lower.
  EXPECT_EQ(rows[0], 1000);
  EXPECT_LT(rows[5], 1000);
  const auto grey = [&](int32_t y) {
    int32_t s = 0;
    for (int32_t x = 10; x < 30; ++x) s += static_cast<TRGB*>(b->GetScanLine(y))[x].g;
    return s;
  };
  EXPECT_EQ(rows[5], static_cast<int32_t>(std::trunc(double(grey(10)) / grey(5) * 1000)));
}

TEST(Density, OrientationOfTextLines) {
  for (bool turned : {false, true}) {
    auto b = TextPage(120, 100, turned);
    EXPECT_EQ(TPixoProc::CreateFromBitmap(b.get())->CalcOrientation(), turned ? 90 : 0);
  }
}

TEST(Density, SkewDetectionFineFindsTheTiltOfTheLines) {
  // White lines on black (the turn fills with black), tilted by 3 degrees.
  const double tilt = 3;
  TPxBitmap b(200, 160, px24RGB);
  b.Fill(0.0);
  for (int32_t line = 20; line < 140; line += 20)
    for (int32_t x = 0; x < 200; ++x) {
      const int32_t y0 = line + static_cast<int32_t>(std::lrint(x * std::tan(tilt * M_PI / 180)));
      for (int32_t y = y0; y < y0 + 4 && y < 160; ++y) static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{255, 255, 255};
    }
  for (bool maxQuality : {true, false}) {
    auto p = TPixoProc::CreateFromBitmap(&b);
    int32_t notices = 0;
    p->OnFinishWork = [&](TObject*) { ++notices; };
    const double a = p->SkewDetectionFine(1, 0.5, 12, maxQuality);
    // Lines descending to the right are levelled by a counter-clockwise turn.
    EXPECT_NEAR(a, tilt, 0.01) << maxQuality;
    EXPECT_EQ(notices, 1);
  }
}

TEST(Density, SkewDetectionFineKeepsTheStartWhenNothingScores) {
  TPxBitmap empty(80, 60, px24RGB);
  empty.Fill(0.0);
  auto page = TextPage(80, 60, false, 0, 255);
  struct Case {
    TPxBitmap* b;
    double resolution;
    int32_t range;
  };
  for (const Case c : {Case{&empty, 0.5, 10}, Case{page.get(), 0.5, 0}, Case{page.get(), 0, 10}, Case{page.get(), -1, 10}}) {
    auto p = TPixoProc::CreateFromBitmap(c.b);
    EXPECT_EQ(p->SkewDetectionFine(2.25, c.resolution, c.range, true), 2.25) << c.resolution << " " << c.range;
  }
}
