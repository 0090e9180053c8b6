// The editor's shared resize, stretch, histogram limits and blur, and the mask operations built
// on them.
#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEMask.h"

using namespace befix;

TEST(SharedOps, FastResizeTakesTheNearestSourcePixel) {
  Tbitmapeditor e;
  for (TPixelFormat f : {pf8bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    Pattern(b, f, 4, 4);
    TBitmap src;
    src.Assign(b);
    const int32_t bpp = b.BitsPerPixel() / 8;
    e._FastResize(&b, 2, 2);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.PixelFormat(), f);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 2; ++x)
        EXPECT_EQ(std::memcmp(Px(b, x, y), Px(src, 2 * x, 2 * y), static_cast<size_t>(bpp)), 0) << x << "," << y;
    b.Assign(src);
    e._FastResize(&b, 8, 8);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(std::memcmp(Px(b, x, y), Px(src, x / 2, y / 2), static_cast<size_t>(bpp)), 0);
  }
  TBitmap b;
  Pattern(b, pf24bit, 4, 4);
  const auto before = Bytes(b);
  e._FastResize(&b, 0, 3);
  e._FastResize(&b, 4, 4);
  e._FastResize(nullptr, 2, 2);
  EXPECT_EQ(Bytes(b), before);
}

TEST(SharedOps, StretchLimitsAndBlur) {
  Tbitmapeditor e;
  TBitmap b;
  Pattern(b, pf24bit, 6, 5);
  const auto before = Bytes(b);
  e._grayhistostretch(&b, Whole(b), 0, 255);
  EXPECT_EQ(Bytes(b), before);
  // A flat range leaves the levels (the table would send them to 0 and 255).
  e._grayhistostretch(&b, Whole(b), 100, 100);
  e._grayhistostretch(&b, Whole(b), 120, 80);
  EXPECT_EQ(Bytes(b), before);
  e._GaussianBlur(&b, Whole(b), 0);
  EXPECT_EQ(Bytes(b), before);
  EXPECT_EQ(Bytes(b), before);
  // Levels 50..150 to 0..255.
  TBitmap s;
  Solid(s, pf8bit, 2, 1, {50});
  Px(s, 1, 0)[0] = 100;
  e._grayhistostretch(&s, Whole(s), 50, 150);
  EXPECT_EQ(Px(s, 0, 0)[0], 0);
  EXPECT_EQ(Px(s, 1, 0)[0], 128);

  // Big enough that the share of ignored pixels is at least one pixel.
  TBitmap g;
  Solid(g, pf24bit, 400, 400, {100});
  uint8_t mn = 0, mx = 0, av = 0;
  e.Getgrayautohistogramvalues(&g, Whole(g), mn, mx, av);
  EXPECT_EQ(mn, 100);
  EXPECT_EQ(mx, 100);
  EXPECT_EQ(av, 100);
}

TEST(SharedOps, MaskResizeAndAutoStretch) {
  TBEMask m;
  m.Define(4, 4, 2, 3, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) m.SetValue(x, y, static_cast<uint8_t>(100 + x + 4 * y));
  m.Resize(2, 2);
  EXPECT_EQ(m.Width(), 2);
  EXPECT_EQ(m.X1(), 2);
  EXPECT_EQ(m.X2(), 3);
  EXPECT_EQ(m.GetValue(1, 1), 100 + 2 + 8);
  // Two halves, 50 and 150: the limits just inside them are stretched to 0 and 255.
  TBEMask h;
  h.Define(200, 200, 0, 0, 50);
  for (int32_t y = 100; y < 200; ++y)
    for (int32_t x = 0; x < 200; ++x) h.SetValue(x, y, 150);
  h.AutoStretch();
  EXPECT_EQ(h.GetValue(5, 5), 0);
  EXPECT_EQ(h.GetValue(5, 150), 255);
  TBEMask flat;
  flat.Define(3, 3, 0, 0, 90);
  flat.AutoStretch();
  EXPECT_EQ(flat.GetValue(1, 1), 90);
  flat.Equalize();
  EXPECT_EQ(flat.Width(), 3);
}
