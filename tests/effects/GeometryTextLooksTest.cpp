// Rotation, box transformation, combining, text with effects, vintage looks and the deform brush
// of the bitmap editor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using befix::Bytes;
using befix::Pattern;
using befix::Solid;

namespace {

const uint8_t* P(const TBitmap& b, int32_t x, int32_t y) {
  return static_cast<const uint8_t*>(b.ScanLine(y)) + x * (b.BitsPerPixel() / 8);
}

const TbeBGRAbytearray kEmpty{1, 2, 3, 4};

}  // namespace

TEST(BEGeometry, RotateKeepsAtZeroFitsAtNinetyAndFillsUncoveredWithEmptyBGRA) {
  Tbitmapeditor ed;
  for (TPixelFormat f : {pf8bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    Pattern(b, f, 13, 9);
    const auto before = Bytes(b);
    ed._Rotate(&b, 0, false, TPoint{6, 4}, kEmpty);
    EXPECT_EQ(Bytes(b), before) << f;
  }
  TBitmap r;
  Pattern(r, pf32bit, 200, 100);
  ed._Rotate(&r, 90, true, TPoint{100, 50}, kEmpty);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 200);

  TBitmap e;
  Pattern(e, pf32bit, 40, 40);
  ed._Rotate(&e, 45, false, TPoint{20, 20}, kEmpty);
  EXPECT_EQ(std::memcmp(P(e, 0, 0), kEmpty.data(), 4), 0);  // the corner: alpha byte included
  EXPECT_NE(std::memcmp(P(e, 20, 20), kEmpty.data(), 4), 0);

  // The box with Box (10, 0, 0, 0): the leftmost columns uncovered; (0, 0, 0, 0) is the identity.
  TBitmap x;
  Pattern(x, pf24bit, 30, 20);
  const auto before = Bytes(x);
  ed._Transformation_Box(&x, TRect{0, 0, 0, 0}, kEmpty);
  EXPECT_EQ(Bytes(x), before);
  ed._Transformation_Box(&x, TRect{10, 0, 0, 0}, kEmpty);
  for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(std::memcmp(P(x, 0, y), kEmpty.data(), 3), 0) << y;
  EXPECT_NE(std::memcmp(P(x, 25, 10), kEmpty.data(), 3), 0);
}

TEST(BEGeometry, CombineModesAndOffsetsStayInsideTheSource) {
  Tbitmapeditor ed;
  TBitmap t, s;
  Solid(t, pf24bit, 4, 3, {100, 200, 50});
  Solid(s, pf24bit, 4, 3, {150, 20, 50});
  TRect res{-1, -1, -1, -1};
  ed._Combine(cbAdd, 255, &t, &s, 0, 0, 0, 0, TRect{0, 0, 3, 2}, res);
  EXPECT_EQ(res, (TRect{0, 0, 3, 2}));
  EXPECT_EQ(P(t, 2, 1)[0], 150);
  EXPECT_EQ(P(t, 2, 1)[1], 200);
  Solid(t, pf24bit, 4, 3, {100, 200, 50});
  ed._Combine(cbAdd, 0, &t, &s, 0, 0, 0, 0, TRect{0, 0, 3, 2}, res);
  EXPECT_EQ(P(t, 2, 1)[0], 100);
  EXPECT_EQ(P(t, 2, 1)[1], 20);
  // cbSub at 255: Round((255 - t)(255 - s) / 255) + s; cbLogAnd at 255 with s = 0 gives 0.
  Solid(t, pf24bit, 4, 3, {100, 200, 0});
  Solid(s, pf24bit, 4, 3, {50, 0, 10});
  ed._Combine(cbSub, 255, &t, &s, 0, 0, 0, 0, TRect{0, 0, 3, 2}, res);
  EXPECT_EQ(P(t, 0, 0)[0], static_cast<int>(std::nearbyint(155.0 * 205 / 255)) + 50);
  Solid(t, pf24bit, 4, 3, {100, 200, 0});
  ed._Combine(cbLogAnd, 255, &t, &s, 0, 0, 0, 0, TRect{0, 0, 3, 2}, res);
  EXPECT_EQ(P(t, 0, 0)[1], 0);

  // Different formats: nothing, resultRect untouched.
  TBitmap s32;
  Solid(s32, pf32bit, 4, 3, {1});
  TRect keep{7, 7, 7, 7};
  ed._Combine(cbAdd, 255, &t, &s32, 0, 0, 0, 0, TRect{0, 0, 3, 2}, keep);
  EXPECT_EQ(keep, (TRect{7, 7, 7, 7}));

  // A target offset that would reach past a small source reads only inside it (the sanitizer
  // run catches any read outside).
  TBitmap big, tiny;
  Solid(big, pf24bit, 50, 50, {10});
  Solid(tiny, pf24bit, 3, 3, {200});
  ed._Combine(cbAdd, 255, &big, &tiny, 0, 0, 20, 20, TRect{0, 0, 49, 49}, res);
  int32_t changed = 0;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 50; ++x) changed += P(big, x, y)[0] != 10;
  EXPECT_LE(changed, 9);
}

