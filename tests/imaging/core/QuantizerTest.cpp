/*
 * Constructing a TPxQuantizer reads a bitmap and fills the caller's palette; GetRGBIndex then maps
 * colours to its entries. The tests feed it small synthetic pictures that lead to an exact
 * palette, a reduced one, or one taken from a grey or palette source. The reduction method is a
 * global setting, so it must be chosen before construction.
 */
#include <gtest/gtest.h>

#include <set>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxQuantizer.h"

namespace {
// A px24RGB picture of n distinct colours in a row, each repeated twice.
std::unique_ptr<TPxBitmap> Colours(int32_t n) {
  auto b = std::make_unique<TPxBitmap>(2 * n, 1, px24RGB);
  // i / 2 gives both pixels of a pair one colour. The first channel alone keeps 86 colours apart,
  // since 85 * 3 = 255.
  for (int32_t i = 0; i < 2 * n; ++i)
    b->SetPixels_px24RGB(i, 0, TRGB{static_cast<uint8_t>(i / 2 * 3), static_cast<uint8_t>(i / 2 * 7 % 256), 200});
  return b;
}

// Puts the global algorithm back at scope end, even when an ASSERT leaves the test early.
class AlgorithmGuard {
public:
  AlgorithmGuard() : fSaved(PxGetGlobalSettings()->ColorReductionAlgorithm()) {}
  ~AlgorithmGuard() { PxGetGlobalSettings()->SetColorReductionAlgorithm(fSaved); }

private:
  int32_t fSaved;
};
}  // namespace

TEST(PxQuantizer, ExactPaletteInFirstAppearanceOrder) {
  auto b = Colours(16);
  TRGB pal[16];
  TPxQuantizer q(b.get(), pal, 16);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(pal[i], b->GetPixels_px24RGB(2 * i, 0));
    EXPECT_EQ(q.GetRGBIndex(pal[i]), i);
  }
  // With an exact palette, an absent colour gives -1 instead of a nearest match.
  EXPECT_EQ(q.GetRGBIndex(TRGB{1, 1, 1}), -1);
  // One colour more than asked: a quantiser takes over.
  TRGB pal2[15];
  TPxQuantizer q2(b.get(), pal2, 15);
  EXPECT_GE(q2.GetRGBIndex(b->GetPixels_px24RGB(0, 0)), 0);
  EXPECT_LT(q2.GetRGBIndex(b->GetPixels_px24RGB(0, 0)), 15);
}

TEST(PxQuantizer, MedianCutCellsAndPalette) {
  AlgorithmGuard g;
  PxGetGlobalSettings()->SetColorReductionAlgorithm(1);
  TPxBitmap b(64, 64, px24RGB);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      b.SetPixels_px24RGB(x, y, TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>((x ^ y) * 4)});
  TRGB pal[256];
  // A recognisable filler, so that writes past the 32 requested entries show up.
  for (auto& p : pal) p = TRGB{1, 2, 3};
  TPxQuantizer q(&b, pal, 32);
  std::set<int32_t> used;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) used.insert(q.GetRGBIndex(b.GetPixels_px24RGB(x, y)));
  EXPECT_EQ(used.size(), 32u);
  // 248 is 31 * 8, the base of the highest cell when cells are 8 values wide.
  for (int32_t i = 0; i < 32; ++i) EXPECT_LE(std::max({pal[i].r, pal[i].g, pal[i].b}), 248);
  EXPECT_EQ(pal[32], (TRGB{1, 2, 3}));  // entries past the boxes are left alone
  // Colours of one cell share an index.
  EXPECT_EQ(q.GetRGBIndex(TRGB{16, 40, 80}), q.GetRGBIndex(TRGB{23, 47, 87}));
}

TEST(PxQuantizer, NeuQuantPaletteIsUsableAndChosenFrom128Colours) {
  AlgorithmGuard g;
  PxGetGlobalSettings()->SetColorReductionAlgorithm(-1);
  TPxBitmap b(96, 96, px24RGB);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 96; ++x)
      b.SetPixels_px24RGB(x, y, TRGB{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 2), static_cast<uint8_t>(x + y)});
  TRGB pal[256];
  TPxQuantizer q(&b, pal, 128);
  // Every pixel maps to the palette entry nearest to it in the network's own measure.
  double err = 0;
  for (int32_t y = 0; y < 96; y += 5)
    for (int32_t x = 0; x < 96; x += 5) {
      const TRGB c = b.GetPixels_px24RGB(x, y);
      const int32_t i = q.GetRGBIndex(c);
      // Fatal checks, because i indexes pal just below.
      ASSERT_GE(i, 0);
      ASSERT_LT(i, 128);
      err += std::abs(pal[i].r - c.r) + std::abs(pal[i].g - c.g) + std::abs(pal[i].b - c.b);
    }
  // Steps of 5 below 96 visit 20 positions per axis. The limit of 24 sums three channels, so about
  // 8 each.
  EXPECT_LT(err / (20 * 20), 24);
}

TEST(PxQuantizer, GreyAndPaletteSources) {
  TPxBitmap g(4, 1, px8g);
  TRGB pal[16];
  TPxQuantizer q(&g, pal, 16);
  EXPECT_TRUE(q.GrayScale());
  // Grey entries are i * 256 / 16, so the last is 240, not 255.
  EXPECT_EQ(pal[1], (TRGB{16, 16, 16}));
  EXPECT_EQ(pal[15], (TRGB{240, 240, 240}));
  EXPECT_EQ(q.GetRGBIndex(TRGB{200, 200, 200}), 200 / 16);

  TPxBitmap p(2, 1, px8p);
  for (int32_t i = 0; i < 256; ++i) p.SetPalette(i, TRGB{static_cast<uint8_t>(i), 0, 9});
  TRGB pal2[256];
  TPxQuantizer q2(&p, pal2, 256);
  EXPECT_EQ(pal2[77], (TRGB{77, 0, 9}));
  EXPECT_EQ(q2.GetRGBIndex(TRGB{77, 0, 9}), 77);
  // For a palette source a miss gives 256, one past the last entry, so callers must check before
  // indexing.
  EXPECT_EQ(q2.GetRGBIndex(TRGB{77, 1, 9}), 256);
}

TEST(PxQuantizer, ContainerConversionToPalette) {
  auto b = Colours(40);
  b->SetPixelFormat(px8p);
  ASSERT_EQ(b->PixelFormat(), px8p);
  // Conversion happens in place, so a second picture supplies the originals; 40 colours fit in 256
  // entries and must survive unchanged.
  auto ref = Colours(40);
  for (int32_t x = 0; x < 80; ++x) EXPECT_EQ(b->GetPixels(x, 0), ref->GetPixels_px24RGB(x, 0));
}
