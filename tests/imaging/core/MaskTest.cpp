#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"

namespace {
// The mask as text: '#' where the value is non-zero, '.' elsewhere, one string per row.
std::vector<std::string> Picture(TPxMask& m) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < m.Height(); ++y) {
    std::string r;
    for (int32_t x = 0; x < m.Width(); ++x) r += m.GetPixel(x, y) != 0 ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

TRect RectOf(const TPxMask& m) { return TRect{m.X1(), m.Y1(), m.X2(), m.Y2()}; }
}  // namespace

TEST(PxMask, AllocationLayoutAndBitWeights) {
  TPxMask m;
  m.AllocateBits(100, 50, 8);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_FALSE(m.Full());
  EXPECT_EQ(m.Rowlen(), 100);
  EXPECT_EQ(m.GetPixel(10, 10), 0);
  // Rows are bottom-up: row 0 is the last row of the block.
  EXPECT_EQ(m.GetScanLine(0), m.Bits() + 49 * 100);
  EXPECT_EQ(m.GetScanLine(0)[0], 0);

  TPxMask b;
  b.AllocateBits(33, 2, 1);
  EXPECT_EQ(b.Rowlen(), 8);
  b.SetPixel(0, 1, 1);
  b.SetPixel(7, 1, 1);
  EXPECT_EQ(b.GetPixel(0, 1), 128);
  EXPECT_EQ(b.GetPixel(7, 1), 1);
  EXPECT_EQ(b.GetPixel(-1, 1), 0);
  EXPECT_EQ(b.GetPixel(33, 1), 0);
}

TEST(PxMask, PixelsAndRectanglesGrowTheBoundingRectangle) {
  TPxMask m;
  m.AllocateBits(10, 10, 8);
  m.SetPixel(5, 5, 0);
  EXPECT_TRUE(m.IsEmpty());
  m.SetPixel(5, 5, 200);
  EXPECT_EQ(RectOf(m), (TRect{5, 5, 5, 5}));
  m.SetPixel(20, 5, 255);  // outside: ignored
  EXPECT_EQ(RectOf(m), (TRect{5, 5, 5, 5}));

  TPxMask r;
  r.AllocateBits(6, 6, 8);
  r.SetRectangle(Rect(2, 3, 2, 3), 255);
  EXPECT_EQ(Picture(r), (std::vector<std::string>{"......", "......", "......", "..#...", "......", "......"}));
  EXPECT_EQ(RectOf(r), (TRect{2, 3, 2, 3}));
  r.SetRectangle(-3, 4, 1, 9, 7);  // clipped to the mask
  EXPECT_EQ(r.GetPixel(0, 5), 7);
  EXPECT_EQ(RectOf(r), (TRect{0, 3, 2, 5}));

  // A rectangle wholly above the mask writes nothing (no run lands on row 0).
  r.SetRectangle(0, -5, 5, -1, 255);
  EXPECT_EQ(r.GetPixel(4, 0), 0);

  // 1 bit: only Alpha 1 sets a run; 255 clears it, while SetPixel sets with any non-zero value.
  TPxMask b;
  b.AllocateBits(12, 2, 1);
  b.SetRectangle(0, 0, 11, 0, 1);
  EXPECT_EQ(Picture(b)[0], "############");
  b.SetRectangle(2, 0, 9, 0, 255);
  EXPECT_EQ(Picture(b)[0], "##........##");
  b.SetPixel(5, 0, 255);
  EXPECT_EQ(Picture(b)[0], "##...#....##");
}

