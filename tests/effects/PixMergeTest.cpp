// The effects library's merges and gradients, and its gradient key file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "PixFixtures.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

using namespace pixtest;

namespace {

const TRgb kSrc{200, 10, 30}, kDst{20, 90, 160};

void Pair(TBitmap& s, TBitmap& t, int32_t W = 6, int32_t H = 5) {
  Flat(s, W, H, kSrc);
  Flat(t, W, H, kDst);
}

}  // namespace

TEST(PixMerge, CopiesAndPlacedMerges) {
  Tmypix pix;
  TBitmap s, t;
  // A target rectangle partly outside both bitmaps copies the overlap only.
  Make(s, 4, 4, [](int32_t x, int32_t y) { return TRgb{x, y, 7}; });
  Flat(t, 4, 4, {0, 0, 0});
  pix.fastcopy(s, t, Rect(1, 0, 0, 0), Rect(2, -1, 9, 3));
  EXPECT_EQ(Px(t, 2, 0), (TRgb{1, 1, 7}));
  EXPECT_EQ(Px(t, 3, 2), (TRgb{2, 3, 7}));
  EXPECT_EQ(Px(t, 1, 0), (TRgb{0, 0, 0}));
  EXPECT_EQ(Px(t, 2, 3), (TRgb{0, 0, 0}));
  pix.fastcopy(s, t, Rect(-100, -100, 0, 0), Rect(0, 0, 4, 4));  // nothing overlaps
  EXPECT_EQ(Px(t, 0, 0), (TRgb{0, 0, 0}));

  Pair(s, t);
  pix.merge(0, s, t, 0, 0, 100);
  EXPECT_EQ(Px(t, 1, 1), kDst);
  pix.merge(0, s, t, -3, 2, 0);  // placed partly outside: the covered pixels are replaced
  EXPECT_EQ(Px(t, 2, 4), kSrc);
  EXPECT_EQ(Px(t, 3, 4), kDst);
  EXPECT_EQ(Px(t, 2, 1), kDst);

  // mergerect keeps to the smaller of the two bitmaps.
  Flat(s, 8, 8, kSrc);
  Flat(t, 3, 2, kDst);
  pix.mergerect(s, t, 100, 0, -2, -2, 20, 20);
  EXPECT_EQ(Px(t, 2, 1), kSrc);
  Flat(t, 3, 2, kDst);
  pix.mergerect(s, t, 100, -1, 0, 0, 20, 20);  // the dissolve by difference, also clipped
  Flat(t, 3, 2, kDst);
  pix.mergerect(s, t, 0, 0, 0, 0, 3, 2);
  EXPECT_EQ(Px(t, 0, 0), kDst);

  // An all-white mask leaves the target whatever tras is; a black one uses tras.
  TBitmap mask;
  Pair(s, t);
  Flat(mask, 6, 5, {255, 255, 255});
  pix.mergebymask(0, s, mask, t, 0, 0, 0, 0, 6, 5, 0.0);
  EXPECT_EQ(Px(t, 3, 3), kDst);
  Flat(mask, 6, 5, {0, 0, 0});
  pix.mergebymask(0, s, mask, t, 1, 1, 0, 0, 4, 4, 0.0);
  EXPECT_EQ(Px(t, 1, 1), kSrc);
  EXPECT_EQ(Px(t, 4, 4), kDst);  // outside x2, y2
  EXPECT_EQ(Px(t, 0, 0), kDst);  // before the placed source
  Flat(mask, 2, 2, {0, 0, 0});  // a mask of another size: refused
  Pair(s, t);
  pix.mergebymask(0, s, mask, t, 0, 0, 0, 0, 6, 5, 0.0);
  EXPECT_EQ(Px(t, 0, 0), kDst);
  pix.mergewithoutmask(0, s, t, 0, 0, 0, 0, 6, 5, 1.0);
  EXPECT_EQ(Px(t, 0, 0), kDst);
  pix.mergewithoutmask(0, s, t, 0, 0, 0, 0, 6, 5, 0.0);
  EXPECT_EQ(Px(t, 0, 0), kSrc);
}

