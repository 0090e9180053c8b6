// Rotation, box transformation, combining, text with effects, vintage looks and the deform brush
// of the bitmap editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "BitmapEditorFixtures.h"
#include "PixVips.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

using befix::Bytes;
using befix::Pattern;
using befix::Solid;

namespace {

const uint8_t* P(const TBitmap& b, int32_t x, int32_t y) {
  return static_cast<const uint8_t*>(b.ScanLine(y)) + x * (b.BitsPerPixel() / 8);
}

const TbeBGRAbytearray kEmpty{1, 2, 3, 4};

std::string ImageMagick() {
  for (const char* c : {"/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert"})
    if (ToolAvailable(c)) return c;
  return {};
}

// The pixel bytes of a 24-bit bitmap, without the rows' padding.
std::vector<uint8_t> PixelBytes(const TBitmap& b) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b.Height(); ++y) v.insert(v.end(), P(b, 0, y), P(b, 0, y) + 3 * b.Width());
  return v;
}

// A binary PPM of a 24-bit bitmap (rows B, G, R in memory).
void WritePPM(const TBitmap& b, const std::filesystem::path& path) {
  std::string ppm = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* p = P(b, x, y);
      ppm += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
    }
  WriteFileBytes(path, ppm);
}

}  // namespace

TEST(BEGeometry, RotateKeepsAtZeroFitsAtNinetyAndFillsUncoveredWithEmptyBGRA) {
  Tbitmapeditor ed;
  for (TPixelFormat f : {pf8bit, pf16bit, pf24bit, pf32bit}) {
    for (const auto& [w, h] : {std::pair{13, 9}, std::pair{12, 8}}) {
      TBitmap b;
      Pattern(b, f, w, h);
      const auto before = Bytes(b);
      ed._Rotate(&b, 0, false, TPoint{w / 2, h / 2}, kEmpty);
      EXPECT_EQ(Bytes(b), before) << f << " " << w;
    }
  }

  // 45 degrees without fit about the middle: the corners are uncovered (alpha byte included), the
  // middle pixel of an odd picture stays where it is.
  TBitmap e;
  Pattern(e, pf32bit, 41, 41);
  const std::vector<uint8_t> mid(P(e, 20, 20), P(e, 20, 20) + 4);
  ed._Rotate(&e, 45, false, TPoint{20, 20}, kEmpty);
  EXPECT_EQ(std::memcmp(P(e, 0, 0), kEmpty.data(), 4), 0);
  EXPECT_EQ(std::memcmp(P(e, 40, 40), kEmpty.data(), 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(P(e, 20, 20), P(e, 20, 20) + 4), mid);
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

// Quarter and half turns about the picture's middle, with fit, are exact: every pixel lands on
// the one ImageMagick's -rotate puts it on (a positive angle turns counter-clockwise, so 90
// degrees here is -rotate -90), for even and odd sizes; 8-, 16- and 32-bit pixels move whole,
// the fourth byte with them.
TEST(BEGeometry, QuarterTurnsMatchImageMagick) {
  const std::string im = ImageMagick();
  if (im.empty()) GTEST_SKIP() << "no ImageMagick";
  Tbitmapeditor ed;
  pixvips::TVipsDir dir;
  for (const auto& [w, h] : {std::pair{20, 12}, std::pair{13, 9}, std::pair{10, 7}}) {
    for (const int32_t angle : {90, 180, 270, -90}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " by " << angle);
      TBitmap b;
      Pattern(b, pf24bit, w, h);
      WritePPM(b, dir.dir / "in.ppm");
      int rc = 0;
      const std::string msg = RunTool(im + " '" + (dir.dir / "in.ppm").string() + "' -rotate " +
                                          std::to_string(-angle) + " '" + (dir.dir / "out.ppm").string() + "'",
                                      rc);
      ASSERT_EQ(rc, 0) << msg;
      TBitmap want;
      int32_t bands = 0;
      ASSERT_TRUE(befix::ReadPNM(dir.dir / "out.ppm", want, bands));
      ed._Rotate(&b, angle, true, TPoint{w / 2, h / 2}, kEmpty);
      ASSERT_EQ(b.Width(), want.Width());
      ASSERT_EQ(b.Height(), want.Height());
      EXPECT_EQ(PixelBytes(b), PixelBytes(want));
      // The same through the radians entry.
      TBitmap c;
      Pattern(c, pf24bit, w, h);
      ed._Rotate_float(&c, static_cast<float>(angle / 180.0 * 3.141592653589793), true, TPoint{w / 2, h / 2}, kEmpty);
      EXPECT_EQ(PixelBytes(c), PixelBytes(want));
    }
  }
  // Whole pixels of every size move the same way: target (x, y) of a quarter turn is source
  // (W - 1 - y, x).
  for (TPixelFormat f : {pf8bit, pf16bit, pf32bit}) {
    TBitmap s, r;
    Pattern(s, f, 14, 9);
    r.Assign(s);
    ed._Rotate(&r, 90, true, TPoint{7, 4}, kEmpty);
    ASSERT_EQ(r.Width(), 9);
    ASSERT_EQ(r.Height(), 14);
    const int32_t bpp = s.BitsPerPixel() / 8;
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < 9; ++x)
        ASSERT_EQ(std::memcmp(P(r, x, y), P(s, 13 - y, x), static_cast<size_t>(bpp)), 0) << f << " " << x << "," << y;
  }
}

