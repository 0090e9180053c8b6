// The unsharp mask and the pixel shift, and the filters that widen or find edges with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/ColorSpaces.h"

using namespace befix;

namespace {

// A soft vertical step: dark left half, light right half, with a texture on top.
void Step(TBitmap& b, TPixelFormat f, int32_t W, int32_t H) {
  Pattern(b, f, W, H);
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < std::min(bpp, 3); ++c) Px(b, x, y)[c] = static_cast<uint8_t>(x < W / 2 ? 60 : 190);
}

int32_t MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int32_t m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace

// Amount 0 and flat pictures keep their pixels (the ratio scaling may round by one); the fourth
// byte of 32-bit pixels never changes.
TEST(UnsharpMask, AmountZeroAndFlatPicturesStay) {
  Tbitmapeditor ed;
  for (TPixelFormat f : {pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b;
    Pattern(b, f, 33, 21);
    const auto before = Bytes(b);
    ed._UnsharpMask(&b, Whole(b), 2.0, 0.0f, blmnormal, 0, 0, 0, 0);
    EXPECT_LE(MaxDiff(Bytes(b), before), 1);
    if (f == pf32bit) {
      for (int32_t y = 0; y < 21; ++y) ASSERT_EQ(Px(b, 32, y)[3], before[static_cast<size_t>(y * b.RowBytes() + 32 * 4 + 3)]);
    }
    TBitmap flat;
    Solid(flat, f, 40, 30, {90, 140, 200, 7});
    const auto fb = Bytes(flat);
    ed._UnsharpMask(&flat, Whole(flat), 3.0, 5.0f, blmnormal, 10, -5, -10, 27);
    EXPECT_EQ(Bytes(flat), fb);
  }
}

// A step gets steeper on both sides, in every row including the last, and only inside the
// rectangle; with Difference at amount 0 only black is left.
TEST(UnsharpMask, SharpensStepsUpToTheLastRowAndColumn) {
  Tbitmapeditor ed;
  TBitmap b;
  Step(b, pf24bit, 40, 20);
  ed._UnsharpMask(&b, Rect(0, 0, 39, 19), 2.0, 3.0f, blmnormal, 0, 0, 0, 0);
  for (int32_t y : {0, 10, 19}) {
    EXPECT_LT(Px(b, 19, y)[1], 60) << y;
    EXPECT_GT(Px(b, 20, y)[1], 190) << y;
  }
  // A rectangle ending at the step: the column right of it stays.
  TBitmap c;
  Step(c, pf24bit, 40, 20);
  ed._UnsharpMask(&c, Rect(0, 0, 20, 19), 2.0, 3.0f, blmnormal, 0, 0, 0, 0);
  EXPECT_GT(Px(c, 20, 5)[1], 190);
  EXPECT_EQ(Px(c, 21, 5)[1], 190);

  TBitmap d;
  Pattern(d, pf24bit, 30, 20);
  ed._UnsharpMask(&d, Whole(d), 2.0, 0.0f, blmdifference, 0, 0, 0, 0);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_LE(Px(d, x, y)[0] + Px(d, x, y)[1] + Px(d, x, y)[2], 3);
}

TEST(UnsharpMask, ProgressAndGuards) {
  Tbitmapeditor ed;
  std::vector<int32_t> seen;
  ed.SetOnprogress([&](TObject*, int32_t p) { seen.push_back(p); });
  TBitmap b;
  Pattern(b, pf24bit, 20, 120);
  ed._UnsharpMask(&b, Whole(b), 1.0, 1.0f, blmnormal, 0, 0, 0, 0);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ((std::vector<int32_t>(seen.begin(), seen.begin() + 4)), (std::vector<int32_t>{25, 60, 100, 0}));
  EXPECT_EQ(seen.back(), 0);
  ed._UnsharpMask(nullptr, Rect(0, 0, 5, 5), 1.0, 1.0f, blmnormal, 0, 0, 0, 0);
  TBitmap empty;
  ed._UnsharpMask(&empty, Rect(0, 0, 5, 5), 1.0, 1.0f, blmnormal, 0, 0, 0, 0);
  TBitmap one;
  Solid(one, pf24bit, 1, 1, {10, 20, 30});
  ed._UnsharpMask(&one, Whole(one), 2.0, 4.0f, blmnormal, 0, 0, 0, 0);
  EXPECT_EQ(Px(one, 0, 0)[2], 30);
}

// Shift (0, 0) with Difference gives black; a shift to the right in the Normal mode moves the
// rectangle by one column, its last row (left out of the drawn region) keeping its pixels.
TEST(PixelShift, DifferenceAndPlainShift) {
  Tbitmapeditor ed;
  for (TPixelFormat f : {pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b;
    Pattern(b, f, 17, 11);
    ed._PixelShift(&b, Whole(b), 0, 0, blmdifference);
    const int32_t bpp = b.BitsPerPixel() / 8;
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 17; ++x)
        for (int32_t c = 0; c < std::min(bpp, 3); ++c) ASSERT_EQ(Px(b, x, y)[c], 0);
  }
  TBitmap b, o;
  Pattern(b, pf24bit, 17, 11);
  o.Assign(b);
  ed._PixelShift(&b, Rect(2, 1, 12, 8), 1, 0, blmnormal);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(Px(b, 5, 4)[c], Px(o, 4, 4)[c]);
    EXPECT_EQ(Px(b, 2, 4)[c], Px(o, 2, 4)[c]);    // nothing shifted into the first column
    EXPECT_EQ(Px(b, 5, 8)[c], Px(o, 5, 8)[c]);    // last row not drawn
    EXPECT_EQ(Px(b, 13, 4)[c], Px(o, 13, 4)[c]);  // outside the rectangle
  }
}

