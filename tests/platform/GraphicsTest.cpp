#include <gtest/gtest.h>

#include <cstring>

#include "platform/Graphics.h"

TEST(TBitmap, NewBitmapIsWhiteWithPaddedTopDownRows) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 3);
  EXPECT_EQ(b.RowBytes(), 16);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1)) - static_cast<uint8_t*>(b.ScanLine(0)), 16);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 16; ++i) ASSERT_EQ(static_cast<uint8_t*>(b.ScanLine(y))[i], 255);
  EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);

  const struct { TPixelFormat f; int w; int row; } rows[] = {
      {pf1bit, 33, 8}, {pf4bit, 9, 8}, {pf8bit, 5, 8}, {pf15bit, 3, 8}, {pf16bit, 2, 4}, {pf24bit, 1, 4}, {pf32bit, 3, 12}};
  for (const auto& r : rows) EXPECT_EQ(TBitmap::RowBytesFor(r.w, r.f), r.row) << r.f;
}

TEST(TBitmap, ResizeKeepsSharedAreaAndConversionKeepsColours) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  auto* p = static_cast<uint8_t*>(b.ScanLine(0));
  p[0] = 10; p[1] = 20; p[2] = 30;  // B, G, R of pixel (0,0)
  b.SetSize(3, 3);
  EXPECT_EQ(b.PixelColor(0, 0), RGB(30, 20, 10));
  EXPECT_EQ(b.PixelColor(2, 2), clWhite);

  b.SetPixelFormat(pf32bit);
  auto* q = static_cast<uint8_t*>(b.ScanLine(0));
  EXPECT_EQ(q[0], 10); EXPECT_EQ(q[2], 30); EXPECT_EQ(q[3], 0);
  b.SetPixelFormat(pf16bit);
  EXPECT_EQ(b.PixelColor(2, 1), clWhite);
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.PixelColor(0, 0), clBlack);
  EXPECT_EQ(b.PixelColor(1, 0), clWhite);
}
