// Pictures and layer stacks the benchmarks share.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Graphics.h"

namespace bench {

// Every byte of the bitmap's rows from a fixed-seed generator, so each run works on the same
// picture.
inline void Noise(TBitmap& b, uint32_t seed) {
  const int32_t n = b.RowBytes();
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

// A stack of ten layers: Normal, Multiply, Screen, Overlay, SoftLight, Darker, Difference,
// Lighter, Normal, HardLight, with their transparencies.
inline constexpr int32_t kStackLayers = 10;
inline constexpr std::array<int32_t, kStackLayers> kStackModes{0, 3, 4, 5, 10, 20, 2, 21, 0, 9};
inline constexpr std::array<int32_t, kStackLayers> kStackTransp{0, 20, 50, 10, 0, 30, 0, 60, 25, 40};

}  // namespace bench