TEST(PxMask, EllipseByTheMidpointMethod) {
  TPxMask m;
  m.AllocateBits(11, 11, 8);
  m.SetEllipse(5, 5, 4, 2, 255);  // radii 2 and 1
  EXPECT_EQ(Picture(m), (std::vector<std::string>{"...........", "...........", "...........", "...........",
                                                  "....###....", "...#####...", "....###....", "...........",
                                                  "...........", "...........", "..........."}));
  EXPECT_EQ(RectOf(m), (TRect{3, 4, 7, 6}));

  // Both radii 0: a single point, and the call ends.
  TPxMask p;
  p.AllocateBits(5, 5, 8);
  p.SetEllipse(2, 3, 1, -1, 9);
  EXPECT_EQ(p.GetPixel(2, 3), 9);
  EXPECT_EQ(Picture(p), (std::vector<std::string>{".....", ".....", ".....", "..#..", "....."}));

  // A large ellipse stays symmetric (no 32-bit overflow in the error terms).
  TPxMask big;
  big.AllocateBits(4001, 3, 8);
  big.SetEllipse(2000, 1, 4000, 2400, 255);
  EXPECT_EQ(big.GetPixel(0, 1), 255);
  EXPECT_EQ(big.GetPixel(4000, 1), 255);
}

TEST(PxMask, PolygonsFillByTheEvenOddRule) {
  TPxMask m;
  m.AllocateBits(12, 12, 8);
  const TPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
  m.DrawPolygon(255, tri, 3);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(m.GetPixel(x, y), y <= 9 && x <= 9 - y ? 255 : 0) << x << "," << y;
  EXPECT_EQ(RectOf(m), (TRect{0, 0, 9, 9}));

  // A flat polygon writes nothing and empties the rectangle of an existing selection.
  const TPoint flat[] = {{1, 4}, {8, 4}, {5, 4}};
  m.DrawPolygon(255, flat, 3);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(0, 0), 255);

  // Two polygons separated by x = 1048575 are filled one by one: their overlap stays filled. A
  // trailing separator closes no polygon and leaves the rectangle alone.
  TPxMask two;
  two.AllocateBits(8, 4, 8);
  const TPoint sq[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {PxMaskPolygonSeparator, 0},
                       {2, 1}, {7, 1}, {7, 3}, {2, 3}, {PxMaskPolygonSeparator, 0}};
  two.DrawPolygon(5, sq, 10);
  EXPECT_EQ(Picture(two), (std::vector<std::string>{"####....", "#######.", "#######.", "........"}));
  EXPECT_EQ(RectOf(two), (TRect{0, 0, 6, 2}));
  EXPECT_EQ(two.GetPixel(3, 1), 5);
}

TEST(PxMask, FullFlag) {
  TPxMask m;
  m.AllocateBits(3, 2, 8);
  m.Fill(255);
  EXPECT_TRUE(m.Full());
  EXPECT_EQ(RectOf(m), (TRect{0, 0, 2, 1}));
  m.SetPixel(0, 0, 254);
  EXPECT_FALSE(m.Full());
  m.SetPixel(0, 0, 255);
  EXPECT_FALSE(m.Full());
  m.SyncFull();
  EXPECT_TRUE(m.Full());
  m.Fill(10);
  EXPECT_FALSE(m.Full());

  // 1 bit: every bit set, including the pixels of a partly used last byte.
  TPxMask b;
  b.AllocateBits(10, 2, 1);
  b.Fill(255);
  EXPECT_TRUE(b.Full());
  b.SetPixel(9, 1, 0);
  EXPECT_FALSE(b.Full());
  b.SyncFull();
  EXPECT_FALSE(b.Full());
  b.Fill(255);
  b.Empty();  // emptied: nothing is selected, so it cannot be full
  EXPECT_FALSE(b.Full());
  EXPECT_TRUE(b.IsEmpty());
}

