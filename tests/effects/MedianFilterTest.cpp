// The 3 x 3 and 2 x 2 medians by their compare-exchange networks, and the larger windows by the
// sliding histogram, against a plain sort of each window, with the partial amount, the channel
// mask and dust and scratches on top, for 1, 3 and 4 bytes a pixel and pictures narrower and
// shorter than the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "effects/filters/MedianFilter.h"

namespace {

// Value n / 2 of each sorted window of size x size (an even window reaches further up and left).
std::vector<uint8_t> SortedMedians(const std::vector<uint8_t>& px, int32_t W, int32_t H, int32_t b,
                                   int32_t size = 3) {
  std::vector<uint8_t> m(px.size());
  const int32_t lo = size / 2, hi = size - 1 - lo;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < b; ++c) {
        std::vector<uint8_t> v;
        for (int32_t dy = -lo; dy <= hi; ++dy)
          for (int32_t dx = -lo; dx <= hi; ++dx)
            v.push_back(px[static_cast<size_t>((std::clamp(y + dy, 0, H - 1) * W + std::clamp(x + dx, 0, W - 1)) * b + c)]);
        std::sort(v.begin(), v.end());
        m[static_cast<size_t>((y * W + x) * b + c)] = v[v.size() / 2];
      }
  return m;
}

}  // namespace

TEST(MedianFilter, ThreeByThreeNetworkEqualsSortedWindows) {
  for (int32_t b : {1, 3, 4})
    for (auto [W, H] : {std::pair{37, 29}, std::pair{1, 5}, std::pair{2, 1}, std::pair{300, 70}}) {
      SCOPED_TRACE(std::to_string(b) + " bytes, " + std::to_string(W) + " x " + std::to_string(H));
      std::vector<uint8_t> in(static_cast<size_t>(W * H * b));
      uint32_t seed = static_cast<uint32_t>(W * 131 + H * 7 + b);
      // Few levels, so that equal values meet in the windows.
      for (auto& v : in) v = static_cast<uint8_t>(((seed = seed * 1664525u + 1013904223u) >> 24) % 23 * 11);
      const std::vector<uint8_t> med = SortedMedians(in, W, H, b);
      const TFilterImage I{in.data(), W, H, b, W * b};
      std::vector<uint8_t> out(in.size());
      const TFilterImage O{out.data(), W, H, b, W * b};
      FLT_MedianFilterImage(I, O, 3, 1.0, 15);
      EXPECT_EQ(out, med);
      // Half way, and with red (byte 2) left out.
      FLT_MedianFilterImage(I, O, 3, 0.5, b == 1 ? 1 : 15 & ~1u);
      for (size_t i = 0; i < in.size(); ++i) {
        const bool kept = b > 1 && i % static_cast<size_t>(b) == 2;
        const uint8_t want = kept ? in[i] : FLT_ClampRound(in[i] + (med[i] - in[i]) * 0.5);
        ASSERT_EQ(out[i], want) << i;
      }
      // Dust and scratches: where any channel is more than 40 from its median, the whole way.
      FLT_DustAndScratches(I, O, 3, 40, 1.0, 15);
      for (size_t p = 0; p < in.size(); p += static_cast<size_t>(b)) {
        bool speck = false;
        for (int32_t c = 0; c < b; ++c) speck |= std::abs(in[p + c] - med[p + c]) > 40;
        for (int32_t c = 0; c < b; ++c) ASSERT_EQ(out[p + c], speck ? med[p + c] : in[p + c]) << p;
      }
    }
}

// The window 2 (the edge masks' median on large pictures) by its network and the other sizes by
// the sliding histogram, against the plain sort, with a channel left out.
TEST(MedianFilter, EveryWindowSizeEqualsSortedWindows) {
  for (int32_t size : {2, 4, 5})
    for (int32_t b : {1, 3, 4})
      for (auto [W, H] : {std::pair{37, 29}, std::pair{1, 5}, std::pair{3, 1}, std::pair{130, 41}}) {
        SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(b) + " bytes, " + std::to_string(W) +
                     " x " + std::to_string(H));
        std::vector<uint8_t> in(static_cast<size_t>(W * H * b));
        uint32_t seed = static_cast<uint32_t>(W * 131 + H * 7 + b + size);
        for (auto& v : in) v = static_cast<uint8_t>(((seed = seed * 1664525u + 1013904223u) >> 24) % 23 * 11);
        const std::vector<uint8_t> med = SortedMedians(in, W, H, b, size);
        const TFilterImage I{in.data(), W, H, b, W * b};
        std::vector<uint8_t> out(in.size());
        const TFilterImage O{out.data(), W, H, b, W * b};
        FLT_MedianFilterImage(I, O, static_cast<uint32_t>(size), 1.0, 15);
        EXPECT_EQ(out, med);
        FLT_MedianFilterImage(I, O, static_cast<uint32_t>(size), 1.0, b == 1 ? 1 : 15 & ~1u);
        for (size_t i = 0; i < in.size(); ++i) {
          const bool kept = b > 1 && i % static_cast<size_t>(b) == 2;
          ASSERT_EQ(out[i], kept ? in[i] : med[i]) << i;
        }
      }
}
