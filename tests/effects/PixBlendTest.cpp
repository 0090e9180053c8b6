// The effects library's colour-space procedures (against Python's colorsys), its legacy blend,
// the colour blend over a rectangle and the hue-matching weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <unistd.h>
#include <vector>

#include "PixFixtures.h"
#include "effects/pixlib.h"
#include "OutsideTool.h"

using namespace pixtest;

namespace {

// Colours that reach every branch: greys, primaries, secondaries, each channel the maximum, dark
// and light lightness, ties between channels.
std::vector<TRgb> OracleColours() {
  std::vector<TRgb> c = {{0, 0, 0},       {255, 255, 255}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0},
                         {0, 0, 255},     {255, 255, 0},   {0, 255, 255},   {255, 0, 255},  {200, 100, 50},
                         {50, 200, 100},  {100, 50, 200},  {10, 20, 30},    {250, 240, 230}, {255, 0, 43},
                         {128, 255, 0},   {1, 2, 3},       {254, 254, 253}, {77, 77, 200},  {200, 77, 77}};
  for (int32_t i = 0; i < 40; ++i) c.push_back({(i * 97 + 13) % 256, (i * 53 + 101) % 256, (i * 29 + 7) % 256});
  return c;
}

}  // namespace

TEST(PixColourSpaces, AgreeWithPythonColorsys) {
  if (!ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  const std::vector<TRgb> colours = OracleColours();
  const auto dir = std::filesystem::temp_directory_path() / ("zl_colorsys_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream py(dir / "oracle.py");
    py << "import colorsys\ncols = [";
    for (const TRgb& c : colours) py << "(" << c[0] << "," << c[1] << "," << c[2] << "),";
    py << "]\n"
          "for r, g, b in cols:\n"
          "    h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)\n"
          "    hv, sv, vv = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)\n"
          "    back = colorsys.hls_to_rgb(h, l, s)\n"
          "    hsv_back = colorsys.hsv_to_rgb(hv, sv, vv)\n"
          "    print(repr(h * 360), repr(l), repr(s), repr(hv * 360), repr(sv), repr(vv),\n"
          "          *[repr(x) for x in back], *[round(x * 255) for x in hsv_back])\n";
  }
  int rc = 0;
  const std::string out = RunTool("python3 '" + (dir / "oracle.py").string() + "'", rc);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(rc, 0) << out;
  std::istringstream in(out);
  for (const TRgb& c : colours) {
    double H, L, S, Hv, Sv, V, R, G, B;
    int32_t tr, tg, tb;
    ASSERT_TRUE(in >> H >> L >> S >> Hv >> Sv >> V >> R >> G >> B >> tr >> tg >> tb) << out;
    SCOPED_TRACE(testing::Message() << "colour " << c[0] << "," << c[1] << "," << c[2]);
    double h, l, s;
    Pix_RGBToHLS(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, h, l, s);
    EXPECT_NEAR(h, H, 1e-9);
    EXPECT_NEAR(l, L, 1e-12);
    EXPECT_NEAR(s, S, 1e-12);
    double r, g, b;
    Pix_HLSToRGB(h, l, s, r, g, b);
    EXPECT_NEAR(r, R, 1e-9);
    EXPECT_NEAR(g, G, 1e-9);
    EXPECT_NEAR(b, B, 1e-9);
    double hv, sv, v;
    const TRGBTriple t = Pix_RGBToTriple(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
    Pix_ColorToHSV(hv, sv, v, t);
    EXPECT_NEAR(hv, Hv, 1e-9);
    EXPECT_NEAR(sv, Sv, 1e-12);
    EXPECT_NEAR(v, V, 1e-12);
    TRGBTriple back{};
    Pix_HSVToTriple(hv, sv, v, back);
    EXPECT_NEAR(back.rgbtRed, tr, 1);
    EXPECT_NEAR(back.rgbtGreen, tg, 1);
    EXPECT_NEAR(back.rgbtBlue, tb, 1);
    EXPECT_EQ((TRgb{back.rgbtRed, back.rgbtGreen, back.rgbtBlue}), c);  // exact round trip of bytes
  }
}

TEST(PixColourSpaces, ClampYCrCbAndCMYKCases) {
  const std::vector<std::pair<int32_t, int32_t>> clamp = {{-5, 0}, {0, 0}, {1, 1}, {254, 254}, {255, 255}, {300, 255}};
  for (auto [in, out] : clamp) EXPECT_EQ(Pix_ClampByte(in), out) << in;

  double Y, Cr, Cb;
  Pix_RGBToYCrCb(100, 50, 25, Y, Cr, Cb);
  EXPECT_NEAR(Y, 0.257 * 100 + 0.504 * 50 + 0.098 * 25, 1e-12);
  EXPECT_NEAR(Cr, 0.439 * 100 - 0.368 * 50 - 0.071 * 25, 1e-12);  // no offset of 128
  EXPECT_NEAR(Cb, -0.148 * 100 - 0.291 * 50 + 0.439 * 25, 1e-12);
  int32_t R, G, B;
  Pix_RGBToYCrCb(255, 255, 255, Y, Cr, Cb);
  Pix_YCrCbToRGB(Y, Cr, Cb, R, G, B);
  EXPECT_EQ((TRgb{R, G, B}), (TRgb{255, 255, 255}));
  Pix_YCrCbToRGB(1e300, -1e300, 0, R, G, B);  // extreme values are limited, not overflowed
  EXPECT_EQ((TRgb{R, G, B}), (TRgb{0, 255, 255}));

  Pix_CMYKToRGB(0, 0, 0, 0, R, G, B);
  EXPECT_EQ((TRgb{R, G, B}), (TRgb{255, 255, 255}));
  Pix_CMYKToRGB(100, 0, 0, 155, R, G, B);
  EXPECT_EQ((TRgb{R, G, B}), (TRgb{0, 100, 100}));
  int32_t C, M, Yc, K;
  Pix_RGBToCMYK(200, 100, 50, C, M, Yc, K);
  EXPECT_EQ((std::array<int32_t, 4>{C, M, Yc, K}), (std::array<int32_t, 4>{0, 100, 150, 55}));

  TRGBTriple a{}, b{};
  Pix_HSVToTriple(360, 1, 1, a);
  Pix_HSVToTriple(0, 1, 1, b);
  EXPECT_EQ((TRgb{a.rgbtRed, a.rgbtGreen, a.rgbtBlue}), (TRgb{255, 0, 0}));
  EXPECT_EQ((TRgb{a.rgbtRed, a.rgbtGreen, a.rgbtBlue}), (TRgb{b.rgbtRed, b.rgbtGreen, b.rgbtBlue}));
  TRGBTriple keep{1, 2, 3};
  Pix_HSVToTriple(400, 1, 1, keep);  // past 360: left as it was
  EXPECT_EQ((TRgb{keep.rgbtRed, keep.rgbtGreen, keep.rgbtBlue}), (TRgb{3, 2, 1}));
}

TEST(PixLegacyBlend, OpacityFromTransparency) {
  Tmypix pix;
  int32_t r, g, b;
  pix.blendpixels_legacy(0, 50, 255, 0, 0, 0, 0, 0, r, g, b);
  EXPECT_EQ(r, 128);  // Round(127.5) = 128, halves to even
  pix.blendpixels_legacy(0, 0, 10, 20, 30, 200, 100, 50, r, g, b);
  EXPECT_EQ((TRgb{r, g, b}), (TRgb{10, 20, 30}));
  for (int32_t mode = 0; mode <= 32; ++mode) {
    if (mode == 30) continue;  // Dissolve draws its own threshold
    pix.blendpixels_legacy(uint8_t(mode), 100, 10, 220, 30, 200, 100, 50, r, g, b);
    EXPECT_EQ((TRgb{r, g, b}), (TRgb{200, 100, 50})) << "mode " << mode;
  }
}

TEST(PixLegacyBlend, BlendedColourPreservesLightness) {
  Tmypix pix;
  TBitmap b;
  Flat(b, 3, 2, {128, 128, 128});
  pix.blendedcolor(b, 0, 0, 3, 2, clRed, 100, 0, true, 2);
  EXPECT_EQ(Px(b, 2, 1), (TRgb{255, 1, 1}));  // red's hue and saturation at lightness 128 / 255

  // A negative mode is Normal; without preservelum the preserve mode is ignored; mode 5 keeps
  // the plain blend; the rectangle's right and bottom edges are left out.
  TBitmap v, plain, other;
  Varied(v);
  Copy(v, plain);
  pix.blendedcolor(plain, 1, 1, 5, 4, RGB(30, 160, 90), 60, 0, false, 0);
  for (auto [mode, keep, pmode] : std::vector<std::tuple<int32_t, bool, int32_t>>{{-4, false, 0}, {0, false, 2}, {0, true, 5}}) {
    Copy(v, other);
    pix.blendedcolor(other, 1, 1, 5, 4, RGB(30, 160, 90), 60, mode, keep, pmode);
    EXPECT_TRUE(Same(other, plain)) << mode << " " << keep << " " << pmode;
  }
  EXPECT_EQ(Px(plain, 5, 1), Px(v, 5, 1));
  EXPECT_EQ(Px(plain, 1, 4), Px(v, 1, 4));
  EXPECT_NE(Px(plain, 4, 3), Px(v, 4, 3));

  // Each preserve mode keeps the grey pixel's own lightness measure under a full blue blend:
  // 1 luma Y, 2 HLS lightness, 3 HSV value; 4 lets a dark pixel take most of the colour.
  for (int32_t pm = 0; pm <= 4; ++pm) {
    Flat(b, 2, 2, {90, 90, 90});
    pix.blendedcolor(b, -5, -5, 50, 50, RGB(0, 0, 255), 100, 0, true, pm);  // far outside: limited
    const TRgb p = Px(b, 1, 1);
    double Y0, Cr, Cb;
    Pix_RGBToYCrCb(90, 90, 90, Y0, Cr, Cb);
    const int32_t mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    if (pm == 1) {  // blue's Cr and Cb with the grey's Y; blue then clips at 255
      int32_t R, G, B;
      Pix_YCrCbToRGB(Y0, 0.439 * 0 - 0.071 * 255, 0.439 * 255, R, G, B);
      EXPECT_EQ(p, (TRgb{R, G, B}));
    } else if (pm == 2) {
      EXPECT_NEAR((mx + mn) / 2.0, 90, 1);
    } else if (pm == 3) {
      EXPECT_EQ(mx, 90);
    } else if (pm == 4) {
      EXPECT_EQ(p, (TRgb{11, 11, 234}));  // transparency Round(0.353^2 * 100) = 12, opacity 224
    }
    EXPECT_GT(p[2], p[0] + 20) << pm;  // bluish
  }
}

TEST(PixLegacyBlend, HueMatchingWindows) {
  Tmypix pix;
  struct TCase {
    float hue, sel;
    TRgb c;
    float lo, hi;
  };
  const std::vector<TCase> cases = {
      {120, 1, {0, 255, 0}, 0.9999f, 1.0f},      // the sample hue itself
      {119, 1, {0, 255, 0}, -1e-5f, 1e-5f},      // one degree off: the window's end
      {0, 1, {255, 0, 0}, 0.9999f, 1.0f},        // wrapped through 0
      {10, 0.5f, {255, 0, 43}, 0.89f, 0.91f},    // hue 349.9 inside 299..81: sin(50.9 / 142 pi)
      {10, 0.5f, {128, 255, 0}, 0.0f, 0.0f},     // hue 89.9 outside
      {10, 0.5f, {255, 43, 0}, 0.999f, 1.0f},    // hue 10.1
      {200, 0.5f, {128, 128, 128}, 0.0f, 0.0f},  // grey has hue 0
  };
  for (const TCase& c : cases) {
    const float w = pix.GetValuefromHueMatching(c.hue, 1, c.c[0], c.c[1], c.c[2], c.sel, false);
    EXPECT_GE(w, c.lo) << c.hue << " " << c.c[0] << "," << c.c[1] << "," << c.c[2];
    EXPECT_LE(w, c.hi) << c.hue << " " << c.c[0] << "," << c.c[1] << "," << c.c[2];
  }
  // Matching the saturation: pure red against a sample saturation of 0 halves the weight at selectivity 1.
  EXPECT_NEAR(pix.GetValuefromHueMatching(0, 0, 255, 0, 0, 1, true), 0.5f, 1e-5f);
}
