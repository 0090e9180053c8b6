#include <gtest/gtest.h>

#include <set>

#include "effects/pixlib.h"

namespace {

void Fill(TBitmap& b, int32_t W, int32_t H, uint8_t Level) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), W * 3, Level);
}

std::set<TColor> Colours(const TBitmap& b, int32_t X1, int32_t X2) {
  std::set<TColor> s;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = X1; x < X2; ++x) s.insert(b.PixelColor(x, y));
  return s;
}

}  // namespace

TEST(Pixlib, TextLayerPictureHoldsColourLeftAndCoverageRight) {
  Tmypix pix;
  TBitmap probe;
  Fill(probe, 1, 1, 0);
  int32_t W = 0, H = 0;
  pix.MakeText(probe, W, H, "Hg", "DejaVu Sans", fsBold, clRed, 0, 0, -24, 0, 0, 0);

  TBitmap b;
  pix.ConvertTextToBmp(b, "Hg", "DejaVu Sans", fsBold, clRed, 50, 60, -24, 0, 0, 70, 0, 255);
  ASSERT_EQ(b.PixelFormat(), pf24bit);
  ASSERT_EQ(b.Width(), 2 * W);
  ASSERT_EQ(b.Height(), H);
  EXPECT_EQ(Colours(b, 0, W), std::set<TColor>{clRed});
  const std::set<TColor> right = Colours(b, W, 2 * W);
  EXPECT_TRUE(right.count(0x000000));  // fully covered strokes: alphaconst, whatever tras says
  EXPECT_TRUE(right.count(0xFFFFFF));  // around the text: alphaNotconst
  for (TColor c : right) EXPECT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c));

  TBitmap empty;
  pix.ConvertTextToBmp(empty, "", "DejaVu Sans", 0, clRed, 0, 0, -24, 0, 0, 0, 0, 255);
  int32_t gw = 0, gh = 0;
  pix.MakeText(probe, gw, gh, "", "DejaVu Sans", 0, clRed, 0, 0, -24, 0, 0, 0);
  EXPECT_GT(gw, 0);
  EXPECT_EQ(empty.Width(), 2 * gw);  // the margin only
}

// Only the part of a text that lands on the picture is drawn: that part is the same, pixel for
// pixel, as the text drawn whole on a picture that holds it all, upright or turned.
TEST(Pixlib, TextDrawnOnASmallPictureIsThePartOfTheWholeText) {
  Tmypix pix;
  for (const int32_t angle : {0, 30, -120}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    int32_t W = 0, H = 0;
    TBitmap whole;
    Fill(whole, 1, 1, 0);
    pix.MakeText(whole, W, H, "Zarvo Qg", "DejaVu Sans", fsItalic, clWhite, 0, 0, -60, 0, angle, 0);
    Fill(whole, W, H, 40);
    pix.MakeText(whole, W, H, "Zarvo Qg", "DejaVu Sans", fsItalic, clWhite, 0, 0, -60, 0, angle, 30);
    for (const auto& [px, py] : {std::pair{-17, -9}, std::pair{-W / 2, -H / 3}, std::pair{5, -H + 20}}) {
      TBitmap part;
      Fill(part, 37, 23, 40);
      int32_t w = 0, h = 0;
      pix.MakeText(part, w, h, "Zarvo Qg", "DejaVu Sans", fsItalic, clWhite, px, py, -60, 0, angle, 30);
      EXPECT_EQ(w, W);
      EXPECT_EQ(h, H);
      int wrong = 0;
      for (int32_t y = 0; y < part.Height(); ++y)
        for (int32_t x = 0; x < part.Width(); ++x) {
          const int32_t wx = x - px, wy = y - py;
          const TColor want = wx >= 0 && wx < W && wy >= 0 && wy < H ? whole.PixelColor(wx, wy) : RGB(40, 40, 40);
          wrong += part.PixelColor(x, y) != want;
        }
      EXPECT_EQ(wrong, 0) << "at " << px << ", " << py;
    }
  }
}

TEST(Pixlib, MakeTextBlendsByTransparencyAndClipsToThePicture) {
  Tmypix pix;
  TBitmap b;
  Fill(b, 80, 40, 200);
  int32_t W = 0, H = 0;
  pix.MakeText(b, W, H, "W", "DejaVu Sans", fsBold, clBlue, 2, 2, -30, 0, 0, 100);
  EXPECT_EQ(Colours(b, 0, 80), std::set<TColor>{0xC8C8C8});  // tras 100 changes nothing

  pix.MakeText(b, W, H, "W", "DejaVu Sans", fsBold, clBlue, 2, 2, -30, 0, 0, 0);
  EXPECT_TRUE(Colours(b, 0, 80).count(clBlue));  // covered pixels take the colour exactly

  TBitmap c;
  Fill(c, 30, 20, 200);
  pix.MakeText(c, W, H, "W", "DejaVu Sans", fsBold, clBlue, -10, -12, -30, 0, 0, 0);  // top-left part cut
  EXPECT_GT(Colours(c, 0, 30).size(), 1u);
  TBitmap d;
  Fill(d, 30, 20, 200);
  pix.MakeText(d, W, H, "W", "DejaVu Sans", fsBold, clBlue, 30, 0, -30, 0, 0, 0);
  EXPECT_EQ(Colours(d, 0, 30), std::set<TColor>{0xC8C8C8});

  // A turned text is drawn into a box of the turned size.
  int32_t W90 = 0, H90 = 0, W0 = 0, H0 = 0;
  pix.MakeText(d, W0, H0, "Wide text", "DejaVu Sans", 0, clBlue, 0, 0, -20, 0, 0, 0);
  pix.MakeText(d, W90, H90, "Wide text", "DejaVu Sans", 0, clBlue, 0, 0, -20, 0, 90, 0);
  EXPECT_GT(H90, W90);
  EXPECT_GT(W0, H0);
}
