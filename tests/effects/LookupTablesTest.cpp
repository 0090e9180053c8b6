/*
 * Checks the editor's lookup tables, preset curves and helper procedures against fixed numbers. A
 * builder fills the table it is given, and one table is refilled by call after call, so
 * expectations must directly follow the builder they belong to. Neutral settings are expected to
 * give the identity table, other settings a few chosen entries. The two-dimensional tables are
 * flat, with the entry for the pair (a, b) at a * 256 + b. The last two tests cover the preset
 * curves, one of them called from several threads, and the copy, crop and colour procedures on
 * synthetic bitmaps.
 */
#include <gtest/gtest.h>

#include <thread>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

namespace {
bool IsIdentity(const TbeLUT& t) {
  for (size_t i = 0; i < 256; ++i)
    if (t[i] != i) return false;
  return true;
}
}  // namespace

TEST(BitmapEditorTables, BuildersGiveTheKnownEntries) {
  Tbitmapeditor ed;
  TbeLUT t;
  ed.GetGammaLUT(t, 1.3f, 1.3f);
  EXPECT_TRUE(IsIdentity(t));
  ed.GetGammaLUT(t, 1, 2);
  // Gamma 1 to 2 squares the normalised value: 255 * (128 / 255)^2 is 64.25, which gives 64.
  EXPECT_EQ(t[128], 64);
  for (Tbebrightmode m : {bmShadows, bmMidlights, bmHilights, bmAll}) {
    ed.GetBrightnessLUT(t, 0, m);
    EXPECT_TRUE(IsIdentity(t));
  }
  ed.GetBrightnessLUT(t, 40, bmAll);
  // Plain addition with a ceiling: 214 + 40 = 254, and from 215 on the sum is cut to 255.
  EXPECT_EQ(t[214], 254);
  for (size_t i = 215; i < 256; ++i) EXPECT_EQ(t[i], 255);
  ed.GetBrightnessLUT(t, 100, bmShadows);
  // In the shadows mode black takes the full 100 while white gets nothing.
  EXPECT_EQ(t[0], 100);
  EXPECT_EQ(t[255], 255);
  ed.GethistostretchLUT(t, 10, 10);
  // With both limits at 10 the range to stretch has no width. The table becomes a step, black up
  // to 10 and white from 11, with no division by zero.
  EXPECT_EQ(t[9], 0);
  EXPECT_EQ(t[10], 0);
  EXPECT_EQ(t[11], 255);
  ed.GetContrastLUT(t, 0, 127);
  EXPECT_TRUE(IsIdentity(t));
  ed.GetContrastLUT(t, 50, 127);
  // The entries fit a slope of about 1.645 around 127: 127 - 76 * 1.645 is about 2 for entry 51,
  // and 127 + 78 * 1.645 passes 255 at entry 205.
  EXPECT_EQ(t[49], 0);
  EXPECT_EQ(t[50], 0);  // 0.33
  EXPECT_EQ(t[51], 2);
  EXPECT_LT(t[204], 255);
  EXPECT_EQ(t[205], 255);
  EXPECT_EQ(t[127], 127);
  for (int32_t th : {0, 1, 100, 255, 256}) {
    TbeLUT s, h;
    ed.GetThresholdLUT_shadows(s, th);
    ed.GetThresholdLUT_hilights(h, th);
    // The two tables are complements at each entry, also for the thresholds 0 and 256 at and
    // beyond the ends of the range.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(s[i] + h[i], 255);
    if (th == 0) {
      EXPECT_EQ(s[0] + s[255], 0);
    }
  }
  ed.GetLutfromCoef(t, 2);
  EXPECT_EQ(t[100], 200);
  EXPECT_EQ(t[128], 255);
  ed.GetUnlinearContrastLUT(t, 0);
  EXPECT_TRUE(IsIdentity(t));
  ed.GetDarkenShadows_OnlyLUT(t, 0);
  EXPECT_TRUE(IsIdentity(t));
  ed.GetGammaLevels_LUT(t, 1, 1, 0, 0);
  EXPECT_TRUE(IsIdentity(t));

  auto sat = std::make_unique<TbeLUT2x2>();
  ed.GetSaturationLUT(*sat, 0);
  // The high index is the channel's value, which saturation 0 returns whatever the low index is.
  // The step of 97 samples the table with varying low indices.
  for (size_t i = 0; i < 65536; i += 97) EXPECT_EQ((*sat)[i], i / 256);
  ed.GetSaturationLUT(*sat, 255);
  // At 255 the distance between the two indices is doubled: 100 + 20 = 120, while 200 + 100 is cut
  // to 255.
  EXPECT_EQ((*sat)[200 * 256 + 100], 255);
  EXPECT_EQ((*sat)[100 * 256 + 80], 120);

  auto usm = std::make_unique<TbeLUT2x2>();
  for (auto [amt, micro, wb, bb, th] : std::vector<std::tuple<float, int, int, int, int>>{
           {1.0f, 0, 0, 0, 0}, {2.5f, 50, 30, -20, 10}, {0.3f, 100, 100, 100, 60}}) {
    ed.GetUnsharpMaskLUT(*usm, amt, micro, wb, bb, th);
    // Where a pixel equals its surroundings there is nothing to sharpen, so the diagonal stays as
    // it is under all three settings.
    for (size_t o = 0; o < 256; ++o) EXPECT_EQ((*usm)[o * 256 + o], o);
    EXPECT_GE((*usm)[200 * 256 + 100], 200);  // brighter than its surroundings goes up
    EXPECT_LE((*usm)[100 * 256 + 200], 100);
  }
}

