#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PxBitRuns.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxProcGeometry.h"

TEST(ColorHelpers, PackingNumbersAndModels) {
  EXPECT_EQ(ColorSwapRedBlue(0x00112233), 0x00332211u);
  EXPECT_EQ(ColorSwapRedBlue(0xFF112233), 0x00332211u);
  EXPECT_EQ(RGBToColorValue(0x11, 0x22, 0x33), 0x00332211u);
  EXPECT_EQ(PackFourBytes(1, 2, 3, 4), 0x04030201u);
  EXPECT_TRUE(SameRGB(0xAA123456, 0x00123456));
  EXPECT_EQ(PackedRGBToGray(0x00FF0000), 255 * 21 / 100);
  EXPECT_EQ(ClampInt(5, 10, 20), 10);
  EXPECT_EQ(ClampInt(25, 10, 20), 20);
  EXPECT_EQ(ClampWord(70000), 65535);
  EXPECT_EQ(CeilingToInt(-1.5), -1);
  EXPECT_EQ(FloorToInt(-1.5), -2);
  EXPECT_EQ(CeilingToInt(2.0), 2);
  EXPECT_EQ(FloorToInt(2.0), 2);
  int32_t x1 = 5, y1 = 1, x2 = 2, y2 = 9;
  OrderRectCorners(x1, y1, x2, y2);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(x2, 5);

  struct THsv {
    uint32_t packed;
    int32_t h, s, v;
  };
  for (const THsv& c : {THsv{0xFF0000, 0, 99, 99}, THsv{0x0000FF, 240, 99, 99}, THsv{0x00FF00, 120, 99, 99},
                        THsv{0x808080, 0, 0, 50}}) {
    int32_t h, s, v;
    RGBToHSV99(h, s, v, c.packed);
    EXPECT_EQ(h, c.h) << std::hex << c.packed;
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(v, c.v);
  }
  TRGB out;
  HSV99ToRGB(out, 240, 99, 99);
  EXPECT_EQ(out, (TRGB{255, 0, 0}));
  HSV99ToRGB(out, 400, 120, -3);  // wrapped and limited
  EXPECT_EQ(out, (TRGB{0, 0, 0}));
  // HSL there and back for a few colours.
  for (uint32_t c : {0x123456u, 0xFF8000u, 0x00FFFFu, 0x7F7F7Fu, 0x010203u}) {
    double h, s, l;
    RGBToHSLValues(c, h, s, l);
    HSLValuesToRGB(out, h, s, l);
    EXPECT_EQ(PackRGB(out), c) << std::hex << c;
  }
  double h, s, l;
  RGBToHSLValues(0x0000FF, h, s, l);
  EXPECT_DOUBLE_EQ(h, 2.0 / 3);
  EXPECT_DOUBLE_EQ(l, 0.5);

  // Nearest palette entry: the first of two equally near ones; 0 for an empty palette.
  const TRGB pal[] = {TRGB{0, 0, 20}, TRGB{0, 0, 10}, TRGB{0, 0, 0}};  // red 20, 10, 0
  EXPECT_EQ(NearestPaletteIndex(pal, 3, 0x0F0000), 0);
  EXPECT_EQ(NearestPaletteIndex(pal, 3, 0x0A0000), 1);
  EXPECT_EQ(NearestPaletteIndex(pal, 3, 0x000001), 2);
  EXPECT_EQ(NearestPaletteIndex(pal, 0, 0x050000), 0);
  // The 1-bit expansion table: bit 7 first.
  EXPECT_EQ(Px1BitExpansionTable[0x80][0], 255);
  EXPECT_EQ(Px1BitExpansionTable[0x80][3], 0);
  EXPECT_EQ(Px1BitExpansionTable[0x01][23], 255);
}

