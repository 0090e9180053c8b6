#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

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