// The edge finders that widen their edges, the chromatic aberration tools and the skin cleanup
// (its Sobel edge mask widens its edges) run through the unsharp mask and the pixel shift and
// change only their rectangle.
TEST(UnsharpMask, CallersRunAndKeepToTheirRectangle) {
  Tbitmapeditor ed;
  const TRect r = Rect(3, 2, 30, 20);
  const std::pair<const char*, std::function<void(TBitmap&)>> runs[] = {
      {"edges 1", [&](TBitmap& b) { ed._FindEdgesFilter1(&b, r, 1, 40, false); }},
      {"edges 1 wide", [&](TBitmap& b) { ed._FindEdgesFilter1(&b, r, 1.5, 0, false); }},
      {"edges 2 wide", [&](TBitmap& b) { ed._FindEdgesFilter2(&b, r, 2, 0, false); }},
      {"sobel wide", [&](TBitmap& b) { ed._FindEdgesFilter_Sobel(&b, r, 2, false); }},
      {"aberration 1", [&](TBitmap& b) { ed._RemoveChromaticAberration1(&b, r, 2); }},
      {"aberration 2", [&](TBitmap& b) { ed._RemoveChromaticAberration2(&b, r, 2, 50); }},
      {"skin cleanup", [&](TBitmap& b) { ed._Skin_Cleanup(&b, r, RGB(220, 170, 140), 3, -1, 50); }},
  };
  for (const auto& [label, run] : runs) {
    SCOPED_TRACE(label);
    TBitmap b, o;
    Step(b, pf24bit, 40, 26);
    o.Assign(b);
    ASSERT_NO_THROW(run(b));
    for (int32_t y = 0; y < 26; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) {
          for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Px(b, x, y)[c], Px(o, x, y)[c]) << x << "," << y;
        }
  }
  // Expanding with bSmooth keeps a black-and-white-ish map the size of the picture.
  TBitmap e;
  Step(e, pf24bit, 40, 26);
  ASSERT_NO_THROW(ed._ExpandEdges(&e, 2, 100, true));
  EXPECT_EQ(e.Width(), 40);
  // A flat gray picture has no fringes to correct.
  TBitmap g;
  Solid(g, pf24bit, 30, 20, {128, 128, 128});
  const auto gb = Bytes(g);
  ed._RemoveChromaticAberration2(&g, Whole(g), 2, 50);
  EXPECT_EQ(Bytes(g), gb);
}

namespace {

// The unsharp mask's table written out from its formula: a = 1.7 - micro / 100, k = amount ^ a;
// a pixel o over its blurred level b moves by g = +-Round(255 ((o - b) / (4 threshold + 255)) ^ a)
// times k scaled by the white (g > 0) or black boost (g <= 0), clamped.
void FormulaUnsharpLUT(TbeLUT2x2& T, float amount, int32_t micro, int32_t white, int32_t black, int32_t threshold) {
  const float a = 1.7f - static_cast<float>(micro) / 100.0f;
  const float k = std::pow(amount, a);
  const double kWhite = std::max(0.0, k * (white / 50.0 + 1)), kBlack = std::max(0.0, k * (black / 50.0 + 1));
  const double f = 4.0 * threshold + 255;
  const auto round = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  for (int32_t o = 0; o < 256; ++o)
    for (int32_t b = 0; b < 256; ++b) {
      int32_t g = 0;
      if (b < o) g = round(255 * std::pow((o - b) / f, static_cast<double>(a)));
      if (b > o) g = -round(255 * std::pow((b - o) / f, static_cast<double>(a)));
      const int32_t e = g > 0 ? o + round(g * kWhite) : o + round(g * kBlack);
      T[static_cast<size_t>(o * 256 + b)] = static_cast<uint8_t>(std::clamp(e, 0, 255));
    }
}

// A plain Gaussian of one channel of a w x h picture: the two-dimensional sum of
// exp(-(dx^2 + dy^2) / (2 sigma^2)), normalised, with pixels beyond the edges repeating the edge.
std::vector<double> PlainGaussian(const std::vector<uint8_t>& ch, int32_t w, int32_t h, double sigma) {
  const int32_t reach = static_cast<int32_t>(std::ceil(sigma * 5)) + 1;
  std::vector<double> out(ch.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      double sum = 0, wsum = 0;
      for (int32_t dy = -reach; dy <= reach; ++dy)
        for (int32_t dx = -reach; dx <= reach; ++dx) {
          const double g = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
          sum += g * ch[static_cast<size_t>(std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1))];
          wsum += g;
        }
      out[static_cast<size_t>(y * w + x)] = sum / wsum;
    }
  return out;
}

