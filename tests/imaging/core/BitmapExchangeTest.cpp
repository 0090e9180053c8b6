#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "imaging/core/PxBitmap.h"

namespace {
// A px8g picture whose pixel (x, y) is 10 * y + x.
std::unique_ptr<TPxBitmap> Numbered(int32_t w, int32_t h) {
  auto b = std::make_unique<TPxBitmap>(w, h, px8g);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_px8(x, y, static_cast<uint8_t>(10 * y + x));
  return b;
}
}  // namespace

TEST(PxBitmapExchange, CopyRectToClipsAndMatchesFormats) {
  auto src = Numbered(10, 5);
  TPxBitmap dst(10, 5, px8g);
  dst.Fill(0);
  src->CopyRectTo(&dst, 0, 0, -3, 0, 10, 1);
  for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(dst.GetPixels_px8(x, 0), x + 3);
  EXPECT_EQ(dst.GetPixels_px8(7, 0), 0);
  src->CopyRectTo(&dst, 0, 0, 8, 4, 10, 10);  // cut at the destination's edge
  EXPECT_EQ(dst.GetPixels_px8(9, 4), 1);
  dst.Fill(0);
  src->CopyRectTo(&dst, 0, 0, 10, 0, 5, 5);  // starts past the destination: nothing
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(dst.GetPixels_px8(x, 0), 0);

  TPxBitmap rgb(4, 1, px24RGB);
  rgb.Fill(clRed);
  src->CopyRectTo(&rgb, 0, 0, 0, 0, 4, 1);  // unlike formats: nothing
  EXPECT_EQ(rgb.GetPixels_px24RGB(0, 0), (TRGB{0, 0, 255}));
  TPxBitmap one(4, 1, px1g);
  one.Fill(0);
  one.SetPixels_px1g(1, 0, true);
  one.CopyRectTo(&rgb, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(rgb.GetPixels_px24RGB(0, 0), TRGB{});
  EXPECT_EQ(rgb.GetPixels_px24RGB(1, 0), (TRGB{255, 255, 255}));
  TPxBitmap ones(16, 1, px1g);
  ones.Fill(0);
  one.CopyRectTo(&ones, 0, 0, 6, 0, 4, 1);
  EXPECT_EQ(static_cast<uint8_t*>(ones.GetScanLine(0))[0], 0x01);  // bit 7 of the run lands at column 7

  // Within one picture held in a temporary file.
  TPxBitmap file;
  file.SetMinFileSize(0);
  file.Assign(src.get());
  ASSERT_EQ(file.Location(), pxFile);
  file.CopyRectTo(&file, 0, 0, 0, 1, 10, 1);
  EXPECT_EQ(file.GetPixels_px8(4, 1), 4);
  EXPECT_EQ(file.GetPixels_px8(4, 2), 24);
}

TEST(PxBitmapExchange, MergeAlphaKeepsTheLargerValue) {
  TPxBitmap a(4, 4, px24RGB), b(4, 4, px24RGB);
  a.SetAlpha(1, 1, 200);
  b.AlphaChannel()->Fill(100);
  a.MergeAlphaRectTo(&b, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(b.GetAlpha(1, 1), 200);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);  // a's other pixels are opaque
  EXPECT_EQ(b.GetAlpha(3, 3), 100);
  TPxBitmap c(4, 4, px24RGB);  // without alpha: created opaque, stays opaque
  a.MergeAlphaRectTo(&c, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(c.GetAlpha(1, 1), 255);
}

TEST(PxBitmapExchange, ResizeKeepsThePictureUnscaled) {
  TPxBitmap b(100, 50, px24RGB);
  b.Fill(clRed);
  b.SetAlpha(0, 0, 7);
  b.Resize(200, 50, clWhite, 33, pxhCenter, pxvTop);
  EXPECT_EQ(b.Width(), 200);
  EXPECT_EQ(b.GetPixels_px24RGB(49, 10), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetPixels_px24RGB(50, 10), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixels_px24RGB(149, 10), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixels_px24RGB(150, 10), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetAlpha(10, 10), 33);
  EXPECT_EQ(b.GetAlpha(50, 0), 7);
  EXPECT_EQ(b.GetAlpha(199, 49), 33);

  auto n = Numbered(100, 3);
  n->Resize(40, 3, 0, 0, pxhRight, pxvTop);
  EXPECT_EQ(n->GetPixels_px8(0, 0), 60);
  EXPECT_EQ(n->GetPixels_px8(39, 2), static_cast<uint8_t>(20 + 99));
  auto v = Numbered(3, 9);
  v->Resize(3, 13, 255, 0, pxhLeft, pxvBottom);
  EXPECT_EQ(v->GetPixels_px8(1, 0), 255);
  EXPECT_EQ(v->GetPixels_px8(1, 4), 1);
  EXPECT_EQ(v->GetPixels_px8(1, 12), 81);
}

TEST(PxBitmapExchange, PlatformBitmapsBothWays) {
  TBitmap v16;
  v16.SetPixelFormat(pf16bit);
  v16.SetSize(2, 1);
  static_cast<uint8_t*>(v16.ScanLine(0))[0] = 0xFF;
  static_cast<uint8_t*>(v16.ScanLine(0))[1] = 0xFF;
  TPxBitmap b;
  b.CopyFromTBitmap(&v16);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{248, 252, 248}));

  TBitmap v4;
  v4.SetPixelFormat(pf4bit);
  v4.SetSize(3, 1);
  static_cast<uint8_t*>(v4.ScanLine(0))[0] = 0x1F;
  static_cast<uint8_t*>(v4.ScanLine(0))[1] = 0x20;
  b.CopyFromTBitmap(&v4);
  EXPECT_EQ(b.PixelFormat(), px8p);
  EXPECT_EQ(b.GetPixels_px8(0, 0), 1);
  EXPECT_EQ(b.GetPixels_px8(1, 0), 15);
  EXPECT_EQ(b.GetPixels_px8(2, 0), 2);
  EXPECT_EQ(b.GetPalette(15), (TRGB{v4.Palette()[15].rgbBlue, v4.Palette()[15].rgbGreen, v4.Palette()[15].rgbRed}));

  TBitmap out;
  const TPxPixelFormat refused[] = {pxCMYK, px48RGB, pxCIELab};
  const char* texts[] = {"CMYK to TBitmap not supported", "RGB48 to TBitmap not supported",
                         "CIELab to TBitmap not supported"};
  for (int i = 0; i < 3; ++i) {
    TPxBitmap r(3, 3, refused[i]);
    try {
      r.CopyToTBitmap(&out);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), texts[i]);
    }
    EXPECT_EQ(out.Width(), 1);
  }
  TPxBitmap g(3, 2, px16g);
  g.Fill(0x1234);
  g.CopyToTBitmap(&out);
  EXPECT_EQ(out.PixelFormat(), pf8bit);
  EXPECT_EQ(static_cast<uint8_t*>(out.ScanLine(1))[2], 0x12);
  TPxBitmap empty;
  empty.CopyToTBitmap(&out);
  EXPECT_EQ(out.Width(), 0);

  // A rectangle of a platform bitmap, edges included.
  TBitmap v24;
  v24.SetPixelFormat(pf24bit);
  v24.SetSize(5, 5);
  v24.SetPixelColor(2, 3, RGB(1, 2, 3));
  TPxBitmap part(&v24, Rect(1, 1, 3, 3));
  EXPECT_EQ(part.Width(), 3);
  EXPECT_EQ(part.Height(), 3);
  EXPECT_EQ(part.GetPixels_px24RGB(1, 2), (TRGB{3, 2, 1}));
}