TEST(PxMask, NegativeIntersectAndCombine) {
  TPxMask m;
  m.AllocateBits(4, 1, 8);
  m.Negative(255);  // empty: unchanged
  EXPECT_EQ(m.GetPixel(0, 0), 0);
  m.SetPixel(1, 0, 100);
  m.SetPixel(2, 0, 255);
  m.Negative(255);
  EXPECT_EQ(m.GetPixel(0, 0), 255);
  EXPECT_EQ(m.GetPixel(1, 0), 0);
  EXPECT_EQ(m.GetPixel(2, 0), 0);
  EXPECT_EQ(RectOf(m), (TRect{0, 0, 3, 0}));

  TPxMask i;
  i.AllocateBits(5, 5, 1);
  i.SetRectangle(0, 0, 4, 4, 1);
  i.Fill(255);
  i.Intersect(1, 2, 2, 3);
  EXPECT_EQ(Picture(i), (std::vector<std::string>{".....", ".....", ".##..", ".##..", "....."}));
  EXPECT_EQ(RectOf(i), (TRect{1, 2, 2, 3}));
  EXPECT_FALSE(i.Full());

  // An 8-bit plane placed at (1, 1): 8-bit masks take the minimum, 1-bit masks lose the zeros.
  TPxBitmap a(2, 2, px8g);
  a.SetPixels_px8(0, 0, 50);
  a.SetPixels_px8(1, 0, 0);
  a.SetPixels_px8(0, 1, 255);
  a.SetPixels_px8(1, 1, 0);
  TPxMask c8;
  c8.AllocateBits(3, 3, 8);
  c8.Fill(200);
  c8.CombineWithAlpha(&a, 1, 1, true);
  EXPECT_EQ(c8.GetPixel(0, 0), 200);
  EXPECT_EQ(c8.GetPixel(1, 1), 50);
  EXPECT_EQ(c8.GetPixel(2, 1), 0);
  EXPECT_EQ(c8.GetPixel(1, 2), 200);
  TPxMask c1;
  c1.AllocateBits(3, 3, 1);
  c1.Fill(255);
  c1.CombineWithAlpha(&a, 1, 1, true);
  EXPECT_EQ(Picture(c1), (std::vector<std::string>{"###", "##.", "##."}));
}

TEST(PxMask, TranslateResizeAndResample) {
  TPxMask m;
  m.AllocateBits(100, 4, 8);
  m.SetRectangle(20, 1, 29, 2, 255);
  int32_t ox = -50, oy = 0;
  m.TranslateBitmap(ox, oy, false);
  EXPECT_EQ(ox, -20);
  EXPECT_EQ(m.GetPixel(0, 1), 255);
  EXPECT_EQ(m.GetPixel(9, 2), 255);
  EXPECT_EQ(m.GetPixel(10, 2), 0);
  EXPECT_EQ(RectOf(m), (TRect{0, 1, 9, 2}));

  // 1 bit with cutting: what leaves the mask is gone.
  TPxMask b;
  b.AllocateBits(10, 2, 1);
  b.SetRectangle(2, 0, 5, 0, 1);
  int32_t bx = 6, by = 1;
  b.TranslateBitmap(bx, by, true);
  EXPECT_EQ(Picture(b), (std::vector<std::string>{"..........", "........##"}));

  TPxMask r;
  r.AllocateBits(4, 4, 8);
  r.SetRectangle(0, 0, 3, 3, 9);
  r.SetPixel(0, 0, 1);
  r.Resize(2, 3);
  EXPECT_EQ(r.GetPixel(0, 0), 1);
  EXPECT_EQ(r.GetPixel(1, 2), 9);
  EXPECT_EQ(RectOf(r), (TRect{0, 0, 1, 2}));

  TPxMask s;
  s.AllocateBits(4, 2, 1);
  s.SetPixel(1, 0, 1);
  s.SetPixel(3, 1, 1);
  std::unique_ptr<TPxMask> big = s.CreateResampledMask(8, 4);
  EXPECT_EQ(Picture(*big), (std::vector<std::string>{"..##....", "..##....", "......##", "......##"}));
  EXPECT_EQ(RectOf(*big), (TRect{2, 0, 6, 2}));
}