// Checks the routine's result in the inclusive rectangle r (lying inside the picture) against the
// unsharp mask computed here: the rectangle blurred by the plain Gaussian, one lightness per pixel,
// the table from its formula, every channel scaled by table / lightness and, off the Normal mode,
// blended over the old pixel. The engine's blur rounds between its two passes, so its blurred
// lightness may be one off the exact one: a pixel passes when it equals the result for the exact
// blurred lightness or one next to it. Pixels outside the rectangle keep their bytes.
void ExpectUnsharp(Tbitmapeditor& ed, const TBitmap& before, TBitmap& after, TRect r, double radius, float amount,
                   Tbeblendmode mode, uint8_t threshold, int32_t black, int32_t white, int32_t micro) {
  TBitmap& old = const_cast<TBitmap&>(before);
  const int32_t bpp = old.BitsPerPixel() / 8, w = r.Right - r.Left + 1, h = r.Bottom - r.Top + 1;
  const int32_t nch = std::min(bpp, 3);
  std::vector<std::vector<double>> blurred;
  for (int32_t c = 0; c < nch; ++c) {
    std::vector<uint8_t> ch(static_cast<size_t>(w * h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ch[static_cast<size_t>(y * w + x)] = Px(old, r.Left + x, r.Top + y)[c];
    blurred.push_back(PlainGaussian(ch, w, h, radius));
  }
  TbeLUT2x2 T;
  FormulaUnsharpLUT(T, amount, micro, white, black, threshold);
  const int32_t engine = Convert_Blendmode_to_BLENGMode(mode);
  int32_t wrong = 0, offByOne = 0;
  for (int32_t y = 0; y < old.Height(); ++y)
    for (int32_t x = 0; x < old.Width(); ++x) {
      const uint8_t* o = Px(old, x, y);
      const uint8_t* n = Px(after, x, y);
      if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) {
        wrong += std::memcmp(o, n, static_cast<size_t>(bpp)) != 0;
        continue;
      }
      uint8_t bl[3];
      for (int32_t c = 0; c < nch; ++c)
        bl[c] = static_cast<uint8_t>(std::nearbyint(blurred[c][static_cast<size_t>((y - r.Top) * w + x - r.Left)]));
      const int32_t s = nch == 3 ? RGBToMixedLum(o[2], o[1], o[0]) : o[0];
      const int32_t b0 = nch == 3 ? RGBToMixedLum(bl[2], bl[1], bl[0]) : bl[0];
      bool match = false;
      for (int32_t b : {b0, b0 - 1, b0 + 1}) {
        if (b < 0 || b > 255 || match) continue;
        const double ratio = static_cast<float>(T[static_cast<size_t>(s * 256 + b)]) / static_cast<float>(s == 0 ? 1 : s);
        uint8_t e[3];
        for (int32_t c = 0; c < 3; ++c)
          e[c] = static_cast<uint8_t>(std::clamp<long>(std::lrint(o[nch == 3 ? c : 0] * ratio), 0, 255));
        if (mode != blmnormal) {
          const auto m = ed.BlendPixel({o[0], nch == 3 ? o[1] : o[0], nch == 3 ? o[2] : o[0], 0},
                                       {e[0], e[1], e[2], 0}, 255, engine, 3, 127);
          std::memcpy(e, m.data(), 3);
        }
        match = std::memcmp(e, n, static_cast<size_t>(nch)) == 0 && (bpp < 4 || n[3] == o[3]);
        if (match && b != b0) ++offByOne;
      }
      wrong += !match;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(offByOne, w * h / 10);
}

}  // namespace

// The unsharp mask computed here from a plain Gaussian and the table's formula gives the routine's
// pixels in every format, blend mode and rectangle tried; the engine's table equals the formula's
// entry for entry.
TEST(UnsharpMask, EqualsAPlainGaussianAndTheTableFormula) {
  Tbitmapeditor ed;
  struct Case { double radius; float amount; Tbeblendmode mode; uint8_t threshold; int32_t black, white, micro; };
  const Case cases[] = {{2.0, 1.5f, blmnormal, 0, 0, 0, 0},
                        {0.7, 3.0f, blmnormal, 4, 20, 30, 10},
                        {5.0, 0.8f, blmoverlay, 0, 0, 0, 0},
                        {1.3, 2.0f, blmKeepSaturation, 2, 0, 10, 0}};
  for (const Case& c : cases) {
    TbeLUT2x2 engine, formula;
    ed.GetUnsharpMaskLUT(engine, c.amount, c.micro, c.white, c.black, c.threshold);
    FormulaUnsharpLUT(formula, c.amount, c.micro, c.white, c.black, c.threshold);
    int32_t differ = 0;
    for (size_t i = 0; i < engine.size(); ++i) differ += engine[i] != formula[i];
    EXPECT_EQ(differ, 0) << c.amount;
    EXPECT_NE(formula[200 * 256 + 100], 200);  // a real push
  }
  for (TPixelFormat f : {pf8bit, pf24bit, pf32bit})
    for (const Case& c : cases)
      for (const TRect r : {Rect(0, 0, 70, 45), Rect(9, 4, 50, 30)}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(f)) + " radius " + std::to_string(c.radius) + " rect " +
                     std::to_string(r.Left));
        TBitmap mine;
        Pattern(mine, f, 71, 46);
        uint32_t seed = 99;
        for (int32_t y = 0; y < mine.Height(); ++y) {
          auto* p = static_cast<uint8_t*>(mine.ScanLine(y));
          for (int32_t i = 0; i < mine.Width() * mine.BitsPerPixel() / 8; ++i)
            p[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        }
        TBitmap before;
        before.Assign(mine);
        ed._UnsharpMask(&mine, r, c.radius, c.amount, c.mode, c.threshold, c.black, c.white, c.micro);
        ExpectUnsharp(ed, before, mine, r, c.radius, c.amount, c.mode, c.threshold, c.black, c.white, c.micro);
      }
}

