/*
 * Compares the pictures MorphWarpSequence produces with results the tests can work out themselves.
 * Equal line sets must reproduce the source, a line moved sideways must move the picture by a
 * growing share, and unusable lines must have no influence. Finished pictures are appended to the
 * caller's vector.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ProcTestUtil.h"
#include "imaging/processing/PxMorphWarp.h"

namespace {
TRGB At(TPxBitmap& b, int32_t x, int32_t y) { return static_cast<TRGB*>(b.GetScanLine(y))[x]; }
}  // namespace

TEST(MorphWarp, IdenticalLinesCopyTheSource) {
  auto src = RandomPicture(31, 19, px24RGB, 3);
  const std::vector<TPxMorphLine> lines = {{2, 3, 20, 5}, {25, 1, 25, 17}, {4, 15, 10, 9}};
  std::vector<std::unique_ptr<TPxBitmap>> out;
  MorphWarpSequence(src.get(), lines, lines, out, 4, 3);
  ASSERT_EQ(out.size(), 3u);
  for (auto& b : out) EXPECT_TRUE(SamePixels(*b, *src));
}

TEST(MorphWarp, ShiftedLineShiftsEachStepByItsShare) {
  auto src = RandomPicture(40, 12, px24RGB, 5);
  const std::vector<TPxMorphLine> from = {{5, 2, 30, 9}}, to = {{15, 2, 40, 9}};
  for (int32_t s : {5, 3}) {
    std::vector<std::unique_ptr<TPxBitmap>> out;
    MorphWarpSequence(src.get(), from, to, out, s, 1);
    // Step k runs from 1 to s - 1, so the full shift is not among the results: 5 steps give 4
    // pictures.
    ASSERT_EQ(out.size(), size_t(s - 1));
    for (int32_t k = 1; k < s; ++k) {
      const double shift = 10.0 * k / s;
      for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 40; ++x) {
          // Each target pixel looks back to its source column, rounded and held at the edge: for s
          // = 5 and k = 1 the shift is 2, so x = 10 reads column 8 and x = 0 reads column 0.
          const int32_t sx = std::clamp(static_cast<int32_t>(std::trunc(x - shift + 0.5)), 0, 39);
          ASSERT_EQ(At(*out[size_t(k - 1)], x, y), At(*src, sx, y)) << s << " step " << k << " at " << x << "," << y;
        }
    }
  }
}

TEST(MorphWarp, DegenerateCalls) {
  auto src = RandomPicture(16, 9, px24RGB, 7);
  const std::vector<TPxMorphLine> from = {{1, 1, 12, 6}}, to = {{3, 2, 14, 5}};
  std::vector<std::unique_ptr<TPxBitmap>> out;
  for (int32_t s : {1, 0, -3}) MorphWarpSequence(src.get(), from, to, out, s, 1);
  EXPECT_TRUE(out.empty());
  // No usable line: copies. A zero-length line among others takes no part.
  const std::vector<TPxMorphLine> dot = {{4, 4, 4, 4}};
  MorphWarpSequence(src.get(), dot, dot, out, 3, 1);
  MorphWarpSequence(src.get(), from, to, out, 3, 0);
  // Calls add to the vector: two pictures from the dot lines and two from a line count of 0.
  ASSERT_EQ(out.size(), 4u);
  for (auto& b : out) EXPECT_TRUE(SamePixels(*b, *src));
  std::vector<std::unique_ptr<TPxBitmap>> one, two;
  MorphWarpSequence(src.get(), from, to, one, 3, 1);
  const std::vector<TPxMorphLine> from2 = {{1, 1, 12, 6}, {7, 7, 7, 7}}, to2 = {{3, 2, 14, 5}, {7, 7, 7, 7}};
  MorphWarpSequence(src.get(), from2, to2, two, 3, 2);
  ASSERT_EQ(two.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(SamePixels(*one[i], *two[i]));
}