TEST(PixMerge, HueMatchedMerges) {
  Tmypix pix;
  TBitmap s, t;
  Flat(s, 4, 4, kSrc);
  Flat(t, 4, 4, {0, 255, 0});  // hue 120
  pix.mergebyhuematch(0, s, t, Rect(0, 0, 4, 4), 0, 0, 0, 0.8f, 300, 1, false);
  EXPECT_EQ(Px(t, 2, 2), (TRgb{0, 255, 0}));
  pix.mergebyhuematch(0, s, t, Rect(0, 0, 4, 4), 0, 0, 0, 0.8f, 300, 1, true);
  EXPECT_EQ(Px(t, 2, 2), kSrc);
  Flat(t, 4, 4, {0, 255, 0});
  pix.mergebycolormatch(0, s, t, Rect(1, 1, 3, 3), 0, 0, 0, 1, RGB(0, 255, 0));  // the sample itself
  EXPECT_EQ(Px(t, 1, 1), kSrc);
  EXPECT_EQ(Px(t, 3, 3), (TRgb{0, 255, 0}));
}

TEST(PixMerge, DissolveAndGradients) {
  Tmypix pix;
  TBitmap s, t, v;
  SetRandSeed(17);
  Pair(s, t, 9, 7);
  pix.dissolve(s, t, 0, 0, 0, 0, 9, 7, 100, 0, 0);
  EXPECT_EQ(Px(t, 4, 3), kDst);  // the centre keeps the target
  EXPECT_NE(Px(t, 0, 0), kDst);  // the corners take the source
  Pair(s, t, 9, 7);
  pix.dissolve(s, t, 0, 0, 0, 0, 9, 7, 0, 0, 0);
  EXPECT_EQ(Px(t, 0, 0), kDst);
  TBitmap empty;
  pix.dissolve(empty, t, 0, 0, 0, 0, 9, 7, 100, 0, 0);
  EXPECT_EQ(Px(t, 0, 0), kDst);

  // Type 0 runs from the target at the top to the source at the bottom.
  Pair(s, t, 4, 11);
  pix.gradiente(0, s, t, 0.5, Rect(0, 0, 4, 11), 0, 0, 4, 11, 0);
  EXPECT_EQ(Px(t, 2, 0), kDst);
  const TRgb nearEnd = Px(t, 2, 10);
  EXPECT_NEAR(nearEnd[0], kSrc[0], 12);
  EXPECT_NEAR(nearEnd[2], kSrc[2], 12);
  // Type 12: the constant transparency Round((0.5 + 0.5) * 100): the source everywhere.
  Pair(s, t, 4, 11);
  pix.gradiente(0, s, t, 0.5, Rect(-5, -5, 50, 50), 0, 0, 4, 11, 12);
  EXPECT_EQ(Px(t, 3, 10), kSrc);
  Pair(s, t, 4, 11);
  pix.gradiente(0, s, t, -0.5, Rect(0, 0, 4, 11), 0, 0, 4, 11, 12);  // k = 0: the target stays
  EXPECT_EQ(Px(t, 3, 10), kDst);

  Varied(v);
  Copy(v, t);
  pix.gradientfade(t, 0.5, 0, 0, 9, 7, 6);
  EXPECT_TRUE(Same(t, v));
  pix.gradientfade(t, 1, -3, -3, 20, 20, 0);
  EXPECT_EQ(Px(t, 8, 6), (TRgb{255, 255, 255}));

  // Soft colour replacement: a saturated pixel of the source hue goes towards the new colour.
  Flat(t, 2, 2, {255, 0, 0});
  pix.smoothcolorreplace(t, 0, 0, 2, 2, RGB(255, 0, 0), RGB(0, 0, 255), 0, 0.5, 0, 0);
  EXPECT_GT(Px(t, 0, 0)[2], Px(t, 0, 0)[0]);
  Flat(t, 2, 2, {128, 128, 128});  // grey has no saturation: unchanged
  pix.smoothcolorreplace(t, 0, 0, 2, 2, RGB(255, 0, 0), RGB(0, 0, 255), 0, 0.5, 0, 0);
  EXPECT_EQ(Px(t, 0, 0), (TRgb{128, 128, 128}));
}

