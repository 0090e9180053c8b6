// Resizes, the scaled rectangle copy and the pixel-format conversions of the effects library.
#include <gtest/gtest.h>

#include <cstring>

#include "PixFixtures.h"
#include "effects/pixlib.h"

using pixtest::Px;
using pixtest::TRgb;

TEST(PixResize, FastsmoothresizeKnownValues) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 9, 7);
  // Equal size is not the identity: the step is a little under one pixel.
  pixtest::Copy(pic, b);
  pix.fastsmoothresize(b, 9, 7);
  EXPECT_EQ(b.Width(), 9);
  EXPECT_FALSE(pixtest::Same(b, pic));
  EXPECT_EQ(Px(b, 0, 0), Px(pic, 0, 0));
  // 2 x 2 enlarged keeps its top-left pixel in the corner.
  pixtest::Make(b, 2, 2, [](int32_t x, int32_t y) { return TRgb{x * 200, y * 200, 50}; });
  pix.fastsmoothresize(b, 4, 4);
  ASSERT_EQ(b.Width(), 4);
  EXPECT_EQ(Px(b, 0, 0), (TRgb{0, 0, 50}));
  // A height of 0 changes nothing, not even the format.
  TBitmap l;
  l.SetPixelFormat(pf32bit);
  l.SetSize(5, 5);
  pix.fastsmoothresize(l, 3, 0);
  EXPECT_EQ(l.PixelFormat(), pf32bit);
  EXPECT_EQ(l.Width(), 5);
  // A negative size raises and leaves the picture as it was.
  pixtest::Copy(pic, b);
  EXPECT_THROW(pix.fastsmoothresize(b, -3, 4), EInvalidGraphic);
  EXPECT_TRUE(pixtest::Same(b, pic));
}

TEST(PixResize, FastresizeAndSmoothresize) {
  Tmypix pix;
  TBitmap b;
  pixtest::Make(b, 3, 3, [](int32_t x, int32_t y) { return TRgb{x, y, 9}; });
  pix.fastresize(b, 1, 1);
  ASSERT_EQ(b.Width(), 1);
  EXPECT_EQ(Px(b, 0, 0), (TRgb{1, 2, 9}));
  // A strong enlargement stays inside the source.
  pixtest::Make(b, 2, 2, [](int32_t x, int32_t y) { return TRgb{x, y, 9}; });
  pix.fastresize(b, 100, 60);
  EXPECT_EQ(Px(b, 99, 59), (TRgb{1, 1, 9}));
  // smoothresize: a flat picture stays flat; under 2 pixels nothing happens.
  pixtest::Flat(b, 4, 3, {10, 20, 30});
  pix.smoothresize(b, 7, 5);
  ASSERT_EQ(b.Width(), 7);
  EXPECT_EQ(Px(b, 6, 4), (TRgb{10, 20, 30}));
  pixtest::Flat(b, 1, 3, {10, 20, 30});
  pix.smoothresize(b, 7, 5);
  EXPECT_EQ(b.Width(), 1);
}

TEST(PixResize, CopyRectScalesIntoDest) {
  Tmypix pix;
  TBitmap src, dest, ref;
  pixtest::Varied(src, 20, 16);
  pixtest::Flat(dest, 12, 12, {1, 2, 3});
  TBitmap before;
  pixtest::Copy(dest, before);
  pix._CopyRect(true, src, dest, Rect(2, 2, 18, 14), Rect(3, 3, 3, 9));
  EXPECT_TRUE(pixtest::Same(dest, before));
  pix._CopyRect(true, src, dest, Rect(2, 2, 18, 14), Rect(3, 4, 11, 10));
  // The same as cutting the rectangle out and resizing it.
  pixtest::Copy(src, ref);
  pix.crop(ref, 2, 2, 18, 14);
  pix.fastsmoothresize(ref, 8, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Px(dest, x + 3, y + 4), Px(ref, x, y));
  EXPECT_EQ(Px(dest, 2, 4), (TRgb{1, 2, 3}));
  EXPECT_EQ(Px(dest, 11, 9), (TRgb{1, 2, 3}));
  // Onto a 32-bit picture the fourth byte is 0.
  TBitmap l;
  l.SetPixelFormat(pf32bit);
  l.SetSize(10, 10);
  pix._CopyRect(false, src, l, Rect(0, 0, 20, 16), Rect(0, 0, 5, 4));
  EXPECT_EQ(static_cast<const uint8_t*>(l.ScanLine(3))[4 * 4 + 3], 0);
  EXPECT_EQ(static_cast<const uint8_t*>(l.ScanLine(4))[4 * 4 + 3], 255);
}