namespace {

// A turn computed the plain way, pixel by pixel: the target grown to hold the turned picture (with
// Fit), each target pixel from the source point its offset from the pivot turns back to: EmptyBGRA
// outside, the pixel itself on the border, bilinear inside, in single precision.
void PlainRotation(const TBitmap& s, float a, bool Fit, TPoint Center, TBitmap& t) {
  const int32_t W = s.Width(), H = s.Height(), bpp = s.BitsPerPixel() / 8;
  float ca = std::cos(a), sa = std::sin(a);
  if (std::fabs(ca) < 1e-6f) ca = 0, sa = sa < 0 ? -1.0f : 1.0f;
  if (std::fabs(sa) < 1e-6f) sa = 0, ca = ca < 0 ? -1.0f : 1.0f;
  const int32_t W2 = Fit ? static_cast<int32_t>(std::fabs(ca) * W + std::fabs(sa) * H) : W;
  const int32_t H2 = Fit ? static_cast<int32_t>(std::fabs(sa) * W + std::fabs(ca) * H) : H;
  const bool middle = Center.X == W / 2 && Center.Y == H / 2;
  const float cx = middle ? (W - 1) / 2.0f : static_cast<float>(Center.X);
  const float cy = middle ? (H - 1) / 2.0f : static_cast<float>(Center.Y);
  const float ox = middle ? (W2 - 1) / 2.0f : static_cast<float>((W2 - W) / 2 + Center.X);
  const float oy = middle ? (H2 - 1) / 2.0f : static_cast<float>((H2 - H) / 2 + Center.Y);
  // A picture of the same size is written over in place (the bytes past its rows' pixels stay);
  // a new size starts white.
  if (W2 == W && H2 == H) {
    t.Assign(s);
  } else {
    t.SetPixelFormat(s.PixelFormat());
    t.SetSize(W2, H2);
    if (!t.Palette().empty()) t.Palette() = s.Palette();
  }
  for (int32_t y = 0; y < H2; ++y)
    for (int32_t x = 0; x < W2; ++x) {
      const float dx = static_cast<float>(x) - ox, dy = static_cast<float>(y) - oy;
      const float sx = dx * ca - dy * sa + cx, sy = dy * ca + dx * sa + cy;
      uint8_t* d = static_cast<uint8_t*>(t.ScanLine(y)) + x * bpp;
      const auto ix = static_cast<int32_t>(std::trunc(sx)), iy = static_cast<int32_t>(std::trunc(sy));
      if (ix < 0 || iy < 0 || ix >= W || iy >= H) {
        std::memcpy(d, kEmpty.data(), static_cast<size_t>(bpp));
      } else if (ix == 0 || iy == 0 || ix == W - 1 || iy == H - 1) {
        std::memcpy(d, P(s, ix, iy), static_cast<size_t>(bpp));
      } else {
        const float fx = sx - ix, fy = sy - iy;
        for (int32_t c = 0; c < bpp; ++c) {
          const float v = P(s, ix, iy)[c] * ((1 - fx) * (1 - fy)) + P(s, ix, iy + 1)[c] * ((1 - fx) * fy) +
                          P(s, ix + 1, iy)[c] * (fx * (1 - fy)) + P(s, ix + 1, iy + 1)[c] * (fx * fy);
          d[c] = static_cast<uint8_t>(std::clamp(std::nearbyintf(v), 0.0f, 255.0f));
        }
      }
    }
}

}  // namespace

