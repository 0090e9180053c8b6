/*
 * Checks the path from a chain of direction codes to object boxes, one stage per test: the buffer
 * that stores the codes, their shortening by scale, the contour points traced from a mask, and the
 * boxes SeparateObjects returns for whole pictures. The pictures are drawn pixel by pixel, so the
 * expected corners are known exactly, and all rectangles include their right and bottom edges.
 * Boxes are sorted where several can come back, so those tests don't depend on the order in which
 * objects are found.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxChainCode.h"

namespace {
// White 24-bit picture with black rectangles (inclusive corners).
std::unique_ptr<TPxBitmap> Page(int32_t w, int32_t h, const std::vector<TRect>& dark) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  b->Fill(255.0);
  // Rows are written directly with no clipping, so each rectangle must lie inside the page.
  for (const TRect& r : dark)
    for (int32_t y = r.Top; y <= r.Bottom; ++y)
      for (int32_t x = r.Left; x <= r.Right; ++x) static_cast<TRGB*>(b->GetScanLine(y))[x] = TRGB{0, 0, 0};
  return b;
}
bool operator<(const TRect& a, const TRect& b) {
  return std::tie(a.Top, a.Left, a.Bottom, a.Right) < std::tie(b.Top, b.Left, b.Bottom, b.Right);
}
std::vector<TRect> Sorted(std::vector<TRect> v) {
  // The lambda is needed: std::sort's own lookup would not find an operator< declared in this
  // unnamed namespace.
  std::sort(v.begin(), v.end(), [](const TRect& a, const TRect& b) { return a < b; });
  return v;
}
}  // namespace

TEST(ChainCode, BufferGrowsAndKeepsItsCodes) {
  TPxChainCode c(1);
  EXPECT_EQ(c.length, 512);
  std::string want;
  for (int32_t i = 0; i < 1500; ++i) {
    const char k = char('0' + i % 8);
    c.add(k);
    want += k;
    if (i == 510) {
      EXPECT_EQ(c.length, 512);
    }
    // One slot stays reserved for the closing zero: 511 codes still fit in 512, while the 512th
    // code doubles the buffer. By the same rule 1500 codes end in 2048.
    if (i == 511) {
      EXPECT_EQ(c.length, 1024);
    }
  }
  EXPECT_EQ(c.length, 2048);
  EXPECT_EQ(c.Codes(), want);
  EXPECT_EQ(c.code[1500], 0);
}

TEST(ChainCode, PostProcessByScale) {
  struct Case {
    int32_t scale;
    std::string in, out;
  };
  // Scale 1 keeps the chain as it is; a larger scale shortens it, and a short one can vanish, as
  // "01" does at scale 2. The result is a separate chain, so the source must keep its codes.
  for (const Case& k : {Case{1, "00123", "00123"}, Case{2, "0012233", "023"}, Case{2, "01", ""},
                        Case{3, "000112220", "020"}, Case{3, "0001", "01"}}) {
    TPxChainCode c(k.scale);
    for (char ch : k.in) c.add(ch);
    const TPxChainCode p = c.postProcess();
    EXPECT_EQ(p.Codes(), k.out) << k.scale << " " << k.in;
    EXPECT_EQ(p.SCALE, k.scale);
    EXPECT_EQ(c.Codes(), k.in);
  }
}

TEST(ChainCode, TraceOfARectangleGivesItsCorners) {
  for (int32_t bits : {8, 1}) {
    TPxMask m;
    m.AllocateBits(8, 6, bits);
    m.SetRectangle(2, 1, 5, 3, bits == 1 ? 1 : 200);
    // The outline runs right, down, left and back up from the top left corner (2,1). It ends at
    // (2,2), one pixel below the start, so the start is not repeated.
    const std::vector<TPoint> want = {PxPolygonSeparator, {2, 1}, {5, 1}, {5, 3}, {2, 3}, {2, 2}, PxPolygonSeparator};
    EXPECT_EQ(TraceMaskContours(&m, 0, 0, 7, 5, 1), want) << bits;
  }
  // An empty mask: the closing separator only.
  TPxMask e;
  e.AllocateBits(5, 5, 8);
  EXPECT_EQ(TraceMaskContours(&e, 0, 0, 4, 4, 2), std::vector<TPoint>{PxPolygonSeparator});
}

TEST(ChainCode, SeparateObjectsFindsTheBoxes) {
  struct Case {
    const char* name;
    std::vector<TRect> dark;
    bool merge;
    std::vector<TRect> want;
  };
  // A ring (a square with a hole) and a square in its hole.
  std::vector<TRect> ring = {{5, 5, 24, 7}, {5, 22, 24, 24}, {5, 8, 7, 21}, {22, 8, 24, 21}, {12, 12, 15, 15}};
  const std::vector<Case> cases = {
      {"white", {}, false, {}},
      {"two squares", {{3, 2, 6, 5}, {20, 14, 27, 16}}, false, {{3, 2, 6, 5}, {20, 14, 27, 16}}},
      {"square in a hole", ring, false, {{5, 5, 24, 24}}},
      {"square in a hole, merged", ring, true, {{5, 5, 24, 24}}},
      {"one pixel", {{9, 11, 9, 11}}, false, {{9, 11, 9, 11}}},
  };
  for (const Case& c : cases)
    for (int32_t quality : {1, 0, -2}) {
      auto b = Page(30, 30, c.dark);
      auto p = TPixoProc::CreateFromBitmap(b.get());
      int32_t notices = 0;
      p->OnFinishWork = [&](TObject*) { ++notices; };
      const auto boxes = p->SeparateObjects(quality, c.merge);
      ASSERT_TRUE(boxes.has_value());
      EXPECT_EQ(Sorted(*boxes), Sorted(c.want)) << c.name << " quality " << quality;
      EXPECT_EQ(notices, 1);
    }
}

TEST(ChainCode, SeparateObjectsByColourRangeAndOtherFormats) {
  // Grey background 120..140 with two objects, one lighter and one darker.
  TPxBitmap b(40, 20, px24RGB);
  // x % 21 runs from 0 to 20, so the first channel reaches both 120 and 140 and tests that the
  // limits belong to the background.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{uint8_t(120 + x % 21), 130, 140};
  for (int32_t y = 3; y <= 8; ++y)
    for (int32_t x = 4; x <= 10; ++x) static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{200, 200, 200};
  for (int32_t y = 10; y <= 15; ++y)
    for (int32_t x = 25; x <= 33; ++x) static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{10, 30, 40};
  const auto boxes = TPixoProc::CreateFromBitmap(&b)->SeparateObjects(1, false, TRGB{120, 120, 120}, TRGB{140, 140, 140});
  ASSERT_TRUE(boxes.has_value());
  EXPECT_EQ(Sorted(*boxes), Sorted({{4, 3, 10, 8}, {25, 10, 33, 15}}));

  // 1-bit: black objects on white; a large one traces more than 511 codes.
  TPxBitmap one(300, 200, px1g);
  one.Fill(1.0);
  // Clears one bit, leftmost pixel in the highest bit: x = 20 is byte 2, mask 0x08. The outline is
  // 2 x (230 + 170) = 800 steps long.
  for (int32_t y = 10; y <= 180; ++y)
    for (int32_t x = 20; x <= 250; ++x) static_cast<uint8_t*>(one.GetScanLine(y))[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
  const auto big = TPixoProc::CreateFromBitmap(&one)->SeparateObjects(1, true);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(*big, (std::vector<TRect>{{20, 10, 250, 180}}));
  // A finer grid simplifies its chains: the box comes out within a pixel or two.
  const auto fine = TPixoProc::CreateFromBitmap(&one)->SeparateObjects(2, true);
  ASSERT_TRUE(fine.has_value());
  // A fatal check, since the next line reads element 0.
  ASSERT_EQ(fine->size(), 1u);
  const TRect r = (*fine)[0];
  EXPECT_NEAR(r.Left, 20, 2);
  EXPECT_NEAR(r.Top, 10, 2);
  EXPECT_NEAR(r.Right, 250, 2);
  EXPECT_NEAR(r.Bottom, 180, 2);
}
