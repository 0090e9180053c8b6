/*
 * Draws a two by two picture through a projective transformation into larger bitmaps and reads
 * single pixels back. One transformation object serves all three draws: linear, nearest, then with
 * its corners moved onto one line, so the last draw also needs the changed corners to be noticed.
 */
#include <gtest/gtest.h>

#include "platform/Bitmap32.h"

namespace {

TEST(Bitmap32, TransformDrawsInsideTheShapeOnly) {
  TBitmap32 src, dst;
  src.SetSize(2, 2);
  src.SetPixel(0, 0, Color32(0, 0, 0));
  src.SetPixel(1, 0, Color32(255, 255, 255));
  src.SetPixel(0, 1, Color32(0, 0, 0));
  src.SetPixel(1, 1, Color32(255, 255, 255));
  dst.SetSize(5, 3);
  dst.Clear(0x12345678);
  TProjectiveTransformation t;
  t.SrcRect = {0, 0, 1, 1};
  t.X0 = 0, t.Y0 = 0, t.X1 = 4, t.Y1 = 0, t.X2 = 4, t.Y2 = 1, t.X3 = 0, t.Y3 = 1;
  src.SetResampler(brLinear);
  Transform(dst, src, t);
  EXPECT_EQ(RedComponent(dst.Pixel(0, 0)), 0);
  EXPECT_EQ(RedComponent(dst.Pixel(2, 0)), 128);  // half way between the two source columns
  EXPECT_EQ(RedComponent(dst.Pixel(4, 1)), 255);
  EXPECT_EQ(dst.Pixel(2, 2), 0x12345678u);  // beyond the shape: kept
  TBitmap32 near;
  near.SetSize(5, 3);
  src.SetResampler(brNearest);
  Transform(near, src, t);
  // Column 1 maps to source x 0.25 and column 3 to 0.75, which round to columns 0 and 1.
  EXPECT_EQ(RedComponent(near.Pixel(1, 0)), 0);
  EXPECT_EQ(RedComponent(near.Pixel(3, 0)), 255);

  // Points on one line span no area: nothing is drawn.
  t.X2 = 8, t.Y2 = 0, t.X3 = 12, t.Y3 = 0;
  TBitmap32 flat;
  flat.SetSize(5, 3);
  flat.Clear(7);
  Transform(flat, src, t);
  EXPECT_EQ(flat.Pixel(1, 0), 7u);
  EXPECT_FALSE(t.Prepared());
}

}  // namespace
