// Gray copies and tile statistics of the tone maps.
#include <gtest/gtest.h>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEToneMaps.h"

using namespace befix;

TEST(ToneMaps, TileGeometry) {
  TBitmap g;
  Solid(g, pf8bit, 10, 10, {0});
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) Px(g, x, y)[0] = static_cast<uint8_t>(x * 20);
  TBeMaskCoeffArray c;
  int32_t ts = 0;
  BE_GetMaskCoeffs(c, ts, g, 0.2f, 4, false);
  EXPECT_EQ(ts, 1);
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[3][7], 60);
  BE_GetMaskCoeffs(c, ts, g, 2, 4, false);
  EXPECT_EQ(ts, 4);
  ASSERT_EQ(c.size(), 3u);
  ASSERT_EQ(c[0].size(), 3u);
  EXPECT_EQ(c[0][0], (0 + 20 + 40 + 60) / 4);
  EXPECT_EQ(c[2][2], (160 + 180) / 2);  // the last tile is 2 pixels wide
  BE_GetMaskCoeffs(c, ts, g, 2, 4, true);
  EXPECT_EQ(c[2][2], 255 - 170);
  // Not 8 bits: the grid stays.
  TBitmap rgb;
  Solid(rgb, pf24bit, 4, 4, {1});
  BE_GetMaskCoeffs(c, ts, rgb, 2, 4, false);
  EXPECT_EQ(c.size(), 3u);

  // Painted back at full size, one value per tile.
  TBitmap map;
  Solid(map, pf24bit, 10, 10, {0});
  BE_GetMaskCoeffs(c, ts, g, 2, 4, false);
  BE_CoeffGridToBitmap(c, map, ts, 8, false);
  EXPECT_EQ(map.PixelFormat(), pf8bit);
  EXPECT_EQ(Px(map, 9, 9)[0], 170);
  EXPECT_EQ(Px(map, 3, 0)[0], 30);
  EXPECT_EQ(Px(map, 4, 0)[0], 110);
  TBitmap big;
  Solid(big, pf8bit, 20, 20, {0});
  EXPECT_THROW(BE_CoeffGridToBitmap(c, big, ts, 8, false), EBitmapEditorError);
}

// The blur of a map of flat tiles takes a shortcut over whole tiles; it must give the bytes of the
// ordinary blur, at the edges, across cut-short last tiles, with windows narrower than a tile and
// reaching over many, and for maps that are not made of tiles at all.
TEST(ToneMaps, BlurOfTiledMapIsTheOrdinaryBlur) {
  struct TCase {
    int32_t W, H, ts;
    double radius;
  };
  const TCase cases[] = {{37, 23, 5, 0.4}, {37, 23, 5, 1.0},  {37, 23, 5, 3.0},   {40, 30, 4, 40.0},
                         {9, 61, 7, 2.5},  {64, 48, 16, 8.0}, {30, 20, 50, 6.0},  {25, 25, 1, 2.0},
                         {1, 17, 3, 4.0},  {200, 3, 9, 75.0}, {120, 90, 13, 33.3}};
  uint32_t seed = 12345;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << ", tiles " << c.ts << ", radius " << c.radius);
    TBitmap map;
    Solid(map, pf8bit, c.W, c.H, {0});
    const int32_t cols = (c.W + c.ts - 1) / c.ts, rows = (c.H + c.ts - 1) / c.ts;
    std::vector<uint8_t> tile(static_cast<size_t>(cols * rows));
    for (auto& t : tile) {
      seed = seed * 1664525u + 1013904223u;
      // Mostly the scale's ends, so sums reach the top of a byte.
      t = (seed >> 28) < 6 ? 255 : (seed >> 28) < 10 ? 0 : static_cast<uint8_t>(seed >> 20);
    }
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) Px(map, x, y)[0] = tile[static_cast<size_t>(y / c.ts * cols + x / c.ts)];
    const std::vector<uint8_t> sharp = Bytes(map);
    TBitmap expected;
    expected.Assign(map);
    BE_BlurBitmap(&expected, c.radius);
    BE_BlurTiledMap(map, c.ts, c.radius);
    EXPECT_EQ(Bytes(map), Bytes(expected));
    if (cols * rows > 1) EXPECT_NE(Bytes(map), sharp);
  }
  // Not made of tiles of that size: the ordinary blur.
  TBitmap busy, expected;
  Pattern(busy, pf8bit, 31, 19);
  expected.Assign(busy);
  BE_BlurBitmap(&expected, 3.0);
  BE_BlurTiledMap(busy, 4, 3.0);
  EXPECT_EQ(Bytes(busy), Bytes(expected));
  // No radius: no change.
  const std::vector<uint8_t> before = Bytes(busy);
  BE_BlurTiledMap(busy, 4, 0.0);
  EXPECT_EQ(Bytes(busy), before);
}

