// Shen-Castan's chain walk over a whole plane against the walk from each pixel in turn, and the
// edge maps of noisy pictures against the maps the plain routine drew before it was split over
// the cores (hashes; a changed hash is a changed edge map).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxShenCastan.h"

TEST(ShenCastan, AllChainsAtOnceEqualEachChainInTurn) {
  struct Case {
    int32_t Rows, Cols;
    int32_t Density;  // in 100 of the inner pixels have a gradient
    double High, Low;
  };
  const Case cases[] = {{37, 53, 30, 6, 3}, {61, 29, 70, 4, 2}, {3, 3, 100, 1, 0},
                        {40, 40, 55, -2, -1}, {25, 90, 45, 8, 8}, {101, 7, 60, 5, 9},
                        // Wide planes with long chains, sparse and dense, and one whose rows are
                        // not a multiple of the eight bytes the seeds are looked for in at once.
                        {300, 701, 35, 3, 1}, {257, 333, 92, 2, 1}, {400, 403, 12, 5, 2}, {9, 1030, 80, 0, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + " x " + std::to_string(c.Cols));
    std::vector<float> grad(static_cast<size_t>(c.Rows) * c.Cols, 0.0f);
    uint32_t seed = static_cast<uint32_t>(c.Rows * 977 + c.Cols);
    for (int32_t r = 1; r < c.Rows - 1; ++r)
      for (int32_t k = 1; k < c.Cols - 1; ++k) {
        seed = seed * 1664525u + 1013904223u;
        if (static_cast<int32_t>((seed >> 16) % 100) < c.Density)
          grad[static_cast<size_t>(r) * c.Cols + k] = static_cast<float>(static_cast<int32_t>((seed >> 8) % 21) - 6);
      }
    std::vector<uint8_t> want(grad.size(), 0), got(grad.size(), 0);
    for (int32_t r = 0; r < c.Rows; ++r)
      for (int32_t k = 0; k < c.Cols; ++k)
        if (grad[static_cast<size_t>(r) * c.Cols + k] > c.High)
          ShenCastanFollowChain(grad.data(), want.data(), c.Rows, c.Cols, r, k, c.Low, 0);
    ShenCastanFollowAllChains(grad.data(), got.data(), c.Rows, c.Cols, c.High, c.Low);
    EXPECT_EQ(got, want);
    int32_t labelled = 0;
    for (uint8_t v : want) labelled += v != 0;
    EXPECT_GT(labelled, 0);
  }
}

namespace {

uint64_t EdgeHash(TPxBitmap& b) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) h = (h ^ (b.GetPixels_px1g(x, y) ? 1u : 0u)) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t h) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(h));
  return s;
}

}  // namespace

TEST(ShenCastan, EdgeMapsOfNoisyPicturesAreTheFormerOnes) {
  struct Case {
    int32_t W, H, Window, Thin;
    bool Hysteresis;
    double Smooth, Ratio;
    uint64_t Expected;
  };
  const Case cases[] = {
      {211, 147, 7, 0, true, 0.9, 0.89, 0x29e3da9e92fd1bc2ull}, {97, 61, 7, 2, true, 0.9, 0.89, 0x61f06bb832305b28ull},
      {150, 90, 5, 0, false, 0.8, 0.95, 0x437f9a1794f8da68ull}, {64, 60, 61, 0, true, 0.9, 0.89, 0x3ab637f866da20cdull},
      {9, 5, 7, 0, true, 0.9, 0.89, 0x71bafcb71d9cef9eull}, {120, 80, 7, 3, false, 0.7, 0.5, 0x505fcbdef4ab29c4ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " window " + std::to_string(c.Window));
    TPxBitmap b(c.W, c.H, px24RGB);
    uint32_t seed = static_cast<uint32_t>(c.W * 31 + c.H);
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        seed = seed * 1664525u + 1013904223u;
        int32_t v = 40 + 100 * x / c.W + static_cast<int32_t>((seed >> 24) % 31);
        if (x * 3 > c.W + y) v += 60;
        const auto u = static_cast<uint8_t>(std::min(v, 255));
        b.SetPixels(x, y, TRGB{u, static_cast<uint8_t>(u / 2), static_cast<uint8_t>(255 - u)});
      }
    ShenCastanEdges(&b, &b, c.Window, {}, nullptr, c.Hysteresis, c.Thin, c.Smooth, c.Ratio);
    ASSERT_EQ(b.PixelFormat(), px1g);
    EXPECT_EQ(Hex(EdgeHash(b)), Hex(c.Expected));
  }
}