TEST(PxBitmapExchange, VirtualPixelsAndCanvasAlpha) {
  // A virtual picture renders its rows through the callback, also into a copied rectangle.
  TPxBitmap v;
  v.SetOnRenderVirtualPixel([](TObject*, int32_t x, int32_t y, TRGB& out) {
    out = TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9};
  });
  EXPECT_TRUE(v.IsVirtual());
  v.SetWidth(4);
  v.SetHeight(3);
  const auto* seg = static_cast<const uint8_t*>(v.GetSegment(2, 1, 2));
  EXPECT_EQ(seg[0], 1);
  EXPECT_EQ(seg[1], 2);
  TPxBitmap dst(4, 3, px24RGB);
  v.CopyRectTo(&dst, 1, 1, 0, 0, 2, 2);
  EXPECT_EQ(dst.GetPixels_px24RGB(1, 1), (TRGB{2, 2, 9}));

  // Shapes drawn on the canvas of an alpha picture write the current alpha level.
  TPxBitmap a(6, 6, px8g);
  a.Fill(0);
  a.SetCanvasCurrentAlpha(200);
  EXPECT_EQ(a.Location(), pxTBitmap);
  EXPECT_EQ(a.PixelFormat(), px8g);
  a.Canvas()->FillRect(Rect(1, 1, 3, 3));
  EXPECT_EQ(a.GetPixels_px8(2, 2), 200);
  EXPECT_EQ(a.GetPixels_px8(4, 4), 0);
}

