#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_types.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ProgramRandom.h"

namespace {

uint8_t* Px(TBitmap& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.ScanLine(y)) + x * (b.BitsPerPixel() / 8);
}

void Noise(TBitmap& b, TPixelFormat f, int32_t w, int32_t h, uint32_t seed) {
  b.SetPixelFormat(f);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t i = 0; i < b.RowBytes(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = uint8_t(seed >> 24);
    }
  }
}

const TBlendingEngine& Engine() {
  static const std::unique_ptr<TBlendingEngine> e = std::make_unique<TBlendingEngine>(255, -2);
  return *e;
}

TEST(LayerBlend, OpacitiesFromPercentages) {
  for (auto [t, o] : {std::pair{50, 128}, {10, 230}, {1, 252}, {0, 255}, {100, 0}})
    EXPECT_EQ(Opacity_FromTransp(t), o) << t;
  EXPECT_EQ(Opacity_FromPercent(50), 127);
  EXPECT_EQ(Opacity_FromPercent(100), 255);
}

// Every mode blended a row at a time gives what the engine gives pixel by pixel.
TEST(LayerBlend, RowsBlendAsTheEngineBlendsEachPixel) {
  TBitmap src, dst;
  Noise(src, pf32bit, 97, 5, 1);
  Noise(dst, pf24bit, 97, 5, 2);
  for (int32_t mode = 0; mode < BlendModeCount; ++mode) {
    for (int32_t transp : {0, 37}) {
      for (bool plain : {false, true}) {
        TBitmap mine, want;
        mine.Assign(dst);
        want.Assign(dst);
        const int32_t O0 = Opacity_FromTransp(transp);
        SetRandSeed(99);
        for (int32_t y = 0; y < 5; ++y)
          for (int32_t x = 0; x < 97; ++x) {
            const uint8_t* s = Px(src, x, y);
            uint8_t* d = Px(want, x, y);
            const int32_t cov = Alpha_SwapConvention(s[3]);
            const int32_t op = plain ? (cov ? 255 : 0) : O0 * cov / 255;
            if (op) Engine().BlendPixels(mode, op, s[2], s[1], s[0], d[2], d[1], d[0], d[2], d[1], d[0], 127);
          }
        SetRandSeed(99);
        Bitmap_BlendInRect(Engine(), mine, src, Rect(0, 0, 96, 4), transp, 0, 0, mode, plain);
        ASSERT_EQ(std::memcmp(mine.Bits(), want.Bits(), static_cast<size_t>(want.RowBytes()) * 5), 0)
            << "mode " << mode << " transp " << transp << " plain " << plain;
      }
    }
  }
}

TEST(LayerBlend, PlacementClippingAndCoverage) {
  TBitmap dst, src;
  dst.SetPixelFormat(pf24bit);
  dst.SetSize(10, 3);
  std::memset(dst.Bits(), 0, static_cast<size_t>(dst.RowBytes()) * 3);
  src.SetPixelFormat(pf32bit);
  src.SetSize(30, 1);
  for (int32_t x = 0; x < 30; ++x) {
    uint8_t* p = Px(src, x, 0);
    p[0] = p[1] = p[2] = uint8_t(x * 8);
    p[3] = AlphaConst;
  }
  Px(src, 21, 0)[3] = Alpha_SwapConvention(100);
  Px(src, 22, 0)[3] = Alpha_SwapConvention(1);
  Px(src, 23, 0)[3] = Alpha_SwapConvention(0);
  // The layer at x = -20: destination column 0 takes source column 20.
  TBitmap a;
  a.Assign(dst);
  Bitmap_BlendInRect(a, src, Rect(0, 0, 8, 2), 50, -20, 1, 0, false);
  EXPECT_EQ(Px(a, 0, 1)[0], 160 * 128 / 255);          // full coverage at opacity 128
  EXPECT_EQ(Px(a, 1, 1)[0], 168 * (128 * 100 / 255) / 255);  // coverage 100: opacity 50
  EXPECT_EQ(Px(a, 9, 1)[0], 0);                          // outside the clipping rectangle
  EXPECT_EQ(Px(a, 0, 0)[0], 0);                          // rows the layer does not reach
  TBitmap p;
  p.Assign(dst);
  Bitmap_BlendInRect(p, src, Rect(0, 0, 9, 2), 50, -20, 1, 0, true);
  EXPECT_EQ(Px(p, 2, 1)[0], 176);  // coverage 1: fully, whatever the transparency
  EXPECT_EQ(Px(p, 3, 1)[0], 0);    // coverage 0: skipped
  TBitmap o;
  o.Assign(dst);
  Bitmap_BlendInRectOpaque(o, src, Rect(0, 0, 9, 2), 0, -20, 1, 0);
  EXPECT_EQ(Px(o, 3, 1)[0], 184);  // the alpha is not read
}

