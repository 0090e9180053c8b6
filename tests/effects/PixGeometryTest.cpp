// Flips, mirrors, crop, canvas size and the content box of the effects library; flips, crop and
// canvas size against vips.
#include <gtest/gtest.h>

#include "PixFixtures.h"
#include "PixVips.h"
#include "effects/pixlib.h"

using pixtest::Px;
using pixtest::TRgb;

namespace {

// Each test edits a copy of pic with pix and hands the result to ExpectVips, which runs the
// matching vips operation on pic itself. A test must therefore leave pic as the unedited input.
class PixGeometryVips : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test needs its own check for
    // vips.
    if (!pixvips::VipsAvailable()) GTEST_SKIP() << "vips (libvips-tools) not installed";
    pixtest::Varied(pic, 13, 8);
  }
  void ExpectVips(const TBitmap& ours, const std::string& Operation, const std::string& Args,
                  const std::string& Options = "") {
    pixvips::TVipsDir d;
    TBitmap theirs;
    if (!d.Run(pic, Operation, Args, theirs, Options)) return;
    // Same compares the sizes before the pixels. EXPECT, not ASSERT, lets the callers' loops go on
    // to their next case.
    EXPECT_TRUE(pixtest::Same(ours, theirs)) << Operation << " " << Args;
  }
  TBitmap pic;
  Tmypix pix;
};

}  // namespace

TEST_F(PixGeometryVips, FlipsEqualVipsFlip) {
  // With 7 rows the middle row 3 maps to itself, with 8 rows none does. pic is refilled too, as
  // vips reads its input from there.
  for (int32_t h : {8, 7}) {
    pixtest::Varied(pic, 13, h);
    TBitmap v, hz;
    pixtest::Copy(pic, v);
    pixtest::Copy(pic, hz);
    pix.vertflip(v);
    pix.horzflip(hz);
    ExpectVips(v, "flip", "vertical");
    ExpectVips(hz, "flip", "horizontal");
  }
}

TEST_F(PixGeometryVips, CropEqualsExtractArea) {
  TBitmap b;
  pixtest::Copy(pic, b);
  // Right and bottom are exclusive: 11 - 2 = 9 columns and 6 - 1 = 5 rows. vips takes left, top,
  // width and height instead.
  pix.crop(b, 2, 1, 11, 6);
  ASSERT_EQ(b.Width(), 9);
  ASSERT_EQ(b.Height(), 5);
  ExpectVips(b, "extract_area", "2 1 9 5");
}

TEST_F(PixGeometryVips, CropresizeModesEqualEmbedOnWhite) {
  // (new width, new height) growing one way and shrinking the other; offsets as the anchors ask.
  struct TCase { int32_t w, h; };
  for (const TCase c : {TCase{18, 4}, TCase{6, 11}}) {
    const int32_t W = pic.Width(), H = pic.Height(), dw = c.w - W, dh = c.h - H;
    // Indexed by mode: x and y of the old picture's corner on the new canvas, then the expected
    // width and height. For 13 x 8 to 18 x 4, dw = 5 and dh = -4, so mode 2 places it at (2, -2).
    // Modes 5 and 6 keep the old width, 7 and 8 the old height.
    const int32_t offs[9][4] = {{dw, dh, c.w, c.h},    {0, dh, c.w, c.h}, {dw / 2, dh / 2, c.w, c.h},
                                {dw, 0, c.w, c.h},     {0, 0, c.w, c.h},  {0, dh, W, c.h},
                                {0, 0, W, c.h},        {0, 0, c.w, H},    {dw, 0, c.w, H}};
    for (int32_t mode = 0; mode <= 8; ++mode) {
      TBitmap b;
      pixtest::Copy(pic, b);
      pix.cropresize(b, c.w, c.h, mode);
      const auto* o = offs[mode];
      ASSERT_EQ(b.Width(), o[2]) << mode;
      ASSERT_EQ(b.Height(), o[3]) << mode;
      ExpectVips(b, "embed",
                 std::to_string(o[0]) + " " + std::to_string(o[1]) + " " + std::to_string(o[2]) + " " +
                     std::to_string(o[3]),
                 "--extend background --background '255 255 255'");
    }
  }
}