// A picture opened to be handed to a platform bitmap: 24-bit pictures go over whole, pixels and
// padding as memory would hold them; other formats, and pictures turned to them, stay exact.
TEST(PxBitmapExchange, TwentyFourBitPicturesGoToAPlatformBitmapWithoutACopy) {
  TPxBitmap b;
  b.SetPlatformBitmapFor24Bit(true);
  ASSERT_TRUE(b.Allocate(5, 3, px24RGB));
  const uint8_t* first = b.ScanLine(0);
  // Unwritten bytes are zeros, the row padding too, as in memory.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(b.ScanLine(y)[i], 0) << y << " " << i;
  b.SetPixels_px24RGB(4, 2, TRGB{1, 2, 3});
  TBitmap out;
  out.SetPixelFormat(pf8bit);
  out.SetSize(2, 2);
  ASSERT_TRUE(b.GivePixelsTo(out));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(out.Width(), 5);
  EXPECT_EQ(out.Height(), 3);
  EXPECT_EQ(out.PixelFormat(), pf24bit);
  EXPECT_EQ(std::as_const(out).ScanLine(0), first);
  EXPECT_EQ(out.PixelColor(4, 2), RGB(3, 2, 1));
  EXPECT_EQ(static_cast<const uint8_t*>(std::as_const(out).ScanLine(2))[15], 0);

  // Rows a writer did not reach are zeros, as in memory.
  ASSERT_TRUE(b.AllocateForOverwrite(4, 3, px24RGB));
  for (int32_t y = 0; y < 3; ++y) std::memset(b.ScanLine(y), 7, 12);
  b.BlankRowsFrom(1);
  EXPECT_EQ(b.ScanLine(0)[0], 7);
  EXPECT_EQ(b.ScanLine(2)[11], 0);

  // A format a platform bitmap cannot hold: in memory, nothing to hand over; a 24-bit picture
  // turned to 48 bits keeps every value.
  ASSERT_TRUE(b.Allocate(2, 2, px48RGB));
  EXPECT_NE(b.Location(), pxTBitmap);
  EXPECT_FALSE(b.GivePixelsTo(out));
  ASSERT_TRUE(b.Allocate(2, 2, px24RGB));
  b.SetPixels_px24RGB(1, 1, TRGB{10, 20, 30});
  b.SetPixelFormat(px48RGB);
  EXPECT_EQ(b.PixelFormat(), px48RGB);
  EXPECT_EQ(b.GetPixels_px48RGB(1, 1), (TRGB48{30 * 257, 20 * 257, 10 * 257}));
  EXPECT_FALSE(b.GivePixelsTo(out));
  EXPECT_EQ(out.Width(), 5);

  // Without the choice a picture stays where its location puts it.
  TPxBitmap plain(3, 3, px24RGB);
  EXPECT_FALSE(plain.GivePixelsTo(out));
}
