#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_Layers.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace {

uint8_t* Px(TBitmap& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.ScanLine(y)) + x * (b.BitsPerPixel() / 8);
}

// A picture whose pixel (x, y) has blue x, green y and red x + y (and a fourth byte x * y).
TBitmap& Ramp(TBitmap& b, TPixelFormat f, int32_t w, int32_t h) {
  b.SetPixelFormat(f);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = Px(b, x, y);
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(x + y);
      if (f == pf32bit) p[3] = uint8_t(x * y);
    }
  return b;
}

const std::array<uint8_t, 4> kEmpty{1, 2, 3, 4};

TEST(ImageProc, ResizingFittingAndCropping) {
  TBitmap a, b;
  Ramp(a, pf24bit, 40, 30);
  b.Assign(a);
  Bitmap_Resample(a, 2, 100, 5);  // a side below 3: the fast resize whatever the filter
  Tbitmapeditor editor;
  editor._FastResize(&b, 2, 100);
  EXPECT_EQ(a.Width(), 2);
  EXPECT_EQ(std::memcmp(a.Bits(), b.Bits(), static_cast<size_t>(a.RowBytes()) * 100), 0);

  TBitmap f;
  Ramp(f, pf24bit, 4, 4);
  editor._FastResize(&f, 2, 2);  // source pixels (0, 0), (2, 0), (0, 2), (2, 2)
  EXPECT_EQ(Px(f, 1, 0)[0], 2);
  EXPECT_EQ(Px(f, 1, 1)[1], 2);

  TBitmap pic;
  Ramp(pic, pf24bit, 400, 200);
  TBitmap padded;
  padded.Assign(pic);
  Bitmap_FitInto(padded, 100, 100, true, RGB(1, 2, 3), 5);
  EXPECT_EQ(padded.Width(), 100);
  EXPECT_EQ(padded.Height(), 100);
  EXPECT_EQ(padded.PixelColor(50, 24), RGB(1, 2, 3));
  EXPECT_NE(padded.PixelColor(50, 25), RGB(1, 2, 3));
  EXPECT_EQ(padded.PixelColor(50, 75), RGB(1, 2, 3));
  Bitmap_FitInto(pic, 100, 100, false, 0, 5);
  EXPECT_EQ(pic.Width(), 100);
  EXPECT_EQ(pic.Height(), 50);

  TBitmap c;
  Ramp(c, pf24bit, 100, 100);
  Bitmap_Crop(c, 10, 10, 10, 50);
  Bitmap_Crop(c, 0, 0, 100, 100);
  EXPECT_EQ(c.Width(), 100);
  Bitmap_Crop(c, 10, 20, 30, 25);
  EXPECT_EQ(c.Width(), 20);
  EXPECT_EQ(c.Height(), 5);
  EXPECT_EQ(Px(c, 0, 0)[0], 10);
  EXPECT_EQ(Px(c, 0, 0)[1], 20);

  TBitmap r;
  Ramp(r, pf24bit, 40, 20);
  Bitmap_ResampleToFit(r, 10, 10);
  EXPECT_EQ(r.Width(), 10);
  EXPECT_EQ(r.Height(), 5);
}

