// The joint bilateral filter, row by row over the cores, against the plain pixel-by-pixel loop
// (kept here), for 1, 3 and 4 bytes a pixel, channel masks, and pictures narrower and shorter
// than the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/filters/SmoothingFilters.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace {

std::vector<uint8_t> PlainJointBilateral(const std::vector<uint8_t>& in, int32_t W, int32_t H, int32_t b,
                                         uint32_t FilterSize, double Sigma, uint32_t bytes) {
  const int32_t r = std::max<int32_t>(1, static_cast<int32_t>(FilterSize) / 2);
  const double ss = std::max(0.5, r / 2.0);
  std::vector<uint8_t> out(in);
  auto px = [&](int32_t x, int32_t y) {
    return &in[static_cast<size_t>((std::clamp(y, 0, H - 1) * W + std::clamp(x, 0, W - 1)) * b)];
  };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* p = px(x, y);
      float acc[4] = {0, 0, 0, 0}, wsum[4] = {0, 0, 0, 0};
      for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) {
          const uint8_t* q = px(x + dx, y + dy);
          int32_t D = 0;
          for (int32_t c = 0; c < b; ++c)
            if (bytes & (1u << c)) D = std::max(D, std::abs(q[c] - p[c]));
          const auto spatial = static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2.0 * ss * ss)));
          const auto like = static_cast<float>(std::exp(-(D * D) / (2.0 * Sigma * Sigma)));
          const float w = spatial * like;
          for (int32_t c = 0; c < b; ++c) {
            acc[c] += w * q[c];
            wsum[c] += w;
          }
        }
      for (int32_t c = 0; c < b; ++c)
        if (bytes & (1u << c)) out[static_cast<size_t>((y * W + x) * b + c)] = FLT_ClampRound(acc[c] / wsum[c]);
    }
  return out;
}

}  // namespace

TEST(BilateralFilter, JointFilterEqualsThePlainLoopOnAnyCoreCount) {
  const int32_t saved = PxGetCoresCount();
  struct Case {
    int32_t b, W, H;
    uint32_t size, mask;
    double sigma;
  };
  const Case cases[] = {{3, 61, 37, 15, 7, 25}, {3, 40, 23, 5, 5, 10}, {4, 33, 19, 7, 15, 30},
                        {1, 50, 31, 9, 1, 20},  {3, 4, 3, 15, 7, 25},  {4, 1, 9, 3, 8, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.b) + " bytes, " + std::to_string(c.W) + " x " + std::to_string(c.H));
    std::vector<uint8_t> in(static_cast<size_t>(c.W * c.H * c.b));
    uint32_t seed = static_cast<uint32_t>(c.W * 31 + c.H);
    // Smooth ramps with noise, so that weights range from 1 down to almost 0.
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<uint8_t>((i / c.b) % 97 + ((seed = seed * 1664525u + 1013904223u) >> 26));
    const std::vector<uint8_t> want = PlainJointBilateral(in, c.W, c.H, c.b, c.size, c.sigma, FLT_ByteMask(c.b, c.mask));
    for (const int32_t cores : {1, 8}) {
      PxGetGlobalSettings()->SetDefaultCoresCount(cores);
      std::vector<uint8_t> out(in.size());
      const TFilterImage I{in.data(), c.W, c.H, c.b, c.W * c.b};
      const TFilterImage O{out.data(), c.W, c.H, c.b, c.W * c.b};
      FLT_BilateralFilterImage(I, O, c.size, 0, c.sigma, c.mask);
      EXPECT_EQ(out, want) << cores;
    }
  }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
}
