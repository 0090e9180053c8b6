// The editor's library filters: descriptors built from the arguments, run on a copy of the
// clipped rectangle and drawn back.
#include <gtest/gtest.h>

#include <thread>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/filters/ImgSource_Wrapper.h"
#include "effects/filters/zl_ImageProcessing_Filters.h"

using namespace befix;

namespace {

// Bytes of the bitmap outside the inclusive rectangle r.
std::vector<uint8_t> Outside(const TBitmap& b, const TRect& r) {
  // Copies pixel by pixel and not by whole rows, so padding at the end of a row never enters the
  // comparison. Both edges of r count as inside.
  std::vector<uint8_t> v;
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x)
      if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) v.insert(v.end(), p + x * bpp, p + (x + 1) * bpp);
  }
  return v;
}

}  // namespace

TEST(LibraryFilters, WorkOnTheRectangleOnlyAndKeepTheFourthByte) {
  Tbitmapeditor ed;
  for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
    TBitmap b;
    Pattern(b, pf, 20, 14);
    const TRect r = Rect(3, 2, 12, 9);
    const auto outside = Outside(b, r);
    TBitmap before;
    // The filter writes into b itself, so the original is kept for the comparisons and as the
    // start of the second run.
    before.Assign(b);
    ed._ImgSrc_GBlur(&b, r, 1.5);
    EXPECT_EQ(Outside(b, r), outside);
    EXPECT_NE(Bytes(b), Bytes(before));
    if (pf == pf32bit) {
      for (int32_t y = r.Top; y <= r.Bottom; ++y)
        for (int32_t x = r.Left; x <= r.Right; ++x) ASSERT_EQ(Px(b, x, y)[3], Px(before, x, y)[3]);
    }
    // The shared blur is this Gaussian.
    TBitmap viaShared;
    // Starts from the untouched copy; starting from b would blur twice.
    viaShared.Assign(before);
    ed._GaussianBlur(&viaShared, r, 1.5);
    EXPECT_EQ(Bytes(viaShared), Bytes(b));
  }
}

TEST(LibraryFilters, NothingHappensForSigmaZeroUnknownNamesAndNoSixteenBits) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf24bit, 12, 9);
  const auto before = Bytes(b);
  ed._ImgSrc_GBlur(&b, Whole(b), 0);
  ed._GaussianBlur(&b, Whole(b), 0);
  TZL_ProcFilter unknown;
  unknown.Name = "ImgSrc_gblur";  // names are case-sensitive
  // A sigma that would visibly blur, so only the unmatched name can explain the unchanged picture.
  unknown.Params().AddParam("Sigma", 3.0, pt_double);
  ed._ImgSrc_GeneralProcess(&unknown, &b, Whole(b));
  EXPECT_EQ(Bytes(b), before);
  TBitmap w;
  // The editor ignores this format silently, whereas the bridge's GetBitmapInfo throws for it.
  Pattern(w, pf16bit, 12, 9);
  const auto wBefore = Bytes(w);
  ed._MedianFilter(&w, Whole(w), 3, 1.0);
  EXPECT_EQ(Bytes(w), wBefore);
}

TEST(LibraryFilters, CannyNeedsEightBits) {
  Tbitmapeditor ed;
  TBitmap colour;
  Pattern(colour, pf24bit, 16, 12);
  const auto before = Bytes(colour);
  // Here the editor lets the exception through, and the picture must still be untouched
  // afterwards.
  EXPECT_THROW(ed._ImgSrc_CannyEdges8Bits(&colour, Whole(colour), 1.0, 0.1, 0.3), EAssertionFailed);
  EXPECT_EQ(Bytes(colour), before);
  TBitmap gray;
  Solid(gray, pf8bit, 16, 12, {30});
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 8; x < 16; ++x) Px(gray, x, y)[0] = 220;
  ed._ImgSrc_CannyEdges8Bits(&gray, Whole(gray), 1.0, 0.1, 0.3);
  int32_t edges = 0;
  for (uint8_t v : Bytes(gray)) edges += v == 255;
  // The step crosses all 12 rows, so an unbroken line needs at least one pixel in each.
  EXPECT_GE(edges, 12);
}

TEST(LibraryFilters, ZoomCentreInPictureCoordinatesIsThatPixel) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf24bit, 24, 18);
  TBitmap before;
  before.Assign(b);
  const TRect r = Rect(4, 3, 19, 15);
  // The filter runs on a copy of the rectangle, so the centre has to be moved by its corner: (9,
  // 6) in the picture is (5, 3) in the copy. Without that shift another pixel would be the fixed
  // one.
  ed._ImgSrc_ZoomBlur(&b, r, 9, 6, 0.8);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Px(b, 9, 6)[c], Px(before, 9, 6)[c]);
  EXPECT_NE(Bytes(b), Bytes(before));
  EXPECT_EQ(Outside(b, r), Outside(before, r));
  // The radial blur spins around its centre: the centre pixel stays too.
  before.Assign(b);
  // Likewise (12, 10) becomes (8, 7) inside the rectangle.
  ed._ImgSrc_RadialBlur(&b, r, 12, 10, 0.5, 0.4);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Px(b, 12, 10)[c], Px(before, 12, 10)[c]);
  EXPECT_NE(Bytes(b), Bytes(before));
}

TEST(LibraryFilters, OneBridgeServesSeveralThreads) {
  TImgSource bridge(true);
  TBlendingEngine engine(255, -1);
  // The editors share the bridge and the blending engine, but each thread has its own editor and
  // its own bitmap. Only state kept in the shared objects could make the results differ.
  Tbitmapeditor a(&bridge, &engine), b(&bridge, &engine);
  TBitmap p1, p2, expected;
  Pattern(p1, pf24bit, 160, 120);
  p2.Assign(p1);
  expected.Assign(p1);
  {
    // The reference comes from a separate editor, finished before the threads start.
    Tbitmapeditor alone;
    alone._MedianFilter(&expected, Whole(expected), 5, 1.0);
  }
  std::thread t1([&] { a._MedianFilter(&p1, Whole(p1), 5, 1.0); });
  std::thread t2([&] { b._MedianFilter(&p2, Whole(p2), 5, 1.0); });
  // Both threads hold references to locals and must have ended before the pictures are read.
  t1.join();
  t2.join();
  EXPECT_EQ(Bytes(p1), Bytes(expected));
  EXPECT_EQ(Bytes(p2), Bytes(expected));
}