TEST(PixGeometry, MirrorsCopyOneHalf) {
  Tmypix pix;
  // Reds run 10, 20, 30 and so on, so each value tells which column it came from.
  const auto row = [](TBitmap& b, int32_t n) {
    pixtest::Make(b, n, 1, [](int32_t x, int32_t) { return TRgb{10 * (x + 1), 0, 0}; });
  };
  const auto reds = [](const TBitmap& b) {
    std::vector<int32_t> v;
    for (int32_t x = 0; x < b.Width(); ++x) v.push_back(Px(b, x, 0)[0]);
    return v;
  };
  TBitmap a;
  row(a, 4);
  pix.MirrorRight(a);
  EXPECT_EQ(reds(a), (std::vector<int32_t>{10, 20, 20, 10}));
  row(a, 5);
  pix.MirrorRight(a);
  // With an odd width the middle column, 30, has no partner and stays.
  EXPECT_EQ(reds(a), (std::vector<int32_t>{10, 20, 30, 20, 10}));
  row(a, 4);
  // The right half is the one kept here, so 30, 40 is reflected onto the left.
  pix.Mirrorleft(a);
  EXPECT_EQ(reds(a), (std::vector<int32_t>{40, 30, 30, 40}));

  // The vertical ones on a column of rows.
  TBitmap c;
  pixtest::Make(c, 2, 5, [](int32_t, int32_t y) { return TRgb{0, 10 * (y + 1), 0}; });
  TBitmap d;
  d.Assign(c);
  pix.MirrorDown(c);
  pix.Mirrorup(d);
  for (int32_t y = 0; y < 5; ++y) {
    // MirrorDown keeps the top half, greens 10, 20, 30, 20, 10; Mirrorup keeps the bottom one, 50,
    // 40, 30, 40, 50.
    EXPECT_EQ(Px(c, 1, y)[1], 10 * (std::min(y, 4 - y) + 1));
    EXPECT_EQ(Px(d, 0, y)[1], 10 * (std::max(y, 4 - y) + 1));
  }
}

TEST(PixGeometry, CropEdges) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 30, 12);
  // The bitmap's own size, wherever it lies, changes nothing; nor does an empty rectangle.
  for (const TRect r : {Rect(0, 0, 30, 12), Rect(-10, 0, 20, 12), Rect(5, 5, 5, 9)}) {
    pixtest::Copy(pic, b);
    pix.crop(b, r.Left, r.Top, r.Right, r.Bottom);
    EXPECT_TRUE(pixtest::Same(b, pic));
  }
  // Widening to the left: ten columns of the brush colour, then the picture.
  pixtest::Copy(pic, b);
  b.Canvas()->Brush()->SetColor(RGB(1, 2, 3));
  // The new width is 30 - (-10) = 40, and old column x lands at x + 10.
  pix.crop(b, -10, 0, 30, 12);
  ASSERT_EQ(b.Width(), 40);
  EXPECT_EQ(Px(b, 9, 11), (TRgb{1, 2, 3}));
  EXPECT_EQ(Px(b, 10, 0), Px(pic, 0, 0));
  EXPECT_EQ(Px(b, 39, 11), Px(pic, 29, 11));
  // 32-bit layers keep their fourth byte.
  TBitmap l;
  l.SetPixelFormat(pf32bit);
  l.SetSize(4, 4);
  // Fourth byte of pixel (3, 2). Cropping at left 2, top 1 moves it to (1, 1), hence offset 4 + 3
  // in row 1 below.
  static_cast<uint8_t*>(l.ScanLine(2))[4 * 3 + 3] = 77;
  pix.crop(l, 2, 1, 4, 3);
  ASSERT_EQ(l.PixelFormat(), pf32bit);
  EXPECT_EQ(static_cast<uint8_t*>(l.ScanLine(1))[4 + 3], 77);
}

TEST(PixGeometry, CropresizeCentreAndUnknownMode) {
  Tmypix pix;
  TBitmap pic, b;
  pixtest::Varied(pic, 100, 100);
  pixtest::Copy(pic, b);
  pix.cropresize(b, 50, 50, 2);
  ASSERT_EQ(b.Width(), 50);
  // The centre offset is (50 - 100) / 2 = -25, so the new corner shows old pixel (25, 25).
  EXPECT_EQ(Px(b, 0, 0), Px(pic, 25, 25));
  EXPECT_EQ(Px(b, 49, 49), Px(pic, 74, 74));
  // An odd shrink: the offset rounds towards zero (-51 div 2 = -25).
  pixtest::Copy(pic, b);
  pix.cropresize(b, 49, 49, 2);
  // Rounding down would give -26 and show pixel (26, 26), which has another grey.
  EXPECT_EQ(Px(b, 0, 0), Px(pic, 25, 25));
  pixtest::Copy(pic, b);
  pix.cropresize(b, 10, 10, 9);
  EXPECT_TRUE(pixtest::Same(b, pic));
}

TEST(PixGeometry, CalcolalimitiOnGrey) {
  Tmypix pix;
  TBitmap b;
  pixtest::Make(b, 20, 15, [](int32_t x, int32_t y) {
    // Neither (3, 4) nor (11, 9) differs from the background, so the limits must be gathered from
    // different pixels. The greys 43 to 51 never meet 128.
    const int32_t g = (x >= 3 && x <= 11 && y >= 4 && y <= 9 && (x + y) % 3 == 0) ? 40 + x : 128;
    return TRgb{g, g, g};
  });
  int32_t x1, y1, x2, y2;
  pix.calcolalimiti(b, RGB(128, 128, 128), x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{3, 4, 11, 9}));
  // One equal channel is enough to count as background.
  pixtest::Flat(b, 6, 5, {128, 0, 0});
  pix.calcolalimiti(b, RGB(128, 128, 128), x1, y1, x2, y2);
  // With no content the first limits stay at the width and height and the last ones at 0, so x1 >
  // x2 marks an empty box. Otherwise the limits are inclusive.
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{6, 5, 0, 0}));
}
