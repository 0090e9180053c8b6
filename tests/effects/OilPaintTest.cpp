// The oil paint against a plain count of every window, for 1, 3 and 4 bytes a pixel, few and
// many levels, and pictures narrower and shorter than the brush.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/filters/SmoothingFilters.h"

namespace {

std::vector<uint8_t> PlainOilPaint(const std::vector<uint8_t>& px, int32_t W, int32_t H, int32_t b, int32_t r,
                                   int32_t levels) {
  std::vector<uint8_t> out(px);
  const int32_t nc = std::min(b, 3);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      std::vector<int64_t> count(static_cast<size_t>(levels)), sum(static_cast<size_t>(levels) * 3);
      for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) {
          const uint8_t* q =
              &px[static_cast<size_t>((std::clamp(y + dy, 0, H - 1) * W + std::clamp(x + dx, 0, W - 1)) * b)];
          const int32_t v = nc == 1 ? q[0] : (q[0] + q[1] + q[2]) / 3;
          const int32_t l = v * levels / 256;
          ++count[static_cast<size_t>(l)];
          for (int32_t c = 0; c < nc; ++c) sum[static_cast<size_t>(l * 3 + c)] += q[c];
        }
      const auto best = static_cast<int32_t>(std::max_element(count.begin(), count.end()) - count.begin());
      const int64_t n = count[static_cast<size_t>(best)];
      for (int32_t c = 0; c < nc; ++c)
        out[static_cast<size_t>((y * W + x) * b + c)] =
            static_cast<uint8_t>((sum[static_cast<size_t>(best * 3 + c)] + n / 2) / n);
    }
  return out;
}

}  // namespace

TEST(OilPaint, EqualsPlainCountOfEveryWindow) {
  struct Case {
    int32_t W, H, b, Brush, Levels;
  };
  const Case cases[] = {
      {37, 29, 3, 3, 12}, {37, 29, 3, 6, 10}, {61, 23, 4, 2, 12}, {41, 17, 1, 4, 7},   {5, 3, 3, 6, 12},
      {1, 9, 3, 2, 12},   {9, 1, 4, 1, 256},  {23, 19, 3, 2, 256}, {30, 40, 3, 1, 1},  {13, 11, 3, 7, 0},
      {180, 70, 3, 7, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.b) + " bytes, " + std::to_string(c.W) + " x " + std::to_string(c.H) + ", brush " +
                 std::to_string(c.Brush) + ", levels " + std::to_string(c.Levels));
    std::vector<uint8_t> in(static_cast<size_t>(c.W * c.H * c.b));
    uint32_t seed = static_cast<uint32_t>(c.W * 131 + c.H * 7 + c.b + c.Levels);
    // Blotches of a few tones with grain, so that levels tie and change inside the windows.
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x)
        for (int32_t k = 0; k < c.b; ++k) {
          seed = seed * 1664525u + 1013904223u;
          const int32_t base = ((x / 5 + y / 4) % 4) * 60 + k * 7;
          in[static_cast<size_t>((y * c.W + x) * c.b + k)] = static_cast<uint8_t>(base + (seed >> 24) % 40);
        }
    const TFilterImage I{in.data(), c.W, c.H, c.b, c.W * c.b};
    std::vector<uint8_t> out(in.size(), 0);
    const TFilterImage O{out.data(), c.W, c.H, c.b, c.W * c.b};
    FLT_OilPaint(I, O, static_cast<uint32_t>(c.Brush), static_cast<uint32_t>(c.Levels));
    EXPECT_EQ(out, PlainOilPaint(in, c.W, c.H, c.b, c.Brush, std::clamp(c.Levels, 1, 256)));
  }
}