TEST(PixResize, AlphaSplitAndJoinRoundTrip) {
  Tmypix pix;
  TBitmap l, mask, orig;
  l.SetPixelFormat(pf32bit);
  l.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      uint8_t* p = static_cast<uint8_t*>(l.ScanLine(y)) + 4 * x;
      p[0] = uint8_t(x * 30);
      p[1] = uint8_t(y * 40);
      p[2] = 99;
      p[3] = uint8_t(x * 7 + y * 31);
    }
  orig.Assign(l);
  pix.convert32to24_8_bit(l, mask);
  EXPECT_EQ(l.PixelFormat(), pf24bit);
  EXPECT_EQ(mask.PixelFormat(), pf8bit);
  pix.convert8to24bit(mask);
  pix.convert24to32bit(l, mask);
  ASSERT_EQ(l.PixelFormat(), pf32bit);
  for (int32_t y = 0; y < 5; ++y)
    EXPECT_EQ(0, std::memcmp(l.ScanLine(y), orig.ScanLine(y), 28)) << y;
  // 24 to 8 bits: the mean of the channels.
  TBitmap g;
  pixtest::Flat(g, 2, 2, {10, 20, 40});
  pix.convert24to8bit(g);
  EXPECT_EQ(static_cast<const uint8_t*>(g.ScanLine(1))[1], 23);
}

TEST(PixResize, FillAlphaChannelFormulas) {
  Tmypix pix;
  TBitmap l;
  l.SetPixelFormat(pf32bit);
  l.SetSize(4, 1);
  auto* p = static_cast<uint8_t*>(l.ScanLine(0));
  const auto alpha = [&](uint8_t A, uint8_t v, bool preserve, uint8_t ac) {
    p[3] = A;
    pix.Fill_AlphaChannel(l, 0, 0, 1, 1, v, preserve, ac);
    return int32_t(p[3]);
  };
  EXPECT_EQ(alpha(40, 100, false, 255), 100);
  // Round(100/255*40 + 155/255*100) = Round(76.47) = 76.
  EXPECT_EQ(alpha(40, 100, true, 255), 76);
  // Round(155/255*40 + 100) = Round(124.31) = 124.
  EXPECT_EQ(alpha(40, 100, true, 0), 124);
  // Outside the rectangle and on 24 bits nothing changes.
  p[7] = 9;
  pix.Fill_AlphaChannel(l, 0, 0, 1, 1, 200, false, 255);
  EXPECT_EQ(p[7], 9);
  TBitmap b, before;
  pixtest::Varied(b);
  pixtest::Copy(b, before);
  pix.Fill_AlphaChannel(b, 0, 0, 9, 7, 0, false, 255);
  EXPECT_TRUE(pixtest::Same(b, before));
}

TEST(PixResize, ExcluderectCopiesTheOutside) {
  Tmypix pix;
  TBitmap src, t, before;
  pixtest::Varied(src, 10, 8);
  pixtest::Flat(t, 10, 8, {5, 5, 5});
  pixtest::Copy(t, before);
  pix.excluderect(t, src, Rect(0, 0, 10, 8));
  EXPECT_TRUE(pixtest::Same(t, before));
  pix.excluderect(t, src, Rect(2, 3, 7, 6));
  EXPECT_EQ(Px(t, 2, 3), (TRgb{5, 5, 5}));
  EXPECT_EQ(Px(t, 6, 5), (TRgb{5, 5, 5}));
  EXPECT_EQ(Px(t, 7, 5), Px(src, 7, 5));
  EXPECT_EQ(Px(t, 1, 4), Px(src, 1, 4));
  EXPECT_EQ(Px(t, 4, 6), Px(src, 4, 6));
}

TEST(PixResize, CreateSampleKeepsTheAspect) {
  Tmypix pix;
  TBitmap src, sample;
  pixtest::Varied(src, 400, 100);
  pix.CreateSample(sample, &src, 200);
  EXPECT_EQ(sample.Width(), 200);
  EXPECT_EQ(sample.Height(), 50);
  pix.CreateSample(sample, &src, 500);
  EXPECT_TRUE(sample.Empty());
  pixtest::Varied(src, 60, 300);
  pix.CreateSample(sample, &src, 100);
  EXPECT_EQ(sample.Width(), 20);
  EXPECT_EQ(sample.Height(), 100);
}
