// Converting one pixel row between bit depths: every cell of the conversion table, the pairs that
// leave the destination alone, and the returned row lengths.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/processing/PxDIBConvert.h"

namespace {

// The entries have distinct bytes, so a wrong index or a swapped channel shows up in the output.
// Indexed rows expanded to 24 bits in these tests must keep to indexes 0 to 3.
const TRGB kPal[4] = {TRGB{1, 2, 3}, TRGB{10, 20, 30}, TRGB{100, 110, 120}, TRGB{200, 210, 220}};

// Fill marks the bytes a conversion did not write. The fixed 64 bytes must hold the longest row
// asked for, which is 9 bytes for three 24-bit pixels.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& Src, int32_t From, int32_t To, int32_t W, int32_t& Len,
                             const TPxQuantizer* Q = nullptr, uint8_t Fill = 0) {
  std::vector<uint8_t> d(64, Fill);
  Len = ConvertRowBitDepth(Src.data(), d.data(), From, Q, kPal, W, To);
  return d;
}

}  // namespace

TEST(RowBitDepth, EveryConversionOfTheTable) {
  struct TCase {
    int32_t From, To, W;
    std::vector<uint8_t> Src, Expected;
    int32_t Len;
  };
  // Pixels are packed from the high bits down. From 1 to 4 bits, 0xA8 starts with 10101, giving
  // the nibbles 1 0 1 0 1 and a zero filler: 0x10 three times. From 8 to 1 bit, the first eight
  // indexes form 10110001, or 0xB1, and the last two form 0x80.
  const TCase cases[] = {
      {1, 1, 10, {0xA5, 0xC0}, {0xA5, 0xC0}, 2},
      {1, 4, 5, {0xA8}, {0x10, 0x10, 0x10}, 3},
      {1, 8, 5, {0xA8}, {1, 0, 1, 0, 1}, 5},
      {1, 24, 3, {0x40}, {1, 2, 3, 10, 20, 30, 1, 2, 3}, 9},
      {4, 4, 3, {0x12, 0x30}, {0x12, 0x30}, 2},
      {4, 8, 3, {0x12, 0x30}, {1, 2, 3}, 3},
      {4, 24, 2, {0x32}, {200, 210, 220, 100, 110, 120}, 6},
      {8, 1, 10, {1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0xB1, 0x80}, 2},
      {8, 8, 3, {7, 8, 9}, {7, 8, 9}, 3},
      {8, 24, 2, {3, 1}, {200, 210, 220, 10, 20, 30}, 6},
      {24, 24, 1, {5, 6, 7}, {5, 6, 7}, 3},
      {32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
    int32_t len = 0;
    const auto d = Convert(c.Src, c.From, c.To, c.W, len);
    EXPECT_EQ(len, c.Len);
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + static_cast<long>(c.Expected.size())), c.Expected);
  }
}

TEST(RowBitDepth, ColoursToIndexesThroughTheQuantiser) {
  TPxBitmap pic(3, 1, px24RGB);
  const TRGB colours[3] = {TRGB{0, 0, 255}, TRGB{0, 255, 0}, TRGB{255, 0, 0}};
  for (int x = 0; x < 3; ++x) pic.SetPixels(x, 0, colours[x]);
  std::vector<TRGB> map(16);
  // Sixteen entries keep each index within a nibble, so the same quantiser can serve both the
  // 8-bit and the 4-bit row.
  TPxQuantizer q(&pic, map.data(), 16);
  const auto* row = static_cast<const uint8_t*>(pic.ScanLine(0));
  const std::vector<uint8_t> src(row, row + 9);
  int32_t len = 0;
  const auto d8 = Convert(src, 24, 8, 3, len, &q);
  EXPECT_EQ(len, 3);
  for (int x = 0; x < 3; ++x) {
    // Colours are compared through the map because the order of its entries is not part of the
    // contract.
    const TRGB c = map[d8[x]];
    EXPECT_TRUE(c.r == colours[x].r && c.g == colours[x].g && c.b == colours[x].b) << x;
  }
  const auto d4 = Convert(src, 24, 4, 3, len, &q);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(d4[0], (d8[0] << 4) | d8[1]);
  EXPECT_EQ(d4[1], d8[2] << 4);
}

TEST(RowBitDepth, PairsWithoutAConversionLeaveTheRowAndKeepTheLength) {
  const std::vector<uint8_t> src(16, 0x55);
  int32_t len = 0;
  // The first four lengths are three pixels rounded up to whole bytes, as in 3 x 4 bits = 12 bits
  // = 2 bytes; a 32-bit target reports 0.
  for (auto [from, to, expect] : {std::tuple{4, 1, 1}, {24, 1, 1}, {8, 4, 2}, {32, 8, 3}, {1, 32, 0}}) {
    const auto d = Convert(src, from, to, 3, len, nullptr, 0xEE);
    EXPECT_EQ(len, expect) << from << " to " << to;
    EXPECT_EQ(d[0], 0xEE) << from << " to " << to;
  }
}
