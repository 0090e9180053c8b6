/*
 * Renders gradients into small in-memory 32-bit buffers and compares single bytes or whole buffers
 * with expected values. The index function and the dither matrix are checked on their own, and the
 * drawing test combines that index with the gradient's colour table to work out what a pixel must
 * hold. Buffers start from a known fill, so a byte that still has it shows a pixel left alone. The
 * random seed and the ParallelRendering switch are shared by the whole program, so the dithering
 * test sets them before the renders it compares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "effects/gradients/PrismaColorGradient.h"
#include "imaging/core/ProgramRandom.h"

namespace {

struct TBuffer {
  int32_t W, H;
  std::vector<uint8_t> Px;
  TBuffer(int32_t w, int32_t h, uint8_t fill = 0) : W(w), H(h), Px(static_cast<size_t>(w) * h * 4, fill) {}
  // The target points into Px without owning it, so the buffer must outlive the drawing. Rows are
  // packed, W * 4 bytes apart.
  TPrismaCustomColorGradient::TRenderTarget Target() { return {Px.data(), W * 4, {0, 0, W, H}}; }
  // There is no bounds check: x = W reads the first pixel of the next row. Byte 0 is blue, 2 is
  // red and 3 is alpha.
  const uint8_t* At(int32_t x, int32_t y) const { return &Px[(static_cast<size_t>(y) * W + x) * 4]; }
};

}  // namespace

TEST(PrismaGradientRender, StyleIndexes) {
  struct Case {
    const char* Name;
    TPrismaColorGradientStyle Style;
    // (u, w) is the pixel's offset from the start point and (dx, dy) the vector from start to end.
    // The diagonal case projects one on the other: (50 x 100 + 50 x 100) / 20000 = 0.5, and 0.5 x
    // 256 = 128.
    double u, w, dx, dy;
    int32_t Index;
  } cases[] = {
      {"linear start", pgsLinear, 0, 0, 255, 0, 0},
      {"linear 127", pgsLinear, 127, 0, 255, 0, 127},
      // 256 x 128 / 255 = 128.5019: rounds up.
      {"linear 128", pgsLinear, 128, 0, 255, 0, 129},
      {"linear end", pgsLinear, 255, 0, 255, 0, 255},
      {"linear before", pgsLinear, -40, 3, 255, 0, 0},
      {"linear beyond", pgsLinear, 400, 0, 255, 0, 255},
      {"linear vertical", pgsLinear, 7, 50, 0, 100, 128},
      {"linear diagonal", pgsLinear, 50, 50, 100, 100, 128},
      {"linear repetitive wraps", pgsLinearRepetitive, 255, 0, 255, 0, 0},
      {"linear repetitive before", pgsLinearRepetitive, -1, 0, 256, 0, 255},
      {"radial centre", pgsRadial, 0, 0, 30, 40, 0},
      {"radial at |D|", pgsRadial, 50, 0, 30, 40, 255},
      {"radial half", pgsRadial, 0, 25, 30, 40, 128},
      {"radial repetitive", pgsRadialRepetitive, 0, 75, 30, 40, 128},
      {"spherical at |D|", pgsSpherical, 0, 50, 30, 40, 255},
      {"spherical half", pgsSpherical, 0, 25, 30, 40, 85},  // arcsin(0.5) x 512 / pi
      {"polar on the axis", pgsPolar, 10, 0, 1, 0, 0},
      {"polar quarter", pgsPolar, 0, 10, 1, 0, 64},
      {"polar rotated with D", pgsPolar, -10, 0, 0, 1, 64},
      {"polar half", pgsPolar, -10, 0, 1, 0, 128},
      {"diamond corner", pgsDiamond, 0, 100, 100, 0, 255},
      {"diamond half", pgsDiamond, 25, 25, 100, 0, 128},
      {"tapered half", pgsTapered, 0, std::sqrt(5000.0), 100, 0, 128},
      {"star on its axis", pgsStar, 70, 70, 100, 0, 0},
      {"helical at centre", pgsHelicalClockwise, 0, 0, 100, 0, 0},
      {"helical half radius", pgsHelicalAntiClockwise, 50, 0, 100, 0, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(PrismaGradientIndex(c.Style, c.u, c.w, c.dx, c.dy), c.Index) << c.Name;
}

TEST(PrismaGradientRender, DitherMatrixIsAnOrderedPermutation) {
  const auto& D = PrismaDitherMatrix();
  // 256 distinct uint8_t values can only be 0 to 255, so no threshold is missing.
  EXPECT_EQ(std::set<uint8_t>(D.begin(), D.end()).size(), 256u);
  EXPECT_EQ(D[0], 0);
  // Entries go row by row, 16 to a row. The four lowest thresholds lie 8 apart in x, y or both,
  // which spreads them evenly over the tile.
  EXPECT_EQ(D[8 * 16 + 8], 1);
  EXPECT_EQ(D[8 * 16], 2);
  EXPECT_EQ(D[8], 3);
}

TEST(PrismaGradientRender, DrawWritesTheTableAndAlpha) {
  TPrismaColorGradient g({clRed, clBlue});
  TBuffer b(256, 2);
  g.Draw32(b.Target(), {0, 0}, {255, 0}, pgsLinear, 0, 1, 77);
  TPrismaColorArray t(256);
  g.Color().GetColors(t, 0, 1, true);
  for (int32_t x : {0, 100, 255}) {
    const uint8_t* p = b.At(x, 1);
    // x = 100 gives 100 x 256 / 255 = 100.39, so entry 100. The row passed as w has no effect
    // because the gradient runs horizontally.
    const uint32_t c = t[static_cast<size_t>(PrismaGradientIndex(pgsLinear, x, 1, 255, 0))];
    EXPECT_EQ(p[0], c & 255);
    EXPECT_EQ(p[2], (c >> 16) & 255);
    EXPECT_EQ(p[3], 77);
  }
  EXPECT_EQ(b.At(0, 0)[2], 255);  // red, in bitmap order
  // A clip rectangle limits the writing; an empty one writes nothing.
  TBuffer c(8, 8, 9);
  auto T = c.Target();
  // Right and bottom are exclusive: only (2, 2) and (3, 2) may change, so (2, 3) keeps the fill of
  // 9.
  T.ClipRect = {2, 2, 4, 3};
  g.Draw32(T, {0, 0}, {7, 0}, pgsLinear, 0, 1, 0);
  EXPECT_EQ(c.At(1, 2)[0], 9);
  EXPECT_NE(c.At(2, 2)[0], 9);
  EXPECT_EQ(c.At(2, 3)[0], 9);
  T.ClipRect = {4, 4, 4, 8};
  g.Draw32(T, {0, 0}, {7, 0}, pgsLinear, 0, 1, 0);
}

TEST(PrismaGradientRender, EqualPointsRenderAsOnePixelDown) {
  TPrismaColorGradient g({clBlack, clWhite});
  TBuffer a(6, 6), b(6, 6);
  // A vector of length zero has no direction and no radius to divide by, so it has to act as (0,
  // 1).
  g.Draw32(a.Target(), {2, 2}, {2, 2}, pgsRadial, 0, 1, 0);
  g.Draw32(b.Target(), {2, 2}, {2, 3}, pgsRadial, 0, 1, 0);
  EXPECT_EQ(a.Px, b.Px);
}

TEST(PrismaGradientRender, BlendByOpacityAndByMode) {
  // Both ends are the same red, so the expected bytes do not depend on the gradient index.
  TPrismaColorGradient g({0x0000FF, 0x0000FF});
  for (int32_t op : {0, 255}) {
    g.Opacity().Keys().Define({op, op}, 1);
    TBuffer b(4, 4, 40);
    g.Blend32(b.Target(), {0, 0}, {3, 0}, pgsLinear, 0, 1, 200);
    EXPECT_EQ(b.At(1, 1)[2], op == 0 ? 40 : 255) << op;
    EXPECT_EQ(b.At(1, 1)[0], op == 0 ? 40 : 0) << op;
    // Alpha is blended too: at opacity 0 it keeps the fill of 40 instead of taking the 200 passed
    // in.
    EXPECT_EQ(b.At(1, 1)[3], op == 0 ? 40 : 200) << op;
    TBuffer m(4, 4, 40);
    g.Blend32_Custom(0, m.Target(), {0, 0}, {3, 0}, pgsLinear, 0, 1, 0);
    EXPECT_EQ(m.At(2, 2)[2], op == 0 ? 40 : 255) << op;
    // Multiply darkens: 40 x 255 / 255 for red, 0 for the others.
    TBuffer mu(4, 4, 40);
    g.Blend32_Custom(3, mu.Target(), {0, 0}, {3, 0}, pgsLinear, 0, 1, 0);
    EXPECT_EQ(mu.At(2, 2)[0], op == 0 ? 40 : 0) << op;
  }
  // An unknown blend mode (a text file may hold any number) blends as Normal.
  TBuffer x(4, 4, 40);
  // The opacity is still 255 from the last pass of the loop, so Normal replaces the 40 with full
  // red.
  g.Blend32_Custom(999, x.Target(), {0, 0}, {3, 0}, pgsLinear, 0, 1, 0);
  EXPECT_EQ(x.At(2, 2)[2], 255);
}

TEST(PrismaGradientRender, DitheringAndThreadsKeepResults) {
  TPrismaColorGradient g({clBlack, clWhite});
  TBuffer plain(64, 40), dith(64, 40);
  g.Color().SetFrequency(2);  // no random step: dithering changes nothing
  g.Draw32(plain.Target(), {0, 0}, {63, 39}, pgsLinear, 0, 1, 0);
  g.DrawDithered32(dith.Target(), {0, 0}, {63, 39}, pgsLinear, 0, 1, 0);
  EXPECT_EQ(plain.Px, dith.Px);

  g.Color().SetFrequency(1);
  TBuffer one(64, 40), many(64, 40);
  TPrismaCustomColorGradient::ParallelRendering = false;
  SetRandSeed(1234);
  g.BlendDithered32_Custom(3, one.Target(), {0, 0}, {63, 39}, pgsRadial, 0, 1, 0);
  TPrismaCustomColorGradient::ParallelRendering = true;
  // The same seed as before leaves threading as the only difference between the two renders.
  SetRandSeed(1234);
  g.BlendDithered32_Custom(3, many.Target(), {0, 0}, {63, 39}, pgsRadial, 0, 1, 0);
  EXPECT_EQ(one.Px, many.Px);
  // The random steps come from each row's place: the same rows dithered again, whatever the
  // program drew meanwhile, are the same (a preview and Apply agree).
  TBuffer again(64, 40);
  Random(1000);
  g.BlendDithered32_Custom(3, again.Target(), {0, 0}, {63, 39}, pgsRadial, 0, 1, 0);
  EXPECT_EQ(again.Px, one.Px);
  TBuffer d(64, 40);
  g.DrawDithered32(d.Target(), {0, 0}, {63, 0}, pgsLinear, 0, 1, 0);
  TBuffer u(64, 40);
  g.Draw32(u.Target(), {0, 0}, {63, 0}, pgsLinear, 0, 1, 0);
  // If dithering did nothing at frequency 1, the comparisons above would pass without testing it.
  EXPECT_NE(d.Px, u.Px);
}

TEST(PrismaGradientRender, GrayscaleOpacityAndBitmaps) {
  TPrismaColorGradient g({clRed, clRed});
  g.Opacity().Keys().Define({0, 255}, 1);
  TBuffer b(256, 1);
  g.GrayscaleOpacity32(clWhite, clBlack, b.Target(), {0, 0}, {255, 0}, pgsLinear, false, 0, 1);
  EXPECT_EQ(b.At(0, 0)[0], 255);
  EXPECT_LT(b.At(255, 0)[0], 5);

  // 24-bit bitmaps are written in place, colour bytes only.
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(10, 3);
  g.Opacity().Keys().Define({255, 255}, 1);
  // The clip rectangle runs to x = 20 on a bitmap 10 wide, so the drawing has to stop at the
  // bitmap's edge. Bottom 2 is exclusive, which leaves row 2 white.
  g.Draw(bmp, {2, 0, 20, 2}, {0, 0}, {9, 0}, pgsLinear, false, 0, 1);
  EXPECT_EQ(bmp.PixelColor(1, 0), clWhite);  // outside the clip rectangle: as it was
  EXPECT_EQ(bmp.PixelColor(5, 1), clRed);
  EXPECT_EQ(bmp.PixelColor(5, 2), clWhite);
}