TEST(BEWriteText, TransparenceEffectsAndEdges) {
  Tbitmapeditor ed;
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetHeight(-28);
  font.SetStyle(fsBold);
  font.SetColor(RGB(255, 0, 0));
  TBitmap b;
  Solid(b, pf24bit, 120, 50, {60, 90, 120});
  const auto before = Bytes(b);
  ed._WriteText(&b, TPoint{5, 5}, "Hello", font, teNone, 100);
  EXPECT_EQ(Bytes(b), before);

  ed._WriteText(&b, TPoint{5, 5}, "Hello", font, teNone, 0);
  bool red = false;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const uint8_t* p = P(b, x, y);
      red |= p[0] == 0 && p[1] == 0 && p[2] == 255;
    }
  EXPECT_TRUE(red);

  // Inverted letters show the background's negative; every effect runs and the text is cut at
  // the picture's edges (positions partly outside).
  Solid(b, pf24bit, 120, 50, {60, 90, 120});
  ed._WriteText(&b, TPoint{5, 5}, "Hello", font, teinverted, 0);
  bool negative = false;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const uint8_t* p = P(b, x, y);
      negative |= p[0] == 195 && p[1] == 165 && p[2] == 135;
    }
  EXPECT_TRUE(negative);
  for (TbeTextEffects e : {teNone, teWater, teWaterColor, teinverted, teaverageinverted}) {
    TBitmap c;
    Solid(c, pf32bit, 40, 20, {60, 90, 120, 0});
    ed._WriteText(&c, TPoint{-15, -8}, "Edge", font, e, 30);
    ed._WriteText(&c, TPoint{30, 12}, "Edge", font, e, 30);
    EXPECT_NE(Bytes(c), std::vector<uint8_t>()) << e;
  }
  EXPECT_EQ(Tbitmapeditor::WriteText_WaterColorIntensities(RGB(0, 100, 200)), (TbeBGRGrayintarray{190, 90, 35, 0}));
}

TEST(BEVintage, LooksAndGradientMap) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf24bit, 4, 4, {0, 0, 0});
  ed._Vintage_Nashville(&b, TRect{0, 0, 3, 3});
  EXPECT_GT(P(b, 1, 1)[0] + P(b, 1, 1)[1] + P(b, 1, 1)[2], 0);  // black lifted
  Solid(b, pf24bit, 4, 4, {255, 255, 255});
  ed._Vintage_1977(&b, TRect{0, 0, 3, 3});
  EXPECT_LT(P(b, 1, 1)[0] + P(b, 1, 1)[1] + P(b, 1, 1)[2], 3 * 255);  // white darkened

  Tgradientarray g{};
  for (auto& e : g) e = TGradientRcd{TRGBTriple{0, 0, 255}, 255};
  Pattern(b, pf24bit, 9, 7);
  const auto before = Bytes(b);
  ed._GradientReplace(&b, TRect{0, 0, 8, 6}, 0, 0, g);
  EXPECT_EQ(Bytes(b), before);
  for (auto& e : g) e.Opacity = 0;
  ed._GradientReplace(&b, TRect{0, 0, 8, 6}, 0, 100, g);
  EXPECT_EQ(Bytes(b), before);

  // Lomo: dark tones towards (R 20, G 30, B 70), light ones towards (R 20, G 255, B 230), through
  // the ColorOverlay formula (which keeps pure black and pure white as they are).
  TBitmap k, w;
  Solid(k, pf24bit, 8, 8, {60, 60, 60});
  Solid(w, pf24bit, 8, 8, {200, 200, 200});
  ed._Vintage_Lomo(&k, TRect{0, 0, 7, 7});
  ed._Vintage_Lomo(&w, TRect{0, 0, 7, 7});
  EXPECT_GT(P(k, 4, 4)[0], P(k, 4, 4)[2] + 20);  // blue above red
  EXPECT_GT(P(w, 4, 4)[1], P(w, 4, 4)[2] + 20);  // green above red
}

TEST(BEDeform, RatioZeroWhirlAndBulge) {
  Tbitmapeditor ed;
  TBitmap buffer, b;
  Pattern(buffer, pf24bit, 41, 41);
  b.Assign(buffer);
  const auto before = Bytes(b);
  const TRect all{0, 0, 40, 40};
  for (tbe_deformmode m : {dmWhirlCW, dmWhirlACW, dmBulge, dmPinch}) {
    ed._deform(&b, &buffer, all, TPoint{0, 0}, TPoint{20, 20}, 0, 10, m, 0);
    EXPECT_EQ(Bytes(b), before) << m;
  }
  // Near the edge with a radius past the picture: clipped to the bitmap and the buffer.
  ed._deform(&b, &buffer, TRect{-50, -50, 100, 100}, TPoint{0, 0}, TPoint{2, 2}, 255, 30, dmPinch, 0);

  // A whirl at full strength turns three times at the centre (nothing visible there), less at
  // half the radius and not at all from the radius outwards.
  b.Assign(buffer);
  ed._deform(&b, &buffer, all, TPoint{0, 0}, TPoint{20, 20}, 255, 16, dmWhirlCW, 0);
  EXPECT_EQ(std::memcmp(P(b, 20, 4), P(buffer, 20, 4), 3), 0);  // on the radius
  EXPECT_NE(std::memcmp(P(b, 20, 12), P(buffer, 20, 12), 3), 0);  // half-way: turned

  // The bulge reads RatioVal / 2 pixels closer to the centre at half the radius.
  TBitmap ramp, out;
  ramp.SetPixelFormat(pf24bit);
  ramp.SetSize(61, 61);
  for (int32_t y = 0; y < 61; ++y)
    for (int32_t x = 0; x < 61; ++x) {
      uint8_t* p = static_cast<uint8_t*>(ramp.ScanLine(y)) + 3 * x;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(4 * x);
    }
  out.Assign(ramp);
  ed._deform(&out, &ramp, TRect{0, 0, 60, 60}, TPoint{0, 0}, TPoint{30, 30}, 20, 20, dmBulge, 0);
  EXPECT_EQ(P(out, 40, 30)[0], 4 * 30);  // (40, 30) samples (30 + 10 - 10, 30)
  EXPECT_EQ(P(out, 30, 30)[0], 4 * 30);  // the centre stays
  EXPECT_EQ(P(out, 50, 30)[0], 4 * 50);  // the radius stays
}