TEST(PxMask, CopiesThroughTheMask) {
  // 8 bits: D + floor((S - D) * m / 256).
  TPxMask m;
  m.AllocateBits(2, 1, 8);
  m.SetPixel(0, 0, 128);
  m.SetPixel(1, 0, 128);
  TPxBitmap src(2, 1, px24RGB), dst(2, 1, px24RGB);
  src.SetPixels_px24RGB(0, 0, TRGB{0, 0, 0});
  src.SetPixels_px24RGB(1, 0, TRGB{255, 255, 255});
  dst.SetPixels_px24RGB(0, 0, TRGB{200, 200, 200});
  dst.SetPixels_px24RGB(1, 0, TRGB{0, 0, 0});
  m.CopyPxBitmap(&dst, &src, false, false, false);
  EXPECT_EQ(dst.GetPixels_px24RGB(0, 0), (TRGB{100, 100, 100}));
  EXPECT_EQ(dst.GetPixels_px24RGB(1, 0), (TRGB{127, 127, 127}));

  // 1 bit, source holding only the bounding rectangle; the alpha follows through the mask.
  TPxMask b;
  b.AllocateBits(4, 4, 1);
  b.SetPixel(1, 1, 1);
  b.SetPixel(2, 2, 1);
  TPxBitmap part(2, 2, px8g), full(4, 4, px8g);
  part.Fill(77);
  part.SetAlpha(0, 0, 40);
  full.Fill(1);
  b.CopyPxBitmap(&full, &part, false, true, true);
  EXPECT_EQ(full.GetPixels_px8(1, 1), 77);
  EXPECT_EQ(full.GetPixels_px8(2, 2), 77);
  EXPECT_EQ(full.GetPixels_px8(2, 1), 1);
  EXPECT_EQ(full.GetAlpha(1, 1), 40);
  EXPECT_EQ(full.GetAlpha(2, 2), 255);
  EXPECT_EQ(full.GetAlpha(2, 1), 0);    // inside the rectangle, not selected
  EXPECT_EQ(full.GetAlpha(0, 0), 255);  // outside the rectangle: untouched

  // A bitmap smaller than the mask is not read past its pixels.
  TPxMask wide;
  wide.AllocateBits(50, 50, 8);
  wide.Fill(255);
  TPxBitmap small(3, 3, px24RGB), target(50, 50, px24RGB);
  small.Fill(clWhite);
  target.Fill(clBlack);
  wide.CopyPxBitmap(&target, &small, false, false, false);
  EXPECT_EQ(target.GetPixels_px24RGB(2, 2), (TRGB{254, 254, 254}));  // 255 * 255 / 256
  EXPECT_EQ(target.GetPixels_px24RGB(3, 3), (TRGB{0, 0, 0}));

  // Platform bitmaps: 24 bits blend, 1 bit copies the source bit where the mask is not 0.
  TBitmap s24, d24, s1, d1;
  for (TBitmap* t : {&s24, &d24}) {
    t->SetPixelFormat(pf24bit);
    t->SetSize(2, 1);
  }
  for (TBitmap* t : {&s1, &d1}) {
    t->SetPixelFormat(pf1bit);
    t->SetSize(2, 1);
  }
  s24.SetPixelColor(1, 0, clBlack);
  d24.SetPixelColor(0, 0, clBlack);
  m.CopyBitmap(&d24, &s24, false, false);
  EXPECT_EQ(d24.PixelColor(0, 0), RGB(127, 127, 127));
  EXPECT_EQ(d24.PixelColor(1, 0), RGB(127, 127, 127));  // rounded toward minus infinity
  d1.SetPixelColor(0, 0, clBlack);
  s1.SetPixelColor(1, 0, clBlack);
  m.CopyBitmap(&d1, &s1, false, false);
  EXPECT_EQ(d1.PixelColor(0, 0), clWhite);
  EXPECT_EQ(d1.PixelColor(1, 0), clBlack);
  m.CopyBitmap(&d1, &s24, false, false);  // unlike formats: nothing

  // Unlike formats: nothing.
  TPxBitmap g(2, 1, px8g);
  g.Fill(9);
  m.CopyPxBitmap(&g, &src, false, false, false);
  EXPECT_EQ(g.GetPixels_px8(0, 0), 9);
}