// A blend mode puts the sharpened pixel over the picture's own: each pixel of the result is the
// engine's blend of the original with what the plain mode writes there, on an area large enough
// for the channel-wise modes to be read from a table and on a small one, in grey and colour.
TEST(UnsharpMask, BlendModesAreTheEnginesBlendOfThePlainResult) {
  Tbitmapeditor ed;
  for (const auto& [W, H] : {std::pair{300, 240}, std::pair{60, 40}})
    for (TPixelFormat f : {pf8bit, pf24bit})
      for (Tbeblendmode mode : {blmdifference, blmmultiply, blmoverlay, blmdodge, blmBurn, blmHue}) {
        SCOPED_TRACE(std::to_string(W) + " " + std::to_string(static_cast<int>(f)) + " " +
                     std::to_string(static_cast<int>(mode)));
        TBitmap o, plain, blended;
        Pattern(o, f, W, H, 11);
        plain.Assign(o);
        blended.Assign(o);
        ed._UnsharpMask(&plain, Whole(plain), 2.0, 1.5f, blmnormal, 0, 0, 0, 0);
        ed._UnsharpMask(&blended, Whole(blended), 2.0, 1.5f, mode, 0, 0, 0, 0);
        const int32_t engineMode = Convert_Blendmode_to_BLENGMode(mode);
        int32_t changed = 0;
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            const uint8_t* p = Px(o, x, y);
            const uint8_t* n = Px(plain, x, y);
            const uint8_t* b = Px(blended, x, y);
            if (f == pf8bit) {
              const uint8_t want =
                  ed.BlendPixel({p[0], p[0], p[0], 0}, {n[0], n[0], n[0], 0}, 255, engineMode, 3, 127)[0];
              ASSERT_EQ(b[0], want) << x << ", " << y;
            } else {
              const TbeBGRAbytearray want =
                  ed.BlendPixel({p[0], p[1], p[2], 0}, {n[0], n[1], n[2], 0}, 255, engineMode, 3, 127);
              for (size_t c = 0; c < 3; ++c) ASSERT_EQ(b[c], want[c]) << x << ", " << y << " channel " << c;
            }
            changed += n[0] != p[0];
          }
        EXPECT_GT(changed, W * H / 20);  // the plain result is sharpened, not the picture itself
      }
}
