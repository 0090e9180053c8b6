#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

namespace {

// 7 x 5, every channel v = 10 x + 30 y, blue offset by 1 and red by 2 so the channels differ.
void Ramp(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      for (int32_t c = 0; c < 3; ++c) Px(b, x, y)[c] = static_cast<uint8_t>(10 * x + 30 * y + c);
}

// The whole 5 x 5 kernel over the rectangle's pixels, edges replicated inside the rectangle.
uint8_t Reference(TBitmap& src, const Tbe5x5array& PF, int32_t DV, int32_t x, int32_t y, int32_t c, TRect r) {
  if (DV == 0) DV = 1;
  int32_t acc = 0;
  for (int32_t dy = -2; dy <= 2; ++dy)
    for (int32_t dx = -2; dx <= 2; ++dx) {
      const int32_t sx = std::clamp(x + dx, r.Left, r.Right), sy = std::clamp(y + dy, r.Top, r.Bottom);
      acc += Px(src, sx, sy)[c] * PF[static_cast<size_t>((dy + 2) * 5 + dx + 2)];
    }
  return IntToByte(acc / DV);
}

}  // namespace

TEST(BitmapEditorConvolution, EveryPresetOnTheSmallRamp) {
  Tbitmapeditor ed;
  for (int32_t n = 0; n < 14; ++n) {
    SCOPED_TRACE(n);
    TBitmap src, out;
    Ramp(src);
    Ramp(out);
    Tbe5x5array PF{};
    int32_t DV = -7;
    ed._ConvFilterChoice(DV, PF, n);
    ASSERT_NE(DV, -7);
    ed._ApplyCONVFilter(&out, Whole(out), n);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x)
        for (int32_t c = 0; c < 3; ++c)
          ASSERT_EQ(Px(out, x, y)[c], Reference(src, PF, DV, x, y, c, Whole(src))) << x << "," << y << "," << c;
  }
}

TEST(BitmapEditorConvolution, HandComputedValuesAndEdges) {
  Tbitmapeditor ed;
  TBitmap b, o;
  Ramp(b);
  o.Assign(b);
  ed._ApplyCONVFilter(&b, Whole(b), 0);
  EXPECT_EQ(Bytes(b), Bytes(o));
  ed._ApplyCONVFilter(&b, Whole(b), 9);
  EXPECT_EQ(Bytes(b), Bytes(o));
  // Preset 1 averages with the right, lower and lower-right neighbours: + 20 inside; the last
  // column and row use themselves.
  ed._ApplyCONVFilter(&b, Whole(b), 1);
  EXPECT_EQ(Px(b, 2, 1)[0], 10 * 2 + 30 + 20);
  EXPECT_EQ(Px(b, 6, 1)[0], 60 + 30 + 15);
  EXPECT_EQ(Px(b, 3, 4)[0], 30 + 120 + 5);
  EXPECT_EQ(Px(b, 6, 4)[0], 180);
  // Preset 3, a symmetric 5 x 5 kernel, keeps a ramp's value where all taps lie inside.
  Ramp(b);
  ed._ApplyCONVFilter(&b, Whole(b), 3);
  EXPECT_EQ(Px(b, 3, 2)[0], 90);
  EXPECT_EQ(Px(b, 3, 2)[2], 92);
  // Inside a rectangle, neighbours outside it are its nearest edge pixel; the rest stays.
  Ramp(b);
  ed._ApplyCONVFilter(&b, Rect(1, 1, 4, 3), 1);
  EXPECT_EQ(Px(b, 4, 3)[0], 40 + 90);
  EXPECT_EQ(Px(b, 3, 3)[0], (2 * (30 + 90) + 2 * (40 + 90)) / 4);
  EXPECT_EQ(Px(b, 5, 3)[0], 50 + 90);
  EXPECT_EQ(Px(b, 0, 0)[0], 0);
  // DV 0 counts as 1; a 5 x 5 ring of even numbers is still a 5 x 5 kernel.
  Tbe5x5array PF{};
  PF[12] = 1;
  TBitmap d0, d1;
  Ramp(d0);
  Ramp(d1);
  ed._Convolution5x5(&d0, Whole(d0), PF, 0);
  ed._Convolution5x5(&d1, Whole(d1), PF, 1);
  EXPECT_EQ(Bytes(d0), Bytes(d1));
  EXPECT_EQ(Bytes(d0), Bytes(o));
  PF.fill(0);
  PF[0] = 2;
  Ramp(b);
  ed._Convolution5x5(&b, Whole(b), PF, 2);
  EXPECT_EQ(Px(b, 4, 3)[0], 20 + 30);  // the pixel two up and two left
  // An unknown preset leaves the picture alone.
  Ramp(b);
  ed._ApplyCONVFilter(&b, Whole(b), 14);
  EXPECT_EQ(Bytes(b), Bytes(o));
  std::vector<int32_t> values(10, 0);
  values[4] = 3;
  values[9] = 5;
  int32_t DV = 0;
  ed._GetConvFilterfromArray(PF, DV, values);
  EXPECT_EQ(PF[12], 3);
  EXPECT_EQ(PF[0], 0);
  EXPECT_EQ(DV, 5);
}