TEST(PxMask, ExchangeWithTheImageContainer) {
  TPxBitmap white(3, 2, px24RGB);
  white.Fill(clWhite);
  TPxMask m;
  white.CopyToTPxMask(&m);
  EXPECT_EQ(m.BitsPerPixel(), 8);
  EXPECT_EQ(m.GetPixel(2, 1), 63);

  TPxBitmap a(5, 2, px8g);
  a.Fill(0);
  a.SetPixels_px8(4, 1, 200);
  a.SetFull(false);
  TPxMask am;
  a.CopyToTPxMask(&am);
  EXPECT_EQ(am.GetPixel(4, 1), 200);
  TPxBitmap back;
  back.CopyFromTPxMask(&am);
  EXPECT_EQ(back.PixelFormat(), px8g);
  EXPECT_EQ(back.GetPixels_px8(4, 1), 200);
  EXPECT_EQ(back.GetPixels_px8(0, 0), 0);
}

TEST(PxMask, DrawingOnCanvasAndBitmap) {
  // Shading outside: with AlphaBlend -1 exactly the unselected pixels at even i + j turn grey.
  TPxMask m;
  m.AllocateBits(4, 4, 8);
  m.SetRectangle(1, 1, 2, 2, 255);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(4, 4);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(Rect(0, 0, 4, 4));
  m.DrawOuter(&bmp, 0, 0, 4, 4, 0, 0, 4, 4, -1, clBlack);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const bool selected = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      EXPECT_EQ(bmp.PixelColor(x, y), !selected && (x + y) % 2 == 0 ? RGB(97, 97, 97) : clWhite) << x << "," << y;
    }
  m.DrawOuter(&bmp, 0, 0, 4, 4, 0, 0, 4, 4, 255, clRed);
  EXPECT_EQ(bmp.PixelColor(0, 1), clRed);
  EXPECT_EQ(bmp.PixelColor(1, 1), clWhite);

  // The outline swaps its two colours when the counter moves by 4.
  TBitmap c1, c2;
  for (TBitmap* b : {&c1, &c2}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(4, 4);
  }
  m.DrawOutline(c1.Canvas(), 0, 0, 4, 4, 0, 0, 4, 4, 0, clRed, clBlue, nullptr);
  m.DrawOutline(c2.Canvas(), 0, 0, 4, 4, 0, 0, 4, 4, 4, clRed, clBlue, nullptr);
  int outline = 0;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const TColor a = c1.PixelColor(x, y), b = c2.PixelColor(x, y);
      if (a == clRed || a == clBlue) {
        ++outline;
        EXPECT_EQ(b, a == clRed ? clBlue : clRed);
      } else {
        EXPECT_EQ(a, b);
      }
    }
  EXPECT_EQ(outline, 4);  // all four selected pixels border unselected ones

  // Inverting a 1-bit selection shown twice as large: exactly the covered pixels, once.
  TPxMask b;
  b.AllocateBits(3, 2, 1);
  b.SetPixel(1, 0, 1);
  b.SetPixel(2, 1, 1);
  TBitmap inv;
  inv.SetPixelFormat(pf24bit);
  inv.SetSize(7, 5);
  inv.Canvas()->Brush()->SetColor(RGB(10, 20, 30));
  inv.Canvas()->FillRect(Rect(0, 0, 7, 5));
  b.InvertCanvas(inv.Canvas(), 1, 0, 6, 4, 0, 0, 3, 2);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const bool hit = (y <= 1 && (x == 3 || x == 4)) || (y >= 2 && y <= 3 && (x == 5 || x == 6));
      EXPECT_EQ(inv.PixelColor(x, y), hit ? RGB(245, 235, 225) : RGB(10, 20, 30)) << x << "," << y;
    }
  TPxMask eight;
  eight.AllocateBits(3, 2, 8);
  eight.SetPixel(0, 0, 255);
  eight.InvertCanvas(inv.Canvas(), 0, 0, 3, 2, 0, 0, 3, 2);  // 8 bits: nothing
  EXPECT_EQ(inv.PixelColor(0, 0), RGB(10, 20, 30));
}