TEST(PixGradients, DitherMatrixAndReplace) {
  const TPixDitherMatrix& d = Pix_DitherMatrix16();
  const std::vector<int32_t> row0 = {0, 128, 32, 160, 8, 136, 40, 168}, row1 = {192, 64, 224, 96};
  for (size_t i = 0; i < row0.size(); ++i) EXPECT_EQ(d[0][i], row0[i]);
  for (size_t i = 0; i < row1.size(); ++i) EXPECT_EQ(d[1][i], row1[i]);
  std::vector<bool> seen(256);
  for (const auto& r : d)
    for (uint8_t v : r) seen[v] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);

  Tmypix pix;
  TBitmap v, b;
  Varied(v);
  Tgradientarray g{};
  for (auto& e : g) e = TGradientRcd{TRGBTriple{200, 100, 0}, 0};
  Copy(v, b);
  pix.gradientreplace(b, 0, 0, 0, 0, 9, 7, g);
  EXPECT_TRUE(Same(b, v));
  for (auto& e : g) e.Opacity = 255;
  pix.gradientreplace(b, 0, 100, 0, 0, 9, 7, g);
  EXPECT_TRUE(Same(b, v));
  pix.gradientreplace(b, 0, 0, 0, 0, 9, 7, g);
  EXPECT_EQ(Px(b, 4, 4), (TRgb{0, 100, 200}));
}

// Four-tone colourising of a full-range ramp: the darkest level stays black, the levels from the
// white key (at 850 of 999, so about level 217) up become white, and the middle takes the hue of the
// colour (red: red above green and blue). Blend 0 keeps the picture.
TEST(PixGradients, FourColoursColorize) {
  Tmypix pix;
  TBitmap b, ramp;
  Make(ramp, 256, 2, [](int32_t x, int32_t) { return TRgb{x, x, x}; });
  Copy(ramp, b);
  pix.fourcolorscolorize(b, 0, 0, 256, 2, 0x0000FF, 0, 100);
  EXPECT_EQ(Px(b, 0, 1), (TRgb{0, 0, 0}));
  EXPECT_EQ(Px(b, 255, 1), (TRgb{255, 255, 255}));
  EXPECT_EQ(Px(b, 230, 1), (TRgb{255, 255, 255}));
  EXPECT_NE(Px(b, 200, 1), (TRgb{255, 255, 255}));  // below the white key
  const TRgb mid = Px(b, 110, 0);
  EXPECT_GT(mid[0], mid[1]);
  EXPECT_EQ(mid[1], mid[2]);
  Copy(ramp, b);
  pix.fourcolorscolorize(b, 0, 0, 256, 2, 0x0000FF, 0, 0);
  EXPECT_TRUE(Same(b, ramp));
}

TEST(PixGradients, MultiColourFill) {
  Tmypix pix;
  TBitmap b;
  // Two keys, black to white, left to right.
  Tmultigradient two{{TRGBTriple{0, 0, 0}, TRGBTriple{255, 255, 255}}, {100}, {100, 100}};
  Flat(b, 256, 4, {50, 60, 70});
  pix.multicolorgradient(b, 0, 0, 256, 4, 0, 0, 256, 4, two, 0, 0, 0.0, 0, 0, gtlinear);
  EXPECT_EQ(Px(b, 0, 2), (TRgb{0, 0, 0}));
  EXPECT_EQ(Px(b, 255, 2), (TRgb{254, 254, 254}));  // index Round(255 / 256 * 4095) = 4079
  EXPECT_GT(Px(b, 192, 1)[0], Px(b, 64, 1)[0]);

  // Flat bands, one a key: the middle of each band is exactly its key.
  Tmultigradient three{{TRGBTriple{0, 0, 255}, TRGBTriple{0, 255, 0}, TRGBTriple{255, 0, 0}}, {33, 33}, {100, 100, 100}};
  Flat(b, 300, 2, {50, 60, 70});
  pix.multicolorgradient(b, 0, 0, 300, 2, 0, 0, 300, 2, three, 0, 0, 0.0, 0, 2, gtlinear);
  EXPECT_EQ(Px(b, 50, 0), (TRgb{255, 0, 0}));
  EXPECT_EQ(Px(b, 150, 0), (TRgb{0, 255, 0}));
  EXPECT_EQ(Px(b, 250, 1), (TRgb{0, 0, 255}));

  // A clip rectangle that misses the box fills nothing; keys without their opacities are refused.
  Flat(b, 20, 20, {50, 60, 70});
  pix.multicolorgradient(b, 0, 0, 10, 10, 12, 12, 20, 20, two, 50, 50, 0.0, 0, 0, gtcircular);
  Tmultigradient broken{{TRGBTriple{0, 0, 0}, TRGBTriple{255, 255, 255}}, {}, {100}};
  pix.multicolorgradient(b, 0, 0, 20, 20, 0, 0, 20, 20, broken, 50, 50, 0.0, 0, 0, gtcircular);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(Px(b, x, y), (TRgb{50, 60, 70}));
  pix.multicolorgradient(b, 0, 0, 20, 20, 0, 0, 20, 20, two, 50, 50, 0.0, 0, 0, gtcircular);
  EXPECT_EQ(Px(b, 10, 10), (TRgb{0, 0, 0}));  // the centre starts the circle
}