TEST(ImageProc, RotationsAboutTheCentreAreExactElsewhereSampled) {
  TBitmap a;
  Ramp(a, pf24bit, 6, 4);
  Bitmap_RotateDeg(a, 90, false, TPoint{3, 2}, kEmpty);
  ASSERT_EQ(a.Width(), 4);
  ASSERT_EQ(a.Height(), 6);
  // A quarter turn counter-clockwise: source pixel (i, j) lands at (j, 5 - i), so the top-right
  // source pixel (5, 0) comes to the top-left.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      ASSERT_EQ(Px(a, x, y)[0], 5 - y) << x << "," << y;
      ASSERT_EQ(Px(a, x, y)[1], x) << x << "," << y;
    }
  TBitmap h;
  Ramp(h, pf32bit, 6, 4);
  Bitmap_RotateDeg(h, 180, false, TPoint{3, 2}, kEmpty);  // a half turn: (i, j) to (5 - i, 3 - j)
  ASSERT_EQ(h.Width(), 6);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      ASSERT_EQ(Px(h, x, y)[0], 5 - x) << x << "," << y;
      ASSERT_EQ(Px(h, x, y)[1], 3 - y) << x << "," << y;
      ASSERT_EQ(Px(h, x, y)[3], (5 - x) * (3 - y)) << x << "," << y;
    }

  TBitmap b;
  Ramp(b, pf32bit, 6, 4);
  Bitmap_RotateDeg(b, 90, false, TPoint{0, 0}, kEmpty);  // not the centre: sampled, size kept
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(std::memcmp(Px(b, 5, 3), kEmpty.data(), 4), 0);  // uncovered: the empty colour
  TBitmap c;
  Ramp(c, pf24bit, 200, 100);
  Tbitmapeditor().
      _Rotate_float(&c, static_cast<float>(std::numbers::pi / 2), true, TPoint{100, 50}, kEmpty);
  EXPECT_EQ(c.Width(), 100);
  EXPECT_EQ(c.Height(), 200);
  // Sampled about a pixel rather than the centre line, so the columns may lie one pixel off, but
  // the turn goes the same way: the source column falls as the row grows, the row follows x.
  for (const TPoint p : {TPoint{1, 1}, TPoint{98, 2}, TPoint{3, 190}, TPoint{97, 197}, TPoint{37, 150}}) {
    EXPECT_LE(std::abs(Px(c, p.X, p.Y)[0] - (199 - p.Y)), 1) << p.X << "," << p.Y;
    EXPECT_EQ(Px(c, p.X, p.Y)[1], uint8_t(p.X)) << p.X << "," << p.Y;
  }
  TBitmap d, e;
  Ramp(d, pf24bit, 9, 7);
  e.Assign(d);
  Bitmap_RotateRad(d, false, TPoint{1, 1}, 0.0f, kEmpty);
  EXPECT_EQ(std::memcmp(d.Bits(), e.Bits(), static_cast<size_t>(d.RowBytes()) * 7), 0);
}

TEST(ImageProc, AlphaOperations) {
  TBitmap a;
  a.SetPixelFormat(pf24bit);
  a.SetSize(2, 1);
  a.SetPixelColor(0, 0, clWhite);
  a.SetPixelColor(1, 0, clRed);
  Bitmap_AddAlpha(a, 7, 1, clWhite);
  ASSERT_EQ(a.PixelFormat(), pf32bit);
  EXPECT_EQ(Px(a, 0, 0)[3], AlphaNotConst);
  EXPECT_EQ(Px(a, 1, 0)[3], 7);

  TBitmap pic, mask;
  Ramp(pic, pf24bit, 20, 20);
  Bitmap_MakeGray8(mask, 20, 20);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) Px(mask, x, y)[0] = uint8_t(x * 10 + y);
  TBitmap at;
  at.Assign(pic);
  Bitmap_SetAlphaFromMaskAt(at, mask, -10, -10, AlphaConst);
  EXPECT_EQ(Px(at, 0, 0)[3], 110);               // mask pixel (10, 10)
  EXPECT_EQ(Px(at, 10, 10)[3], AlphaNotConst);  // beyond the mask
  at.Assign(pic);
  Bitmap_SetAlphaFromMaskAt(at, mask, 30, 0, AlphaConst);
  for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(Px(at, 19, y)[3], AlphaNotConst);
  Bitmap_SetAlphaFromMask(pic, mask, 255);
  EXPECT_EQ(Px(pic, 1, 2)[3], 255 - 12);
  TBitmap small;
  Bitmap_MakeGray8(small, 3, 3);
  TBitmap pic2;
  Ramp(pic2, pf24bit, 20, 20);
  EXPECT_THROW(Bitmap_SetAlphaFromMask(pic2, small, 0), EAssertionFailed);
  EXPECT_THROW(Bitmap_AddAlpha(pic, 0, 0, 0), EAssertionFailed);

  TBitmap s, t;
  Ramp(s, pf32bit, 7, 3);
  t.Assign(s);
  Bitmap_AlphaToSideBySide(s);
  EXPECT_EQ(s.PixelFormat(), pf24bit);
  EXPECT_EQ(s.Width(), 14);
  EXPECT_EQ(Px(s, 7 + 3, 2)[1], 6);  // the right half holds 255 - coverage = the byte here
  Bitmap_SideBySideToAlpha(s);
  EXPECT_EQ(std::memcmp(s.Bits(), t.Bits(), static_cast<size_t>(s.RowBytes()) * 3), 0);
  TBitmap eight;
  Bitmap_MakeGray8(eight, 2, 2);
  Bitmap_SideBySideToAlpha(eight);  // the wrong kind: left alone
  EXPECT_EQ(eight.PixelFormat(), pf8bit);
}

