#include <gtest/gtest.h>

#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PxFloodFill.h"

namespace {
std::unique_ptr<TPxMask> NewMask(int32_t w, int32_t h) {
  auto m = std::make_unique<TPxMask>();
  m->AllocateBits(w, h, 8);
  m->Fill(0);
  return m;
}
int32_t Selected(TPxMask& m) {
  int32_t n = 0;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) n += m.GetPixel(x, y) > 0;
  return n;
}
// A checkerboard of 4 x 4 squares, black and white.
std::unique_ptr<TPxBitmap> Checkerboard(int32_t w, int32_t h) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = ((x / 4 + y / 4) & 1) ? 255 : 0;
      b->SetPixels(x, y, TRGB{v, v, v});
    }
  return b;
}
}  // namespace

TEST(FloodFill, AreasTolerancesAndGrowth) {
  TPxBitmap flat(13, 9, px24RGB);
  flat.Fill(RGB(10, 20, 30));
  auto m = NewMask(13, 9);
  FloodFillToMask(&flat, 6, 4, 200, m.get(), 0, false);
  EXPECT_EQ(Selected(*m), 13 * 9);
  EXPECT_EQ(m->GetPixel(12, 8), 200);

  // Checkerboard: the seed's square only (diagonal squares are not 4-connected).
  auto board = Checkerboard(16, 16);
  auto mb = NewMask(16, 16);
  FloodFillToMask(board.get(), 5, 5, 255, mb.get(), 0, false);
  EXPECT_EQ(Selected(*mb), 16);
  for (int32_t y = 4; y < 8; ++y)
    for (int32_t x = 4; x < 8; ++x) EXPECT_EQ(mb->GetPixel(x, y), 255);
  // Maximum grows it by one pixel every way, diagonals included: 6 x 6.
  auto mg = NewMask(16, 16);
  FloodFillToMask(board.get(), 5, 5, 255, mg.get(), 0, true);
  EXPECT_EQ(Selected(*mg), 36);
  EXPECT_EQ(mg->GetPixel(3, 3), 255);
  // Select by colour: every square of the seed's colour, connected or not.
  auto ms = NewMask(16, 16);
  SelectByColor(board.get(), 5, 5, 255, ms.get(), 0);
  EXPECT_EQ(Selected(*ms), 128);
  // Tolerance per channel: 255 is within 255 of 0.
  auto mt = NewMask(16, 16);
  FloodFillToMask(board.get(), 5, 5, 255, mt.get(), 255, false);
  EXPECT_EQ(Selected(*mt), 256);

  // A U-shaped area needs the fill to come back into rows it left (no recursion involved).
  TPxBitmap u(7, 5, px24RGB);
  u.Fill(RGB(0, 0, 0));
  for (int32_t y = 0; y < 4; ++y) u.SetPixels(3, y, TRGB{255, 255, 255});
  auto mu = NewMask(7, 5);
  FloodFillToMask(&u, 0, 0, 9, mu.get(), 10, false);
  EXPECT_EQ(Selected(*mu), 7 * 5 - 4);
  EXPECT_EQ(mu->GetPixel(6, 0), 9);

  // A seed outside the picture does nothing.
  auto mo = NewMask(7, 5);
  FloodFillToMask(&u, -1, 0, 9, mo.get(), 10, false);
  SelectByColor(&u, 7, 0, 9, mo.get(), 10);
  EXPECT_EQ(Selected(*mo), 0);
}

TEST(FloodFill, MagicWandOutlines) {
  // One matching pixel at (L, T): eight vertices around it.
  TPxBitmap b(9, 7, px24RGB);
  b.Fill(RGB(0, 0, 0));
  b.SetPixels(4, 3, TRGB{200, 200, 200});
  int32_t count = -1;
  const std::vector<TPoint> v = MagicWandOutline(&b, 4, 3, count, 0, false);
  const std::vector<TPoint> expect = {{4, 3}, {5, 3}, {5, 3}, {5, 4}, {5, 4}, {4, 4}, {4, 4}, {4, 3}};
  EXPECT_EQ(count, 8);
  EXPECT_EQ(v, expect);
  // A rectangle's outline passes its four corners; Maximum grows only inside the area's own box,
  // so a rectangle keeps its outline.
  b.FillRect(2, 1, 6, 4, RGB(200, 200, 200));
  const std::vector<TPoint> r = MagicWandOutline(&b, 4, 3, count, 0, false);
  EXPECT_EQ(count, static_cast<int32_t>(r.size()));
  int32_t minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (const TPoint& p : r) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  }
  EXPECT_EQ(minX, 2);
  EXPECT_EQ(maxX, 7);
  EXPECT_EQ(minY, 1);
  EXPECT_EQ(maxY, 5);
  EXPECT_EQ(MagicWandOutline(&b, 4, 3, count, 0, true), r);
  // A seed at x = -1: nothing, count 0.
  EXPECT_TRUE(MagicWandOutline(&b, -1, 0, count, 0, false).empty());
  EXPECT_EQ(count, 0);
}