TEST(ToneMaps, TileStatisticsOfFlatTiles) {
  struct {
    uint8_t type;
    uint8_t level;
    int expected;
  } cases[] = {
      {0, 0, 255},   // dark: V 1
      {0, 255, 0},   // white: T ~1
      {1, 255, 255},  // bright: 1.2 * 127/128 - 0.2 / 128, clamped
      {1, 0, 0},
      {2, 127, 255},
      {3, 0, 255},
      {5, 80, 0},    // no variation
      {7, 255, 255},
      {8, 77, 77},
  };
  for (const auto& k : cases) {
    TBitmap g;
    Solid(g, pf8bit, 4, 4, {k.level});
    TBeMaskCoeffArray c;
    int32_t ts = 0;
    BE_GetMaskCoeffs(c, ts, g, 2, k.type, false);
    EXPECT_EQ(c[0][0], k.expected) << int(k.type) << " at " << int(k.level);
  }
}

TEST(ToneMaps, GrayCopies) {
  TBitmap p;
  Pattern(p, pf24bit, 500, 400);
  TBitmap d;
  BE_DownsampleToGray(d, p, true, false);
  EXPECT_EQ(d.Width(), 300);
  EXPECT_EQ(d.Height(), 240);
  EXPECT_EQ(d.PixelFormat(), pf8bit);
  // Point sampled: target (x, y) from source (Trunc(x * 5 / 3), Trunc(y * 5 / 3)).
  const uint8_t* s = Px(p, 6, 6);
  EXPECT_EQ(Px(d, 4, 4)[0], IntToByte(static_cast<int32_t>(std::nearbyint(s[0] * 0.07f)) +
                                      static_cast<int32_t>(std::nearbyint(s[1] * 0.64f)) +
                                      static_cast<int32_t>(std::nearbyint(s[2] * 0.29f))));
  TBitmap q;
  Pattern(q, pf32bit, 200, 100);
  BE_DownsampleToGray(d, q, true, true);
  EXPECT_EQ(d.Width(), 200);
  EXPECT_EQ(d.PixelFormat(), pf8bit);

  TBitmap same;
  Pattern(same, pf24bit, 7, 5);
  const auto before = Bytes(same);
  BE_ResizeToGray8(&same, 7, 5, false, false);
  BE_ResizeToGray8(&same, 0, 5, false, false);
  BE_ResizeToGray8(nullptr, 3, 3, false, false);
  EXPECT_EQ(same.PixelFormat(), pf24bit);
  EXPECT_EQ(Bytes(same), before);
  TBitmap g8;
  Pattern(g8, pf8bit, 4, 4);
  TBitmap g8copy;
  g8copy.Assign(g8);
  BE_ResizeToGray8(&g8, 2, 2, false, false);
  EXPECT_EQ(Px(g8, 1, 1)[0], Px(g8copy, 2, 2)[0]);

  TBitmap c;
  Solid(c, pf24bit, 2, 2, {255, 255, 255});
  BE_ConvertToGray8(c, false);
  EXPECT_EQ(c.PixelFormat(), pf8bit);
  EXPECT_EQ(Px(c, 1, 1)[0], 255);
}
