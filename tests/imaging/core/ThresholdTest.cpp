/*
 * Reduces small generated pictures to one bit per pixel and checks which pixels come out white,
 * then checks the red/blue byte exchange. Most tests build their input from a lambda through
 * Picture24, convert it with Threshold and read the result back with Bit or Whites. Random samples
 * start from fixed seeds, so a failure repeats with the same data. Expected results come from
 * known grey levels, from a 24-bit twin of the input or from a plain byte loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxProcBasics.h"

namespace {
// The leftmost pixel is the high bit of its byte: x = 10 reads byte 1 with mask 0x20. A set bit
// counts as white.
bool Bit(TPxBitmap& b, int32_t x, int32_t y) {
  return (static_cast<const uint8_t*>(b.GetScanLine(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
}

int32_t Whites(TPxBitmap& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) n += Bit(b, x, y);
  return n;
}

// A 24-bit picture whose pixel (x, y) is f(x, y).
template <class F>
std::unique_ptr<TPxBitmap> Picture24(int32_t w, int32_t h, F f) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) p[x] = f(x, y);
  }
  return b;
}

// The arithmetic wraps modulo 2^32, which is well defined for unsigned values. Multiplier and
// increment are both odd, so the lowest bit merely alternates; callers therefore shift down and
// use the high bits.
uint32_t Lcg(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

std::unique_ptr<TPxBitmap> Threshold(TPxBitmap* src, int32_t t) {
  auto d = std::make_unique<TPxBitmap>(src->Width(), src->Height(), px1g);
  ThresholdTo1Bit(src, d.get(), t);
  return d;
}
}  // namespace

TEST(ThresholdTo1Bit, ThresholdsZeroAnd256AndSingleLevel) {
  uint32_t s = 3;
  auto noisy = Picture24(19, 7, [&](int32_t, int32_t) {
    return TRGB{uint8_t(Lcg(s) >> 24), uint8_t(Lcg(s) >> 24), uint8_t(Lcg(s) >> 24)};
  });
  // White means grey at or above the threshold: nothing lies below 0, so all 133 pixels are white,
  // and no 8-bit grey reaches 256.
  EXPECT_EQ(Whites(*Threshold(noisy.get(), 0)), 19 * 7);
  EXPECT_EQ(Whites(*Threshold(noisy.get(), 256)), 0);
  for (uint8_t level : {0, 77, 255}) {
    auto flat = Picture24(9, 5, [&](int32_t, int32_t) { return TRGB{level, level, level}; });
    EXPECT_EQ(Whites(*Threshold(flat.get(), -2)), 45) << int(level);
  }
}

TEST(ThresholdTo1Bit, TwoExactLevelsScoreZeroEverywhereAndGiveWhite) {
  // The entropy score of two levels is exactly 0 at every t; rounding must not pick one.
  struct Case {
    uint8_t a, b;
    int32_t countA;
  };
  for (const Case c : {Case{0, 255, 1}, Case{60, 190, 17}, Case{10, 11, 30}, Case{100, 200, 31}, Case{3, 250, 7}}) {
    int32_t i = 0;
    // Picture24 calls the lambda row by row, so i numbers the pixels in reading order. With {60,
    // 190, 17} the first two rows and one pixel of the third get 60, and the other 47 get 190.
    auto p = Picture24(8, 8, [&](int32_t, int32_t) {
      const uint8_t v = i++ < c.countA ? c.a : c.b;
      return TRGB{v, v, v};
    });
    EXPECT_EQ(Whites(*Threshold(p.get(), -2)), 64) << int(c.a) << " " << int(c.b) << " " << c.countA;
  }
}

TEST(ThresholdTo1Bit, TwoNoisyClustersAreSplitBetweenThem) {
  uint32_t s = 11;
  std::vector<bool> dark;
  auto p = Picture24(40, 30, [&](int32_t, int32_t) {
    const bool d = (Lcg(s) >> 31) != 0;
    dark.push_back(d);
    // The shift leaves 0 to 15, so the noise runs from -8 to 7: dark pixels are 52 to 67 and light
    // ones 182 to 197. Any threshold from 68 to 182 gives the same picture, so the test does not
    // depend on the exact value chosen.
    const auto v = static_cast<uint8_t>((d ? 60 : 190) + static_cast<int32_t>(Lcg(s) >> 28) - 8);
    return TRGB{v, v, v};
  });
  auto out = Threshold(p.get(), -2);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(Bit(*out, x, y), !dark[size_t(y * 40 + x)]) << x << "," << y;
}

TEST(ThresholdTo1Bit, EveryFormatThresholdsByItsColour) {
  // Each format's pixel and the 24-bit colour it stands for.
  const int32_t w = 13;
  uint32_t s = 5;
  std::vector<TRGB> colours(w);
  for (auto& c : colours) c = TRGB{uint8_t(Lcg(s) >> 24), uint8_t(Lcg(s) >> 24), uint8_t(Lcg(s) >> 24)};
  for (TPxPixelFormat pf : {px8g, px16g, px32f, px48RGB, px32RGB, pxCIELab, pxCMYK}) {
    TPxBitmap b(w, 1, pf);
    std::vector<TRGB> want(w);
    auto* row = static_cast<uint8_t*>(b.GetScanLine(0));
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = colours[size_t(x)];
      switch (pf) {
        case px8g: row[x] = c.g; want[size_t(x)] = TRGB{c.g, c.g, c.g}; break;
        // The low byte holds unrelated data that must not affect the result: 0x80FF has to count
        // as grey 0x80.
        case px16g: reinterpret_cast<uint16_t*>(row)[x] = uint16_t(c.g << 8 | c.r); want[size_t(x)] = TRGB{c.g, c.g, c.g}; break;
        case px32f: {
          // Adding 0.002 moves the scaled value up by about 0.51, so float rounding cannot make
          // the truncation below land one level too low. For c.g = 255 it gives about 255.51,
          // still 255.
          const float f = c.g / 255.0f + 0.002f;
          std::memcpy(row + 4 * x, &f, 4);
          const auto v = static_cast<uint8_t>(static_cast<int32_t>(static_cast<double>(f) * 255));
          want[size_t(x)] = TRGB{v, v, v};
          break;
        }
        case px48RGB: {
          auto* q = reinterpret_cast<uint16_t*>(row) + 3 * x;
          q[0] = uint16_t(c.r << 8 | c.b), q[1] = uint16_t(c.g << 8 | c.r), q[2] = uint16_t(c.b << 8 | c.g);
          want[size_t(x)] = c;
          break;
        }
        case px32RGB:
          // The fourth byte varies from pixel to pixel but is left out of the expected colour, so
          // it must not influence the threshold.
          row[4 * x] = c.b, row[4 * x + 1] = c.g, row[4 * x + 2] = c.r, row[4 * x + 3] = uint8_t(255 - c.r);
          want[size_t(x)] = c;
          break;
        case pxCIELab: {
          const TCIELab lab{c.b, static_cast<int8_t>(c.g), static_cast<int8_t>(c.r)};
          reinterpret_cast<TCIELab*>(row)[x] = lab;
          // The expected colour comes from the library's own conversion, so this case checks that
          // thresholding agrees with it, not that the conversion itself is right.
          PxCIELab2RGB(want[size_t(x)], lab);
          break;
        }
        default: {  // CMYK, inverted
          row[4 * x] = c.b, row[4 * x + 1] = c.g, row[4 * x + 2] = c.r, row[4 * x + 3] = 200;
          uint8_t bgr[3];
          PxCMYKRowToBGR(row + 4 * x, bgr, 1);
          want[size_t(x)] = TRGB{bgr[0], bgr[1], bgr[2]};
        }
      }
    }
    auto twin = Picture24(w, 1, [&](int32_t x, int32_t) { return want[size_t(x)]; });
    for (int32_t t : {-2, -1, 90, 140}) {
      // Thirteen pixels take two bytes, so the three unused bits at the end are compared too.
      auto a = Threshold(&b, t), e = Threshold(twin.get(), t);
      EXPECT_EQ(std::memcmp(a->GetScanLine(0), e->GetScanLine(0), 2), 0) << int(pf) << " t " << t;
    }
  }
}

TEST(ThresholdTo1Bit, OneBitSourceIsCopiedAndCountsInBinsZeroAndOne) {
  TPxBitmap one(21, 3, px1g);
  for (int32_t y = 0; y < 3; ++y) static_cast<uint8_t*>(one.GetScanLine(y))[0] = 0xA5, static_cast<uint8_t*>(one.GetScanLine(y))[1] = 0x0F;
  // A threshold of 256 turns other formats black, so getting the pattern back shows that a 1-bit
  // source ignores it.
  auto out = Threshold(&one, 256);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 21; ++x) EXPECT_EQ(Bit(*out, x, y), Bit(one, x, y));
  uint32_t hist[256];
  GreyHistogram(&one, hist);
  const int32_t whites = Whites(one);
  EXPECT_EQ(hist[1], uint32_t(whites));
  EXPECT_EQ(hist[0], uint32_t(63 - whites));
  EXPECT_EQ(hist[255], 0u);
}

TEST(ThresholdTo1Bit, ProgressAfterEachRow) {
  auto p = Picture24(4, 7, [](int32_t, int32_t) { return TRGB{9, 9, 9}; });
  TPxBitmap d(4, 7, px1g);
  std::vector<int32_t> got;
  ThresholdTo1Bit(p.get(), &d, 5, [&](TObject*, int32_t v) { got.push_back(v); });
  std::vector<int32_t> want;
  // Dividing by half a row more than the height keeps the last report below 100: seven rows give
  // 13, 26, 40, 53, 66, 80 and 93.
  for (int32_t y = 0; y < 7; ++y) want.push_back(static_cast<int32_t>((y + 1) * 100 / 7.5));
  EXPECT_EQ(got, want);
}

TEST(ThresholdTo1Bit, ConvertingACopyLeavesTheSourceFormat) {
  TPxBitmap src(5, 2, px48RGB);
  // Thirty bytes are five pixels of three 16-bit samples, so row 0 is dark with 0x1010 and row 1
  // is bright with 0xF0F0.
  for (int32_t y = 0; y < 2; ++y) std::memset(src.GetScanLine(y), y == 0 ? 0x10 : 0xF0, 30);
  TPxBitmap one(5, 2, px1g);
  one.CopyAndConvertFormat(&src);
  EXPECT_EQ(src.PixelFormat(), px48RGB);
  EXPECT_EQ(static_cast<uint16_t*>(src.GetScanLine(1))[0], 0xF0F0);
  ASSERT_EQ(one.PixelFormat(), px1g);
  EXPECT_FALSE(Bit(one, 0, 0));
  EXPECT_TRUE(Bit(one, 0, 1));
}

// The red/blue exchange takes sixteen pixels a step where the processor can: every width around
// the step, in place and into another row, must equal the byte-by-byte exchange and write
// nothing past the row.
TEST(SwapRBCopy, EveryWidthInPlaceAndCopiedMatchesThePlainExchange) {
  for (int32_t w = 0; w <= 53; ++w) {
    // The 16 spare bytes make a write past the row visible. In the in-place check they must still
    // equal the source, which is why the whole vectors are compared.
    std::vector<uint8_t> src(static_cast<size_t>(w) * 3 + 16);
    // Bytes two apart differ by 74 modulo 256, so a pixel whose exchange was missed cannot pass
    // unnoticed.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> want = src;
    for (int32_t x = 0; x < w; ++x) std::swap(want[3 * x], want[3 * x + 2]);

    std::vector<uint8_t> out(src.size(), 0xA5);
    SwapRBCopy(src.data(), out.data(), w);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i < static_cast<size_t>(w) * 3 ? want[i] : 0xA5) << "width " << w << " byte " << i;

    std::vector<uint8_t> row = src;
    SwapRBInPlace(row.data(), w);
    ASSERT_EQ(row, want) << "in place, width " << w;
  }
}