// Turns by any angle equal the plain computation byte for byte, rows' padding included, on one
// core and on many: every pixel format, grown and kept sizes, the middle and another pivot.
TEST(BEGeometry, RotationEqualsThePlainComputationOnAnyCoreCount) {
  struct Case {
    TPixelFormat f;
    int32_t w, h;
    float degrees;
    bool fit;
    bool middle;
  };
  const Case cases[] = {
      {pf24bit, 641, 479, 7, true, true},   {pf32bit, 641, 479, -33, true, true}, {pf8bit, 301, 702, 123.4f, true, true},
      {pf16bit, 300, 700, 7, false, true},  {pf24bit, 13, 9, 45, true, false},    {pf24bit, 450, 500, -7, false, false},
      {pf32bit, 3, 2, 30, true, true},      {pf24bit, 1, 600, 20, true, true},
  };
  const int32_t saved = PxGetCoresCount();
  Tbitmapeditor ed;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.w << "x" << c.h << " by " << c.degrees);
    TBitmap src;
    Pattern(src, c.f, c.w, c.h);
    if (c.f == pf8bit) src.Palette()[7] = TRGBQuad{9, 8, 7, 0};
    const TPoint centre = c.middle ? TPoint{c.w / 2, c.h / 2} : TPoint{c.w / 3, c.h / 4};
    const float a = static_cast<float>(c.degrees / 180.0 * 3.141592653589793);
    TBitmap want;
    PlainRotation(src, a, c.fit, centre, want);
    for (const int32_t cores : {1, 8}) {
      PxGetGlobalSettings()->SetDefaultCoresCount(cores);
      TBitmap got;
      got.Assign(src);
      int32_t heard = 0;
      got.OnChange = [&](TObject*) { ++heard; };
      ed._Rotate_float(&got, a, c.fit, centre, kEmpty);
      got.OnChange = nullptr;
      ASSERT_EQ(got.Width(), want.Width());
      ASSERT_EQ(got.Height(), want.Height());
      EXPECT_EQ(got.PixelFormat(), c.f);
      EXPECT_EQ(got.Palette().size(), want.Palette().size());
      if (c.f == pf8bit) EXPECT_EQ(got.Palette()[7].rgbRed, 7);
      EXPECT_EQ(Bytes(got), Bytes(want)) << cores;
      EXPECT_GE(heard, 1);
    }
  }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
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
  // Each effect, cut at the picture's edges: the words change pixels (a word drawn wholly
  // outside changes none) and the fourth byte stays.
  for (TbeTextEffects e : {teNone, teWater, teWaterColor, teinverted, teaverageinverted}) {
    SCOPED_TRACE(static_cast<int>(e));
    TBitmap c, d;
    Solid(c, pf32bit, 40, 20, {60, 90, 120, 7});
    d.Assign(c);
    ed._WriteText(&c, TPoint{-15, -8}, "Edge", font, e, 30);
    ed._WriteText(&c, TPoint{30, 12}, "Edge", font, e, 30);
    ed._WriteText(&d, TPoint{45, 25}, "Edge", font, e, 30);
    int32_t changed = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const uint8_t* p = P(c, x, y);
        ASSERT_EQ(p[3], 7) << x << "," << y;
        changed += p[0] != 60 || p[1] != 90 || p[2] != 120;
      }
    EXPECT_GT(changed, 20);
    TBitmap blank;
    Solid(blank, pf32bit, 40, 20, {60, 90, 120, 7});
    EXPECT_EQ(Bytes(d), Bytes(blank));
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