TEST(ImageProc, ConversionsGreyPaletteAndNegative) {
  TBitmap g;
  Ramp(g, pf24bit, 5, 5);
  Bitmap_ToGray8(g);
  EXPECT_EQ(g.PixelFormat(), pf8bit);
  EXPECT_EQ(Px(g, 3, 4)[0], (3 + 4 + 7) / 3);
  EXPECT_EQ(g.Palette()[200], (TRGBQuad{200, 200, 200, 0}));

  TBitmap p;
  p.SetPixelFormat(pf24bit);
  p.SetSize(8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) p.SetPixelColor(x, y, x < 4 ? RGB(250, 10, 10) : RGB(10, 10, 240));
  Bitmap_ReduceToPalette(p, 1);
  EXPECT_EQ(p.PixelFormat(), pf1bit);
  EXPECT_EQ(p.Palette().size(), 2u);
  EXPECT_EQ(p.PixelColor(0, 0), RGB(250, 10, 10));
  EXPECT_EQ(p.PixelColor(7, 7), RGB(10, 10, 240));

  TBitmap n, o;
  Ramp(n, pf32bit, 4, 4);
  o.Assign(n);
  Bitmap_Negative(n);
  EXPECT_EQ(Px(n, 2, 3)[0], 255 - 2);
  EXPECT_EQ(Px(n, 2, 3)[3], 6);  // the fourth byte stays
  Bitmap_Negative(n);
  EXPECT_EQ(std::memcmp(n.Bits(), o.Bits(), static_cast<size_t>(n.RowBytes()) * 4), 0);

  // 32-bit layer picture -> container with its coverage -> back.
  TBitmap l, back;
  Ramp(l, pf32bit, 6, 5);
  TPxBitmap px;
  Bitmap32ToPxBitmap(l, px);
  EXPECT_EQ(px.PixelFormat(), px24RGB);
  EXPECT_EQ(px.AlphaChannel()->GetPixels_px8(2, 3), Alpha_SwapConvention(6));
  PxBitmapToBitmap32(px, back);
  EXPECT_EQ(std::memcmp(back.Bits(), l.Bits(), static_cast<size_t>(l.RowBytes()) * 5), 0);
}