TEST(PixGradients, KeyFileRoundTripAndRefusals) {
  Tmypix pix;
  const auto dir = std::filesystem::temp_directory_path() / ("zl_gradfile_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "keys.txt").string();
  const std::vector<TRGBTriple> colours = {{1, 2, 3}, {40, 50, 60}, {255, 0, 128}};
  const std::vector<int32_t> first = {0, 500, 999}, second = {100, -5, 30};
  pix.savegradient(name, 3, 77, colours, first, second);
  {
    std::ifstream f(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 16), "3\r\n77\r\n3\r\n2\r\n1\r\n");  // count, header, red first
  }
  std::vector<TRGBTriple> c(4);
  std::vector<int32_t> a(4), b(4);
  int32_t count = 0, header = 0;
  pix.loadgradient(name, count, header, c, a, b);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(header, 77);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ((TRgb{c[k].rgbtRed, c[k].rgbtGreen, c[k].rgbtBlue}),
              (TRgb{colours[k].rgbtRed, colours[k].rgbtGreen, colours[k].rgbtBlue}));
    EXPECT_EQ(a[k], first[k]);
    EXPECT_EQ(b[k], second[k]);
  }
  EXPECT_THROW(pix.savegradient(name, 5, 0, colours, first, second), EInOutError);

  struct TBad {
    const char* text;
    bool convert;  // EConvertError, else EInOutError
  };
  for (const TBad& bad : std::vector<TBad>{{"-1\r\n0\r\n", false},
                                           {"5\r\n0\r\n", false},  // more keys than the arrays hold
                                           {"1\r\n0\r\n1\r\n2\r\n", false},  // ends early
                                           {"", false},
                                           {"1\r\nabc\r\n", true},
                                           {"1\r\n0\r\n1\r\n2\r\n3\r\n4x\r\n5\r\n", true},
                                           {"1\r\n0\r\n300\r\n2\r\n3\r\n4\r\n5\r\n", true},
                                           {"99999999999\r\n0\r\n", true}}) {
    { std::ofstream(name, std::ios::binary) << bad.text; }
    count = header = -9;
    a[0] = -9;
    if (bad.convert) EXPECT_THROW(pix.loadgradient(name, count, header, c, a, b), EConvertError) << bad.text;
    else EXPECT_THROW(pix.loadgradient(name, count, header, c, a, b), EInOutError) << bad.text;
    EXPECT_EQ(count, -9);
    EXPECT_EQ(a[0], -9);
  }
  // Lines ended by LF alone and spaces around the numbers read as well.
  { std::ofstream(name, std::ios::binary) << "1\n 4 \n9\n8\n7\n6\n5"; }
  pix.loadgradient(name, count, header, c, a, b);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(header, 4);
  EXPECT_EQ(c[0].rgbtRed, 9);
  EXPECT_EQ(b[0], 5);
  EXPECT_THROW(pix.loadgradient((dir / "missing.txt").string(), count, header, c, a, b), EInOutError);
  std::filesystem::remove_all(dir);
}
