/*
 * Checks the Gaussian blur, the separable convolution under it and the scanline tables. The blur
 * tests fill a bitmap with repeatable noise, compute the expected bytes with a slow scalar
 * version, then run the real code in place and compare byte for byte. Both sides use weights in
 * 1/65536 units, add 32768 to round, and repeat the edge sample beyond the picture. Rows go first
 * and columns second, with rounding to bytes in between, so that order is part of the expected
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/GaussianBlur.h"
#include "imaging/core/ScanlineTables.h"

namespace {

void MakeBitmap(TBitmap& b, int w, int h, TPixelFormat pf) {
  b.SetPixelFormat(pf);
  b.SetSize(w, h);
}

// Deterministic noise in every byte of the pixel area.
void FillNoise(TBitmap& b, int bytesPerPixel, uint32_t seed) {
  for (int y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int i = 0; i < b.Width() * bytesPerPixel; ++i) {
      // The unsigned product wraps by definition, so the sequence is the same on each platform.
      // The top byte is used because the low bits of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

std::vector<uint8_t> Pixels(const TBitmap& b, int bytesPerPixel) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    // Copies the pixel bytes alone, so padding at the end of a row can't cause a mismatch.
    v.insert(v.end(), row, row + b.Width() * bytesPerPixel);
  }
  return v;
}

// One pass in integers: taps off either end count as the end sample.
void ReferencePass(const std::vector<int>& in, std::vector<int>& out, const TGaussianKernel& k) {
  const int n = static_cast<int>(in.size());
  for (int x = 0; x < n; ++x) {
    // 32768 is half of 65536, so the shift below rounds to nearest: a sum worth 100.5 levels
    // becomes 101, one worth 100.4 stays 100.
    int64_t acc = 32768;
    // Weights are centred on index 100, so the largest radius, 100, uses indices 0 to 200.
    for (int t = -k.r; t <= k.r; ++t) acc += int64_t{k.w[100 + t]} * in[std::clamp(x + t, 0, n - 1)];
    out[x] = static_cast<uint8_t>(acc >> 16);
  }
}

// The blur done the slow way: every row, then every column, channel by channel.
std::vector<uint8_t> ReferenceBlur(std::vector<uint8_t> px, int w, int h, int c, double radius) {
  TGaussianKernel k;
  MakeGaussianKernel(radius, k);
  for (int y = 0; y < h; ++y)
    for (int ch = 0; ch < c; ++ch) {
      std::vector<int> in(w), out(w);
      for (int x = 0; x < w; ++x) in[x] = px[(y * w + x) * c + ch];
      ReferencePass(in, out, k);
      for (int x = 0; x < w; ++x) px[(y * w + x) * c + ch] = static_cast<uint8_t>(out[x]);
    }
  // The columns read the bytes the row pass has already rounded. Keeping full precision between
  // the passes, or swapping them, could change the last bit and break the exact comparison.
  for (int x = 0; x < w; ++x)
    for (int ch = 0; ch < c; ++ch) {
      std::vector<int> in(h), out(h);
      for (int y = 0; y < h; ++y) in[y] = px[(y * w + x) * c + ch];
      ReferencePass(in, out, k);
      for (int y = 0; y < h; ++y) px[(y * w + x) * c + ch] = static_cast<uint8_t>(out[y]);
    }
  return px;
}

}  // namespace

TEST(GaussianBlur, KernelWeights) {
  TGaussianKernel k;
  MakeGaussianKernel(1.0, k);
  EXPECT_EQ(k.r, 4);
  // These weights, mirrored, sum to 30190 + 2 * 17674 = 65538. The excess adds at most 255 * 2 =
  // 510 to a sum, far too little to lift white past 255.
  EXPECT_EQ((std::vector<int>(k.w.begin() + 100, k.w.begin() + 105)), (std::vector<int>{30190, 15500, 2098, 75, 1}));
  EXPECT_EQ(k.w[96], 1);
  EXPECT_EQ(k.w[95], 0);
  MakeGaussianKernel(0.5, k);
  EXPECT_EQ(k.r, 2);
  EXPECT_EQ((std::vector<int>(k.w.begin() + 100, k.w.begin() + 103)), (std::vector<int>{57538, 3998, 1}));
  MakeGaussianKernel(50.0, k);  // never trimmed
  EXPECT_EQ(k.r, 100);
  EXPECT_EQ(k.w[200], 43);
}

TEST(GaussianBlur, MatchesTheFixedPointArithmetic) {
  struct Case {
    int w, h;
    TPixelFormat pf;
    double radius;
  };
  // Sizes around the vector block and strip widths, radii that reach past the picture.
  for (const Case& c : {Case{13, 7, pf24bit, 1.0}, Case{90, 5, pf24bit, 2.5}, Case{1, 9, pf24bit, 1.0},
                        Case{70, 3, pf8bit, 0.5}, Case{300, 4, pf8bit, 30.0}, Case{5, 1, pf24bit, 50.0},
                        Case{600, 400, pf24bit, 10.0}}) {  // large enough to be split over threads
    const int bpp = c.pf == pf24bit ? 3 : 1;
    TBitmap b;
    MakeBitmap(b, c.w, c.h, c.pf);
    FillNoise(b, bpp, c.w * 31u + c.h);
    // Must come before the blur, which overwrites the bitmap in place.
    const auto expected = ReferenceBlur(Pixels(b, bpp), c.w, c.h, bpp, c.radius);
    GaussianBlurBitmap(b, c.radius);
    EXPECT_EQ(Pixels(b, bpp), expected) << c.w << "x" << c.h << " radius " << c.radius;
  }
}

TEST(GaussianBlur, UniformStaysUniformAndEnergyIsKept) {
  TBitmap b;
  MakeBitmap(b, 40, 30, pf24bit);
  for (int y = 0; y < 30; ++y) std::memset(b.ScanLine(y), 201, 40 * 3);
  GaussianBlurBitmap(b, 3.7);
  // ASSERT ends the test at the first wrong byte instead of reporting up to 3600 of them.
  for (uint8_t v : Pixels(b, 3)) ASSERT_EQ(v, 201);

  // A bright square in the middle spreads out, keeps its total and stays symmetric.
  TBitmap d;
  MakeBitmap(d, 41, 41, pf8bit);
  for (int y = 0; y < 41; ++y) std::memset(d.ScanLine(y), 0, 41);
  for (int y = 18; y < 23; ++y) std::memset(static_cast<uint8_t*>(d.ScanLine(y)) + 18, 255, 5);
  GaussianBlurBitmap(d, 2.0);
  const auto px = Pixels(d, 1);
  long total = 0;
  for (uint8_t v : px) total += v;
  // The allowed drift is 6375 / 50 = 127, about 2 percent, because rounding to bytes in each pass
  // can gain or lose a little per pixel.
  EXPECT_NEAR(total, 25 * 255, 25 * 255 / 50);
  EXPECT_LT(px[20 * 41 + 20], 255);
  // Column 14 lies four pixels left of the square, which starts at 18, so a non-zero value there
  // had to be spread by the blur.
  EXPECT_GT(px[20 * 41 + 14], 0);
  // The square covers 18 to 22 and maps onto itself under 40 - x, so the result must equal its own
  // half-turn.
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) ASSERT_EQ(px[y * 41 + x], px[(40 - y) * 41 + (40 - x)]);
}

TEST(GaussianBlur, LeavesOtherFormatsAndRadiiAlone) {
  for (TPixelFormat pf : {pf32bit, pf1bit, pf24bit}) {
    TBitmap b;
    MakeBitmap(b, 9, 6, pf);
    const int bytes = b.RowBytes();
    for (int y = 0; y < 6; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      for (int i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i * 37 + y);
    }
    // The snapshot covers six full rows including any padding, so a stray write beyond the pixels
    // would show too.
    std::vector<uint8_t> before(b.Bits(), b.Bits() + bytes * 6);
    if (pf == pf24bit) {
      GaussianBlurBitmap(b, 0.0);
      GaussianBlurBitmap(b, -2.0);
    } else {
      GaussianBlurBitmap(b, 3.0);
    }
    EXPECT_EQ(std::vector<uint8_t>(b.Bits(), b.Bits() + bytes * 6), before) << pf;
  }
  TBitmap empty;
  empty.SetPixelFormat(pf24bit);
  GaussianBlurBitmap(empty, 2.0);
  EXPECT_TRUE(empty.Empty());
}

TEST(ScanlineTables, RowAddresses) {
  TBitmap b;
  MakeBitmap(b, 10, 8, pf24bit);
  TbeScanlines t;
  t.CreateScanlines(b);
  ASSERT_EQ(t.Scanlines.size(), 8u);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(t.Scanlines[y], b.ScanLine(y));
  t.CreateScanlines_RGB(b);
  ASSERT_EQ(t.Scanlines_RGB.size(), 8u);
  EXPECT_EQ(static_cast<void*>(t.Scanlines_RGB[7]), b.ScanLine(7));

  // Rows 2 to 4 inclusive are filled. The table keeps one entry per bitmap row, and entry 1,
  // filled by the earlier full call, has to be null again.
  t.CreateScanlines(b, 2, 4);
  ASSERT_EQ(t.Scanlines.size(), 8u);
  EXPECT_EQ(t.Scanlines[1], nullptr);
  EXPECT_EQ(t.Scanlines[2], b.ScanLine(2));
  EXPECT_EQ(t.Scanlines[4], b.ScanLine(4));
  EXPECT_EQ(t.Scanlines[5], nullptr);
  // A reversed range selects no row but still clears the old addresses.
  t.CreateScanlines(b, 5, 3);
  ASSERT_EQ(t.Scanlines.size(), 8u);
  for (auto* p : t.Scanlines) EXPECT_EQ(p, nullptr);
  // Row 8 is one past the last row of an 8-row bitmap.
  EXPECT_THROW(t.CreateScanlines(b, 6, 8), EInvalidGraphicOperation);
}

// Symmetric weights take the mirrored-pair sums, others the plain ones; both must be the integer
// arithmetic exactly, for 1 to 4 bytes a pixel.
TEST(GaussianBlur, SeparableWeightsSymmetricOrNot) {
  const std::vector<std::vector<int32_t>> kernels = {
      {65536},
      {16384, 32768, 16384},
      {120, 2900, 14000, 31568, 14000, 2900, 120},  // sums to 65608: the centre took more
      {30000, 20000, 15536},                        // not symmetric
      {0, 40000, 25536, 0, 0},                      // zero ends, not symmetric
  };
  for (const auto& w : kernels)
    for (int bpp : {1, 2, 3, 4}) {
      const int W = 77, H = 45;
      std::vector<uint8_t> px(static_cast<size_t>(W * H * bpp));
      uint32_t seed = static_cast<uint32_t>(w.size() * 7 + bpp);
      for (auto& v : px) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
      // The centre tap is at size / 2: 7 taps give r = 3, and a single tap gives r = 0, which
      // leaves the picture unchanged.
      const int r = static_cast<int>(w.size() / 2);
      auto pass = [&](std::vector<uint8_t>& p, bool rows) {
        // Reads come from a copy; otherwise later pixels would take in neighbours this pass had
        // already changed.
        const std::vector<uint8_t> in = p;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            for (int c = 0; c < bpp; ++c) {
              int64_t acc = 32768;
              for (int t = -r; t <= r; ++t) {
                const int xx = rows ? std::clamp(x + t, 0, W - 1) : x, yy = rows ? y : std::clamp(y + t, 0, H - 1);
                acc += int64_t{w[static_cast<size_t>(t + r)]} * in[static_cast<size_t>((yy * W + xx) * bpp + c)];
              }
              // With weights summing to 65608, white gives (255 * 65608 + 32768) >> 16 = 255, so
              // it still fits a byte; the minimum holds the result there for larger sums. No
              // weight is negative, so no lower limit is needed.
              p[static_cast<size_t>((y * W + x) * bpp + c)] = static_cast<uint8_t>(std::min<int64_t>(acc >> 16, 255));
            }
      };
      std::vector<uint8_t> expected = px;
      pass(expected, true);
      pass(expected, false);
      SeparableConvolveInPlace(px.data(), W * bpp, W, H, bpp, w);
      EXPECT_EQ(px, expected) << w.size() << " taps, " << bpp << " bytes";
    }
}