TEST(ColorHelpers, QuarterTurnsFlipsAndComparisonOfEveryFormat) {
  const TPxPixelFormat all[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat f : all)
    for (const auto& [w, h] : {std::pair{13, 5}, std::pair{1, 7}, std::pair{7, 1}, std::pair{1, 1}}) {
      auto src = RandomPicture(w, h, f, uint32_t(w * 31 + h));
      TPxBitmap cw, ccw;
      Rotate90Clockwise24(src.get(), &cw);
      Rotate90CounterClockwise8(src.get(), &ccw);
      ASSERT_EQ(cw.Width(), h);
      ASSERT_EQ(cw.Height(), w);
      ASSERT_EQ(cw.PixelFormat(), f);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // Clockwise: row x holds column x from the last row up.
          ASSERT_EQ(cw.GetPixels(h - 1 - y, x), src->GetPixels(x, y)) << int(f) << " " << w << "x" << h;
          ASSERT_EQ(ccw.GetPixels(y, w - 1 - x), src->GetPixels(x, y)) << int(f);
        }
      // Padding is never left unfilled: two turns of one picture compare equal byte for byte.
      TPxBitmap cw2;
      Rotate90Clockwise24(src.get(), &cw2);
      EXPECT_TRUE(PxCompareBitmaps(&cw, &cw2)) << int(f);
      // Flipping twice restores, padding included; a 1-bit row 13 wide mirrors 13 pixels.
      TPxBitmap flipped(src.get());
      FlipPxBitmap(&flipped, fdHorizontal);
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(flipped.GetPixels(x, 0), src->GetPixels(w - 1 - x, 0)) << int(f);
      FlipPxBitmap(&flipped, fdHorizontal);
      FlipPxBitmap(&flipped, fdVertical);
      FlipPxBitmap(&flipped, fdVertical);
      EXPECT_TRUE(PxCompareBitmaps(&flipped, src.get())) << int(f);
    }
  // Pictures that differ only in row padding are reported different.
  TPxBitmap a(3, 2, px24RGB), b(3, 2, px24RGB);
  a.Fill(0);
  b.Fill(0);
  EXPECT_TRUE(PxCompareBitmaps(&a, &b));
  static_cast<uint8_t*>(b.GetScanLine(1))[10] = 1;
  EXPECT_FALSE(PxCompareBitmaps(&a, &b));
  // The transparent pixels take the colour.
  a.AlphaChannel()->Fill(255);
  a.SetAlpha(1, 1, 0);
  SetColorWhereTransparent(&a, 0x112233);
  EXPECT_EQ(a.GetPixels_px24RGB(1, 1), (TRGB{0x33, 0x22, 0x11}));
  EXPECT_EQ(a.GetPixels_px24RGB(0, 1), (TRGB{0, 0, 0}));
}

TEST(BitRows, RunsInversionAndDIBs) {
  // 5 bits from source bit 6 to destination bit 3: bits 0..2 and 8 onwards keep their values.
  const uint8_t src[2] = {0b00000011, 0b11100000};
  for (int pass = 0; pass < 2; ++pass) {
    uint8_t dst[2] = {0b10100000, 0b01111111};
    if (pass == 0)
      CopyBitRun(dst, src, 3, 2, 5, 6);
    else
      CopyBitsOneByOne(dst, src, 3, 5, 6);
    EXPECT_EQ(dst[0], 0b10111111) << pass;
    EXPECT_EQ(dst[1], 0b01111111) << pass;
  }
  uint8_t buf[3] = {0, 0xF0, 0xFF};
  InvertBytes(buf, 3);
  EXPECT_EQ(buf[1], 0x0F);
  TPxBitmap one(9, 2, px1g);
  one.Fill(0);
  InvertBitmapBits(&one);
  EXPECT_TRUE(one.GetPixels_px1g(8, 1));

  // A 1-bit picture's DIB: black and white table, rows from bit x1 of the source.
  TPxBitmap bits(20, 3, px1g);
  bits.Fill(0);
  bits.SetPixels_px1g(5, 2, true);
  const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(&bits, 5, 0, 13, 0, 96, 96);
  ASSERT_EQ(dib.size(), 44u + 8 + 4 * 3);
  EXPECT_EQ(dib[40] | dib[41] | dib[42] | dib[43], 0);  // the table right after the header
  EXPECT_EQ(dib[44] & dib[45] & dib[46] & dib[47], 0xFF);
  EXPECT_EQ(dib[48], 0x80);  // bottom row first: picture row 2, its pixel 5 first
  // Drawn back into a DIB bitmap of 1 bit; a 32-bit bit-field DIB from its masks.
  TPxDibbitmap d;
  EXPECT_EQ(DrawDIBToDibbitmap(dib.data(), dib.size(), &d), 1);
  EXPECT_EQ(d.Width(), 8);
  EXPECT_EQ(static_cast<uint8_t*>(d.GetScanLine(2))[0], 0x80);
  std::vector<uint8_t> bf(40 + 12 + 4, 0);
  bf[0] = 40, bf[4] = 1, bf[8] = 1, bf[12] = 1, bf[14] = 32, bf[16] = 3;
  const uint32_t masks[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red low, blue high
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) bf[40 + 4 * i + k] = uint8_t(masks[i] >> (8 * k));
  bf[52] = 200, bf[53] = 100, bf[54] = 50;
  TPxDibbitmap d32;
  EXPECT_EQ(DrawDIBToDibbitmap(bf.data(), bf.size(), &d32), 32);
  const auto* px = static_cast<uint8_t*>(d32.GetScanLine(0));
  EXPECT_EQ(px[2], 200);  // red
  EXPECT_EQ(px[0], 50);   // blue
  std::vector<uint8_t> cut(bf.begin(), bf.end() - 2);
  EXPECT_EQ(DrawDIBToDibbitmap(cut.data(), cut.size(), &d32), 0);
}