TEST(LayerBlend, BlendAtCombinesCoverages) {
  TBitmap d, s;
  d.SetPixelFormat(pf32bit);
  d.SetSize(3, 1);
  s.SetPixelFormat(pf32bit);
  s.SetSize(3, 1);
  for (int32_t x = 0; x < 3; ++x) {
    uint8_t* q = Px(s, x, 0);
    q[0] = q[1] = q[2] = 200;
    q[3] = AlphaConst;
    uint8_t* p = Px(d, x, 0);
    p[0] = p[1] = p[2] = 10;
    p[3] = x == 0 ? AlphaNotConst : AlphaConst;
  }
  Bitmap_BlendAt(d, s, -1, 0, 0, 0, 100, 0);  // source columns 1 and 2 land on 0 and 1
  EXPECT_EQ(Px(d, 0, 0)[3], AlphaConst);  // uncovered takes the source's coverage
  EXPECT_EQ(Px(d, 0, 0)[0], 200);
  EXPECT_EQ(Px(d, 1, 0)[3], AlphaConst);  // covered stays covered
  EXPECT_EQ(Px(d, 2, 0)[0], 10);  // nothing reaches it
  // A source pixel of coverage 51 at 50 %: opacity 127 * 51 / 255 = 25, over a covered pixel,
  // which stays covered.
  Px(s, 0, 0)[3] = Alpha_SwapConvention(51);
  Bitmap_BlendAt(d, s, 2, 0, 0, 0, 50, 0);
  EXPECT_EQ(Px(d, 2, 0)[0], 10 + 25 * 190 / 255);
  EXPECT_EQ(Px(d, 2, 0)[3], AlphaConst);
  // Over an uncovered pixel it keeps its colour and its coverage (at 100 %, exactly); over a half
  // covered one the coverages add as one over the other: 25 + 128 * 230 / 255 = 140.
  Px(d, 0, 0)[3] = AlphaNotConst;
  Px(s, 0, 0)[0] = 77;
  Bitmap_BlendAt(d, s, 0, 0, 0, 0, 100, 0);
  EXPECT_EQ(Px(d, 0, 0)[0], 77);
  EXPECT_EQ(Px(d, 0, 0)[3], Alpha_SwapConvention(51));
  Px(d, 1, 0)[3] = Alpha_SwapConvention(128);
  Bitmap_BlendAt(d, s, 1, 0, 0, 0, 50, 0);
  EXPECT_EQ(Px(d, 1, 0)[3], Alpha_SwapConvention(140));
  EXPECT_EQ(Alpha_MixChannel(Alpha_SwapConvention(51), 255, 0), 51);
  uint8_t r, g, b;
  Alpha_MixRGB(r, g, b, AlphaConst, 1, 2, 3, 9, 9, 9);
  EXPECT_EQ(b, 3);
}

TEST(LayerBlend, StampsAlongAPolyline) {
  TBitmap brush, target;
  brush.SetPixelFormat(pf24bit);
  brush.SetSize(3, 3);
  std::memset(brush.Bits(), 255, static_cast<size_t>(brush.RowBytes()) * 3);
  target.SetPixelFormat(pf24bit);
  target.SetSize(30, 5);
  std::memset(target.Bits(), 0, static_cast<size_t>(target.RowBytes()) * 5);
  // From x 10 to 20 with step 5: stamps at 10, 13 and 17, each inverting columns c - 1 and c.
  Drawing_StampAlongPolyline({{10, 2}, {20, 2}}, 5, 1.0, brush, false, nullptr, target);
  std::string row;
  for (int32_t x = 8; x <= 20; ++x) row += Px(target, x, 2)[0] ? '#' : '.';
  EXPECT_EQ(row, ".##.##..##...");
  EXPECT_EQ(Px(target, 10, 0)[0], 0);  // row cy - 1 = 1 and cy are stamped, not row 0
  EXPECT_EQ(Px(target, 10, 1)[0], 255);

  TBitmap wide;
  wide.SetPixelFormat(pf24bit);
  wide.SetSize(21, 21);
  std::memset(wide.Bits(), 255, static_cast<size_t>(wide.RowBytes()) * 21);
  TBitmap t2;
  t2.SetPixelFormat(pf24bit);
  t2.SetSize(60, 30);
  std::memset(t2.Bits(), 0, static_cast<size_t>(t2.RowBytes()) * 30);
  Drawing_StampAlongPolyline({{30, 15}, {30, 15}}, 1, 1.0, wide, false, nullptr, t2);
  EXPECT_EQ(Px(t2, 19, 15)[0], 0);
  EXPECT_EQ(Px(t2, 20, 15)[0], 255);
  EXPECT_EQ(Px(t2, 39, 15)[0], 255);
  EXPECT_EQ(Px(t2, 40, 15)[0], 0);

  // Half the density: about half the pixels of one stamp.
  std::memset(t2.Bits(), 0, static_cast<size_t>(t2.RowBytes()) * 30);
  SetRandSeed(5);
  Drawing_StampAlongPolyline({{30, 15}, {30, 15}}, 1, 0.5, wide, false, nullptr, t2);
  int32_t hit = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 60; ++x) hit += Px(t2, x, y)[0] != 0;
  EXPECT_GT(hit, 150);
  EXPECT_LT(hit, 250);
}

}  // namespace