TEST(BitmapEditorTables, CurveTablesAndObjectFunctions) {
  Tbitmapeditor ed;
  TbeLUT t;
  ed.GetLUTfromCurvePoints(t, {{0, 0}, {128, 200}, {255, 255}});
  EXPECT_EQ(t[32], 57);
  EXPECT_EQ(t[64], 111);
  EXPECT_EQ(t[192], 238);
  ed.GetLUTfromCurvePoints(t, {{0, 0}, {128, 200}, {255, 255}}, RGBCurves_Alg2000);
  EXPECT_EQ(t[192], 236);
  const TbeLUTObjFunction f = ed.GetInterpObjFunctionfromPoints({{0, 0}, {128, 200}, {255, 255}});
  // The function returns an unrounded value, and its interpolation differs from the table's, which
  // holds 111 at 64.
  EXPECT_NEAR(f(64), 113.606, 0.001);
  ed.GetLUTFromFunction(t, [](float x) { return 255 - x; });
  EXPECT_EQ(t[0], 255);
  EXPECT_EQ(t[200], 55);
}

TEST(BitmapEditorTables, USMThresholdTableMeasuresLocalContrast) {
  Tbitmapeditor ed;
  TBitmap b;
  Solid(b, pf24bit, 7, 5, {90});
  Px(b, 3, 2)[0] = Px(b, 3, 2)[1] = Px(b, 3, 2)[2] = 180;
  TbeTreshtable tt;
  ed.GetUSMThresholdTable(1, tt, b);
  ASSERT_EQ(tt.size(), 7u);
  ASSERT_EQ(tt[0].size(), 5u);
  // The 3 x 3 mean around the bright pixel is 900 / 9 = 100, so the pixel itself differs by 80 and
  // its left neighbour by 10. The table is indexed by column first, then row.
  EXPECT_EQ(tt[3][2], 180 - (8 * 90 + 180) / 9);
  EXPECT_EQ(tt[2][2], (8 * 90 + 180) / 9 - 90);
  EXPECT_EQ(tt[0][2], 0);  // border
  // The table still holds the values of the first call, so this also shows that they are cleared.
  ed.GetUSMThresholdTable(3, tt, b);  // 7 rows > height: all zero
  for (const auto& col : tt)
    for (uint8_t v : col) EXPECT_EQ(v, 0);
}

TEST(BitmapEditorPresets, CurvesPassTheirPointsAndAreBuiltOnceAcrossThreads) {
  std::vector<std::thread> th;
  std::vector<float> v(4);
  // The index is captured by value because the loop goes on changing it. Each thread writes its
  // own element of a vector that is already at full size, so the threads share no data here but
  // the curve.
  for (size_t i = 0; i < v.size(); ++i) th.emplace_back([&v, i] { v[i] = BE_ReduceHilights_Curve(136); });
  for (auto& t : th) t.join();
  for (float x : v) EXPECT_NEAR(x, 10, 1e-4);
  EXPECT_NEAR(BE_FlashMix55_Curve(0), 0, 1e-4);
  EXPECT_NEAR(BE_FlashMix55_Curve(255), 255, 1e-4);
  const std::vector<float (*)(float)> curves{
      BE_DarkenShadows_Curve, BE_LightenHilights_Curve, BE_UnlinearContrastUp_Curve, BE_UnlinearContrastDown_Curve,
      BE_FlashSoft_Curve,     BE_FlashMedium_Curve,     BE_FlashStrong_Curve,        BE_FlashMix25_Curve,
      BE_FlashMix80_Curve};
  for (auto c : curves) {
    EXPECT_NEAR(c(0), 0, 1e-3);
    EXPECT_NEAR(c(255), 255, 1e-3);
  }
  EXPECT_NEAR(BE_DarkenShadows_Curve(192), 192, 1e-3);
  EXPECT_EQ(BE_PresetSpline(pc_StrongContrast).size(), 11u);
  TRGBCurves_DoublePointsarray rgb, r, g, b;
  BE_Vintage_1977_CurvePoints(rgb, r, g, b);
  EXPECT_EQ(r.front().x, 9.84);
  EXPECT_EQ(rgb.back().y, 230.71);
}