TEST(ImageProc, PerspectiveMappingAndTBitmap32Exchange) {
  TBitmap l;
  Ramp(l, pf32bit, 10, 10);
  TBitmap32 src, dst;
  Bitmap_CopyToBitmap32(l, src);
  EXPECT_EQ(src.Pixel(3, 2), Color32(5, 2, 3, 6));
  Bitmap32_InvertAlpha(src);
  EXPECT_EQ(AlphaComponent(src.Pixel(3, 2)), 255 - 6);
  Bitmap32_InvertAlpha(src);
  TPoint tl;
  // The unit quadrilateral of the picture placed at (5, 7): an exact copy.
  Bitmap32_MapToQuadrilateral(src, dst, {TPoint{5, 7}, {14, 7}, {14, 16}, {5, 16}}, 0, tl);
  EXPECT_EQ(tl, (TPoint{5, 7}));
  ASSERT_EQ(dst.Width(), 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(dst.Pixel(x, y), src.Pixel(x, y)) << x << "," << y;
  // Corners swapped left for right: a mirror image.
  Bitmap32_MapToQuadrilateral(src, dst, {TPoint{9, 0}, {0, 0}, {0, 9}, {9, 9}}, 1, tl);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(dst.Pixel(x, y), src.Pixel(9 - x, y)) << x << "," << y;
  EXPECT_EQ(src.Resampler(), brLinear);
  // A trapezoid: the narrow top row leaves its outer pixels unmapped (0).
  Bitmap32_MapToQuadrilateral(src, dst, {TPoint{6, 0}, {13, 0}, {19, 19}, {0, 19}}, 2, tl);
  EXPECT_EQ(dst.Width(), 20);
  EXPECT_EQ(dst.Pixel(0, 0), 0u);
  EXPECT_NE(dst.Pixel(9, 0), 0u);
  TBitmap out;
  out.SetPixelFormat(pf32bit);
  Bitmap32_CopyToBitmap(dst, out);
  EXPECT_EQ(out.Width(), 20);
  TBitmap not32;
  not32.SetPixelFormat(pf24bit);
  EXPECT_THROW(Bitmap32_CopyToBitmap(dst, not32), EAssertionFailed);
}

TEST(ImageProc, CanvasPenSetUp) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  TCanvas& c = *b.Canvas();
  c.Brush()->SetColor(clBlue);
  Canvas_SetupPen(c, pmXor, clRed);
  EXPECT_EQ(c.Pen()->Color(), RGB(128, 128, 128));
  EXPECT_EQ(c.Brush()->Color(), clWhite);
  EXPECT_EQ(c.Pen()->Mode(), pmXor);
  c.Brush()->SetColor(clBlue);
  c.Brush()->SetStyle(bsClear);
  Canvas_SetupPen(c, pmXor, clRed);
  EXPECT_EQ(c.Brush()->Color(), clBlue);
  Canvas_SetupPen(c, pmCopy, clRed);
  EXPECT_EQ(c.Pen()->Color(), clRed);
}

}  // namespace

// Quarter and half turns of 24- and 32-bit bitmaps give the bytes the processing component's
// turn gives (the route they took before), on a picture small enough to read and on one large
// enough to be split over several threads.
TEST(ImageProc, ExactTurnsMatchTheProcessingTurn) {
  for (const TPixelFormat f : {pf24bit, pf32bit})
    for (const int32_t degrees : {90, -90, 180, -180})
      for (const TPoint size : {TPoint{7, 5}, TPoint{613, 411}}) {
        TBitmap got, want;
        Ramp(got, f, size.X, size.Y);
        want.Assign(got);
        Bitmap_RotateDeg(got, degrees, false, TPoint{size.X / 2, size.Y / 2}, kEmpty);
        TPxBitmap px;
        px.CopyFromTBitmap(&want);
        px.Rotate(degrees, false, pxrFast, clBlack);
        px.CopyToTBitmap(&want);
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        ASSERT_EQ(got.PixelFormat(), want.PixelFormat());
        int32_t wrongRows = 0;  // the pixels of each row; the padding bytes are no pixels
        const size_t used = static_cast<size_t>(got.Width()) * (f == pf32bit ? 4 : 3);
        for (int32_t y = 0; y < got.Height(); ++y)
          if (std::memcmp(got.ScanLine(y), want.ScanLine(y), used) != 0) ++wrongRows;
        EXPECT_EQ(wrongRows, 0) << f << " " << degrees << " " << size.X;
      }
}

// A turn by any angle gives the same bytes however its rows are shared out: one core, a few, all.
TEST(ImageProc, AnyAngleTurnIsTheSameOnEveryNumberOfCores) {
  const int32_t saved = PxGetCoresCount();
  for (const TPixelFormat f : {pf24bit, pf32bit}) {
    std::vector<uint8_t> first;
    for (const int32_t cores : {1, 3, 8}) {
      PxGetGlobalSettings()->SetDefaultCoresCount(cores);
      TBitmap b;
      Ramp(b, f, 613, 411);
      Bitmap_RotateRad(b, true, TPoint{306, 205}, static_cast<float>(7 * std::numbers::pi / 180), kEmpty);
      std::vector<uint8_t> bytes(b.Bits(), b.Bits() + static_cast<size_t>(b.RowBytes()) * b.Height());
      if (first.empty()) first = bytes;
      else EXPECT_TRUE(bytes == first) << f << " on " << cores << " cores";
    }
  }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
}
