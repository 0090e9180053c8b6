#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxCIELab.h"

namespace {

// The direct double formula the table-driven conversion replaced, kept as the reference: every
// byte it gave must stay the same.
namespace reference {
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double F(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
uint8_t LowByte(double v) { return static_cast<uint8_t>(static_cast<int64_t>(std::trunc(v)) & 0xFF); }
TCIELab ToLab(const TRGB& rgb) {
  const double R = Linear(rgb.r / 255.0), G = Linear(rgb.g / 255.0), B = Linear(rgb.b / 255.0);
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  const double fx = F(X), fy = F(Y), fz = F(Z);
  const double L = Y <= 0.008856 ? 903.3 * Y : 116 * fy - 16;
  TCIELab lab;
  lab.l = LowByte(L * 2.55);
  lab.a = static_cast<int8_t>(LowByte((fx - fy) * 500));
  lab.b = static_cast<int8_t>(LowByte((fy - fz) * 200));
  return lab;
}
}  // namespace reference

// 64 levels per channel from 0 to 255 with both ends, plus the neighbours of a few levels where
// the linear and the cube-root branches meet.
std::vector<uint8_t> Levels() {
  std::vector<uint8_t> v;
  for (int i = 0; i < 64; ++i) v.push_back(static_cast<uint8_t>(i * 255 / 63));
  for (int i : {1, 2, 3, 9, 10, 11, 23, 24, 25, 254}) v.push_back(static_cast<uint8_t>(i));
  return v;
}

std::vector<TRGB> Grid() {
  std::vector<TRGB> g;
  const std::vector<uint8_t> lv = Levels();
  for (uint8_t r : lv)
    for (uint8_t gr : lv)
      for (uint8_t b : lv) g.push_back(TRGB{b, gr, r});
  return g;
}

}  // namespace

TEST(CIELab, PixelAndRowConversionGiveTheDirectFormulasBytes) {
  const std::vector<TRGB> grid = Grid();
  std::vector<TCIELab> row(grid.size());
  PxRGBRowToCIELab(grid.data(), row.data(), static_cast<int32_t>(grid.size()));
  int32_t wrong = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    const TCIELab want = reference::ToLab(grid[i]);
    TCIELab one;
    PxRGB2CIELab(one, grid[i]);
    if (!(one == want) || !(row[i] == want)) {
      if (++wrong <= 5)
        ADD_FAILURE() << "rgb " << int(grid[i].r) << "," << int(grid[i].g) << "," << int(grid[i].b) << ": want "
                      << int(want.l) << "," << int(want.a) << "," << int(want.b) << " got " << int(one.l) << ","
                      << int(one.a) << "," << int(one.b) << " (row " << int(row[i].l) << "," << int(row[i].a) << ","
                      << int(row[i].b) << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(CIELab, KnownValues) {
  // The sRGB primaries' published Lab values (red 53.24, 80.09, 67.20 and so on), L scaled by 2.55
  // and every value truncated; white lands a hair below L 100.
  struct TCase {
    TRGB rgb;  // b, g, r
    TCIELab lab;
  };
  const TCase cases[] = {
      {{0, 0, 0}, {0, 0, 0}},        {{255, 255, 255}, {254, 0, 0}}, {{0, 0, 255}, {135, 80, 67}},
      {{0, 255, 0}, {223, -86, 83}}, {{255, 0, 0}, {82, 79, -107}},  {{128, 128, 128}, {136, 0, 0}},
  };
  for (const TCase& c : cases) {
    TCIELab got;
    PxRGB2CIELab(got, c.rgb);
    EXPECT_EQ(got, c.lab) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
  }
}

// A picture large enough to be split over the thread pool converts to the same bytes as the
// pixel routine, both ways.
TEST(CIELab, PictureConversionInBandsMatchesThePixelRoutine) {
  const int32_t W = 317, H = 1031;
  TPxBitmap rgb(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      rgb.SetPixels_px24RGB(x, y, TRGB{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3 - x),
                                       static_cast<uint8_t>((x * y) >> 3)});
  TPxBitmap lab(W, H, pxCIELab);
  lab.CopyAndConvertFormat(&rgb);
  TPxBitmap back(W, H, px24RGB);
  back.CopyAndConvertFormat(&lab);
  int32_t wrong = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      TCIELab want;
      PxRGB2CIELab(want, rgb.GetPixels_px24RGB(x, y));
      TRGB wantBack;
      PxCIELab2RGB(wantBack, want);
      if (!(lab.GetPixels_pxCIELab(x, y) == want) || !(back.GetPixels_px24RGB(x, y) == wantBack)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}
