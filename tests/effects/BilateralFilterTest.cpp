// The bilateral filter, row by row over the cores and on each instruction-set path, against the
// plain pixel-by-pixel loop (kept here), for 1, 3 and 4 bytes a pixel, channel masks, and pictures
// narrower and shorter than the window. The sums must be the same floats, so the bytes are equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/filters/BilateralPaths.h"
#include "effects/filters/SmoothingFilters.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace {

// Joint: one likeness per tap from the largest difference over the filtered bytes; otherwise one
// per byte. Quot, when given, gets each filtered byte's weighted mean before rounding.
std::vector<uint8_t> PlainBilateral(const std::vector<uint8_t>& in, int32_t W, int32_t H, int32_t b,
                                    uint32_t FilterSize, double Sigma, uint32_t bytes, bool joint = true,
                                    std::vector<float>* Quot = nullptr) {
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
            const int32_t d = std::abs(q[c] - p[c]);
            const float wc = joint ? w : spatial * static_cast<float>(std::exp(-(d * d) / (2.0 * Sigma * Sigma)));
            acc[c] += wc * q[c];
            wsum[c] += wc;
          }
        }
      for (int32_t c = 0; c < b; ++c)
        if (bytes & (1u << c)) {
          const size_t i = static_cast<size_t>((y * W + x) * b + c);
          out[i] = FLT_ClampRound(acc[c] / wsum[c]);
          if (Quot) (*Quot)[i] = acc[c] / wsum[c];
        }
    }
  return out;
}

// Smooth ramps with noise, so that weights range from 1 down to almost 0; every fifth row is bare
// noise, so that every difference occurs.
std::vector<uint8_t> RampsAndNoise(int32_t W, int32_t H, int32_t b) {
  std::vector<uint8_t> in(static_cast<size_t>(W * H * b));
  uint32_t seed = static_cast<uint32_t>(W * 31 + H);
  for (size_t i = 0; i < in.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const bool noise = (i / static_cast<size_t>(W * b)) % 5 == 4;
    in[i] = static_cast<uint8_t>(noise ? seed >> 24 : (i / b) % 97 + (seed >> 26));
  }
  return in;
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
    std::vector<uint8_t> in = RampsAndNoise(c.W, c.H, c.b);
    for (const uint32_t type : {0u, 1u}) {
      const std::vector<uint8_t> want =
          PlainBilateral(in, c.W, c.H, c.b, c.size, c.sigma, FLT_ByteMask(c.b, c.mask), type == 0);
      for (const int32_t cores : {1, 8}) {
        PxGetGlobalSettings()->SetDefaultCoresCount(cores);
        std::vector<uint8_t> out(in.size());
        const TFilterImage I{in.data(), c.W, c.H, c.b, c.W * c.b};
        const TFilterImage O{out.data(), c.W, c.H, c.b, c.W * c.b};
        FLT_BilateralFilterImage(I, O, c.size, type, c.sigma, c.mask);
        EXPECT_EQ(out, want) << "type " << type << ", " << cores << " cores";
        // In place, on every path: the window must not see rows already written.
        for (const TBilateralPath path : {TBilateralPath::Plain, TBilateralPath::AVX2, TBilateralPath::AVX512}) {
          std::vector<uint8_t> same(in);
          const TFilterImage S{same.data(), c.W, c.H, c.b, c.W * c.b};
          FLT_BilateralFilterImageOn(path, S, S, c.size, type, c.sigma, c.mask);
          EXPECT_EQ(same, want) << "in place, path " << static_cast<int>(path) << ", type " << type << ", " << cores
                                << " cores";
        }
      }
    }
  }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
}

// Every path the processor has, joint and per byte, on widths below, at and above the vector
// blocks' and the window's, rows with padding at their ends (which must stay as they are), and
// narrow and wide likeness.
// The unrounded means are compared too: a sum off by its last bit rarely moves a byte.
TEST(BilateralFilter, EveryPathGivesThePlainLoopsBytes) {
  const int32_t saved = PxGetCoresCount();
  std::vector<TBilateralPath> paths;
  for (const TBilateralPath p : {TBilateralPath::Plain, TBilateralPath::AVX2, TBilateralPath::AVX512})
    if (FLT_BilateralPathAvailable(p)) paths.push_back(p);
  // This machine's processor is known to have them all; elsewhere the missing ones are skipped.
  RecordProperty("paths", static_cast<int>(paths.size()));
  const uint32_t masks[5][4] = {{}, {1, 1, 1, 1}, {}, {7, 5, 2, 4}, {15, 8, 7, 6}};
  int32_t n = 0;
  for (const int32_t W : {1, 7, 17, 33, 100})
    for (const int32_t b : {1, 3, 4})
      for (const uint32_t size : {3u, 4u, 15u, 41u}) {
        const int32_t H = 3 + (W * 7 + b * 5 + static_cast<int32_t>(size)) % (size > 15 ? 7 : 19);
        const uint32_t mask = masks[b][n % 4];
        const double sigma = (n % 3 == 0) ? 4.0 : 25.0;
        const uint32_t type = (n / 2) % 2;
        ++n;
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(b) + " bytes, size " +
                     std::to_string(size) + ", mask " + std::to_string(mask) + ", sigma " + std::to_string(sigma) + ", type " + std::to_string(type));
        const std::vector<uint8_t> in = RampsAndNoise(W, H, b);
        std::vector<float> wantQuot(in.size(), -1.0f);
        const std::vector<uint8_t> want = PlainBilateral(in, W, H, b, size, sigma, FLT_ByteMask(b, mask), type == 0, &wantQuot);
        const int32_t stride = W * b + 5;
        std::vector<uint8_t> src(static_cast<size_t>(stride * H), 0xA5);
        for (int32_t y = 0; y < H; ++y) std::copy_n(&in[static_cast<size_t>(y * W * b)], W * b, &src[static_cast<size_t>(y * stride)]);
        for (const TBilateralPath path : paths)
          for (const int32_t cores : {1, 8}) {
            PxGetGlobalSettings()->SetDefaultCoresCount(cores);
            std::vector<uint8_t> dst(src.size(), 0x5A);
            const TFilterImage I{src.data(), W, H, b, stride};
            const TFilterImage O{dst.data(), W, H, b, stride};
            std::vector<float> quot(in.size(), -1.0f);
            FLT_BilateralQuotients(path, I, O, size, type, sigma, mask, quot.data());
            std::vector<uint8_t> got;
            bool paddingKept = true;
            for (int32_t y = 0; y < H; ++y) {
              const uint8_t* row = &dst[static_cast<size_t>(y * stride)];
              got.insert(got.end(), row, row + W * b);
              paddingKept = paddingKept && std::all_of(row + W * b, row + stride, [](uint8_t v) { return v == 0x5A; });
            }
            EXPECT_EQ(got, want) << "path " << static_cast<int>(path) << ", " << cores << " cores";
            EXPECT_EQ(quot, wantQuot) << "path " << static_cast<int>(path) << ", " << cores << " cores";
            EXPECT_TRUE(paddingKept) << "path " << static_cast<int>(path);
          }
      }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
}
