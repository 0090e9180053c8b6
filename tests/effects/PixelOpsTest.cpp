/*
 * Runs the pixel operations of Tbitmapeditor on small bitmaps built in memory and compares the
 * outcome with worked numbers, a saved copy or the editor's own single-pixel functions. The editor
 * writes into the bitmap it is given, so a test that needs the old values copies them first. A
 * pixel's bytes run blue, green, red and, at 32 bits, a fourth that is expected to survive.
 * Rectangles include their right and bottom edges. Many steps go on from the picture the step
 * before left, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/ColorSpaces.h"

using namespace befix;

TEST(BitmapEditorAppliers, TablesOnChannelsLuminanceAndMixes) {
  Tbitmapeditor ed;
  TbeLUT id, neg, half;
  ed.GenerateNoChangeLUT(id);
  for (size_t i = 0; i < 256; ++i) {
    neg[i] = static_cast<uint8_t>(255 - i);
    half[i] = static_cast<uint8_t>(i / 2);
  }
  TBitmap b, o;
  Pattern(b, pf32bit, 9, 7);
  o.Assign(b);
  ed._ApplyLUT1x1toGray(id, &b, Whole(b));
  EXPECT_EQ(Bytes(b), Bytes(o));
  ed._ApplyLUT1x1toGray(neg, &b, Whole(b));
  EXPECT_EQ(Px(b, 3, 3)[0], 255 - Px(o, 3, 3)[0]);
  EXPECT_EQ(Px(b, 3, 3)[3], Px(o, 3, 3)[3]);  // alpha stays

  // Luminance work acts on 32-bit layers like on 24-bit pictures, alpha untouched.
  TBitmap b24, b32;
  Solid(b24, pf24bit, 3, 3, {40, 120, 200});
  Solid(b32, pf32bit, 3, 3, {40, 120, 200, 77});
  ed._ApplyLUT1x1toLum(half, &b24, Whole(b24));
  ed._ApplyLUT1x1toLum(half, &b32, Whole(b32));
  // ScaleRGBByRatio works on these variables in place. After it they hold the expected result, not
  // the input, and the check of lum[0] further down relies on that.
  uint8_t R = 200, G = 120, B = 40;
  const uint8_t l = RGBToMixedLum(R, G, B);
  ScaleRGBByRatio(R, G, B, half[l], l);
  EXPECT_EQ((std::array<int, 3>{Px(b24, 1, 1)[0], Px(b24, 1, 1)[1], Px(b24, 1, 1)[2]}), (std::array<int, 3>{B, G, R}));
  EXPECT_EQ(std::vector<uint8_t>(Px(b32, 1, 1), Px(b32, 1, 1) + 3), std::vector<uint8_t>(Px(b24, 1, 1), Px(b24, 1, 1) + 3));
  EXPECT_EQ(Px(b32, 1, 1)[3], 77);
  ed._ApplyLUT1x1toMixedGrayLum(half, &b32, Whole(b32), 50);
  EXPECT_EQ(Px(b32, 2, 2)[3], 77);
  // 8- and 16-bit pictures have no luminance.
  for (TPixelFormat f : {pf8bit, pf16bit}) {
    TBitmap g;
    Pattern(g, f, 5, 5);
    const auto before = Bytes(g);
    ed._ApplyLUT1x1toLum(half, &g, Whole(g));
    ed._ApplyLUT1x1toMixedGrayLum(half, &g, Whole(g), 50);
    EXPECT_EQ(Bytes(g), before);
  }
  // Black stays black; the mix's ends are the pure remaps.
  const TbeBGRAbytearray black = ed.GetMixedGrayLum_NewValue({0, 0, 0, 0}, neg, 100, 3);
  EXPECT_EQ(black[2], 0);
  const TbeBGRAbytearray p{40, 120, 200, 0};
  // A mix of 0 puts each channel through the table by itself: 40 becomes 20 and 200 becomes 100. A
  // mix of 100 scales all three by one luminance ratio.
  const TbeBGRAbytearray chan = ed.GetMixedGrayLum_NewValue(p, half, 0, 3);
  EXPECT_EQ(chan[0], 20);
  EXPECT_EQ(chan[2], 100);
  const TbeBGRAbytearray lum = ed.GetMixedGrayLum_NewValue(p, half, 100, 3);
  EXPECT_EQ(lum[0], B);

  // The whole-picture mix gives each pixel what GetMixedGrayLum_NewValue gives it, over many
  // colours (grays, dark pixels of luminance 0), tables and mixes.
  {
    TBitmap many;
    many.SetPixelFormat(pf24bit);
    many.SetSize(256, 96);
    uint32_t seed = 99;
    for (int32_t y = 0; y < many.Height(); ++y)
      for (int32_t x = 0; x < many.Width(); ++x) {
        uint8_t* q = Px(many, x, y);
        for (int32_t c = 0; c < 3; ++c) {
          // The fixed seed and the 32-bit wraparound give the same colours on every run. The top
          // byte is used because the low bits of such a generator repeat quickly.
          seed = seed * 1664525u + 1013904223u;
          // Rows 0 to 7 are gray ramps, one level for each of the 256 columns. Rows 8 to 15 hold
          // channels of 0 to 3, for luminances at or near 0. The rest spreads over the whole
          // range.
          q[c] = y < 8 ? static_cast<uint8_t>(x) : y < 16 ? static_cast<uint8_t>((seed >> 24) % 4) : static_cast<uint8_t>(seed >> 24);
        }
      }
    TbeLUT curve;
    // Level 0 becomes 3 and level 255 would become 258. The min holds it at 255, since converting
    // a double beyond the byte's range is undefined.
    for (size_t i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(std::min(255.0, 255.0 * std::pow(i / 255.0, 0.6) + 3));
    for (const TbeLUT* t : {&half, &neg, &curve})
      for (int32_t mix : {0, 37, 50, 100}) {
        TBitmap got;
        got.Assign(many);
        ed._ApplyLUT1x1toMixedGrayLum(*t, &got, Whole(got), mix);
        int32_t wrong = 0;
        for (int32_t y = 0; y < many.Height(); ++y)
          for (int32_t x = 0; x < many.Width(); ++x) {
            const uint8_t* q = Px(many, x, y);
            const TbeBGRAbytearray n = ed.GetMixedGrayLum_NewValue({q[0], q[1], q[2], 0}, *t, mix, 3);
            const uint8_t* r = Px(got, x, y);
            wrong += r[0] != n[0] || r[1] != n[1] || r[2] != n[2];
          }
        EXPECT_EQ(wrong, 0) << "mix " << mix;
      }
  }

  // Four identity tables with preserved luminance leave the picture as it is.
  TBitmap gray;
  Pattern(gray, pf24bit, 8, 6);
  o.Assign(gray);
  ed._ApplyLUTs1x1toBGRGray({id, id, id, id}, &gray, Whole(gray), false, true);
  EXPECT_EQ(Bytes(gray), Bytes(o));

  TBitmap c;
  Pattern(c, pf24bit, 8, 6);
  o.Assign(c);
  ed._ApplyCoefs(&c, Whole(c), {1, 1, 1, 1}, false);
  EXPECT_EQ(Bytes(c), Bytes(o));
  // Products stop at 255 and do not wrap: 100 becomes 200, but 200 becomes 255.
  ed._ApplyCoefs(&c, Whole(c), {2, 2, 2, 0}, false);
  for (size_t i = 0; i < Bytes(c).size(); ++i)
    EXPECT_EQ(Bytes(c)[i], std::min(255, 2 * Bytes(o)[i])) << i;

  // Curves: lists of fewer than two points leave their channel alone.
  Pattern(c, pf24bit, 8, 6);
  ed._ApplyCurvesbyPoints(&c, Whole(c), {}, {}, {}, {}, false);
  // The point (9, 1) lies off the diagonal, so a channel that used it would show a change.
  ed._ApplyCurvesbyPoints(&c, Whole(c), {{3, 3}}, {{9, 1}}, {{0, 0}}, {{1, 1}}, false);
  EXPECT_EQ(Bytes(c), Bytes(o));
  // Only a master function with luminance mode: the master applier's result.
  TBitmap f1, f2;
  Pattern(f1, pf24bit, 6, 6);
  Pattern(f2, pf24bit, 6, 6);
  const TbeLUTFunction curve = [](float x) { return x * 0.8f + 20; };
  ed._ApplyCurvesbyFunction(&f1, Whole(f1), nullptr, nullptr, nullptr, curve, true);
  TbeLUT m;
  ed.GetLUTFromFunction(m, curve);
  ed._ApplyLUT1x1toMaster_Default(m, &f2, Whole(f2), true);
  EXPECT_EQ(Bytes(f1), Bytes(f2));
}

TEST(BitmapEditorAdjustments, IdentitiesAndKnownResults) {
  Tbitmapeditor ed;
  int32_t calls = 0;
  ed.SetOnprogress([&](TObject*, int32_t) { ++calls; });
  TBitmap b, o;
  Pattern(b, pf24bit, 12, 9);
  o.Assign(b);
  const TRect all = Whole(b);
  // Neutral amounts, such as two equal gamma values or a saturation change of 0, must return
  // before any progress is reported, which the counter checks. The 40 in the fourth place of
  // _RGBColorBalance does not count as a change here.
  ed._ChangeGamma(&b, all, 1.2f, 1.2f);
  ed._ChangeBrightness(&b, all, 0, bmAll);
  ed._ChangeContrast(&b, all, 127, 0);
  ed._ChangeSaturation(&b, all, 0);
  ed._ChangeShadowsHilights(&b, all, 0, 0, true);
  ed._UnlinearContrast(&b, all, 0, false);
  ed._RGBColorBalance(&b, all, {0, 0, 0, 40}, bmAll);
  ed._ChangeChannelsIntensities(&b, all, {0, 0, 0, 0}, bmAll);
  EXPECT_EQ(calls, 0);
  // At least one of these two does report progress with neutral amounts, yet together they give
  // back the same bytes.
  ed._ChangeGammaInt(&b, all, 0);
  ed._NewRGBColorBalance(&b, all, {}, {}, {}, {});
  EXPECT_EQ(Bytes(b), Bytes(o));
  EXPECT_GT(calls, 0);

  ed._RGBChannels(&b, all, {0, 0, 300, 0}, false);
  EXPECT_EQ(Px(b, 5, 5)[2], 255);
  EXPECT_EQ(Px(b, 5, 5)[1], Px(o, 5, 5)[1]);

  TBitmap g8;
  Pattern(g8, pf8bit, 5, 5);
  const auto g8b = Bytes(g8);
  ed._RGBColorBalance(&g8, Whole(g8), {20, 0, -10, 0}, bmShadows);
  ed._grayscale(&g8, Whole(g8));  // colour formats only
  EXPECT_EQ(Bytes(g8), g8b);

  for (TPixelFormat f : {pf24bit, pf32bit}) {
    TBitmap s;
    Solid(s, f, 3, 3, {10, 100, 200, 5});
    // Losing all saturation yields the plain mean, (10 + 100 + 200) / 3 = 103 rounded down; the
    // weights of the _grayscale check would give about 123. A 24-bit pixel has no fourth byte, so
    // 5 stands in for it.
    ed._ChangeSaturation_RGB(&s, Whole(s), {-100, -100, -100, 0}, false);
    EXPECT_EQ((std::array<int, 4>{Px(s, 1, 1)[0], Px(s, 1, 1)[1], Px(s, 1, 1)[2], f == pf32bit ? Px(s, 1, 1)[3] : 5}),
              (std::array<int, 4>{103, 103, 103, 5}));
  }
  TBitmap lab;
  Pattern(lab, pf24bit, 10, 10);
  const auto labBefore = Bytes(lab);
  ed._ChangeSaturation_LAB(&lab, Whole(lab), 0, 0, false);
  for (size_t i = 0; i < labBefore.size(); ++i) EXPECT_NEAR(Bytes(lab)[i], labBefore[i], 1) << i;
  // Vivacity: a grey pixel (saturation 0) takes the full change, a fully saturated one keeps its
  // old value; a pixel of saturation s/255 between them.
  TBitmap viv;
  Solid(viv, pf32bit, 3, 1, {100, 100, 100, 9});
  Px(viv, 1, 0)[0] = 0;  // (0, 100, 100): saturation 1
  Px(viv, 2, 0)[0] = 50;  // (50, 100, 100): saturation 0.5
  TBitmap plain;
  plain.Assign(viv);
  // plain shows the full change, so the half-saturated pixel is checked from both sides: its blue
  // may neither stay at 50 nor reach the value it has here.
  ed._ChangeSaturation_RGB(&plain, Whole(plain), {-100, -100, -100, 0}, false);
  ed._ChangeSaturation_RGB(&viv, Whole(viv), {-100, -100, -100, 0}, true);
  EXPECT_EQ(Px(viv, 1, 0)[0], 0);
  EXPECT_EQ(Px(viv, 1, 0)[3], 9);
  EXPECT_NE(Px(viv, 2, 0)[0], Px(plain, 2, 0)[0]);
  EXPECT_NE(Px(viv, 2, 0)[0], 50);
  TBitmap vivLab;
  vivLab.Assign(lab);
  ed._ChangeSaturation_LAB(&vivLab, Whole(vivLab), 50, 50, true);
  EXPECT_NE(Bytes(vivLab), Bytes(lab));

  TBitmap ends;
  Solid(ends, pf24bit, 2, 1, {0});
  Px(ends, 1, 0)[0] = Px(ends, 1, 0)[1] = Px(ends, 1, 0)[2] = 255;
  for (int32_t amt : {-500, -100, 100, 500}) {
    ed._ChangeBrightness_NoClipping(&ends, Whole(ends), amt, bmAll);
    EXPECT_EQ(Px(ends, 0, 0)[0], 0);
    EXPECT_EQ(Px(ends, 1, 0)[2], 255);
  }
  // Per-call colour balance amounts: a pass with blue shadows, then a neutral pass that keeps the
  // result (nothing of the first call's amounts lingers).
  TBitmap cb1, cb2;
  Pattern(cb1, pf24bit, 8, 8);
  ed._NewRGBColorBalance(&cb1, Whole(cb1), {30, 0, 0, 0}, {0, 10, 0, 0}, {}, {0, 0, 5, 0});
  cb2.Assign(cb1);
  Tbitmapeditor other;
  other._NewRGBColorBalance(&cb2, Whole(cb2), {}, {}, {}, {});
  EXPECT_EQ(Bytes(cb1), Bytes(cb2));
  EXPECT_NE(Bytes(cb1), Bytes(o));
}

TEST(BitmapEditorBlends, PlacementRectangleAndModes) {
  Tbitmapeditor ed;
  TBitmap fore, back, o;
  Solid(fore, pf24bit, 5, 5, {0});
  Solid(back, pf24bit, 101, 101, {200});
  ed._Blend(&fore, &back, TPoint{10, 10}, Rect(0, 0, 100, 100), 255, blmnormal, 127);
  for (int32_t y = 0; y < 101; ++y)
    for (int32_t x = 0; x < 101; ++x) {
      // The 5 by 5 foreground placed at (10, 10) covers 10 to 14 in both directions.
      const bool in = x >= 10 && x <= 14 && y >= 10 && y <= 14;
      ASSERT_EQ(Px(back, x, y)[1], in ? 0 : 200) << x << "," << y;
    }
  // The editor's inclusive rectangle reaches the last column and row.
  TBitmap f2, b2;
  Solid(f2, pf24bit, 10, 10, {0});
  Solid(b2, pf24bit, 10, 10, {200});
  // Whole(b2) ends at 9, not 10; read as exclusive it would leave the last column at 200.
  ed._Blend(&f2, &b2, TPoint{0, 0}, Whole(b2), 255, blmnormal, 127);
  EXPECT_EQ(Px(b2, 9, 9)[0], 0);
  // An oversize rectangle and a foreground beyond the background are clipped to both.
  Solid(b2, pf32bit, 10, 10, {200});
  TBitmap f3;
  Solid(f3, pf32bit, 30, 30, {0, 0, 0, 9});
  // Placed at (-5, 4), the 30 by 30 foreground spans x from -5 to 24 and y from 4 to 33. Only rows
  // 4 to 9 of the background are hit, so (9, 9) is multiplied by 0 while (9, 3) keeps 200.
  ed._Blend(&f3, &b2, TPoint{-5, 4}, Rect(-50, -50, 500, 500), 255, blmmultiply, 127);
  EXPECT_EQ(Px(b2, 9, 9)[0], 0);
  EXPECT_EQ(Px(b2, 9, 3)[0], 200);
  EXPECT_EQ(Px(b2, 9, 9)[3], 200);  // alpha stays
  ed._BlendDissolve(&f3, &b2, TPoint{0, 0}, Rect(-50, -50, 500, 500), 255, blmnormal, 0);
  EXPECT_EQ(Px(b2, 9, 3)[0], 0);
  // Different formats: nothing.
  Solid(back, pf32bit, 20, 20, {200});
  o.Assign(back);
  ed._Blend(&fore, &back, TPoint{0, 0}, Whole(back), 255, blmnormal, 127);
  EXPECT_EQ(Bytes(back), Bytes(o));
  // Multiply at 128 against the engine's own pixel blend.
  TBitmap pf, pb, ref;
  Pattern(pf, pf24bit, 7, 5, 1);
  Pattern(pb, pf24bit, 7, 5, 2);
  ref.Assign(pb);
  ed._Blend(&pf, &pb, TPoint{0, 0}, Whole(pb), 128, blmmultiply, 127);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const uint8_t* f = Px(pf, x, y);
      const uint8_t* r = Px(ref, x, y);
      const TbeBGRAbytearray want = ed.BlendPixel({r[0], r[1], r[2], 0}, {f[0], f[1], f[2], 0}, 128, 3, 3, 127);
      for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(Px(pb, x, y)[c], want[static_cast<size_t>(c)]);
        // Each integer division truncates toward zero. With r 200 and f 100, 200 * 100 / 255 is
        // 78, the difference is -122, 128 * -122 / 255 is -61 and the result is 139.
        EXPECT_EQ(want[static_cast<size_t>(c)], r[c] + 128 * (r[c] * f[c] / 255 - r[c]) / 255);
      }
    }
}

TEST(BitmapEditorPixels, NegativeHueValueAndGray) {
  Tbitmapeditor ed;
  TBitmap b, o;
  Pattern(b, pf32bit, 11, 6);
  o.Assign(b);
  ed._Negative(&b, Whole(b));
  // This has to be checked between the two calls, because a fourth byte inverted twice would look
  // untouched as well.
  EXPECT_EQ(Px(b, 4, 4)[3], Px(o, 4, 4)[3]);
  ed._Negative(&b, Whole(b));
  EXPECT_EQ(Bytes(b), Bytes(o));
  TBitmap w16;
  Pattern(w16, pf16bit, 4, 4);
  const auto w = Bytes(w16);
  ed._Negative(&w16, Whole(w16));
  EXPECT_EQ(Bytes(w16)[1], 255 - w[1]);

  // A full turn of 360 degrees must act like no shift; the tolerance of 1 allows for rounding in
  // the colour conversion.
  for (int32_t shift : {0, 360}) {
    TBitmap h;
    Pattern(h, pf24bit, 8, 8);
    const auto before = Bytes(h);
    ed._HueShift(&h, Whole(h), shift);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(Bytes(h)[i], before[i], 1);
  }
  TBitmap s;
  Pattern(s, pf24bit, 8, 8);
  ed._ChangeHVS(&s, Whole(s), 0, -1, 0);
  EXPECT_EQ(Px(s, 3, 3)[0], Px(s, 3, 3)[1]);
  EXPECT_EQ(Px(s, 3, 3)[1], Px(s, 3, 3)[2]);
  // Works on the gray picture left by the call before, so raising the brightness fully takes blue
  // to 255 along with the other channels.
  ed._ChangeHVS(&s, Whole(s), 0, 0, 1);
  EXPECT_EQ(Px(s, 3, 3)[0], 255);

  TBitmap g;
  Solid(g, pf32bit, 2, 2, {10, 20, 30, 44});
  ed._grayscale(&g, Whole(g));
  // Each weighted channel is rounded before the sum: 0.7, 12.8 and 8.7 become 1, 13 and 9, giving
  // 23. Rounding the sum of 22.2 would give 22.
  const int gray = static_cast<int>(std::nearbyint(10 * 0.07f) + std::nearbyint(20 * 0.64f) + std::nearbyint(30 * 0.29f));
  EXPECT_EQ((std::array<int, 4>{Px(g, 1, 1)[0], Px(g, 1, 1)[1], Px(g, 1, 1)[2], Px(g, 1, 1)[3]}),
            (std::array<int, 4>{gray, gray, gray, 44}));
}

TEST(BitmapEditorFills, ColourChannelsAndAlpha) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf32bit, 4, 4, {10, 20, 30, 66});
  ed._ApplyColor(&b, Whole(b), 0x112233, 0, blmnormal);
  EXPECT_EQ(Px(b, 0, 0)[0], 10);
  // The colour's high byte is blue and its low byte red, so 0x112233 lands in memory as 0x11,
  // 0x22, 0x33. The rectangle covers four pixels and leaves (3, 3) out.
  ed._ApplyColor(&b, Rect(1, 1, 2, 2), 0x112233, 255, blmnormal);
  EXPECT_EQ((std::array<int, 4>{Px(b, 2, 2)[0], Px(b, 2, 2)[1], Px(b, 2, 2)[2], Px(b, 2, 2)[3]}),
            (std::array<int, 4>{0x11, 0x22, 0x33, 66}));
  EXPECT_EQ(Px(b, 3, 3)[0], 10);
  ed._ColorizeOver(&b, Whole(b), 0x0000FF, 200);
  EXPECT_EQ(Px(b, 0, 0)[3], 66);
  TBitmap c;
  Solid(c, pf24bit, 2, 2, {10, 20, 30});
  ed._Channels_Copy(&c, Whole(c), chcopy_RedToGreenBlue);
  EXPECT_EQ((std::array<int, 3>{Px(c, 1, 1)[0], Px(c, 1, 1)[1], Px(c, 1, 1)[2]}), (std::array<int, 3>{30, 30, 30}));
  // Refilled because the copy before left every channel at 30, where another copy would not show.
  Solid(c, pf24bit, 2, 2, {10, 20, 30});
  ed._Channels_Copy(&c, Whole(c), chcopy_GreenToRed);
  EXPECT_EQ((std::array<int, 3>{Px(c, 1, 1)[0], Px(c, 1, 1)[1], Px(c, 1, 1)[2]}), (std::array<int, 3>{10, 20, 20}));
}