TEST(BitmapEditorUnit, ProceduresGiveTheKnownResults) {
  // Only whole tiles count: three across 1000 and two down 700.
  EXPECT_EQ(BE_GetTilesCount(1000, 700, 256, 256), 6);
  // The factor 65793 is 0x010101 and repeats the gray in three bytes. The plain average below is
  // 255 / 3 = 85.
  EXPECT_EQ(BE_ColorToWeightedGray(0x0000FF), 74u * 65793u);
  EXPECT_EQ(BE_ColorToAverageGray(0x0000FF), 85u * 65793u);
  EXPECT_FALSE(BE_PointInBitmap(TPoint{0, 0}, nullptr));

  std::vector<TBE_DiscreteZone> z(4);
  BE_MakeDiscreteZones(z, 4);
  const std::vector<std::array<int, 3>> want{{0, 63, 31}, {63, 126, 94}, {126, 189, 157}, {189, 255, 220}};
  // Starts are 63 apart and each value is its start plus 31. The last zone is stretched to 255,
  // yet its value stays 189 + 31 = 220.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ((std::array<int, 3>{z[i].Range_Start, z[i].Range_End, z[i].Value}), want[i]) << i;
  EXPECT_THROW(BE_MakeDiscreteZones(z, 3), EBitmapEditorError);

  TBitmap src, dst;
  Pattern(src, pf32bit, 40, 40);
  // A rectangle reaching beyond the picture is cut to it, so the whole picture is copied.
  BE_CopyBitmapRect(dst, src, Rect(-5, -5, 100, 100));
  EXPECT_EQ(Bytes(dst), Bytes(src));
  BE_CopyBitmapRect(dst, src, Rect(10, 10, 19, 29));
  ASSERT_EQ(dst.Width(), 10);
  ASSERT_EQ(dst.Height(), 20);
  EXPECT_EQ(Px(dst, 0, 0)[2], Px(src, 10, 10)[2]);
  EXPECT_EQ(Px(dst, 9, 19)[0], Px(src, 19, 29)[0]);

  // A white frame of 20 pixels around a "photo".
  TBitmap framed;
  Solid(framed, pf24bit, 100, 80, {255});
  // The values run from 40 to 138, so no photo pixel can be taken for the white frame.
  for (int32_t y = 20; y < 60; ++y)
    for (int32_t x = 20; x < 80; ++x) Px(framed, x, y)[1] = static_cast<uint8_t>(x + y);
  TRect r{-1, -1, -1, -1};
  BE_GetAutoCropRect(Rect(0, 0, 100, 80), &framed, 0, r);
  EXPECT_EQ(r, Rect(20, 20, 79, 59));
  TBitmap uniform;
  Solid(uniform, pf24bit, 30, 30, {9});
  BE_GetAutoCropRect(Rect(0, 0, 30, 30), &uniform, 0, r);
  EXPECT_EQ(r, Rect(0, 0, 29, 29));  // the caller's exclusive rectangle, made inclusive
  r = Rect(1, 2, 3, 4);
  // A tolerance of 256 is outside the byte range, and the caller's rectangle is left as it was.
  BE_GetAutoCropRect(Rect(0, 0, 30, 30), &uniform, 256, r);
  EXPECT_EQ(r, Rect(1, 2, 3, 4));

  TbeMaskarray arr;
  BE_BitmapToByteArray(arr, src);
  TBitmap back;
  back.SetPixelFormat(pf32bit);
  BE_ByteArrayToBitmap(back, arr);
  EXPECT_EQ(Bytes(back), Bytes(src));

  TBitmap tiles, tile;
  Pattern(tiles, pf24bit, 1000, 600);
  // Tiles count from 0 along the rows. With three whole tiles across, number 4 is the second of
  // the second row and starts at (256, 256).
  BE_CopyTile(tiles, tile, 256, 256, 4);
  ASSERT_EQ(tile.Width(), 256);
  EXPECT_EQ(Px(tile, 0, 0)[0], Px(tiles, 256, 256)[0]);
  EXPECT_EQ(Px(tile, 255, 255)[2], Px(tiles, 511, 511)[2]);

  uint8_t R = 200, G = 100, B = 50;
  // A shift of zero must survive the way to HSL and back without losing a level.
  BE_ShiftPixelHSL(R, G, B, 0, 0, 0);
  EXPECT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{200, 100, 50}));
  // A pixel at the reference's lightness stays as it is; a lighter one is brought down to it.
  const TbeBGRAbytearray same = BE_LuminanceRestore({128, 128, 128, 0}, {128, 128, 128, 0});
  EXPECT_EQ(same[0], 128);
  const TbeBGRAbytearray bright = BE_LuminanceRestore({40, 200, 90, 0}, {40, 200, 90, 0});
  EXPECT_EQ((std::array<int, 3>{bright[0], bright[1], bright[2]}), (std::array<int, 3>{40, 200, 90}));
  const TbeBGRAbytearray down = BE_LuminanceRestore({100, 100, 100, 0}, {200, 200, 200, 0});
  EXPECT_EQ(down[1], 100);
}
